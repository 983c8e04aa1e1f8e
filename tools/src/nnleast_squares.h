/* Nonnegative least squares.
 *
 * The algorithm NNLS of Lawson and Hanson (Solving Least Squares Problems,
 * 1974, chapter 23): for an m x n matrix A and an m-vector b it finds x >= 0
 * that minimises the Euclidean norm of A x - b, by an active-set method with
 * Householder transformations (H12) and Givens rotations (G1). Matrices are
 * stored column by column. The routines keep their scalar working variables
 * in static storage and are not re-entrant. */
#ifndef APH_NNLEAST_SQUARES_H
#define APH_NNLEAST_SQUARES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Solves min |A x - b| subject to x >= 0.
 *   a     : matrix with leading dimension mda (mda >= m) and n columns, element
 *           (i, j) at a[i + j * mda] counted from 0; on return Q A.
 *   b     : m values; on return Q b.
 *   x     : n values, the solution.
 *   rnorm : Euclidean norm of the residual A x - b.
 *   w     : n values, the dual vector (w_j <= 0 for columns held at zero).
 *   zz    : m values of work space.
 *   index : n column indexes (counted from 0), first the positive set, then
 *           the columns held at zero.
 *   mode  : 1 solution found, 2 bad dimensions (m < 1 or n < 1, nothing
 *           changed), 3 iteration limit 3 n reached (x the last feasible
 *           point, "\n NNLS quitting on iteration count.\n" on standard output).
 * Returns 0. */
int nnls(double *a, int mda, int m, int n, double *b, double *x, double *rnorm,
         double *w, double *zz, int *index, int *mode);

/* Construction (mode 1) or application (mode 2) of one Householder
 * transformation Q = I + u u^T / b, as in Lawson and Hanson's H12. The
 * indexes lpivot, l1 and m count from 1: the pivot element is u[(lpivot-1)*iue],
 * the transformation zeroes elements l1 ... m. It is applied to ncv vectors of
 * c, whose elements are ice apart and whose vectors are icv apart. up holds
 * the extra element of the transformation (written in mode 1, read in mode 2).
 * Returns 0. */
int h12(int mode, int lpivot, int l1, int m, double *u, int iue, double *up,
        double *c, int ice, int icv, int ncv);

/* Givens rotation that maps (a, b) to (sig, 0): cos * a + sin * b = sig and
 * -sin * a + cos * b = 0. When both are 0 it gives cos 0, sin 1 and sig 0. */
void g1(double a, double b, double *cterm, double *sterm, double *sig);

/* |a| with the sign of b (b >= 0 counts as positive). */
double d_sign(double a, double b);

#ifdef __cplusplus
}
#endif

#endif
