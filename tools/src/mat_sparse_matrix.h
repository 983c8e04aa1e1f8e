/* Square sparse matrices held row by row, with the diagonal in an array of
 * its own, and their text form.
 *
 * The text form of the rows (the caller reads and writes any header lines):
 * per row an entry count, optionally the diagonal value, then one "column
 * value" pair per entry. Reading is free-form: any white space separates the
 * numbers, "#" comment lines may stand between them, columns may be written
 * in octal or hexadecimal.
 *
 * `l`, `u` and `d` are, when set by mat_set_lud, per row the position of the
 * first entry at or right of the diagonal, of the first entry right of it,
 * and of the diagonal entry (-1 when absent).
 *
 * Return codes of the file routines (basic_io.h): 0 success, APH_READ_FAILED
 * (7) read failure, APH_WRITE_FAILED (8) write failure. Routines that get
 * arguments they cannot work with at all (matrices of different orders,
 * vectors of the wrong length) print a message and end the program with
 * status -1. */
#ifndef APH_MAT_SPARSE_MATRIX_H
#define APH_MAT_SPARSE_MATRIX_H

#include <stdio.h>

#include "basic_io.h"

#include "mat_double_vektor.h"
#include "mat_row.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    unsigned int ord;
    Row *rowind;
    double *diagonals;
    unsigned int n_of_nonzeros;
    unsigned int bandwidth;
    double diagmax;
    double diagmin;
    short int active;
    int *l;
    int *u;
    int *d;
} Sparse_matrix;

/* Zero matrix of order `anzahl` (empty rows, zero diagonal); the empty
 * record for 0. */
Sparse_matrix *mat_sparse_matrix_new(unsigned int anzahl);
/* Frees the matrix with everything it owns (null ignored); returns 0. */
int mat_sparse_matrix_free(Sparse_matrix *q);
/* Reads `ord` rows; with `read_diag` 1 the diagonal follows each count.
 * Returns 0, or APH_READ_FAILED (7) for a null stream or matrix, the end of
 * input, a count or value that is not a number, a negative count or a column
 * outside the matrix (the rows read so far stay filled). */
int mat_sparse_matrix_input(FILE *fp, Sparse_matrix *q, short read_diag);
/* Writes the rows; with `write_diag` 1 the diagonal in " %.15e" after each
 * count. Returns 0, or APH_WRITE_FAILED (8) for a null stream or matrix. */
int mat_sparse_matrix_output(FILE *fp, const Sparse_matrix *q, short write_diag);

/* Each diagonal becomes the sum of its row's entries, negated when
 * `negative` is not 0. */
void mat_sparse_matrix_set_diagonals(Sparse_matrix *q, short negative);
/* Counts all row entries into n_of_nonzeros and returns the count. */
unsigned int mat_sparse_matrix_non_zeros(Sparse_matrix *q);
/* Deep copy, including l, u, d when present. */
Sparse_matrix *mat_sparse_matrix_copy(const Sparse_matrix *q);
/* Recomputes l, u, d from the rows (ascending columns expected). */
void mat_set_lud(Sparse_matrix *q);
/* New transposed matrix. Its order is one more than the largest of: the
 * largest column index of an entry, the largest row index holding an entry or
 * a non-zero diagonal, and `col`. Diagonals and record fields are carried
 * over, l, u, d set; the rows have ascending columns. */
Sparse_matrix *mat_sparse_matrix_transpose(const Sparse_matrix *q, int col);
/* Largest absolute value of the diagonal and all entries (at least 0). */
double mat_sparse_matrix_max_elem(const Sparse_matrix *q);
/* Moves each non-zero diagonal into its row as an entry at its sorted place
 * (added to an existing entry of that column); the diagonal becomes 0. */
void mat_sparse_matrix_insert_diagonals(Sparse_matrix *q);
/* The reverse: the entries of a row in its own column become the diagonal
 * (0 when there is none) and leave the row. */
void mat_sparse_matrix_extract_diagonals(Sparse_matrix *q);
/* Largest absolute diagonal value (at least 0). */
double mat_sparse_matrix_max_diagonal(const Sparse_matrix *q);
/* All diagonal and entry values become 0; the structure stays. */
void mat_sparse_matrix_reset(Sparse_matrix *q);
/* 1 when no diagonal value and no entry is 0, else 0. */
int mat_sparse_matrix_check_zero(const Sparse_matrix *q);
/* q1 += q2 with merged rows (ascending columns, zero sums dropped).
 * Different orders end the program with status -1. */
void mat_sparse_matrix_add_matrices(Sparse_matrix *q1, const Sparse_matrix *q2);
/* q1 += s * q2, otherwise as mat_sparse_matrix_add_matrices. */
void mat_sparse_matrix_add_mult_matrices(Sparse_matrix *q1, const Sparse_matrix *q2, double s);
/* New matrix of the order of q1 whose entry (i, j) is the inner product of
 * row i of q1 and row j of qi (qi acts transposed); with `trans` > 0 qi is
 * transposed first, which gives the ordinary product q1 * qi. Diagonals take
 * no part; only non-zero results are stored, in ascending columns. */
Sparse_matrix *mat_sparse_matrix_mult(const Sparse_matrix *q1, const Sparse_matrix *qi, int trans);
/* Rows that are unsorted or hold repeated or negative columns are sorted,
 * repeats summed, and only entries with a non-negative column and a positive
 * sum kept. */
