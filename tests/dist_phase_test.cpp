// Tests of the phase-type distribution families: Erlang, hyper-exponential,
// hypo-exponential and hyper-Erlang, with their phase-type forms, written forms,
// parameter checks and variates (including Rand::hyper_erlang).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dist_test_util.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/random.h"

using namespace tarvex;
using testutil::expectError;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const char* const kErlangMsg = "Invalid rate for erlang distribution";
const char* const kErlangStaticMsg = "Invalid rate for Erlang distribution.";
const char* const kHyperExpMsg = "Invalid parameters for Hyper-Exponential distribution.";
const char* const kHypoExpMsg = "Invalid parameters for Hypo-Exponential distribution.";
const char* const kHyperErlangMsg = "Invalid parameters for Hyper-Erlang distribution.";
const char* const kNotImplemented = "Not implemented.";
const char* const kFormatMsg = "Output format not supported by Dists.";

// k (k+1) ... (k+i-1) / r^i: the i-th raw moment of an Erlang law.
double erlangMoment(unsigned k, double r, unsigned i) {
    double m = 1.0;
    for (unsigned j = 0; j < i; ++j) m *= (k + j) / r;
    return m;
}

// Raw moments 1..n of a sum of independent exponentials, by the binomial
// convolution E[(X+Y)^i] = sum_j C(i, j) E[X^j] E[Y^(i-j)] with E[Y^j] = j! / r^j.
std::vector<double> sumOfExponentialsMoments(const std::vector<double>& rates, unsigned n) {
    std::vector<double> m(n + 1, 0.0);
    m[0] = 1.0;
    for (double r : rates) {
        std::vector<double> e(n + 1, 1.0);
        for (unsigned j = 1; j <= n; ++j) e[j] = e[j - 1] * j / r;
        std::vector<double> next(n + 1, 0.0);
        for (unsigned i = 0; i <= n; ++i) {
            double binom = 1.0;
            for (unsigned j = 0; j <= i; ++j) {
                next[i] += binom * m[j] * e[i - j];
                binom = binom * (i - j) / (j + 1);
            }
        }
        m = next;
    }
    return std::vector<double>(m.begin() + 1, m.end());
}

