#include "foundation/misc_math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"

using testutil::expectError;

namespace {

const double kPi = 3.14159265358979323846;
const char* const kGammaMessage = "gamma function only implemented for positive values.";

}  // namespace

TEST(Round, HalvesGoAwayFromZero) {
    struct Case { double x; unsigned digits; double want; };
    // Hand-rounded; the scaled values 12.5, -12.5, -1.5, 0.5 are exact halves.
    const Case cases[] = {
        {1.25, 1, 1.3}, {-1.25, 1, -1.3}, {-1.5, 0, -2.0}, {0.5, 0, 1.0},
        {-0.5, 0, -1.0}, {0.49, 0, 0.0}, {123.456, 2, 123.46}, {-123.454, 2, -123.45},
        {7.0, 3, 7.0}, {0.0, 4, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(tarvex::round(c.x, c.digits), c.want) << c.x << " to " << c.digits;
    }
}

TEST(Fac, ExactProducts) {
    // Hand products; all are below 2^53 times a power of two, so exact in double.
    EXPECT_EQ(tarvex::fac(0), 1.0);
    EXPECT_EQ(tarvex::fac(1), 1.0);
    EXPECT_EQ(tarvex::fac(5), 120.0);
    EXPECT_EQ(tarvex::fac(12), 479001600.0);
    EXPECT_EQ(tarvex::fac(13), 6227020800.0);
    EXPECT_EQ(tarvex::fac(20), 2432902008176640000.0);
}

TEST(Fac, OverflowsToInfinityAbove170) {
    // 170! ~ 7.26e306 is the last factorial below the largest double.
    EXPECT_TRUE(std::isfinite(tarvex::fac(170)));
    EXPECT_GT(tarvex::fac(170), 7.25e306);
    EXPECT_TRUE(std::isinf(tarvex::fac(171)));
    // Must return at once rather than multiply ULONG_MAX times.
    EXPECT_TRUE(std::isinf(tarvex::fac(ULONG_MAX)));
}

TEST(GammaFunction, WholeAndHalfIntegers) {
    const double sqrtPi = std::sqrt(kPi);
    // Gamma(n) = (n-1)!; Gamma(n + 1/2) = (2n)! sqrt(pi) / (4^n n!).
    EXPECT_EQ(tarvex::gamma_function(1.0), 1.0);
    EXPECT_EQ(tarvex::gamma_function(2.0), 1.0);
    EXPECT_EQ(tarvex::gamma_function(5.0), 24.0);
    // 1e-15 relative: a few roundings of the factorial quotient.
    EXPECT_NEAR(tarvex::gamma_function(0.5), sqrtPi, 1e-15 * sqrtPi);
    EXPECT_NEAR(tarvex::gamma_function(1.5), sqrtPi / 2.0, 1e-15 * sqrtPi);
    EXPECT_NEAR(tarvex::gamma_function(2.5), 0.75 * sqrtPi, 1e-15 * sqrtPi);
    EXPECT_NEAR(tarvex::gamma_function(4.5), 105.0 / 16.0 * sqrtPi, 1e-14 * sqrtPi);
}

TEST(GammaFunction, OtherArgumentsUseTheFullFunction) {
    // Gamma(1.3) = 0.8974706963 (Abramowitz and Stegun, Table 6.1, ten
    // decimals), so Gamma(2.3) = 1.3 Gamma(1.3); the leading Stirling term would
    // be 3.5 % low. 6e-11: half a unit of the table's last decimal, plus the
    // few ulps of libm's gamma (times 1.3 for Gamma(2.3)).
    EXPECT_NEAR(tarvex::gamma_function(1.3), 0.8974706963, 6e-11);
    EXPECT_NEAR(tarvex::gamma_function(2.3), 1.3 * 0.8974706963, 7e-11);
    // Reflection: Gamma(1/3) Gamma(2/3) = 2 pi / sqrt(3).
    EXPECT_NEAR(tarvex::gamma_function(1.0 / 3.0) * tarvex::gamma_function(2.0 / 3.0),
                2.0 * kPi / std::sqrt(3.0), 1e-13);
    // Recurrence Gamma(x + 1) = x Gamma(x) across the branches.
    for (double x : {0.1, 0.7, 1.999, 3.25, 10.01, 50.3}) {
        const double ratio = tarvex::gamma_function(x + 1.0) / tarvex::gamma_function(x);
        EXPECT_NEAR(ratio, x, 1e-13 * x) << x;
    }
}

TEST(GammaFunction, LargeArguments) {
    // Gamma(171) = 170! is finite; Gamma(172) = 171! overflows.
    EXPECT_EQ(tarvex::gamma_function(171.0), tarvex::fac(170));
    EXPECT_TRUE(std::isinf(tarvex::gamma_function(172.0)));
    EXPECT_TRUE(std::isinf(tarvex::gamma_function(1e300)));
    EXPECT_TRUE(std::isinf(tarvex::gamma_function(std::numeric_limits<double>::infinity())));
    // Half-integers above 85.5 have (2n)! beyond the range of double although
    // Gamma itself is finite: Gamma(100.5) / Gamma(99.5) = 99.5 (recurrence).
    const double g = tarvex::gamma_function(100.5);
    ASSERT_TRUE(std::isfinite(g));
    EXPECT_NEAR(g / tarvex::gamma_function(99.5), 99.5, 1e-11);
    EXPECT_NEAR(tarvex::gamma_function(86.5) / tarvex::gamma_function(85.5), 85.5, 1e-11);
}

TEST(GammaFunction, NonPositiveArgumentsThrow) {
    for (double x : {0.0, -0.0, -1.0, -2.5, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(x);
        expectError([x] { tarvex::gamma_function(x); }, "misc_math", kGammaMessage);
    }
}

TEST(BetaFunction, ClosedForms) {
    // B(2, 3) = 1! 2! / 4! = 1/12; B(1/2, 1/2) = pi; B(1, b) = 1/b.
    EXPECT_NEAR(tarvex::beta_function(2.0, 3.0), 1.0 / 12.0, 1e-16);
    EXPECT_NEAR(tarvex::beta_function(0.5, 0.5), kPi, 1e-14);
    EXPECT_NEAR(tarvex::beta_function(1.0, 2.7), 1.0 / 2.7, 1e-14);
}

TEST(BetaFunction, LargeArgumentsStayFinite) {
    // B(n, n) = 1/(2n-1) * prod_{k=1}^{n-1} k / (n-1+k), formed as a product of
    // ratios; Gamma(100)^2 alone overflows. 1e-12 relative: 100 roundings in
    // the reference product, a few 1e-14 in the logarithms.
    const int n = 100;
    double want = 1.0 / (2 * n - 1);
    for (int k = 1; k < n; ++k) want *= static_cast<double>(k) / (n - 1 + k);
    const double got = tarvex::beta_function(n, n);
    EXPECT_NEAR(got, want, 1e-12 * want);
}

TEST(BetaFunction, NonPositiveArgumentsThrow) {
    // B(a, b) = Gamma(a) Gamma(b) / Gamma(a + b): the gamma function of the
    // argument that is not positive refuses it.
    const double args[][2] = {{0.0, 1.0}, {1.0, -1.0}};
    for (const auto& a : args) {
        SCOPED_TRACE(testing::Message() << a[0] << ", " << a[1]);
        expectError([&a] { tarvex::beta_function(a[0], a[1]); }, "misc_math", kGammaMessage);
    }
}
