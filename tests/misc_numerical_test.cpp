#include "foundation/misc_numerical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"

using tarvex::Exception;

namespace {

const double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// loggamma

TEST(LogGamma, ClosedForms) {
    const double sqrtPi = std::sqrt(kPi);
    struct Case { double x; double want; };
    // ln Gamma of whole and half-integers from the factorial forms. x = 7 takes
    // the branch without the product; 6.5 and 0.5 the one with it.
    const Case cases[] = {
        {1.0, 0.0},
        {2.0, 0.0},
        {0.5, std::log(sqrtPi)},
        {3.5, std::log(15.0 / 8.0 * sqrtPi)},
        {6.5, std::log(10395.0 / 64.0 * sqrtPi)},
        {7.0, std::log(720.0)},
        {7.5, std::log(135135.0 / 128.0 * sqrtPi)},
        {10.0, std::log(362880.0)},
    };
    for (const Case& c : cases) {
        // 1e-10: the first omitted Stirling term, 1/(1188 y^9), is 2.1e-11 at y = 7.
        EXPECT_NEAR(tarvex::as::loggamma(c.x), c.want, 1e-10) << c.x;
    }
}

TEST(LogGamma, AroundTheBranchPoint) {
    // ln Gamma(x + 1) - ln Gamma(x) = ln x on both sides of 7.
    for (double x : {5.999999, 6.0, 6.000001, 6.999999, 7.0, 7.000001}) {
        EXPECT_NEAR(tarvex::as::loggamma(x + 1.0) - tarvex::as::loggamma(x), std::log(x), 1e-10) << x;
    }
}

TEST(LogGamma, LargeAndTinyArguments) {
    // ln 100! as a sum of logarithms; 1e-12 relative covers 100 roundings.
    double lnFac100 = 0.0;
    for (int k = 2; k <= 100; ++k) lnFac100 += std::log(static_cast<double>(k));
    EXPECT_NEAR(tarvex::as::loggamma(101.0), lnFac100, 1e-12 * lnFac100);
    // ln Gamma(x) = -ln x - Euler gamma x + O(x^2) for small x.
    const double x = 1e-10;
    EXPECT_NEAR(tarvex::as::loggamma(x), -std::log(x) - 0.5772156649015329 * x, 1e-10);
}

TEST(LogGamma, InvalidArgumentsThrow) {
    for (double x : {0.0, -1.0, -7.5, std::numeric_limits<double>::quiet_NaN()}) {
        try {
            tarvex::as::loggamma(x);
            ADD_FAILURE() << "no exception for " << x;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message, "Invalid value for loggamma.");
            EXPECT_EQ(e.file, "misc_numerical");
        }
    }
}

// ---------------------------------------------------------------------------
// RombergIteration

std::vector<double> g_points;

double recordPower(double x, std::vector<double> params) {
    g_points.push_back(x);
    return std::pow(x, params[0]);
}

double expScaled(double x, std::vector<double> params) { return params[0] * std::exp(x); }

TEST(Romberg, ConstantStopsAfterRowOne) {
    g_points.clear();
    // x^0 = 1 over [2, 5]: area 3, exact from the first row on.
    EXPECT_EQ(tarvex::RombergIteration(2.0, 5.0, recordPower, {0.0}, 1e-4), 3.0);
    // Row 0: a and b; row 1: the midpoint.
    EXPECT_EQ(g_points, (std::vector<double>{2.0, 5.0, 3.5}));
}

TEST(Romberg, SquareStopsAfterRowTwoWithPointsFromTheTop) {
    g_points.clear();
    // Integral of x^2 over [0, 1] is 1/3; Simpson's rule (row 1) is already exact.
    // 1e-15: rounding of a few additions only.
    EXPECT_NEAR(tarvex::RombergIteration(0.0, 1.0, recordPower, {2.0}, 1e-4), 1.0 / 3.0, 1e-15);
    // Row 2 visits b - h/4 first, then the point 2h/4 lower.
    EXPECT_EQ(g_points, (std::vector<double>{0.0, 1.0, 0.5, 0.75, 0.25}));
}

