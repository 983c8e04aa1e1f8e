/* Keldrun: fits an acyclic phase-type distribution (APH) of a given order in
 * series canonical form to a list of raw moments.
 *
 * The fit starts from given or random rates and initial probabilities and
 * improves them by cycles of three steps (a Nelder-Mead search over rates and
 * probabilities, one over the rates alone, and a nonnegative least-squares
 * step for the probabilities), restarting from random points when a cycle
 * gains too little. The best APH is written as rate and probability vectors
 * and as a subgenerator in the sparse row-wise text format. */
#include "vok_fit.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_multimin.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

#include "atomic_file.h"
#include "basic_io.h"
#include "ememory.h"
#include "mat_time.h"
#include "nnleast_squares.h"

/* Rates at or below this count as vanished; rates above BIG_RATE are penalised. */
#define SMALL_RATE 1e-9
#define BIG_RATE 1e9
/* Factor of the penalty terms of the objectives. */
#define PENALTY 1e9
/* Limits of each Nelder-Mead run. */
#define NM_MAX_ITER 200
#define NM_SIZE_TOL 0.01

static const char *const SINGULAR_PI_MESSAGE = "Singular matrix in vok_improve_pi keep old vector\n";
static const char *const STOP_EXECUTION = "STOP EXECUTION\n";
static const char *const ADD_PHASE_MESSAGE = "Error can not add a phase to an APH of length 0\n";

/* GSL allocations fail the same way as those of ememory. */
static gsl_vector *vok_vector_alloc(size_t size)
{
    gsl_vector *v = gsl_vector_alloc(size);
    if (v == NULL)
        emalloc_failed();
    return v;
}

/* ---------------------------------------------------------------------- */
/* Time limit                                                              */
/* ---------------------------------------------------------------------- */

/* What an objective returns once the time limit has passed: worse than any
 * point the search has evaluated, so the search keeps its best point. */
#define VOK_TIMED_OUT_VALUE 1e300
/* Operations (roughly, multiply-adds) of the objectives between two readings
 * of the clock: a fraction of a millisecond, so the readings cost little. */
#define VOK_WORK_PER_READING 1048576.0

static Vok_clock vok_clock = &mat_timeused;
static int vok_limit_set = 0;
static int vok_limit_passed = 0;
static double vok_limit_start = 0.0;
static double vok_limit_seconds = 0.0;
static double vok_work_since_reading = 0.0;

void vok_set_clock(Vok_clock clock)
{
    vok_clock = clock != NULL ? clock : &mat_timeused;
}

double vok_clock_now(void)
{
    return vok_clock();
}

void vok_set_time_limit(double start, double limit)
{
    vok_limit_set = 1;
    vok_limit_passed = 0;
    vok_limit_start = start;
    vok_limit_seconds = limit;
    vok_work_since_reading = 0.0;
}

void vok_clear_time_limit(void)
{
    vok_limit_set = 0;
    vok_limit_passed = 0;
    vok_work_since_reading = 0.0;
}

int vok_time_limit_passed(void)
{
    if (!vok_limit_set)
        return 0;
    if (!vok_limit_passed) {
        vok_work_since_reading = 0.0;
        if (vok_clock() - vok_limit_start > vok_limit_seconds)
            vok_limit_passed = 1;
    }
    return vok_limit_passed;
}

/* Counts the work of one objective evaluation and reads the clock when
 * enough has gathered; 1 once the limit has passed. */
static int vok_time_limit_passed_after(double work)
{
    if (!vok_limit_set)
        return 0;
    if (vok_limit_passed)
        return 1;
    vok_work_since_reading += work;
    if (vok_work_since_reading < VOK_WORK_PER_READING)
        return 0;
    return vok_time_limit_passed();
}

/* Work of one guarded moment recursion: order 1 and then m - 1 orders of
 * about n^2 / 2 terms each. */
static double vok_objective_work(int n, int m)
{
    return (double)n + (double)(m > 1 ? m - 1 : 0) * 0.5 * (double)n * (double)(n + 1);
}

/* ---------------------------------------------------------------------- */
/* Moments and objectives                                                  */
/* ---------------------------------------------------------------------- */

/* Work areas of vok_eval_func: reciprocal rates and per-phase moment values. */
static double *eval_m1 = NULL;
static double *eval_ma = NULL;
static int eval_leng = 0;

double vok_eval_func(double *pi, double *lambda, int n, double *weights,
                     double *moments, double *work, int m)
{
    int i, j, k;
    double value = 0.0;

    if (n > eval_leng) {
        efree(eval_m1);
        efree(eval_ma);
        eval_m1 = (double *)ecalloc((size_t)n, sizeof(double));
        eval_ma = (double *)ecalloc((size_t)n, sizeof(double));
        eval_leng = n;
    }
    for (i = 0; i < n; ++i)
        eval_m1[i] = 1.0 / lambda[i];
    /* a_1(i): mean time to absorption from phase i. */
    eval_ma[n - 1] = eval_m1[n - 1];
    for (i = n - 2; i >= 0; --i)
        eval_ma[i] = eval_m1[i] + eval_ma[i + 1];
    for (k = 1; k <= m; ++k) {
        double mk = 0.0;
        if (k > 1) {
            /* In place from i = 0 upward: entries j >= i still hold order k-1. */
            for (i = 0; i < n; ++i) {
                double s = 0.0;
                for (j = i; j < n; ++j)
                    s += eval_ma[j] * eval_m1[j];
                eval_ma[i] = k * s;
            }
        }
        for (i = 0; i < n; ++i)
            mk += pi[i] * eval_ma[i];
        work[k - 1] = mk;
    }
    for (k = 0; k < m; ++k)
        value += pow((work[k] - moments[k]) * weights[k], 2.0);
    return value;
}

/* Holding-time term of a later phase l in the moment recursion of the
 * objectives: a vanished rate is replaced by a large penalty. The excess of
 * a rate above BIG_RATE goes into the term or, when `penalty` is given, into
 * the penalty sum. */
static double vok_later_term(double xl, double hl, double *penalty)
{
    double term;
    if (xl <= SMALL_RATE)
        return (fabs(xl) + 1.0) * PENALTY;
    term = hl / xl;
    if (xl > BIG_RATE) {
        if (penalty != NULL)
            *penalty += xl - BIG_RATE;
        else
            term += xl - BIG_RATE;
    }
    return term;
}

/* Guarded moment recursion on the rates x_0 ... x_{n-1}; h holds n values.
 * When `penalty` is given, the excess of large rates in order 1 and in the
 * later phases of higher orders is added there instead of to the moments. */
