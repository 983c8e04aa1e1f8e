// Tests of the ARMA / fractionally integrated ARIMA process.
//
// Oracles: the autocovariances as the psi-weight sum
// gamma(k) = sigma^2 sum_j psi_j psi_(j+k) of the infinite moving-average form,
// summed here in long double over enough terms that the tail is below 1e-30;
// fractional noise through the gamma-function form of its autocorrelations;
// closed forms for AR(1) and MA(1); the variates from the MT19937 outputs of
// std::mt19937 (the reference generator) turned into polar pairs here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "correlated/arima.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/trace.h"
#include "test_util.h"

using tarvex::ARIMA;
using tarvex::Config;
using tarvex::Distribution;
using tarvex::XMLConfig;
using testutil::expectError;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

typedef std::vector<double> List;

// gamma(0..n) from the psi weights of the MA(infinity) form:
// psi_0 = 1, psi_j = theta_j + sum_(i=1..min(j,p)) phi_i psi_(j-i).
// The models below have no inverse AR root beyond 0.86 in modulus, so after
// 6000 terms the weights are below 0.86^6000 < 1e-390.
List psiAutocovariances(const List& ar, const List& ma, double sigma2, unsigned n) {
    const unsigned terms = 6000;
    std::vector<long double> psi(terms + n + 1, 0.0L);
    psi[0] = 1.0L;
    for (unsigned j = 1; j < psi.size(); ++j) {
        long double v = j <= ma.size() ? ma[j - 1] : 0.0L;
        for (unsigned i = 1; i <= ar.size() && i <= j; ++i) v += ar[i - 1] * psi[j - i];
        psi[j] = v;
    }
    List gamma(n + 1);
    for (unsigned k = 0; k <= n; ++k) {
        long double s = 0.0L;
        for (unsigned j = 0; j < terms; ++j) s += psi[j] * psi[j + k];
        gamma[k] = static_cast<double>(sigma2 * s);
    }
    return gamma;
}

// rho(k) of fractional noise: Gamma(k + d) Gamma(1 - d) / (Gamma(k + 1 - d) Gamma(d)).
double fractionalRho(double d, unsigned k) {
    return std::exp(std::lgamma(k + d) - std::lgamma(k + 1.0 - d) + std::lgamma(1.0 - d) - std::lgamma(d));
}

// Standard normals by Marsaglia's polar method from the reference MT19937
// stream, each output scaled by 1 / (2^32 - 1) (uniforms on [0, 1]).
class PolarNormals {
public:
    explicit PolarNormals(unsigned seed) : gen(seed) {}
    double next() {
        if (cached) {
            cached = false;
            return second;
        }
        double x, y, s;
        do {
            x = 2.0 * (gen() / 4294967295.0) - 1.0;
            y = 2.0 * (gen() / 4294967295.0) - 1.0;
            s = x * x + y * y;
        } while (s >= 1.0);
        const double m = std::sqrt(-2.0 * std::log(s) / s);
        second = y * m;
        cached = true;
        return x * m;
    }

private:
    std::mt19937 gen;
    bool cached = false;
    double second = 0.0;
};

struct ArmaCase {
    const char* name;
    List ar;
    List ma;
    double sigma2;
};

const std::vector<ArmaCase>& armaCases() {
    static const std::vector<ArmaCase> cases = {
        {"AR(1)", {0.5}, {}, 1.0},
        {"AR(2) real roots", {0.5, 0.3}, {}, 1.0},
        {"AR(2) complex roots", {1.0, -0.5}, {}, 2.0},
        {"MA(1)", {}, {0.5}, 1.0},
        {"MA(3)", {}, {0.5, -0.3, 0.2}, 2.5},
        {"ARMA(1,2)", {0.6}, {0.4, 0.2}, 1.5},
        {"ARMA(2,3)", {0.3, -0.4}, {0.5, 0.25, -0.1}, 0.7},
    };
    return cases;
}

}  // namespace

TEST(ARIMA, AutocovariancesMatchThePsiWeightSum) {
    // The linear system is solved in double: agreement to 1e-12 relative
    // (about 4500 rounding units) leaves room for a few pivots' worth of error.
    const unsigned n = 8;
    for (const ArmaCase& c : armaCases()) {
        SCOPED_TRACE(c.name);
        ARIMA m(c.ar, c.ma, 0, 0, c.sigma2, 0, "");
        const List expected = psiAutocovariances(c.ar, c.ma, c.sigma2, n);
        const List gamma = m.computeAutocovariances(n);
        const List rho = m.computeAutocorrelations(n);
        ASSERT_EQ(gamma.size(), n + 1);
        ASSERT_EQ(rho.size(), n + 1);
        for (unsigned k = 0; k <= n; ++k) {
            EXPECT_NEAR(gamma[k], expected[k], 1e-12 * expected[0]) << "lag " << k;
            EXPECT_NEAR(rho[k], expected[k] / expected[0], 1e-12) << "lag " << k;
        }
        // Shorter lists are the beginning of the long one.
        EXPECT_NEAR(m.computeAutocovariances(0)[0], expected[0], 1e-12 * expected[0]);
        EXPECT_NEAR(m.getAutocovariance(3), expected[3], 1e-12 * expected[0]);
        EXPECT_NEAR(m.getAutocorrelation(2), expected[2] / expected[0], 1e-12);
        const List part = m.getAutocorrelations(2, 4);
        ASSERT_EQ(part.size(), 3u);
        EXPECT_NEAR(part[0], expected[2] / expected[0], 1e-12);
        EXPECT_NEAR(part[2], expected[4] / expected[0], 1e-12);
        const List covPart = m.getAutocovariances(1, 1);
        ASSERT_EQ(covPart.size(), 1u);
        EXPECT_NEAR(covPart[0], expected[1], 1e-12 * expected[0]);
    }
}