TEST(Romberg, SmoothIntegrandWithinTheRelativeTolerance) {
    // Integral of 2 e^x over [0, 1] is 2 (e - 1). The iteration stops once two
    // diagonal estimates differ by less than eps relative; Romberg converges
    // faster than that, so the error is below eps times the value.
    const double want = 2.0 * (std::exp(1.0) - 1.0);
    const double eps = 1e-4;
    EXPECT_NEAR(tarvex::RombergIteration(0.0, 1.0, expScaled, {2.0}, eps), want, eps * want);
    // A tighter eps is met as well (the error then is below 1e-10 relative).
    EXPECT_NEAR(tarvex::RombergIteration(0.0, 1.0, expScaled, {2.0}, 1e-10), want, 1e-10 * want);
}

double recordZero(double x, std::vector<double>) {
    g_points.push_back(x);
    return 0.0;
}

// The tent of height 1 and half-width params[1] around params[0].
double recordTent(double x, std::vector<double> params) {
    g_points.push_back(x);
    return std::max(0.0, 1.0 - std::fabs(x - params[0]) / params[1]);
}

TEST(Romberg, ZeroRowsEndTheIterationOnlyAfterFourRows) {
    // A zero estimate has no relative change (0 / 0); four successive rows
    // with estimate 0 (rows 0 to 3: 2 + 1 + 2 + 4 = 9 points) end the
    // iteration with 0 instead of running to row 15 (32,769 points). Fewer
    // zero rows do not: the tent around 3/8 of half-width 1/16 lies between
    // the points of rows 0 to 2 (0, 1, 1/2, 1/4, 3/4), first seen at row 3,
    // and its area is 1/16.
    struct Case {
        const char* name;
        double (*f)(double, std::vector<double>);
        std::vector<double> params;
        double a, b, expected;
        bool nine;  // ends after exactly nine points
    };
    const std::vector<Case> cases = {
        {"zero", recordZero, {}, -1.0, 1.0, 0.0, true},
        // The odd x: every row sums symmetric points to exactly 0.
        {"odd", recordPower, {1.0}, -1.0, 1.0, 0.0, true},
        {"hidden tent", recordTent, {0.375, 0.0625}, 0.0, 1.0, 0.0625, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_points.clear();
        const double got = tarvex::RombergIteration(c.a, c.b, c.f, c.params, 1e-4);
        if (c.nine) {
            EXPECT_EQ(got, 0.0);
            EXPECT_EQ(g_points.size(), 9u);
        } else {
            // The kinks of the tent are points from row 4 on, where the
            // trapezoid sums are exact; the extrapolation then settles to
            // the tolerance.
            EXPECT_NEAR(got, c.expected, 1e-4 * c.expected);
            EXPECT_GT(g_points.size(), 9u);
        }
    }
}

// ---------------------------------------------------------------------------
// cpoly

using Roots = std::vector<std::complex<double> >;

Roots solve(const std::vector<double>& re, const std::vector<double>& im) {
    std::vector<double> rr = {99.0, 99.0, 99.0, 99.0, 99.0, 99.0, 99.0, 99.0, 99.0, 99.0, 99.0, 99.0};
    std::vector<double> ri = rr;
    tarvex::cpoly(re, im, &rr, &ri);
    EXPECT_EQ(rr.size(), re.size() - 1);
    EXPECT_EQ(ri.size(), re.size() - 1);
    Roots out;
    for (std::size_t i = 0; i < rr.size(); ++i) out.emplace_back(rr[i], ri[i]);
    return out;
}

// Every expected root has a distinct computed root within tol.
void expectSameRoots(Roots got, const Roots& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (const std::complex<double>& w : want) {
        auto best = std::min_element(got.begin(), got.end(), [&](const std::complex<double>& a,
                                                                 const std::complex<double>& b) {
            return std::abs(a - w) < std::abs(b - w);
        });
        EXPECT_LT(std::abs(*best - w), tol) << "root " << w << " nearest " << *best;
        got.erase(best);
    }
}

// Coefficients of prod (z - r_k), leading first.
void expand(const Roots& roots, std::vector<double>* re, std::vector<double>* im) {
    std::vector<std::complex<double> > c = {1.0};
    for (const std::complex<double>& r : roots) {
        std::vector<std::complex<double> > d(c.size() + 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            d[i] += c[i];
            d[i + 1] -= c[i] * r;
        }
        c = d;
    }
    re->clear();
    im->clear();
    for (const std::complex<double>& z : c) {
        re->push_back(z.real());
        im->push_back(z.imag());
    }
}

TEST(Cpoly, PolynomialsWithKnownFactors) {
    using C = std::complex<double>;
    struct Case { Roots roots; double tol; };
    // Roots chosen first, coefficients expanded from them. 1e-12 for simple
    // well-separated roots (cpoly accepts a root when |P(s)| is within 20 times
    // its rounding-error bound); 1e-6 around the double root (the error of a
    // double root grows like the square root of the rounding error).
    const Case cases[] = {
        {{C(2.0, 0.0)}, 1e-15},
        {{C(1.0, 0.0), C(-1.0, 0.0)}, 1e-12},
        {{C(0.0, 1.0), C(0.0, -1.0)}, 1e-12},
        {{C(1.0, 0.0), C(2.0, 0.0), C(3.0, 0.0)}, 1e-12},
        {{C(1.0, 2.0), C(3.0, -1.0)}, 1e-12},
        {{C(0.5, 0.0), C(-4.0, 0.0), C(10.0, 0.0), C(-0.25, 3.0), C(-0.25, -3.0)}, 1e-11},
        {{C(1.0, 0.0), C(1.0, 0.0), C(-2.0, 0.0)}, 1e-6},
    };
    for (const Case& c : cases) {
        std::vector<double> re, im;
        expand(c.roots, &re, &im);
        expectSameRoots(solve(re, im), c.roots, c.tol);
    }
}

TEST(Cpoly, RootsOfUnity) {
    // z^7 - 1: the seven roots exp(2 pi i k / 7).
    Roots want;
    for (int k = 0; k < 7; ++k) want.push_back(std::polar(1.0, 2.0 * kPi * k / 7.0));
    expectSameRoots(solve({1, 0, 0, 0, 0, 0, 0, -1}, std::vector<double>(8, 0.0)), want, 1e-12);
}

TEST(Cpoly, RootsAtTheOriginComeFirst) {
    // z^3 - z^2 = z^2 (z - 1): two zeros without iteration, then the linear factor.
    const Roots got = solve({1, -1, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(got[0], std::complex<double>(0.0, 0.0));
    EXPECT_EQ(got[1], std::complex<double>(0.0, 0.0));
    EXPECT_EQ(got[2], std::complex<double>(1.0, 0.0));
    // z^2: every root at the origin.
    const Roots zeros = solve({3, 0, 0}, {0, 0, 0});
    EXPECT_EQ(std::abs(zeros[0]), 0.0);
    EXPECT_EQ(std::abs(zeros[1]), 0.0);
}

TEST(Cpoly, ScaledCoefficientsHaveTheSameRoots) {
    using C = std::complex<double>;
    const Roots roots = {C(1.0, 0.0), C(-2.0, 0.0), C(0.5, 1.5), C(0.5, -1.5)};
    std::vector<double> re, im;
    expand(roots, &re, &im);
    // Far beyond sqrt(largest double) and far below smallest normal / eta:
    // the scaling step brings them into range.
    for (double factor : {1e200, 1e300, 1e-300, 1e-305}) {
        std::vector<double> sre = re, sim = im;
        for (std::size_t i = 0; i < sre.size(); ++i) {
            sre[i] *= factor;
            sim[i] *= factor;
        }
        expectSameRoots(solve(sre, sim), roots, 1e-12);
    }
}

TEST(Cpoly, ScaleFactor) {
    const double eta = DBL_EPSILON, infin = DBL_MAX, smalno = DBL_MIN;
    int e = 0;  // exponent from frexp: a power of two has mantissa 1/2
    // Moduli in range: no scaling.
    EXPECT_EQ(tarvex::scale(3, {1.0, 6.0, 1e-3}, eta, infin, smalno, 2.0), 1.0);
    // Large moduli are scaled down by a power of two.
    const double down = tarvex::scale(3, {1e200, 3e200, 1e199}, eta, infin, smalno, 2.0);
    EXPECT_LT(down, 1e-190);
    EXPECT_EQ(std::frexp(down, &e), 0.5);
    // Tiny moduli are scaled up so that the smallest reaches smalno / eta,
    // as long as the largest does not overflow.
    const double up = tarvex::scale(3, {1e-300, 6e-300, 2e-300}, eta, infin, smalno, 2.0);
    EXPECT_GE(up * 1e-300, 0.5 * smalno / eta);
    EXPECT_TRUE(std::isfinite(up * 6e-300));
    EXPECT_EQ(std::frexp(up, &e), 0.5);
    // A tiny and a huge modulus at once: scaling up would overflow, so none.
    EXPECT_EQ(tarvex::scale(2, {1e-300, 1e301}, eta, infin, smalno, 2.0), 1.0);
    // The factor is 2 to the power nearest log2(smalno / eta / min), here 2^81
    // for the wanted 2^80.6; the largest modulus leaves room for 2^80.8 only.
    // Scaling up would overflow it after the rounding, so there is none.
    const double want = std::pow(2.0, 80.6);
    const double largest = infin / (want * std::pow(2.0, 0.2));
    const double edge = tarvex::scale(2, {smalno / eta / want, largest}, eta, infin, smalno, 2.0);
    EXPECT_TRUE(std::isfinite(edge * largest)) << edge;
}

TEST(Cpoly, ComplexHelpers) {
    EXPECT_DOUBLE_EQ(tarvex::cmod(3.0, -4.0), 5.0);
    EXPECT_DOUBLE_EQ(tarvex::cmod(-1.0, 1.0), std::sqrt(2.0));
    // No overflow although the squares would be infinite.
    EXPECT_DOUBLE_EQ(tarvex::cmod(1e300, 1e300), 1e300 * std::sqrt(2.0));
    double cr = 0.0, ci = 0.0;
    // (1 + 2i) / (3 + 4i) = (11 + 2i) / 25.
    tarvex::cdivid(1.0, 2.0, 3.0, 4.0, &cr, &ci);
    EXPECT_DOUBLE_EQ(cr, 11.0 / 25.0);
    EXPECT_DOUBLE_EQ(ci, 2.0 / 25.0);
    tarvex::cdivid(1.0, 2.0, 0.0, 0.0, &cr, &ci);
    EXPECT_EQ(cr, DBL_MAX);
    EXPECT_EQ(ci, DBL_MAX);
}

void expectCpolyError(const std::vector<double>& re, const std::vector<double>& im,
                      const std::string& message) {
    std::vector<double> rr, ri;
    testutil::expectError([&] { tarvex::cpoly(re, im, &rr, &ri); }, "misc_numerical", message);
}

TEST(Cpoly, InvalidInputThrows) {
    expectCpolyError({0, 1, 2}, {0, 0, 0}, "Leading coefficient must not be zero.");
    expectCpolyError({5}, {0}, "Polynomial must have degree of at least 1.");
    expectCpolyError({}, {}, "Polynomial must have degree of at least 1.");
    expectCpolyError({1, 2, 3}, {0, 0}, "Coefficient lists must have equal length.");
    expectCpolyError({1, std::numeric_limits<double>::quiet_NaN(), 3}, {0, 0, 0},
                     "Coefficients must be finite.");
    expectCpolyError({1, 2, 3}, {0, std::numeric_limits<double>::infinity(), 0},
                     "Coefficients must be finite.");
    // Both parts finite, but the modulus 1.5e308 sqrt(2) is beyond double:
    // the scale factor would be 0 and the bound search would never end.
    expectCpolyError({1.5e308, 1, 1}, {1.5e308, 0, 0}, "Coefficients must be finite.");
}

TEST(Cpoly, RootsBeyondTheRangeOfDoubleFailInsteadOfHanging) {
    // 1e-310 z^2 - 1e308 has the roots +-1e309, beyond the largest double; the
    // Cauchy bound estimate (1e618)^(1/2) is infinite and cannot be chopped.
    expectCpolyError({1e-310, 0, -1e308}, {0, 0, 0}, "cpoly failed.");
}

}  // namespace