static double vok_guarded_error(const gsl_vector *x, const double *pi, double *h, int n,
                                const double *weights, const double *moments, int m,
                                double *penalty)
{
    int i, l, k;
    double value = 0.0, mk = 0.0;

    for (i = n - 1; i >= 0; --i) {
        double xi = gsl_vector_get(x, (size_t)i);
        if (xi <= SMALL_RATE) {
            h[i] = (fabs(xi) + 1.0) * PENALTY;
        } else {
            h[i] = 1.0 / xi + (i < n - 1 ? h[i + 1] : 0.0);
            if (xi > BIG_RATE) {
                if (penalty != NULL)
                    *penalty += xi - BIG_RATE;
                else
                    h[i] += xi - BIG_RATE;
            }
        }
    }
    for (i = 0; i < n; ++i)
        mk += pi[i] * h[i];
    value += pow((mk - moments[0]) * weights[0], 2.0);

    for (k = 2; k <= m; ++k) {
        for (i = 0; i < n; ++i) {
            double xi = gsl_vector_get(x, (size_t)i);
            double s;
            if (xi <= SMALL_RATE) {
                s = h[i] + (fabs(xi) + 1.0) * PENALTY;
            } else {
                s = h[i] / xi;
                if (xi > BIG_RATE)
                    s += xi - BIG_RATE;
            }
            for (l = i + 1; l < n; ++l)
                s += vok_later_term(gsl_vector_get(x, (size_t)l), h[l], penalty);
            h[i] = k * s;
        }
        mk = 0.0;
        for (i = 0; i < n; ++i)
            mk += pi[i] * h[i];
        value += pow((mk - moments[k - 1]) * weights[k - 1], 2.0);
    }
    return value;
}

double vok_call_mdim_func(const gsl_vector *x, void *params)
{
    const Vok_params *p = (const Vok_params *)params;
    if (vok_time_limit_passed_after(vok_objective_work(p->no_of_states, p->no_of_moments)))
        return VOK_TIMED_OUT_VALUE;
    return vok_guarded_error(x, p->pi, p->work, p->no_of_states, p->weights, p->moments,
                             p->no_of_moments, NULL);
}

double vok_call_complete_func(const gsl_vector *x, void *params)
{
    const Vok_params *p = (const Vok_params *)params;
    const int n = p->no_of_states;
    double penalty = 0.0, value;
    int i;

    if (vok_time_limit_passed_after(vok_objective_work(n, p->no_of_moments)))
        return VOK_TIMED_OUT_VALUE;
    if (n >= 2) {
        double total = 0.0;
        for (i = 0; i < n - 1; ++i) {
            double v = gsl_vector_get(x, (size_t)n + (size_t)i);
            if (v >= 0.0) {
                p->pi[i] = v;
            } else {
                p->pi[i] = 0.0;
                penalty += PENALTY * fabs(v);
            }
            total += v;
        }
        if (1.0 - total >= 0.0) {
            p->pi[n - 1] = 1.0 - total;
        } else {
            p->pi[n - 1] = 0.0;
            penalty += PENALTY * fabs(1.0 - total);
        }
    } else {
        p->pi[0] = 1.0;
    }
    value = vok_guarded_error(x, p->pi, p->work, n, p->weights, p->moments, p->no_of_moments,
                              &penalty);
    if (penalty > 0.0)
        return penalty + PENALTY;
    return value;
}

/* ---------------------------------------------------------------------- */
/* Improvement steps                                                       */
/* ---------------------------------------------------------------------- */

/* One Nelder-Mead run from x with the given initial steps; on return x holds
 * the best point found. A failing start or step ends the run. */
static void vok_nelder_mead(gsl_multimin_function *f, gsl_vector *x, const gsl_vector *step)
{
    gsl_multimin_fminimizer *s = gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex, f->n);
    int iter;

    if (s == NULL)
        emalloc_failed();
    if (gsl_multimin_fminimizer_set(s, f, x, step) == GSL_SUCCESS) {
        for (iter = 0; iter < NM_MAX_ITER; ++iter) {
            if (gsl_multimin_fminimizer_iterate(s) != GSL_SUCCESS)
                break;
            /* The objectives read the clock as their work adds up; the
             * search only looks at what they found, so an iteration costs
             * no reading of its own. */
            if (vok_limit_passed)
                break;
            if (gsl_multimin_test_size(gsl_multimin_fminimizer_size(s), NM_SIZE_TOL) != GSL_CONTINUE)
                break;
        }
        gsl_vector_memcpy(x, gsl_multimin_fminimizer_x(s));
    }
    gsl_multimin_fminimizer_free(s);
}

void vok_improve_lambda_pi(double *pi, double *lambda, int n, double *weights,
                           double *moments, int m)
{
    const size_t size = 2 * (size_t)n - 1;
    gsl_vector *x;
    gsl_vector *step;
    double *work;
    Vok_params params;
    gsl_multimin_function f;
    int i;

    if (vok_time_limit_passed())
        return;
    x = vok_vector_alloc(size);
    step = vok_vector_alloc(size);
    work = (double *)ecalloc(2 * (size_t)n, sizeof(double));
    for (i = 0; i < n; ++i)
        gsl_vector_set(x, (size_t)i, lambda[i]);
    for (i = 0; i < n - 1; ++i)
        gsl_vector_set(x, (size_t)n + (size_t)i, pi[i]);
    for (size_t e = 0; e < size; ++e)
        gsl_vector_set(step, e, gsl_vector_get(x, e) / 10.0);

    params.weights = weights;
    params.moments = moments;
    params.pi = pi;
    params.work = work;
    params.no_of_moments = m;
    params.no_of_states = n;
    f.f = &vok_call_complete_func;
    f.n = size;
    f.params = &params;
    vok_nelder_mead(&f, x, step);

    for (i = 0; i < n; ++i) {
        double v = gsl_vector_get(x, (size_t)i);
        lambda[i] = v > 0.0 ? v : SMALL_RATE;
    }
    if (n >= 2) {
        double sum = 0.0;
        for (i = 0; i < n - 1; ++i) {
            double v = gsl_vector_get(x, (size_t)n + (size_t)i);
            pi[i] = v >= 0.0 ? v : 0.0;
            sum += pi[i];
        }
        /* When the clipped values exceed 1 the vector is left unscaled until
         * the probability step. */
        pi[n - 1] = sum <= 1.0 ? 1.0 - sum : 0.0;
    } else {
        pi[0] = 1.0;
    }
    vok_transform_canonical(lambda, pi, n);

    gsl_vector_free(x);
    gsl_vector_free(step);
    efree(work);
}

void vok_improve_all_lambda(double *pi, double *lambda, int n, double *weights,
                            double *moments, int m)
{
    gsl_vector *x;
    gsl_vector *step;
    double *work;
    Vok_params params;
    gsl_multimin_function f;
    int i;

    if (vok_time_limit_passed())
        return;
    x = vok_vector_alloc((size_t)n);
    step = vok_vector_alloc((size_t)n);
    work = (double *)ecalloc((size_t)n, sizeof(double));

    for (i = 0; i < n; ++i) {
        gsl_vector_set(x, (size_t)i, lambda[i]);
        gsl_vector_set(step, (size_t)i, lambda[i] / 10.0);
    }
    params.weights = weights;
    params.moments = moments;
    params.pi = pi;
    params.work = work;
    params.no_of_moments = m;
    params.no_of_states = n;
    f.f = &vok_call_mdim_func;
    f.n = (size_t)n;
    f.params = &params;
    vok_nelder_mead(&f, x, step);

    for (i = 0; i < n; ++i) {
        double v = gsl_vector_get(x, (size_t)i);
        lambda[i] = v > 0.0 ? v : SMALL_RATE;
    }
    vok_transform_canonical(lambda, pi, n);

    gsl_vector_free(x);
    gsl_vector_free(step);
    efree(work);
}

