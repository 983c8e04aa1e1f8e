// Tests of the ARTA process: the autocorrelation map, the joint moments, the
// model's statistics, both written forms and their readers, the variates and
// the failures.
//
// Oracles: the rank correlation (6 / pi) asin(rho / 2) of a bivariate normal
// pair for a uniform marginal; the identity for a normal marginal; for an
// exponential marginal a plain trapezoidal rule over a fine square grid of the
// Gaussian copula with the exact quantile -ln Q(z), Q from std::erfc; the
// moments of a normal pair worked out by hand; the ARMA(1,1) variance
// sigma^2 (1 + 2 phi theta + theta^2) / (1 - phi^2). For marginals on the
// integers: Sheppard's orthant probability 1/4 + asin(rho) / (2 pi) of a
// single jump at 0, the antithetic pair of the geometric law of p = 1/2
// worked out by hand, and the sums over pairs of jumps of orthant
// probabilities integrated here (geometric_map_reference.h).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arta.h"
#include "correlated/copula_integral.h"
#include "correlated/discrete_map.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical_dist.h"
#include "geometric_map_reference.h"
#include "library_test_util.h"
#include "normal_pair_quadrature.h"
#include "process/dist.h"
#include "test_util.h"

using tarvex::ARIMA;
using tarvex::ARTA;
using tarvex::Config;
using tarvex::Dist;
using tarvex::XMLConfig;
using testutil::expectError;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

typedef std::vector<double> List;

const double kPi = 3.14159265358979323846;

double rankCorrelation(double rho) { return (6.0 / kPi) * std::asin(rho / 2.0); }

// Q(z) = P(Z > z) through the complementary error function, accurate in both
// tails.
double upperTail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// Correlation of two exponential values (rate 1: mean 1, variance 1) whose
// normal scores have correlation rho: E[X1 X2] - 1 by the trapezoidal rule
// with step h over [-9, 9]^2. Beyond 9 the normal mass is below 1e-18, and
// for this smooth, fast-decaying integrand the rule is accurate far below the
// tolerances used with it (halving h changes nothing in the tenth decimal).
double exponentialCopulaCorrelation(double rho) {
    const double L = 9.0;
    const double h = 0.01;
    const int n = static_cast<int>(std::lround(2.0 * L / h));
    List z(n + 1), g(n + 1);
    for (int i = 0; i <= n; ++i) {
        z[i] = -L + i * h;
        g[i] = -std::log(upperTail(z[i]));
    }
    const double q = 1.0 - rho * rho;
    const double c = 1.0 / (2.0 * kPi * std::sqrt(q));
    double s = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double wi = (i == 0 || i == n) ? 0.5 : 1.0;
        for (int j = 0; j <= n; ++j) {
            const double wj = (j == 0 || j == n) ? 0.5 : 1.0;
            s += wi * wj * g[i] * g[j] * c * std::exp(-(z[i] * z[i] - 2.0 * rho * z[i] * z[j] + z[j] * z[j]) / (2.0 * q));
        }
    }
    return s * h * h - 1.0;
}

std::unique_ptr<ARTA> exponentialArta(double rate, List ar, List ma = List()) {
    return std::unique_ptr<ARTA>(new ARTA(new tarvex::Exponential(rate), ar, ma, 0.0, 1.0));
}

std::unique_ptr<Config> configFromText(const TempDir& dir, const std::string& text) {
    writeFile(dir.file("model.txt"), text);
    return std::unique_ptr<Config>(new Config(dir.file("model.txt")));
}

}  // namespace

// ---------------------------------------------------------------------------
// Autocorrelation map

TEST(ARTAMap, UniformMarginalIsTheRankCorrelation) {
    tarvex::Uniform u(0.0, 1.0);
    const List rhos = {0.0, 0.5, -0.3, 0.9, 1.0, -1.0};
    const List mapped = tarvex::arta_process_compute_autocorrelations(&u, rhos);
    ASSERT_EQ(mapped.size(), rhos.size());
    // The same formula evaluated twice: only rounding differs.
    for (std::size_t i = 0; i < rhos.size(); ++i) EXPECT_NEAR(mapped[i], rankCorrelation(rhos[i]), 1e-15) << rhos[i];
    EXPECT_NEAR(mapped[1], 0.4826, 1e-4);
    EXPECT_EQ(mapped[0], 0.0);
    // asin(1/2) = pi / 6.
    EXPECT_NEAR(mapped[4], 1.0, 1e-15);
    EXPECT_NEAR(mapped[5], -1.0, 1e-15);
}

TEST(ARTAMap, NormalMarginalIsTheIdentity) {
    tarvex::Normal n(3.0, 2.0);
    const List rhos = {0.7, -0.2, 0.0004, 0.123456789};
    EXPECT_EQ(tarvex::arta_process_compute_autocorrelations(&n, rhos), rhos);
}

TEST(ARTAMap, ExponentialMarginalAgainstAPlainQuadrature) {
    // The library's integral stops at a relative change below 1e-4 of
    // E[X1 X2] (at most 2 here): 3e-4 covers it.
    tarvex::Exponential e(1.0);
    const List rhos = {0.5, 0.1, 0.9, -0.5};
    const List mapped = tarvex::arta_process_compute_autocorrelations(&e, rhos);
    for (std::size_t i = 0; i < rhos.size(); ++i) {
        SCOPED_TRACE(rhos[i]);
        EXPECT_NEAR(mapped[i], exponentialCopulaCorrelation(rhos[i]), 3e-4);
        // Strictly between 0 and rho: a non-normal marginal loses correlation.
        if (rhos[i] > 0) {
            EXPECT_GT(mapped[i], 0.0);
            EXPECT_LT(mapped[i], rhos[i] - 1e-3);
        } else {
            EXPECT_LT(mapped[i], 0.0);
            EXPECT_GT(mapped[i], rhos[i] + 1e-3);
        }
    }
    // The rate scales the values and leaves the correlation.
    tarvex::Exponential fast(4.0);
    EXPECT_NEAR(tarvex::arta_process_compute_autocorrelations(&fast, {0.5})[0], mapped[0], 1e-6);
}

TEST(ARTAMap, NegligibleBaseCorrelationsGiveZeroWithoutIntegral) {
    // A deterministic marginal has no quantile ("Not supported."): only an
    // integral would ask for it. Its statistics exist.
    tarvex::Deterministic d(2.0);
    const List zeros = tarvex::arta_process_compute_autocorrelations(&d, {0.0005, -0.001, 0.0, 0.001});
    EXPECT_EQ(zeros, List(4, 0.0));
    expectError([&] { tarvex::arta_process_compute_autocorrelations(&d, {0.0011}); }, "dist", "Not supported.");
    // An exponential marginal: 0.0005 gives exactly 0.
    tarvex::Exponential e(1.0);
    EXPECT_EQ(tarvex::arta_process_compute_autocorrelations(&e, {0.0005}), List{0.0});
}

// The correlation of two marginal values whose normal scores have correlation
// rho, by the independent Gauss-Hermite rule (normal_pair_quadrature.h) with
// 100 points per variable: (E[g(Z1) g(Z2)] - m^2) / v.
double gaussHermiteCorrelation(const std::function<double(double)>& g, double mean, double variance, double rho) {
    static const testutil::NormalRule rule = testutil::normalRule(100);
    return (testutil::pairExpectation(rule, g, g, rho) - mean * mean) / variance;
}

// -ln Q(z), the exponential(1) quantile of Phi(z), accurate in both tails
// (for z < 0 through log1p of the lower tail).
double exponentialScore(double z) {
    if (z < 0.0) return -std::log1p(-0.5 * std::erfc(-z / std::sqrt(2.0)));
    return -std::log(upperTail(z));
}

// A marginal of the tests with its independent reference map.
struct MapCase {
    const char* name;
    std::shared_ptr<Dist> marginal;
    std::function<double(double)> reference;
};

// The lognormal(0, s) map in closed form: (exp(s^2 rho) - 1) / (exp(s^2) - 1).
std::function<double(double)> lognormalMap(double s) {
    const double s2 = s * s;
    return [s2](double rho) { return (std::exp(s2 * rho) - 1.0) / (std::exp(s2) - 1.0); };
}

std::vector<MapCase> mapCases() {
    // Weibull of shape 2 and scale 1.5: g = 1.5 sqrt(-ln Q), mean 1.5 Gamma(3/2)
    // = 0.75 sqrt(pi), second moment 2.25 Gamma(2) = 2.25.
    const double weibullMean = 0.75 * std::sqrt(kPi);
    const double weibullVariance = 2.25 - weibullMean * weibullMean;
    return {
        {"exponential(0.38)", std::make_shared<tarvex::Exponential>(0.38),
         [](double rho) {
             // The limits in closed form: E[X^2] - 1 = 1 and
             // E[X X'] - 1 = 1 - pi^2 / 6 for the antithetic pair.
             if (rho == 1.0) return 1.0;
             if (rho == -1.0) return 1.0 - kPi * kPi / 6.0;
             return gaussHermiteCorrelation(exponentialScore, 1.0, 1.0, rho);
         }},
        {"lognormal(0, 0.5)", std::make_shared<tarvex::Lognormal>(0.0, 0.5), lognormalMap(0.5)},
        // A variance small beside the squared mean (v / m^2 = 0.065): an
        // error of E[X1 X2] counts fifteenfold in the correlation.
        {"lognormal(0, 0.25)", std::make_shared<tarvex::Lognormal>(0.0, 0.25), lognormalMap(0.25)},
        {"lognormal(0, 1)", std::make_shared<tarvex::Lognormal>(0.0, 1.0), lognormalMap(1.0)},
        {"weibull(2, 1.5)", std::make_shared<tarvex::Weibull>(2.0, 1.5),
         [weibullMean, weibullVariance](double rho) {
             return gaussHermiteCorrelation([](double z) { return 1.5 * std::sqrt(exponentialScore(z)); },
                                            weibullMean, weibullVariance, rho);
         }},
    };
}

