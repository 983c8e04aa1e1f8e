/* Varnholt: rewrites an acyclic phase-type distribution (APH) with an
 * upper-triangular subgenerator as another upper-triangular representation of
 * the same distribution, in which initial probability is moved from later
 * phases to earlier ones and compensated by additional forward transitions.
 *
 * The APH is given by its initial vector pi, its rates lambda (lambda_i = -D0
 * diagonal i, all positive) and its jump probabilities P (n x n, row by row,
 * P[i][j] = D0[i][j] / lambda_i). */
#ifndef APH_VOK_TRANSFORM_H
#define APH_VOK_TRANSFORM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The transformation: changes pi, P and p0 in place and fills pp with the new
 * initial vector; p0 receives the exit probabilities of the phases. The
 * result has subgenerator entries P[i][j] * lambda_i above the diagonal,
 * diagonal -lambda_i and initial vector pp. Does nothing for n <= 0. */
void vok_comp_pp(double *pi, double *pp, double *P, double *p0, const double *lambda, int n);

#ifdef __cplusplus
}
#endif

#endif