/* Least-squares work areas of vok_improve_pi: matrix (cll x rll, column by
 * column), right-hand side, solution, dual vector, work space and indexes. */
static double *pi_mm = NULL, *pi_bv = NULL, *pi_xv = NULL, *pi_wv = NULL, *pi_zv = NULL;
static int *pi_iv = NULL;
static int pi_rll = 0, pi_cll = 0;

void vok_improve_pi(double *pi, double *lambda, int n, double *weights,
                    double *moments, int m)
{
    double *a;
    double big = 0.0, rnorm = 0.0, sum = 0.0;
    int i, j, k, mode = 0;

    if (vok_time_limit_passed())
        return;
    if (n != pi_rll || m + 1 != pi_cll) {
        efree(pi_mm);
        efree(pi_bv);
        efree(pi_xv);
        efree(pi_wv);
        efree(pi_zv);
        efree(pi_iv);
        pi_rll = n;
        pi_cll = m + 1;
        pi_mm = (double *)ecalloc((size_t)pi_rll * (size_t)pi_cll, sizeof(double));
        pi_bv = (double *)ecalloc((size_t)pi_cll, sizeof(double));
        pi_xv = (double *)ecalloc((size_t)pi_rll, sizeof(double));
        pi_wv = (double *)ecalloc((size_t)pi_rll, sizeof(double));
        pi_zv = (double *)ecalloc((size_t)pi_cll, sizeof(double));
        pi_iv = (int *)ecalloc((size_t)pi_rll, sizeof(int));
    }

    /* Moment rows a_k(i) w_k; the per-phase values are built in the solution
     * vector, which nnls overwrites later. */
    for (i = 0; i < n; ++i)
        pi_wv[i] = 1.0 / lambda[i];
    a = pi_xv;
    a[n - 1] = pi_wv[n - 1];
    for (i = n - 2; i >= 0; --i)
        a[i] = pi_wv[i] + a[i + 1];
    for (k = 1; k <= m; ++k) {
        if (k > 1)
            for (i = 0; i < n; ++i) {
                double s = 0.0;
                for (j = i; j < n; ++j)
                    s += a[j] * pi_wv[j];
                a[i] = k * s;
            }
        for (i = 0; i < n; ++i) {
            double v = a[i] * weights[k - 1];
            pi_mm[(k - 1) + i * pi_cll] = v;
            if (v > big)
                big = v;
        }
        pi_bv[k - 1] = moments[k - 1] * weights[k - 1];
    }
    /* Heavily weighted row that asks the probabilities to sum to one. */
    for (i = 0; i < n; ++i)
        pi_mm[m + i * pi_cll] = 1e5 * big;
    pi_bv[m] = 1e5 * big;

    nnls(pi_mm, pi_cll, pi_cll, pi_rll, pi_bv, pi_xv, &rnorm, pi_wv, pi_zv, pi_iv, &mode);

    if (mode == 1) {
        for (i = 0; i < n; ++i)
            sum += pi_xv[i];
    }
    /* A solution that cannot be scaled to a probability vector is no better
     * than a failed one. */
    if (mode != 1 || !(sum > 0.0)) {
        printf("%s", SINGULAR_PI_MESSAGE);
        return;
    }
    for (i = 0; i < n; ++i)
        pi[i] = pi_xv[i];
    if (fabs(1.0 - sum) > 1e-12)
        for (i = 0; i < n; ++i)
            pi[i] /= sum;
}

void vok_transform_canonical(double *lambda, double *pi, int n)
{
    for (;;) {
        int j = 0;
        double r, t;
        while (j < n - 1 && !(lambda[j] > lambda[j + 1]))
            ++j;
        if (j >= n - 1)
            return;
        t = lambda[j];
        lambda[j] = lambda[j + 1];
        lambda[j + 1] = t;
        /* Exp(s) = (1 - r) Exp(s) * Exp(l) + r Exp(l) with r = s / l. */
        r = lambda[j] / lambda[j + 1];
        pi[j] = pi[j] + (1.0 - r) * pi[j + 1];
        pi[j + 1] = r * pi[j + 1];
    }
}

void vok_add_lambda_n(double *lambda, double *pi, int a)
{
    int j;
    if (a < 1) {
        printf("%s%s", ADD_PHASE_MESSAGE, STOP_EXECUTION);
        fflush(stdout);
        exit(-1);
    }
    lambda[a] = 2.0 * lambda[a - 1];
    pi[a] = 0.0;
    for (j = a; j >= 1; --j) {
        double r = lambda[j - 1] / lambda[a];
        pi[j] = pi[j] + r * pi[j - 1];
        pi[j - 1] = (1.0 - r) * pi[j - 1];
    }
}

/* ---------------------------------------------------------------------- */
/* Per-rate line search                                                    */
/* ---------------------------------------------------------------------- */

void vok_mult_m(double *a, double *out, double *b, int n, double x)
{
    int i, j;
    for (j = 0; j < n; ++j) {
        double s = 0.0;
        for (i = j; i < n; ++i)
            s += b[i] * a[i];
        out[j] += x * s;
    }
}

void vok_mult_ur(double *v, double *out, int index, double x)
{
    int q;
    for (q = 0; q <= index; ++q)
        out[q] += x * v[index];
}

double vok_call_func(double x, void *params)
{
    const Vok_line_params *p = (const Vok_line_params *)params;
    const int m = p->no_of_moments;
    double value = 0.0;
    int i, j;
    for (i = 0; i < m; ++i) {
        /* Row i holds the polynomial of degree i. */
        const double *c = p->coefficients + (size_t)i * (size_t)(m + 1);
        double mi = 0.0;
        for (j = 0; j <= i; ++j)
            mi += c[j] * pow(x, (double)j);
        value += pow((p->moments[i] - mi) * p->weights[i], 2.0);
    }
    return value;
}

int vok_find_initial_interval(double *a, double *x, double *b, void *params)
{
    double fa, fx, fb;
    int round;

    if (*b - *a < 1e-4)
        return 2;
    if (fabs(*b - *x) < 2e-5)
        *x = 0.5 * (*a + *b);
    if (fabs(*x - *a) < 2e-5)
        *x = 0.5 * (*a + *b);
    fa = vok_call_func(*a, params);
    fx = vok_call_func(*x, params);
    fb = vok_call_func(*b, params);
    for (round = 0; *b - *a > 1e-4 && round < 102; ++round) {
        if (fx < fa && fx < fb)
            return 1;
        if (fb > fa) {
            *b = *x;
            fb = fx;
            *x = 0.5 * (*a + *b);
        } else {
            *a = *x;
            fa = fx;
            *x = 0.5 * (*a + *b);
        }
        fx = vok_call_func(*x, params);
    }
    *x = fa > fb ? *b : *a;
    return 2;
}