TEST(ARIMA, ClosedFormsOfAr1AndMa1) {
    // AR(1): gamma(0) = sigma^2 / (1 - phi^2) = 4/3, rho(k) = phi^k.
    ARIMA ar1({0.5}, {}, 0, 0, 1.0, 0, "");
    const List g = ar1.computeAutocovariances(4);
    EXPECT_NEAR(g[0], 4.0 / 3.0, 1e-15);
    const List r = ar1.computeAutocorrelations(4);
    for (unsigned k = 0; k <= 4; ++k) EXPECT_NEAR(r[k], std::pow(0.5, k), 1e-15);
    // MA(1): gamma(0) = 1 + theta^2, gamma(1) = theta, nothing beyond lag 1.
    ARIMA ma1({}, {0.5}, 0, 0, 1.0, 0, "");
    const List h = ma1.computeAutocovariances(3);
    EXPECT_DOUBLE_EQ(h[0], 1.25);
    EXPECT_DOUBLE_EQ(h[1], 0.5);
    EXPECT_EQ(h[2], 0.0);
    EXPECT_EQ(h[3], 0.0);
    EXPECT_DOUBLE_EQ(ma1.getAutocorrelation(1), 0.4);
    // An AR(3) asked for lag 0 only gives the single value gamma(0).
    ARIMA ar3({0.2, 0.1, 0.05}, {}, 0, 0, 1.0, 0, "");
    EXPECT_EQ(ar3.computeAutocovariances(0).size(), 1u);
    EXPECT_TRUE(ar3.getAutocorrelations(3, 2).empty());
    EXPECT_TRUE(ar3.getAutocovariances(3, 2).empty());
}

TEST(ARIMA, FractionalNoiseAgainstTheGammaFunctionForm) {
    // rho(1) = d / (1 - d) and rho(2) = rho(1) (1 + d) / (2 - d) by hand.
    ARIMA f({}, {}, 0.3, 0, 1.0, 0, "");
    const List r = f.computeAutocorrelations(400);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_NEAR(r[1], 0.3 / 0.7, 1e-16);
    EXPECT_NEAR(r[2], 0.3 / 0.7 * 1.3 / 1.7, 1e-16);
    // Beyond lag 170 both products exceed the range of double; the ratio must
    // stay the closed form. lgamma of arguments up to 400 carries an absolute
    // error of a few 1e-13, hence the relative tolerance of 1e-10.
    for (unsigned k = 1; k <= 400; ++k) {
        ASSERT_TRUE(std::isfinite(r[k])) << "lag " << k;
        EXPECT_NEAR(r[k], fractionalRho(0.3, k), 1e-10 * fractionalRho(0.3, k)) << "lag " << k;
    }
    // d = 0 without coefficients: white noise.
    ARIMA white;
    const List w = white.computeAutocorrelations(3);
    EXPECT_EQ(w, (List{1.0, 0.0, 0.0, 0.0}));
    // A negative d and a fractional model with AR terms are not computed.
    expectError([] { ARIMA({}, {}, -0.2, 0, 1.0, 0, "").computeAutocorrelations(2); }, "arima",
                "Not implemented.");
    expectError([] { ARIMA({0.5}, {}, 0.3, 0, 1.0, 0, "").getAutocorrelations(1, 2); }, "arima",
                "Not implemented.");
    expectError([] { ARIMA({}, {}, 0.3, 0, 1.0, 0, "").computeAutocovariances(2); }, "arima",
                "Computation of autocovariance is only implemented for ARMA models.");
}

TEST(ARIMA, StationarityByTheRootsOfTheArPolynomial) {
    // Roots of 1 - phi z (AR(1)) are 1 / phi; of 1 + 0.81 z^2 they are
    // +-i / 0.9 (modulus 1.11), of 1 + 1.21 z^2 +-i / 1.1 (modulus 0.91).
    struct Row {
        List ar;
        bool stationary;
    };
    const std::vector<Row> table = {
        {{}, true},
        {{0.5}, true},
        {{0.99}, true},
        {{1.0}, false},                  // root exactly on the unit circle
        {{-1.0}, false},                 // root -1
        {{1.0 / (1.0 + 1e-9)}, true},    // root 1 + 1e-9, just outside
        {{1.0 + 1e-9}, false},           // root just inside
        {{0.0, -0.81}, true},
        {{0.0, -1.21}, false},
        {{0.5, 0.3}, true},              // roots 1.17 and -2.84
        {{0.5, 0.0}, true},              // trailing zero: the AR(1) 0.5
        {{2.0, 0.0, 0.0}, false},        // trailing zeros: the AR(1) 2
        {{0.0, 0.0}, true},              // no non-zero coefficient
        // Roots on the unit circle, simple and multiple, real and complex:
        // 1 - 0.5 z - 0.5 z^2 = (1 - z)(1 + z / 2); (1 - z)^2; (1 - z)^3;
        // 1 + z^2 (+-i); 1 - z + z^2 (e^(+-i pi / 3)); (1 + z^2)^2 (+-i
        // twice); 1 + z^4 (the four e^(i pi (2k + 1) / 4)).
        {{0.5, 0.5}, false},
        {{2.0, -1.0}, false},
        {{3.0, -3.0, 1.0}, false},
        {{0.0, -1.0}, false},
        {{1.0, -1.0}, false},
        {{0.0, -2.0, 0.0, -1.0}, false},
        {{0.0, 0.0, 0.0, -1.0}, false},
        // 0.3 + 0.7 rounds to 1: a(1) = 0 in doubles.
        {{0.3, 0.7}, false},
        // Near the circle but outside: 1 / 0.999 = 1.001; +-i / sqrt(0.9999999)
        // (modulus 1 + 5e-8); the double root 1 / 0.9 of (1 - 0.9 z)^2.
        {{0.999}, true},
        {{0.0, -0.9999999}, true},
        {{1.8, -0.81}, true},
    };
    for (const Row& row : table) {
        ARIMA m(row.ar, {0.3}, 0, 0, 1.0, 0, "");
        EXPECT_EQ(m.isStationary(), row.stationary) << ::testing::PrintToString(row.ar);
    }
}

