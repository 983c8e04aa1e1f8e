// Tests of the deterministic, uniform, exponential, normal, lognormal and Johnson
// families: closed forms and published tables for densities, distribution
// functions, quantiles and moments; parameter messages; exact written forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dist_test_util.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/dist.h"
#include "process/random.h"
#include "sb_moment_reference.h"

using namespace tarvex;
using testutil::expectError;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;
const double kE = 2.71828182845904523536;
// Published standard normal quantiles (Abramowitz and Stegun, table 26.5, to
// 16 digits); Normal.PublishedQuantilesSolvePhi checks them against erfc.
const double kZ975 = 1.959963984540054;
const double kZ999 = 3.090232306167814;
// Phi(1) = 0.5 erfc(-1/sqrt 2), computed with the C library, for quantile checks.
const double kPhi1 = 0.5 * std::erfc(-1.0 / std::sqrt(2.0));

// Phi(z) rounded to four decimals, computed independently with erfc.
double tablePhi(double z) { return std::round(0.5 * std::erfc(-z / std::sqrt(2.0)) * 1e4) / 1e4; }

// Standard output of f, for the warning lines.
std::string stdoutOf(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

void expectOneWarning(const std::string& out, const std::string& message) {
    const std::string head = "Warning in dist, line ";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    const std::string tail = ": " + message + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only: " << out;
}

// E[h(X)] for X = x(Z), Z standard normal, over z in [lo, hi]: composite
// Simpson rule with 20000 panels (error far below 1e-9 for these smooth
// integrands). Independent of the family code: the tests pass the inverse
// transform x(z) themselves.
double normalExpectation(const std::function<double(double)>& h, double lo, double hi) {
    const int n = 20000;
    const double step = (hi - lo) / n;
    auto g = [&](double z) { return h(z) * std::exp(-0.5 * z * z) / std::sqrt(2.0 * kPi); };
    double s = g(lo) + g(hi);
    for (int i = 1; i < n; ++i) s += g(lo + i * step) * (i % 2 ? 4.0 : 2.0);
    return s * step / 3.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Deterministic

TEST(Deterministic, PointMass) {
    Deterministic d(2.0);
    struct Case { double x, pdf, cdf; };
    // Density 1 only at 2 itself; the distribution function jumps to 1 at 2.
    const Case cases[] = {{2.0, 1.0, 1.0}, {2.0000001, 0.0, 1.0}, {1.9999999, 0.0, 0.0}, {-5.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(d.evalPDF(c.x), c.pdf) << c.x;
        EXPECT_EQ(d.evalCDF(c.x), c.cdf) << c.x;
        EXPECT_EQ(d.evalCCDF(c.x), 1.0 - c.cdf) << c.x;
    }
    EXPECT_EQ(d.generateVariate(), 2.0);
    const DistStats st = d.getProperties(3);
    EXPECT_EQ(st.mean, 2.0);
    EXPECT_EQ(st.variance, 0.0);
    EXPECT_EQ(st.kurtosis, 0.0);
    EXPECT_EQ(st.moments, (std::vector<double>{2.0, 4.0, 8.0}));
    EXPECT_TRUE(d.getProperties(0).moments.empty());
    expectError([&] { d.evalInverseCDF(0.5); }, "dist", "Not supported.");
}

TEST(Deterministic, WrittenFormsAndParameters) {
    Deterministic d(0.5);
    EXPECT_EQ(d.toString(FORMAT_INI), "distribution = deterministic\nval = 0.5\n");
    expectError([&] { d.toString(FORMAT_XML); }, "dist", "Output format not supported by Dists.");
    expectError([&] { d.toString(static_cast<format>(2)); }, "dist", "Output format not supported by Dists.");
    d.setVal(1e-7);
    EXPECT_EQ(d.toString(FORMAT_INI), "distribution = deterministic\nval = 1e-07\n");
    for (double bad : {kNaN, kInf, -kInf}) {
        expectError([&] { Deterministic x(bad); }, "dist", "Invalid parameter for deterministic distribution");
        expectError([&] { d.setVal(bad); }, "dist", "Invalid parameter for deterministic distribution");
    }
    EXPECT_EQ(d.getVal(), 1e-7);  // a refused value is not kept
}

// ---------------------------------------------------------------------------
// Uniform

TEST(Uniform, DensityDistributionQuantile) {
    struct Case { double x, a, b, pdf, cdf; };
    // Closed forms 1/(b - a) and (x - a)/(b - a); both ends belong to the support.
    const Case cases[] = {
        {0.5, 0.0, 1.0, 1.0, 0.5},  {0.0, 0.0, 1.0, 1.0, 0.0},  {1.0, 0.0, 1.0, 1.0, 1.0},
        {-0.1, 0.0, 1.0, 0.0, 0.0}, {1.1, 0.0, 1.0, 0.0, 1.0},  {2.5, 1.0, 5.0, 0.25, 0.375},
        {0.5, -1.0, 1.0, 0.5, 0.75},  // the statics do not test the lower bound 0
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Uniform::uniform_pdf(c.x, c.a, c.b), c.pdf) << c.x;
        EXPECT_DOUBLE_EQ(Uniform::uniform_cdf(c.x, c.a, c.b), c.cdf) << c.x;
        EXPECT_DOUBLE_EQ(Uniform::uniform_ccdf(c.x, c.a, c.b), 1.0 - c.cdf) << c.x;
    }
    EXPECT_DOUBLE_EQ(Uniform::uniform_inverse_cdf(0.375, 1.0, 5.0), 2.5);
    EXPECT_EQ(Uniform::uniform_inverse_cdf(0.0, 1.0, 5.0), 1.0);
    EXPECT_EQ(Uniform::uniform_inverse_cdf(1.0, 1.0, 5.0), 5.0);
    for (double u : {-0.01, 1.01, kNaN}) {
        expectError([&] { Uniform::uniform_inverse_cdf(u, 0.0, 1.0); }, "dist", "Invalid value for inverse cdf.");
    }
    // The probability is tested before the range.
    expectError([] { Uniform::uniform_inverse_cdf(2.0, 1.0, 0.0); }, "dist", "Invalid value for inverse cdf.");
    expectError([] { Uniform::uniform_inverse_cdf(0.5, 1.0, 0.0); }, "dist", "Invalid range for uniform distribution");
    expectError([] { Uniform::uniform_pdf(0.5, 1.0, 0.0); }, "dist", "Invalid range for uniform distribution");
    expectError([] { Uniform::uniform_cdf(0.5, 1.0, 0.0); }, "dist", "Invalid range for uniform distribution");
}

TEST(Uniform, Statistics) {
    // Mean (a+b)/2, variance (b-a)^2/12, moments (b^(i+1) - a^(i+1)) / ((i+1)(b-a)).
    DistStats st = Uniform::uniform_stats(0.0, 1.0, 2);
    EXPECT_EQ(st.mean, 0.5);
    EXPECT_EQ(st.variance, 1.0 / 12.0);  // (1 - 0)^2 / 12, one rounding
    EXPECT_EQ(st.skewness, 0.0);
    EXPECT_EQ(st.kurtosis, -1.2);
    // sd/mean = (1/sqrt 12)/(1/2) = 1/sqrt 3; a few roundings, hence 4 ulps.
    EXPECT_DOUBLE_EQ(st.cv, 1.0 / std::sqrt(3.0));
    ASSERT_EQ(st.moments.size(), 2u);
    EXPECT_DOUBLE_EQ(st.moments[0], 0.5);
    EXPECT_DOUBLE_EQ(st.moments[1], 1.0 / 3.0);

    Uniform u(1.0, 3.0);
    st = u.getProperties(3);
    EXPECT_DOUBLE_EQ(st.mean, 2.0);
    EXPECT_DOUBLE_EQ(st.variance, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(st.cv, 0.5 / std::sqrt(3.0));  // sd/mean = (1/sqrt 3)/2
    ASSERT_EQ(st.moments.size(), 3u);
    EXPECT_DOUBLE_EQ(st.moments[0], 2.0);         // (9 - 1)/4
    EXPECT_DOUBLE_EQ(st.moments[1], 13.0 / 3.0);  // (27 - 1)/6
    EXPECT_DOUBLE_EQ(st.moments[2], 10.0);        // (81 - 1)/8
    expectError([] { Uniform::uniform_stats(-1.0, 1.0, 1); }, "dist", "Invalid range for uniform distribution");
}

TEST(Uniform, ParametersAndWrittenForms) {
    Uniform zero(0.0, 0.0);  // a = b is accepted
    EXPECT_EQ(zero.generateVariate(), 0.0);
    const double bad[][2] = {{-1.0, 1.0}, {2.0, 1.0}, {kNaN, 1.0}, {0.0, kNaN}, {0.0, kInf}};
    for (const auto& p : bad) {
        expectError([&] { Uniform u(p[0], p[1]); }, "dist", "Invalid range for uniform distribution");
    }
    Uniform u(0.5, 2.0);
    expectError([&] { u.setA(3.0); }, "dist", "Invalid range for uniform distribution");
    expectError([&] { u.setB(0.25); }, "dist", "Invalid range for uniform distribution");
    expectError([&] { u.setA(kNaN); }, "dist", "Invalid range for uniform distribution");
    EXPECT_EQ(u.getA(), 0.5);  // refused values are not kept
    EXPECT_EQ(u.getB(), 2.0);
    u.setB(10.0);
    u.setA(1.0 / 3.0);
    // Six significant digits do not hold 1/3: the written forms carry its
    // shortest exact text, the summaries' text the six digits.
    EXPECT_EQ(u.toString(FORMAT_INI), "distribution = uniform\na = 0.3333333333333333\nb = 10\n");
    EXPECT_EQ(u.toString(FORMAT_XML),
              "<dist>\n<uniformdist>\n<a>0.3333333333333333</a>\n<b>10</b>\n</uniformdist>\n</dist>\n");
    EXPECT_EQ(u.toString(FORMAT_INI, DIGITS_SPECIFIED), "distribution = uniform\na = 0.333333\nb = 10\n");
    expectError([&] { u.toString(static_cast<format>(5)); }, "dist", "Output format not supported by Dists.");
}

// ---------------------------------------------------------------------------
// Exponential

TEST(Exponential, DensityDistributionQuantile) {
    struct Case { double x, pdf, cdf; };
    // Rate 2: density 2 e^(-2x), distribution function 1 - e^(-2x), both 0 below 0.
    const Case cases[] = {{-1.0, 0.0, 0.0},
                          {0.0, 2.0, 0.0},
                          {0.5, 2.0 * std::exp(-1.0), 1.0 - std::exp(-1.0)},
                          {3.0, 2.0 * std::exp(-6.0), 1.0 - std::exp(-6.0)}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Exponential::exponential_pdf(c.x, 2.0), c.pdf) << c.x;
        EXPECT_DOUBLE_EQ(Exponential::exponential_cdf(c.x, 2.0), c.cdf) << c.x;
        EXPECT_DOUBLE_EQ(Exponential::exponential_ccdf(c.x, 2.0), 1.0 - c.cdf) << c.x;
    }
    EXPECT_EQ(Exponential::exponential_inverse_cdf(0.0, 2.0), 0.0);
    EXPECT_DOUBLE_EQ(Exponential::exponential_inverse_cdf(0.5, 2.0), std::log(2.0) / 2.0);
    // u above 0.999999 is inverted as 0.999999: -ln(1e-6)/2 = 6.907755...
    EXPECT_EQ(Exponential::exponential_inverse_cdf(1.0, 2.0), Exponential::exponential_inverse_cdf(0.999999, 2.0));
    EXPECT_NEAR(Exponential::exponential_inverse_cdf(1.0, 2.0), 3.0 * std::log(10.0), 1e-9);  // 1 - 0.999999 is 1e-6 to 1e-10 relative
    for (double u : {1.5, -0.1, kNaN}) {
        expectError([&] { Exponential::exponential_inverse_cdf(u, 2.0); }, "dist", "Invalid value for inverse cdf.");
    }
}

TEST(Exponential, StatisticsAndRateChecks) {
    // Mean 1/r, variance 1/r^2, skewness 2, excess kurtosis 6, E[X^i] = i!/r^i.
    Exponential e(2.0);
    const DistStats st = e.getProperties(4);
    EXPECT_EQ(st.mean, 0.5);
    EXPECT_EQ(st.variance, 0.25);
    EXPECT_EQ(st.skewness, 2.0);
    EXPECT_EQ(st.cv, 1.0);
    EXPECT_EQ(st.kurtosis, 6.0);
    EXPECT_EQ(st.moments, (std::vector<double>{0.5, 0.5, 0.75, 1.5}));

    const std::string msg = "Invalid rate for exponential distribution";
    for (double r : {0.0, -1.0, kNaN, kInf}) {
        expectError([&] { Exponential x(r); }, "dist", msg);
        expectError([&] { e.setRate(r); }, "dist", msg);
        expectError([&] { Exponential::exponential_pdf(1.0, r); }, "dist", msg);
        expectError([&] { Exponential::exponential_cdf(1.0, r); }, "dist", msg);
        expectError([&] { Exponential::exponential_ccdf(1.0, r); }, "dist", msg);
        expectError([&] { Exponential::exponential_inverse_cdf(0.5, r); }, "dist", msg);
        expectError([&] { Exponential::exponential_stats(r, 2); }, "dist", msg);
    }
    EXPECT_EQ(e.getRate(), 2.0);  // refused values are not kept
}

TEST(Exponential, WrittenForms) {
    Exponential e(0.5);
    EXPECT_EQ(e.toString(FORMAT_INI), "distribution = exponential\nrate = 0.5\n");
    EXPECT_EQ(e.toString(FORMAT_XML), "<dist>\n<expodist>\n<mean>2</mean>\n</expodist>\n</dist>\n");
    e.setRate(3.0);  // mean 1/3, which six significant digits do not hold
    EXPECT_EQ(e.toString(FORMAT_XML), "<dist>\n<expodist>\n<mean>0.3333333333333333</mean>\n</expodist>\n</dist>\n");
    EXPECT_EQ(e.toString(FORMAT_XML, DIGITS_SPECIFIED),
              "<dist>\n<expodist>\n<mean>0.333333</mean>\n</expodist>\n</dist>\n");
    e.setRate(1e7);
    EXPECT_EQ(e.toString(FORMAT_INI), "distribution = exponential\nrate = 1e+07\n");
    expectError([&] { e.toString(static_cast<format>(-1)); }, "dist", "Output format not supported by Dists.");
}

// ---------------------------------------------------------------------------
// Normal

TEST(Normal, StandardNormalTableLookUp) {
    struct Case { double z, expected; };
    // Entries of the four-decimal table at z rounded to two decimals, and the
    // two cut-offs at +-3.49.
    const Case cases[] = {{0.0, 0.5},           {1.0, 0.8413},        {1.004, 0.8413},
                          {1.006, 0.8438},      {-1.0, 1.0 - 0.8413}, {-1.004, 1.0 - 0.8413},
                          {1.96, 0.975},        {0.01, 0.504},        {3.49, 0.9998},
                          {3.4901, 1.0},        {-3.49, 1.0 - 0.9998}, {-3.4901, 0.0},
                          {-3.5, 0.0},          {50.0, 1.0},          {-kInf, 0.0},
                          {kInf, 1.0}};
    for (const Case& c : cases) EXPECT_EQ(Normal::standard_normal_cdf(c.z), c.expected) << c.z;
    EXPECT_TRUE(std::isnan(Normal::standard_normal_cdf(kNaN)));

    // Every table step against Phi rounded to four decimals (erfc), at the
    // grid point and 0.004 on either side (same two-decimal rounding).
    for (int k = 0; k <= 349; ++k) {
        const double z = k / 100.0;
        const double p = tablePhi(z);
        for (double dz : {0.0, -0.004, 0.004}) {
            const double zz = z + dz;
            if (zz < 0.0 || zz > 3.49) continue;
            EXPECT_NEAR(Normal::standard_normal_cdf(zz), p, 1e-15) << zz;
            EXPECT_NEAR(Normal::standard_normal_cdf(-zz), 1.0 - p, 1e-15) << -zz;
        }
        EXPECT_NEAR(table_standard_normal_cdf[k], p, 1e-15) << k;
    }
}

TEST(Normal, DensityDistributionQuantile) {
    struct Case { double x, m, s, pdf, cdf; };
    // Density e^(-z^2/2)/(s sqrt(2 pi)); distribution function from the table at z = (x - m)/s.
    const Case cases[] = {{0.0, 0.0, 1.0, 1.0 / std::sqrt(2.0 * kPi), 0.5},
                          {5.0, 3.0, 2.0, std::exp(-0.5) / (2.0 * std::sqrt(2.0 * kPi)), 0.8413},
                          {1.0, 3.0, 2.0, std::exp(-0.5) / (2.0 * std::sqrt(2.0 * kPi)), 1.0 - 0.8413},
                          {6.92, 3.0, 2.0, std::exp(-0.5 * 1.96 * 1.96) / (2.0 * std::sqrt(2.0 * kPi)), 0.975}};
    for (const Case& c : cases) {
        EXPECT_NEAR(Normal::normal_pdf(c.x, c.m, c.s), c.pdf, 1e-15) << c.x;
        EXPECT_NEAR(Normal::normal_cdf(c.x, c.m, c.s), c.cdf, 1e-15) << c.x;
        EXPECT_NEAR(Normal::normal_ccdf(c.x, c.m, c.s), 1.0 - c.cdf, 1e-15) << c.x;
    }
    // A standard deviation of 0 is a point mass at the mean.
    EXPECT_EQ(Normal::normal_cdf(3.0, 3.0, 0.0), 1.0);
    EXPECT_EQ(Normal::normal_cdf(2.9, 3.0, 0.0), 0.0);
    EXPECT_EQ(Normal::normal_cdf(3.1, 3.0, 0.0), 1.0);

    // Quantiles against the published z values; AS 241 is accurate to ~1e-16.
    EXPECT_EQ(Normal::normal_inverse_cdf(0.5, 3.0, 2.0), 3.0);
    EXPECT_NEAR(Normal::normal_inverse_cdf(0.975, 3.0, 2.0), 3.0 + 2.0 * kZ975, 1e-13);
    EXPECT_NEAR(Normal::normal_inverse_cdf(0.025, 3.0, 2.0), 3.0 - 2.0 * kZ975, 1e-13);
    // u at or beyond the ends maps to the extremes, not to the mean:
    // Phi^-1(4.9e-324) is about -38.47, Phi^-1(1 - 2^-53) about 8.21.
    for (double u : {0.0, -0.5}) {
        const double q = Normal::normal_inverse_cdf(u, 0.0, 1.0);
        EXPECT_LT(q, -38.0);
        EXPECT_GT(q, -39.0);
    }
    for (double u : {1.0, 1.5}) {
        const double q = Normal::normal_inverse_cdf(u, 0.0, 1.0);
        EXPECT_GT(q, 8.0);
        EXPECT_LT(q, 8.5);
    }
    Normal n(1.0, 2.0);
    EXPECT_NEAR(n.evalInverseCDF(0.975), 1.0 + 2.0 * kZ975, 1e-13);
    EXPECT_EQ(n.evalCDF(3.0), 0.8413);

    // Standard bivariate normal density: 1/(2 pi) at the origin without
    // correlation; e^(-(1 - 2 rho + 1)/(2 (1 - rho^2)))/(2 pi sqrt(1 - rho^2)) at (1, 1).
    EXPECT_NEAR(Normal::standard_bivariate_normal_pdf(0.0, 0.0, 0.0), 1.0 / (2.0 * kPi), 1e-16);
    EXPECT_NEAR(Normal::standard_bivariate_normal_pdf(1.0, 1.0, 0.5),
                std::exp(-1.0 / 1.5) / (2.0 * kPi * std::sqrt(0.75)), 1e-16);
}

TEST(Normal, PublishedQuantilesSolvePhi) {
    // The table constants used above are the quantiles they claim to be:
    // Phi(z) = 0.5 erfc(-z/sqrt 2) from the C library gives back p. A change of
    // the last printed digit (1e-15) moves Phi by about phi(z) 1e-15, so 1e-15
    // of slack keeps the check sharp while allowing erfc's own rounding.
    EXPECT_NEAR(0.5 * std::erfc(-kZ975 / std::sqrt(2.0)), 0.975, 1e-15);
    EXPECT_NEAR(0.5 * std::erfc(-kZ999 / std::sqrt(2.0)), 0.999, 1e-15);
}

TEST(Normal, Statistics) {
    DistStats st = Normal::normal_stats(0.0, 1.0, 4);
    EXPECT_EQ(st.moments, (std::vector<double>{0.0, 1.0, 0.0, 3.0}));
    EXPECT_EQ(st.kurtosis, 0.0);
    EXPECT_EQ(st.skewness, 0.0);

    // E[(m + s Z)^k] = sum_j C(k, j) m^(k-j) s^j E[Z^j], E[Z^j] = (j-1)!! for even j.
    const double m = 1.5, s = 2.0;
    std::string out = stdoutOf([&] { st = Normal::normal_stats(m, s, 10); });
    expectOneWarning(out, "For normal distribution only computation of first 8 moments is supported.");
    ASSERT_EQ(st.moments.size(), 8u);
    for (int k = 1; k <= 8; ++k) {
        double expected = 0.0, binom = 1.0, dfact = 1.0;
        for (int j = 0; j <= k; ++j) {
            if (j > 0) binom = binom * (k - j + 1) / j;
            if (j % 2 == 0) {
                expected += binom * std::pow(m, k - j) * std::pow(s, j) * dfact;
                dfact *= (j + 1);
            }
        }
        EXPECT_NEAR(st.moments[k - 1], expected, 1e-12 * expected) << k;  // summation order only
    }
    EXPECT_EQ(st.mean, 1.5);
    EXPECT_EQ(st.variance, 4.0);
    EXPECT_DOUBLE_EQ(st.cv, 2.0 / 1.5);
    EXPECT_TRUE(Normal::normal_stats(0.0, 1.0, 0).moments.empty());
    expectError([] { Normal::normal_stats(0.0, -1.0, 2); }, "dist", "Invalid parameter for normal distribution");
}

TEST(Normal, ParametersAndWrittenForms) {
    Normal zero(0.0, 0.0);  // sd 0 is accepted
    EXPECT_EQ(zero.generateVariate(), 0.0);
    const std::string msg = "Invalid parameter for normal distribution";
    const double bad[][2] = {{0.0, -1.0}, {kNaN, 1.0}, {0.0, kNaN}, {kInf, 1.0}, {0.0, kInf}};
    for (const auto& p : bad) expectError([&] { Normal x(p[0], p[1]); }, "dist", msg);
    Normal n(1.5, 2.0);
    expectError([&] { n.setSD(-0.1); }, "dist", msg);
    expectError([&] { n.setMean(kInf); }, "dist", msg);
    EXPECT_EQ(n.getMean(), 1.5);
    EXPECT_EQ(n.getSD(), 2.0);
    EXPECT_EQ(n.toString(FORMAT_INI), "distribution = normal\nmean = 1.5\nvar = 4\n");
    EXPECT_EQ(n.toString(FORMAT_XML), "<dist>\n<normaldist>\n<mean>1.5</mean>\n<std>2</std>\n</normaldist>\n</dist>\n");
    n.setSD(1.0 / 3.0);
    n.setMean(-1234567.0);
    EXPECT_EQ(n.toString(FORMAT_INI), "distribution = normal\nmean = -1234567\nvar = 0.1111111111111111\n");
    EXPECT_EQ(n.toString(FORMAT_INI, DIGITS_SPECIFIED), "distribution = normal\nmean = -1.23457e+06\nvar = 0.111111\n");
    expectError([&] { n.toString(static_cast<format>(2)); }, "dist", "Output format not supported by Dists.");
}

// ---------------------------------------------------------------------------
// Lognormal

TEST(Lognormal, DensityDistributionQuantile) {
    struct Case { double x, mu, sigma, pdf, cdf; };
    // Density e^(-(ln x - mu)^2/(2 sigma^2)) / (x sigma sqrt(2 pi)); distribution
    // function the tabulated Phi at (ln x - mu)/sigma; no mass at or below 0.
    const Case cases[] = {{0.0, 0.0, 1.0, 0.0, 0.0},
                          {-1.0, 0.0, 1.0, 0.0, 0.0},
                          {1.0, 0.0, 1.0, 1.0 / std::sqrt(2.0 * kPi), 0.5},
                          {kE, 1.0, 2.0, 1.0 / (2.0 * kE * std::sqrt(2.0 * kPi)), 0.5},
                          {kE, 0.0, 1.0, std::exp(-0.5) / (kE * std::sqrt(2.0 * kPi)), 0.8413},
                          {std::exp(-1.96), 0.0, 1.0, std::exp(-0.5 * 1.96 * 1.96) / (std::exp(-1.96) * std::sqrt(2.0 * kPi)),
                           1.0 - 0.975}};
    for (const Case& c : cases) {
        EXPECT_NEAR(Lognormal::lognormal_pdf(c.x, c.mu, c.sigma), c.pdf, 1e-14 * (1.0 + c.pdf)) << c.x;
        EXPECT_NEAR(Lognormal::lognormal_cdf(c.x, c.mu, c.sigma), c.cdf, 1e-15) << c.x;
        EXPECT_NEAR(Lognormal::lognormal_ccdf(c.x, c.mu, c.sigma), 1.0 - c.cdf, 1e-15) << c.x;
    }
    EXPECT_DOUBLE_EQ(Lognormal::lognormal_inverse_cdf(0.5, 1.0, 2.0), kE);
    EXPECT_NEAR(Lognormal::lognormal_inverse_cdf(0.975, 0.0, 1.0), std::exp(kZ975), 1e-13);
    // The ends map to the far tails, e^-38.47 and e^8.21, not to e^mu.
    EXPECT_LT(Lognormal::lognormal_inverse_cdf(0.0, 0.0, 1.0), std::exp(-38.0));
    EXPECT_GT(Lognormal::lognormal_inverse_cdf(0.0, 0.0, 1.0), 0.0);
    EXPECT_GT(Lognormal::lognormal_inverse_cdf(1.0, 0.0, 1.0), std::exp(8.0));
    for (double u : {-0.1, 1.1, kNaN}) {
        expectError([&] { Lognormal::lognormal_inverse_cdf(u, 0.0, 1.0); }, "dist", "Invalid value for inverse cdf.");
    }
}

TEST(Lognormal, Statistics) {
    // mu 0, sigma 1: mean e^0.5, variance (e - 1) e, skewness (e + 2) sqrt(e - 1),
    // excess kurtosis e^4 + 2 e^3 + 3 e^2 - 6, E[X^i] = e^(i^2/2).
    Lognormal l(0.0, 1.0);
    const DistStats st = l.getProperties(3);
    EXPECT_DOUBLE_EQ(st.mean, std::exp(0.5));
    EXPECT_DOUBLE_EQ(st.variance, (kE - 1.0) * kE);
    EXPECT_DOUBLE_EQ(st.skewness, (kE + 2.0) * std::sqrt(kE - 1.0));
    EXPECT_DOUBLE_EQ(st.cv, std::sqrt(kE - 1.0));
    EXPECT_DOUBLE_EQ(st.kurtosis, std::pow(kE, 4) + 2.0 * std::pow(kE, 3) + 3.0 * kE * kE - 6.0);
    ASSERT_EQ(st.moments.size(), 3u);
    EXPECT_DOUBLE_EQ(st.moments[0], std::exp(0.5));
    EXPECT_DOUBLE_EQ(st.moments[1], std::exp(2.0));
    EXPECT_DOUBLE_EQ(st.moments[2], std::exp(4.5));
    // mu 1, sigma 0.5: E[X^i] = e^(i + i^2/8); no upper limit on the order.
    const DistStats st2 = Lognormal::lognormal_stats(1.0, 0.5, 12);
    ASSERT_EQ(st2.moments.size(), 12u);
    EXPECT_NEAR(st2.moments[11], std::exp(12.0 + 144.0 / 8.0), 1e-12 * std::exp(30.0));  // exp rounding only
    expectError([] { Lognormal::lognormal_stats(0.0, -1.0, 1); }, "dist",
                "Invalid parameter for lognormal distribution");
}

TEST(Lognormal, ParametersAndWrittenForms) {
    Lognormal zero(0.0, 0.0);
    EXPECT_EQ(zero.generateVariate(), 1.0);  // e^0 with sigma 0
    const std::string msg = "Invalid parameter for lognormal distribution";
    const double bad[][2] = {{0.0, -1.0}, {kNaN, 1.0}, {0.0, kInf}};
    for (const auto& p : bad) expectError([&] { Lognormal x(p[0], p[1]); }, "dist", msg);
    Lognormal l(0.0, 2.0);
    expectError([&] { l.setSigma(-2.0); }, "dist", msg);
    expectError([&] { l.setMu(kNaN); }, "dist", msg);
    EXPECT_EQ(l.getMu(), 0.0);
    EXPECT_EQ(l.getSigma(), 2.0);
    EXPECT_EQ(l.toString(FORMAT_INI), "distribution = lognormal\nmu = 0.000000\nsigma2 = 4.000000\n");
    EXPECT_EQ(l.toString(FORMAT_XML),
              "<dist>\n<lognormaldist>\n<mu>0.000000</mu>\n<sigma>2.000000</sigma>\n</lognormaldist>\n</dist>\n");
    l.setMu(-1.0 / 3.0);
    l.setSigma(1e-4);
    // sigma^2 = 1e-8 has no digit among six decimals.
    EXPECT_EQ(l.toString(FORMAT_INI), "distribution = lognormal\nmu = -0.3333333333333333\nsigma2 = 1e-08\n");
    EXPECT_EQ(l.toString(FORMAT_INI, DIGITS_SPECIFIED), "distribution = lognormal\nmu = -0.333333\nsigma2 = 0.000000\n");
    expectError([&] { l.toString(static_cast<format>(3)); }, "dist", "Output format not supported by Dists.");
}

// ---------------------------------------------------------------------------
// Johnson

TEST(Johnson, FamilyKeywords) {
    struct Case { const char* keyword; dist_johnson_family family; };
    const Case cases[] = {{"SL", JOHNSON_SL}, {"SB", JOHNSON_SB}, {"SU", JOHNSON_SU}, {"SN", JOHNSON_SN}};
    for (const Case& c : cases) {
        EXPECT_EQ(Johnson::getJohnsonType(std::string(c.keyword)), c.family);
        EXPECT_EQ(Johnson::getJohnsonType(c.family), c.keyword);
    }
    EXPECT_EQ(static_cast<int>(JOHNSON_SU), 2);
    EXPECT_EQ(static_cast<int>(JOHNSON_SB), 1);
    for (const char* k : {"sb", "SB ", "", "SX"}) {
        expectError([&] { Johnson::getJohnsonType(std::string(k)); }, "dist", "Unknown type of Johnson distribution.");
    }
    expectError([] { Johnson::getJohnsonType(static_cast<dist_johnson_family>(4)); }, "dist",
                 "Unknown type of Johnson distribution.");
}

TEST(Johnson, Transformation) {
    struct Case { double y; dist_johnson_family f; double g; };
    // ln y, ln(y/(1-y)) (0 outside (0, 1)), asinh y, y.
    const Case cases[] = {{kE, JOHNSON_SL, 1.0},          {0.25, JOHNSON_SB, std::log(1.0 / 3.0)},
                          {0.0, JOHNSON_SB, 0.0},         {1.0, JOHNSON_SB, 0.0},
                          {2.0, JOHNSON_SU, std::asinh(2.0)}, {-2.0, JOHNSON_SU, std::asinh(-2.0)},
                          {-1e9, JOHNSON_SU, std::asinh(-1e9)}, {-0.7, JOHNSON_SN, -0.7}};
    for (const Case& c : cases) {
        EXPECT_NEAR(Johnson::johnson_transformation(c.y, c.f), c.g, 1e-14 * (1.0 + std::fabs(c.g))) << c.y;
    }
    const auto bad = static_cast<dist_johnson_family>(9);
    const std::string msg = "Unknown family for Johnson translation system.";
    expectError([&] { Johnson::johnson_transformation(0.5, bad); }, "dist", msg);
    expectError([&] { Johnson::johnson_pdf(0.5, bad, 0, 1, 1, 0); }, "dist", msg);
    expectError([&] { Johnson::johnson_cdf(0.5, bad, 0, 1, 1, 0); }, "dist", msg);
    expectError([&] { Johnson::johnson_inverse_cdf(0.5, bad, 0, 1, 1, 0); }, "dist", msg);
    expectError([&] { Johnson::johnson_stats(bad, 0, 1, 1, 0, 2); }, "dist", msg);
}

TEST(Johnson, DensityDistributionQuantile) {
    struct Case { dist_johnson_family f; double gamma, delta, lambda, xi, x, pdf, cdf; };
    const double s2pi = std::sqrt(2.0 * kPi);
    const Case cases[] = {
        // SB on (0, 1), gamma 0, delta 1: no mass at the ends, median 0.5;
        // at 0.25 z = ln(1/3) and the factor is 1/(0.25 * 0.75).
        {JOHNSON_SB, 0, 1, 1, 0, 0.0, 0.0, 0.0},
        {JOHNSON_SB, 0, 1, 1, 0, 1.0, 0.0, 1.0},
        {JOHNSON_SB, 0, 1, 1, 0, 0.5, 4.0 / s2pi, 0.5},
        // z = -1.0986 is looked up at -1.10 (two decimals): 1 - 0.8643.
        {JOHNSON_SB, 0, 1, 1, 0, 0.25, (16.0 / 3.0) / s2pi * std::exp(-0.5 * std::pow(std::log(3.0), 2)),
         1.0 - 0.8643},
        // SN with gamma 0, delta 1, lambda 2, xi 3 is N(3, 2^2).
        {JOHNSON_SN, 0, 1, 2, 3, 3.0, 1.0 / (2.0 * s2pi), 0.5},
        {JOHNSON_SN, 0, 1, 2, 3, 5.0, std::exp(-0.5) / (2.0 * s2pi), 0.8413},
        // SL with gamma 0, delta 1, lambda 1, xi 0 is the lognormal law (0, 1).
        {JOHNSON_SL, 0, 1, 1, 0, 0.0, 0.0, 0.0},
        {JOHNSON_SL, 0, 1, 1, 0, kE, std::exp(-0.5) / (kE * s2pi), 0.8413},
        // SU: z = 0.5 + 2 asinh(x) = 1 at x = sinh(0.25); density
        // (2 / sqrt(2 pi)) e^(-1/2) / sqrt(x^2 + 1).
        {JOHNSON_SU, 0.5, 2, 1, 0, std::sinh(0.25), 2.0 / s2pi * std::exp(-0.5) / std::cosh(0.25), 0.8413},
        // SU far below its centre: y = 1 - 1e9 gives z = asinh(y), far in the
        // lower tail (the plain ln(sqrt(y^2 + 1) + y) would round to ln 0).
        {JOHNSON_SU, 0, 1, 1, 1e9, 1.0, 0.0, 0.0},
        // Transforms that overflow or underflow sit at the lower end of the
        // law: SL just above xi with (x - xi)/lambda = 1e-600 rounding to 0
        // (ln 0 = -inf), and SU with (x - xi)/lambda = -1e318 = -inf, both at
        // x >= 0. The distribution function is Phi(-inf) = 0 and the density
        // 0 (not 1 from the sign of x, not inf times 0).
        {JOHNSON_SL, 0, 1, 1e300, 0, 1e-300, 0.0, 0.0},
        {JOHNSON_SU, 0, 1, 1e-10, 1e308, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Johnson::johnson_pdf(c.x, c.f, c.gamma, c.delta, c.lambda, c.xi), c.pdf, 1e-14) << c.x;
        EXPECT_NEAR(Johnson::johnson_cdf(c.x, c.f, c.gamma, c.delta, c.lambda, c.xi), c.cdf, 1e-15) << c.x;
        EXPECT_NEAR(Johnson::johnson_ccdf(c.x, c.f, c.gamma, c.delta, c.lambda, c.xi), 1.0 - c.cdf, 1e-15) << c.x;
    }
    // SB just inside the upper end, where (x - xi)/lambda rounds to 1: all mass lies below.
    EXPECT_EQ(Johnson::johnson_cdf(-1e-17, JOHNSON_SB, 0, 1, 1, -1), 1.0);

    // Quantile: the value at z = Phi^-1(u), x = xi + lambda g^-1((z - gamma)/delta).
    EXPECT_DOUBLE_EQ(Johnson::johnson_inverse_cdf(0.5, JOHNSON_SB, 0, 1, 1, 0), 0.5);
    EXPECT_DOUBLE_EQ(Johnson::johnson_inverse_cdf(0.5, JOHNSON_SN, 0, 1, 2, 3), 3.0);
    EXPECT_NEAR(Johnson::johnson_inverse_cdf(kPhi1, JOHNSON_SU, 0.5, 2, 1.5, -1), -1.0 + 1.5 * std::sinh(0.25), 1e-14);
    EXPECT_NEAR(Johnson::johnson_inverse_cdf(0.975, JOHNSON_SL, 0.5, 2, 1.5, 1),
                1.0 + 1.5 * std::exp((kZ975 - 0.5) / 2.0), 1e-13);
    const double b = std::exp((kZ975 - 0.5) / 2.0);
    EXPECT_NEAR(Johnson::johnson_inverse_cdf(0.975, JOHNSON_SB, 0.5, 2, 1.5, 1), 1.0 + 1.5 * b / (b + 1.0), 1e-14);
    // The ends map to the far tails (z about -38.47 and 8.21), not to z = 0.
    EXPECT_LT(Johnson::johnson_inverse_cdf(0.0, JOHNSON_SN, 0, 1, 1, 0), -38.0);
    EXPECT_GT(Johnson::johnson_inverse_cdf(1.0, JOHNSON_SN, 0, 1, 1, 0), 8.0);
    EXPECT_LT(Johnson::johnson_inverse_cdf(0.0, JOHNSON_SB, 0, 1, 1, 0), 1e-15);  // lower end 0
    EXPECT_GT(Johnson::johnson_inverse_cdf(1.0, JOHNSON_SB, 0, 1, 1, 0), 0.9997);  // Phi^-1 -> logistic(8.21)
    // A steep SB law: e^w overflows, the quantile is still the end of the support.
    EXPECT_EQ(Johnson::johnson_inverse_cdf(1.0, JOHNSON_SB, 0, 0.001, 1, 0), 1.0);
    EXPECT_EQ(Johnson::johnson_inverse_cdf(0.0, JOHNSON_SB, 0, 0.001, 1, 0), 0.0);
    for (double u : {1.2, -0.1, kNaN}) {
        expectError([&] { Johnson::johnson_inverse_cdf(u, JOHNSON_SU, 0, 1, 1, 0); }, "dist",
                    "Invalid value for inverse cdf.");
    }
}

TEST(Johnson, StatisticsAgainstIntegration) {
    struct Case { dist_johnson_family f; double gamma, delta, lambda, xi; };
    const Case cases[] = {{JOHNSON_SL, 0.5, 2.0, 1.5, 1.0},  {JOHNSON_SU, 0.5, 2.0, 1.5, -1.0},
                          {JOHNSON_SU, -1.0, 3.0, 2.0, 0.5}, {JOHNSON_SN, 0.5, 2.0, 1.5, 1.0},
                          {JOHNSON_SB, 0.5, 2.0, 1.5, 1.0},  {JOHNSON_SB, -0.8, 1.2, 3.0, -2.0},
                          // Small deltas: the density is a spike at each end
                          // (5e22 near 0 for delta 0.05), which a rule over x
                          // missed (variance 4.95e16 on [0, 1]).
                          {JOHNSON_SB, 0.0, 0.05, 1.0, 0.0},  {JOHNSON_SB, 0.0, 0.3, 1.0, 0.0},
                          {JOHNSON_SB, 2.0, 0.5, 1.0, 0.0},   {JOHNSON_SB, 0.2, 20.0, 1.0, 0.0}};
    for (const Case& c : cases) {
        // The value of X at standard normal z.
        auto x = [&](double z) {
            const double w = (z - c.gamma) / c.delta;
            switch (c.f) {
                case JOHNSON_SL: return c.xi + c.lambda * std::exp(w);
                case JOHNSON_SB: return c.xi + c.lambda / (1.0 + std::exp(-w));
                case JOHNSON_SU: return c.xi + c.lambda * std::sinh(w);
                default: return c.xi + c.lambda * w;
            }
        };
        // The statistics are those of the whole law, whose mass beyond |z| =
        // 12 is below 1e-32 (the SB statistics left out the 0.2 percent
        // beyond the quantiles of 0.001 and 0.999).
        const double lo = -12.0, hi = 12.0;
        const double m = normalExpectation(x, lo, hi);
        double mu[5];
        for (int k = 2; k <= 4; ++k) mu[k] = normalExpectation([&](double z) { return std::pow(x(z) - m, k); }, lo, hi);
        double raw[5];
        for (int k = 1; k <= 4; ++k) raw[k] = normalExpectation([&](double z) { return std::pow(x(z), k); }, lo, hi);

        const DistStats st = Johnson::johnson_stats(c.f, c.gamma, c.delta, c.lambda, c.xi, 4);
        // Agreement to rounding, and ten times that for the quantities built
        // from several integrals.
        const double rel = 1e-9;
        const double sd = std::sqrt(mu[2]);
        SCOPED_TRACE(Johnson::getJohnsonType(c.f) + " gamma " + std::to_string(c.gamma));
        EXPECT_NEAR(st.mean, m, rel * (std::fabs(m) + sd));
        EXPECT_NEAR(st.variance, mu[2], rel * mu[2]);
        EXPECT_NEAR(st.skewness, mu[3] / std::pow(sd, 3), rel * 10.0 * (1.0 + std::fabs(mu[3] / std::pow(sd, 3))));
        EXPECT_NEAR(st.kurtosis, mu[4] / (mu[2] * mu[2]) - 3.0, rel * 10.0 * mu[4] / (mu[2] * mu[2]));
        EXPECT_NEAR(st.cv, sd / m, rel * 10.0 * std::fabs(sd / m));
        ASSERT_EQ(st.moments.size(), 4u);
        for (int k = 1; k <= 4; ++k) {
            const double scale = std::pow(std::fabs(m) + sd, k);
            EXPECT_NEAR(st.moments[k - 1], raw[k], rel * 10.0 * scale) << k;
        }
    }
}

TEST(Johnson, SbStatisticsAreThoseOfTheWholeLaw) {
    // Against the composite Gauss-Legendre rule of sb_moment_reference.h:
    // small deltas (a near step at z = gamma), a step in the tail (gamma 5,
    // delta 0.01: the law lies within 1e-200 of 0 for all z below 3),
    // a law squeezed towards its lower end (gamma 9, delta 0.5: mean
    // 1.1e-7), a nearly linear one (delta 20), and scales and locations
    // other than 1 and 0. The SB(0, 1) law has mean 0.5 and variance
    // 0.0433790 (the statistics between the quantiles of 0.001 and 0.999
    // gave 0.499000 and 0.042946), SB(0, 0.01) variance 0.246 (not 0.06).
    struct Case { double gamma, delta, lambda, xi; };
    const Case cases[] = {{0.0, 1.0, 1.0, 0.0},  {0.0, 0.01, 1.0, 0.0}, {0.0, 0.1, 1.0, 0.0},   {1.0, 0.1, 1.0, 0.0},
                          {0.5, 2.0, 1.5, 1.0},  {-0.8, 1.2, 3.0, -2.0}, {2.0, 0.5, 1.0, 0.0},  {3.0, 0.01, 2.0, -1.0},
                          {1.5, 0.1, 0.5, 3.0},  {5.0, 0.01, 1.0, 0.0}, {9.0, 0.5, 1.0, 0.0},   {0.2, 20.0, 1.0, 0.0},
                          {-2.0, 0.1, 4.0, 10.0}, {0.3, 0.05, -2.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gamma) + " " + std::to_string(c.delta) + " " + std::to_string(c.lambda) + " " +
                     std::to_string(c.xi));
        const testutil::SbMoments ref = testutil::sbReference(c.gamma, c.delta, c.lambda, c.xi);
        const DistStats st = Johnson::johnson_stats(JOHNSON_SB, c.gamma, c.delta, c.lambda, c.xi, 4);
        EXPECT_NEAR(st.mean, ref.mean, 1e-9 * std::fabs(ref.mean));
        EXPECT_NEAR(st.variance, ref.variance, 1e-9 * ref.variance);
        EXPECT_NEAR(st.skewness, ref.skewness(), 1e-9 * (1.0 + std::fabs(ref.skewness())));
        EXPECT_NEAR(st.kurtosis, ref.kurtosis(), 1e-9 * (3.0 + ref.kurtosis()));
        // The raw moments from the mean and central moments, each within
        // 1e-9 of the sum of the magnitudes of its terms.
        const double m = ref.mean, v = ref.variance, a = std::fabs(m);
        const double raw[4] = {m, v + m * m, m * m * m + 3.0 * v * m + ref.mu3,
                               m * m * m * m + 4.0 * ref.mu3 * m + 6.0 * v * m * m + ref.mu4};
        const double size[4] = {a, v + a * a, a * a * a + 3.0 * v * a + std::fabs(ref.mu3),
                                a * a * a * a + 4.0 * std::fabs(ref.mu3) * a + 6.0 * v * a * a + ref.mu4};
        ASSERT_EQ(st.moments.size(), 4u);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(st.moments[k], raw[k], 1e-9 * size[k]) << k;
        // The scale and the location act exactly: mean xi + lambda m and
        // variance lambda^2 v of the law on [0, 1].
        const DistStats unit = Johnson::johnson_stats(JOHNSON_SB, c.gamma, c.delta, 1.0, 0.0, 0);
        EXPECT_DOUBLE_EQ(st.mean, c.xi + c.lambda * unit.mean);
        EXPECT_DOUBLE_EQ(st.variance, c.lambda * c.lambda * unit.variance);
    }
    // The figures of the README.
    EXPECT_NEAR(Johnson::johnson_stats(JOHNSON_SB, 0.0, 1.0, 1.0, 0.0, 0).variance, 0.0433790, 5e-8);
    EXPECT_NEAR(testutil::sbReference(0.0, 1.0, 1.0, 0.0).variance, 0.0433790, 5e-8);
}

TEST(Johnson, SbStatisticsInTheirClosedForms) {
    // gamma 0: the law is symmetric about xi + lambda / 2, for every delta.
    for (double delta : {0.01, 0.1, 1.0, 20.0, 1e8}) {
        SCOPED_TRACE(delta);
        const DistStats st = Johnson::johnson_stats(JOHNSON_SB, 0.0, delta, 2.0, 1.0, 0);
        EXPECT_NEAR(st.mean, 2.0, 1e-15);
        EXPECT_NEAR(st.skewness, 0.0, 1e-12);
    }
    // delta near 0: the law of xi + lambda B, B = 1 with probability
    // p = P(Z > gamma), whose variance is lambda^2 p (1 - p), skewness
    // (1 - 2p) / sqrt(p (1 - p)) and kurtosis 1 / (p (1 - p)) - 6. The step's
    // width changes the moments by O(delta) (E[s(W)^2] is p - delta phi(gamma)
    // to first order): 1e-12 here.
    for (double gamma : {1.0, -0.5, 3.0}) {
        SCOPED_TRACE(gamma);
        const double p = 0.5 * std::erfc(gamma / std::sqrt(2.0)), q = p * (1.0 - p);
        const DistStats st = Johnson::johnson_stats(JOHNSON_SB, gamma, 1e-12, 3.0, -1.0, 0);
        EXPECT_NEAR(st.mean, -1.0 + 3.0 * p, 1e-9 * std::fabs(-1.0 + 3.0 * p));
        EXPECT_NEAR(st.variance, 9.0 * q, 1e-9 * 9.0 * q);
        EXPECT_NEAR(st.skewness, (1.0 - 2.0 * p) / std::sqrt(q), 1e-9 * std::fabs((1.0 - 2.0 * p) / std::sqrt(q)));
        EXPECT_NEAR(st.kurtosis, 1.0 / q - 6.0, 1e-9 * (1.0 / q));
    }
    // delta large: s(w0 + z / delta) = s(w0) + s'(w0) z / delta + O(1 /
    // delta^2), so the variance is (s'(w0) / delta)^2 within a relative
    // O(1 / delta^2); s'(w0) = s(w0) (1 - s(w0)), w0 = -gamma / delta. The
    // difference of two values of s would have kept 8 digits of a spread of
    // 1e-8 and none of 1e-16.
    for (double w0 : {0.0, -1.0, 2.0}) {
        const double delta = 1e8, s = 1.0 / (1.0 + std::exp(-w0)), slope = s * (1.0 - s) / delta;
        const DistStats st = Johnson::johnson_stats(JOHNSON_SB, -w0 * delta, delta, 1.0, 0.0, 0);
        EXPECT_NEAR(st.variance, slope * slope, 1e-12 * slope * slope) << w0;
    }
}

TEST(Johnson, SbMirrorImagesHaveOneVarianceAndOppositeSkewness) {
    // SB(-gamma, delta) is the law of 2 xi + lambda - X for X of SB(gamma,
    // delta) (s(-w) = 1 - s(w), Z and -Z of one law): the same variance and
    // kurtosis, the opposite skewness, the mean reflected about the middle
    // of the support. The law of a negative delta is that of -gamma, -delta.
    // SB(-9, 0.5) lies within 1.2e-7 of its upper end, where the values
    // themselves keep 7 digits of their deviations from the mean; its
    // variance is that of SB(9, 0.5) to the last digit.
    struct Case { double gamma, delta, lambda, xi; };
    for (const Case& c : {Case{9.0, 0.5, 1.0, 0.0}, Case{0.3, 0.05, 2.0, 1.0}, Case{5.0, 0.01, 1.0, 0.0},
                          Case{30.0, 0.3, 1.0, 0.0}}) {
        SCOPED_TRACE(c.gamma);
        const DistStats st = Johnson::johnson_stats(JOHNSON_SB, c.gamma, c.delta, c.lambda, c.xi, 0);
        const DistStats mirror = Johnson::johnson_stats(JOHNSON_SB, -c.gamma, c.delta, c.lambda, c.xi, 0);
        EXPECT_EQ(mirror.variance, st.variance);
        EXPECT_EQ(mirror.skewness, -st.skewness);
        EXPECT_EQ(mirror.kurtosis, st.kurtosis);
        EXPECT_NEAR(mirror.mean, 2.0 * c.xi + c.lambda - st.mean, 1e-15 * (std::fabs(c.xi) + std::fabs(c.lambda)));
        const DistStats negative = Johnson::johnson_stats(JOHNSON_SB, c.gamma, -c.delta, c.lambda, c.xi, 0);
        EXPECT_EQ(negative.mean, mirror.mean);
        EXPECT_EQ(negative.variance, mirror.variance);
    }
    const testutil::SbMoments ref = testutil::sbReference(9.0, 0.5, 1.0, 0.0);
    const DistStats upper = Johnson::johnson_stats(JOHNSON_SB, -9.0, 0.5, 1.0, 0.0, 0);
    EXPECT_NEAR(1.0 - upper.mean, ref.mean, 1e-9 * ref.mean);
    EXPECT_NEAR(upper.variance, ref.variance, 1e-9 * ref.variance);
}

TEST(Johnson, SbLawsSqueezedTowardsAnEndHaveTheShapeOfTheirLognormalLimit) {
    // For a large gamma / delta the SB law lies near xi: with W = (Z - gamma)
    // / delta, s(W) = e^W (1 - e^W + ...), so X is xi + lambda e^W, lognormal
    // of sigma = 1 / delta and median lambda e^(-gamma / delta), within a
    // relative k e^(-gamma / delta + (2 k + 1) / (2 delta^2)) in its moments
    // of order k <= 4 (below 1e-80 for every case here). With w = e^(1 /
    // delta^2): mean lambda e^(-gamma / delta) sqrt(w), variance lambda^2
    // e^(-2 gamma / delta) w (w - 1), skewness (w + 2) sqrt(w - 1), kurtosis
    // w^4 + 2 w^3 + 3 w^2 - 6 (formed here in long double). The powers of the
    // deviations underflowed: SB(190, 1) had kurtosis -3, SB(250, 1)
    // skewness 0 and kurtosis -3, SB(245, 1) skewness 6.1848758 (subnormal
    // products), SB(100, 0.5) kurtosis -3, SB(360, 1) a variance of no digit
    // (about 9.5e-313: a subnormal number, which holds it to 5e-12), and the
    // law of scale 1e300 was refused. SB(80, 0.08) reaches beyond |z| = 40:
    // its fourth moment is that of e^(12.5 Z), whose integrand peaks at z =
    // 50. SB(7e6, 1e4) is a narrow law (sigma 1e-4) whose deviations, about
    // 1e-308 in the unit of lambda, are all but subnormal. The skewness and
    // kurtosis are held to 1e-11 of 1 + |skewness| and of kurtosis + 3, the
    // scales of the integrals they come from.
    struct Case { double gamma, delta, lambda; };
    const Case cases[] = {{190.0, 1.0, 1.0},   {245.0, 1.0, 1.0},    {250.0, 1.0, 1e100},
                          {360.0, 1.0, 1.0},   {1000.0, 1.0, 1e300}, {100.0, 0.5, 1.0},
                          {80.0, 0.08, 1e300}, {7e6, 1e4, 1e300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gamma) + " " + std::to_string(c.delta) + " " + std::to_string(c.lambda));
        const long double s2 = 1.0L / ((long double)c.delta * c.delta), w = std::exp(s2), wm1 = std::expm1(s2);
        const long double median = (long double)c.lambda * std::exp(-(long double)c.gamma / c.delta);
        const double mean = double(median * std::sqrt(w)), variance = double(median * median * w * wm1);
        const double skewness = double((w + 2) * std::sqrt(wm1));
        const double kurtosis = double(w * w * w * w + 2 * w * w * w + 3 * w * w - 6);
        const DistStats st = Johnson::johnson_stats(JOHNSON_SB, c.gamma, c.delta, c.lambda, 0.0, 0);
        EXPECT_NEAR(st.mean, mean, 1e-11 * mean);
        EXPECT_NEAR(st.variance, variance, std::max(1e-11 * variance, 1e-323));
        EXPECT_NEAR(st.skewness, skewness, 1e-11 * (1.0 + skewness));
        EXPECT_NEAR(st.kurtosis, kurtosis, 1e-11 * (3.0 + kurtosis));
    }
    // A law within 1e-347 of xi has a variance below the smallest double for
    // lambda 1 (about 1e-347 squared): it is the single value of its mean.
    const DistStats tiny = Johnson::johnson_stats(JOHNSON_SB, 800.0, 1.0, 1.0, 0.0, 0);
    EXPECT_EQ(tiny.variance, 0.0);
    EXPECT_EQ(tiny.skewness, 0.0);
    EXPECT_EQ(tiny.kurtosis, 0.0);
}