/* Work areas of vok_improve_lambda_r: reciprocal rates, the coefficient
 * vectors of x^p in a_k(x) (k, p = 0 ... m, n values each) and the
 * coefficient rows of the moments (row k, of degree k, for M_k, k = 0 ... m). */
static double *line_u = NULL, *line_vec = NULL, *line_coeff = NULL;
static int line_n = 0, line_m = 0;

void vok_improve_lambda_r(double *pi, double *lambda, int n, double *weights,
                          double *moments, int m, int r)
{
    const size_t stride = (size_t)(m + 1);
    double a, x, b;
    int i, k, p, positive = 0;
    Vok_line_params params;

    if (n != line_n || m != line_m) {
        efree(line_u);
        efree(line_vec);
        efree(line_coeff);
        line_n = n;
        line_m = m;
        line_u = (double *)ecalloc((size_t)n, sizeof(double));
        line_vec = (double *)ecalloc(stride * stride * (size_t)n, sizeof(double));
        line_coeff = (double *)ecalloc(stride * stride, sizeof(double));
    }
#define VEC(k, p) (line_vec + ((size_t)(k) * stride + (size_t)(p)) * (size_t)n)
    for (i = 0; i < n; ++i)
        line_u[i] = 1.0 / lambda[i];
    memset(line_vec, 0, stride * stride * (size_t)n * sizeof(double));
    memset(line_coeff, 0, stride * stride * sizeof(double));
    for (i = 0; i < n; ++i)
        VEC(0, 0)[i] = 1.0;
    for (i = 0; i <= r; ++i)
        if (pi[i] > 0.0)
            positive = 1;
    /* M_0 from a_0 = all ones. */
    for (i = 0; i < n; ++i)
        line_coeff[0] += positive ? pi[i] : 1.0;
    /* a_k(x) = k (U + x E) a_{k-1}(x), expanded in powers of x. */
    for (k = 1; k <= m; ++k) {
        for (p = k; p >= 0; --p) {
            double *out = VEC(k, p);
            double c = 0.0;
            if (p < k)
                vok_mult_m(VEC(k - 1, p), out, line_u, n, (double)k);
            if (p > 0)
                vok_mult_ur(VEC(k - 1, p - 1), out, r, (double)k);
            for (i = 0; i < n; ++i)
                c += positive ? pi[i] * out[i] : out[i];
            line_coeff[(size_t)k * stride + (size_t)p] = c;
        }
    }
#undef VEC

    params.weights = weights;
    params.moments = moments;
    params.coefficients = line_coeff;
    params.no_of_moments = m;

    /* Keep the new mean holding time between 1e-9 and about 1e9. */
    a = 1e-9 - line_u[r];
    x = 0.0;
    b = 999999999.9999999 - line_u[r];
    if (vok_find_initial_interval(&a, &x, &b, &params) == 1) {
        gsl_min_fminimizer *s = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
        gsl_function f;
        int iter;
        if (s == NULL)
            emalloc_failed();
        f.function = &vok_call_func;
        f.params = &params;
        if (gsl_min_fminimizer_set(s, &f, x, a, b) == GSL_SUCCESS) {
            for (iter = 0; iter < NM_MAX_ITER; ++iter) {
                if (gsl_min_fminimizer_iterate(s) != GSL_SUCCESS)
                    break;
                x = gsl_min_fminimizer_x_minimum(s);
                if (gsl_min_test_interval(gsl_min_fminimizer_x_lower(s),
                                          gsl_min_fminimizer_x_upper(s), 1e-5, 0.0) != GSL_CONTINUE)
                    break;
            }
            x = gsl_min_fminimizer_x_minimum(s);
        }
        gsl_min_fminimizer_free(s);
    }
    if (x != 0.0) {
        lambda[r] = lambda[r] / (x * lambda[r] + 1.0);
        vok_transform_canonical(lambda, pi, n);
    }
}

/* ---------------------------------------------------------------------- */
/* The program                                                             */
/* ---------------------------------------------------------------------- */

static const char *const USAGE = "Call: Keldrun <pr\xc3\xa4" "fix> [states] [iter] [eps] [time] [seed]\n";

/* The largest order accepted. Beyond it neither start reaches a usable APH:
 * the random chain of rates multiplies the mean rate by `states` uniforms
 * (their logarithms average -1), so that its first rate underflows to 0 from
 * about 700 phases on, and a ".lambda_in" is completed by doubling its last
 * rate, which overflows after 1023 doublings. Up to it one run stays small
 * and keeps to its time limit: the combined Nelder-Mead search over 2n - 1
 * values holds a simplex of 2n (2n - 1) doubles (32 MB at 1000 phases) and
 * one evaluation of the objective costs about m n^2 / 2 operations. */
#define KELDRUN_MAX_STATES 1000

static const char *const HELP =
    "\n"
    "Fits an acyclic phase-type distribution (APH) of the given order in series\n"
    "canonical form to a list of raw moments. Cycles of two Nelder-Mead searches\n"
    "and a nonnegative least-squares step improve the APH, with restarts from\n"
    "random points; the best APH found is written and printed.\n"
    "\n"
    "Arguments (positional; those left out at the end take their defaults):\n"
    "  pr\xc3\xa4" "fix  the common beginning of every file name below (required)\n"
    "  states  order of the APH, a whole number from 1 to 1000 (default 2)\n"
    "  iter    limit of the step counter, a whole number from 0 to 2147483647;\n"
    "          a cycle counts 3 steps (default 100)\n"
    "  eps     a finite number of 0 or more: a cycle that gains less restarts\n"
    "          from a random point, and a best value below it ends the run at\n"
    "          that restart (default 0.1)\n"
    "  time    processor-time limit of the run in seconds, a finite number of 0\n"
    "          or more (default 10); with iter or time 0 no cycle runs and the\n"
    "          start is written as it is\n"
    "  seed    seed of the random starts, a whole number from -2147483648 to\n"
    "          2147483647 (default 7); the environment variable GSL_RNG_TYPE\n"
    "          names the generator type (default mt19937)\n"
    "\n"
    "Reads:\n"
    "  <pr\xc3\xa4" "fix>.moments     a count m, then m raw moments (as quillon writes them)\n"
    "  <pr\xc3\xa4" "fix>.weights     optional: a count m, then m weights, not all 0\n"
    "                       (else 1 each)\n"
    "  <pr\xc3\xa4" "fix>.pi_in       optional: a count, then start probabilities (else random)\n"
    "  <pr\xc3\xa4" "fix>.lambda_in   optional: a count, then start rates, completed to the\n"
    "                       order by doubling the last one (else random)\n"
    "Writes:\n"
    "  <pr\xc3\xa4" "fix>.lambda_out  the rates of the fitted APH\n"
    "  <pr\xc3\xa4" "fix>.pi_out      its initial probabilities\n"
    "  <pr\xc3\xa4" "fix>.d0_out      its subgenerator in the sparse row-wise text format\n"
    "and prints the fitted parameters with the moments required and reached.\n"
    "A fit whose weighted error is not below that of moments that are all 0 (the\n"
    "sum of the squared weights) has missed the moments: the run stops as failed\n"
    "and writes nothing.\n"
    "\n"
    "Example: Keldrun BCpAug89ms 4 10000 1e-14 10 7\n";