// Composite Simpson rule with 2 * half intervals on [a, b].
double simpson(const std::function<double(double)>& f, double a, double b, int half) {
    const int n = 2 * half;
    const double h = (b - a) / n;
    double s = f(a) + f(b);
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
    return s * h / 3.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Erlang

struct ErlangCase {
    unsigned k;
    double rate;
    double x;
    double pdf;  // r^k x^(k-1) e^(-r x) / (k-1)!, worked out by hand
    double cdf;  // 1 - e^(-r x) sum_{i<k} (r x)^i / i!
};

TEST(Erlang, DensityAndDistributionMatchClosedForms) {
    const double e = std::exp(1.0);
    const ErlangCase cases[] = {
        {1, 2.0, 0.5, 2.0 / e, 1.0 - 1.0 / e},                 // exponential of rate 2
        {2, 1.0, 1.0, 1.0 / e, 1.0 - 2.0 / e},
        {3, 1.0, 2.0, 2.0 * std::exp(-2.0), 1.0 - 5.0 * std::exp(-2.0)},
        {4, 0.5, 3.0, 0.0625 * 27.0 * std::exp(-1.5) / 6.0, 1.0 - std::exp(-1.5) * (1.0 + 1.5 + 1.125 + 0.5625)},
        {1, 2.0, 0.0, 2.0, 0.0},  // density r at the origin for one phase
        {3, 1.0, 0.0, 0.0, 0.0},
        {3, 1.0, -1.0, 0.0, 0.0},  // nothing below 0
    };
    for (const ErlangCase& c : cases) {
        Erlang d(c.k, c.rate);
        // Sums of a few terms of size <= 1: a few units in the last place.
        EXPECT_NEAR(d.evalPDF(c.x), c.pdf, 1e-15) << c.k << " " << c.rate << " " << c.x;
        EXPECT_NEAR(d.evalCDF(c.x), c.cdf, 1e-15) << c.k << " " << c.rate << " " << c.x;
        EXPECT_NEAR(d.evalCCDF(c.x), 1.0 - c.cdf, 1e-15);
        EXPECT_DOUBLE_EQ(Erlang::erlang_pdf(c.x, c.k, c.rate), d.evalPDF(c.x));
    }
}

TEST(Erlang, ManyPhasesStayFiniteAndAgreeWithTheGammaLaw) {
    // Beyond 170 phases (k-1)! overflows and beyond r x = 700 e^(-r x)
    // underflows; the values must still be those of the gamma law of shape k
    // and scale 1/r (AS 239 incomplete gamma, an independent algorithm).
    const struct {
        unsigned k;
        double rate;
        double x;
    } cases[] = {{200, 100.0, 2.0}, {171, 2.0, 80.0}, {800, 1.0, 790.0}, {800, 1.0, 820.0}, {50, 1.0, 40.0}};
    for (const auto& c : cases) {
        const double pdf = Erlang::erlang_pdf(c.x, c.k, c.rate);
        const double cdf = Erlang::erlang_cdf(c.x, c.k, c.rate);
        ASSERT_TRUE(std::isfinite(pdf) && std::isfinite(cdf)) << c.k;
        // Relative 1e-9: both sides carry the rounding of a few hundred
        // logarithm and exponential terms.
        EXPECT_NEAR(pdf, Gamma::gamma_pdf(c.x, c.k, 1.0 / c.rate), 1e-9 * pdf) << c.k;
        EXPECT_NEAR(cdf, Gamma::gamma_cdf(c.x, c.k, 1.0 / c.rate), 1e-9) << c.k;
    }
}

TEST(Erlang, StatisticsAndMoments) {
    DistStats s = Erlang(3, 1.0).getProperties(3);
    EXPECT_DOUBLE_EQ(s.mean, 3.0);
    EXPECT_DOUBLE_EQ(s.variance, 3.0);
    EXPECT_DOUBLE_EQ(s.skewness, 2.0 / std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(s.kurtosis, 2.0);
    EXPECT_DOUBLE_EQ(s.cv, 1.0 / std::sqrt(3.0));
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_DOUBLE_EQ(s.moments[0], 3.0);   // 3
    EXPECT_DOUBLE_EQ(s.moments[1], 12.0);  // 3 * 4
    EXPECT_DOUBLE_EQ(s.moments[2], 60.0);  // 3 * 4 * 5

    // One phase of rate 2 is the exponential law: mean 0.5, variance 0.25,
    // skewness 2, excess kurtosis 6.
    s = Erlang(1, 2.0).getProperties(0);
    EXPECT_DOUBLE_EQ(s.mean, 0.5);
    EXPECT_DOUBLE_EQ(s.variance, 0.25);
    EXPECT_DOUBLE_EQ(s.skewness, 2.0);
    EXPECT_DOUBLE_EQ(s.kurtosis, 6.0);
    EXPECT_TRUE(s.moments.empty());

    // 300 phases: the factorial quotient would overflow, the product does not.
    s = Erlang::erlang_stats(300, 2.0, 2);
    EXPECT_DOUBLE_EQ(s.moments[1], 300.0 * 301.0 / 4.0);
}

TEST(Erlang, QuantileInvertsTheDistributionFunction) {
    for (unsigned k : {1u, 3u, 10u}) {
        for (double x : {0.2, 1.0, 4.0}) {
            const double u = Erlang::erlang_cdf(x, k, 1.5);
            if (u < 1e-6 || u > 1.0 - 1e-6) continue;
            // The chi-square quantile (AS 91) iterates to about 1e-6 relative.
            EXPECT_NEAR(Erlang(k, 1.5).evalInverseCDF(u), x, 1e-5 * x) << k << " " << x;
        }
    }
}

TEST(Erlang, PhaseTypeForm) {
    const CPH one = Erlang(1, 2.0).asCPH();
    EXPECT_EQ(one.getT(), Matrix({{-2.0}}));
    EXPECT_EQ(one.getTau(), Vector(std::vector<double>{1.0}, true));

    const CPH three = Erlang(3, 1.0).asCPH();
    EXPECT_EQ(three.getT(), Matrix({{-1, 1, 0}, {0, -1, 1}, {0, 0, -1}}));
    EXPECT_EQ(three.getTau(), Vector({1.0, 0.0, 0.0}, true));
    EXPECT_TRUE(three.isErlang());
}

TEST(Erlang, ParameterChecks) {
    // The object refuses r <= 0, non-finite rates and zero phases.
    expectError([] { Erlang(2, 0.0); }, "dist", kErlangMsg);
    expectError([] { Erlang(2, -1.0); }, "dist", kErlangMsg);
    expectError([] { Erlang(2, kNaN); }, "dist", kErlangMsg);
    expectError([] { Erlang(2, kInf); }, "dist", kErlangMsg);
    expectError([] { Erlang(0, 1.0); }, "dist", kErlangMsg);

    // The static functions let r = 0 pass.
    EXPECT_EQ(Erlang::erlang_pdf(1.0, 2, 0.0), 0.0);
    EXPECT_EQ(Erlang::erlang_cdf(1.0, 2, 0.0), 0.0);
    EXPECT_EQ(Erlang::erlang_cdf(-1.0, 2, 1.0), 0.0);
    EXPECT_EQ(Erlang::erlang_ccdf(-1.0, 2, 1.0), 1.0);
    expectError([] { Erlang::erlang_pdf(1.0, 2, -1.0); }, "dist", kErlangStaticMsg);
    expectError([] { Erlang::erlang_cdf(1.0, 2, kNaN); }, "dist", kErlangStaticMsg);
    expectError([] { Erlang::erlang_stats(2, -0.5, 1); }, "dist", kErlangStaticMsg);
    expectError([] { Erlang::erlang_pdf(1.0, 0, 1.0); }, "dist", kErlangStaticMsg);

    // A refused setter leaves the object as it was.
    Erlang d(3, 2.0);
    expectError([&] { d.setRate(-1.0); }, "dist", kErlangMsg);
    expectError([&] { d.setPhases(0); }, "dist", kErlangMsg);
    EXPECT_EQ(d.getRate(), 2.0);
    EXPECT_EQ(d.getPhases(), 3u);
    d.setPhases(5);
    d.setRate(0.25);
    EXPECT_EQ(d.getPhases(), 5u);
    EXPECT_EQ(d.getRate(), 0.25);
}

TEST(Erlang, WrittenForms) {
    Erlang d(4, 0.5);
    EXPECT_EQ(d.toString(FORMAT_INI), "distribution = erlang\nphases = 4\nrate = 0.500000\n");
    EXPECT_EQ(d.toString(FORMAT_XML),
              "<dist>\n<erlangdist>\n<phases>4</phases>\n<rate>0.500000</rate>\n</erlangdist>\n</dist>\n");
    expectError([&] { d.toString(static_cast<format>(2)); }, "dist", kFormatMsg);
}

// ---------------------------------------------------------------------------
// HyperExponential

TEST(HyperExponential, DensityAndDistributionAreMixtures) {
    HyperExponential d({1.0, 3.0}, {0.4, 0.6});
    for (double x : {0.0, 0.1, 0.7, 2.5}) {
        // The mixture of the two exponential laws, term by term.
        EXPECT_NEAR(d.evalPDF(x), 0.4 * std::exp(-x) + 1.8 * std::exp(-3.0 * x), 1e-15) << x;
        EXPECT_NEAR(d.evalCDF(x), 0.4 * (1 - std::exp(-x)) + 0.6 * (1 - std::exp(-3.0 * x)), 1e-15) << x;
        EXPECT_NEAR(d.evalCCDF(x), 0.4 * std::exp(-x) + 0.6 * std::exp(-3.0 * x), 1e-15) << x;
    }
    EXPECT_NEAR(d.evalPDF(0.0), 2.2, 1e-15);  // 0.4 * 1 + 0.6 * 3
    EXPECT_EQ(d.evalPDF(-0.1), 0.0);
    EXPECT_EQ(d.evalCDF(-0.1), 0.0);
    EXPECT_EQ(d.evalCCDF(-0.1), 1.0);
    EXPECT_EQ(d.getPhases(), 2u);
}

TEST(HyperExponential, ParameterChecks) {
    // Probabilities may miss 1 by 0.005 (0.996 passes, 0.994 does not).
    EXPECT_NO_THROW(HyperExponential({1.0, 3.0}, {0.4, 0.596}));
    expectError([] { HyperExponential({1.0, 3.0}, {0.4, 0.594}); }, "dist", kHyperExpMsg);
    expectError([] { HyperExponential({1.0, 2.0, 3.0}, {0.5, 0.5}); }, "dist", kHyperExpMsg);
    expectError([] { HyperExponential({-1.0, 3.0}, {0.4, 0.6}); }, "dist", kHyperExpMsg);
    expectError([] { HyperExponential({1.0, 3.0}, {1.1, -0.1}); }, "dist", kHyperExpMsg);
    expectError([] { HyperExponential({kNaN, 3.0}, {0.4, 0.6}); }, "dist", kHyperExpMsg);
    expectError([] { HyperExponential({kInf, 3.0}, {0.4, 0.6}); }, "dist", kHyperExpMsg);
    expectError([] { HyperExponential({}, {}); }, "dist", kHyperExpMsg);
    EXPECT_NO_THROW(HyperExponential({0.0, 3.0}, {0.0, 1.0}));  // zeros are allowed
    EXPECT_FALSE(HyperExponential::hyper_exponential_check_params({1.0}, {kNaN}));
    expectError([] { HyperExponential::hyper_exponential_pdf(1.0, {1.0}, {0.5}); }, "dist", kHyperExpMsg);

    HyperExponential d({1.0, 3.0}, {0.4, 0.6});
    expectError([&] { d.setProbabilities({0.5, 0.4}); }, "dist", kHyperExpMsg);
    expectError([&] { d.setRates({1.0}); }, "dist", kHyperExpMsg);
    EXPECT_EQ(d.getProbabilities(), std::vector<double>({0.4, 0.6}));
    EXPECT_EQ(d.getRates(), std::vector<double>({1.0, 3.0}));

    expectError([&] { d.generateVariate(); }, "dist", kNotImplemented);
    expectError([&] { d.evalInverseCDF(0.5); }, "dist", kNotImplemented);
    expectError([&] { d.getProperties(1); }, "dist", kNotImplemented);
}

TEST(HyperExponential, WrittenForms) {
    HyperExponential d({1.0, 3.0}, {0.4, 0.6});
    EXPECT_EQ(d.toString(FORMAT_INI),
              "distribution = hyperexponential\nphases = 2\nrates = 1.000000 3.000000 \nprob = 0.400000 0.600000 \n");
    // The XML element holds no probabilities.
    EXPECT_EQ(d.toString(FORMAT_XML),
              "<dist>\n<hyperexpdist>\n<phases>2</phases>\n<rates>1.000000 3.000000 </rates>\n"
              "</hyperexpdist>\n</dist>\n");
    expectError([&] { d.toString(static_cast<format>(7)); }, "dist", kFormatMsg);
}

// ---------------------------------------------------------------------------
// HypoExponential

struct HypoCase {
    std::vector<double> rates;
    std::function<double(double)> pdf;  // closed form
    double relTol;                      // why: see the case
};

TEST(HypoExponential, DensityMatchesClosedForms) {
    // Relative 1e-11 unless said otherwise: at x = 0.05 both the partial
    // fractions and the closed forms below lose about 1e3 ulps to cancellation;
    // the uniformisation sum (equal rates) has only non-negative terms.
    const HypoCase cases[] = {
        // One phase: the exponential density.
        {{2.5}, [](double x) { return 2.5 * std::exp(-2.5 * x); }, 1e-11},
        // Rates 1, 2: 2 (e^-x - e^-2x).
        {{1.0, 2.0}, [](double x) { return 2.0 * (std::exp(-x) - std::exp(-2.0 * x)); }, 1e-11},
        // Rates 1, 2, 3: c = (3, -3, 1), so 3 e^-x - 6 e^-2x + 3 e^-3x.
        {{1.0, 2.0, 3.0}, [](double x) { return 3 * std::exp(-x) - 6 * std::exp(-2 * x) + 3 * std::exp(-3 * x); },
         1e-11},
        // Equal rates are the Erlang law: 4 x e^-2x and x^2 e^-x / 2.
        {{2.0, 2.0}, [](double x) { return 4.0 * x * std::exp(-2.0 * x); }, 1e-11},
        {{1.0, 1.0, 1.0}, [](double x) { return x * x * std::exp(-x) / 2.0; }, 1e-11},
        // Rates 1 and 1 + d, d = 1e-9: (1 + d) / d e^-x (1 - e^-dx) expanded in d
        // is x e^-x (1 + d (1 - x / 2)) up to O(d^2 x^2) < 3e-15.
        {{1.0, 1.0 + 1e-9}, [](double x) { return x * std::exp(-x) * (1.0 + 1e-9 * (1.0 - x / 2.0)); }, 1e-11},
        // Two equal and one distinct rate (1, 1, 2): the convolution of
        // x e^-x with 2 e^-2x is 2 (x - 1) e^-x + 2 e^-2x.
        {{1.0, 1.0, 2.0}, [](double x) { return 2 * (x - 1) * std::exp(-x) + 2 * std::exp(-2 * x); }, 1e-11},
        // Distinct but close rates with a fast phase: 3 e^-x... of rates 1, 1.001, 50
        // by partial fractions in long double (well separated in long double terms).
        {{1.0, 1.001, 50.0},
         [](double xd) {
             const long double x = xd, a = 1.0L, b = 1.001L, c = 50.0L;
             const long double f = a * b * c *
                                   (std::exp(-a * x) / ((b - a) * (c - a)) + std::exp(-b * x) / ((a - b) * (c - b)) +
                                    std::exp(-c * x) / ((a - c) * (b - c)));
             return static_cast<double>(f);
         },
         1e-9},  // the long double reference itself cancels by about 1e3 / 1e-3
    };
    for (const HypoCase& c : cases) {
        HypoExponential d(c.rates);
        for (double x : {0.05, 0.5, 1.0, 3.0, 10.0, 50.0}) {
            const double f = d.evalPDF(x);
            const double expected = c.pdf(x);
            ASSERT_TRUE(std::isfinite(f)) << c.rates.size() << " " << x;
            EXPECT_NEAR(f, expected, c.relTol * expected) << c.rates.size() << " phases, x = " << x;
        }
        EXPECT_EQ(d.evalPDF(-0.5), 0.0);
    }
}

TEST(HypoExponential, NearlyEqualRatesAcrossTheSwitchToThePhaseTypeForm) {
    // Rates 1 and 1 + d: f(x) = (1 + d) / d e^-x (1 - e^(-d x)), evaluated
    // without cancellation through expm1. The partial fractions are used while
    // they lose at most about 1e6 ulps, the uniformisation sum beyond that, so
    // relative 1e-9 covers both sides of the switch.
    for (double d : {1e-2, 1e-4, 1e-5, 1e-6, 1e-7, 1e-9, 1e-12, 0.0}) {
        for (double x : {0.01, 0.5, 3.0, 20.0}) {
            const double expected =
                d == 0.0 ? x * std::exp(-x) : (1.0 + d) / d * std::exp(-x) * -std::expm1(-d * x);
            const double f = HypoExponential::hypo_exponential_pdf(x, {1.0, 1.0 + d});
            EXPECT_NEAR(f, expected, 1e-9 * expected) << "d = " << d << ", x = " << x;
        }
    }
}

TEST(HypoExponential, EqualFastPhasesBeforeASlowOne) {
    // m phases of rate 1000 and one of rate 1: X = S + E with S Erlang(m, 1000)
    // and E exp(1), so f(x) = e^-x E[e^S; S <= x] = e^-x (1000/999)^m
    // P(Erlang(m, 999) <= x); for x >= 0.1 the last factor is 1 within 1e-30.
    // The long horizons (q x up to 3e4) are reached by squaring, the short
    // ones by the uniformisation walk; both keep relative 1e-11.
    for (unsigned m : {2u, 10u}) {
        std::vector<double> rates(m, 1000.0);
        rates.push_back(1.0);
        for (double x : {0.1, 0.5, 5.0, 30.0}) {
            const double expected = std::exp(-x) * std::pow(1000.0 / 999.0, m);
            EXPECT_NEAR(HypoExponential::hypo_exponential_pdf(x, rates), expected, 1e-11 * expected)
                << m << " fast phases, x = " << x;
        }
    }
}

TEST(HypoExponential, DensityNearTheOriginKeepsItsPrecision) {
    // Near 0 the partial fractions cancel completely; the series of the
    // Laplace transform prod r_i / (r_i + s) gives
    //   f(x) = prod r_i x^(n-1) / (n-1)! (1 - x sum r_i / n + O(x^2)),
    // exact to about 1e-13 relative at x = 1e-7.
    const std::vector<std::vector<double> > rateLists = {{1.0, 2.0}, {1.0, 2.0, 3.0}, {2.0, 2.0}, {1.0, 1.0, 1.0, 5.0}};
    for (const std::vector<double>& rates : rateLists) {
        for (double x : {1e-7, 1e-10}) {
            double prod = 1.0, sum = 0.0, fact = 1.0;
            for (double r : rates) {
                prod *= r;
                sum += r;
            }
            const std::size_t n = rates.size();
            for (std::size_t i = 1; i < n; ++i) fact *= static_cast<double>(i);
            const double expected = prod * std::pow(x, n - 1.0) / fact * (1.0 - x * sum / n);
            EXPECT_NEAR(HypoExponential::hypo_exponential_pdf(x, rates), expected, 1e-11 * expected)
                << n << " phases, x = " << x;
        }
    }
    EXPECT_EQ(HypoExponential::hypo_exponential_pdf(0.0, {1.0, 2.0}), 0.0);
    EXPECT_EQ(HypoExponential::hypo_exponential_pdf(0.0, {3.0}), 3.0);
    // A phase of rate 0 is never left.
    EXPECT_EQ(HypoExponential::hypo_exponential_pdf(1.0, {0.0, 1.0}), 0.0);
    EXPECT_EQ(HypoExponential::hypo_exponential_pdf(1.0, {0.0, 0.0}), 0.0);
    // Far in the tail of equal rates the density underflows to 0, not to NaN.
    EXPECT_EQ(HypoExponential::hypo_exponential_pdf(1e6, {1000.0, 1000.0}), 0.0);
}

TEST(HypoExponential, DensityIntegratesToOneAndToTheMean) {
    for (const std::vector<double>& rates : {std::vector<double>{1.0, 2.0, 3.0}, std::vector<double>{1.0, 1.0, 2.0},
                                             std::vector<double>{4.0, 4.0, 4.0, 4.0}}) {
        double mean = 0.0;
        for (double r : rates) mean += 1.0 / r;
        auto f = [&](double x) { return HypoExponential::hypo_exponential_pdf(x, rates); };
        // Simpson with h = 0.01 on [0, 60] (tail beyond 60 below e^-50):
        // error O(h^4 f'''') well below 1e-7.
        EXPECT_NEAR(simpson(f, 0.0, 60.0, 3000), 1.0, 1e-7);
        EXPECT_NEAR(simpson([&](double x) { return x * f(x); }, 0.0, 60.0, 3000), mean, 1e-7);
    }
}

TEST(HypoExponential, Statistics) {
    const DistStats s = HypoExponential({1.0, 2.0}).getProperties(3);
    EXPECT_DOUBLE_EQ(s.mean, 1.5);                                 // 1 + 1/2
    EXPECT_DOUBLE_EQ(s.variance, 1.25);                            // 1 + 1/4
    EXPECT_NEAR(s.skewness, 2.0 * 1.125 / std::pow(1.25, 1.5), 1e-15);  // 2 (1 + 1/8) / 1.25^1.5
    EXPECT_NEAR(s.skewness, 1.6099689, 1e-7);  // the same to seven decimals, as a plausibility check
    EXPECT_NEAR(s.cv, std::sqrt(1.25) / 1.5, 1e-15);               // sd / mean; a few ulps
    EXPECT_EQ(s.kurtosis, 0.0);
    ASSERT_EQ(s.moments.size(), 3u);
    // E[(X+Y)^3] = 6 + 3*2*0.5 + 3*1*0.5 + 0.75 = 11.25 for X ~ exp(1), Y ~ exp(2).
    const double expected[3] = {1.5, 3.5, 11.25};
    // The moments come from an inverted 2 x 2 matrix: a few ulps.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.moments[i], expected[i], 1e-13 * expected[i]);
    EXPECT_TRUE(HypoExponential::hypo_exponential_stats({1.0, 2.0}, 0).moments.empty());
}

TEST(HypoExponential, PhaseTypeFormAndUnimplementedFunctions) {
    HypoExponential d({1.0, 2.0, 3.0});
    const CPH c = d.asCPH();
    EXPECT_EQ(c.getT(), Matrix({{-1, 1, 0}, {0, -2, 2}, {0, 0, -3}}));
    EXPECT_EQ(c.getTau(), Vector({1.0, 0.0, 0.0}, true));
    EXPECT_EQ(d.getPhases(), 3u);

    expectError([&] { d.evalCDF(1.0); }, "dist", kNotImplemented);
    expectError([&] { d.evalCDF(-1.0); }, "dist", kNotImplemented);
    expectError([&] { d.evalCCDF(1.0); }, "dist", kNotImplemented);
    expectError([&] { d.evalInverseCDF(0.5); }, "dist", kNotImplemented);
    expectError([] { HypoExponential::hypo_exponential_cdf(1.0, {1.0}); }, "dist", kNotImplemented);
}

TEST(HypoExponential, ParameterChecks) {
    expectError([] { HypoExponential({1.0, -2.0}); }, "dist", kHypoExpMsg);
    expectError([] { HypoExponential({kNaN}); }, "dist", kHypoExpMsg);
    expectError([] { HypoExponential({1.0, kInf}); }, "dist", kHypoExpMsg);
    expectError([] { HypoExponential(std::vector<double>{}); }, "dist", kHypoExpMsg);  // no phase
    expectError([] { HypoExponential::hypo_exponential_pdf(1.0, {-1.0}); }, "dist", kHypoExpMsg);
    expectError([] { HypoExponential::hypo_exponential_stats({-1.0}, 0); }, "dist", kHypoExpMsg);
    EXPECT_TRUE(HypoExponential::hypo_exponential_check_params({0.0, 1.0}));

    HypoExponential d({1.0, 2.0});
    expectError([&] { d.setRates({-1.0}); }, "dist", kHypoExpMsg);
    EXPECT_EQ(d.getRates(), std::vector<double>({1.0, 2.0}));
    d.setRates({3.0});
    EXPECT_EQ(d.getRates(), std::vector<double>({3.0}));
}

TEST(HypoExponential, WrittenForms) {
    HypoExponential d({1.0, 2.0});
    EXPECT_EQ(d.toString(FORMAT_INI), "distribution = hypoexponential\nphases = 2\nrates = 1.000000 2.000000 \n");
    EXPECT_EQ(d.toString(FORMAT_XML),
              "<dist>\n<hypoexpdist>\n<phases>2</phases>\n<rates>1.000000 2.000000 </rates>\n"
              "</hypoexpdist>\n</dist>\n");
    expectError([&] { d.toString(static_cast<format>(-1)); }, "dist", kFormatMsg);
}

// ---------------------------------------------------------------------------
// HyperErlang

TEST(HyperErlang, TwoBranchExample) {
    HyperErlang d({1, 2}, {1.0, 2.0}, {0.5, 0.5});
    EXPECT_EQ(d.getOrder(), 3u);
    EXPECT_EQ(d.getBranches(), 2u);
    const double e1 = std::exp(-1.0), e2 = std::exp(-2.0);
    // 0.5 e^-1 + 0.5 * 2^2 * 1 * e^-2 = 0.4546103...
    EXPECT_NEAR(d.evalPDF(1.0), 0.5 * e1 + 2.0 * e2, 1e-15);
    EXPECT_NEAR(d.evalPDF(1.0), 0.4546103, 1e-7);
    // 1 - 0.5 e^-1 - 0.5 e^-2 (1 + 2) = 0.6130574...
    EXPECT_NEAR(d.evalCDF(1.0), 1.0 - 0.5 * e1 - 1.5 * e2, 1e-15);
    EXPECT_NEAR(d.evalCDF(1.0), 0.6130574, 1e-7);
    EXPECT_NEAR(d.evalCCDF(1.0), 0.5 * e1 + 1.5 * e2, 1e-15);
    EXPECT_EQ(d.evalPDF(0.0), 0.5);  // only the one-phase branch has density at 0: 0.5 * 1
    EXPECT_EQ(d.evalCDF(-1.0), 0.0);
    EXPECT_EQ(d.evalCCDF(-1.0), 1.0);

    const DistStats s = d.getProperties(3);
    EXPECT_DOUBLE_EQ(s.mean, 1.0);        // 0.5 * 1 + 0.5 * 2/2
    EXPECT_DOUBLE_EQ(s.variance, 0.75);   // 0.5 * 2 + 0.5 * 6/4 - 1
    EXPECT_NEAR(s.cv, std::sqrt(0.75), 1e-15);  // sd / mean with mean 1; a few ulps
    EXPECT_EQ(s.skewness, 0.0);           // not computed by this family
    EXPECT_EQ(s.kurtosis, 0.0);
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_DOUBLE_EQ(s.moments[0], 1.0);
    EXPECT_DOUBLE_EQ(s.moments[1], 1.75);  // 0.5 * 2 + 0.5 * 6/4
    EXPECT_DOUBLE_EQ(s.moments[2], 4.5);   // 0.5 * 6 + 0.5 * 24/8

    const CPH c = d.asCPH();
    EXPECT_EQ(c.getT(), Matrix({{-1, 0, 0}, {0, -2, 2}, {0, 0, -2}}));
    EXPECT_EQ(c.getTau(), Vector({0.5, 0.5, 0.0}, true));

    std::vector<std::pair<double, Erlang*> > branches = d.getErlangDists();
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[1].first, 0.5);
    EXPECT_EQ(branches[1].second->getPhases(), 2u);
    EXPECT_EQ(branches[1].second->getRate(), 2.0);
    for (auto& b : branches) delete b.second;

    expectError([&] { d.evalInverseCDF(0.5); }, "dist", kNotImplemented);
}

TEST(HyperErlang, ManyPhasesStayFinite) {
    // A 300-phase branch: its factorials overflow; mixture of Erlang values.
    const std::vector<unsigned> k = {1, 300};
    const std::vector<double> r = {1.0, 100.0}, p = {0.25, 0.75};
    for (double x : {2.5, 3.0, 3.5}) {
        const double expectedPdf = 0.25 * std::exp(-x) + 0.75 * Gamma::gamma_pdf(x, 300.0, 0.01);
        const double expectedCdf = 0.25 * (1.0 - std::exp(-x)) + 0.75 * Gamma::gamma_cdf(x, 300.0, 0.01);
        // As in the Erlang test: relative 1e-9 of the rounding of many terms.
        EXPECT_NEAR(HyperErlang::hyper_erlang_pdf(x, k, r, p), expectedPdf, 1e-9 * expectedPdf) << x;
        EXPECT_NEAR(HyperErlang::hyper_erlang_cdf(x, k, r, p), expectedCdf, 1e-9) << x;
    }
}

TEST(HyperErlang, ParameterChecks) {
    // The probabilities may miss 1 by 1e-5.
    EXPECT_NO_THROW(HyperErlang({1, 2}, {1.0, 2.0}, {0.3, 0.7000099}));
    expectError([] { HyperErlang({1, 2}, {1.0, 2.0}, {0.3, 0.70002}); }, "dist", kHyperErlangMsg);
    // Six-decimal thirds, as every written form holds them, are accepted.
    EXPECT_NO_THROW(HyperErlang({1, 1, 1}, {1.0, 2.0, 3.0}, {0.333333, 0.333333, 0.333333}));
    expectError([] { HyperErlang({1, 2}, {1.0}, {0.5, 0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({1}, {1.0}, {0.5, 0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({1, 2}, {-1.0, 2.0}, {0.5, 0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({1, 2}, {1.0, 2.0}, {1.5, -0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({1, 0}, {1.0, 2.0}, {0.5, 0.5}); }, "dist", kHyperErlangMsg);  // no phase
    expectError([] { HyperErlang({1, 2}, {kNaN, 2.0}, {0.5, 0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({1, 2}, {1.0, kInf}, {0.5, 0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({1, 2}, {1.0, 2.0}, {kNaN, 0.5}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang({}, {}, {}); }, "dist", kHyperErlangMsg);
    // Sums of 0 and negative sums are refused by the check the readers use.
    EXPECT_FALSE(HyperErlang::hyper_erlang_check_params({1, 1}, {1.0, 1.0}, {0.0, 0.0}));
    EXPECT_FALSE(HyperErlang::hyper_erlang_check_params({1}, {1.0}, {-1.0}));
    EXPECT_TRUE(HyperErlang::hyper_erlang_check_params({1, 3}, {0.0, 1.0}, {0.5, 0.5}));
    expectError([] { HyperErlang::hyper_erlang_pdf(1.0, {1}, {1.0}, {0.9}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang::hyper_erlang_cdf(1.0, {1}, {1.0}, {0.9}); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang::hyper_erlang_stats({1}, {1.0}, {0.9}, 1); }, "dist", kHyperErlangMsg);
    expectError([] { HyperErlang::hyper_erlang_inverse_cdf(0.5, {1}, {1.0}, {1.0}); }, "dist", kNotImplemented);

    // A refused setter leaves the object as it was.
    HyperErlang d({1, 2}, {1.0, 2.0}, {0.5, 0.5});
    expectError([&] { d.setPases({1, 0}); }, "dist", kHyperErlangMsg);
    expectError([&] { d.setRates({1.0, -2.0}); }, "dist", kHyperErlangMsg);
    expectError([&] { d.setProbabilities({0.5, 0.6}); }, "dist", kHyperErlangMsg);
    EXPECT_EQ(d.getPhases(), std::vector<unsigned>({1, 2}));
    EXPECT_EQ(d.getRates(), std::vector<double>({1.0, 2.0}));
    EXPECT_EQ(d.getProbabilities(), std::vector<double>({0.5, 0.5}));
    d.setPases({3, 4});
    EXPECT_EQ(d.getOrder(), 7u);

    // A zero rate passes the family's check but no Erlang branch takes it.
    HyperErlang z({1, 2}, {0.0, 2.0}, {0.5, 0.5});
    expectError([&] { z.getErlangDists(); }, "dist", kErlangMsg);
    expectError([&] { z.asCPH(); }, "dist", kErlangMsg);
}

TEST(HyperErlang, SortBranchesByMean) {
    // Means 2, 2, 1: the one-phase branch comes first and the former first
    // branch ends up last (the selection sort is not stable).
    HyperErlang d({2, 2, 1}, {1.0, 1.0, 1.0}, {0.2, 0.3, 0.5});
    d.sortBranches();
    EXPECT_EQ(d.getPhases(), std::vector<unsigned>({1, 2, 2}));
    EXPECT_EQ(d.getProbabilities(), std::vector<double>({0.5, 0.3, 0.2}));

    // Already ascending (means 0.5, 1, 3): unchanged.
    HyperErlang sorted({1, 2, 3}, {2.0, 2.0, 1.0}, {0.1, 0.2, 0.7});
    sorted.sortBranches();
    EXPECT_EQ(sorted.getPhases(), std::vector<unsigned>({1, 2, 3}));
    EXPECT_EQ(sorted.getRates(), std::vector<double>({2.0, 2.0, 1.0}));
    EXPECT_EQ(sorted.getProbabilities(), std::vector<double>({0.1, 0.2, 0.7}));

    // Descending means 4, 1, 0.25 reverse; rates travel with their branches.
    HyperErlang rev({4, 2, 1}, {1.0, 2.0, 4.0}, {0.6, 0.3, 0.1});
    rev.sortBranches();
    EXPECT_EQ(rev.getPhases(), std::vector<unsigned>({1, 2, 4}));
    EXPECT_EQ(rev.getRates(), std::vector<double>({4.0, 2.0, 1.0}));
    EXPECT_EQ(rev.getProbabilities(), std::vector<double>({0.1, 0.3, 0.6}));
}

TEST(HyperErlang, WrittenForms) {
    HyperErlang d({1, 2}, {1.0, 2.0}, {0.5, 0.5});
    EXPECT_EQ(d.toString(FORMAT_INI),
              "distribution = hypererlang\nbranches = 2\nphases = 1 2 \nrates = 1.000000 2.000000 \n"
              "prob = 0.500000 0.500000 \n");
    EXPECT_EQ(d.toString(FORMAT_XML),
              "<dist>\n<hypererlangdist>\n<prob>0.500000 0.500000 </prob>\n<phases>1 2 </phases>\n"
              "<rates>1.000000 2.000000 </rates>\n</hypererlangdist>\n</dist>\n");
    expectError([&] { d.toString(static_cast<format>(3)); }, "dist", kFormatMsg);

    const double third = 1.0 / 3.0;
    HyperErlang thirds({1, 1, 1}, {1.0, 2.0, 3.0}, {third, third, third});
    const std::string exact = "0.3333333333333333 0.3333333333333333 0.3333333333333333 ";
    EXPECT_NE(thirds.toString(FORMAT_INI).find("prob = " + exact + "\n"), std::string::npos);
    EXPECT_NE(thirds.toString(FORMAT_XML).find("<prob>" + exact + "</prob>"), std::string::npos);
    EXPECT_NE(thirds.toString(FORMAT_INI, DIGITS_SPECIFIED).find("prob = 0.333333 0.333333 0.333333 \n"),
              std::string::npos);
}

TEST(HyperErlang, RandChoosesTheBranchByCumulativeProbability) {
    // Branches of 1 and 2 phases with rates 1 and 10. A parallel MT19937 of the
    // same seed gives the uniforms: U picks the branch (0 when U <= 0.3), then
    // the Erlang variate is -ln(U1 ... Uk) / rate.
    const std::vector<unsigned> k = {1, 2};
    const std::vector<double> r = {1.0, 10.0}, p = {0.3, 0.7};
    Rand rng(12345);
    MTRand mirror(12345UL);
    int branch0 = 0, branch1 = 0;
    for (int i = 0; i < 200; ++i) {
        const double u = mirror.rand();
        const std::size_t b = u <= 0.3 ? 0 : 1;
        (b == 0 ? branch0 : branch1)++;
        double product = 1.0;
        for (unsigned j = 0; j < k[b]; ++j) product *= mirror.rand();
        const double expected = -std::log(product) / r[b];
        // Same arithmetic on the same uniforms, up to rounding of the log.
        EXPECT_NEAR(rng.hyper_erlang(k, r, p), expected, 1e-12 * (1.0 + expected)) << i;
    }
    EXPECT_GT(branch0, 0);
    EXPECT_GT(branch1, 0);

    // A refused call draws nothing: the next uniform is still the mirror's next.
    expectError([&] { rng.hyper_erlang({1}, {1.0}, {0.5}); }, "random", kHyperErlangMsg);
    expectError([&] { rng.hyper_erlang({0}, {1.0}, {1.0}); }, "random", kHyperErlangMsg);
    EXPECT_EQ(rng.drawRandomNumber(), mirror.rand());
}

// ---------------------------------------------------------------------------
// Properties over the families

TEST(PhaseFamilies, PhaseTypeMomentsEqualClosedForms) {
    const unsigned n = 4;
    // Erlang(3, 1.5): rising factorial moments.
    {
        const std::vector<double> m = Erlang(3, 1.5).asCPH().getMoments(1, n);
        for (unsigned i = 1; i <= n; ++i) EXPECT_NEAR(m[i - 1], erlangMoment(3, 1.5, i), 1e-12 * m[i - 1]) << i;
    }
    // Hypo-exponential (1, 2, 3) and (2, 2): binomial convolution of exponentials.
    for (const std::vector<double>& rates : {std::vector<double>{1.0, 2.0, 3.0}, std::vector<double>{2.0, 2.0}}) {
        const std::vector<double> expected = sumOfExponentialsMoments(rates, n);
        const std::vector<double> cph = HypoExponential(rates).asCPH().getMoments(1, n);
        const std::vector<double> family = HypoExponential::hypo_exponential_stats(rates, n).moments;
        for (unsigned i = 0; i < n; ++i) {
            // Matrix inversion and powers of a 3 x 3 matrix: well within 1e-12.
            EXPECT_NEAR(cph[i], expected[i], 1e-12 * expected[i]) << i;
            EXPECT_NEAR(family[i], expected[i], 1e-12 * expected[i]) << i;
        }
        EXPECT_NEAR(HypoExponential::hypo_exponential_stats(rates, 0).mean, expected[0], 1e-15);
    }
    // Hyper-Erlang: mixture of Erlang moments.
    {
        const std::vector<unsigned> k = {1, 2, 3};
        const std::vector<double> r = {1.0, 2.0, 0.5}, p = {0.2, 0.3, 0.5};
        HyperErlang d(k, r, p);
        const std::vector<double> cph = d.asCPH().getMoments(1, n);
        const std::vector<double> family = d.getProperties(n).moments;
        for (unsigned i = 1; i <= n; ++i) {
            double expected = 0.0;
            for (int b = 0; b < 3; ++b) expected += p[b] * erlangMoment(k[b], r[b], i);
            EXPECT_NEAR(cph[i - 1], expected, 1e-12 * expected) << i;
            EXPECT_NEAR(family[i - 1], expected, 1e-12 * expected) << i;
        }
    }
}

// A family with a distribution function, seen through its Dist interface.
struct CdfFamily {
    const char* name;
    std::function<Dist*()> make;
};

TEST(PhaseFamilies, DistributionFunctionsAreMonotoneAndDensitiesTheirDerivatives) {
    const CdfFamily families[] = {
        {"erlang", [] { return new Erlang(4, 2.0); }},
        {"hyperexponential", [] { return new HyperExponential({0.5, 4.0}, {0.3, 0.7}); }},
        {"hypererlang", [] { return new HyperErlang({1, 3, 5}, {0.5, 2.0, 6.0}, {0.2, 0.5, 0.3}); }},
    };
    for (const CdfFamily& fam : families) {
        SCOPED_TRACE(fam.name);
        std::unique_ptr<Dist> d(fam.make());
        std::vector<double> grid;
        for (double x = 0.0; x <= 20.0; x += 0.05) grid.push_back(x);
        testutil::expectMonotoneCdf(*d, grid);
        // Central difference of step 1e-5: truncation error h^2 F''' / 6
        // below 1e-9, cancellation about 1e-16 / 1e-5.
        for (double x : grid) {
            if (x > 0.0) testutil::expectDensityIsSlope(*d, x, 1e-5, 1e-8);
        }
        EXPECT_NEAR(d->evalCDF(60.0), 1.0, 1e-12);  // tail below e^-30
    }
}

// A family that draws variates, with its mean and variance.
struct SampledFamily {
    const char* name;
    std::function<Dist*()> make;
    double mean;
    double variance;
};

TEST(PhaseFamilies, SampledMeansLieWithinFewStandardErrors) {
    const SampledFamily families[] = {
        {"erlang", [] { return new Erlang(3, 2.0); }, 1.5, 0.75},
        // Mean 1 + 1/2 + 1/4, variance 1 + 1/4 + 1/16.
        {"hypoexponential", [] { return new HypoExponential({1.0, 2.0, 4.0}); }, 1.75, 1.3125},
        // Mean 0.5 * 1 + 0.5 * 1; E2 = 0.5 * 2 + 0.5 * 6/4 = 1.75; variance 0.75.
        {"hypererlang", [] { return new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}); }, 1.0, 0.75},
    };
    for (const SampledFamily& fam : families) {
        SCOPED_TRACE(fam.name);
        std::unique_ptr<Dist> d(fam.make());
        // Four standard errors: a fixed seed, so this either always passes or
        // points to a wrong variate.
        testutil::expectSampledMean(*d, 2024, 20000, fam.mean, fam.variance);
    }
}
