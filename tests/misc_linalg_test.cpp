#include "foundation/misc_linalg.h"
#include "library_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"

using namespace tarvex;
using testutil::expectError;
using testutil::expectNear;

namespace {

// A well-conditioned test matrix: diagonally dominant with mixed signs.
Matrix dominant(unsigned n) {
    Matrix a(n, n, MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            a(i, j) = (i == j) ? n + 1.0 : std::sin(1.0 + i * 7.0 + j * 3.0);
    return a;
}

}  // namespace

TEST(GaussJordan, InvertsSmallMatrices) {
    EXPECT_EQ(gauss_jordan_inv(Matrix({{5}})), Matrix({{0.2}}));
    // The second-difference matrix has the exact inverse (1/4)(3 2 1; 2 4 2; 1 2 3).
    Matrix a({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
    Matrix want = Matrix({{3, 2, 1}, {2, 4, 2}, {1, 2, 3}}) / 4.0;
    expectNear(gauss_jordan_inv(a), want, 1e-15);  // a few roundings of O(1) entries
    expectNear(a.inverse(), want, 1e-15);
}

TEST(GaussJordan, PivotsOnLargestMagnitude) {
    // First column (1, -3, 3): a zero-free pivot on row 0 would work too, but
    // the row-0 pivot must not be needed: the leading entry here is tiny.
    Matrix a({{1e-18, 1, 0}, {-3, 0, 1}, {3, 1, 1}});
    Matrix inv = gauss_jordan_inv(a);
    expectNear(a * inv, Matrix(3, 3, MATRIX_IDENTITY), 1e-15);  // rounding of O(1) sums
    // Without row exchanges [[0, 1], [1, 0]] would stop at a zero pivot.
    EXPECT_EQ(gauss_jordan_inv(Matrix({{0, 1}, {1, 0}})), Matrix({{0, 1}, {1, 0}}));
}

TEST(GaussJordan, FirstOfEqualLargestPivotsWins) {
    // First column (1, -3, 3): the pivot must be row 1 (-3), the first of the
    // two largest magnitudes. Worked by hand with b = 1.1e-17:
    //   pivot row 1: rows become (0, -0.9, b) and (0, 1, 0); the second pivot is
    //     1 and the third is b > 1e-17, so the matrix is invertible;
    //   pivot row 2 (last of the largest): rows become (0, -0.9 - 1/3, b) and
    //     (0, 1, 0); the second pivot is -1.2333 and the third b / 1.2333,
    //     about 8.9e-18 <= 1e-17, which would throw;
    //   no pivoting (row 0): the third pivot is 3.3e-17 * (1 - 2.7/3.7),
    //     about 8.9e-18, which would throw as well.
    // Every step above is exact in double but the division by 1.2333 or 3.7.
    const double b = 1.1e-17;
    Matrix a({{1, -0.9, b}, {-3, 0, 0}, {3, 1, 0}});
    Matrix inv;
    EXPECT_NO_THROW(inv = gauss_jordan_inv(a));
    // The last column of A^-1 solves A x = e_3: x = (0, 1, 0.9 / b) by back
    // substitution (rows 1 and 2 give x_1 = 0 and x_2 = 1, row 0 gives x_3).
    EXPECT_EQ(inv(0, 2), 0.0);
    EXPECT_NEAR(inv(1, 2), 1.0, 1e-15);       // O(1) entry, a few roundings
    EXPECT_NEAR(inv(2, 2), 0.9 / b, 1e-15 * 0.9 / b);  // relative rounding of the divisions
}

TEST(GaussJordan, SingularPivotThreshold) {
    expectError([] { gauss_jordan_inv(Matrix({{0}})); }, "misc_linalg", "Singular matrix.");
    expectError([] { gauss_jordan_inv(Matrix({{1e-17}})); }, "misc_linalg", "Singular matrix.");
    EXPECT_EQ(gauss_jordan_inv(Matrix({{2e-17}})), Matrix({{1.0 / 2e-17}}));
    expectError([] { gauss_jordan_inv(Matrix({{1, 2}, {2, 4}})); }, "misc_linalg", "Singular matrix.");
    expectError([] { Matrix({{1, 2}, {2, 4}}).inverse(); }, "misc_linalg", "Singular matrix.");
}

TEST(GaussJordan, ShapeErrors) {
    expectError([] { gauss_jordan_inv(Matrix(2, 3, MATRIX_ZERO)); },
                "misc_linalg", "Matrix cannot be inverted.");
    // Fewer columns than rows would make the elimination read past each row.
    expectError([] { gauss_jordan(Matrix({{1}, {2}})); }, "misc_linalg", "Invalid matrix dimensions.");
    expectError([] { gauss_jordan_solve(Matrix({{1, 2}}), Vector(std::vector<double>{1}, false)); },
                "misc_linalg", "Invalid matrix dimensions.");
    expectError([] { gauss_jordan_solve(Matrix({{1, 0}, {0, 1}}), Vector({1, 2, 3}, false)); },
                "misc_linalg", "Invalid matrix dimensions.");
}

TEST(GaussJordan, ReducesAugmentedMatrix) {
    // (2 1; 1 3) x = (3; 5) has x = (4/5, 7/5); a second right-hand side
    // (1; 0) gives the first column of the inverse, (3/5, -1/5).
    Matrix r = gauss_jordan(Matrix({{2, 1, 3, 1}, {1, 3, 5, 0}}));
    expectNear(r, Matrix({{1, 0, 0.8, 0.6}, {0, 1, 1.4, -0.2}}), 1e-15);
}

TEST(GaussJordan, SolvesLinearSystems) {
    Vector x = gauss_jordan_solve(Matrix({{2, 1}, {1, 3}}), Vector({3, 5}, false));
    EXPECT_FALSE(x.isRowVector());
    EXPECT_NEAR(x(0), 0.8, 1e-15);
    EXPECT_NEAR(x(1), 1.4, 1e-15);
    // A row right-hand side is read by its entries as well.
    Vector y = gauss_jordan_solve(Matrix({{2, 1}, {1, 3}}), Vector({3, 5}, true));
    EXPECT_NEAR(y(1), 1.4, 1e-15);

    // Residual check on a larger system: A x = b for b = A (1, 2, ..., n).
    const unsigned n = 12;
    Matrix a = dominant(n);
    std::vector<double> xs(n);
    for (unsigned i = 0; i < n; ++i) xs[i] = i + 1.0;
    Vector b = a * Vector(xs, false);
    Vector sol = gauss_jordan_solve(a, b);
    for (unsigned i = 0; i < n; ++i) EXPECT_NEAR(sol(i), xs[i], 1e-12);  // condition number ~ 3, entries ~ 10
}

TEST(GaussJordan, InverseOfLargerMatrix) {
    const unsigned n = 30;
    Matrix a = dominant(n);
    Matrix inv = a.inverse();
    expectNear(a * inv, Matrix(n, n, MATRIX_IDENTITY), 1e-13);  // n terms of rounding each
    expectNear(inv * a, Matrix(n, n, MATRIX_IDENTITY), 1e-13);
}

TEST(SingularValueDecomposition, SignRuleOnDiagonal) {
    // Worked through the Householder step by hand: q = (2, -1) before the
    // sign fix, so V = diag(1, -1) and the values are (2, 1), unsorted.
    std::vector<Matrix> r = SingularValueDecomposition(Matrix({{-2, 0}, {0, 1}}));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], Matrix({{1, 0}, {0, -1}}));
    EXPECT_EQ(r[1], Matrix({{2, 1}}));
}

TEST(SingularValueDecomposition, PadsRectangularInput) {
    Matrix a({{1, 2, 3}, {4, 5, 6}});
    std::vector<Matrix> r = SingularValueDecomposition(a);
    EXPECT_EQ(r[0].getNumberRows(), 3u);
    EXPECT_EQ(r[0].getNumberCols(), 3u);
    ASSERT_EQ(r[1].getNumberCols(), 3u);
    // Singular values of A: roots of the eigenvalues of A A^T = (14 32; 32 77),
    // that is (91 +- sqrt(91^2 - 4 * 54)) / 2, plus the padded zero.
    std::vector<double> want = {std::sqrt((91 + std::sqrt(8065.0)) / 2), std::sqrt((91 - std::sqrt(8065.0)) / 2), 0};
    std::vector<double> got = r[1].getRow(0);
    std::sort(got.begin(), got.end(), std::greater<double>());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-7);  // convergence threshold 1.5e-8 times ~9.5
}