/* How far the second moment may lie below the square of the first and still
 * count as that of a distribution: a distribution without variance (m2 =
 * m1^2) whose moments are written with six significant digits, as quillon
 * writes them, can show m2 / m1^2 down to about 1 - 1.5e-5. */
#define KELDRUN_MOMENT_ROUNDING 2e-5

/* The run parameters of the command line. */
typedef struct {
    const char *prefix;
    int states;
    int iter;
    double eps;
    double time_limit;
    int seed;
} Keldrun_args;

/* Everything a run reads, draws and fits; keldrun_free releases it whichever
 * way the run ends. */
typedef struct {
    int n;                 /* order of the APH */
    int m;                 /* number of moments */
    double *moments;       /* m target moments */
    double *weights;       /* m weights, divided by their moments */
    double *lambda, *pi;   /* the current APH (n each) */
    double *best_lambda;   /* the best APH found (n each) */
    double *best_pi;
    double *reached;       /* m moments reached, filled by vok_eval_func */
    double best;           /* objective of the best APH */
    gsl_rng *rng;
} Keldrun_run;

/* Opens the input file prefix + suffix (bg_open_input). */
static FILE *vok_open(const char *prefix, const char *suffix)
{
    char *name = bg_file_name(prefix, suffix);
    FILE *f = bg_open_input(name);
    efree(name);
    return f;
}

/* Reports on standard error an output file that cannot be written, with the
   cause `error` (an errno value): "Cannot write the file "NAME": REASON.". */
static void vok_output_failed(const char *prefix, const char *suffix, int error)
{
    char *name = bg_file_name(prefix, suffix);
    fflush(stdout);
    atomic_file_print_failure(stderr, name, error);
    efree(name);
}

/* Starts an output file (written to a temporary file beside it); NULL, after
   the message, when it cannot be created. */
static Atomic_file *vok_open_output(const char *prefix, const char *suffix)
{
    char *name = bg_file_name(prefix, suffix);
    Atomic_file *out = atomic_file_open(name);
    int error = errno;
    efree(name);
    if (out == NULL)
        vok_output_failed(prefix, suffix, error);
    return out;
}

/* Puts a written output in place: 0 on success; -1, after the message, when
   a write or the close failed (the previous file then stays as it was). */
static int vok_close_output(Atomic_file *out, const char *prefix, const char *suffix)
{
    if (atomic_file_close(out) == 0)
        return 0;
    vok_output_failed(prefix, suffix, errno);
    return -1;
}

/* Writes a result vector as its length and one "%.12e" value per line;
   0 on success, -1 (after the message) when the file cannot be written. */
static int vok_write_vector(const char *prefix, const char *suffix, const double *v, int n)
{
    int i;
    Atomic_file *out = vok_open_output(prefix, suffix);
    if (out == NULL)
        return -1;
    fprintf(out->fp, "%i\n", n);
    for (i = 0; i < n; ++i)
        fprintf(out->fp, "%.12e\n", v[i]);
    return vok_close_output(out, prefix, suffix);
}

/* Reads `count` values of the input file prefix + suffix, open as `in`, into
   v, each checked for being finite and of the sign `rule` asks for (the rules
   of basic_io.h): a status of basic_io.h, after the message naming the file
   and the value or the input-error lines. */
static int vok_read_checked(FILE *in, const char *prefix, const char *suffix, double *v, int count, int rule)
{
    char *name = bg_file_name(prefix, suffix);
    int status = bg_get_checked_values(in, v, count, rule, name);
    efree(name);
    return status;
}

/* Random start: initial probabilities uniform in (0, 1), scaled to sum 1 when
 * `scale` is set. */
static void vok_random_pi(gsl_rng *rng, double *pi, int n, int scale)
{
    double sum = 0.0;
    int i;
    for (i = 0; i < n; ++i) {
        pi[i] = gsl_rng_uniform_pos(rng);
        sum += pi[i];
    }
    if (scale)
        for (i = 0; i < n; ++i)
            pi[i] /= sum;
}

/* Random chain of rates: lambda_{n-1} = u n / mu_1, lambda_i = u lambda_{i+1}. */
static void vok_random_lambda(gsl_rng *rng, double *lambda, int n, double mean)
{
    int i;
    lambda[n - 1] = gsl_rng_uniform_pos(rng) * n / mean;
    for (i = n - 2; i >= 0; --i)
        lambda[i] = gsl_rng_uniform_pos(rng) * lambda[i + 1];
}

/* 1 when the time limit passed while the last cycle ran: its steps stopped
 * part way, so the cycle does not count. */
static int vok_cycle_interrupted(void)
{
    return vok_limit_passed;
}

/* A fitted APH is usable only with positive finite rates, finite initial
 * probabilities and finite reached moments (a rate that underflowed to 0 in
 * a random start, for instance, makes the moments infinite). */
static int vok_result_usable(const double *pi, const double *lambda, int n, const double *reached, int m)
{
    int i;
    for (i = 0; i < n; ++i)
        if (!(lambda[i] > 0.0 && isfinite(lambda[i]) && isfinite(pi[i])))
            return 0;
    for (i = 0; i < m; ++i)
        if (!isfinite(reached[i]))
            return 0;
    return 1;
}

static void vok_print_rule(int count)
{
    int i;
    for (i = 0; i < count; ++i)
        putchar('=');
    putchar('\n');
}

/* ---------------------------------------------------------------------- */
/* Reading the arguments                                                   */
/* ---------------------------------------------------------------------- */

/* Reads the argument `text` named `name` as a whole number in one of the
 * forms of "%i" (optional sign, then decimal, octal with a leading 0 or
 * hexadecimal with a leading 0x) from lo to hi: 0 with the number in *value,
 * or 1 after the message when the text is anything else (also with a blank
 * before or after the number, or a number beyond the range, which is refused
 * rather than clamped). */
static int keldrun_int_argument(const char *text, const char *name, long lo, long hi, int *value)
{
    char *end = NULL;
    long v = 0;
    int whole = 0;
    if (text[0] != '\0' && !isspace((unsigned char)text[0])) {
        errno = 0;
        v = strtol(text, &end, 0);
        whole = errno == 0 && *end == '\0' && v >= lo && v <= hi;
    }
    if (!whole) {
        printf("Argument %s must be a whole number from %ld to %ld, not '%s'\n%s", name, lo, hi, text,
               STOP_EXECUTION);
        return 1;
    }
    *value = (int)v;
    return 0;
}

