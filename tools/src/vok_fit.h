/* Fitting an acyclic phase-type distribution (APH) in series form to moments.
 *
 * A series APH of order n has rates lambda_0 ... lambda_{n-1} and initial
 * probabilities pi_0 ... pi_{n-1}: phase i leaves with rate lambda_i to phase
 * i+1, phase n-1 to absorption (subgenerator -lambda_i on the diagonal and
 * lambda_i at row i, column i+1). Its series canonical form has ascending
 * rates. The k-th raw moment is M_k = sum_i pi_i a_k(i) with a_0 = 1 and
 * a_k(i) = k sum_{j >= i} a_{k-1}(j) / lambda_j.
 *
 * The fit alternates three steps: a Nelder-Mead search (GSL nmsimplex) over
 * rates and initial probabilities together, a Nelder-Mead search over the
 * rates alone, and a nonnegative least-squares solution (Lawson and Hanson)
 * for the initial probabilities with the rates fixed. Targets are m moments
 * mu_1 ... mu_m and weights w_1 ... w_m already divided by their moments; the
 * error is sum_k ((M_k - mu_k) w_k)^2.
 *
 * The routines keep static work areas and are not re-entrant. */
#ifndef APH_VOK_FIT_H
#define APH_VOK_FIT_H

#include <gsl/gsl_vector.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Record handed to the two Nelder-Mead objectives. */
typedef struct {
    double *weights;   /* m weights */
    double *moments;   /* m target moments */
    double *pi;        /* n initial probabilities (read by the rates-only
                          objective, written by the combined one) */
    double *work;      /* per-phase values, owned by the step building the record */
    int no_of_moments; /* m */
    int no_of_states;  /* n */
} Vok_params;

/* Record handed to the objective of the per-rate line search. */
typedef struct {
    double *weights;      /* m weights */
    double *moments;      /* m target moments */
    double *coefficients; /* row i at offset i * (m + 1): the coefficients
                             of x^0 ... x^i of a polynomial of degree i */
    int no_of_moments;    /* m */
} Vok_line_params;

/* Weighted squared moment error of the APH; the reached moments M_1 ... M_m
 * are stored in work. */
double vok_eval_func(double *pi, double *lambda, int n, double *weights,
                     double *moments, double *work, int m);
/* Objective of the rates-only search: x holds the n rates, params a Vok_params. */
double vok_call_mdim_func(const gsl_vector *x, void *params);
/* Objective of the combined search: x holds the n rates, then pi_0 ...
 * pi_{n-2}; writes the initial probabilities into the record's pi. */
double vok_call_complete_func(const gsl_vector *x, void *params);
/* One combined Nelder-Mead run over rates and initial probabilities. */
void vok_improve_lambda_pi(double *pi, double *lambda, int n, double *weights,
                           double *moments, int m);
/* One Nelder-Mead run over the rates alone. */
void vok_improve_all_lambda(double *pi, double *lambda, int n, double *weights,
                            double *moments, int m);
/* Replaces pi by the nonnegative least-squares solution for fixed rates, or
 * keeps it with the line "Singular matrix in vok_improve_pi keep old vector". */
void vok_improve_pi(double *pi, double *lambda, int n, double *weights,
                    double *moments, int m);
/* Brings the APH into series canonical form (ascending rates) in place,
 * keeping its distribution. */
void vok_transform_canonical(double *lambda, double *pi, int n);
/* Appends phase a (rate 2 lambda_{a-1}) to an APH of a phases, keeping its
 * distribution; a < 1 stops the program with status -1. The arrays must hold
 * a + 1 entries. */
void vok_add_lambda_n(double *lambda, double *pi, int a);

/* Per-rate line search. */
/* out_j += x * sum_{i=j..n-1} b_i a_i for j = 0 ... n-1. */
void vok_mult_m(double *a, double *out, double *b, int n, double x);
/* out_q += x * v_index for q = 0 ... index. */
void vok_mult_ur(double *v, double *out, int index, double x);
/* sum_i ((mu_i - M_i(x)) w_i)^2 with the moment polynomials of the record
 * (a Vok_line_params). */
double vok_call_func(double x, void *params);
/* Looks for a bracket a < x < b of a minimum of vok_call_func: 1 when found,
 * 2 otherwise (x is then the better end point). */
int vok_find_initial_interval(double *a, double *x, double *b, void *params);
/* Line search over the amount x added to the mean holding time 1/lambda_r of
 * phase r, then the series canonical transform. */
void vok_improve_lambda_r(double *pi, double *lambda, int n, double *weights,
                          double *moments, int m, int r);

/* Processor-time limit of a fit. Once a limit is set, the improvement steps
 * read the clock as they start and the objectives every so many operations,
 * so that one long cycle cannot run far past the limit; a Nelder-Mead search
 * ends at the iteration after they found it passed. After the limit has
 * passed, each step returns at once and the objectives return a large value
 * without evaluating anything. */
typedef double (*Vok_clock)(void);
/* Replaces the processor-time reading (mat_timeused); NULL restores it. */
void vok_set_clock(Vok_clock clock);
/* Reads the clock in use. */
double vok_clock_now(void);
/* The limit: a reading of the clock more than `limit` seconds after `start`
 * has passed it. */
void vok_set_time_limit(double start, double limit);
/* Removes the limit (and its passed state). */
void vok_clear_time_limit(void);
/* 1 once the limit has passed (the clock is read now), else 0; always 0
 * without a limit. */
int vok_time_limit_passed(void);

/* The program Keldrun (vok_fit_main.c hands its arguments over): argv[1] the
 * file prefix, then optionally states, iter, eps, time and seed; "--help" or
 * "-h" among them prints the usage instead. Returns the exit status of the
 * run: 0, 1 for an argument refused or an input file that ends early, -1 for
 * a stopped run (the message ends in "STOP EXECUTION", or stands on
 * standard error: "Cannot write the file "NAME": REASON." for each output
 * whose name cannot be used and "The outputs "A" and "B" are one file." or
 * "The output file A would overwrite the input file B." for an output that
 * is another output or an input, all found before the fit, when nothing is
 * then written; and "Cannot write the file "NAME": REASON." for an output
 * whose write fails after the fit, the others still written); 1 instead of 0 when
 * standard output could not be written or is closed ("Error writing to
 * standard output." on standard error). Only an allocation that fails ends
 * the program itself (status -100, as ememory does). */
int keldrun_main(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