TEST(ARIMA, UnitVarianceNoiseDependsOnTheCoefficientsAlone) {
    // AR(1) of phi = 0.5: gamma(0) = sigma^2 / (1 - 0.25), so the white-noise
    // variance 0.75 gives the process variance 1, whatever the variance the
    // model has; rescaling by it again leaves it as it is, to the bit.
    for (double v : {1.0, 7.0, 0.75, 1e-9}) {
        ARIMA m({0.5}, {}, 0, 0, v, 0, "");
        EXPECT_DOUBLE_EQ(m.unitVarianceNoise(), 0.75) << v;
    }
    // ARMA(1, 1) with phi = 0.9999997: the system of the rescaled variance
    // gives gamma(0) 1 only to about 1e-10, and variance / gamma(0) would move
    // the variance at each rescaling.
    ARIMA m({0.9999997}, {-0.99}, 0, 0, 1.0, 0, "");
    const double u = m.unitVarianceNoise();
    m.setVariance(u);
    EXPECT_EQ(m.unitVarianceNoise(), u);
    // A variance of 0 or one that is not finite sets no scale.
    for (double v : {0.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        ARIMA z({0.5}, {}, 0, 0, v, 0, "");
        EXPECT_TRUE(std::isnan(z.unitVarianceNoise())) << v;
    }
    ARIMA frac({}, {}, 0.3, 0, 1.0, 0, "");
    expectError([&] { frac.unitVarianceNoise(); }, "arima",
                "Computation of autocovariance is only implemented for ARMA models.");
}

TEST(ARIMA, AModelThatIsNotStationaryHasNoStatistics) {
    // AR(1) with phi = 2 and the pair 1.31111, -0.311107 (whose sum passes 1:
    // 1 - 1.31111 z + 0.311107 z^2 is 1 at z = 0 and -3e-6 at z = 1, so it
    // has a root in (0, 1)), with and without an MA part: every statistic is
    // refused, where the autocovariance system alone would give numbers
    // (for phi = 2 gamma(0) = 1 / (1 - 4) = -1/3).
    const std::string msg = "Statistics only supported for stationary ARMA models: the AR part is not stationary.";
    const std::vector<List> ars = {{2.0}, {1.31111, -0.311107}};
    for (const List& ar : ars) {
        for (const List& ma : {List{}, List{-0.5}}) {
            SCOPED_TRACE(::testing::PrintToString(ar) + " " + ::testing::PrintToString(ma));
            ARIMA m(ar, ma, 0, 0, 1.0, 0, "");
            ASSERT_FALSE(m.isStationary());
            const std::vector<std::function<void()> > asks = {
                [&] { m.computeAutocovariances(3); },   [&] { m.computeAutocorrelations(3); },
                [&] { m.getAutocovariance(0); },        [&] { m.getAutocorrelation(1); },
                [&] { m.getAutocovariances(0, 2); },    [&] { m.getAutocorrelations(1, 2); },
                [&] { m.compute_mean_and_variance(); }, [&] { m.getMoments(0, 2); },
                [&] { m.evalCDF(0); },                  [&] { m.evalCCDF(0); },
                [&] { m.evalPDF(0); },                  [&] { m.computeDistribution(-1, 1); },
                [&] { m.getSummary(); },                [&] { m.getSummary(0, 0, 0); }};
            for (std::size_t i = 0; i < asks.size(); ++i) {
                SCOPED_TRACE(i);
                expectError(asks[i], "arima", msg);
            }
            // Lags from 1 to 0 ask for nothing.
            EXPECT_TRUE(m.getAutocorrelations(1, 0).empty());
            // The model is written, and drawing is refused as before.
            EXPECT_NE(m.toString(tarvex::FORMAT_XML).find("<ar>"), std::string::npos);
            expectError([&] { m.initRandomNumberGeneration(1); }, "arima",
                        "Random Number Generation only supported for stationary ARMA models.");
        }
    }
    ARIMA explosive({2.0}, {}, 0, 0, 1.0, 0, "");
    EXPECT_DOUBLE_EQ(explosive.systemGamma0(), -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(explosive.unitVarianceNoise(), -3.0);
    // Stationary models, pure MA models and fractional noise keep their
    // statistics: phi = 0.5 gives gamma(0) = 1 / 0.75.
    EXPECT_DOUBLE_EQ(ARIMA({0.5}, {}, 0, 0, 1.0, 0, "").getAutocovariance(0), 1.0 / 0.75);
    EXPECT_DOUBLE_EQ(ARIMA({0.5}, {}, 0, 0, 1.0, 0, "").systemGamma0(), 1.0 / 0.75);
    EXPECT_DOUBLE_EQ(ARIMA({}, {0.5}, 0, 0, 1.0, 0, "").getAutocorrelation(1), 0.5 / 1.25);
    EXPECT_DOUBLE_EQ(ARIMA({}, {}, 0.25, 0, 1.0, 0, "").getAutocorrelation(1), 0.25 / 0.75);
    EXPECT_NE(ARIMA({0.5}, {}, 0, 0, 1.0, 0, "").getSummary().find("Autocorrelation at lag 1: 0.5\n"),
              std::string::npos);
}

TEST(ARIMA, ARootOnTheUnitCircleIsRefusedBeforeTheSolve) {
    // The autocovariance system of these AR parts is singular (or rounding
    // away from it): the rescaling of a base process, which takes models
    // that are not stationary, refuses them like every statistic, and so
    // does it for AR 2.5 -1, whose roots 2 and 0.5 (z and 1 / z) make the
    // system singular as well.
    const std::string msg = "Statistics only supported for stationary ARMA models: the AR part is not stationary.";
    const std::vector<List> ars = {{1.0},        {0.5, 0.5},  {-1.0},    {2.0, -1.0},
                                   {0.0, -1.0},  {1.0, -1.0}, {0.0, -2.0, 0.0, -1.0},
                                   {3.0, -3.0, 1.0}, {2.5, -1.0}};
    for (const List& ar : ars) {
        for (const List& ma : {List{}, List{0.4}}) {
            SCOPED_TRACE(::testing::PrintToString(ar) + " " + ::testing::PrintToString(ma));
            ARIMA m(ar, ma, 0, 0, 1.0, 0, "");
            EXPECT_FALSE(m.isStationary());
            expectError([&] { m.systemGamma0(); }, "arima", msg);
            expectError([&] { m.unitVarianceNoise(); }, "arima", msg);
            expectError([&] { m.getAutocorrelations(0, 2); }, "arima", msg);
            expectError([&] { m.getSummary(); }, "arima", msg);
            expectError([&] { m.initRandomNumberGeneration(1); }, "arima",
                        "Random Number Generation only supported for stationary ARMA models.");
        }
    }
    // Stationary ones near the circle keep their statistics. Under white-noise
    // variance 1, AR(1) has gamma(0) = 1 / (1 - phi^2); AR(2) has
    // gamma(0) = (1 - phi_2) / ((1 + phi_2) ((1 - phi_2)^2 - phi_1^2)).
    const auto ar2Gamma0 = [](double a, double b) { return (1 - b) / ((1 + b) * ((1 - b) * (1 - b) - a * a)); };
    struct Near {
        List ar;
        double gamma0;
    };
    const Near near[] = {{{0.999}, 1.0 / (1.0 - 0.999 * 0.999)},
                         {{-0.999}, 1.0 / (1.0 - 0.999 * 0.999)},
                         {{0.0, -0.9999999}, ar2Gamma0(0.0, -0.9999999)},
                         {{1.8, -0.81}, ar2Gamma0(1.8, -0.81)}};
    for (const Near& c : near) {
        SCOPED_TRACE(::testing::PrintToString(c.ar));
        ARIMA m(c.ar, {}, 0, 0, 1.0, 0, "");
        EXPECT_TRUE(m.isStationary());
        EXPECT_NEAR(m.systemGamma0(), c.gamma0, 1e-8 * c.gamma0);
        EXPECT_NEAR(m.unitVarianceNoise(), 1.0 / c.gamma0, 1e-8 / c.gamma0);
        EXPECT_NEAR(m.getAutocorrelation(1), c.ar.size() == 1 ? c.ar[0] : c.ar[0] / (1 - c.ar[1]), 1e-8);
    }
}

TEST(ARIMA, NormalMarginal) {
    // mu = mean + intercept / (1 - 0.5) = 1 + 0.5 / 0.5 = 2; gamma(0) = 4/3.
    ARIMA m({0.5}, {}, 0, 1.0, 1.0, 0.5, "");
    const std::pair<double, double> mv = m.compute_mean_and_variance();
    EXPECT_DOUBLE_EQ(mv.first, 2.0);
    EXPECT_NEAR(mv.second, 4.0 / 3.0, 1e-15);
    // Normal raw moments: mu, mu^2 + v, mu^3 + 3 mu v = 8 + 8 = 16.
    const List mom = m.getMoments(0, 3);
    ASSERT_EQ(mom.size(), 4u);
    EXPECT_EQ(mom[0], 1.0);
    EXPECT_DOUBLE_EQ(mom[1], 2.0);
    EXPECT_NEAR(mom[2], 4.0 + 4.0 / 3.0, 1e-14);
    EXPECT_NEAR(mom[3], 16.0, 1e-13);
    EXPECT_EQ(m.getMoments(1, 12).size(), 8u);
    EXPECT_EQ(m.getMoments(0, 0), List{1.0});
    // The tabulated normal is exactly 0.5 at the mean; the density there is
    // 1 / sqrt(2 pi v).
    EXPECT_EQ(m.evalCDF(2.0), 0.5);
    EXPECT_EQ(m.evalCCDF(2.0), 0.5);
    EXPECT_NEAR(m.evalPDF(2.0), 1.0 / std::sqrt(2.0 * M_PI * 4.0 / 3.0), 1e-15);
    // A sum of AR coefficients of exactly 1 leaves the intercept out of mu
    // (seen in the XML form). Such a model has a root z = 1: it is not
    // stationary and has no marginal (and its autocovariance system is
    // singular).
    ARIMA unit({0.5, 0.5}, {}, 0, 3.0, 1.0, 7.0, "");
    EXPECT_NE(unit.toString(tarvex::FORMAT_XML).find("<mean>3</mean>"), std::string::npos);
    expectError([&] { unit.compute_mean_and_variance(); }, "arima",
                "Statistics only supported for stationary ARMA models: the AR part is not stationary.");
    expectError([&] { unit.systemGamma0(); }, "arima",
                "Statistics only supported for stationary ARMA models: the AR part is not stationary.");

    ARIMA frac({}, {}, 0.3, 0, 1.0, 0, "");
    const std::string msg = "Computation of distribution only supported for ARMA processes.";
    expectError([&] { frac.compute_mean_and_variance(); }, "arima", msg);
    expectError([&] { frac.evalCDF(0); }, "arima", msg);
    expectError([&] { frac.getMoments(1, 2); }, "arima", msg);
    expectError([&] { m.getJointMoments(1, 2); }, "arima", "Computation of Joint Moments not supported for ARIMA.");
    tarvex::Trace t({1.0, 2.0});
    expectError([&] { m.computeLikelihood(&t); }, "arima", "Not implemented.");
}

TEST(ARIMA, DistributionGridEnds) {
    ARIMA m({0.5}, {}, 0, 0, 1.0, 0, "");
    // [0, 1] in 100 steps of 0.01: x_i = i * 0.01, the last exactly 1.
    const Distribution d = m.computeDistribution(0.0, 1.0);
    ASSERT_EQ(d.cdf.size(), 101u);
    ASSERT_EQ(d.pdf.size(), 101u);
    ASSERT_EQ(d.ccdf.size(), 101u);
    for (unsigned i = 0; i <= 100; ++i) {
        EXPECT_EQ(d.cdf[i].first, i * 0.01);
        EXPECT_EQ(d.cdf[i].second, m.evalCDF(i * 0.01));
        EXPECT_EQ(d.ccdf[i].second, 1.0 - d.cdf[i].second);
        EXPECT_EQ(d.pdf[i].second, m.evalPDF(i * 0.01));
    }
    // lo = hi: the one point.
    const Distribution one = m.computeDistribution(0.25, 0.25);
    ASSERT_EQ(one.cdf.size(), 1u);
    EXPECT_EQ(one.cdf[0].first, 0.25);
    // A range of one unit in the last place: steps below the resolution of
    // lo give only the two distinct points.
    const double hi = std::nextafter(1.0, 2.0);
    const Distribution tiny = m.computeDistribution(1.0, hi);
    ASSERT_EQ(tiny.cdf.size(), 2u);
    EXPECT_EQ(tiny.cdf[0].first, 1.0);
    EXPECT_EQ(tiny.cdf[1].first, hi);
    expectError([&] { m.computeDistribution(1.0, 0.0); }, "arima", "Invalid range for distribution.");
}

TEST(ARIMA, OrderDescriptionAndClass) {
    ARIMA arma({0.5, 0.2}, {0.4}, 0, 0, 1.0, 0, "");
    EXPECT_EQ(arma.getProcessType(), tarvex::PROCESS_ARIMA);
    EXPECT_EQ(arma.getProcessTypeString(), "ARIMA");
    EXPECT_EQ(arma.getOrder(), (List{2.0, 0.0, 1.0}));
    EXPECT_EQ(arma.getProcessDescription(), "ARIMA(2,0,1)");
    EXPECT_EQ(ARIMA({}, {}, 0.3, 0, 1.0, 0, "").getProcessDescription(), "ARIMA(0,0.3,0)");

    struct Row {
        List ar, ma;
        double d;
        const char* cls;
    };
    const std::vector<Row> table = {
        {{}, {}, 1.0, "Arima"},      {{0.5}, {}, 0.4, "fArima"}, {{0.5}, {0.2}, 0.0, "arma"},
        {{}, {}, 0.0, ""},           {{0.5}, {}, -0.2, "ar"},    {{}, {0.3}, 0.0, "ma"},
    };
    for (const Row& r : table) EXPECT_EQ(ARIMA(r.ar, r.ma, r.d, 0, 1.0, 0, "").getClass(), r.cls);
}

TEST(ARIMA, TextFormLayout) {
    // Lines as the text form lays them out; a list line ends with a blank.
    ARIMA arma({0.5, -0.25}, {0.4}, 0, 1.0, 2.0, 0.5, "fit");
    EXPECT_EQ(arma.toString(tarvex::FORMAT_INI),
              "model = f-arima\nclass = arma\norder = 2 0 1\nar = 0.5 -0.25 \nma = 0.4 \nmean = 1\n"
              "intercept = 0.5\nmethod = fit\nvariance = 2\n");
    // Without AR terms an empty line stands before "ma"; an empty class and an
    // empty method are left out (a key without value does not read back).
    ARIMA ma({}, {0.5}, 0, 0, 1.0, 0, "");
    EXPECT_EQ(ma.toString(tarvex::FORMAT_INI),
              "model = f-arima\nclass = ma\norder = 0 0 1\n\nma = 0.5 \nmean = 0\nintercept = 0\nvariance = 1\n");
    ARIMA white;
    EXPECT_EQ(white.toString(tarvex::FORMAT_INI),
              "model = f-arima\norder = 0 0 0\n\nmean = 0\nintercept = 0\nvariance = 1\n");
    ARIMA blankMethod({}, {}, 0, 0, 1.0, 0, "   ");
    EXPECT_EQ(blankMethod.toString(tarvex::FORMAT_INI).find("method"), std::string::npos);
    expectError([&] { white.toString(static_cast<tarvex::format>(2)); }, "arima",
                "Output format is not supported for ARMA models.");
}

TEST(ARIMA, BothWrittenFormsRoundTrip) {
    TempDir dir;
    struct Row {
        const char* name;
        List ar, ma;
        double d, mean, variance, intercept;
        const char* method;
    };
    // Values with at most six significant digits survive the default notation.
    const std::vector<Row> table = {
        {"arma", {0.5, -0.25}, {0.4, 0.125}, 0, 1.5, 2.0, 0.0, "by hand"},
        {"white noise", {}, {}, 0, 0, 1.0, 0, ""},
        {"fractional", {}, {}, 0.3, -2.0, 0.5, 0, "fd"},
        {"ma", {}, {-0.75}, 0, 3.0, 1.25, 0, ""},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        ARIMA m(r.ar, r.ma, r.d, r.mean, r.variance, r.intercept, r.method);
        for (tarvex::format f : {tarvex::FORMAT_INI, tarvex::FORMAT_XML}) {
            const std::string path = dir.file(std::string("m") + (f == tarvex::FORMAT_XML ? ".xml" : ".txt"));
            m.save(path, f);
            ARIMA back(path, f);
            EXPECT_EQ(back.getARCoefficients(), r.ar);
            EXPECT_EQ(back.getMACoefficients(), r.ma);
            EXPECT_EQ(back.getDegreeOfDifferencing(), r.d);
            EXPECT_EQ(back.getMean(), r.mean);
            EXPECT_EQ(back.getVariance(), r.variance);
            EXPECT_EQ(back.getIntercept(), r.intercept);
            // The XML form holds no method; the text form reads it back.
            if (f == tarvex::FORMAT_INI) {
                EXPECT_EQ(back.toString(f), m.toString(f));
            }
        }
    }
}

TEST(ARIMA, XmlFormFoldsTheInterceptIntoTheMean) {
    // mean + intercept / (1 - 0.5) = 1 + 0.5 / 0.5 = 2.
    ARIMA m({0.5}, {}, 0, 1.0, 2.0, 0.5, "x");
    EXPECT_EQ(m.toString(tarvex::FORMAT_XML),
              "<arima>\n<arcount>1</arcount>\n<ar>0.5 </ar>\n<macount>0</macount>\n<ma></ma>\n<d>0</d>\n"
              "<mean>2</mean>\n<variance>2</variance>\n</arima>\n");
    TempDir dir;
    m.save(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(readFile(dir.file("m.xml")), "<?xml version=\"1.0\"?>\n<tarvex>\n" + m.toString(tarvex::FORMAT_XML) +
                                               "</tarvex>\n");
    ARIMA back(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(back.getMean(), 2.0);
    EXPECT_EQ(back.getIntercept(), 0.0);
    // A singular model (AR sum 1, no autocovariances) is written all the same.
    ARIMA unit({1.0}, {}, 0, 4.0, 1.0, 3.0, "");
    EXPECT_NE(unit.toString(tarvex::FORMAT_XML).find("<mean>4</mean>"), std::string::npos);
}

TEST(ARIMA, TextReaderKeys) {
    TempDir dir;
    auto loadText = [&](const std::string& text) {
        writeFile(dir.file("a.txt"), text);
        return std::unique_ptr<ARIMA>(new ARIMA(dir.file("a.txt"), tarvex::FORMAT_INI));
    };
    // A single 0 means no coefficients; "0 0.5" two, the first 0.
    EXPECT_TRUE(loadText("ar = 0\nma = 0\n")->getARCoefficients().empty());
    EXPECT_EQ(loadText("ar = 0 0.5\n")->getARCoefficients(), (List{0.0, 0.5}));
    // Only the middle token of "order" is read; p and q follow the lists.
    std::unique_ptr<ARIMA> m = loadText("order = 9 0.25 9\nar = 0.7\n");
    EXPECT_EQ(m->getDegreeOfDifferencing(), 0.25);
    EXPECT_EQ(m->getOrder(), (List{1.0, 0.25, 0.0}));
    // Without keys: the defaults.
    m = loadText("# nothing\n");
    EXPECT_EQ(m->getVariance(), 1.0);
    EXPECT_EQ(m->getOrder(), (List{0.0, 0.0, 0.0}));

    writeFile(dir.file("b.txt"), "order = 1 2\n");
    expectError([&] { ARIMA(dir.file("b.txt"), tarvex::FORMAT_INI); }, "arima", "Invalid model order.");
    writeFile(dir.file("c.txt"), "model = arma\n");
    expectError([&] { ARIMA(dir.file("c.txt"), tarvex::FORMAT_INI); }, "arima", "Not an F-ARIMA model.");
    expectError([&] { ARIMA(dir.file("c.txt"), static_cast<tarvex::format>(2)); }, "arima",
                "Format not supported!");
    // A failed load has reset every field first.
    ARIMA reused({0.5}, {0.2}, 0, 3.0, 2.0, 1.0, "");
    Config bad(dir.file("b.txt"));
    expectError([&] { reused.load(&bad); }, "arima", "Invalid model order.");
    EXPECT_TRUE(reused.getARCoefficients().empty());
    EXPECT_EQ(reused.getMean(), 0.0);
    EXPECT_EQ(reused.getVariance(), 1.0);
}

TEST(ARIMA, WordsInTheTextAndXmlFormsAreRefused) {
    // Every key read as a number must hold numbers only; the p and q of
    // "order" are not read and stay free.
    struct Case {
        const char* text;
        const char* message;
    };
    const Case text[] = {
        {"ar = 0.5 0.1x\n", "The entry '0.1x' of ar is not a number."},
        {"ma = 0,4\n", "The entry '0,4' of ma is not a number."},
        {"order = 1 d 0\n", "The entry 'd' of order is not a number."},
        {"mean = 1 2\n", "The entry '1 2' of mean is not a number."},
        {"variance = inf\n", "The entry 'inf' of variance is not a number."},
        {"intercept = zero\n", "The entry 'zero' of intercept is not a number."},
    };
    TempDir dir;
    for (const Case& c : text) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("a.txt"), c.text);
        expectError([&] { ARIMA(dir.file("a.txt"), tarvex::FORMAT_INI); }, "process", c.message);
    }
    writeFile(dir.file("free.txt"), "order = p 0 q\nar = 0.5\n");
    EXPECT_EQ(ARIMA(dir.file("free.txt"), tarvex::FORMAT_INI).getARCoefficients(), (List{0.5}));
    const Case xml[] = {
        {"<ar>0.5 x</ar>", "The entry 'x' of ar is not a number."},
        {"<ma>nan</ma>", "The entry 'nan' of ma is not a number."},
        {"<d>0.5.1</d>", "The entry '0.5.1' of d is not a number."},
        {"<mean>1,5</mean>", "The entry '1,5' of mean is not a number."},
        {"<variance></variance>", "The value of variance holds no number."},
    };
    for (const Case& c : xml) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("a.xml"), std::string("<tarvex>\n<arima>\n") + c.text + "\n</arima>\n</tarvex>\n");
        expectError([&] { ARIMA(dir.file("a.xml"), tarvex::FORMAT_XML); }, "process", c.message);
    }
}

