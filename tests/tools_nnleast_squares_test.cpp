// Tests of the nonnegative least-squares routine (Lawson and Hanson's NNLS)
// and its Householder and Givens helpers, on problems solved by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

extern "C" {
#include "nnleast_squares.h"
}

namespace {

// Round-off of a few operations on numbers of order 1.
const double kTol = 1e-12;

struct NnlsResult {
    std::vector<double> x, w;
    double rnorm = -1.0;
    int mode = 0;
};

// Solves with a column-by-column copy of `a` (m rows, n columns, leading dimension m).
NnlsResult solve(std::vector<double> a, int m, int n, std::vector<double> b) {
    NnlsResult r;
    r.x.assign(n, -7.0);
    r.w.assign(n, -7.0);
    std::vector<double> zz(m > 0 ? m : 1);
    std::vector<int> index(n > 0 ? n : 1);
    EXPECT_EQ(nnls(a.data(), m, m, n, b.data(), r.x.data(), &r.rnorm, r.w.data(), zz.data(),
                   index.data(), &r.mode),
              0);
    return r;
}

TEST(Nnls, IdentityWithNegativeRightHandSideClipsToZero) {
    // min |x - (1, -1)| over x >= 0 is x = (1, 0) with residual (0, 1).
    NnlsResult r = solve({1, 0, 0, 1}, 2, 2, {1, -1});
    EXPECT_EQ(r.mode, 1);
    EXPECT_NEAR(r.x[0], 1.0, kTol);
    EXPECT_EQ(r.x[1], 0.0);
    EXPECT_NEAR(r.rnorm, 1.0, kTol);
    EXPECT_LE(r.w[1], 0.0);  // the dual of a column held at zero is not positive
}

TEST(Nnls, ConsistentOverdeterminedSystem) {
    // Rows (1,0), (0,1), (1,1) and b = (1,2,3): x = (1,2) solves it exactly.
    NnlsResult r = solve({1, 0, 1, 0, 1, 1}, 3, 2, {1, 2, 3});
    EXPECT_EQ(r.mode, 1);
    EXPECT_NEAR(r.x[0], 1.0, kTol);
    EXPECT_NEAR(r.x[1], 2.0, kTol);
    EXPECT_NEAR(r.rnorm, 0.0, kTol);
}

TEST(Nnls, ActiveConstraintGivesTheKuhnTuckerPoint) {
    // Rows (1,0), (0,1), (1,1), b = (2,-1,1). The free solution (2,-1) is
    // infeasible; with x2 = 0 the best x1 minimises (x1-2)^2 + 1 + (x1-1)^2,
    // so x1 = 1.5, residual (-0.5, 1, 0.5) of norm sqrt(1.5), and the dual of
    // column 2 is (0,1,1).(0.5,-1,-0.5) = -1.5.
    NnlsResult r = solve({1, 0, 1, 0, 1, 1}, 3, 2, {2, -1, 1});
    EXPECT_EQ(r.mode, 1);
    EXPECT_NEAR(r.x[0], 1.5, kTol);
    EXPECT_EQ(r.x[1], 0.0);
    EXPECT_NEAR(r.rnorm, std::sqrt(1.5), kTol);
    EXPECT_NEAR(r.w[1], -1.5, kTol);
}

TEST(Nnls, ZeroColumnNeverEntersThePositiveSet) {
    // Column 1 is zero; column 2 = (1,1) with b = (2,4) gives x2 = 3, residual (-1, 1).
    NnlsResult r = solve({0, 0, 1, 1}, 2, 2, {2, 4});
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.x[0], 0.0);
    EXPECT_NEAR(r.x[1], 3.0, kTol);
    EXPECT_NEAR(r.rnorm, std::sqrt(2.0), kTol);
}

TEST(Nnls, BadDimensionsLeaveEverythingUntouched) {
    for (int m : {0, 1}) {
        const int n = 1 - m;  // (m, n) = (0, 1) and (1, 0)
        double a = 5.0, b = 6.0, x = -7.0, w = -7.0, zz = 0.0, rnorm = -1.0;
        int index = 42, mode = 0;
        EXPECT_EQ(nnls(&a, 1, m, n, &b, &x, &rnorm, &w, &zz, &index, &mode), 0);
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(x, -7.0);
        EXPECT_EQ(a, 5.0);
        EXPECT_EQ(b, 6.0);
        EXPECT_EQ(index, 42);
    }
}

TEST(Householder, MapsAVectorOntoItsPivotAxis) {
    // u = (3, 4): the transformation maps it to (-5, 0) (sign opposite to u1).
    double u[2] = {3, 4}, up = 0.0;
    EXPECT_EQ(h12(1, 1, 2, 2, u, 1, &up, nullptr, 1, 1, 0), 0);
    EXPECT_NEAR(u[0], -5.0, kTol);
    EXPECT_NEAR(up, 8.0, kTol);  // up = u1 - s = 3 - (-5)
    double c[2] = {3, 4};
    h12(2, 1, 2, 2, u, 1, &up, c, 1, 1, 1);
    EXPECT_NEAR(c[0], -5.0, kTol);
    EXPECT_NEAR(c[1], 0.0, kTol);
    // Applied to (0, 1): Q is the reflection I - 2 v v^T / |v|^2 with v = (8, 4),
    // so Q (0,1) = (0,1) - 2 * 4 / 80 * (8, 4) = (-0.8, 0.6).
    double e[2] = {0, 1};
    h12(2, 1, 2, 2, u, 1, &up, e, 1, 1, 1);
    EXPECT_NEAR(e[0], -0.8, kTol);
    EXPECT_NEAR(e[1], 0.6, kTol);
}

TEST(Givens, RotationAndSign) {
    double c = 0, s = 0, sig = 0;
    g1(3, 4, &c, &s, &sig);  // 3-4-5 triangle
    EXPECT_NEAR(c, 0.6, kTol);
    EXPECT_NEAR(s, 0.8, kTol);
    EXPECT_NEAR(sig, 5.0, kTol);
    g1(-4, 3, &c, &s, &sig);
    EXPECT_NEAR(c, -0.8, kTol);
    EXPECT_NEAR(s, 0.6, kTol);
    EXPECT_NEAR(sig, 5.0, kTol);
    g1(0, 0, &c, &s, &sig);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(sig, 0.0);
    EXPECT_EQ(d_sign(-3, 2), 3.0);
    EXPECT_EQ(d_sign(3, -2), -3.0);
    EXPECT_EQ(d_sign(-3, 0), 3.0);  // b = 0 counts as positive
}

}  // namespace
