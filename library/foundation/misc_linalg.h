// Dense linear algebra on Matrix values.
//
// gauss_jordan               Gauss-Jordan reduction of an augmented r x c matrix
//                            (c >= r) with partial pivoting; pivots of magnitude
//                            at most 1e-17 count as singular.
// gauss_jordan_inv           the inverse of a square matrix through gauss_jordan.
// gauss_jordan_solve         the solution of a x = b through gauss_jordan.
// SingularValueDecomposition Golub and Reinsch's procedure minfit (Householder
//                            bidiagonalisation and implicitly shifted QR) with no
//                            right-hand sides: V and the singular values only.
// CholeskyDecomposition      the lower factor L with L L^T = a of a symmetric
//                            positive definite a (reads the upper triangle only).
// detail::LUDecomposition    P a = L U with gauss_jordan's pivots, for repeated
//                            solves x a^-1 without forming the inverse.
//
// Every failure throws Exception("misc_linalg", ...). Nothing keeps state.
#ifndef TARVEX_MISC_LINALG_H
#define TARVEX_MISC_LINALG_H

#include <vector>

#include "foundation/matrix.h"

namespace tarvex {

// The reduced matrix: identity (up to rounding) on the left r x r block,
// A^-1 B in the appended columns. "Singular matrix."; fewer columns than rows
// throw "Invalid matrix dimensions.".
Matrix gauss_jordan(Matrix m);

// Not square: "Matrix cannot be inverted."; "Singular matrix.".
Matrix gauss_jordan_inv(Matrix a);

// Solution of the square system a x = b as a column Vector. A non-square a or
// a right-hand side of another length than the rows of a throws
// "Invalid matrix dimensions."; "Singular matrix.".
Vector gauss_jordan_solve(Matrix a, Vector b);

// [0]: V, n x n with the right singular vectors as columns; [1]: the singular
// values as a 1 x n row, unsorted and non-negative; n = max(rows, cols) (the
// argument is padded with zeros to n x n). Throws "Matrix contains non-finite
// values." for NaN or infinite entries, "Invalid value for number of rows or
// cols." for an empty matrix, and "No convergence in singular value
// decomposition." when a singular value needs more than 75 QR sweeps.
std::vector<Matrix> SingularValueDecomposition(Matrix a);

// Not square: "Matrix must be square."; a negative or non-finite radicand:
// "Matrix is not positive definite.".
Matrix CholeskyDecomposition(Matrix a);

namespace detail {

// LU factors P A = L U of a square matrix A (L unit lower triangular, U upper
// triangular, P the row exchanges), for callers that need x A^-1 for a few
// rows x and not A^-1 itself: a factorisation costs at most n^3 / 3
// multiply-adds, a solve n^2, where gauss_jordan_inv costs about 2 n^3 and
// n^2 divisions. The elimination makes exactly the row exchanges and the
// eliminations of gauss_jordan's forward phase, so its pivots are those of
// gauss_jordan_inv bit for bit and it refuses the same matrices: not square
// "Matrix cannot be inverted.", a pivot of magnitude at most 1e-17 "Singular
// matrix." (an empty matrix: "Invalid matrix dimensions."). An upper-triangular
// matrix (the subgenerator of every APH written upper triangular) is found by
// a scan along its rows and is its own U: O(n^2), no exchange, and solves
// touch only its upper triangle. Otherwise rows whose entry in the pivot
// column is already 0 are left as they are, which is what their elimination
// would give.
class LUDecomposition {
public:
    explicit LUDecomposition(const Matrix& a);

    unsigned size() const { return n_; }

    // x becomes x A^-1 (the row y with y A = x) for a row of size() entries.
    void solveRow(std::vector<double>& x) const;

private:
    unsigned n_;
    std::vector<double> lu_;              // row-major: U on and above the diagonal, L's multipliers below
    std::vector<unsigned> perm_;          // row i of P A is row perm_[i] of A
    std::vector<unsigned char> lRow_;     // row i of L has a non-zero multiplier
    bool exchanged_;                      // some rows were exchanged
};

}  // namespace detail

}  // namespace tarvex

#endif