/* The same for a finite number of 0 or more in one of the forms of "%le"
 * (eps and time: a negative threshold or time limit means nothing). */
static int keldrun_double_argument(const char *text, const char *name, double *value)
{
    char *end = NULL;
    double v = 0.0;
    int whole = 0;
    if (text[0] != '\0' && !isspace((unsigned char)text[0])) {
        v = strtod(text, &end);
        whole = *end == '\0' && isfinite(v) && v >= 0.0;
    }
    if (!whole) {
        printf("Argument %s must be a finite number of 0 or more, not '%s'\n%s", name, text, STOP_EXECUTION);
        return 1;
    }
    *value = v;
    return 0;
}

/* Reads the positional arguments after the prefix into `a` (which holds the
 * defaults): 0, or 1 after the message of the first argument refused. */
static int keldrun_read_arguments(int argc, char **argv, Keldrun_args *a)
{
    a->prefix = argv[1];
    if (argc > 2 && keldrun_int_argument(argv[2], "states", 1, KELDRUN_MAX_STATES, &a->states) != 0)
        return 1;
    if (argc > 3 && keldrun_int_argument(argv[3], "iter", 0, INT_MAX, &a->iter) != 0)
        return 1;
    if (argc > 4 && keldrun_double_argument(argv[4], "eps", &a->eps) != 0)
        return 1;
    if (argc > 5 && keldrun_double_argument(argv[5], "time", &a->time_limit) != 0)
        return 1;
    if (argc > 6 && keldrun_int_argument(argv[6], "seed", INT_MIN, INT_MAX, &a->seed) != 0)
        return 1;
    return 0;
}

/* ---------------------------------------------------------------------- */
/* Reading the inputs                                                      */
/* ---------------------------------------------------------------------- */

/* Stops the run when the moments cannot be those of any distribution: the
 * variance m2 - m1^2 is never below 0 (the moments are known to be
 * positive). */
static int keldrun_check_moments(const double *mu, int m)
{
    if (m >= 2 && mu[1] < mu[0] * mu[0] * (1.0 - KELDRUN_MOMENT_ROUNDING)) {
        printf("Moments 1 and 2 belong to no distribution: the second moment %.3e is below the square %.3e "
               "of the first\n%s",
               mu[1], mu[0] * mu[0], STOP_EXECUTION);
        return BG_REFUSED;
    }
    return BG_OK;
}

/* The target moments: a status of basic_io.h (-1 also when the file cannot
 * be opened). */
static int keldrun_read_moments(const char *prefix, Keldrun_run *run)
{
    int status;
    FILE *in = vok_open(prefix, ".moments");
    if (in == NULL) {
        printf("Can not open input file with the moments\n");
        return BG_REFUSED;
    }
    status = bg_get_integer(in, &run->m);
    if (status == BG_OK && run->m < 1) {
        printf("Number of moments %i must be at least 1\n%s", run->m, STOP_EXECUTION);
        status = BG_REFUSED;
    }
    if (status == BG_OK) {
        /* m is known to be true only once the values are read: the array
         * grows with them. */
        char *name = bg_file_name(prefix, ".moments");
        status = bg_get_checked_vector(in, run->m, BG_POSITIVE, name, &run->moments);
        efree(name);
    }
    fclose(in);
    if (status == BG_OK)
        status = keldrun_check_moments(run->moments, run->m);
    return status;
}

/* The generator of the random starts: the type GSL_RNG_TYPE names (the
 * library's default otherwise), seeded with `seed`. */
static int keldrun_start_generator(int seed, Keldrun_run *run)
{
    /* An unknown GSL_RNG_TYPE leaves no default type (GSL lists the valid
     * ones on standard error). */
    gsl_rng_env_setup();
    if (gsl_rng_default == NULL) {
        printf("Unknown generator type in GSL_RNG_TYPE\n%s", STOP_EXECUTION);
        return BG_REFUSED;
    }
    run->rng = gsl_rng_alloc(gsl_rng_default);
    if (run->rng == NULL)
        emalloc_failed();
    gsl_rng_set(run->rng, (unsigned long)seed);
    printf("Initialized generator type: %s\n", gsl_rng_name(run->rng));
    return BG_OK;
}

/* The weights, relative to their moments: from ".weights" or 1 each. */
static int keldrun_read_weights(const char *prefix, Keldrun_run *run)
{
    int k, count = 0, status;
    FILE *in = vok_open(prefix, ".weights");
    if (in == NULL) {
        printf("No weights available choose unit vector\n");
        for (k = 0; k < run->m; ++k)
            run->weights[k] = 1.0 / run->moments[k];
        return BG_OK;
    }
    status = bg_get_integer(in, &count);
    if (status == BG_OK && count != run->m) {
        printf("Number of weights does not match number of moments\n%s", STOP_EXECUTION);
        status = BG_REFUSED;
    }
    if (status == BG_OK)
        status = vok_read_checked(in, prefix, ".weights", run->weights, run->m, BG_FINITE);
    fclose(in);
    if (status != BG_OK)
        return status;
    /* With every weight 0 the error of every APH is 0: there is nothing to
     * fit. */
    for (k = 0; k < run->m && run->weights[k] == 0.0; ++k)
        ;
    if (k == run->m) {
        char *name = bg_file_name(prefix, ".weights");
        printf("All weights in %s are 0: every APH would fit the moments\n%s", name, STOP_EXECUTION);
        efree(name);
        return BG_REFUSED;
    }
    for (k = 0; k < run->m; ++k)
        run->weights[k] /= run->moments[k];
    printf("Read weights from file\n");
    return BG_OK;
}

/* The start probabilities: from ".pi_in" (the values beyond the order are
 * not read, the missing ones are 0) or random. */
static int keldrun_start_pi(const char *prefix, Keldrun_run *run)
{
    int i, q = 0, status;
    double sum = 0.0;
    FILE *in = vok_open(prefix, ".pi_in");
    if (in == NULL) {
        printf("Set random values for pi\n");
        vok_random_pi(run->rng, run->pi, run->n, 0);
        return BG_OK;
    }
    status = bg_get_integer(in, &q);
    if (status == BG_OK) {
        if (q > run->n)
            q = run->n;
        status = vok_read_checked(in, prefix, ".pi_in", run->pi, q, BG_NOT_NEGATIVE);
    }
    fclose(in);
    if (status != BG_OK)
        return status;
    for (i = 0; i < q; ++i)
        sum += run->pi[i];
    printf("Read vector pi from file\n");
    if (fabs(sum) < 1e-12) {
        printf("Read initial vector with norm %.3e\n%s", sum, STOP_EXECUTION);
        return BG_REFUSED;
    }
    return BG_OK;
}

/* The start rates: from ".lambda_in", a short list completed phase by phase,
 * or the random chain. */