TEST(Johnson, CentralMomentsOfEveryUnit) {
    // Laws whose variance is a number while lambda^2 overflows or the
    // deviations in the unit of lambda underflow (each was refused with the
    // parameter message or had variance 0). A large delta makes the law all
    // but normal: for SB, s(w0 + Z / delta) = s(w0) + s'(w0) Z / delta + ...,
    // variance (lambda s(w0) (1 - s(w0)) / delta)^2 within a relative
    // O(1 / delta^2), w0 = -gamma / delta; for SU, lambda sinh(Z / delta) is
    // lambda Z / delta within as much (SU(0, d, lambda) has variance
    // lambda^2 (w - 1) (w + 1) / 2, w = e^(1 / d^2)); for SL, lambda
    // e^(-gamma / delta) e^(Z / delta) has variance lambda^2 e^(-2 gamma /
    // delta) w (w - 1), here formed in long double.
    const double s2 = 1.0 / (1.0 + std::exp(2.0));  // s(-2)
    const long double e = std::exp(1.0L);
    struct Case { dist_johnson_family f; double gamma, delta, lambda, variance; };
    const Case cases[] = {
        {JOHNSON_SB, 0.0, 1e160, 1e160, 0.0625},
        {JOHNSON_SB, 0.0, 1e308, 1e308, 0.0625},
        {JOHNSON_SB, 2e160, 1e160, 1e160, std::pow(s2 * (1.0 - s2), 2)},
        {JOHNSON_SB, 0.0, 1e10, 1e160, 6.25e298},
        {JOHNSON_SU, 0.0, 1e10, 1e160, 1e300},
        {JOHNSON_SU, 0.0, 1e160, 1e160, 1.0},
        {JOHNSON_SL, 0.0, 1e200, 1e200, 1.0},
        {JOHNSON_SL, 200.0, 1.0, 1e160, double(1e320L * std::exp(-400.0L) * e * (e - 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Johnson::getJohnsonType(c.f) + " " + std::to_string(c.gamma) + " " + std::to_string(c.delta));
        const DistStats st = Johnson::johnson_stats(c.f, c.gamma, c.delta, c.lambda, 0.0, 0);
        EXPECT_NEAR(st.variance, c.variance, 1e-13 * c.variance);
    }

    // SB(0, 1) of scale 1e103 about 0: lambda^3 overflows while the third
    // central moment is 0 (the law is symmetric), so the third raw moment is
    // 0 but for the rounding of the integrals; the fourth, lambda^4 E[(s -
    // 1/2)^4] (about 4e409), overflows. The variance is lambda^2 0.0433790.
    // SU(0, 1) likewise: lambda^3 times a third moment of exactly 0.
    Johnson sb(0.0, 1.0, 1e103, -0.5e103, JOHNSON_SB);
    const DistStats three = sb.getProperties(3);
    ASSERT_EQ(three.moments.size(), 3u);
    EXPECT_NEAR(three.mean, 0.0, 1e-13 * 1e103);
    EXPECT_NEAR(three.moments[1], 0.0433790e206, 5e-8 * 1e206);
    EXPECT_NEAR(three.moments[2], 0.0, 1e-12 * 1.25e308);
    expectError([&] { sb.getProperties(4); }, "dist",
                "The moment of order 4 of the Johnson distribution is beyond the range of double.");
    const DistStats su = Johnson::johnson_stats(JOHNSON_SU, 0.0, 1.0, 1e103, 0.0, 3);
    EXPECT_EQ(su.moments[2], 0.0);
    EXPECT_NEAR(su.variance, 1e206 * (e * e - 1) / 2, 1e-14 * su.variance);
}

TEST(Johnson, ScaleDecidesNoStatisticButTheMomentsThatOverflow) {
    // The skewness and kurtosis do not depend on lambda: an SU law of scale
    // 1e78 has the variance (lambda^2 / 2) (w - 1) (w cosh(2 O) + 1), about
    // 3.5e155 (here formed in long double), and the shape of scale 1 (which
    // StatisticsAgainstIntegration checks), while its fourth central moment
    // (about 1e311) overflows: only the raw moments of the orders that
    // overflow are refused, by their order.
    struct Case { dist_johnson_family f; double gamma, delta, lambda; unsigned firstOverflow; };
    const Case cases[] = {{JOHNSON_SU, 0.5, 2.0, 1e78, 4}, {JOHNSON_SU, 0.5, 2.0, -1e78, 4},
                          {JOHNSON_SU, -1.0, 3.0, 1e110, 3}, {JOHNSON_SL, 0.5, 2.0, 1e100, 4},
                          {JOHNSON_SN, 0.5, 2.0, 1e100, 4}, {JOHNSON_SB, 0.5, 2.0, 1e100, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Johnson::getJohnsonType(c.f) + " " + std::to_string(c.lambda));
        Johnson j(c.gamma, c.delta, c.lambda, -1.0, c.f);
        const DistStats st = j.getProperties(c.firstOverflow - 1);
        const DistStats unit = Johnson::johnson_stats(c.f, c.gamma, c.delta, 1.0, 0.0, 0);
        EXPECT_EQ(st.skewness, std::copysign(1.0, c.lambda) * unit.skewness);
        EXPECT_EQ(st.kurtosis, unit.kurtosis);
        EXPECT_NEAR(st.variance, c.lambda * c.lambda * unit.variance, 1e-15 * st.variance);
        EXPECT_EQ(st.moments.size(), c.firstOverflow - 1);
        expectError([&] { j.getProperties(c.firstOverflow); }, "dist",
                    "The moment of order " + std::to_string(c.firstOverflow) +
                        " of the Johnson distribution is beyond the range of double.");
    }
    const long double w = std::exp(0.25L), o = 0.25L, lambda = 1e78L;
    const long double variance = lambda * lambda / 2 * (w - 1) * (w * std::cosh(2 * o) + 1);
    EXPECT_NEAR(Johnson::johnson_stats(JOHNSON_SU, 0.5, 2.0, 1e78, -1.0, 0).variance, double(variance),
                1e-13 * double(variance));

    // SU(300, 1): sinh(3 O) overflows, the variance does not; for large O the
    // law is a mirrored SL law, of skewness -(w + 2) sqrt(w - 1) and
    // kurtosis w^4 + 2 w^3 + 3 w^2 - 6 (w = e; the terms left out are
    // e^-600 of these). SU(0, 0.08): w = e^156.25, the fourth central moment
    // (about w^8 / 8) overflows while the kurtosis (about w^4) does not; it
    // is (w^2 P + 4 w^2 (w + 2) + 3 (2 w + 1)) / (2 (w + 1)^2) - 3, P = w^4 +
    // 2 w^3 + 3 w^2 - 3, formed here in long double.
    const double e = std::exp(1.0);
    for (double gamma : {300.0, -300.0}) {
        const DistStats su = Johnson::johnson_stats(JOHNSON_SU, gamma, 1.0, 1.0, 0.0, 2);
        const double skew = -std::copysign(1.0, gamma) * (e + 2.0) * std::sqrt(e - 1.0);
        EXPECT_NEAR(su.skewness, skew, 1e-14 * std::fabs(skew)) << gamma;
        EXPECT_NEAR(su.kurtosis, std::pow(e, 4) + 2 * std::pow(e, 3) + 3 * e * e - 6.0, 1e-13 * 111.0) << gamma;
    }
    const long double v = std::exp(156.25L);
    const long double p = v * v * v * v + 2 * v * v * v + 3 * v * v - 3;
    const double kurtosis = double((v * v * p + 4 * v * v * (v + 2) + 3 * (2 * v + 1)) / (2 * (v + 1) * (v + 1)) - 3);
    EXPECT_NEAR(Johnson::johnson_stats(JOHNSON_SU, 0.0, 0.08, 1.0, 0.0, 2).kurtosis, kurtosis, 1e-12 * kurtosis);
}

TEST(Johnson, SlAndSuLawsOfLargeDeltaAreNearlyNormal) {
    // lambda sinh(Z / d) and lambda e^(Z / d) for Z standard normal: with
    // x = 1 / d^2 and lambda = d, SU(0, d) has variance (w - 1) d^2 (w + 1) /
    // 2 = 1 + x + O(x^2) (w = e^x), kurtosis 4 x (1 + O(x)), skewness 0;
    // SU(1, d) skewness -3 / d^2 (1 + O(x)) (lambda sinh(Y / d) = Y + Y^3 /
    // (6 d^2) + ..., Y = Z - 1); SL(0, d) variance d^2 w (w - 1) = 1 + 3 x /
    // 2 + O(x^2), skewness 3 / d (1 + O(x)) and kurtosis 16 x (1 + O(x))
    // (the lognormal forms at w - 1 = x + x^2 / 2 + ...). w - 1 taken from the
    // rounded w kept none of its digits at d = 1e8: SU(0, 1e8) had variance 0
    // (0.977 at d = 2e7, 1.0000889 at d = 1e6), and the kurtosis lost its
    // digits to the subtraction of 3. Beyond d = 1e154, x underflows: the
    // variance is 1 and the kurtosis 0 (4 x, below the smallest double),
    // while the SL skewness 3 / d is a number.
    for (double d : {1e6, 2e7, 1e8, 1e150, 1e200}) {
        SCOPED_TRACE(d);
        const double x = 1.0 / (d * d);
        const DistStats su = Johnson::johnson_stats(JOHNSON_SU, 0.0, d, d, 0.0, 0);
        EXPECT_NEAR(su.variance, 1.0 + x, 1e-15);
        EXPECT_NEAR(su.kurtosis, 4.0 * x, 1e-9 * 4.0 * x);
        EXPECT_EQ(su.skewness, 0.0);
        const DistStats skewed = Johnson::johnson_stats(JOHNSON_SU, 1.0, d, d, 0.0, 0);
        EXPECT_NEAR(skewed.skewness, -3.0 * x, 1e-9 * 3.0 * x);
        const DistStats sl = Johnson::johnson_stats(JOHNSON_SL, 0.0, d, d, 0.0, 0);
        EXPECT_NEAR(sl.variance, 1.0 + 1.5 * x, 1e-15);
        EXPECT_NEAR(sl.skewness, 3.0 / d, 1e-9 * 3.0 / d);
        EXPECT_NEAR(sl.kurtosis, 16.0 * x, 1e-9 * 16.0 * x);
    }
}

TEST(Johnson, ClosedFormsAndSkewnessSign) {
    // SN (0, 1, 2, 3) is N(3, 4).
    const DistStats sn = Johnson::johnson_stats(JOHNSON_SN, 0, 1, 2, 3, 2);
    EXPECT_EQ(sn.mean, 3.0);
    EXPECT_EQ(sn.variance, 4.0);
    EXPECT_EQ(sn.skewness, 0.0);
    EXPECT_EQ(sn.kurtosis, 0.0);
    EXPECT_EQ(sn.moments, (std::vector<double>{3.0, 13.0}));
    // SU laws lean against the sign of gamma: positive skewness for gamma < 0,
    // negative for gamma > 0, none for gamma = 0.
    EXPECT_GT(Johnson::johnson_stats(JOHNSON_SU, -1.0, 2.0, 1.0, 0.0, 0).skewness, 0.0);
    EXPECT_LT(Johnson::johnson_stats(JOHNSON_SU, 1.0, 2.0, 1.0, 0.0, 0).skewness, 0.0);
    EXPECT_NEAR(Johnson::johnson_stats(JOHNSON_SU, 0.0, 2.0, 1.0, 0.0, 0).skewness, 0.0, 1e-15);
    // More than four moments: four and one warning line.
    Johnson j(0.5, 2.0, 1.0, 0.0, JOHNSON_SL);
    DistStats st;
    const std::string out = stdoutOf([&] { st = j.getProperties(6); });
    expectOneWarning(out, "For Johnson distribution only computation of first 4 moments is supported.");
    EXPECT_EQ(st.moments.size(), 4u);
}

TEST(Johnson, ParametersWrittenFormsAndVariates) {
    Johnson j(0.5, 2.0, 1.5, -1.0, JOHNSON_SU);
    EXPECT_EQ(j.toString(FORMAT_INI),
              "distribution = johnson\njohnson = SU\ngamma = 0.500000\ndelta = 2.000000\nlambda = 1.500000\n"
              "xi = -1.000000\n");
    EXPECT_EQ(j.toString(FORMAT_XML),
              "<dist>\n<johnsondist>\n<type>SU</type>\n<shape1>0.500000</shape1>\n<shape2>2.000000</shape2>\n"
              "<location>-1.000000</location>\n<scale>1.500000</scale>\n</johnsondist>\n</dist>\n");
    expectError([&] { j.toString(static_cast<format>(2)); }, "dist", "Output format not supported by Dists.");

    const std::string msg = "Invalid parameter for Johnson distribution";
    expectError([] { Johnson x(kNaN, 1, 1, 0, JOHNSON_SB); }, "dist", msg);
    expectError([] { Johnson x(0, 1, kInf, 0, JOHNSON_SB); }, "dist", msg);
    expectError([&] { j.setGamma(kNaN); }, "dist", msg);
    expectError([&] { j.setDelta(kInf); }, "dist", msg);
    expectError([&] { j.setLambda(-kInf); }, "dist", msg);
    expectError([&] { j.setXi(kNaN); }, "dist", msg);
    EXPECT_EQ(j.getGamma(), 0.5);
    EXPECT_EQ(j.getDelta(), 2.0);
    EXPECT_EQ(j.getLambda(), 1.5);
    EXPECT_EQ(j.getXi(), -1.0);

    j.setJohnsonType(static_cast<dist_johnson_family>(7));
    expectError([&] { j.toString(FORMAT_XML); }, "dist", "Unknown type for Johnson family.");
    expectError([&] { j.toString(FORMAT_INI); }, "dist", "Unknown type of Johnson distribution.");

    // Rand::johnson is the quantile of one uniform of the same generator.
    Rand r(42), ref(42);
    for (int i = 0; i < 5; ++i) {
        const double u = ref.drawRandomNumber();
        EXPECT_EQ(r.johnson(JOHNSON_SB, 0.5, 2.0, 1.5, 1.0), Johnson::johnson_inverse_cdf(u, JOHNSON_SB, 0.5, 2.0, 1.5, 1.0));
    }
}

// ---------------------------------------------------------------------------
// Properties over the families

namespace {

struct FamilyCase {
    const char* name;
    std::function<Dist*()> make;
    double lo, hi;  // a range covering most of the mass
    bool exactCdf;  // false: the tabulated normal distribution function
    double meanSlack;  // how far the computed mean may lie off the true one
};

std::vector<FamilyCase> familyCases() {
    return {
        {"uniform", [] { return new Uniform(1.0, 4.0); }, 0.5, 4.5, true, 0.0},
        {"exponential", [] { return new Exponential(0.5); }, 0.0, 12.0, true, 0.0},
        {"normal", [] { return new Normal(-1.0, 2.0); }, -8.0, 6.0, false, 0.0},
        {"lognormal", [] { return new Lognormal(0.2, 0.5); }, 0.05, 6.0, false, 0.0},
        {"johnson SL", [] { return new Johnson(0.5, 2.0, 1.5, 1.0, JOHNSON_SL); }, 1.0, 6.0, false, 0.0},
        {"johnson SB", [] { return new Johnson(0.5, 2.0, 1.5, 1.0, JOHNSON_SB); }, 1.0, 2.5, false, 0.0},
        {"johnson SU", [] { return new Johnson(-1.0, 3.0, 2.0, 0.5, JOHNSON_SU); }, -3.0, 6.0, false, 0.0},
        {"johnson SN", [] { return new Johnson(0.5, 2.0, 1.5, 1.0, JOHNSON_SN); }, -2.0, 3.0, false, 0.0},
    };
}

}  // namespace

TEST(FamilyProperties, DistributionFunctionQuantileDensityAndSampling) {
    for (const FamilyCase& fc : familyCases()) {
        SCOPED_TRACE(fc.name);
        std::unique_ptr<Dist> d(fc.make());
        // Non-decreasing within [0, 1] on a grid; the complement exact but
        // for the rounding of 1 - F.
        std::vector<double> grid;
        for (int i = 0; i <= 400; ++i) grid.push_back(fc.lo + (fc.hi - fc.lo) * i / 400.0);
        testutil::expectMonotoneCdf(*d, grid, 1e-15);
        for (double u : {0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}) {
            SCOPED_TRACE(u);
            const double q = d->evalInverseCDF(u);
            if (fc.exactCdf) {
                // quantile(cdf(x)) = x up to rounding of the closed forms.
                testutil::expectQuantileInverts(*d, q, 1e-12 * (1.0 + std::fabs(q)));
                // density = derivative of the distribution function (central
                // difference, truncation error h^2 f''/6 below 1e-8 here).
                testutil::expectDensityIsSlope(*d, q, 1e-5, 1e-6);
            } else {
                // The tabulated distribution function has steps of 0.01 in z
                // (at most 0.005 * phi(0) = 0.002 off) and four decimals.
                EXPECT_NEAR(d->evalCDF(q), u, 0.00205);
            }
        }
        // Sampled mean of a fixed seed within four standard errors.
        const DistStats st = d->getProperties(1);
        testutil::expectSampledMean(*d, 20261215u, 20000, st.mean, st.variance, fc.meanSlack);
    }
}

TEST(Johnson, OverflowingValuesAreReported) {
    const char* msg = "Invalid parameter for Johnson distribution";
    // delta = 0.01: w = e^(1 / delta^2) = e^10000 overflows, and with it the
    // moments of the SU (and SL) family.
    for (dist_johnson_family f : {JOHNSON_SU, JOHNSON_SL})
        expectError([f] { Johnson::johnson_stats(f, 0.0, 0.01, 1.0, 0.0, 2); }, "dist", msg);
    // SU quantile with w = z_0.99 / delta (z_0.99 = 2.3263478740408408, the
    // published normal quantile): lambda sinh(w) for lambda 1e-300 and delta
    // 0.0025 (w = 930.5, sinh(w) overflows, the quantile is about 1e104) is
    // formed from logarithms; expected from sinhl in long double, tolerance
    // 1e-9 for the rounding of w (about 1e-13 absolute) in the exponent.
    const long double w = 2.3263478740408408L / 0.0025L;
    const double q = double(1e-300L * std::sinh(w));
    EXPECT_NEAR(Johnson::johnson_inverse_cdf(0.99, JOHNSON_SU, 0.0, 0.0025, 1e-300, 0.0), q, 1e-9 * q);
    // At lambda 1 the same quantile overflows.
    expectError([] { Johnson::johnson_inverse_cdf(0.99, JOHNSON_SU, 0.0, 0.0025, 1.0, 0.0); }, "dist", msg);
    // lambda 0: the density is delta / 0 times a vanishing factor, not a number.
    expectError([] { Johnson::johnson_pdf(1.0, JOHNSON_SU, 0.0, 1.0, 0.0, 0.0); }, "dist", msg);
}