TEST(SingularValueDecomposition, RightVectorsDiagonaliseGram) {
    // V^T V = I and A^T A V = V diag(sigma^2): the defining identities.
    const unsigned n = 6;
    Matrix a = dominant(n);
    a(0, 5) = -4;
    a(3, 1) = 2.5;
    std::vector<Matrix> r = SingularValueDecomposition(a);
    const Matrix& v = r[0];
    expectNear(v.transpose() * v, Matrix(n, n, MATRIX_IDENTITY), 1e-12);  // orthogonal up to rounding
    Matrix lhs = a.transpose() * a * v;
    Matrix s2(n, n, MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_GE(r[1](0u, i), 0.0);
        s2(i, i) = r[1](0u, i) * r[1](0u, i);
    }
    // Entries of A^T A are ~50; the QR phase stops at relative 1.5e-8.
    expectNear(lhs, v * s2, 1e-5);
}

TEST(SingularValueDecomposition, ZeroAndRankDeficientInput) {
    std::vector<Matrix> z = SingularValueDecomposition(Matrix(3, 3, MATRIX_ZERO));
    EXPECT_EQ(z[0], Matrix(3, 3, MATRIX_IDENTITY));
    EXPECT_EQ(z[1], Matrix({{0, 0, 0}}));
    // (1 1; 1 1) has singular values 2 and 0.
    std::vector<Matrix> r = SingularValueDecomposition(Matrix({{1, 1}, {1, 1}}));
    std::vector<double> got = r[1].getRow(0);
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], 0.0, 1e-15);
    EXPECT_NEAR(got[1], 2.0, 1e-15);
}