// Tolerance of the map against the references: the Romberg rule stops at
// relative changes below 1e-4 (of the covariance, about 5e-5 in the worst of
// some 2500 base correlations tried). The map integrates the whole
// exponential and Weibull tails (not the quantiles capped at 1 - 1e-6 of the
// variates), so its value at rho = 1 is 1.
const double kMapTolerance = 1e-4;

TEST(ARTAMap, NearAndAtTheEndsOfTheBaseRange) {
    // As |rho| nears 1 the bivariate density is a ridge narrower than any
    // Romberg row; the conditional form integrates the same shape for every
    // rho, and +-1 are the limits E[g(Z)^2] and E[g(Z) g(-Z)].
    const List rhos = {1 - 1e-6, 1 - 1e-9, 1 - 1e-12, 1.0, -(1 - 1e-6), -(1 - 1e-9), -(1 - 1e-12), -1.0};
    for (const MapCase& c : mapCases()) {
        SCOPED_TRACE(c.name);
        const List mapped = tarvex::arta_process_compute_autocorrelations(c.marginal.get(), rhos);
        const double lowest = mapped.back();
        for (std::size_t i = 0; i < rhos.size(); ++i) {
            SCOPED_TRACE(rhos[i]);
            EXPECT_NEAR(mapped[i], c.reference(rhos[i]), kMapTolerance);
            EXPECT_LE(mapped[i], 1.0);
            EXPECT_GE(mapped[i], lowest);
        }
    }
}

TEST(ARTAMap, AcrossTheBaseRangeAgainstIndependentReferences) {
    // A grid of base correlations, and points where a single Romberg pass
    // stops on two estimates that agree by chance: under one change of
    // variable the lognormal(0, 1) map is off by about 3e-3 at 0.055, -0.057
    // and 0.747; over the normal scores themselves the exponential map was off
    // by 1e-3 at 0.093 and the lognormal(0, 0.5) map by 4e-3 at -0.27.
    List rhos = {0.002, 0.055, -0.057, 0.747, 0.0927, 0.093, -0.27, 0.99, -0.99, 0.999, -0.999};
    for (int i = -19; i <= 19; ++i) rhos.push_back(0.05 * i);
    for (const MapCase& c : mapCases()) {
        SCOPED_TRACE(c.name);
        const List mapped = tarvex::arta_process_compute_autocorrelations(c.marginal.get(), rhos);
        for (std::size_t i = 0; i < rhos.size(); ++i)
            EXPECT_NEAR(mapped[i], std::fabs(rhos[i]) <= 0.001 ? 0.0 : c.reference(rhos[i]), kMapTolerance)
                << rhos[i];
    }
}

// The Erlang(k, rate) value of the normal score z, computed here without the
// library: the x where the lower tail P(k, x) = e^-x sum_(j >= k) x^j / j!
// equals Phi(z) (z <= 0), or the upper tail Q(k, x) = e^-x sum_(j < k) x^j / j!
// equals Q(z) (z > 0), both sums of positive terms, by Newton's method on the
// logarithm of the tail over y = ln x (d ln P / dy = x f / P, d ln Q / dy =
// -x f / Q, f = e^-x x^(k-1) / (k-1)!) from the Wilson-Hilferty value, to a
// step below 1e-14. (Gamma and chi-square of integer shape are the same law.)
double erlangScore(unsigned k, double rate, double z) {
    const bool upper = z > 0.0;
    const double target = std::log(0.5 * std::erfc(std::fabs(z) / std::sqrt(2.0)));
    const auto logTail = [k, upper](double x) {
        // ln of the sum, from its terms' logarithms ln(x^j / j!) - x.
        double top = -std::numeric_limits<double>::infinity();
        double terms[400];
        unsigned n = 0;
        const unsigned first = upper ? 0 : k, last = upper ? k - 1 : k + 300;
        for (unsigned j = first; j <= last; ++j) {
            terms[n] = j * std::log(x) - std::lgamma(j + 1.0) - x;
            top = std::max(top, terms[n++]);
        }
        double sum = 0.0;
        for (unsigned i = 0; i < n; ++i) sum += std::exp(terms[i] - top);
        return top + std::log(sum);
    };
    const double kk = k;
    const double wh = kk * std::pow(1.0 - 1.0 / (9.0 * kk) + (upper ? 1.0 : -1.0) * std::fabs(z) / (3.0 * std::sqrt(kk)), 3);
    double y = std::log(std::max(wh, 0.05 * kk));
    for (int it = 0; it < 200; ++it) {
        const double x = std::exp(y);
        const double lt = logTail(x);
        const double slope = (upper ? -1.0 : 1.0) * std::exp(std::log(x) + (kk - 1.0) * std::log(x) - x - std::lgamma(kk) - lt);
        double step = (lt - target) / slope;
        step = std::max(-1.0, std::min(1.0, step));
        y -= step;
        if (std::fabs(step) < 1e-14) break;
    }
    return std::exp(y) / rate;
}

// The Johnson SU map of (gamma, delta) in closed form, from the lognormal
// moments of e^(+-w): with W = e^(1/delta^2) and O = gamma / delta,
// E[sinh w1 sinh w2] = (cosh(2 O) W^(1 + rho) - W^(1 - rho)) / 2 and
// E[sinh w] = -sinh(O) sqrt(W).
double sinhMap(double gamma, double delta, double rho) {
    const double w = std::exp(1.0 / (delta * delta));
    const double o = gamma / delta;
    const auto cov = [w, o](double r) {
        return 0.5 * (std::cosh(2.0 * o) * std::pow(w, 1.0 + r) - std::pow(w, 1.0 - r)) -
               std::sinh(o) * std::sinh(o) * w;
    };
    return cov(rho) / cov(1.0);
}

// The moments of g(Z) by the 100-point Gauss-Hermite rule, for the marginals
// whose statistics are not in closed form here.
std::pair<double, double> gaussHermiteMoments(const std::function<double(double)>& g) {
    const testutil::NormalRule rule = testutil::normalRule(100);
    double m = 0.0, m2 = 0.0;
    for (std::size_t i = 0; i < rule.z.size(); ++i) {
        const double v = g(rule.z[i]);
        m += rule.w[i] * v;
        m2 += rule.w[i] * v * v;
    }
    return {m, m2 - m * m};
}

std::function<double(double)> gaussHermiteMap(const std::function<double(double)>& g) {
    const std::pair<double, double> mv = gaussHermiteMoments(g);
    return [g, mv](double rho) { return gaussHermiteCorrelation(g, mv.first, mv.second, rho); };
}

TEST(ARTAMap, EveryFamilyWithAQuantileKeepsItsTails) {
    // Heavy tails (lognormal sigma 2 to 4, Johnson SU delta 0.5) used to lose
    // the mass beyond z = 7, where Phi rounds to 1; the gamma family of many
    // phases failed in the chi-square quantile; the small Weibull shapes and
    // the exponential missed the tail beyond u = 0.999999; the SB statistics
    // left out 0.2 % of the law, and an SB law squeezed towards its upper
    // end (gamma -9, delta 0.5) lost its covariance next to its mean.
    // References: closed forms (lognormal, SU, exponential at +-1), else the
    // 100-point Gauss-Hermite rule over g written here (erlangScore, the
    // Weibull power of -ln Q, the logistic; for SB(-9, 0.5) that of its
    // mirror image SB(9, 0.5), the same map, whose values near 0 keep their
    // digits).
    const auto weibull = [](double shape) {
        return [shape](double z) { return std::pow(exponentialScore(z), 1.0 / shape); };
    };
    const auto sb = [](double z) { return 1.0 + 2.0 / (1.0 + std::exp(-(z - 0.5) / 1.0)); };
    const auto sbLow = [](double z) { return 1.0 / (1.0 + std::exp(-(z - 9.0) / 0.5)); };
    const std::vector<MapCase> cases = {
        {"lognormal(0, 2)", std::make_shared<tarvex::Lognormal>(0.0, 2.0), lognormalMap(2.0)},
        {"lognormal(0, 3)", std::make_shared<tarvex::Lognormal>(0.0, 3.0), lognormalMap(3.0)},
        {"lognormal(1, 4)", std::make_shared<tarvex::Lognormal>(1.0, 4.0), lognormalMap(4.0)},
        {"johnson SU(0, 0.5)", std::make_shared<tarvex::Johnson>(0.0, 0.5, 1.0, 0.0, tarvex::JOHNSON_SU),
         [](double rho) { return sinhMap(0.0, 0.5, rho); }},
        {"johnson SU(1, 0.8)", std::make_shared<tarvex::Johnson>(1.0, 0.8, 2.0, 3.0, tarvex::JOHNSON_SU),
         [](double rho) { return sinhMap(1.0, 0.8, rho); }},
        {"johnson SL(0, 0.5)", std::make_shared<tarvex::Johnson>(0.0, 0.5, 1.0, 0.0, tarvex::JOHNSON_SL),
         lognormalMap(2.0)},
        {"johnson SB(0.5, 1)", std::make_shared<tarvex::Johnson>(0.5, 1.0, 2.0, 1.0, tarvex::JOHNSON_SB),
         gaussHermiteMap(sb)},
        {"johnson SB(9, 0.5)", std::make_shared<tarvex::Johnson>(9.0, 0.5, 1.0, 0.0, tarvex::JOHNSON_SB),
         gaussHermiteMap(sbLow)},
        {"johnson SB(-9, 0.5)", std::make_shared<tarvex::Johnson>(-9.0, 0.5, 2.0, 3.0, tarvex::JOHNSON_SB),
         gaussHermiteMap(sbLow)},
        {"weibull(0.5, 1)", std::make_shared<tarvex::Weibull>(0.5, 1.0), gaussHermiteMap(weibull(0.5))},
        {"weibull(0.3, 1)", std::make_shared<tarvex::Weibull>(0.3, 1.0), gaussHermiteMap(weibull(0.3))},
        {"erlang(20, 2)", std::make_shared<tarvex::Erlang>(20, 2.0),
         gaussHermiteMap([](double z) { return erlangScore(20, 2.0, z); })},
        {"gamma(15, 1)", std::make_shared<tarvex::Gamma>(15.0, 1.0),
         gaussHermiteMap([](double z) { return erlangScore(15, 1.0, z); })},
        {"chi-square(30)", std::make_shared<tarvex::ChiSquare>(30),
         gaussHermiteMap([](double z) { return 2.0 * erlangScore(15, 1.0, z); })},
    };
    const List rhos = {-1.0, -(1 - 1e-9), -0.9, -0.3, 0.3, 0.7, 0.9, 0.99, 1 - 1e-6, 1 - 1e-9, 1.0};
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const List mapped = tarvex::arta_process_compute_autocorrelations(c.marginal.get(), rhos);
        for (std::size_t i = 0; i < rhos.size(); ++i) {
            SCOPED_TRACE(rhos[i]);
            EXPECT_NEAR(mapped[i], c.reference(rhos[i]), kMapTolerance);
            EXPECT_LE(mapped[i], 1.0);
            EXPECT_GE(mapped[i], mapped[0]);
        }
    }
}

