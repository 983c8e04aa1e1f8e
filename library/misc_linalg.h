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
//
// Every failure throws Exception("misc_linalg", ...). Nothing keeps state.
#ifndef TARVEX_MISC_LINALG_H
#define TARVEX_MISC_LINALG_H

#include <vector>

#include "matrix.h"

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

}  // namespace tarvex

#endif