void mat_sparse_matrix_sort_reduce_elems(Sparse_matrix *q);
/* Readable dump of the record and its rows. Returns 1. */
int mat_sparse_matrix_print_file(FILE *fp, const Sparse_matrix *v);

/* *ph = *p * q (row vector times matrix, with the diagonal when `diag` is not
 * 0), then the two vector pointers are swapped. */
void mat_sparse_matrix_mult_vektor(const Sparse_matrix *q, Double_vektor **p, Double_vektor **ph,
                                   short diag);
/* ph_i += p_i * diagonal_i. */
void mat_diagonal_vektor_mult(const Sparse_matrix *q, const Double_vektor *p, Double_vektor *ph);
/* ph += p * q (row vector times matrix), without swapping. */
void mat_sparse_matrix_vektor_mult(const Sparse_matrix *q, const Double_vektor *p,
                                   Double_vektor *ph, short diag);
/* ph += q * p (matrix times column vector). */
void mat_sparse_transposed_matrix_vektor_mult(const Sparse_matrix *q, const Double_vektor *p,
                                              Double_vektor *ph, short diag);
/* w = v * q including the diagonal. */
void mat_sparse_matrix_matrix_vektor_product(const Sparse_matrix *q, const Double_vektor *v,
                                             Double_vektor *w);
/* Uniformisation of a rate matrix: alpha = largest row sum of the entries
 * (stored through `alpha`), each diagonal becomes 1 - row sum / alpha and each
 * entry is divided by alpha. A negative entry leaves the matrix unchanged and
 * returns 2; a matrix without positive entries gets diagonal 1 (alpha 0). */
int mat_sparse_matrix_to_p(Sparse_matrix *q, double *alpha);
/* Scales each row (diagonal included) to sum 1 when its sum differs from 1
 * by more than 1e-50; a zero row gets diagonal 1 when `diag` is 1. A negative
 * value leaves the matrix unchanged and returns 2; else 0. */
int mat_sparse_matrix_normalize(Sparse_matrix *q, short diag);
/* Multiplies the diagonal and all entries by s. */
void mat_sparse_matrix_mult_scalar(Sparse_matrix *q, double s);
/* New submatrix of the rows row_start <= i < row_stop and the columns
 * col_start <= j < col_stop (ranges clipped to the matrix), with re-based
 * columns; its order is the larger of the two range lengths, and an element
 * that lands on the new diagonal becomes the diagonal. */
Sparse_matrix *mat_sparse_matrix_extract(const Sparse_matrix *q, int row_start, int row_stop,
                                         int col_start, int col_stop);
/* Identity of order `ord`, the ones on the diagonal (`in_row` 0) or as row
 * entries (`in_row` 1). */
Sparse_matrix *mat_sparse_matrix_gen_identity(unsigned int ord, short in_row);
/* Largest span (last column - first column + 1) over the rows, the diagonal
 * included when `diag` is not 0; stored in `bandwidth` and returned. */
unsigned int mat_sparse_matrix_compute_bandwidth(Sparse_matrix *q, short diag);
/* Renumbers rows and columns of the n matrices: old index i becomes perm[i].
 * Each matrix is replaced by its renumbered copy (rows in ascending columns).
 * Returns 0, or 2 when perm is not a permutation of the order of every
 * matrix (nothing is changed then). */
int mat_sparse_matrix_permute_matrices(Sparse_matrix **matrices, const int *perm, int n);
/* Prints the dense matrix on standard output, "%.3e " per value. */
void mat_sparse_matrix_prt_small_matrix(const Sparse_matrix *q);
/* Prints the non-zero pattern ("*" for a non-zero), one line per row between
 * bars; the diagonal takes part when `diag` is not 0. */
void mat_sparse_matrix_prt_structure(const Sparse_matrix *q, short diag);
/* Largest and summed absolute difference of two matrices of the same order
 * over all positions (diagonal included). Different orders end the program
 * with status -1. */
void mat_sparse_matrix_norm(const Sparse_matrix *q1, const Sparse_matrix *q2, double *max_norm,
                            double *sum_norm);
/* Copies the values of q2 into q1 of the same structure; a different order,
 * entry count or column ends the program with status -1. */
void mat_sparse_matrix_overwrite(Sparse_matrix *q1, const Sparse_matrix *q2);
/* Removes the entries whose absolute value is below the threshold; returns 1
 * when anything changed, else 0. */
int mat_sparse_matrix_eliminate_small_values(Sparse_matrix *q, double threshold);
/* Tests whether p1 (diagonal included) is the outer product of its row sums
 * and its normalised column sums, within 1e-50: 1 yes, -1 no, 0 for a zero
 * matrix. *pv and *pi become new vectors of the row sums and the normalised
 * column sums. */
int mat_transform_matrix_to_vector(const Sparse_matrix *p1, Double_vektor **pv, Double_vektor **pi);
/* The outer product p1 * p2^T as a new matrix (order the longer length),
 * with entries only where both factors are non-zero, all held in the rows. */
Sparse_matrix *mat_transform_vectors_to_matrix(const Double_vektor *p1, const Double_vektor *p2);
/* New matrix of order l * u * ord: row i of q is repeated u times in each of
 * l blocks, as row u * (i + ord * block) + copy, with the entry columns mapped
 * to u * (column + cols * block) + copy; mapped columns outside the new order
 * are left out. Each copy keeps the diagonal of its row. */
Sparse_matrix *mat_expand_matrix(const Sparse_matrix *q, int cols, int l, int u);

#ifdef __cplusplus
}
#endif

#endif