TEST(ARTAMap, JohnsonSlAndSuLawsOfLargeDeltaMapInClosedForm) {
    // SU(0, d) has the map sinh(rho L) / sinh(L), L = 1 / d^2 (the
    // covariance of sinh(Z1 / d) and sinh(Z2 / d) is e^L sinh(rho L)): near
    // rho for a large d, where the covariance formed as a difference of
    // exponentials near 1 lost a relative 1e-16 / L (1e-9 at d = 2e3, all at
    // d = 1e8). Any SU, SL or lognormal law of a spread near 0 maps as the
    // normal law, rho within a relative 1 / d^2 (lambda sinh((Z - gamma) / d)
    // and lambda e^(Z / d) are affine in Z within as much); at d = 1e200,
    // 1 / d^2 underflows, and the SL and lognormal maps were 0 / 0.
    const List rhos = {-0.9, -0.3, 0.3, 0.9};
    const auto expectMap = [&rhos](tarvex::Dist* marginal, const std::function<double(double)>& reference,
                                   double tolerance) {
        const List mapped = tarvex::arta_process_compute_autocorrelations(marginal, rhos);
        for (std::size_t i = 0; i < rhos.size(); ++i)
            EXPECT_NEAR(mapped[i], reference(rhos[i]), tolerance * std::fabs(rhos[i])) << rhos[i];
    };
    for (double d : {2e3, 1e5, 1e8}) {
        SCOPED_TRACE(d);
        const double l = 1.0 / (d * d);
        tarvex::Johnson su(0.0, d, 3.0, 1.0, tarvex::JOHNSON_SU);
        expectMap(&su, [l](double r) { return std::sinh(r * l) / std::sinh(l); }, 1e-14);
    }
    const auto identity = [](double r) { return r; };
    for (double d : {1e8, 1e200}) {
        SCOPED_TRACE(d);
        tarvex::Johnson su(2.0, d, 1.0, 0.0, tarvex::JOHNSON_SU), sl(0.5, d, 2.0, 1.0, tarvex::JOHNSON_SL);
        tarvex::Lognormal lognormal(1.0, 1.0 / d);
        expectMap(&su, identity, 1e-14);
        expectMap(&sl, identity, 1e-14);
        expectMap(&lognormal, identity, 1e-14);
    }
}

TEST(ARTAMap, HeavyTailedLognormalAsTheReviewFound) {
    // AR(1) 0.9 with a lognormal(0, 2) marginal: the lags map
    // 0.9, 0.81, 0.729 to (e^(4 rho) - 1) / (e^4 - 1) (1e-8: the digits given).
    ARTA arta(new tarvex::Lognormal(0.0, 2.0), {0.9}, 0.0, 1.0);
    const List ac = arta.getAutocorrelations(1, 3);
    const List want = {0.664169088, 0.457734488, 0.325893159};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(ac[i], want[i], 1e-8) << i;
}

// The map of a transform h through its Hermite coefficients (Mehler's
// formula): with b_k = E[h(Z) He_k(Z)] / sqrt(k!), the correlation of
// h(Z1) and h(Z2) is sum_(k >= 1) b_k^2 rho^k / sum_(k >= 1) b_k^2. The b_k
// by the 100-point Gauss-Hermite rule, k up to 20 (for the gamma laws of the
// tests b_k^2 falls like shape^-(k - 1)).
std::function<double(double)> hermiteMap(const std::function<double(double)>& h) {
    const testutil::NormalRule rule = testutil::normalRule(100);
    const int K = 20;
    std::vector<double> b(K + 1, 0.0);
    for (std::size_t i = 0; i < rule.z.size(); ++i) {
        const double z = rule.z[i], v = h(z);
        double previous = 1.0, current = z;  // He_0, He_1
        double factorial = 1.0;
        for (int k = 1; k <= K; ++k) {
            factorial *= k;
            b[k] += rule.w[i] * v * current / std::sqrt(factorial);
            const double next = z * current - k * previous;
            previous = current;
            current = next;
        }
    }
    return [b](double rho) {
        double num = 0.0, den = 0.0;
        for (std::size_t k = 1; k < b.size(); ++k) {
            num += b[k] * b[k] * std::pow(rho, static_cast<double>(k));
            den += b[k] * b[k];
        }
        return num / den;
    };
}

// The limit form of the map of a gamma law of large shape a.
double normalGammaMap(double a, double rho) { return rho + 2.0 / (9.0 * a) * (rho * rho - rho); }

TEST(ARTAMap, GammaLawsOfLargeShapeHaveTheNormalLimitFormWithinItsBound) {
    const List rhos = {-1.0, -0.9, -0.5, -0.1, 0.1, 0.5, 0.9, 0.99, 1.0};
    // The bound 0.1 / a^2 of the limit form against the map of the Erlang
    // score written here: near 0.084 / a^2 at rho = -1 for every shape.
    for (unsigned k : {10u, 100u, 400u}) {
        SCOPED_TRACE(k);
        const std::function<double(double)> exact = hermiteMap([k](double z) { return erlangScore(k, 1.0, z); });
        for (double rho : rhos) EXPECT_NEAR(exact(rho), normalGammaMap(k, rho), 0.1 / (double(k) * k)) << rho;
    }
    // From shape 1e6 on the map is the limit form (gamma, Erlang and
    // chi-square of k / 2), up to 1e300 where the quantile no longer varies
    // in double; at 1e6 it agrees with the map of the library's gamma
    // quantile (standardised: the digits that vary) to the quadrature's 1e-9.
    const double shape = 1e6;
    const std::function<double(double)> atBound = hermiteMap([shape](double z) {
        return (tarvex::Gamma::gamma_inverse_cdf(0.5 * std::erfc(-z / std::sqrt(2.0)), shape, 1.0) - shape) /
               std::sqrt(shape);
    });
    const std::vector<std::pair<std::shared_ptr<Dist>, double> > laws = {
        {std::make_shared<tarvex::Gamma>(1e6, 2.5), 1e6},
        {std::make_shared<tarvex::Gamma>(1e13, 1.0), 1e13},
        {std::make_shared<tarvex::Gamma>(1e300, 1e-300), 1e300},
        {std::make_shared<tarvex::Erlang>(1000000u, 3.0), 1e6},
        {std::make_shared<tarvex::Erlang>(4000000000u, 1.0), 4e9},
        {std::make_shared<tarvex::ChiSquare>(2000000u), 1e6},
        {std::make_shared<tarvex::ChiSquare>(4000000000u), 2e9},
    };
    for (const auto& law : laws) {
        SCOPED_TRACE(Dist::getDistType(law.first->getType()) + " of shape " + std::to_string(law.second));
        EXPECT_TRUE(tarvex::copula_detail::hasClosedFormMap(*law.first));
        const List mapped = tarvex::arta_process_compute_autocorrelations(law.first.get(), rhos);
        for (std::size_t i = 0; i < rhos.size(); ++i) {
            EXPECT_DOUBLE_EQ(mapped[i], normalGammaMap(law.second, rhos[i])) << rhos[i];
            if (law.second == shape) {
                EXPECT_NEAR(mapped[i], atBound(rhos[i]), 1e-9) << rhos[i];
            }
        }
        EXPECT_EQ(tarvex::arta_process_compute_autocorrelations(law.first.get(), {0.001, -0.0005}), (List{0.0, 0.0}));
    }
    // Just below the bound the map is integrated as before, within the
    // integrals' tolerance of the limit form.
    tarvex::Gamma below(999999.0, 1.0);
    EXPECT_FALSE(tarvex::copula_detail::hasClosedFormMap(below));
    const List mapped = tarvex::arta_process_compute_autocorrelations(&below, rhos);
    for (std::size_t i = 0; i < rhos.size(); ++i)
        EXPECT_NEAR(mapped[i], normalGammaMap(999999.0, rhos[i]), kMapTolerance) << rhos[i];
}