TEST(ARIMA, XmlReaderElements) {
    TempDir dir;
    writeFile(dir.file("a.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<arima>\n<ar>0.5 0.1</ar>\n<ma>0</ma>\n<d>0</d>\n"
              "<mean>1.5</mean>\n<variance>3</variance>\n<mean>9</mean>\n</arima>\n</tarvex>\n");
    XMLConfig xml(dir.file("a.xml"));
    ARIMA m(&xml);
    EXPECT_EQ(m.getARCoefficients(), (List{0.5, 0.1}));
    EXPECT_TRUE(m.getMACoefficients().empty());
    EXPECT_EQ(m.getMean(), 1.5);  // the first element of a name counts
    EXPECT_EQ(m.getVariance(), 3.0);

    writeFile(dir.file("b.xml"), "<tarvex><ph></ph></tarvex>\n");
    expectError([&] { ARIMA(dir.file("b.xml"), tarvex::FORMAT_XML); }, "arima", "Not an F-ARIMA model.");
    writeFile(dir.file("c.xml"), "<model><arima></arima></model>\n");
    expectError([&] { ARIMA(dir.file("c.xml"), tarvex::FORMAT_XML); }, "arima", "Not an F-ARIMA model.");
    XMLConfig other(dir.file("b.xml"));
    expectError([&] { m.load(other.getDocumentRoot()->getChildElement("ph")); }, "arima",
                "Not an F-ARIMA model.");
}

TEST(ARIMA, SaveRefusals) {
    ARIMA m({0.5}, {}, 0, 0, 1.0, 0, "");
    expectError([&] { m.save("/nonexistent-folder/x.xml", tarvex::FORMAT_XML); }, "arima",
                "Cannot write the file \"/nonexistent-folder/x.xml\": the folder does not exist.");
    TempDir dir;
    writeFile(dir.file("keep.txt"), "old");
    expectError([&] { m.save(dir.file("keep.txt"), static_cast<tarvex::format>(3)); }, "arima",
                "Output format is not supported for ARMA models.");
    EXPECT_EQ(readFile(dir.file("keep.txt")), "old");
}

TEST(ARIMA, SummaryText) {
    // AR(1) 0.5: gamma(k) = 4/3 0.5^k, rho(k) = 0.5^k.
    ARIMA m({0.5}, {}, 0, 0, 1.0, 0, "");
    EXPECT_EQ(m.getSummary(),
              "ARIMA statistics:\n========================\nModel class: ar\nOrder (p, d, q): 1 0 0\n"
              "AR coefficient 0: 0.5\nIntercept: 0\nMean: 0\nVariance of white noise: 1\n"
              "Distribution of Process: N(0, 1.33333)\n"
              "Autocovariance at lag 0: 1.33333\nAutocovariance at lag 1: 0.666667\n"
              "Autocovariance at lag 2: 0.333333\nAutocovariance at lag 3: 0.166667\n"
              "Autocovariance at lag 4: 0.0833333\n"
              "Autocorrelation at lag 0: 1\nAutocorrelation at lag 1: 0.5\nAutocorrelation at lag 2: 0.25\n"
              "Autocorrelation at lag 3: 0.125\nAutocorrelation at lag 4: 0.0625\n");
    // A fractional model with AR terms has none of the statistic lines.
    ARIMA f({0.5}, {0.1}, 0.3, 0, 1.0, 0, "");
    EXPECT_EQ(f.getSummary(7, 7, 3),
              "ARIMA statistics:\n========================\nModel class: fArima\nOrder (p, d, q): 1 0.3 1\n"
              "AR coefficient 0: 0.5\nMA coefficient 0: 0.1\nIntercept: 0\nMean: 0\nVariance of white noise: 1\n");
    // Fractional noise keeps its autocorrelations.
    ARIMA noise({}, {}, 0.3, 0, 1.0, 0, "");
    const std::string s = noise.getSummary(0, 0, 2);
    EXPECT_EQ(s.find("Distribution of Process"), std::string::npos);
    EXPECT_EQ(s.find("Autocovariance"), std::string::npos);
    EXPECT_NE(s.find("Autocorrelation at lag 1: 0.428571\n"), std::string::npos);
}

TEST(ARIMA, VariatesFollowThePolarPairs) {
    // ARMA(2,1), sigma^2 = 1.5, mu = 1 + 0.4 / (1 - 0.2) = 1.5.
    const List ar = {0.5, -0.3};
    const List ma = {0.4};
    const double sigma2 = 1.5;
    const unsigned seed = 12345;
    ARIMA m(ar, ma, 0, 1.0, sigma2, 0.4, "");
    m.initRandomNumberGeneration(seed);

    // Start law: Cholesky factor of [[g0, g1], [g1, g0]] times the first pair;
    // then one N(0, sigma^2) draw for the MA history; then one per value.
    const List g = psiAutocovariances(ar, ma, sigma2, 1);
    const double l00 = std::sqrt(g[0]);
    const double l10 = g[1] / l00;
    const double l11 = std::sqrt(g[0] - l10 * l10);
    PolarNormals normals(seed);
    const double n1 = normals.next();
    const double n2 = normals.next();
    double y1 = l00 * n1;            // Y_(t-1)
    double y2 = l10 * n1 + l11 * n2;  // Y_(t-2)
    const double sd = std::sqrt(sigma2);
    double zPrev = sd * normals.next();
    // Values are O(1); the start factor differs from the linear system's in
    // the last bits only, so 1e-12 is ample.
    for (int t = 0; t < 50; ++t) {
        const double z = sd * normals.next();
        const double y = z + ar[0] * y1 + ar[1] * y2 + ma[0] * zPrev;
        ASSERT_NEAR(m.getNextRandomVariate(), y + 1.5, 1e-12) << "value " << t;
        y2 = y1;
        y1 = y;
        zPrev = z;
    }

    // The same seed starts the same sequence again, in a second model too.
    ARIMA twin(ar, ma, 0, 1.0, sigma2, 0.4, "");
    twin.initRandomNumberGeneration(seed);
    m.initRandomNumberGeneration(seed);
    for (int t = 0; t < 20; ++t) EXPECT_EQ(m.getNextRandomVariate(), twin.getNextRandomVariate());
}

TEST(ARIMA, WhiteNoiseAndPureMaVariates) {
    // No AR terms: no start draw for the AR history; MA(1) takes one draw.
    ARIMA ma({}, {0.5}, 0, 2.0, 4.0, 0, "");
    ma.initRandomNumberGeneration(7);
    PolarNormals normals(7);
    double zPrev = 2.0 * normals.next();
    for (int t = 0; t < 10; ++t) {
        const double z = 2.0 * normals.next();
        EXPECT_NEAR(ma.getNextRandomVariate(), z + 0.5 * zPrev + 2.0, 1e-13);
        zPrev = z;
    }
    ARIMA white;
    white.initRandomNumberGeneration(9);
    PolarNormals w(9);
    for (int t = 0; t < 5; ++t) EXPECT_EQ(white.getNextRandomVariate(), w.next());
}

TEST(ARIMA, SampleStatisticsOfADrawnTrace) {
    // ARMA(1,1) phi 0.6, theta 0.3, sigma^2 1:
    //   gamma(0) = (1 + 2 phi theta + theta^2) / (1 - phi^2) = 1.45 / 0.64,
    //   rho(1) = (1 + phi theta)(phi + theta) / (1 + 2 phi theta + theta^2) = 1.18 * 0.9 / 1.45.
    // Standard errors for N = 200000: the mean sqrt(sigma^2 (1 + theta)^2 / (1 - phi)^2 / N)
    // = 0.0073; the variance about gamma(0) sqrt(2 (1 + 2 rho1^2 / (1 - phi^2)) / N) = 0.012;
    // rho(1) below 0.005. The tolerances are six to seven of them.
    ARIMA m({0.6}, {0.3}, 0, 5.0, 1.0, 0, "");
    std::unique_ptr<tarvex::Trace> t(m.simulate(1, 200000, 0, 2024));
    const std::vector<double>& x = t->getValues();
    ASSERT_EQ(x.size(), 200000u);
    double mean = 0;
    for (double v : x) mean += v;
    mean /= x.size();
    double c0 = 0, c1 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        c0 += (x[i] - mean) * (x[i] - mean);
        if (i + 1 < x.size()) c1 += (x[i] - mean) * (x[i + 1] - mean);
    }
    c0 /= x.size();
    c1 /= x.size();
    EXPECT_NEAR(mean, 5.0, 0.05);
    EXPECT_NEAR(c0, 1.45 / 0.64, 0.03 * 1.45 / 0.64);
    EXPECT_NEAR(c1 / c0, 1.18 * 0.9 / 1.45, 0.03);
}

