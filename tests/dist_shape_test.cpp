// Tests of the Weibull, gamma, chi-square, beta, Pearson V, Pearson VI, geometric,
// hypogeometric and triangular families.
//
// Expected values come from closed forms written out in the test (Weibull and
// Erlang distribution functions, the beta(2, 3) distribution polynomial, exact
// triangle areas), from published tables (chi-square quantiles, Gamma(4/3)) or from
// exact fractions worked by hand; each case says which.
#include "process/dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dist_test_util.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical.h"
#include "library_test_util.h"
#include "process/process.h"

using tarvex::Beta;
using tarvex::ChiSquare;
using tarvex::Dist;
using tarvex::DistStats;
using tarvex::Exception;
using tarvex::Gamma;
using tarvex::Geometric;
using tarvex::HypoGeometric;
using tarvex::PearsonV;
using tarvex::PearsonVI;
using tarvex::Triangular;
using tarvex::Weibull;
using testutil::expectError;

namespace {

const double kPi = 3.14159265358979323846;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kBelowOne = std::nextafter(1.0, 0.0);


// Erlang (gamma with whole shape k, scale b) closed forms.
double erlangCdf(double x, int k, double b) {
    double term = 1.0, sum = 0.0;
    for (int i = 0; i < k; ++i) {
        if (i > 0) term *= (x / b) / i;
        sum += term;
    }
    return 1.0 - std::exp(-x / b) * sum;
}
double erlangPdf(double x, int k, double b) {
    double fact = 1.0;
    for (int i = 2; i < k; ++i) fact *= i;
    return std::pow(x, k - 1) * std::exp(-x / b) / (std::pow(b, k) * fact);
}

// ---------------------------------------------------------------- Weibull

struct WeibullCase {
    double alpha, beta, x;
};

TEST(Weibull, DensityAndDistributionMatchClosedForm) {
    // F(x) = 1 - exp(-(x/b)^a), f(x) = (a/b) (x/b)^(a-1) exp(-(x/b)^a).
    const WeibullCase cases[] = {{2, 1, 1}, {2, 1, 0.3}, {0.5, 2, 0.7}, {1, 2, 3}, {3.5, 0.8, 1.1}, {1.7, 10, 25}};
    for (const WeibullCase& c : cases) {
        Weibull w(c.alpha, c.beta);
        const double z = std::pow(c.x / c.beta, c.alpha);
        const double cdf = 1.0 - std::exp(-z);
        const double pdf = c.alpha / c.beta * std::pow(c.x / c.beta, c.alpha - 1) * std::exp(-z);
        // A few ulps of the exponential and the powers.
        EXPECT_NEAR(w.evalCDF(c.x), cdf, 1e-14) << c.alpha << " " << c.beta << " " << c.x;
        EXPECT_NEAR(w.evalCCDF(c.x), std::exp(-z), 1e-14);
        EXPECT_NEAR(w.evalPDF(c.x), pdf, 1e-13 * std::max(1.0, pdf));
        // The quantile of F(x) is x (exact inversion, rounding only).
        EXPECT_NEAR(w.evalInverseCDF(cdf), c.x, 1e-12 * std::max(1.0, c.x));
    }
}

TEST(Weibull, PublishedEdgeValues) {
    Weibull w(2, 1);
    // 2/e, 1 - 1/e, sqrt(ln 2) and, with u capped at 0.999999, sqrt(6 ln 10).
    EXPECT_NEAR(w.evalPDF(1), 2.0 / std::exp(1.0), 1e-15);
    EXPECT_NEAR(w.evalCDF(1), 1.0 - 1.0 / std::exp(1.0), 1e-15);
    EXPECT_NEAR(w.evalInverseCDF(0.5), std::sqrt(std::log(2.0)), 1e-15);
    EXPECT_NEAR(w.evalInverseCDF(1.0), std::sqrt(6.0 * std::log(10.0)), 1e-9);  // 3.7169222
    EXPECT_EQ(w.evalInverseCDF(1.0), w.evalInverseCDF(0.9999995));
    EXPECT_EQ(w.evalInverseCDF(0.0), 0.0);
    EXPECT_EQ(w.evalPDF(0), 0.0);
    EXPECT_EQ(w.evalCDF(0), 0.0);
    EXPECT_EQ(w.evalCDF(-2), 0.0);
    EXPECT_EQ(w.evalCCDF(-2), 1.0);
}

TEST(Weibull, Statistics) {
    // Weibull(1, 2) is the exponential law of mean 2: E[X^r] = r! 2^r.
    DistStats s = Weibull(1, 2).getProperties(3);
    EXPECT_NEAR(s.mean, 2, 1e-14);
    EXPECT_NEAR(s.variance, 4, 1e-13);
    EXPECT_NEAR(s.cv, 1, 1e-14);
    EXPECT_EQ(s.skewness, 0.0);  // not computed for this family
    EXPECT_EQ(s.kurtosis, 0.0);
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_NEAR(s.moments[0], 2, 1e-14);
    EXPECT_NEAR(s.moments[1], 8, 1e-13);
    EXPECT_NEAR(s.moments[2], 48, 1e-12);
    // Weibull(3, 1): E[X^r] = Gamma(1 + r/3): mean Gamma(4/3) = 0.89298 (tables of
    // the gamma function), E[X^2] = Gamma(5/3) = 0.90275, E[X^3] = Gamma(2) = 1;
    // compared with the C library's tgamma (accurate to a few ulps, hence 1e-13).
    const double g43 = std::tgamma(4.0 / 3.0), g53 = std::tgamma(5.0 / 3.0);
    EXPECT_NEAR(g43, 0.89298, 5e-6);  // the table to five decimals
    EXPECT_NEAR(g53, 0.90275, 5e-6);
    s = Weibull(3, 1).getProperties(3);
    EXPECT_NEAR(s.mean, g43, 1e-13);
    EXPECT_NEAR(s.moments[1], g53, 1e-13);
    EXPECT_NEAR(s.moments[2], 1.0, 1e-14);
    EXPECT_NEAR(s.variance, g53 - g43 * g43, 1e-13);
    // Weibull(2, 1): mean Gamma(3/2) = sqrt(pi)/2, variance 1 - pi/4.
    s = Weibull(2, 1).getProperties(0);
    EXPECT_NEAR(s.mean, std::sqrt(kPi) / 2, 1e-15);
    EXPECT_NEAR(s.variance, 1 - kPi / 4, 1e-15);
    EXPECT_TRUE(s.moments.empty());
}

TEST(Weibull, VarianceOfLargeShapes) {
    // beta E^(1/a) for E exponential: the variance beta^2 (Gamma(1 + 2/a) -
    // Gamma(1 + 1/a)^2) is about beta^2 (pi^2 / 6) / a^2, which the two
    // terms in double leave to rounding. References: at a = 1e6 the same
    // difference in long double (64-bit mantissa: 1e-19 of terms near 1,
    // relative 1e-7 of the difference); for larger shapes the limit
    // a^2 Var(X) / beta^2 -> Var(ln E) = pi^2 / 6, which it reaches within
    // (2 gamma zeta(2) + 2 zeta(3)) / a = 4.30 / a.
    const long double x = 1e-6L;
    const long double g1 = std::tgamma(1.0L + x), g2 = std::tgamma(1.0L + 2.0L * x);
    DistStats s = Weibull(1e6, 3.0).getProperties(0);
    EXPECT_NEAR(s.variance, static_cast<double>(9.0L * (g2 - g1 * g1)), 1e-6 * s.variance);
    EXPECT_NEAR(s.cv, std::sqrt(s.variance) / s.mean, 1e-15);
    for (const double a : {1e9, 1e13, 1e100}) {
        SCOPED_TRACE(a);
        s = Weibull(a, 2.0).getProperties(0);
        EXPECT_NEAR(s.variance * a * a / 4.0, kPi * kPi / 6.0, 4.4 / a + 1e-14);
        EXPECT_NEAR(s.mean, 2.0, 1e-8);
    }
}

TEST(Weibull, ParameterAndProbabilityMessages) {
    const std::string object = "Invalid parameter for weibull distribution";
    const std::string statics = "Invalid parameter for Weibull distribution.";
    expectError([] { Weibull(0, 1); }, "dist", object);
    expectError([] { Weibull(1, -1); }, "dist", object);
    expectError([] { Weibull(kNaN, 1); }, "dist", object);
    expectError([] { Weibull(1, kInf); }, "dist", object);
    expectError([] { Weibull::weibull_stats(-1, 1, 2); }, "dist", object);
    expectError([] { Weibull::weibull_pdf(1, -1, 1); }, "dist", statics);
    expectError([] { Weibull::weibull_cdf(1, 1, 0); }, "dist", statics);
    expectError([] { Weibull::weibull_ccdf(1, kNaN, 1); }, "dist", statics);
    expectError([] { Weibull::weibull_inverse_cdf(0.5, 1, -2); }, "dist", statics);
    // The probability is tested before the parameters.
    expectError([] { Weibull::weibull_inverse_cdf(2, -1, 1); }, "dist", "Invalid value for inverse cdf.");
    expectError([] { Weibull::weibull_inverse_cdf(-0.1, 1, 1); }, "dist", "Invalid value for inverse cdf.");
    expectError([] { Weibull::weibull_inverse_cdf(kNaN, 1, 1); }, "dist", "Invalid value for inverse cdf.");
    try {
        Weibull(0, 1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.file, "dist");
    }
}

// ---------------------------------------------------------------- Gamma

struct ErlangCase {
    int k;
    double b, x;
};

TEST(Gamma, WholeShapeMatchesErlangClosedForm) {
    const ErlangCase cases[] = {{1, 2, 0.5}, {1, 2, 7}, {2, 3, 3}, {2, 3, 12}, {5, 0.5, 0.4},
                                {5, 0.5, 2.5}, {5, 0.5, 9}, {12, 1, 11}, {30, 0.1, 2.5}};
    for (const ErlangCase& c : cases) {
        Gamma g(c.k, c.b);
        const double cdf = erlangCdf(c.x, c.k, c.b);
        // AS 239 takes ln Gamma from ACM 291 (absolute error below 1e-9), which
        // enters the result as a relative error of the same size.
        EXPECT_NEAR(g.evalCDF(c.x), cdf, 1e-9) << c.k << " " << c.b << " " << c.x;
        EXPECT_NEAR(g.evalCCDF(c.x), 1 - cdf, 1e-9);
        const double pdf = erlangPdf(c.x, c.k, c.b);
        EXPECT_NEAR(g.evalPDF(c.x), pdf, 1e-13 * std::max(1.0, pdf));
        // The quantile: AS 91 stops at a relative change of 5e-7; its last step is
        // of second order, so the result is much closer than that.
        const double q = g.evalInverseCDF(cdf);
        EXPECT_NEAR(q, c.x, 1e-6 * c.x);
        EXPECT_NEAR(erlangCdf(q, c.k, c.b), cdf, 1e-7);
    }
    // Gamma(2, 3) at 3: 3 e^-1 / 9 = 0.1226265.
    EXPECT_NEAR(Gamma(2, 3).evalPDF(3), std::exp(-1.0) / 3, 1e-15);
}

TEST(Gamma, HalfShapeMatchesErrorFunction) {
    // Gamma(1/2, 2) is the chi-square law with one degree: F(x) = erf(sqrt(x/2)),
    // f(x) = exp(-x/2) / sqrt(2 pi x).
    Gamma g(0.5, 2);
    for (double x : {0.01, 0.3, 1.0, 3.84, 10.0}) {
        // ln Gamma of AS 239 to 1e-9 (see above).
        EXPECT_NEAR(g.evalCDF(x), std::erf(std::sqrt(x / 2)), 1e-9) << x;
        EXPECT_NEAR(g.evalPDF(x), std::exp(-x / 2) / std::sqrt(2 * kPi * x), 1e-13) << x;
    }
}

TEST(Gamma, ExponentialQuantileAndEnds) {
    // Gamma(1, b): quantile -b ln(1 - u).
    Gamma g(1, 4);
    for (double u : {0.001, 0.1, 0.5, 0.9, 0.999}) {
        EXPECT_NEAR(g.evalInverseCDF(u), -4 * std::log(1 - u), 1e-6 * -4 * std::log(1 - u)) << u;
    }
    EXPECT_EQ(g.evalInverseCDF(0), 0.0);
    // u = 1 is taken as the largest double below 1, 1 - 2^-53: the quantile is then
    // -4 ln(2^-53) = 212 ln 2, finite (the chi-square routine alone gives a value
    // unrelated to the law at u = 1).
    EXPECT_NEAR(g.evalInverseCDF(1), 212 * std::log(2.0), 1e-6 * 212 * std::log(2.0));
    EXPECT_EQ(g.evalInverseCDF(1), g.evalInverseCDF(kBelowOne));
    EXPECT_EQ(g.evalCDF(0), 0.0);
    EXPECT_EQ(g.evalCDF(-1), 0.0);
    EXPECT_EQ(g.evalCDF(kInf), 1.0);
    EXPECT_EQ(g.evalPDF(0), 0.0);
}

TEST(Gamma, Statistics) {
    // Gamma(2, 3): mean 6, variance 18, skewness sqrt(2), cv 1/sqrt(2), kurtosis 3,
    // E[X^r] = 2 * 3 * ... * (r + 1) 3^r = 6, 54, 648.
    DistStats s = Gamma(2, 3).getProperties(3);
    EXPECT_NEAR(s.mean, 6, 1e-14);
    EXPECT_NEAR(s.variance, 18, 1e-13);
    EXPECT_NEAR(s.skewness, std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(s.cv, 1 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(s.kurtosis, 3, 1e-15);
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_NEAR(s.moments[0], 6, 1e-13);
    EXPECT_NEAR(s.moments[1], 54, 1e-12);
    EXPECT_NEAR(s.moments[2], 648, 1e-11);
    // Non-whole shape 2.5, scale 2: E[X^2] = 2.5 * 3.5 * 4 = 35, E[X^3] = 35 * 4.5 * 2 = 315.
    s = Gamma(2.5, 2).getProperties(3);
    EXPECT_NEAR(s.moments[1], 35, 1e-12);
    EXPECT_NEAR(s.moments[2], 315, 1e-11);
    // A shape far beyond the range of Gamma(a) in double still has finite moments
    // and density: Gamma(400, 1) has mean 400 and E[X^2] = 400 * 401.
    s = Gamma(400, 1).getProperties(2);
    EXPECT_NEAR(s.moments[1], 160400, 1e-8);
    // Its density at the mode 399 by Stirling's series for ln Gamma(400); the first
    // term left out, 1/(1260 * 400^5), is far below the tolerance.
    const double lnGamma400 = 399.5 * std::log(400.0) - 400 + 0.5 * std::log(2 * kPi) + 1 / (12 * 400.0) -
                              1 / (360 * std::pow(400.0, 3));
    EXPECT_NEAR(Gamma(400, 1).evalPDF(399), std::exp(399 * std::log(399.0) - 399 - lnGamma400), 1e-12);
}

TEST(Gamma, ParameterAndProbabilityMessages) {
    const std::string msg = "Invalid parameters for gamma distribution.";
    expectError([] { Gamma(0, 1); }, "dist", msg);
    expectError([] { Gamma(1, -3); }, "dist", msg);
    expectError([] { Gamma(kInf, 1); }, "dist", msg);
    expectError([] { Gamma(1, kNaN); }, "dist", msg);
    expectError([] { Gamma::gamma_pdf(1, -1, 1); }, "dist", msg);
    expectError([] { Gamma::gamma_cdf(1, 1, 0); }, "dist", msg);
    expectError([] { Gamma::gamma_ccdf(1, 1, 0); }, "dist", msg);
    expectError([] { Gamma::gamma_stats(-1, 1, 1); }, "dist", msg);
    // The parameters are tested before the probability.
    expectError([] { Gamma::gamma_inverse_cdf(2, -1, 1); }, "dist", msg);
    expectError([] { Gamma::gamma_inverse_cdf(1.5, 1, 1); }, "dist", "Invalid value for inverse cdf.");
}

// ---------------------------------------------------------------- Chi-square

struct ChiTableCase {
    unsigned int k;
    double u, quantile;
};

TEST(ChiSquare, QuantilesMatchPublishedTable) {
    // Standard chi-square table (percentage points), six to nine significant digits.
    const ChiTableCase cases[] = {{1, 0.95, 3.841459}, {1, 0.05, 0.00393214}, {2, 0.95, 5.991465},
                                  {3, 0.10, 0.584374}, {5, 0.99, 15.086272},  {10, 0.95, 18.307038},
                                  {10, 0.05, 3.940299}, {20, 0.975, 34.169607}};
    for (const ChiTableCase& c : cases) {
        // Half a unit of the table's last digit plus AS 91's relative accuracy.
        EXPECT_NEAR(ChiSquare(c.k).evalInverseCDF(c.u), c.quantile, 5e-7 + 5e-7 * c.quantile)
            << c.k << " " << c.u;
        EXPECT_NEAR(ChiSquare::chi2_cdf(c.quantile, c.k), c.u, 1e-6) << c.k;
    }
    // k = 2: median 2 ln 2.
    EXPECT_NEAR(ChiSquare(2).evalInverseCDF(0.5), 2 * std::log(2.0), 1e-9);
    // u = 1 as 1 - 2^-53; k = 2 is the exponential law of mean 2: -2 ln(2^-53).
    EXPECT_NEAR(ChiSquare(2).evalInverseCDF(1), 106 * std::log(2.0), 1e-6 * 106 * std::log(2.0));
    EXPECT_EQ(ChiSquare(3).evalInverseCDF(1), ChiSquare(3).evalInverseCDF(kBelowOne));
}

TEST(ChiSquare, DistributionMatchesClosedForm) {
    // k = 2: F = 1 - e^(-x/2); k = 4: F = 1 - e^(-x/2) (1 + x/2), f = x e^(-x/2) / 4.
    // AS 239 carries the 1e-9 error of its ln Gamma (ACM 291).
    for (double x : {0.1, 1.0, 2.0, 5.0, 20.0}) {
        EXPECT_NEAR(ChiSquare(2).evalCDF(x), 1 - std::exp(-x / 2), 1e-9) << x;
        EXPECT_NEAR(ChiSquare(4).evalCDF(x), 1 - std::exp(-x / 2) * (1 + x / 2), 1e-9) << x;
        EXPECT_NEAR(ChiSquare(4).evalPDF(x), x * std::exp(-x / 2) / 4, 1e-15) << x;
    }
    ChiSquare c(4);
    EXPECT_NEAR(c.evalPDF(2), std::exp(-1.0) / 2, 1e-15);  // 0.1839397
    EXPECT_EQ(c.evalPDF(-1), 0.0);
    EXPECT_EQ(c.evalCDF(-1), 0.0);
    EXPECT_EQ(c.evalCCDF(-1), 1.0);
    EXPECT_EQ(c.evalCDF(0), 0.0);
}

TEST(ChiSquare, Statistics) {
    // k = 4: mean 4, variance 8, skewness sqrt(2), cv 1/sqrt(2), kurtosis 3;
    // moments 4, 4 * 6, 4 * 6 * 8.
    DistStats s = ChiSquare(4).getProperties(3);
    EXPECT_DOUBLE_EQ(s.mean, 4);
    EXPECT_DOUBLE_EQ(s.variance, 8);
    EXPECT_DOUBLE_EQ(s.skewness, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(s.cv, 1 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(s.kurtosis, 3);
    EXPECT_EQ(s.moments, (std::vector<double>{4, 24, 192}));
}

TEST(ChiSquare, ZeroDegreesRefused) {
    const std::string msg = "Invalid parameter for chi-square distribution.";
    expectError([] { ChiSquare(0); }, "dist", msg);
    expectError([] { ChiSquare::chi2_pdf(1, 0); }, "dist", msg);
    expectError([] { ChiSquare::chi2_cdf(1, 0); }, "dist", msg);
    expectError([] { ChiSquare::chi2_inverse_cdf(0.5, 0); }, "dist", msg);
    expectError([] { ChiSquare::chi2_stats(0, 2); }, "dist", msg);
    expectError([] { ChiSquare::chi2_inverse_cdf(-1, 3); }, "dist", "Invalid value for inverse cdf.");
    ChiSquare c(3);
    expectError([&] { c.setK(0); }, "dist", msg);
    EXPECT_EQ(c.getK(), 3u);
}

// ---------------------------------------------------------------- Beta

double betaDensity(double x, std::vector<double> p) { return Beta::beta_pdf(x, p[0], p[1]); }

TEST(Beta, DensityIntegratesToCdfPolynomial) {
    // Beta(2, 3): f = 12 x (1 - x)^2 and F = 6x^2 - 8x^3 + 3x^4 (integrated by hand).
    Beta b(2, 3);
    for (double x : {0.1, 0.25, 0.5, 0.8, 0.95}) {
        EXPECT_NEAR(b.evalPDF(x), 12 * x * (1 - x) * (1 - x), 1e-14) << x;
        const double poly = 6 * x * x - 8 * x * x * x + 3 * x * x * x * x;
        // Romberg is exact for the cubic density after a few rows.
        EXPECT_NEAR(tarvex::RombergIteration(0, x, betaDensity, {2, 3}, 1e-13), poly, 1e-13) << x;
    }
    EXPECT_DOUBLE_EQ(b.evalPDF(0.5), 1.5);
    EXPECT_EQ(b.evalPDF(0), 0.0);
    EXPECT_EQ(b.evalPDF(1), 0.0);
    EXPECT_EQ(b.evalPDF(-0.5), 0.0);
    // Beta(1, 1) is uniform; Beta(1/2, 1/2) is the arcsine law 1 / (pi sqrt(x (1 - x))).
    for (double x : {0.01, 0.3, 0.5, 0.99}) {
        EXPECT_NEAR(Beta(1, 1).evalPDF(x), 1.0, 1e-15);
        EXPECT_NEAR(Beta(0.5, 0.5).evalPDF(x), 1 / (kPi * std::sqrt(x * (1 - x))), 1e-13) << x;
    }
}

TEST(Beta, Statistics) {
    // Beta(2, 3): mean 2/5, variance 6/(25 * 6) = 1/25, skewness 2/7, cv 1/2,
    // excess kurtosis -36/56 = -9/14, moments 2/5, 2*3/(5*6) = 1/5, 2*3*4/(5*6*7) = 4/35.
    DistStats s = Beta(2, 3).getProperties(3);
    EXPECT_NEAR(s.mean, 0.4, 1e-15);
    EXPECT_NEAR(s.variance, 0.04, 1e-15);
    EXPECT_NEAR(s.skewness, 2.0 / 7, 1e-15);
    EXPECT_NEAR(s.cv, 0.5, 1e-15);
    EXPECT_NEAR(s.kurtosis, -9.0 / 14, 1e-15);
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_NEAR(s.moments[0], 0.4, 1e-15);
    EXPECT_NEAR(s.moments[1], 0.2, 1e-15);
    EXPECT_NEAR(s.moments[2], 4.0 / 35, 1e-15);
    // Beta(1/2, 1/2): E[X^2] = (1/2)(3/2) / (1 * 2) = 3/8.
    EXPECT_NEAR(Beta(0.5, 0.5).getProperties(2).moments[1], 0.375, 1e-15);
}

TEST(Beta, MissingOperationsAndMessages) {
    Beta b(2, 3);
    expectError([&] { b.evalCDF(0.5); }, "dist", "Not implemented!");
    expectError([&] { b.evalCCDF(0.5); }, "dist", "Not implemented!");
    expectError([&] { b.evalInverseCDF(0.5); }, "dist", "Not implemented.");
    const std::string msg = "Invalid parameter for beta distribution";
    expectError([] { Beta(0, 1); }, "dist", msg);
    expectError([] { Beta(1, kNaN); }, "dist", msg);
    expectError([] { Beta::beta_pdf(0.5, -1, 1); }, "dist", msg);
    expectError([] { Beta::beta_pdf(-5, -1, 1); }, "dist", msg);  // parameters before x
    expectError([] { Beta::beta_stats(1, 0, 1); }, "dist", msg);
}

// ---------------------------------------------------------------- Pearson V and VI

double pearsonVDensity(double x, std::vector<double> p) { return PearsonV::pearsonV_pdf(x, p[0], p[1]); }

TEST(PearsonV, DensityClosedFormAndIntegral) {
    // PearsonV(2, 1) at 1: e^-1; PearsonV(1/2, 2) is the Levy law of scale 4:
    // sqrt(2/pi) x^-3/2 e^(-2/x).
    EXPECT_NEAR(PearsonV(2, 1).evalPDF(1), std::exp(-1.0), 1e-15);
    for (double x : {0.2, 1.0, 3.0, 40.0}) {
        EXPECT_NEAR(PearsonV(0.5, 2).evalPDF(x), std::sqrt(2 / kPi) * std::pow(x, -1.5) * std::exp(-2 / x), 1e-14)
            << x;
    }
    // PearsonV(3, 2): P(X <= x) = P(G >= 2/x) for G ~ Gamma(3, 1),
    // = e^(-2/x) (1 + 2/x + (2/x)^2 / 2); the density integrated by Romberg.
    for (double x : {0.5, 1.0, 4.0}) {
        const double y = 2 / x;
        EXPECT_NEAR(tarvex::RombergIteration(0, x, pearsonVDensity, {3, 2}, 1e-12),
                    std::exp(-y) * (1 + y + y * y / 2), 1e-9)  // Romberg stopping rule
            << x;
    }
    EXPECT_EQ(PearsonV(2, 1).evalPDF(0), 0.0);
    EXPECT_EQ(PearsonV(2, 1).evalPDF(-1), 0.0);
}

TEST(PearsonVI, DensityClosedForms) {
    // PearsonVI(2, 2, 1) at 1: 1 / (B(2, 2) 2^4) = 6/16; PearsonVI(1, 1, 1) = 1/(1+x)^2;
    // PearsonVI(2, 3, 2) = (1/2) 12 y / (1+y)^5 with y = x/2 (B(2, 3) = 1/12).
    EXPECT_NEAR(PearsonVI(2, 2, 1).evalPDF(1), 0.375, 1e-15);
    for (double x : {0.1, 1.0, 7.0}) {
        EXPECT_NEAR(PearsonVI(1, 1, 1).evalPDF(x), 1 / ((1 + x) * (1 + x)), 1e-15) << x;
        const double y = x / 2;
        EXPECT_NEAR(PearsonVI(2, 3, 2).evalPDF(x), 6 * y / std::pow(1 + y, 5), 1e-15) << x;
    }
    EXPECT_EQ(PearsonVI(2, 2, 1).evalPDF(0), 0.0);
}

TEST(PearsonFamilies, MissingOperationsAndMessages) {
    PearsonV v(2, 1);
    PearsonVI vi(2, 2, 1);
    expectError([&] { v.evalCDF(1); }, "dist", "Not implemented!");
    expectError([&] { v.evalCCDF(1); }, "dist", "Not implemented!");
    expectError([&] { v.evalInverseCDF(0.5); }, "dist", "Not implemented.");
    expectError([&] { v.getProperties(1); }, "dist", "Not implemented.");
    expectError([&] { vi.evalCDF(1); }, "dist", "Not implemented!");
    expectError([&] { vi.evalCCDF(1); }, "dist", "Not implemented!");
    expectError([&] { vi.evalInverseCDF(0.5); }, "dist", "Not implemented.");
    expectError([&] { vi.getProperties(1); }, "dist", "Not implemented.");
    const std::string m5 = "Invalid parameters for Pearson V distribution.";
    const std::string m6 = "Invalid parameters for Pearson VI distribution.";
    expectError([] { PearsonV(0, 1); }, "dist", m5);
    expectError([] { PearsonV(1, kInf); }, "dist", m5);
    expectError([] { PearsonV::pearsonV_pdf(-1, 1, -1); }, "dist", m5);
    expectError([] { PearsonVI(1, 1, 0); }, "dist", m6);
    expectError([] { PearsonVI(kNaN, 1, 1); }, "dist", m6);
    expectError([] { PearsonVI::pearsonVI_pdf(1, 1, -1, 1); }, "dist", m6);
}

// ---------------------------------------------------------------- Geometric

TEST(Geometric, CountBasedFunctions) {
    Geometric g(0.5);
    // p (1 - p)^(n - 1) and 1 - (1 - p)^n with n = floor(x).
    EXPECT_DOUBLE_EQ(g.evalPDF(1), 0.5);
    EXPECT_DOUBLE_EQ(g.evalPDF(2.7), 0.25);
    EXPECT_DOUBLE_EQ(g.evalCDF(2.7), 0.75);
    EXPECT_EQ(g.evalCDF(0.5), 0.0);
    EXPECT_EQ(g.evalCDF(-3), 0.0);
    EXPECT_EQ(g.evalCCDF(-3), 1.0);
    EXPECT_EQ(g.evalPDF(0.99), 0.0);
    // Counts beyond 2^32 are not wrapped: p = 1e-9 at n = 2^32 + 5 gives
    // 1 - (1 - p)^n = -expm1(n log1p(-p)), about 0.986 (a wrapped count 5 would give 5e-9).
    Geometric rare(1e-9);
    const double n = 4294967301.0;
    EXPECT_NEAR(rare.evalCDF(n + 0.5), -std::expm1(n * std::log1p(-1e-9)), 1e-9);
    EXPECT_NEAR(rare.evalPDF(n), 1e-9 * std::exp((n - 1) * std::log1p(-1e-9)), 1e-18);
    // p = 1: all mass at 1.
    Geometric sure(1);
    EXPECT_EQ(sure.evalPDF(1), 1.0);
    EXPECT_EQ(sure.evalPDF(2), 0.0);
    EXPECT_EQ(sure.evalCDF(1), 1.0);
}

TEST(Geometric, QuantileIsSmallestCount) {
    Geometric g(0.5);
    // F(1) = 0.5, F(2) = 0.75, F(3) = 0.875: the smallest n with F(n) >= u.
    struct { double u, n; } cases[] = {{0, 1}, {0.3, 1}, {0.5, 1}, {0.6, 2}, {0.75, 2}, {0.8, 3}, {0.875, 3}};
    for (const auto& c : cases) EXPECT_EQ(g.evalInverseCDF(c.u), c.n) << c.u;
    // u = 1 as 1 - 2^-53 stays in the support: F(n) = 1 - 2^-n reaches it at n = 53.
    EXPECT_EQ(g.evalInverseCDF(1), 53.0);
    EXPECT_EQ(Geometric(1).evalInverseCDF(1), 1.0);
    EXPECT_EQ(Geometric(1).evalInverseCDF(0.4), 1.0);
    // At u = F(n) < 1 the quantile is n itself, for every n (no drift by rounding).
    for (double p : {0.01, 0.3, 0.5, 0.9}) {
        Geometric h(p);
        for (int k = 1; k <= 60 && h.evalCDF(k) < 1; ++k) {
            EXPECT_EQ(h.evalInverseCDF(h.evalCDF(k)), k) << p << " " << k;
        }
    }
    expectError([&] { g.evalInverseCDF(1.01); }, "dist", "Invalid value for inverse cdf.");
    expectError([&] { g.evalInverseCDF(kNaN); }, "dist", "Invalid value for inverse cdf.");
}

TEST(Geometric, StatisticsAndMoments) {
    // p = 1/2: mean 2, variance 2, skewness 1.5/sqrt(0.5), cv 1/sqrt(2), kurtosis 6.5.
    Geometric g(0.5);
    DistStats s = g.getProperties(1);
    EXPECT_DOUBLE_EQ(s.mean, 2);
    EXPECT_DOUBLE_EQ(s.variance, 2);
    EXPECT_DOUBLE_EQ(s.skewness, 1.5 / std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(s.cv, 1 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(s.kurtosis, 6.5);
    EXPECT_EQ(s.moments, std::vector<double>{2});
    EXPECT_TRUE(g.getProperties(0).moments.empty());
    expectError([&] { g.getProperties(2); }, "dist",
                "For geometric distribution only computation of first moment is supported.");
}

TEST(Geometric, ProbabilityRange) {
    const std::string msg = "Invalid parameter for Geometric distribution.";
    for (double p : {0.0, -0.1, 1.0000001, kNaN, kInf}) {
        SCOPED_TRACE(p);
        expectError([p] { Geometric g(p); }, "dist", msg);
    }
    EXPECT_NO_THROW(Geometric g(1));
    Geometric g(0.25);
    expectError([&] { g.setP(0); }, "dist", msg);
    EXPECT_EQ(g.getP(), 0.25);
}

// ---------------------------------------------------------------- HypoGeometric

TEST(HypoGeometric, MeanAndUnsupportedOperations) {
    HypoGeometric h({0.5, 0.25});
    EXPECT_DOUBLE_EQ(h.getMean(), 6);  // 1/0.5 + 1/0.25
    DistStats s = h.getProperties(1);
    EXPECT_DOUBLE_EQ(s.mean, 6);
    EXPECT_EQ(s.variance, 0.0);
    EXPECT_EQ(s.moments, std::vector<double>{6});
    expectError([&] { h.getProperties(2); }, "dist",
                "For geometric distribution only computation of first moment is supported.");
    expectError([&] { h.evalPDF(1); }, "dist", "Not supported!");
    expectError([&] { h.evalCDF(1); }, "dist", "Not supported!");
    expectError([&] { h.evalCCDF(1); }, "dist", "Not supported!");
    expectError([&] { h.evalInverseCDF(0.5); }, "dist", "Not supported!");
    EXPECT_EQ(HypoGeometric({}).getMean(), 0.0);
    const std::string msg = "Invalid parameter for HypoGeometric distribution.";
    expectError([] { HypoGeometric({0.5, 1.5}); }, "dist", msg);
    expectError([] { HypoGeometric({0.0}); }, "dist", msg);
    expectError([] { HypoGeometric({kNaN}); }, "dist", msg);
    expectError([&] { h.setP({0.3, -0.1}); }, "dist", msg);
    EXPECT_EQ(h.getP(), (std::vector<double>{0.5, 0.25}));
}

// ---------------------------------------------------------------- Triangular

TEST(Triangular, ExactAreasAndQuantiles) {
    // (0, 1, 1/2): f(1/4) = 1, f(1/2) = 2; F(1/4) = 1/8, F(3/4) = 7/8.
    Triangular t(0, 1, 0.5);
    EXPECT_DOUBLE_EQ(t.evalPDF(0.25), 1);
    EXPECT_DOUBLE_EQ(t.evalPDF(0.5), 2);
    EXPECT_DOUBLE_EQ(t.evalCDF(0.25), 0.125);
    EXPECT_DOUBLE_EQ(t.evalCDF(0.75), 0.875);
    EXPECT_DOUBLE_EQ(t.evalInverseCDF(0.125), 0.25);
    EXPECT_DOUBLE_EQ(t.evalInverseCDF(0.875), 0.75);
    // (0, 3, 1): the left triangle has area (c - a)/(b - a) = 1/3, F(2) = 1 - 1/(3*2) = 5/6,
    // f(c) = 2/(b - a) = 2/3; quantiles of 1/3 and 5/6 give back 1 and 2.
    Triangular u(0, 3, 1);
    EXPECT_DOUBLE_EQ(u.evalCDF(1), 1.0 / 3);
    EXPECT_DOUBLE_EQ(u.evalCDF(2), 5.0 / 6);
    EXPECT_DOUBLE_EQ(u.evalCCDF(2), 1.0 / 6);
    EXPECT_DOUBLE_EQ(u.evalPDF(1), 2.0 / 3);
    EXPECT_DOUBLE_EQ(u.evalInverseCDF(1.0 / 3), 1);
    EXPECT_DOUBLE_EQ(u.evalInverseCDF(5.0 / 6), 2);
    EXPECT_EQ(u.evalInverseCDF(0), 0.0);
    EXPECT_EQ(u.evalInverseCDF(1), 3.0);
    EXPECT_EQ(u.evalCDF(-1), 0.0);
    EXPECT_EQ(u.evalCDF(4), 1.0);
    EXPECT_EQ(u.evalPDF(-1), 0.0);
    EXPECT_EQ(u.evalPDF(3.5), 0.0);
}

TEST(Triangular, Statistics) {
    // (0, 1, 1/2): Q = 3/4, mean 1/2, variance 1/24, skewness 0, cv sqrt(1/6).
    DistStats s = Triangular(0, 1, 0.5).getProperties(1);
    EXPECT_DOUBLE_EQ(s.mean, 0.5);
    EXPECT_DOUBLE_EQ(s.variance, 1.0 / 24);
    EXPECT_NEAR(s.skewness, 0, 1e-16);
    EXPECT_DOUBLE_EQ(s.cv, std::sqrt(1.0 / 6));
    EXPECT_DOUBLE_EQ(s.kurtosis, -0.6);
    EXPECT_EQ(s.moments, std::vector<double>{0.5});
    // (0, 3, 1): Q = 7, mean 4/3, variance 7/18, skewness sqrt(2) * 20 / (5 * 7^1.5),
    // cv sqrt(7/18) / (4/3).
    s = Triangular(0, 3, 1).getProperties(0);
    EXPECT_DOUBLE_EQ(s.mean, 4.0 / 3);
    EXPECT_DOUBLE_EQ(s.variance, 7.0 / 18);
    EXPECT_NEAR(s.skewness, std::sqrt(2.0) * 20 / (5 * std::pow(7.0, 1.5)), 1e-15);  // 0.3054414
    EXPECT_NEAR(s.cv, std::sqrt(7.0 / 18) * 0.75, 1e-15);
    EXPECT_TRUE(s.moments.empty());
}

TEST(Triangular, StatisticsKeepTheirDigitsFarFromZero) {
    // The law (0, 3, 1) moved by an offset the doubles hold exactly with its
    // points: variance 7/18 and skewness sqrt(2) 20 / (5 7^1.5) whatever the
    // offset, and (0, 1, 1/2) moved by 1e8 keeps its variance 1/24.
    const double skew = std::sqrt(2.0) * 20 / (5 * std::pow(7.0, 1.5));
    for (const double offset : {1e8, 1e15, -1e15}) {
        SCOPED_TRACE(offset);
        const DistStats s = Triangular(offset, offset + 3, offset + 1).getProperties(0);
        EXPECT_DOUBLE_EQ(s.variance, 7.0 / 18);
        EXPECT_NEAR(s.skewness, skew, 1e-15);
        EXPECT_DOUBLE_EQ(s.mean, offset + 4.0 / 3);
    }
    const DistStats s = Triangular(1e8, 1e8 + 1, 1e8 + 0.5).getProperties(0);
    EXPECT_DOUBLE_EQ(s.variance, 1.0 / 24);
    EXPECT_NEAR(s.skewness, 0, 1e-16);
}

TEST(Triangular, HigherMomentsWarnOnce) {
    testing::internal::CaptureStdout();
    DistStats s = Triangular(0, 3, 1).getProperties(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.moments.size(), 1u);
    EXPECT_EQ(out.rfind("Warning in dist, line ", 0), 0u) << out;
    const std::string tail = ": For triangular distribution only computation of first moment is supported.\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(Triangular, ParameterMessages) {
    const std::string msg = "Invalid parameters for triangular distribution.";
    expectError([] { Triangular(0, 1, 0); }, "dist", msg);  // c = a
    expectError([] { Triangular(0, 1, 1); }, "dist", msg);  // c = b
    expectError([] { Triangular(1, 0, 0.5); }, "dist", msg);
    expectError([] { Triangular(kNaN, 1, 0.5); }, "dist", msg);
    expectError([] { Triangular(-kInf, 1, 0.5); }, "dist", msg);
    expectError([] { Triangular::triangular_pdf(0.5, 0, 1, 2); }, "dist", msg);
    expectError([] { Triangular::triangular_cdf(0.5, 0, 1, 2); }, "dist", msg);
    expectError([] { Triangular::triangular_ccdf(0.5, 0, 1, 2); }, "dist", msg);
    expectError([] { Triangular::triangular_stats(0, 1, 2, 1); }, "dist", msg);
    expectError([] { Triangular::triangular_inverse_cdf(0.5, 0, 1, 2); }, "dist", msg);
    // The probability is tested before the parameters.
    expectError([] { Triangular::triangular_inverse_cdf(2, 0, 1, 2); }, "dist", "Invalid value for inverse cdf.");
}

// ---------------------------------------------------------------- shared behaviour

TEST(ShapeFamilies, RefusingSetterKeepsObject) {
    Weibull w(2, 3);
    expectError([&] { w.setAlpha(-1); }, "dist", "Invalid parameter for weibull distribution");
    expectError([&] { w.setBeta(kNaN); }, "dist", "Invalid parameter for weibull distribution");
    EXPECT_EQ(w.getAlpha(), 2.0);
    EXPECT_EQ(w.getBeta(), 3.0);
    Gamma g(2, 3);
    expectError([&] { g.setBeta(0); }, "dist", "Invalid parameters for gamma distribution.");
    EXPECT_EQ(g.getBeta(), 3.0);
    EXPECT_DOUBLE_EQ(g.getProperties(0).mean, 6);
    Beta b(2, 3);
    expectError([&] { b.setAlpha1(kInf); }, "dist", "Invalid parameter for beta distribution");
    EXPECT_EQ(b.getAlpha1(), 2.0);
    PearsonVI v(2, 2, 1);
    expectError([&] { v.setAlpha2(-2); }, "dist", "Invalid parameters for Pearson VI distribution.");
    EXPECT_EQ(v.getAlpha2(), 2.0);
    Triangular t(0, 3, 1);
    expectError([&] { t.setC(5); }, "dist", "Invalid parameters for triangular distribution.");
    expectError([&] { t.setA(2); }, "dist", "Invalid parameters for triangular distribution.");
    EXPECT_EQ(t.getA(), 0.0);
    EXPECT_EQ(t.getC(), 1.0);
    EXPECT_DOUBLE_EQ(t.evalCDF(1), 1.0 / 3);
    // Accepted values are stored.
    t.setB(4);
    EXPECT_EQ(t.getB(), 4.0);
    w.setAlpha(1);
    EXPECT_DOUBLE_EQ(w.evalCDF(3), 1 - std::exp(-1.0));
}

struct FormCase {
    const char* name;
    std::function<Dist*()> make;
    tarvex::format f;
    std::string expected;
    tarvex::number_digits digits = tarvex::DIGITS_EXACT;
};

TEST(ShapeFamilies, WrittenFormsExactBytes) {
    const FormCase cases[] = {
        {"weibull ini", [] { return new Weibull(2, 1); }, tarvex::FORMAT_INI,
         "distribution = weibull\nalpha = 2.000000\nbeta = 1.000000\n"},
        {"weibull xml", [] { return new Weibull(2, 1); }, tarvex::FORMAT_XML,
         "<dist>\n<weibulldist>\n<shape>2.000000</shape>\n<scale>1.000000</scale>\n</weibulldist>\n</dist>\n"},
        // Six decimals hold neither 1.2345675 nor 1e-7: the written form
        // carries their shortest exact texts, the summaries' the six decimals.
        {"weibull exact", [] { return new Weibull(1.2345675, 1e-7); }, tarvex::FORMAT_INI,
         "distribution = weibull\nalpha = 1.2345675\nbeta = 1e-07\n"},
        {"weibull rounding", [] { return new Weibull(1.2345675, 1e-7); }, tarvex::FORMAT_INI,
         "distribution = weibull\nalpha = 1.234568\nbeta = 0.000000\n", tarvex::DIGITS_SPECIFIED},
        {"gamma ini", [] { return new Gamma(2.5, 0.125); }, tarvex::FORMAT_INI,
         "distribution = gamma\nalpha = 2.500000\nbeta = 0.125000\n"},
        {"gamma xml", [] { return new Gamma(2.5, 0.125); }, tarvex::FORMAT_XML,
         "<dist>\n<gammadist>\n<shape>2.500000</shape>\n<scale>0.125000</scale>\n</gammadist>\n</dist>\n"},
        {"chisquare ini", [] { return new ChiSquare(7); }, tarvex::FORMAT_INI, "distribution = chisquare\nk = 7\n"},
        {"chisquare xml", [] { return new ChiSquare(7); }, tarvex::FORMAT_XML,
         "<dist>\n<chisquaredist>\n<deg>7</deg>\n</chisquaredist>\n</dist>\n"},
        {"beta ini", [] { return new Beta(2, 3); }, tarvex::FORMAT_INI,
         "distribution = beta\nalpha1 = 2.000000\nalpha2 = 3.000000\n"},
        {"beta xml", [] { return new Beta(2, 3); }, tarvex::FORMAT_XML,
         "<dist>\n<betadist>\n<alpha1>2.000000</alpha1>\n<alpha2>3.000000</alpha2>\n</betadist>\n</dist>\n"},
        {"pearsonV ini", [] { return new PearsonV(2, 1); }, tarvex::FORMAT_INI,
         "distribution = pearsonV\nalpha = 2.000000\nbeta = 1.000000\n"},
        {"pearsonV xml", [] { return new PearsonV(2, 1); }, tarvex::FORMAT_XML,
         "<dist>\n<pearson5dist>\n<alpha>2.000000</alpha>\n<beta>1.000000</beta>\n</pearson5dist>\n</dist>\n"},
        {"pearsonVI ini", [] { return new PearsonVI(2, 2, 1); }, tarvex::FORMAT_INI,
         "distribution = pearsonVI\nalpha1 = 2.000000\nalpha2 = 2.000000\nbeta = 1.000000\n"},
        {"pearsonVI xml", [] { return new PearsonVI(2, 2, 1); }, tarvex::FORMAT_XML,
         "<dist>\n<pearson6dist>\n<alpha1>2.000000</alpha1>\n<alpha2>2.000000</alpha2>\n<beta>1.000000</beta>\n"
         "</pearson6dist>\n</dist>\n"},
        {"geometric ini", [] { return new Geometric(0.5); }, tarvex::FORMAT_INI,
         "distribution = geometric\np = 0.500000\n"},
        {"geometric xml", [] { return new Geometric(0.5); }, tarvex::FORMAT_XML,
         "<dist>\n<geometric>\n<p>0.500000</p>\n</geometric>\n</dist>\n"},
        {"hypogeometric ini", [] { return new HypoGeometric({0.5, 0.25}); }, tarvex::FORMAT_INI,
         "distribution = hypogeometric\nphases = 2\np = 0.500000 0.250000 \n"},
        {"hypogeometric empty", [] { return new HypoGeometric({}); }, tarvex::FORMAT_INI,
         "distribution = hypogeometric\nphases = 0\np = \n"},
        {"triangular ini", [] { return new Triangular(0, 1, 0.5); }, tarvex::FORMAT_INI,
         "distribution = triangular\na = 0.000000\nb = 1.000000\nc = 0.500000\n"},
        {"triangular xml", [] { return new Triangular(0, 1, 0.5); }, tarvex::FORMAT_XML,
         "<dist>\n<triangulardist>\n<a>0.000000</a>\n<b>1.000000</b>\n<c>0.500000</c>\n</triangulardist>\n</dist>\n"},
    };
    for (const FormCase& c : cases) {
        std::unique_ptr<Dist> d(c.make());
        EXPECT_EQ(d->toString(c.f, c.digits), c.expected) << c.name;
        const std::string other = std::string(c.name).rfind("hypogeometric", 0) == 0
                                      ? "Output format not supported."
                                      : "Output format not supported by Dists.";
        SCOPED_TRACE(c.name);
        expectError([&] { d->toString(static_cast<tarvex::format>(2)); }, "dist", other);
    }
    HypoGeometric h({0.5});
    expectError([&] { h.toString(tarvex::FORMAT_XML); }, "dist", "Output format not supported.");
}

// One continuous family with a distribution function, for the property checks.
struct PropertyCase {
    const char* name;
    std::function<Dist*()> make;
    double quantileTolerance;  // relative, see the cases
};

TEST(ShapeFamilies, DistributionFunctionProperties) {
    const PropertyCase cases[] = {
        // Weibull and triangular quantiles are exact inversions (rounding only);
        // the gamma and chi-square ones come from AS 91 (relative stop at 5e-7).
        {"weibull(2,1)", [] { return new Weibull(2, 1); }, 1e-12},
        {"weibull(0.7,3)", [] { return new Weibull(0.7, 3); }, 1e-12},
        {"gamma(2,3)", [] { return new Gamma(2, 3); }, 1e-6},
        {"gamma(0.6,1.5)", [] { return new Gamma(0.6, 1.5); }, 1e-6},
        {"chisquare(5)", [] { return new ChiSquare(5); }, 1e-6},
        {"triangular(0,3,1)", [] { return new Triangular(0, 3, 1); }, 1e-12},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Dist> d(c.make());
        std::vector<double> xs;
        for (double u = 0.01; u < 0.995; u += 0.01) xs.push_back(d->evalInverseCDF(u));
        testutil::expectMonotoneCdf(*d, xs);
        for (double x : xs) {
            // quantile(cdf(x)) == x.
            testutil::expectQuantileInverts(*d, x, c.quantileTolerance * x);
            // Central difference with h = 1e-6 x: truncation about h^2 f'' and
            // rounding about 1e-16 / h, both far below 1e-5 relative.
            testutil::expectDensityIsSlope(*d, x, 1e-6 * x, 1e-5, true);
        }
    }
}

struct SampleCase {
    const char* name;
    std::function<Dist*()> make;
    double mean, variance;  // closed forms
};

TEST(ShapeFamilies, SampledMeanWithinStandardErrors) {
    const SampleCase cases[] = {
        {"weibull(2,1)", [] { return new Weibull(2, 1); }, std::sqrt(kPi) / 2, 1 - kPi / 4},
        {"gamma(2,3)", [] { return new Gamma(2, 3); }, 6, 18},
        {"gamma(0.4,1)", [] { return new Gamma(0.4, 1); }, 0.4, 0.4},
        {"chisquare(4)", [] { return new ChiSquare(4); }, 4, 8},
        {"beta(2,3)", [] { return new Beta(2, 3); }, 0.4, 0.04},
        // Inverse gamma: mean b/(a-1), variance b^2/((a-1)^2 (a-2)).
        {"pearsonV(5,2)", [] { return new PearsonV(5, 2); }, 0.5, 4.0 / 48},
        // Scaled beta prime: mean b a1/(a2-1), variance b^2 a1 (a1+a2-1)/((a2-1)^2 (a2-2)).
        {"pearsonVI(3,5,2)", [] { return new PearsonVI(3, 5, 2); }, 1.5, 1.75},
        // Geometric: mean 1/p, variance (1-p)/p^2, summed over the phases.
        {"geometric(0.3)", [] { return new Geometric(0.3); }, 1 / 0.3, 0.7 / 0.09},
        {"hypogeometric(0.5,0.25)", [] { return new HypoGeometric({0.5, 0.25}); }, 6, 2 + 12},
        {"triangular(0,3,1)", [] { return new Triangular(0, 3, 1); }, 4.0 / 3, 7.0 / 18},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Dist> d(c.make());
        // Four standard errors: a fixed seed, and a miss this wide has odds below 1e-4.
        testutil::expectSampledMean(*d, 20261215, 20000, c.mean, c.variance);
    }
}

TEST(ShapeFamilies, FamilyCodes) {
    EXPECT_EQ(Weibull(1, 1).getType(), tarvex::DIST_WEIBULL);
    EXPECT_EQ(Gamma(1, 1).getType(), tarvex::DIST_GAMMA);
    EXPECT_EQ(ChiSquare(2).getType(), tarvex::DIST_CHISQUARE);
    EXPECT_EQ(Beta(1, 1).getType(), tarvex::DIST_BETA);
    EXPECT_EQ(PearsonV(1, 1).getType(), tarvex::DIST_PEARSONV);
    EXPECT_EQ(PearsonVI(1, 1, 1).getType(), tarvex::DIST_PEARSONVI);
    EXPECT_EQ(Geometric(0.5).getType(), tarvex::DIST_GEOMETRIC);
    EXPECT_EQ(HypoGeometric({0.5}).getType(), tarvex::DIST_HYPOGEOMETRIC);
    EXPECT_EQ(Triangular(0, 1, 0.5).getType(), tarvex::DIST_TRIANGULAR);
}

}  // namespace

// Extreme but accepted parameters: where the direct formulas overflow or
// underflow in between, the statistics and densities are still formed; where
// the value itself overflows, the family's parameter message says so. No NaN
// comes out.

TEST(Beta, StatisticsOfExtremeShapes) {
    // Expected values: the closed forms of the family written in long double,
    // whose range (to 1e4932) holds every product here, so nothing over- or
    // underflows; double rounding of the rearranged forms stays within 1e-12.
    struct Case {
        double a, b;
    };
    for (const Case& c : {Case{1e300, 1e300}, Case{1e-300, 1e-300}, Case{1e-200, 1e-160}, Case{1e200, 3.0}}) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        const long double a = c.a, b = c.b, s = a + b;
        const long double mean = a / s, var = a * b / (s * s * (s + 1));
        const long double skew = 2 * (b - a) * std::sqrt(s + 1) / ((s + 2) * std::sqrt(a * b));
        const long double kurt = 6 * ((a - b) * (a - b) * (s + 1) - a * b * (s + 2)) / (a * b * (s + 2) * (s + 3));
        const DistStats st = Beta::beta_stats(c.a, c.b, 2);
        auto near = [](double got, long double want) {
            EXPECT_NEAR(got, double(want), 1e-12 * std::fabs(double(want)) + 1e-300) << double(want);
        };
        near(st.mean, mean);
        near(st.variance, var);
        near(st.skewness, skew);
        near(st.kurtosis, kurt);
        near(st.cv, std::sqrt(var) / mean);
        ASSERT_EQ(st.moments.size(), 2u);
        near(st.moments[0], mean);
        near(st.moments[1], mean * (a + 1) / (s + 1));
    }
    // a + b itself overflows.
    expectError([] { Beta::beta_stats(1.5e308, 1.5e308, 1); }, "dist", "Invalid parameter for beta distribution");
}

TEST(Beta, DensityOfLargeShapesFromLogarithms) {
    // Beta(1e6, 1e6): x^(a-1) and B(a, b) underflow to 0 (0 / 0 directly).
    // Expected: x^(a-1) (1-x)^(b-1) Gamma(a+b) / (Gamma(a) Gamma(b)) from
    // lgammal in long double (the logarithms near 1.3e7 carry an absolute
    // error near 1e-12); the double lgamma of the code carries about 1e-9,
    // hence the relative tolerance 1e-6.
    const double a = 1e6, b = 1e6;
    for (double x : {0.5, 0.499, 0.4995}) {
        const long double ld = (a - 1) * std::log((long double)x) + (b - 1) * std::log1p(-(long double)x) +
                               std::lgamma((long double)(a + b)) - std::lgamma((long double)a) -
                               std::lgamma((long double)b);
        const double want = double(std::exp(ld));
        EXPECT_NEAR(Beta::beta_pdf(x, a, b), want, 1e-6 * want) << x;
    }
    // Far in the tail the density underflows to 0 (not NaN).
    EXPECT_EQ(Beta::beta_pdf(0.1, a, b), 0.0);
}

TEST(Weibull, StatisticsOfSmallShapesFromLogarithms) {
    // Shape 0.005, scale 1e-300: Gamma(201) = 200! (about 7.9e374) overflows,
    // so the direct mean is infinite and the variance inf - inf, while the
    // statistics are in range: mean = 1e-300 200!, variance = 1e-600 (400! -
    // (200!)^2), second moment 1e-600 400!. Expected values from lgammal in
    // long double; the code's double logarithms (near 860) carry about 1e-13,
    // hence 1e-11.
    const long double lb = std::log(1e-300L);
    const long double mean = std::exp(std::lgamma(201.0L) + lb);
    const long double m2 = std::exp(std::lgamma(401.0L) + 2 * lb);
    const DistStats st = Weibull::weibull_stats(0.005, 1e-300, 2);
    EXPECT_NEAR(st.mean, double(mean), 1e-11 * double(mean));
    EXPECT_NEAR(st.variance, double(m2 - mean * mean), 1e-11 * double(m2));
    EXPECT_NEAR(st.cv, double(std::sqrt(m2 - mean * mean) / mean), 1e-11 * double(std::sqrt(m2) / mean));
    ASSERT_EQ(st.moments.size(), 2u);
    EXPECT_NEAR(st.moments[1], double(m2), 1e-11 * double(m2));
    // The third moment, 1e-900 600! (about 1e508), overflows; so does the
    // mean at scale 1.
    const char* msg = "Invalid parameter for weibull distribution";
    expectError([] { Weibull::weibull_stats(0.005, 1e-300, 3); }, "dist", msg);
    expectError([] { Weibull::weibull_stats(0.005, 1.0, 1); }, "dist", msg);
}

TEST(Weibull, DensityAndQuantileOfExtremeShapes) {
    // Shape 2000, scale 0.5: beta^-alpha = 2^2000 overflows and x^(alpha-1)
    // underflows. At x = beta the density is alpha / beta e^-1 (t = 0 in
    // alpha / x e^(t - e^t), t = alpha ln(x / beta)).
    EXPECT_NEAR(Weibull::weibull_pdf(0.5, 2000, 0.5), 2000 / 0.5 * std::exp(-1.0), 1e-12 * 1471.6);
    // Just above the scale the density falls to 0 (e^t overflows).
    EXPECT_EQ(Weibull::weibull_pdf(0.6, 2000, 0.5), 0.0);
    // Shape 0.003, scale 1e-300: (-ln(1 - u))^(1/0.003) overflows for the
    // capped u = 0.999999, the quantile 1e-300 (ln 1e6)^333.33 (about 1e80)
    // does not. Expected from powl in long double; tolerance for the double
    // logarithms (the exponent 333 times a logarithm near 2.6): 1e-11.
    const long double u = 0.999999;  // the cap, as a double
    const long double q = 1e-300L * std::pow(-std::log1p(-u), 1.0L / (long double)0.003);
    EXPECT_NEAR(Weibull::weibull_inverse_cdf(1.0, 0.003, 1e-300), double(q), 1e-11 * double(q));
    // At scale 1 the same quantile (about 1e380) overflows.
    expectError([] { Weibull::weibull_inverse_cdf(1.0, 0.003, 1.0); }, "dist",
                "Invalid parameter for Weibull distribution.");
}

TEST(PearsonVI, DensityOfExtremeParametersFromLogarithms) {
    // (x/beta)^(a1-1) / (beta B(a1, a2) (1 + x/beta)^(a1+a2)) written in long
    // double with lgammal; relative tolerance 1e-6 for the double logarithms
    // of the code (near 1.4e6 for the large shapes).
    auto want = [](long double x, long double a1, long double a2, long double beta) {
        const long double y = x / beta;
        const long double logB = std::lgamma(a1) + std::lgamma(a2) - std::lgamma(a1 + a2);
        return double(std::exp((a1 - 1) * std::log(y) - std::log(beta) - logB - (a1 + a2) * std::log1p(y)));
    };
    struct Case {
        double x, a1, a2, beta;
    };
    // Large shapes: B(a1, a2) underflows and (1 + y)^(a1 + a2) overflows.
    // A tiny scale: y = 1e300 and (1 + y)^2.5 overflows.
    for (const Case& c : {Case{1.0, 1e6, 1e6, 1.0}, Case{0.999, 1e6, 1e6, 1.0}, Case{1.0, 2.0, 0.5, 1e-300}}) {
        const double w = want(c.x, c.a1, c.a2, c.beta);
        EXPECT_NEAR(PearsonVI::pearsonVI_pdf(c.x, c.a1, c.a2, c.beta), w, 1e-6 * w) << c.x << " " << c.a1;
    }
}