TEST(ARTAMap, WeibullLawsOfLargeShapeAreIntegratedThroughAnAffineTransform) {
    // beta E^(1/a) varies in its last digits only once a is large; the map
    // integrates a (E^(1/a) - 1) instead, which has the same map. References:
    // the 100-point Gauss-Hermite map of a (E^(1/a) - 1) formed with pow here,
    // and for a = 1e300 of its limit ln(E).
    const List rhos = {-1.0, -0.9, -0.3, 0.3, 0.7, 0.99, 1.0};
    struct Case {
        double shape, scale;
    };
    for (const Case& c : {Case{1e6, 1.0}, Case{1e6, 1e-3}, Case{1e9, 7.0}, Case{1e300, 1.0}}) {
        SCOPED_TRACE(c.shape);
        const double a = c.shape;
        const std::function<double(double)> reference =
            (a < 1e100) ? gaussHermiteMap([a](double z) { return a * (std::pow(exponentialScore(z), 1.0 / a) - 1.0); })
                        : gaussHermiteMap([](double z) { return std::log(exponentialScore(z)); });
        tarvex::Weibull w(a, c.scale);
        const List mapped = tarvex::arta_process_compute_autocorrelations(&w, rhos);
        for (std::size_t i = 0; i < rhos.size(); ++i) {
            EXPECT_NEAR(mapped[i], reference(rhos[i]), kMapTolerance) << rhos[i];
            EXPECT_LE(mapped[i], 1.0);
            EXPECT_GE(mapped[i], mapped[0]);
        }
    }
    // Its joint moments are those of the law itself: E[X1 X2] at rho = 0.5.
    tarvex::Weibull w(1e6, 2.0);
    static const testutil::NormalRule rule = testutil::normalRule(100);
    const auto g = [](double z) { return 2.0 * std::pow(exponentialScore(z), 1e-6); };
    EXPECT_NEAR(tarvex::arta_process_compute_autocorrelation_joint_moments(&w, 0.5, 1, 1),
                testutil::pairExpectation(rule, g, g, 0.5), 4.0 * kMapTolerance);
}

TEST(ARTAMap, JohnsonSBLawsOfLargeDeltaAreIntegratedThroughAnAffineTransform) {
    // xi + lambda s(w0 + z / delta), s the logistic function, w0 = -gamma /
    // delta: for large delta it is xi + lambda s(w0) + lambda s'(w0) (z /
    // delta) (1 + c z), c = (1 - 2 s(w0)) / 2 from s'' = s' (1 - 2 s), so the
    // standardised law is z + (c / delta) (z^2 - 1) + O(1 / delta^2) and the
    // map rho + 2 (c / delta)^2 (rho^2 - rho) within O(1 / delta^3). The SB
    // value itself varies in its last digits only: the map was off by 1e-2 at
    // delta = 1e8 and 1 at rho = -0.9 for 1e14.
    const List rhos = {-1.0, -0.9, -0.3, 0.3, 0.7, 0.99, 1.0};
    for (const double w0 : {0.0, -1.0, 3.0}) {
        for (const double delta : {1e4, 1e8, 1e14, 1e300}) {
            SCOPED_TRACE(std::to_string(w0) + " " + std::to_string(delta));
            tarvex::Johnson sb(-w0 * delta, delta, 2.0, 1.0, tarvex::JOHNSON_SB);
            const double s = 1.0 / (1.0 + std::exp(-w0));
            const double e = 2.0 * std::pow((1.0 - 2.0 * s) / (2.0 * delta), 2);
            const List mapped = tarvex::arta_process_compute_autocorrelations(&sb, rhos);
            for (std::size_t i = 0; i < rhos.size(); ++i)
                EXPECT_NEAR(mapped[i], rhos[i] + e * (rhos[i] * rhos[i] - rhos[i]), 1e-9) << rhos[i];
        }
    }
}

TEST(ARTAMap, LawsFarFromZeroKeepTheMapTheyHaveAtZero) {
    // The map does not change when the marginal is moved. A triangular law
    // on [1e15, 1e15 + 1] lost every digit of it (2.8e-15 at rho = 1), a
    // Johnson SB law of xi = 1e6 was off by 3e-3. The laws are moved by
    // offsets that the doubles hold exactly with their points, so the value
    // at each location is the one at 0 to the last digits; at 0 the
    // triangular map is checked against the 100-point Gauss-Hermite map of
    // its quantile written here.
    const List rhos = {-1.0, -0.6, 0.3, 0.7, 0.99, 1.0};
    const auto triangular = [](double z) {
        const double u = 0.5 * std::erfc(-z / std::sqrt(2.0));
        return (u <= 0.25) ? std::sqrt(0.25 * u) : 1.0 - std::sqrt(0.75 * (1.0 - u));
    };
    const std::function<double(double)> reference = gaussHermiteMap(triangular);
    tarvex::Triangular atZero(0.0, 1.0, 0.25);
    const List triangularMap = tarvex::arta_process_compute_autocorrelations(&atZero, rhos);
    for (std::size_t i = 0; i < rhos.size(); ++i)
        EXPECT_NEAR(triangularMap[i], reference(rhos[i]), kMapTolerance) << rhos[i];
    tarvex::Johnson sbAtZero(0.5, 1.0, 2.0, 0.0, tarvex::JOHNSON_SB);
    const List sbMap = tarvex::arta_process_compute_autocorrelations(&sbAtZero, rhos);
    for (const double location : {1.0, 1e6, 1e8, 1e15, -1e15}) {
        SCOPED_TRACE(location);
        tarvex::Triangular t(location, location + 1.0, location + 0.25);
        tarvex::Johnson sb(0.5, 1.0, 2.0, location, tarvex::JOHNSON_SB);
        const List moved = tarvex::arta_process_compute_autocorrelations(&t, rhos);
        const List movedSB = tarvex::arta_process_compute_autocorrelations(&sb, rhos);
        for (std::size_t i = 0; i < rhos.size(); ++i) {
            EXPECT_NEAR(moved[i], triangularMap[i], 1e-12) << rhos[i];
            EXPECT_NEAR(movedSB[i], sbMap[i], 1e-12) << rhos[i];
        }
    }
}

TEST(ARTAMap, JohnsonSBLawsOfEveryScaleAndTheirMirrorImagesHaveOneMap) {
    // The map of xi + lambda s((z - gamma) / delta) does not depend on xi or
    // lambda, and SB(-gamma) is the mirror image of SB(gamma) (s(-w) = 1 -
    // s(w), Z and -Z of one law), of the same map: each group has the map of
    // its first law to the last digits. A scale of 1e-160 made the products
    // of the integrals subnormal numbers (SB(0.5, 1) of that scale was
    // refused with a map of 1.02 at rho = 1), and SB(-2, 0.05) had a map
    // 5e-5 off that of SB(2, 0.05) at rho = 1.
    const List rhos = {-1.0, -0.6, 0.3, 0.7, 0.99, 1.0};
    struct Law { double gamma, delta, lambda, xi; };
    const std::vector<std::vector<Law> > groups = {
        {{0.5, 1.0, 1.0, 0.0}, {0.5, 1.0, 1e-160, 0.0}, {0.5, 1.0, -2.0, 1.0}, {0.5, 1.0, 1e150, -1e150},
         {-0.5, 1.0, 1.0, 0.0}, {-0.5, 1.0, 3.0, 7.0}},
        {{2.0, 0.05, 1.0, 0.0}, {-2.0, 0.05, 1.0, 0.0}, {-2.0, 0.05, 1e-100, 1.0}},
        {{-3.0, 1e5, 1.0, 0.0}, {3.0, 1e5, 2.0, 0.0}},
    };
    for (const std::vector<Law>& group : groups) {
        tarvex::Johnson first(group[0].gamma, group[0].delta, group[0].lambda, group[0].xi, tarvex::JOHNSON_SB);
        const List map = tarvex::arta_process_compute_autocorrelations(&first, rhos);
        for (const Law& law : group) {
            std::ostringstream name;
            name << law.gamma << " " << law.delta << " " << law.lambda << " " << law.xi;
            SCOPED_TRACE(name.str());
            tarvex::Johnson sb(law.gamma, law.delta, law.lambda, law.xi, tarvex::JOHNSON_SB);
            const List mapped = tarvex::arta_process_compute_autocorrelations(&sb, rhos);
            for (std::size_t i = 0; i < rhos.size(); ++i) EXPECT_NEAR(mapped[i], map[i], 1e-12) << rhos[i];
            EXPECT_NEAR(mapped.back(), 1.0, 1e-4);
        }
    }
}