static int keldrun_start_lambda(const char *prefix, Keldrun_run *run)
{
    int i, q = 0, status;
    FILE *in = vok_open(prefix, ".lambda_in");
    if (in == NULL) {
        printf("Set random values for lambda\n");
        vok_random_lambda(run->rng, run->lambda, run->n, run->moments[0]);
        return BG_OK;
    }
    status = bg_get_integer(in, &q);
    if (status == BG_OK) {
        if (q > run->n)
            q = run->n;
        /* Without a first rate there is nothing to complete the list from:
         * the run stops as vok_add_lambda_n would stop it. */
        if (q < 1) {
            printf("%s%s", ADD_PHASE_MESSAGE, STOP_EXECUTION);
            status = BG_REFUSED;
        } else {
            status = vok_read_checked(in, prefix, ".lambda_in", run->lambda, q, BG_POSITIVE);
        }
    }
    if (status == BG_OK)
        for (i = q; i < run->n; ++i)
            vok_add_lambda_n(run->lambda, run->pi, i);
    fclose(in);
    if (status == BG_OK)
        printf("Read vector lambda from file\n");
    return status;
}

/* Reads the targets and the start of the fit, in the order the run reports
 * them: a status of basic_io.h. */
static int keldrun_read_inputs(const Keldrun_args *a, Keldrun_run *run)
{
    double sum = 0.0;
    int i, status;

    run->n = a->states;
    status = keldrun_read_moments(a->prefix, run);
    if (status == BG_OK)
        status = keldrun_start_generator(a->seed, run);
    if (status != BG_OK)
        return status;
    run->weights = (double *)ecalloc((size_t)run->m, sizeof(double));
    run->reached = (double *)ecalloc((size_t)run->m, sizeof(double));
    run->lambda = (double *)ecalloc((size_t)run->n, sizeof(double));
    run->pi = (double *)ecalloc((size_t)run->n, sizeof(double));
    run->best_lambda = (double *)ecalloc((size_t)run->n, sizeof(double));
    run->best_pi = (double *)ecalloc((size_t)run->n, sizeof(double));

    status = keldrun_read_weights(a->prefix, run);
    if (status == BG_OK)
        status = keldrun_start_pi(a->prefix, run);
    if (status == BG_OK)
        status = keldrun_start_lambda(a->prefix, run);
    if (status != BG_OK)
        return status;
    for (i = 0; i < run->n; ++i)
        sum += run->pi[i];
    if (fabs(1.0 - sum) > 1e-12)
        for (i = 0; i < run->n; ++i)
            run->pi[i] /= sum;
    return BG_OK;
}

/* ---------------------------------------------------------------------- */
/* The fit                                                                 */
/* ---------------------------------------------------------------------- */

/* Keeps the current APH as the best one. */
static void keldrun_keep_best(Keldrun_run *run)
{
    memcpy(run->best_lambda, run->lambda, (size_t)run->n * sizeof(double));
    memcpy(run->best_pi, run->pi, (size_t)run->n * sizeof(double));
}

/* The weighted error sum_k (mu_k w_k)^2 of moments that are all 0: the size
 * of the targets in the norm of the objective. A fit is of use only below
 * it, where the moments reached lie closer to the targets than 0 does (with
 * one moment: the moment reached lies between 0 and twice the target). Every
 * order can go below it: an APH with its time scaled by x > 0 has moments
 * c_k x^k, so its error sum_k ((c_k x^k - mu_k) w_k)^2 falls below this value
 * for small x whenever any weight is not 0 (weights that are all 0 are
 * refused when they are read). A failed search (rates near 0 from a random
 * start of many phases, a mean of 1e12 against 2.6) lies above it by dozens
 * of orders of magnitude, the main job's fit (3e-11 against 0.15) far
 * below. */
static double keldrun_error_of_zero_moments(const Keldrun_run *run)
{
    double sum = 0.0;
    int k;
    for (k = 0; k < run->m; ++k)
        sum += (run->moments[k] * run->weights[k]) * (run->moments[k] * run->weights[k]);
    return sum;
}

/* The fit loop from the start read: cycles of the three steps, restarts when
 * a cycle gains less than eps, until the step limit, the time limit (counted
 * from `start_time`) or a best value below eps at a restart ends it. Leaves
 * the best APH, its value and its reached moments in `run`: 0, or -1 after
 * the message when the best APH is of no use. */
static int keldrun_fit(const Keldrun_args *a, Keldrun_run *run, double start_time)
{
    const int n = run->n, m = run->m;
    double *const lambda = run->lambda, *const pi = run->pi;
    double f, f_prev, zero;
    long t = 0;
    int progress = 0;

    run->best = vok_eval_func(pi, lambda, n, run->weights, run->moments, run->reached, m);
    keldrun_keep_best(run);
    printf("Initial evaluation of function %.5e\n", run->best);

    f_prev = run->best;
    for (;;) {
        int finished = 0;
        if (t >= a->iter || !(vok_clock_now() - start_time < a->time_limit))
            break;
        for (;;) {
            vok_improve_lambda_pi(pi, lambda, n, run->weights, run->moments, m);
            vok_improve_all_lambda(pi, lambda, n, run->weights, run->moments, m);
            vok_improve_pi(pi, lambda, n, run->weights, run->moments, m);
            if (vok_cycle_interrupted()) {
                finished = 1;
                break;
            }
            t += 3;
            progress += 3;
            f = vok_eval_func(pi, lambda, n, run->weights, run->moments, run->reached, m);
            if (f < run->best) {
                run->best = f;
                keldrun_keep_best(run);
            }
            if (progress > 999) {
                printf("Iteration %li new value of evaluation function %.5e (diff %.3e) (best val %.3e)\n",
                       t, f, f_prev - f, run->best);
                progress = 0;
            }
            if (t >= a->iter) {
                finished = 1;
                break;
            }
            if (f_prev - f < a->eps)
                break;
            f_prev = f;
            if (vok_clock_now() - start_time > a->time_limit) {
                finished = 1;
                break;
            }
        }
        if (finished)
            break;
        /* Restart from a random point; it does not compete for the best APH. */
        vok_random_pi(run->rng, pi, n, 1);
        vok_random_lambda(run->rng, lambda, n, run->moments[0]);
        f_prev = vok_eval_func(pi, lambda, n, run->weights, run->moments, run->reached, m);
        if (run->best < a->eps)
            break;
    }

    run->best = vok_eval_func(run->best_pi, run->best_lambda, n, run->weights, run->moments, run->reached, m);
    printf("Iteration %li best val %.3e (time used %.3e sec)\n", t, run->best, vok_clock_now() - start_time);
    if (!vok_result_usable(run->best_pi, run->best_lambda, n, run->reached, m)) {
        printf("Fit failed: the best APH has a rate that is not positive or a moment that is not finite\n%s",
               STOP_EXECUTION);
        return -1;
    }
    /* Finite moments far from the targets can still weigh more than the
     * largest double. */
    if (!isfinite(run->best)) {
        printf("Fit failed: the weighted error of the best APH is not finite\n%s", STOP_EXECUTION);
        return -1;
    }
    /* With iter or time 0 no cycle may run: the start is written as asked,
     * not judged as a fit. */
    zero = keldrun_error_of_zero_moments(run);
    if (a->iter > 0 && a->time_limit > 0.0 && !(run->best < zero)) {
        printf("Fit failed: the weighted error %.3e of the best APH is not below %.3e, the error of moments "
               "that are all 0\n%s",
               run->best, zero, STOP_EXECUTION);
        return -1;
    }
    return 0;
}