TEST(SingularValueDecomposition, RejectsNonFiniteInput) {
    expectError([] { SingularValueDecomposition(Matrix({{1, NAN}, {0, 1}})); },
                "misc_linalg", "Matrix contains non-finite values.");
    expectError([] { SingularValueDecomposition(Matrix({{INFINITY}})); },
                "misc_linalg", "Matrix contains non-finite values.");
    expectError([] { SingularValueDecomposition(Matrix()); },
                "matrix", "Invalid value for number of rows or cols.");
}

TEST(SingularValueDecomposition, StopsWhenSweepsDoNotConverge) {
    // Rotation lengths are not scaled, so squares of 1e300 overflow to
    // infinity and the sweeps see NaN from then on; the sweep cap ends it.
    const double v = 1e300;
    expectError([&] { SingularValueDecomposition(Matrix({{v, v, 1}, {v, -v, 2}, {3, v, 1}})); },
                "misc_linalg", "No convergence in singular value decomposition.");
}

TEST(Cholesky, FactorOfSmallMatrices) {
    Matrix want({{2, 0}, {1, std::sqrt(2.0)}});
    EXPECT_EQ(CholeskyDecomposition(Matrix({{4, 2}, {2, 3}})), want);
    // Only the upper triangle is read.
    EXPECT_EQ(CholeskyDecomposition(Matrix({{4, 2}, {7, 3}})), want);
    // Last radicand 0 (positive semi-definite, rank 1): nothing is divided by it.
    EXPECT_EQ(CholeskyDecomposition(Matrix({{1, 1}, {1, 1}})), Matrix({{1, 0}, {1, 0}}));
}

TEST(Cholesky, ReproducesLargerMatrix) {
    // B B^T + I is symmetric positive definite.
    const unsigned n = 8;
    Matrix b = dominant(n);
    Matrix a = b * b.transpose() + Matrix(n, n, MATRIX_IDENTITY);
    Matrix l = CholeskyDecomposition(a);
    EXPECT_TRUE(l.isLowerTriangular());
    expectNear(l * l.transpose(), a, 1e-12);  // entries ~ 100, rounding ~ 1e-14 each
}

TEST(Cholesky, RejectsIndefiniteInput) {
    const std::string msg = "Matrix is not positive definite.";
    expectError([] { CholeskyDecomposition(Matrix({{1, 2}, {2, 1}})); }, "misc_linalg", msg);  // 1 - 4 < 0
    expectError([] { CholeskyDecomposition(Matrix({{-1}})); }, "misc_linalg", msg);
    expectError([] { CholeskyDecomposition(Matrix({{NAN}})); }, "misc_linalg", msg);
    expectError([] { CholeskyDecomposition(Matrix({{INFINITY}})); }, "misc_linalg", msg);
    expectError([] { CholeskyDecomposition(Matrix({{0, 1}, {1, 1}})); }, "misc_linalg", msg);  // zero pivot divided by
    expectError([] { CholeskyDecomposition(Matrix({{1, 2, 3}, {4, 5, 6}})); },
                "misc_linalg", "Matrix must be square.");
}

// ---------------------------------------------------------------- LU factors

namespace {

// y = x A^-1 through the LU factors of A.
std::vector<double> solveRow(const Matrix& a, std::vector<double> x) {
    detail::LUDecomposition(a).solveRow(x);
    return x;
}

// Whether f throws a tarvex::Exception, and its module and message.
std::string outcome(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.file + ": " + e.message;
    }
    return "no error";
}

}  // namespace