TEST(ARTAMap, MarginalsWhoseMapCannotBeIntegratedAreRefused) {
    // A Weibull law of shape below 0.15 and a Johnson SB law of delta below
    // 0.01 are refused at once (their integrals ran for minutes); a gamma
    // law of shape 1e-6 holds its mass where the first rows see only zeros,
    // so its integrated map at rho = 1 is 0 and the law is refused by that.
    const std::string weibull =
        "The ARTA map takes a Weibull marginal of shape 0.15 or more: the integrals of a heavier tail do not settle.";
    const std::string sb = "The ARTA map takes a Johnson SB marginal of delta 0.01 or more: the integrals of a law "
                           "this close to two points do not settle.";
    const std::string gamma =
        "The ARTA map of the gamma marginal cannot be integrated: its value at base correlation 1 is 0, not 1.";
    const std::string unsettled = "The ARTA map of the johnson marginal cannot be integrated: its integrals do not "
                                  "settle within 30000000 evaluations.";
    struct Case {
        std::shared_ptr<tarvex::Dist> marginal;
        std::string message;
        bool jointMomentsToo;
    };
    const std::vector<Case> cases = {
        {std::make_shared<tarvex::Weibull>(0.05, 1.0), weibull, true},
        {std::make_shared<tarvex::Weibull>(std::nextafter(0.15, 0.0), 3.0), weibull, true},
        {std::make_shared<tarvex::Johnson>(0.0, 0.005, 1.0, 0.0, tarvex::JOHNSON_SB), sb, true},
        {std::make_shared<tarvex::Gamma>(1e-6, 1.0), gamma, false},
        {std::make_shared<tarvex::Gamma>(1e-8, 2.0), gamma, false},
        // A Johnson SB step far in a tail: its rows run to the last at both
        // levels (a fit did not end in 400 s), and the integral stops at its
        // budget.
        {std::make_shared<tarvex::Johnson>(9.0, 0.1, 1.0, 0.0, tarvex::JOHNSON_SB), unsettled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectError([&] { tarvex::arta_process_compute_autocorrelations(c.marginal.get(), {0.7}); }, "arta",
                    c.message);
        expectError([&] { tarvex::arta_process_compute_autocorrelations(c.marginal.get(), {0.3, 0.7, 1.0}); },
                    "arta", c.message);
        if (c.jointMomentsToo)
            expectError([&] { tarvex::arta_process_compute_autocorrelation_joint_moments(c.marginal.get(), 0.7, 1, 1); },
                        "arta", c.message);
    }
    // A law whose values settle at some base correlations only (0.3 and 0.5
    // here) is refused at the first that does not.
    tarvex::Johnson sb3(3.0, 0.01, 1.0, 0.0, tarvex::JOHNSON_SB);
    expectError([&] { tarvex::arta_process_compute_autocorrelations(&sb3, {0.3, 0.5, 0.7}); }, "arta", unsettled);
    // At the bounds the map is taken, 1 at rho = 1 and below it inside; the
    // SB law of gamma 0 and delta 0.01 spends the most of them.
    for (const std::shared_ptr<tarvex::Dist>& m :
         {std::shared_ptr<tarvex::Dist>(std::make_shared<tarvex::Weibull>(0.15, 1.0)),
          std::shared_ptr<tarvex::Dist>(std::make_shared<tarvex::Johnson>(0.0, 0.01, 1.0, 0.0, tarvex::JOHNSON_SB)),
          std::shared_ptr<tarvex::Dist>(std::make_shared<tarvex::Gamma>(1e-5, 1.0))}) {
        const List mapped = tarvex::arta_process_compute_autocorrelations(m.get(), {0.5, 1.0});
        EXPECT_NEAR(mapped[1], 1.0, 1e-4);
        EXPECT_GT(mapped[0], 0.0);
        EXPECT_LT(mapped[0], 0.5);
    }
}

TEST(ARTAMap, Failures) {
    expectError([] { tarvex::arta_process_compute_autocorrelations(nullptr, {0.5}); }, "arta",
                "No marginal distribution.");
    expectError([] { tarvex::arta_process_compute_autocorrelation_joint_moments(nullptr, 0.5, 1, 1); }, "arta",
                "No marginal distribution.");
    // No pair of normal scores has these correlations; 1 and -1 are the
    // limits (below).
    tarvex::Exponential e(1.0);
    for (double rho : {1.5, std::nextafter(1.0, 2.0), -1.0000001, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(rho);
        expectError([&] { tarvex::arta_process_compute_autocorrelations(&e, {rho}); }, "arta",
                    "Invalid base correlation.");
        expectError([&] { tarvex::arta_process_compute_autocorrelation_joint_moments(&e, rho, 1, 1); }, "arta",
                    "Invalid base correlation.");
    }
}

TEST(ARTAMap, JointMomentsOfANormalPair) {
    // X = 1 + Z with Z standard normal, corr(Z1, Z2) = rho:
    // E[X1 X2] = 1 + rho, E[X1 X2^2] = E[X1^2 X2] = 2 + 2 rho,
    // E[X1^2 X2^2] = 4 + 4 rho + 2 rho^2 (E[Z1^2 Z2^2] = 1 + 2 rho^2), and
    // E[1] = 1. The integrals stop at relative changes below 1e-4.
    // At rho = 1 the pair is (Z, Z) and at rho = -1 it is (Z, -Z): the
    // same polynomials at +-1 (E[(1 + Z)^4] = 10, E[(1 - Z^2)^2] = 2).
    tarvex::Normal n(1.0, 1.0);
    struct Case {
        double rho;
        unsigned k, l;
    };
    const auto expected = [](const Case& c) {
        const double r = c.rho;
        if (c.k == 0 && c.l == 0) return 1.0;
        if (c.k + c.l == 1) return 1.0;
        if (c.k == 1 && c.l == 1) return 1.0 + r;
        if (c.k == 2 && c.l == 2) return 4.0 + 4.0 * r + 2.0 * r * r;
        return 2.0 + 2.0 * r;  // (2, 1) and (1, 2)
    };
    std::vector<Case> cases;
    for (double rho : {0.4, 1.0, -1.0})
        for (const std::pair<unsigned, unsigned>& kl :
             std::vector<std::pair<unsigned, unsigned> >{{0, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 0}})
            cases.push_back(Case{rho, kl.first, kl.second});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rho) + ": " + std::to_string(c.k) + "," + std::to_string(c.l));
        // 3e-4 relative, and 1e-6 where the moment is 0 (rho = -1).
        const double want = expected(c);
        EXPECT_NEAR(tarvex::arta_process_compute_autocorrelation_joint_moments(&n, c.rho, c.k, c.l), want,
                    3e-4 * std::fabs(want) + 1e-6);
    }
}

TEST(ARTAMap, MemoChangesNoBit) {
    // Gamma quantiles are iterative: the memo keeps them per node. Every
    // value must be exactly the one computed without it.
    tarvex::Gamma g(2.0, 1.5);
    tarvex::ChiSquare c(3);
    const List rhos = {0.6, -0.4, 0.95, 0.2};
    List with, without, joint;
    double jointWithout = 0.0;
    {
        const tarvex::ARTAMemoSetting on(true);
        with = tarvex::arta_process_compute_autocorrelations(&g, rhos);
        // A scope for another marginal around the computation: the memo of
        // the chi-square law must not leak into the gamma law's values.
        const tarvex::copula_detail::NodeMemoScope outer(&c, 1);
        EXPECT_EQ(tarvex::arta_process_compute_autocorrelations(&g, rhos), with);
        joint.push_back(tarvex::arta_process_compute_autocorrelation_joint_moments(&c, 0.3, 2, 1));
        {
            const tarvex::copula_detail::NodeMemoScope inner(&g, 1);
            joint.push_back(tarvex::arta_process_compute_autocorrelation_joint_moments(&c, 0.3, 2, 1));
        }
        joint.push_back(tarvex::arta_process_compute_autocorrelation_joint_moments(&c, 0.3, 2, 1));
    }
    {
        const tarvex::ARTAMemoSetting off(false);
        without = tarvex::arta_process_compute_autocorrelations(&g, rhos);
        jointWithout = tarvex::arta_process_compute_autocorrelation_joint_moments(&c, 0.3, 2, 1);
    }
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i], without[i]) << rhos[i];
    for (double j : joint) EXPECT_EQ(j, jointWithout);
}

// ---------------------------------------------------------------------------
// The map of a marginal on the integers

namespace {

using tarvex::discrete_detail::StepScoreMap;

// The map's accuracy for the laws of its sums: the Hermite series leaves out
// at most 1e-6 of the variance, the jumps and the band 1e-9 each.
const double kStepMapTolerance = 1.1e-6;

// Base correlations from end to end of [-1, 1], the ends and their
// neighbourhoods too.
const List kStepRhos = {-1.0, -(1 - 1e-9), -0.99999, -0.9999, -0.99, -0.6, -0.1, 0.002,
                        0.1,  0.6,         0.99,     0.9999,  0.99999, 1 - 1e-9, 1.0};

}  // namespace

TEST(ARTAMapOfSteps, OneJumpAtZeroIsSheppardsArcsine) {
    // X = x0 + 1[Z > 0]: P(Z1 > 0, Z2 > 0) = 1/4 + asin(rho) / (2 pi), so
    // Cov = asin(rho) / (2 pi), Var = 1/4 and Cov(-1) = -1/4. Both ways of
    // the sum and the choice between them.
    StepScoreMap m({0.5}, {0.5});
    EXPECT_DOUBLE_EQ(m.variance(), 0.25);
    EXPECT_DOUBLE_EQ(m.lowestCovariance(), -0.25);
    for (double rho : kStepRhos) {
        SCOPED_TRACE(rho);
        const double want = std::asin(rho) / (2 * kPi);
        EXPECT_NEAR(m.covariance(rho), want, kStepMapTolerance * 0.25);
        if (std::fabs(rho) < 1.0) {
            EXPECT_NEAR(m.bandCovariance(rho), want, 1e-12);
        }
        // One jump: its Hermite coefficients fall only like n^(-3/4); the
        // series is summed to its bound where that takes at most some 1e5 terms.
        if (std::fabs(rho) <= 0.999) {
            EXPECT_NEAR(m.hermiteCovariance(rho), want, kStepMapTolerance * 0.25);
        }
    }
}