/* ---------------------------------------------------------------------- */
/* Writing the outputs and printing the tables                             */
/* ---------------------------------------------------------------------- */

/* The files a run writes, in the order they are written, and those it reads. */
#define KELDRUN_OUTPUT_COUNT 3
#define KELDRUN_INPUT_COUNT 4
static const char *const KELDRUN_OUTPUTS[KELDRUN_OUTPUT_COUNT] = {".lambda_out", ".pi_out", ".d0_out"};
static const char *const KELDRUN_INPUTS[KELDRUN_INPUT_COUNT] = {".moments", ".weights", ".pi_in", ".lambda_in"};

/* Checks, before the fit, that every output can be written
 * (atomic_file_usable): 0, or -1 after the message of each one that cannot,
 * so that a run with an output name it cannot use writes nothing. Then that
 * no output is another output or an input as a file (a link from one to the
 * other, a hard link): -1 after the message of the first such pair. All
 * messages go to standard error. */
static int keldrun_check_outputs(const char *prefix)
{
    int status = BG_OK;
    char *outputs[KELDRUN_OUTPUT_COUNT];
    char *inputs[KELDRUN_INPUT_COUNT];
    for (size_t i = 0; i < KELDRUN_OUTPUT_COUNT; ++i) {
        outputs[i] = bg_file_name(prefix, KELDRUN_OUTPUTS[i]);
        if (!atomic_file_usable(outputs[i])) {
            vok_output_failed(prefix, KELDRUN_OUTPUTS[i], errno);
            status = BG_REFUSED;
        }
    }
    for (size_t i = 0; i < KELDRUN_INPUT_COUNT; ++i)
        inputs[i] = bg_file_name(prefix, KELDRUN_INPUTS[i]);
    if (status == BG_OK) {
        fflush(stdout);
        if (atomic_file_report_one_file(stderr, (const char *const *)outputs, KELDRUN_OUTPUT_COUNT,
                                        (const char *const *)inputs, KELDRUN_INPUT_COUNT))
            status = BG_REFUSED;
    }
    for (size_t i = 0; i < KELDRUN_OUTPUT_COUNT; ++i)
        efree(outputs[i]);
    for (size_t i = 0; i < KELDRUN_INPUT_COUNT; ++i)
        efree(inputs[i]);
    return status;
}

/* Writes ".lambda_out", ".pi_out" and ".d0_out" of the best APH: 0, or -1
 * when one of them could not be written (after its message; the others are
 * still written). */
static int keldrun_write_outputs(const char *prefix, const Keldrun_run *run)
{
    const int n = run->n;
    int i, status = 0;
    Atomic_file *out;

    if (vok_write_vector(prefix, KELDRUN_OUTPUTS[0], run->best_lambda, n) != 0)
        status = -1;
    if (vok_write_vector(prefix, KELDRUN_OUTPUTS[1], run->best_pi, n) != 0)
        status = -1;
    out = vok_open_output(prefix, KELDRUN_OUTPUTS[2]);
    if (out != NULL) {
        fprintf(out->fp, "1\n\n0\n%i\n\n", n);
        for (i = 0; i < n - 1; ++i)
            fprintf(out->fp, "1  %.12e\n%i %.12e\n", -run->best_lambda[i], i + 1, run->best_lambda[i]);
        fprintf(out->fp, "0  %.12e\n", -run->best_lambda[n - 1]);
    }
    if (out == NULL || vok_close_output(out, prefix, KELDRUN_OUTPUTS[2]) != 0)
        status = -1;
    return status;
}

/* Prints the parameters of the best APH, its moments against the targets
 * and the closing lines. */
static void keldrun_print_tables(const Keldrun_run *run)
{
    int i, k;

    printf("\nParameters of the fitted APH distribution of order %i\n", run->n);
    printf("================================\n");
    printf("      pi       |   lambda\n");
    printf("================================\n");
    for (i = 0; i < run->n; ++i)
        printf("%.8e | %.8e\n", run->best_pi[i], run->best_lambda[i]);
    printf("================================\n\n");
    printf("Moments Required | Moments Reached  | Weighted Squared Difference | Ratio\n");
    vok_print_rule(74);
    for (k = 0; k < run->m; ++k)
        printf(" %.8e  |  %.8e  | (%.3e) | %.3e\n", run->moments[k], run->reached[k],
               pow((run->moments[k] - run->reached[k]) * run->weights[k], 2.0),
               run->reached[k] / run->moments[k]);
    vok_print_rule(74);
    printf("\n");

    printf("Used the optimization methods: ");
    printf("global pi+lambda ");
    printf("one step lambda + nnls pi ");
    printf("\n");
}

static void keldrun_free(Keldrun_run *run)
{
    if (run->rng != NULL)
        gsl_rng_free(run->rng);
    efree(run->moments);
    efree(run->weights);
    efree(run->reached);
    efree(run->lambda);
    efree(run->pi);
    efree(run->best_lambda);
    efree(run->best_pi);
}

int keldrun_main(int argc, char **argv)
{
    Keldrun_args args = {NULL, 2, 100, 0.1, 10.0, 7};
    Keldrun_run run;
    double start_time;
    int status;

    bg_ignore_file_size_signal();
    bg_ignore_pipe_signal();
    /* A failing minimiser step only ends that search. */
    gsl_set_error_handler_off();

    if (bg_output_closed())
        return 1;
    if (bg_usage_printed(argc, argv, USAGE, HELP))
        return bg_exit_status(0);
    if (keldrun_read_arguments(argc, argv, &args) != 0)
        return bg_exit_status(1);
    /* The time limit counts from here: reading the inputs and the first
     * evaluation of the start take their share of it. */
    start_time = vok_clock_now();
    vok_set_time_limit(start_time, args.time_limit);
    printf("Run Keldrun for model %s with %i states %i iter %.3e epsilon %.3e time %i seed\n", args.prefix,
           args.states, args.iter, args.eps, args.time_limit, args.seed);

    memset(&run, 0, sizeof run);
    status = keldrun_read_inputs(&args, &run);
    if (status == BG_OK)
        status = keldrun_check_outputs(args.prefix);
    if (status == BG_OK)
        status = keldrun_fit(&args, &run, start_time);
    if (status == BG_OK) {
        status = keldrun_write_outputs(args.prefix, &run);
        keldrun_print_tables(&run);
    }
    keldrun_free(&run);
    vok_clear_time_limit();
    return bg_exit_status(status);
}
