#include "foundation/misc_numerical_dist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"

using testutil::expectError;

namespace {

const double kPi = 3.14159265358979323846;

// Independent reference for the normal distribution function: the C library's erfc.
double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// P(X > h, Y > k) for correlation r by composite Simpson integration of
// phi(x) P(Y > k | X = x) over x in [h, 40] (the tail beyond 40 is below 1e-300).
double bvnReference(double h, double k, double r) {
    const double s = std::sqrt((1.0 - r) * (1.0 + r));
    const double upper = 40.0;
    if (h >= upper) return 0.0;
    const int n = 200000;  // even
    const double dx = (upper - h) / n;
    auto g = [&](double x) {
        return std::exp(-0.5 * x * x) / std::sqrt(2.0 * kPi) * Phi((r * x - k) / s);
    };
    double sum = g(h) + g(upper);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * g(h + i * dx);
    return sum * dx / 3.0;
}

// ---------------------------------------------------------------------------
// mvphi

TEST(Mvphi, KnownValuesAndTails) {
    // Phi(1.96) and Phi(1) from Abramowitz and Stegun, table 26.1 (15
    // decimals): half a unit of the last decimal plus the 1e-15 that
    // Schonfelder's series is built for.
    EXPECT_EQ(tarvex::mvphi(0.0), 0.5);
    EXPECT_NEAR(tarvex::mvphi(1.96), 0.975002104851780, 1.5e-15);
    EXPECT_NEAR(tarvex::mvphi(1.0), 0.841344746068543, 1.5e-15);
    EXPECT_NEAR(tarvex::mvphi(-1.0), 1.0 - 0.841344746068543, 1.5e-15);
    // Beyond |z| / sqrt 2 = 100 the tail is taken as 0.
    EXPECT_EQ(tarvex::mvphi(-150.0), 0.0);
    EXPECT_EQ(tarvex::mvphi(150.0), 1.0);
}

TEST(Mvphi, AgreesWithErfcOverTheRange) {
    for (double z = -37.0; z <= 9.0; z += 0.37) {
        const double want = Phi(z);
        // 1e-13 relative in the lower tail: exp(-x^2) with x^2 up to ~700
        // carries the rounding of its argument; 1e-15 absolute elsewhere.
        EXPECT_NEAR(tarvex::mvphi(z), want, 1e-15 + 1e-13 * want) << z;
    }
}

// ---------------------------------------------------------------------------
// mvbvu and mvbvn

TEST(Mvbvu, OrthantAtTheOriginForEveryRule) {
    // P(X > 0, Y > 0) = 1/4 + asin(r) / (2 pi) (Sheppard). The r values sit at
    // and around the switches 0.3, 0.75 (quadrature size) and 0.925 (method).
    const double rs[] = {-0.999, -0.95, -0.925, -0.9249, -0.75, -0.7499, -0.3, -0.2999, -0.1,
                         0.0,    0.1,   0.2999, 0.3,     0.5,   0.7499,  0.75, 0.9,     0.9249,
                         0.925,  0.95,  0.999};
    for (double r : rs) {
        // 1e-15: the double-precision accuracy of Genz's method.
        EXPECT_NEAR(tarvex::mvbvu(0.0, 0.0, r), 0.25 + std::asin(r) / (2.0 * kPi), 1e-15) << r;
    }
    EXPECT_NEAR(tarvex::mvbvu(0.0, 0.0, 1.0), 0.5, 1e-16);
    EXPECT_NEAR(tarvex::mvbvu(0.0, 0.0, -1.0), 0.0, 1e-16);
}

TEST(Mvbvu, IndependentAndDegenerateCorrelations) {
    const double pts[][2] = {{0.7, -1.2}, {-2.0, 0.4}, {1.5, 2.5}, {-3.0, -0.5}};
    for (const auto& p : pts) {
        const double h = p[0], k = p[1];
        // r = 0: a product of normal tails.
        EXPECT_NEAR(tarvex::mvbvu(h, k, 0.0), Phi(-h) * Phi(-k), 1e-15);
        // r = 1: Y = X; r = -1: Y = -X, so P(h < X < -k).
        EXPECT_NEAR(tarvex::mvbvu(h, k, 1.0), Phi(-std::max(h, k)), 1e-15);
        EXPECT_NEAR(tarvex::mvbvu(h, k, -1.0), std::max(0.0, Phi(-k) - Phi(h)), 1e-15);
    }
}

TEST(Mvbvu, AgreesWithNumericalIntegration) {
    struct Case { double h, k, r; };
    // One case per rule and method, both signs of r, and hk below -160 (the
    // correction term with sqrt(2 pi) is then left out).
    const Case cases[] = {
        {0.7, -1.2, 0.2},  {-0.4, 0.9, -0.25}, {1.1, 0.3, 0.6},   {-1.5, -0.2, -0.7},
        {0.5, 1.7, 0.85},  {0.3, -0.6, -0.9},  {1.0, 0.8, 0.95},  {-0.2, 1.3, -0.97},
        {2.0, 2.1, 0.999}, {-0.5, 0.4, -0.99}, {-13.0, -13.0, -0.95}, {-1.0, -12.0, 0.99},
    };
    for (const Case& c : cases) {
        // 1e-13: Simpson's rule with 200000 panels on a smooth integrand is
        // far more accurate than that; Genz's method gives about 1e-15.
        EXPECT_NEAR(tarvex::mvbvu(c.h, c.k, c.r), bvnReference(c.h, c.k, c.r), 1e-13)
            << c.h << " " << c.k << " " << c.r;
    }
}

TEST(Mvbvn, RectanglesAtTheOrigin) {
    // Lower limits -40 stand for minus infinity: quadrant probabilities.
    EXPECT_NEAR(tarvex::mvbvn({-40, -40}, {0, 0}, {2, 2}, 0.0), 0.25, 1e-15);
    EXPECT_NEAR(tarvex::mvbvn({-40, -40}, {0, 0}, {2, 2}, 0.5), 1.0 / 3.0, 1e-15);
    // P(X > 0, Y < 0) = 1/4 - asin(0.5) / (2 pi) = 1/6.
    EXPECT_NEAR(tarvex::mvbvn({0, 0}, {0, 0}, {1, 0}, 0.5), 1.0 / 6.0, 1e-15);
}

TEST(Mvbvn, EveryPairOfCodesAtZeroCorrelation) {
    const std::vector<double> lower = {-0.5, 0.3};
    const std::vector<double> upper = {1.2, 1.5};
    // With r = 0 the probability is the product of the two interval probabilities.
    auto interval = [&](int code, int d) {
        if (code == 0) return Phi(upper[d]);
        if (code == 1) return 1.0 - Phi(lower[d]);
        return Phi(upper[d]) - Phi(lower[d]);
    };
    for (int c0 = 0; c0 <= 2; ++c0) {
        for (int c1 = 0; c1 <= 2; ++c1) {
            EXPECT_NEAR(tarvex::mvbvn(lower, upper, {c0, c1}, 0.0), interval(c0, 0) * interval(c1, 1),
                        1e-15)
                << c0 << "," << c1;
        }
    }
    // Any other code: the whole plane.
    EXPECT_EQ(tarvex::mvbvn(lower, upper, {3, 2}, 0.4), 1.0);
    EXPECT_EQ(tarvex::mvbvn(lower, upper, {-1, -1}, 0.4), 1.0);
}

TEST(Mvbvn, CorrelatedRectangleFromOrthants) {
    // Inclusion-exclusion of four orthants computed independently.
    const double r = -0.6;
    const double l0 = -0.3, l1 = -1.1, u0 = 0.8, u1 = 0.6;
    const double want = bvnReference(l0, l1, r) - bvnReference(u0, l1, r) - bvnReference(l0, u1, r) +
                        bvnReference(u0, u1, r);
    EXPECT_NEAR(tarvex::mvbvn({l0, l1}, {u0, u1}, {2, 2}, r), want, 1e-13);
}

TEST(Mvbvn, TooFewLimitsThrow) {
    expectError([] { tarvex::mvbvn({0.0}, {1.0, 1.0}, {2, 2}, 0.0); }, "misc_numerical_dist",
                "Invalid number of limits for mvbvn.");
}

// ---------------------------------------------------------------------------
// alnorm

TEST(Alnorm, EdgeValues) {
    EXPECT_EQ(tarvex::as::alnorm(0.0, true), 0.5);
    EXPECT_EQ(tarvex::as::alnorm(0.0, false), 0.5);
    // Beyond 7 the far tail is 0 when its complement is wanted.
    EXPECT_EQ(tarvex::as::alnorm(8.0, false), 1.0);
    EXPECT_EQ(tarvex::as::alnorm(-8.0, true), 1.0);
    EXPECT_LT(tarvex::as::alnorm(6.99, false), 1.0);
    // The tail itself is computed up to 18.66 and 0 beyond.
    // 1e-10 relative: the accuracy of AS 66 in its tail branch is a few 1e-11.
    EXPECT_NEAR(tarvex::as::alnorm(-8.0, false), Phi(-8.0), 1e-10 * Phi(-8.0));
    EXPECT_NEAR(tarvex::as::alnorm(18.6, true), Phi(-18.6), 1e-10 * Phi(-18.6));
    EXPECT_EQ(tarvex::as::alnorm(18.7, true), 0.0);
    EXPECT_EQ(tarvex::as::alnorm(19.0, true), 0.0);
    EXPECT_EQ(tarvex::as::alnorm(-19.0, false), 0.0);
}

TEST(Alnorm, AgreesWithErfcAroundTheBranchPoints) {
    // Around the switch of the rational approximations at 1.28 and the cut-off at 7.
    const double zs[] = {0.01, 0.5, 1.0, 1.2799, 1.28, 1.2801, 1.96, 3.0, 5.0, 6.9999, 7.0};
    for (double z : zs) {
        for (double sign : {1.0, -1.0}) {
            const double x = sign * z;
            // 1e-11 absolute: the approximations of AS 66 are good to a few 1e-12;
            // relative 1e-10 for the small tails.
            EXPECT_NEAR(tarvex::as::alnorm(x, true), Phi(-x), 1e-11 + 1e-10 * Phi(-x)) << x;
            EXPECT_NEAR(tarvex::as::alnorm(x, false), Phi(x), 1e-11 + 1e-10 * Phi(x)) << x;
        }
    }
    EXPECT_NEAR(tarvex::as::alnorm(1.96, false), 0.975002104851780, 1e-11);  // table 26.1, as for mvphi
}

// ---------------------------------------------------------------------------
// ppnd16

TEST(Ppnd16, KnownValuesAndOutOfRange) {
    EXPECT_EQ(tarvex::as::ppnd16(0.5), 0.0);
    // Published 97.5 % point of the normal distribution; AS 241 is good to ~1e-16.
    EXPECT_NEAR(tarvex::as::ppnd16(0.975), 1.959963984540054, 1e-15);
    EXPECT_NEAR(tarvex::as::ppnd16(0.025), -1.959963984540054, 1e-14);
    for (double p : {0.0, 1.0, -0.1, 1.5}) EXPECT_EQ(tarvex::as::ppnd16(p), 0.0) << p;
    // A NaN probability is not outside (0, 1): it stays NaN instead of giving
    // the valid-looking 0.
    EXPECT_TRUE(std::isnan(tarvex::as::ppnd16(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Ppnd16, InvertsPhiAcrossTheSplits) {
    // |p - 1/2| = 0.425 is the first split, sqrt(-ln p) = 5 (p = e^-25) the second.
    const double e25 = std::exp(-25.0);
    const double ps[] = {0.5001, 0.3, 0.0751, 0.075, 0.0749, 0.925, 0.9249, 0.9251, 0.01, 1e-5,
                         e25 * 1.0001, e25, e25 * 0.9999, 1e-50, 1e-300};
    for (double p : ps) {
        const double z = tarvex::as::ppnd16(p);
        // A relative error eps of z becomes about (1 + z^2) eps in the tail
        // probability; 1e-12 covers z^2 up to ~1400 with erfc's own error.
        const double want = p < 0.5 ? p : 1.0 - p;
        const double got = p < 0.5 ? Phi(z) : Phi(-z);
        EXPECT_NEAR(got, want, 1e-12 * want) << p;
    }
}

// ---------------------------------------------------------------------------
// gammad

// P(n, x) = 1 - e^-x sum_{k<n} x^k / k! for whole n, summed in logarithms.
double gammaIntegerShape(double x, int n) {
    double q = 0.0;
    for (int k = 0; k < n; ++k) q += std::exp(k * std::log(x) - x - std::lgamma(k + 1.0));
    return 1.0 - q;
}

TEST(Gammad, ClosedForms) {
    EXPECT_EQ(tarvex::as::gammad(0.0, 2.0), 0.0);
    // The prefactor exp(p ln x - x - ln Gamma) carries the ~2e-11 absolute error
    // of the AS 291 log-gamma as a relative error; the series and the continued
    // fraction themselves stop at 1e-14. Hence 1e-10 relative (to the smaller
    // of P and 1 - P, whichever the prefactor multiplies) throughout.
    EXPECT_NEAR(tarvex::as::gammad(1.0, 1.0), 1.0 - std::exp(-1.0), 1e-10);
    // Shape 1/2: P = erf(sqrt x); shape 3/2: erf(sqrt x) - 2 sqrt(x/pi) e^-x.
    // x = 1 and x just above it sit on either side of the series/fraction switch.
    for (double x : {0.01, 0.3, 1.0, 1.0000001, 2.0, 7.5, 30.0}) {
        const double erfv = std::erf(std::sqrt(x));
        EXPECT_NEAR(tarvex::as::gammad(x, 0.5), erfv, 1e-10 * (1.0 - erfv) + 1e-13) << x;
        const double want = erfv - 2.0 * std::sqrt(x / kPi) * std::exp(-x);
        EXPECT_NEAR(tarvex::as::gammad(x, 1.5), want, 1e-10 * std::min(want, 1.0 - want) + 1e-13) << x;
    }
}

TEST(Gammad, WholeShapesOnBothBranches) {
    struct Case { double x; int n; };
    // x < p takes Pearson's series, x >= p > 1 the continued fraction.
    const Case cases[] = {{0.5, 3}, {2.0, 5}, {4.999, 5}, {5.0, 5}, {5.001, 5}, {12.0, 3},
                          {40.0, 30}, {60.0, 80}, {950.0, 1000}, {1000.0, 1000}, {1060.0, 1000}};
    for (const Case& c : cases) {
        const double want = gammaIntegerShape(c.x, c.n);
        EXPECT_NEAR(tarvex::as::gammad(c.x, c.n), want, 1e-10 * std::min(want, 1.0 - want) + 1e-14)
            << c.x << " " << c.n;
    }
}

TEST(Gammad, NormalApproximationAboveShape1000) {
    // Shape 1001 uses Wilson and Hilferty's cube-root transform; its error is
    // of order 1/p, so 1e-4 against the exact sum for a whole shape.
    for (double x : {950.0, 1001.0, 1040.0}) {
        EXPECT_NEAR(tarvex::as::gammad(x, 1001.0), gammaIntegerShape(x, 1001), 1e-4) << x;
    }
}

TEST(Gammad, SaturatedValues) {
    // Beyond x = 1e8 the value is 1; a logarithm below -88 gives 0 (series) or 1 (fraction).
    EXPECT_EQ(tarvex::as::gammad(2e8, 500.0), 1.0);
    EXPECT_EQ(tarvex::as::gammad(1e-50, 5.0), 0.0);
    EXPECT_EQ(tarvex::as::gammad(200.0, 2.0), 1.0);
}

TEST(Gammad, InvalidParametersThrow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double args[][2] = {{-1.0, 2.0}, {1.0, 0.0}, {1.0, -1.0}, {nan, 2.0}, {3.0, nan}};
    for (const auto& a : args) {
        SCOPED_TRACE(testing::Message() << a[0] << ", " << a[1]);
        expectError([&a] { tarvex::as::gammad(a[0], a[1]); }, "misc_numerical_dist",
                    "Invalid parameters for gammad.");
    }
}

// ---------------------------------------------------------------------------
// ppchi2

TEST(Ppchi2, ClosedForms) {
    // One degree of freedom: the square of the normal 97.5 % point (3.841458820694124).
    // 1e-6 relative: the iteration stops at a relative change of 5e-7.
    const double z = 1.959963984540054;
    EXPECT_NEAR(tarvex::as::ppchi2(0.95, 1.0), z * z, 1e-6 * z * z);
    // Two degrees of freedom: the exponential quantile -2 ln(1 - p).
    for (double p : {0.001, 0.1, 0.5, 0.95, 0.999999}) {
        const double want = -2.0 * std::log1p(-p);
        EXPECT_NEAR(tarvex::as::ppchi2(p, 2.0), want, 1e-6 * want) << p;
    }
}

TEST(Ppchi2, SmallValueReturnedAtOnce) {
    // v = 2, p = 1e-10: the small-value start gives 2p directly (below 5e-7);
    // exact value -2 ln(1 - p) = 2p + p^2.
    EXPECT_NEAR(tarvex::as::ppchi2(1e-10, 2.0), 2e-10, 1e-18);
}

TEST(Ppchi2, InvertsGammadOnEveryStart) {
    struct Case { double p, v; };
    // Small-value start (v < -1.24 ln p), Newton start (v <= 0.32, at and just
    // above), Wilson-Hilferty start, and its replacement when p tends to 1.
    const Case cases[] = {{0.01, 1.0}, {0.3, 0.1},   {0.8, 0.32},   {0.8, 0.33},  {0.5, 5.0},
                          {0.9, 50.0}, {0.05, 500.0}, {0.999, 0.5}, {0.99999, 1.0}, {0.2, 3.0}};
    for (const Case& c : cases) {
        const double ch = tarvex::as::ppchi2(c.p, c.v);
        // A relative change of 5e-7 in the quantile moves P by at most about
        // 5e-7 times x f(x) <= 5e-7 (times a modest factor); 5e-6 absolute.
        EXPECT_NEAR(tarvex::as::gammad(ch / 2.0, c.v / 2.0), c.p, 5e-6) << c.p << " " << c.v;
    }
}

TEST(Ppchi2, NonPositiveDegreesOfFreedomThrow) {
    // The iteration starts from loggamma(v / 2), which refuses v / 2 <= 0.
    for (double v : {0.0, -3.0}) {
        SCOPED_TRACE(v);
        expectError([v] { tarvex::as::ppchi2(0.5, v); }, "misc_numerical", "Invalid value for loggamma.");
    }
}

}  // namespace

// Near p = 1 with many degrees of freedom the Taylor correction used to oscillate
// without ever meeting its tolerance; the call must end with a value close to the
// Wilson-Hilferty approximation v (1 - 2/(9v) + z sqrt(2/(9v)))^3, which is accurate
// to far better than 0.5% at v = 1e5. z = 7.034483825 is the normal quantile of
// 1 - 1e-12 (published tables).
TEST(Ppchi2, EndsNearOneWithManyDegrees) {
    const double v = 100000.0, z = 7.034483825;
    const double a = 2.0 / (9.0 * v);
    const double wh = v * std::pow(1.0 - a + z * std::sqrt(a), 3);
    const double ch = tarvex::as::ppchi2(1.0 - 1e-12, v);
    EXPECT_TRUE(std::isfinite(ch));
    EXPECT_NEAR(ch, wh, 0.005 * wh);
}

// The chi-square quantile of an even v = 2k as the root of the lower tail
// P(k, x / 2) = e^-(x/2) sum_(j >= k) (x/2)^j / j! (positive terms, no
// cancellation for small p), by bisection in ln x to the last digits:
// independent of gammad and of AS 91.
static double evenChiSquareQuantile(double p, unsigned k) {
    const auto logLower = [k](double x) {
        const double h = 0.5 * x;
        double top = -std::numeric_limits<double>::infinity();
        std::vector<double> terms;
        for (unsigned j = k; j <= k + 300; ++j) {
            terms.push_back(j * std::log(h) - std::lgamma(j + 1.0) - h);
            top = std::max(top, terms.back());
        }
        double sum = 0.0;
        for (double t : terms) sum += std::exp(t - top);
        return top + std::log(sum);
    };
    double lo = std::log(1e-10), hi = std::log(1e4);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (logLower(std::exp(mid)) < std::log(p)) lo = mid;
        else hi = mid;
    }
    return std::exp(0.5 * (lo + hi));
}

// Many degrees of freedom with a small p: the Taylor correction of AS 91 used
// to carry the value below 0 ("Invalid parameters for gammad.") or to NaN
// (Erlang(20) at u = Phi(-7)); the quantile is now found by bisection there.
// 1e-6 relative: the published iteration stops at a relative change of 5e-7,
// the bisection is exact to rounding.
TEST(Ppchi2, SmallProbabilitiesWithManyDegreesOfFreedom) {
    struct Case { double p; unsigned k; };
    const Case cases[] = {{4.5e-8, 11}, {1e-9, 11}, {1e-15, 20}, {1e-12, 20}, {6e-11, 20},
                          {1.279812543885835e-12, 20}, {1e-10, 25}, {1e-14, 50}, {1e-6, 50}, {0.3, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p << " " << 2 * c.k);
        const double ch = tarvex::as::ppchi2(c.p, 2.0 * c.k);
        ASSERT_TRUE(std::isfinite(ch));
        const double want = evenChiSquareQuantile(c.p, c.k);
        EXPECT_NEAR(ch, want, 1e-6 * want);
    }
}