TEST(ARTAMapOfSteps, FewJumpsAgainstOrthantIntegrals) {
    // Five jumps of uneven tails, one far in the upper tail.
    const List upper = {0.9, 0.6, 0.25, 0.05, 0.002};
    List lower;
    for (double q : upper) lower.push_back(1.0 - q);
    StepScoreMap m(upper, lower);
    // Var of x0 + sum_k 1[Z > z_k] is sum_(k, l) Q_max(k, l) - Q_k Q_l.
    double variance = 0.0;
    for (std::size_t k = 0; k < upper.size(); ++k)
        for (std::size_t l = 0; l < upper.size(); ++l) variance += upper[std::max(k, l)] - upper[k] * upper[l];
    EXPECT_NEAR(m.variance(), variance, 1e-14);
    for (double rho : kStepRhos) {
        SCOPED_TRACE(rho);
        const double want = testutil::stepCovariance(upper, lower, rho);
        EXPECT_NEAR(m.covariance(rho), want, kStepMapTolerance * variance);
        if (std::fabs(rho) < 1.0) {
            EXPECT_NEAR(m.bandCovariance(rho), want, 2e-9 * variance + 1e-13);
        }
        if (std::fabs(rho) <= 0.99) {
            EXPECT_NEAR(m.hermiteCovariance(rho), want, kStepMapTolerance * variance);
        }
    }
}

TEST(ARTAMapOfSteps, GeometricLawAgainstDoubleSumsOfOrthants) {
    // From a few jumps of large steps (p = 0.3 and 1/2) to a law that is
    // nearly always 1 (p = 1 - 1e-9: variance 1e-9, jumps at z = 6 and 8.8).
    for (double p : {0.5, 0.3, 0.9, 1 - 1e-6, 1 - 1e-9}) {
        SCOPED_TRACE(p);
        tarvex::Geometric g(p);
        const List mapped = tarvex::arta_process_compute_autocorrelations(&g, kStepRhos);
        for (std::size_t i = 0; i < kStepRhos.size(); ++i)
            EXPECT_NEAR(mapped[i], testutil::geometricCorrelation(p, kStepRhos[i]), kStepMapTolerance) << kStepRhos[i];
    }
    // p = 1/2 at rho = -1 by hand: X(U) X(1 - U) is 1 times m on
    // [2^-m, 2^(1-m)) (m >= 2) and its mirror image, so
    // E = 2 sum_(m >= 2) m 2^-m = 3; mean 2, variance 2: (3 - 4) / 2.
    tarvex::Geometric half(0.5);
    const List ends = tarvex::arta_process_compute_autocorrelations(&half, {-1.0, 1.0});
    EXPECT_NEAR(ends[0], -0.5, 1e-8);
    EXPECT_NEAR(ends[1], 1.0, 1e-8);
    EXPECT_LE(ends[1], 1.0);
}

TEST(ARTAMapOfSteps, GeometricLawOfManySmallSteps) {
    // p = 0.05, some 500 jumps: against the conditional form integrated
    // between the jumps, a route without orthant probabilities.
    tarvex::Geometric g(0.05);
    const List rhos = {-0.9, -0.5, 0.2, 0.5, 0.9};
    const List mapped = tarvex::arta_process_compute_autocorrelations(&g, rhos);
    for (std::size_t i = 0; i < rhos.size(); ++i)
        EXPECT_NEAR(mapped[i], testutil::conditionalGeometricCorrelation(0.05, rhos[i]), kStepMapTolerance) << rhos[i];
    // Smaller steps: the law is ceil(Y), Y exponential, and the map tends to
    // the exponential law's (here by the 100-point Gauss-Hermite rule). The
    // steps move it by some 2 p^2 (about 1.4e-6 at p = 1e-3 and 2e-8 at
    // 1e-4, from the sums with the series to 1e-10 of the variance); below
    // p = 1e-4 the map is the exponential law's, within its 1e-4.
    const List near = {-1.0, -0.9999, -0.9, -0.5, 0.1, 0.5, 0.9, 0.99, 0.9999};
    for (double p : {1e-3, 3e-4, 1e-4, 9.99e-5, 1e-5, 1e-6}) {
        SCOPED_TRACE(p);
        tarvex::Geometric small(p);
        const List m = tarvex::arta_process_compute_autocorrelations(&small, near);
        const double allowed = (p >= 1e-4) ? kStepMapTolerance + 3 * p * p : kMapTolerance;
        for (std::size_t i = 0; i < near.size(); ++i) {
            const double want = near[i] == -1.0 ? 1 - kPi * kPi / 6
                                                : gaussHermiteCorrelation(exponentialScore, 1.0, 1.0, near[i]);
            EXPECT_NEAR(m[i], want, allowed) << near[i];
        }
    }
}

TEST(ARTAMapOfSteps, GeometricLawOverItsWholeRange) {
    // Every p from 1e-6 to 1 - 1e-9 and rho from end to end: a value within
    // [c(-1), 1], not decreasing in rho, of at most |rho| in magnitude (the
    // greatest correlation of two functions of a normal pair), 1 at rho = 1
    // and between the exponential law's c(-1) = 1 - pi^2 / 6 and 0 at -1.
    const List rhos = {-1.0, -(1 - 1e-12), -(1 - 1e-9), -0.99999, -0.9997, -0.99, -0.9, -0.5, -0.01, 0.01,
                       0.3,  0.7,          0.9,         0.99,     0.9997,  0.99999, 1 - 1e-9, 1 - 1e-12, 1.0};
    for (double p : {1e-6, 1e-5, 9.99e-5, 1e-4, 3e-4, 1e-3, 2e-3, 4e-3, 0.01, 0.03, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99,
                     0.9999, 1 - 1e-6, 1 - 1e-9}) {
        SCOPED_TRACE(p);
        tarvex::Geometric g(p);
        const List c = tarvex::arta_process_compute_autocorrelations(&g, rhos);
        const bool exponential = p < 1e-4;
        const double slack = exponential ? kMapTolerance : kStepMapTolerance;
        EXPECT_NEAR(c.back(), 1.0, exponential ? kMapTolerance : 1e-8);
        EXPECT_LT(c.front(), 0.0);
        EXPECT_GE(c.front(), 1 - kPi * kPi / 6 - slack);
        for (std::size_t i = 0; i < rhos.size(); ++i) {
            SCOPED_TRACE(rhos[i]);
            ASSERT_TRUE(std::isfinite(c[i]));
            EXPECT_LE(c[i], 1.0);
            EXPECT_GE(c[i], c.front());
            EXPECT_LE(std::fabs(c[i]), std::fabs(rhos[i]) + slack);
            if (i > 0) {
                EXPECT_GE(c[i], c[i - 1] - slack);
            }
        }
    }
}

TEST(ARTAMapOfSteps, ValuesDoNotDependOnWhatWasAskedBefore) {
    // The jumps and Hermite coefficients of the last law are kept; every
    // value is the one a fresh computation gives, bit for bit.
    const List rhos = {0.9999, -0.99, 0.5, 0.999, -0.9999, 0.99};
    tarvex::Geometric g(0.004), other(0.2);
    const List first = tarvex::arta_process_compute_autocorrelations(&g, rhos);
    tarvex::arta_process_compute_autocorrelations(&other, {0.7});
    for (std::size_t i = rhos.size(); i-- > 0;) {
        tarvex::arta_process_compute_autocorrelations(&other, {rhos[i]});
        EXPECT_EQ(tarvex::arta_process_compute_autocorrelations(&g, {rhos[i]})[0], first[i]) << rhos[i];
    }
}

TEST(ARTAMapOfSteps, NegligibleAndInvalidBaseCorrelations) {
    tarvex::Geometric g(0.4);
    EXPECT_EQ(tarvex::arta_process_compute_autocorrelations(&g, {0.001, -0.0005, 0.0}), List(3, 0.0));
    for (double rho : {1.5, std::nextafter(1.0, 2.0), -1.0000001, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(rho);
        expectError([&] { tarvex::arta_process_compute_autocorrelations(&g, {0.5, rho}); }, "arta",
                    "Invalid base correlation.");
    }
    // A law of the single value 1 (p = 1) has no correlation: 0 / 0.
    tarvex::Geometric one(1.0);
    EXPECT_TRUE(std::isnan(tarvex::arta_process_compute_autocorrelations(&one, {0.5})[0]));
}

TEST(ARTAMapOfSteps, AutocorrelationsOfAnArtaWithAGeometricMarginal) {
    // AR(1) 0.9: the lags map 0.9, 0.81, 0.729.
    ARTA arta(new tarvex::Geometric(0.5), {0.9}, 0.0, 1.0);
    const List ac = arta.getAutocorrelations(0, 3);
    ASSERT_EQ(ac.size(), 4u);
    EXPECT_EQ(ac[0], 1.0);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(ac[k], testutil::geometricCorrelation(0.5, std::pow(0.9, k)), kStepMapTolerance) << k;
}

// ---------------------------------------------------------------------------
// The model

TEST(ARTA, DirectConstructionHasAUnitVarianceBase) {
    struct Case {
        List ar, ma;
        double sd;
        double variance;  // white-noise variance of unit process variance
        std::string description;
    };
    // AR(1): 1 - phi^2 = 0.75; ARMA(1,1): (1 - 0.25) / (1 + 0.4 + 0.16);
    // MA(2): 1 / (1 + 0.09 + 0.01).
    const std::vector<Case> cases = {
        {{0.5}, {}, 7.0, 0.75, "ARTA(1)"},
        {{0.5}, {0.4}, 0.1, 0.75 / 1.56, "ARTA(1,1)"},
        {{}, {0.3, 0.1}, 3.0, 1.0 / 1.1, "ARTA(0,2)"},
        {{}, {}, 2.0, 1.0, "ARTA(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        tarvex::Exponential* e = new tarvex::Exponential(2.0);
        ARTA m(e, c.ar, c.ma, 0.0, c.sd);
        EXPECT_NEAR(m.getBaseProcess()->getVariance(), c.variance, 1e-15);
        EXPECT_NEAR(m.getBaseProcess()->getAutocovariance(0), 1.0, 1e-15);
        EXPECT_EQ(m.getBaseProcess()->getARCoefficients(), c.ar);
        EXPECT_EQ(m.getBaseProcess()->getMACoefficients(), c.ma);
        EXPECT_EQ(m.getDistribution(), e);
        EXPECT_EQ(m.getOrder(), (std::vector<unsigned>{unsigned(c.ar.size()), unsigned(c.ma.size())}));
        EXPECT_EQ(m.getProcessDescription(), c.description);
        EXPECT_EQ(m.getProcessType(), tarvex::PROCESS_ARTA);
        EXPECT_EQ(m.getProcessTypeString(), "ARTA");
    }
    // The constructor without MA terms.
    ARTA ar(new tarvex::Uniform(0, 1), {0.5}, 2.0, 7.0);
    EXPECT_NEAR(ar.getBaseProcess()->getVariance(), 0.75, 1e-15);
    EXPECT_EQ(ar.getBaseProcess()->getMean(), 2.0);
    EXPECT_TRUE(ar.getBaseProcess()->getMACoefficients().empty());
}

TEST(ARTA, FailingConstructorLeavesTheMarginalWithTheCaller) {
    // phi = 1: a unit root, refused before the singular autocovariance
    // system is solved.
    std::unique_ptr<tarvex::Exponential> e(new tarvex::Exponential(1.0));
    expectError([&] { ARTA m(e.get(), {1.0}, 0.0, 1.0); }, "arima",
                "Statistics only supported for stationary ARMA models: the AR part is not stationary.");
    // Still usable (and freed once, by the unique_ptr; the sanitizer build
    // would see a second free).
    EXPECT_EQ(e->getRate(), 1.0);
}

TEST(ARTA, AutocorrelationsAreTheMappedBaseOnes) {
    // Base AR(1) with phi = 0.5: rho_k = 0.5^k.
    ARTA u(new tarvex::Uniform(0, 1), {0.5}, 0.0, 1.0);
    const List all = u.getAutocorrelations(0, 3);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], 1.0);
    for (unsigned k = 1; k <= 3; ++k) EXPECT_NEAR(all[k], rankCorrelation(std::pow(0.5, k)), 1e-14) << k;
    const List part = u.getAutocorrelations(2, 3);
    ASSERT_EQ(part.size(), 2u);
    EXPECT_NEAR(part[0], rankCorrelation(0.25), 1e-14);
    EXPECT_EQ(u.getAutocorrelations(0, 0), List{1.0});
    EXPECT_TRUE(u.getAutocorrelations(3, 2).empty());

    ARTA n(new tarvex::Normal(0, 1), {0.6, 0.2}, {0.3}, 0.0, 1.0);
    const List base = n.getBaseProcess()->getAutocorrelations(1, 4);
    EXPECT_EQ(n.getAutocorrelations(1, 4), base);
}