TEST(ARIMA, GeneratorRefusals) {
    ARIMA m({0.5}, {}, 0, 0, 1.0, 0, "");
    expectError([&] { m.getNextRandomVariate(); }, "arima", "Initialize Random Number Generation first.");
    ARIMA frac({}, {}, 0.3, 0, 1.0, 0, "");
    expectError([&] { frac.initRandomNumberGeneration(1); }, "arima",
                "Random Number Generation only supported for ARMA models.");
    // A model without a stationary law is refused and stays uninitialised.
    ARIMA explosive({1.5}, {}, 0, 0, 1.0, 0, "");
    expectError([&] { explosive.initRandomNumberGeneration(1); }, "arima",
                "Random Number Generation only supported for stationary ARMA models.");
    expectError([&] { explosive.getNextRandomVariate(); }, "arima", "Initialize Random Number Generation first.");
    // A load drops the generator.
    m.initRandomNumberGeneration(3);
    Config empty;
    m.load(&empty);
    expectError([&] { m.getNextRandomVariate(); }, "arima", "Initialize Random Number Generation first.");
}

TEST(ARIMA, CoefficientsSetAfterTheStartUseZeroHistory) {
    // AR(1) 0.5 started (one start draw sqrt(4/3) n1), then given a second
    // coefficient: the missing history entry counts as 0.
    ARIMA m({0.5}, {}, 0, 0, 1.0, 0, "");
    m.initRandomNumberGeneration(11);
    PolarNormals normals(11);
    const double y1 = std::sqrt(4.0 / 3.0) * normals.next();
    m.setARCoefficients({0.5, 0.2});
    m.setMACoefficients({0.3});
    const double z = normals.next();
    const double y = z + 0.5 * y1;
    EXPECT_NEAR(m.getNextRandomVariate(), y, 1e-13);
    const double z2 = normals.next();
    EXPECT_NEAR(m.getNextRandomVariate(), z2 + 0.5 * y + 0.2 * y1 + 0.3 * z, 1e-13);
}