TEST(LUDecomposition, SolvesRowsOfSmallMatrices) {
    struct Case {
        const char* name;
        Matrix a;
        std::vector<double> x, y;  // y A = x, solved by hand
        double tol;
    };
    const std::vector<Case> cases = {
        // One division: exactly the rounded quotient.
        {"1x1", Matrix({{5}}), {1}, {0.2}, 0},
        // Upper triangular: y0 = 1/2, y1 = (1 - y0) / 4; dyadic, so exact.
        {"upper", Matrix({{2, 1}, {0, 4}}), {1, 1}, {0.5, 0.125}, 0},
        // A zero first pivot: the rows are exchanged; y A = (y1, y0).
        {"exchange", Matrix({{0, 1}, {1, 0}}), {2, 3}, {3, 2}, 0},
        // Lower triangular whose column 0 pivots on row 1 (|3| > |1|):
        // y1 = 1/2 from column 1, y0 = 1 - 3 y1. The factor 1/3 rounds.
        {"lower", Matrix({{1, 0}, {3, 2}}), {1, 1}, {-0.5, 0.5}, 1e-15},
        // Second difference matrix, inverse (1/4)(3 2 1; 2 4 2; 1 2 3): e_1
        // gives its first row, (4, 4, 4) four times its column sums / 4.
        {"second difference e1", Matrix({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}), {1, 0, 0}, {0.75, 0.5, 0.25}, 1e-15},
        {"second difference sums", Matrix({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}), {4, 4, 4}, {6, 8, 6}, 1e-14},
    };
    for (const Case& c : cases) {
        const std::vector<double> y = solveRow(c.a, c.x);
        ASSERT_EQ(y.size(), c.y.size()) << c.name;
        for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.y[i], c.tol) << c.name << " entry " << i;
    }
}

TEST(LUDecomposition, LargerSystemsMatchTheInverse) {
    // A diagonally dominant matrix (no exchanges, a full L) and one with a zero
    // diagonal (an exchange at nearly every step).
    const unsigned n = 30;
    Matrix exchanging(n, n, MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) exchanging(i, j) = (i == j) ? 0.0 : std::sin(2.0 + i * 5.0 + j * 11.0);
    for (const Matrix& a : {dominant(n), exchanging}) {
        std::vector<double> x(n);
        for (unsigned i = 0; i < n; ++i) x[i] = std::cos(0.5 + i);
        const std::vector<double> y = solveRow(a, x);
        // y A = x: the residual of a backward-stable solve, n terms of size
        // |y| |A| (both of order 1 to 30) rounded each.
        const Matrix back = Matrix(y, STRUCTURE_ROW) * a;
        for (unsigned i = 0; i < n; ++i) EXPECT_NEAR(back(0u, i), x[i], 1e-12) << i;
        // And x A^-1 through the explicit inverse, which carries rounding of
        // the same size.
        const Matrix viaInverse = Matrix(x, STRUCTURE_ROW) * gauss_jordan_inv(a);
        for (unsigned i = 0; i < n; ++i) EXPECT_NEAR(y[i], viaInverse(0u, i), 1e-12) << i;
    }
}

TEST(LUDecomposition, RefusesWhatTheInverseRefuses) {
    // The pivots are gauss_jordan's: the same matrices are singular, also where
    // the verdict depends on the pivot row (b > 1e-17 is the third pivot only
    // with row 1 as the first pivot; see FirstOfEqualLargestPivotsWins).
    struct Case {
        const char* name;
        Matrix a;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"zero", Matrix({{0}}), "misc_linalg: Singular matrix."},
        {"pivot 1e-17", Matrix({{1e-17}}), "misc_linalg: Singular matrix."},
        {"pivot 2e-17", Matrix({{2e-17}}), "no error"},
        {"rank one", Matrix({{1, 2}, {2, 4}}), "misc_linalg: Singular matrix."},
        {"generator", Matrix({{-1, 1}, {1, -1}}), "misc_linalg: Singular matrix."},
        {"third pivot 1.1e-17", Matrix({{1, -0.9, 1.1e-17}, {-3, 0, 0}, {3, 1, 0}}), "no error"},
        {"third pivot 0.9e-17", Matrix({{1, -0.9, 0.9e-17}, {-3, 0, 0}, {3, 1, 0}}), "misc_linalg: Singular matrix."},
        {"tiny leading entry", Matrix({{1e-18, 1, 0}, {-3, 0, 1}, {3, 1, 1}}), "no error"},
        {"not square", Matrix(2, 3, MATRIX_ZERO), "misc_linalg: Matrix cannot be inverted."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { detail::LUDecomposition lu(c.a); }), c.expected) << c.name;
        EXPECT_EQ(outcome([&] { gauss_jordan_inv(c.a); }), c.expected) << c.name;
    }
    expectError([] { detail::LUDecomposition lu((Matrix())); }, "misc_linalg", "Invalid matrix dimensions.");
    const detail::LUDecomposition lu(Matrix({{1, 0}, {0, 1}}));
    std::vector<double> three(3, 1.0);
    expectError([&] { lu.solveRow(three); }, "misc_linalg", "Invalid matrix dimensions.");
}