TEST(ARTA, MomentsAndJointMoments) {
    // Exponential of rate 2: E[X^k] = k! / 2^k.
    std::unique_ptr<ARTA> e = exponentialArta(2.0, {0.5});
    const List m = e->getMoments(0, 3);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_NEAR(m[1], 0.5, 1e-15);
    EXPECT_NEAR(m[2], 0.5, 1e-15);
    EXPECT_NEAR(m[3], 0.75, 1e-15);
    EXPECT_EQ(e->getMoments(2, 2).size(), 1u);

    // Normal N(1, 1), base rho_1 = 0.5: see JointMomentsOfANormalPair.
    ARTA n(new tarvex::Normal(1.0, 1.0), {0.5}, 0.0, 1.0);
    const tarvex::Matrix jm = n.getJointMoments(1, 2);
    ASSERT_EQ(jm.getNumberRows(), 2u);
    ASSERT_EQ(jm.getNumberCols(), 2u);
    EXPECT_NEAR(jm(0, 0), 1.5, 3e-4 * 1.5);
    EXPECT_NEAR(jm(0, 1), 3.0, 3e-4 * 3.0);
    EXPECT_NEAR(jm(1, 0), 3.0, 3e-4 * 3.0);
    EXPECT_NEAR(jm(1, 1), 6.5, 3e-4 * 6.5);
    expectError([&] { n.getJointMoments(2, 1); }, "arta", "Invalid range for joint moments.");
}

TEST(ARTA, DistributionGrid) {
    std::unique_ptr<ARTA> e = exponentialArta(1.0, {0.5});
    // lo <= 0 is raised to 0.0001 for an exponential marginal.
    tarvex::Distribution d = e->computeDistribution(-1.0, 2.0);
    ASSERT_EQ(d.cdf.size(), 101u);
    EXPECT_EQ(d.cdf.front().first, 0.0001);
    EXPECT_NEAR(d.cdf.back().first, 2.0, 1e-12);
    for (std::size_t i = 0; i < d.cdf.size(); ++i) {
        const double x = d.cdf[i].first;
        EXPECT_NEAR(d.cdf[i].second, 1.0 - std::exp(-x), 1e-15);
        EXPECT_NEAR(d.ccdf[i].second, std::exp(-x), 1e-15);
        EXPECT_NEAR(d.pdf[i].second, std::exp(-x), 1e-15);
    }
    EXPECT_EQ(e->evalCDF(1.0), 1.0 - std::exp(-1.0));
    // Equal bounds: one point, and the grid ends.
    ARTA u(new tarvex::Uniform(0, 2), {}, 0.0, 1.0);
    const tarvex::Distribution one = u.computeDistribution(1.0, 1.0);
    ASSERT_EQ(one.cdf.size(), 1u);
    EXPECT_EQ(one.cdf[0], std::make_pair(1.0, 0.5));
    EXPECT_EQ(one.pdf[0], std::make_pair(1.0, 0.5));
    expectError([&] { u.computeDistribution(2.0, 1.0); }, "arta", "Invalid range for distribution.");
}

TEST(ARTA, VariatesMapTheBaseValuesThroughTheAccurateNormalFunction) {
    // The base process drawn alone with the same seed gives the base values.
    const unsigned seed = 4711;
    const unsigned n = 200000;
    std::unique_ptr<ARTA> m = exponentialArta(1.0, {0.5});
    ARIMA base({0.5}, {}, 0, 0, m->getBaseProcess()->getVariance(), 0, "");
    m->initRandomNumberGeneration(seed);
    base.initRandomNumberGeneration(seed);
    List x(n);
    std::set<double> distinct;
    unsigned farTail = 0;
    std::size_t central = 0;
    for (unsigned i = 0; i < n; ++i) {
        const double z = base.getNextRandomVariate();
        x[i] = m->getNextRandomVariate();
        ASSERT_EQ(x[i], tarvex::Exponential::exponential_inverse_cdf(tarvex::as::alnorm(z, false), 1.0)) << i;
        if (std::fabs(z) <= 4.5) {
            // Beyond 4.75 the exponential quantile caps its argument.
            distinct.insert(x[i]);
            ++central;
        }
        if (std::fabs(z) <= 4.0) {
            // -ln Q(z); AS 66 is accurate to about 1e-9 absolute and Q(z) >=
            // 3e-5 here, so -ln Q is off by at most about 3e-5.
            ASSERT_NEAR(x[i], -std::log(upperTail(z)), 1e-4) << z;
        }
        if (z > 3.49) ++farTail;
    }
    // A four-decimal table would allow only a few hundred values and send
    // every base value above 3.49 to one value.
    EXPECT_GT(farTail, 10u);
    EXPECT_EQ(distinct.size(), central);

    // The mean 1 of the marginal. With corr(X_t, X_(t+k)) below 0.5^k the
    // variance of the mean is below (1 + 2 sum 0.5^k) / n = 3 / n: sd
    // 0.0039; 5 sd.
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= n;
    EXPECT_NEAR(mean, 1.0, 0.02);
    // Lag-1 sample autocorrelation against the model's. Bartlett's formula,
    // with the fourth-cumulant terms of this skewed law, puts its standard
    // error at a few times 1 / sqrt(n) = 0.0022: 0.02 leaves about three.
    double c0 = 0.0, c1 = 0.0;
    for (unsigned i = 0; i < n; ++i) c0 += (x[i] - mean) * (x[i] - mean);
    for (unsigned i = 0; i + 1 < n; ++i) c1 += (x[i] - mean) * (x[i + 1] - mean);
    EXPECT_NEAR(c1 / c0, m->getAutocorrelations(1, 1)[0], 0.02);
}

TEST(ARTA, VariateFailures) {
    std::unique_ptr<ARTA> m = exponentialArta(1.0, {0.5});
    expectError([&] { m->getNextRandomVariate(); }, "arta", "Initialize Random Number Generation first.");
    expectError([&] { m->computeLikelihood(nullptr); }, "arta", "Not implemented.");
    // A base process without a stationary law refuses to draw.
    std::unique_ptr<ARTA> wild = exponentialArta(1.0, {1.5});
    expectError([&] { wild->initRandomNumberGeneration(1); }, "arima",
                "Random Number Generation only supported for stationary ARMA models.");
    expectError([&] { wild->getNextRandomVariate(); }, "arta", "Initialize Random Number Generation first.");
}

// ---------------------------------------------------------------------------
// Written forms

TEST(ARTAFiles, TextFormIsExact) {
    // phi = 0.5: white-noise variance 0.75.
    std::unique_ptr<ARTA> m = exponentialArta(2.0, {0.5});
    EXPECT_EQ(m->toString(tarvex::FORMAT_INI),
              "model = arta\nclass = ARTA\ndistribution = exponential\nrate = 2\norder = 1, 0\nar = 0.5 \n"
              "ar_mean = 0\nar_variance = 0.75\n");
    // No AR terms: no "ar" line; MA terms: an "ma" line.
    std::unique_ptr<ARTA> ma = exponentialArta(2.0, {}, {0.5});
    EXPECT_EQ(ma->toString(tarvex::FORMAT_INI),
              "model = arta\nclass = ARTA\ndistribution = exponential\nrate = 2\norder = 0, 1\nma = 0.5 \n"
              "ar_mean = 0\nar_variance = 0.8\n");
    EXPECT_EQ(m->toString(tarvex::FORMAT_XML),
              "<arta>\n" + m->getBaseProcess()->toString(tarvex::FORMAT_XML) +
                  m->getDistribution()->toString(tarvex::FORMAT_XML) + "</arta>\n");
    expectError([&] { m->toString(static_cast<tarvex::format>(2)); }, "arta",
                "Output format not supported for ARTA models.");
}

