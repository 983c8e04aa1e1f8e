#include "foundation/misc_util.h"
#include "library_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"

using namespace tarvex;
using testutil::expectError;

namespace {

// A matrix whose left null space is spanned by the row x: m = I - 1 x / sum(x)
// (1 the column of ones) satisfies x m = x - x = 0 and has rank n - 1.
Matrix withLeftNullVector(const std::vector<double>& x) {
    const unsigned n = static_cast<unsigned>(x.size());
    double s = 0;
    for (double xi : x) s += xi;
    Matrix m(n, n, MATRIX_IDENTITY);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) m(i, j) -= x[j] / s;
    return m;
}

}  // namespace

// The QR phase of the SVD stops when off-diagonal terms fall below 1.5e-8
// times the largest |q| + |e| (about 5 here), so the null vector is exact only
// to some 1e-8; 1e-7 covers that for these small, well-separated matrices.
const double kTol = 1e-7;

TEST(SteadyState, TwoStateGenerator) {
    // pi Q = 0 for Q = (-1 1; 2 -2): pi_0 = 2 pi_1, so pi = (2/3, 1/3).
    Matrix pi = compute_steady_state_probability_vector(Matrix({{-1, 1}, {2, -2}}), false);
    ASSERT_EQ(pi.getNumberRows(), 1u);
    ASSERT_EQ(pi.getNumberCols(), 2u);
    EXPECT_NEAR(pi(0, 0), 2.0 / 3.0, kTol);
    EXPECT_NEAR(pi(0, 1), 1.0 / 3.0, kTol);
}

TEST(SteadyState, BirthDeathGenerator) {
    // Birth rate 1, death rate 2: pi_k proportional to (1/2)^k, so (4, 2, 1)/7.
    Matrix q({{-1, 1, 0}, {2, -3, 1}, {0, 2, -2}});
    Matrix pi = compute_steady_state_probability_vector(q, false);
    EXPECT_NEAR(pi(0, 0), 4.0 / 7.0, kTol);
    EXPECT_NEAR(pi(0, 1), 2.0 / 7.0, kTol);
    EXPECT_NEAR(pi(0, 2), 1.0 / 7.0, kTol);
}

TEST(SteadyState, StochasticMatrix) {
    // pi P = pi for P = (0.5 0.5; 0.2 0.8): 0.5 pi_0 = 0.2 pi_1, so (2/7, 5/7).
    Matrix pi = compute_steady_state_probability_vector(Matrix({{0.5, 0.5}, {0.2, 0.8}}), true);
    EXPECT_NEAR(pi(0, 0), 2.0 / 7.0, kTol);
    EXPECT_NEAR(pi(0, 1), 5.0 / 7.0, kTol);
    expectError([] { compute_steady_state_probability_vector(Matrix(2, 3, MATRIX_ZERO), true); },
                "matrix", "Cannot create identity matrix.");
}

TEST(SteadyState, CleansUpTinyNegativeEntries) {
    // Null vectors chosen with sum 1, one entry slightly negative.
    Matrix small = compute_steady_state_probability_vector(withLeftNullVector({0.5, -5e-7, 0.5 + 5e-7}), false);
    EXPECT_EQ(small(0, 1), 0.0);  // inside (-1e-6, 0): becomes 0
    EXPECT_NEAR(small(0, 0), 0.5, kTol);
    EXPECT_NEAR(small(0, 2), 0.5 + 5e-7, kTol);  // no renormalisation after the clean-up
    Matrix large = compute_steady_state_probability_vector(withLeftNullVector({0.5, -2e-6, 0.5 + 2e-6}), false);
    EXPECT_NEAR(large(0, 1), -2e-6, kTol);  // below -1e-6: stays
}

TEST(SteadyState, RefusesNullVectorSummingToZero) {
    // (1 1; 1 1) has the null vector (1, -1)/sqrt(2), whose entries cancel
    // (up to the last bit of the computed vector).
    expectError([] { compute_steady_state_probability_vector(Matrix({{1, 1}, {1, 1}}), false); },
                "misc_util", "Cannot normalize steady state vector.");
    expectError([] { compute_steady_state_probability_vector(Matrix({{NAN, 1}, {1, 1}}), false); },
                "misc_linalg", "Matrix contains non-finite values.");
}

TEST(ReducedMoments, DividesByFactorials) {
    // i! for i = 0..3 is 1, 1, 2, 6.
    EXPECT_EQ(compute_reduced_moments(std::vector<double>{1, 1, 2, 6}), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(compute_reduced_moments(std::vector<double>{3, 4, 10, 12, 48}),
              (std::vector<double>{3, 4, 5, 2, 2}));
    Matrix m({{1, 2, 4}, {9, 9, 9}});
    EXPECT_EQ(compute_reduced_moments(m), Matrix({{1, 2, 2}, {0, 0, 0}}));  // other rows become 0
}