TEST(ARTAFiles, BothFormsRoundTrip) {
    struct Case {
        const char* name;
        List ar, ma;
    };
    // Coefficients with at most six significant digits: written and read
    // back exactly.
    const std::vector<Case> cases = {
        {"AR(2)", {0.5, -0.2}, {}},
        {"MA(2)", {}, {0.3, 0.1}},
        {"ARMA(1,1)", {0.25}, {0.4}},
        {"white noise", {}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (tarvex::format f : {tarvex::FORMAT_INI, tarvex::FORMAT_XML}) {
            SCOPED_TRACE(std::string(c.name) + (f == tarvex::FORMAT_INI ? " text" : " xml"));
            // Rate 4: the XML form holds the mean 0.25, exact in six digits.
            std::unique_ptr<ARTA> m = exponentialArta(4.0, c.ar, c.ma);
            const std::string file = dir.file("m");
            m->save(file, f);
            if (f == tarvex::FORMAT_XML) {
                EXPECT_EQ(readFile(file),
                          "<?xml version=\"1.0\"?>\n<tarvex>\n" + m->toString(tarvex::FORMAT_XML) + "</tarvex>\n");
            }
            ARTA back(file, f);
            EXPECT_EQ(back.getBaseProcess()->getARCoefficients(), c.ar);
            EXPECT_EQ(back.getBaseProcess()->getMACoefficients(), c.ma);
            // The variance is written with six digits and rescaled again.
            EXPECT_NEAR(back.getBaseProcess()->getVariance(), m->getBaseProcess()->getVariance(), 1e-5);
            ASSERT_NE(back.getDistribution(), nullptr);
            EXPECT_EQ(back.getDistribution()->getType(), tarvex::DIST_EXPONENTIAL);
            EXPECT_EQ(back.getMoments(1, 1), m->getMoments(1, 1));
            EXPECT_EQ(back.toString(f), m->toString(f));
        }
    }
}

TEST(ARTAFiles, TextReader) {
    TempDir dir;
    // A single 0 is one coefficient; mean and variance of the base process;
    // the white-noise variance is rescaled to unit process variance.
    std::unique_ptr<Config> c = configFromText(
        dir, "model = arta\ndistribution = uniform\na = 1\nb = 3\nar = 0\nma = 0.5\nar_mean = 2\nar_variance = 9\n");
    ARTA m(c.get());
    EXPECT_EQ(m.getBaseProcess()->getARCoefficients(), List{0.0});
    EXPECT_EQ(m.getBaseProcess()->getMACoefficients(), List{0.5});
    EXPECT_EQ(m.getBaseProcess()->getMean(), 2.0);
    EXPECT_NEAR(m.getBaseProcess()->getVariance(), 0.8, 1e-15);
    EXPECT_EQ(m.getProcessDescription(), "ARTA(1,1)");
    EXPECT_EQ(m.getMoments(1, 1), List{2.0});

    // Without "model", and without coefficients.
    std::unique_ptr<Config> bare = configFromText(dir, "distribution = exponential\nrate = 4\n");
    ARTA b(bare.get());
    EXPECT_EQ(b.getProcessDescription(), "ARTA(0)");
    EXPECT_EQ(b.getBaseProcess()->getVariance(), 1.0);

    // A load replaces everything.
    b.load(c.get());
    EXPECT_EQ(b.getProcessDescription(), "ARTA(1,1)");

    std::unique_ptr<Config> other = configFromText(dir, "model = f-arima\ndistribution = exponential\n");
    expectError([&] { ARTA x(other.get()); }, "arta", "Not an ARTA model.");
    // The base process cannot be scaled to unit variance.
    std::unique_ptr<Config> flat = configFromText(dir, "distribution = exponential\nar = 0.5\nar_variance = 0\n");
    expectError([&] { ARTA x(flat.get()); }, "arta", "Invalid ARTA model.");
    expectError([&] { ARTA x(dir.file("absent"), tarvex::FORMAT_INI); }, "conf", "Cannot open file.");
    expectError([&] { ARTA x(dir.file("model.txt"), static_cast<tarvex::format>(3)); }, "arta",
                "Format not supported!");
}

TEST(ARTAFiles, ModelWithoutMarginalFailsOnUse) {
    TempDir dir;
    std::unique_ptr<Config> c = configFromText(dir, "model = arta\nar = 0.5\n");
    ARTA m(c.get());
    EXPECT_EQ(m.getDistribution(), nullptr);
    EXPECT_EQ(m.getProcessDescription(), "ARTA(1)");
    const std::string msg = "No marginal distribution.";
    expectError([&] { m.getAutocorrelations(0, 2); }, "arta", msg);
    expectError([&] { m.getMoments(1, 2); }, "arta", msg);
    expectError([&] { m.getJointMoments(1, 1); }, "arta", msg);
    expectError([&] { m.computeDistribution(0, 1); }, "arta", msg);
    expectError([&] { m.evalCDF(1); }, "arta", msg);
    expectError([&] { m.evalCCDF(1); }, "arta", msg);
    expectError([&] { m.evalPDF(1); }, "arta", msg);
    expectError([&] { m.toString(tarvex::FORMAT_INI); }, "arta", msg);
    expectError([&] { m.getSummary(); }, "arta", msg);
    expectError([&] { m.initRandomNumberGeneration(1); }, "arta", msg);
    expectError([&] { m.getNextRandomVariate(); }, "arta", "Initialize Random Number Generation first.");
}

TEST(ARTAFiles, XmlReader) {
    TempDir dir;
    const std::string arima = "<arima>\n<ar>0.5 </ar>\n<ma></ma>\n<d>0</d>\n<mean>1</mean>\n<variance>3</variance>\n</arima>\n";
    const std::string dist = "<dist>\n<expodist>\n<mean>0.25</mean>\n</expodist>\n</dist>\n";
    auto doc = [](const std::string& root, const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<" + root + ">\n" + body + "</" + root + ">\n";
    };
    writeFile(dir.file("ok.xml"), doc("tarvex", "<arta>\n" + arima + dist + "</arta>\n"));
    XMLConfig ok(dir.file("ok.xml"));
    ARTA m(&ok);
    EXPECT_EQ(m.getBaseProcess()->getARCoefficients(), List{0.5});
    EXPECT_EQ(m.getBaseProcess()->getMean(), 1.0);
    EXPECT_NEAR(m.getBaseProcess()->getVariance(), 0.75, 1e-15);
    EXPECT_NEAR(m.getMoments(1, 1)[0], 0.25, 1e-15);

    struct Case {
        std::string name, text, message;
    };
    const std::vector<Case> cases = {
        {"root", doc("model", "<arta>\n" + arima + dist + "</arta>\n"), "Not an ARTA model."},
        {"no arta", doc("tarvex", arima + dist), "Not an ARTA model."},
        {"no arima", doc("tarvex", "<arta>\n" + dist + "</arta>\n"), "Invalid ARTA model."},
        {"no dist", doc("tarvex", "<arta>\n" + arima + "</arta>\n"), "Invalid ARTA model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("bad.xml"), c.text);
        XMLConfig bad(dir.file("bad.xml"));
        expectError([&] { ARTA x(&bad); }, "arta", c.message);
    }
    // An element of another tag.
    expectError([&] { m.load(ok.getDocumentRoot()); }, "arta", "Not an ARTA model.");
    // A fractionally integrated base process has no autocovariances.
    writeFile(dir.file("frac.xml"),
              doc("tarvex", "<arta>\n<arima>\n<d>0.3</d>\n</arima>\n" + dist + "</arta>\n"));
    XMLConfig frac(dir.file("frac.xml"));
    expectError([&] { ARTA x(&frac); }, "arima", "Computation of autocovariance is only implemented for ARMA models.");
}

TEST(ARTA, Summary) {
    // Uniform marginal on [0, 1]: mean 0.5, variance 1/12; base AR(1) 0.5.
    ARTA m(new tarvex::Uniform(0, 1), {0.5}, 0.0, 1.0);
    std::ostringstream expected;
    expected << "ARTA statistics:\n" << std::string(24, '=') << "\n"
             << "Marginal Distribution:\n" << std::string(22, '-') << "\n"
             << "distribution = uniform\na = 0\nb = 1\n"
             << "mean: 0.5\nvariance: " << 1.0 / 12.0 << "\n\n"
             << "Base Process:\n" << std::string(16, '-') << "\n"
             << m.getBaseProcess()->getSummary(0, 0, 2) << "\n\n"
             << "ARTA Autocorrelation:\n" << std::string(21, '-') << "\n"
             << "Autocorrelation at lag 0: 1\n"
             << "Autocorrelation at lag 1: " << rankCorrelation(0.5) << "\n"
             << "Autocorrelation at lag 2: " << rankCorrelation(0.25) << "\n";
    EXPECT_EQ(m.getSummary(0, 0, 2), expected.str());
    // The default shows lags 0..5.
    const std::string s = m.getSummary();
    EXPECT_NE(s.find("Autocorrelation at lag 5: "), std::string::npos);
    EXPECT_EQ(s.find("Autocorrelation at lag 6: "), std::string::npos);
}
