/* Varnholt: upper-triangular transformation of a fitted APH.
 *
 * Reads PREFIX.pi_out (initial vector) and PREFIX.d0_out (subgenerator in the
 * sparse row-wise text format), moves initial probability from later phases
 * to earlier ones while keeping the distribution, prints the new parameters
 * and matrix and writes PREFIX.d0_vok and PREFIX.pi_vok. An output name that
 * cannot be used, and outputs that are one file with each other or with an
 * input, stop the run once the inputs are read, before the transformation,
 * and neither output is written. An output whose write fails (a full disk)
 * stops it too: "Cannot write the file "NAME": REASON." and "STOP
 * EXECUTION" on standard error, status 255. */
#include "vok_transform.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "atomic_file.h"
#include "basic_io.h"
#include "ememory.h"
#include "mat_sparse_matrix.h"

#define SEPARATOR "===================================================="

/* Lowers *delta to candidate when the candidate is smaller; a candidate that
 * is not a number fails the comparison and is ignored. */
static void take_min(double *delta, double candidate)
{
    if (candidate < *delta)
        *delta = candidate;
}

void vok_comp_pp(double *pi, double *pp, double *P, double *p0, const double *lambda, int n)
{
    if (n <= 0)
        return;
    size_t N = (size_t)n;
#define PM(r, c) P[(size_t)(r) * N + (size_t)(c)]
    for (int i = 0; i < n; i++)
        pp[i] = pi[i];
    for (int i = 0; i < n - 1; i++) {
        for (int k = i + 1; k < n; k++) {
            double b = lambda[i] / lambda[k];
            double delta = pi[k];
            if (b < 1.0)
                take_min(&delta, b * PM(i, k) * pi[i] / (1.0 - b));
            for (int l = 0; l < i; l++) {
                if (PM(l, i) > 0.0) {
                    take_min(&delta, pi[i] / PM(l, i) - pi[i]);
                    take_min(&delta, pi[i] * PM(l, k) / PM(l, i));
                }
            }
            delta *= 0.9;
            if (delta > 0.0) {
                pp[i] = pi[i] + delta;
                pp[k] = pi[k] - delta;
                for (int m = i + 1; m < n; m++)
                    if (PM(i, m) > 0.0)
                        PM(i, m) *= pi[i] / pp[i];
                double g = delta / (b * pp[i]);
                PM(i, k) -= (1.0 - b) * g;
                for (int h = k + 1; h < n; h++)
                    if (PM(k, h) > 0.0)
                        PM(i, h) += g * PM(k, h);
                /* A row without a jump into phase i keeps its jumps; the
                 * factors below would be 0 / 0 when pi_i was 0. */
                for (int l = 0; l < i; l++) {
                    if (PM(l, i) == 0.0)
                        continue;
                    PM(l, k) -= delta * PM(l, i) / pi[i];
                    PM(l, i) *= (pi[i] + delta) / pi[i];
                }
                pi[i] = pp[i];
                pi[k] = pp[k];
            }
        }
        double sum = 0.0;
        for (int m = i + 1; m < n; m++)
            sum += PM(i, m);
        p0[i] = 1.0 - sum;
    }
    p0[n - 1] = 1.0;
#undef PM
}

static void stop(void)
{
    exit(bg_exit_status(-1));
}

/* How far the entries off the diagonal of a row may sum beyond its rate: the
 * rounding of numbers printed with 12 to 16 significant digits. */
#define ROW_SUM_ALLOWANCE 1e-9

/* Stops the run unless every number of the subgenerator read from `name` is
 * finite, each diagonal negative (a positive rate), each entry off the
 * diagonal not negative, and the entries off the diagonal of each row sum to
 * at most its rate: they are its jump rates, and more would make the exit
 * probability negative (a rate far below them, jump probabilities that are
 * not even finite). An entry listed on the diagonal is not used, so only its
 * being finite is checked. An entry left of the diagonal that is not 0 stops
 * the run too: the transformation and the matrix written keep only the
 * entries right of it, so that jump would be lost and the distribution
 * written would not be the one read. */
static void check_d0(const Sparse_matrix *d0, const char *name)
{
    for (unsigned int i = 0; i < d0->ord; i++) {
        if (!bg_check_matrix_value(d0->diagonals[i], BG_NEGATIVE, name, (int)i, (int)i))
            stop();
        const Row *r = &d0->rowind[i];
        double jumps = 0.0;
        int below = -1; /* the first entry left of the diagonal that is not 0 */
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            int on_diagonal = (unsigned int)r->colind[k] == i;
            if (!bg_check_matrix_value(r->val[k], on_diagonal ? BG_FINITE : BG_NOT_NEGATIVE, name, (int)i,
                                       r->colind[k]))
                stop();
            if (!on_diagonal)
                jumps += r->val[k];
            if (below < 0 && r->colind[k] < (int)i && r->val[k] != 0.0)
                below = (int)k;
        }
        double rate = -d0->diagonals[i];
        if (jumps > rate * (1.0 + ROW_SUM_ALLOWANCE)) {
            printf("Row %u of %s has entries off the diagonal that sum to %.3e, more than its rate %.3e\n"
                   "STOP EXECUTION\n",
                   i, name, jumps, rate);
            stop();
        }
        if (below >= 0) {
            printf("Row %u, column %i of %s is %.3e but lies below the diagonal, where an upper triangular "
                   "D0 holds only 0\nSTOP EXECUTION\n",
                   i, r->colind[below], name, r->val[below]);
            stop();
        }
    }
}

/* Ends the run after "STOP EXECUTION" on standard error, where the reports
 * of the outputs stand. */
static void stop_for_output(void)
{
    bg_output_failed();
    fputs("STOP EXECUTION\n", stderr);
    exit(-1);
}

/* Ends the run for an output that cannot be written, naming it and the
 * cause `error` (an errno value) on standard error. */
static void output_failed(const char *name, int error)
{
    bg_output_failed();
    atomic_file_print_failure(stderr, name, error);
    stop_for_output();
}

/* Starts an output file (written to a temporary file beside it) or ends the
 * run with the message on standard error. */
static Atomic_file *open_output(const char *name)
{
    Atomic_file *f = atomic_file_open(name);
    if (f == NULL)
        output_failed(name, errno);
    return f;
}

/* Puts the written output in place; a failed write ends the run with its
 * cause, and the previous file stays as it was, so that no truncated output
 * passes for a result. */
static void close_output(Atomic_file *f, const char *name)
{
    if (atomic_file_close(f) != 0)
        output_failed(name, errno);
}

static const char *const USAGE = "Call: Varnholt <pr\xc3\xa4" "fix>\n";

static const char *const HELP =
    "\n"
    "Rewrites an acyclic phase-type distribution (APH) as Keldrun writes it as\n"
    "another upper-triangular representation of the same distribution, in which\n"
    "initial probability moves from later phases to earlier ones and extra forward\n"
    "transitions make up for it: the input of dunmere's MAP fit.\n"
    "\n"
    "Arguments:\n"
    "  pr\xc3\xa4" "fix  the common beginning of the file names below (required)\n"
    "\n"
    "Reads:\n"
    "  <pr\xc3\xa4" "fix>.pi_out  a count n, then n initial probabilities\n"
    "  <pr\xc3\xa4" "fix>.d0_out  the subgenerator of order n in the sparse row-wise text format,\n"
    "                   upper triangular: no entry but 0 left of the diagonal\n"
    "Writes:\n"
    "  <pr\xc3\xa4" "fix>.d0_vok  the transformed subgenerator, in the same format\n"
    "  <pr\xc3\xa4" "fix>.pi_vok  the transformed initial probabilities\n"
    "and prints the new parameters and matrix.\n"
    "\n"
    "Example: Varnholt BCpAug89ms\n";

int main(int argc, char **argv)
{
    bg_ignore_file_size_signal();
    bg_ignore_pipe_signal();
    if (bg_output_closed())
        return 1;
    if (bg_usage_printed(argc, argv, USAGE, HELP))
        return bg_exit_status(0);
    const char *prefix = argv[1];

    /* Initial vector. */
    char *pi_name = bg_file_name(prefix, ".pi_out");
    FILE *fp = bg_open_input(pi_name);
    if (fp == NULL) {
        printf("Cannot open %s with initial vector\nSTOP EXECUTION\n", pi_name);
        stop();
    }
    int n = read_integer(fp);
    /* n is known to be true only once the values are read: the array grows
     * with them. */
    double *pi = bg_read_checked_vector(fp, n, BG_NOT_NEGATIVE, pi_name);
    if (pi == NULL)
        stop();
    double sum = 0.0;
    for (int i = 0; i < n; i++)
        sum += pi[i];
    fclose(fp);
    if (fabs(sum - 1.0) > 1e-8)
        printf("Norm of initial vector %.3e results may become wrong\n", sum);
    /* An empty APH has no phases to transform (and no matrix to size). */
    if (n < 1) {
        printf("Order %i of the APH is below 1\nSTOP EXECUTION\n", n);
        stop();
    }

    /* Subgenerator. */
    size_t N = (size_t)n;
    double *lambda = ecalloc(N, sizeof(double));
    double *P = ecalloc(N * N, sizeof(double));
    double *p0 = ecalloc(N, sizeof(double));
    double *pp = ecalloc(N, sizeof(double));
    char *d0_name = bg_file_name(prefix, ".d0_out");
    fp = bg_open_input(d0_name);
    if (fp == NULL) {
        printf("Cannot open %s with D0\nSTOP EXECUTION\n", d0_name);
        stop();
    }
    Sparse_matrix *d0 = mat_sparse_matrix_new((unsigned int)n);
    /* Header: the number of matrices, a count h of further numbers and then
     * h + 1 numbers of which the last is the order (h = 0 in files of the
     * fit, h = 1 in the files written here). */
    (void)read_integer(fp);
    int h = read_integer(fp);
    int order = h;
    if (h >= 0)
        for (long c = 0; c <= (long)h; c++)
            order = read_integer(fp);
    if (order != n) {
        printf("Matrix diemnsion read %i required %i\nSTOP EXECUTION\n", order, n);
        stop();
    }
    if (mat_sparse_matrix_input(fp, d0, 1) != 0)
        input_error();
    fclose(fp);
    check_d0(d0, d0_name);

    /* Both outputs are checked before the work, so that a name that cannot
     * be used writes neither, and so is that neither is the other or an
     * input as a file (through a link, a hard link). */
    char *d0_vok = bg_file_name(prefix, ".d0_vok");
    char *pi_vok = bg_file_name(prefix, ".pi_vok");
    if (!atomic_file_usable(d0_vok))
        output_failed(d0_vok, errno);
    if (!atomic_file_usable(pi_vok))
        output_failed(pi_vok, errno);
    const char *const outputs[] = {d0_vok, pi_vok};
    const char *const inputs[] = {pi_name, d0_name};
    fflush(stdout);
    if (atomic_file_report_one_file(stderr, outputs, 2, inputs, 2))
        stop_for_output();
    for (int i = 0; i < n; i++) {
        lambda[i] = -d0->diagonals[i];
        const Row *r = &d0->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (r->colind[k] != i)
                P[N * (size_t)i + (size_t)r->colind[k]] = r->val[k] / lambda[i];
    }

    vok_comp_pp(pi, pp, P, p0, lambda, n);

    /* Rebuild the rows from the new jump probabilities. */
    int *cols = ecalloc(N, sizeof(int));
    double *vals = ecalloc(N, sizeof(double));
    for (int i = 0; i < n; i++) {
        Row *r = &d0->rowind[i];
        efree(r->colind);
        efree(r->val);
        r->colind = NULL;
        r->val = NULL;
        r->no_of_entries = 0;
        unsigned int m = 0;
        for (int j = i + 1; j < n; j++) {
            double p = P[N * (size_t)i + (size_t)j];
            if (p > 0.0) {
                cols[m] = j;
                vals[m++] = p * lambda[i];
            }
        }
        if (m > 0) {
            r->no_of_entries = m;
            r->colind = ecalloc(m, sizeof(int));
            r->val = ecalloc(m, sizeof(double));
            memcpy(r->colind, cols, m * sizeof(int));
            memcpy(r->val, vals, m * sizeof(double));
        }
        d0->diagonals[i] = -lambda[i];
    }
    efree(cols);
    efree(vals);

    printf("\nParameters of the transformed APH distribution of order %i\n", n);
    printf(SEPARATOR "\n");
    printf("      pi       |      p0        |   lambda   \n");
    printf(SEPARATOR "\n");
    for (int i = 0; i < n; i++)
        printf("%.8e | %.8e | %.8e \n", pp[i], p0[i], lambda[i]);
    printf(SEPARATOR "\n");
    printf("Upper triangular Matrix DO\n");
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            if (j == i)
                printf("%.3e ", -lambda[i]);
            else
                printf("%.4e ", P[N * (size_t)i + (size_t)j] * lambda[i]);
        }
        printf("\n");
    }
    fflush(stdout);

    Atomic_file *out = open_output(d0_vok);
    fprintf(out->fp, "1\n1\n0\n%i\n", n);
    mat_sparse_matrix_output(out->fp, d0, 1);
    fprintf(out->fp, "\n\n");
    close_output(out, d0_vok);

    out = open_output(pi_vok);
    fprintf(out->fp, "1\n%i\n", n);
    for (int i = 0; i < n; i++)
        fprintf(out->fp, "%.12e\n", pp[i]);
    close_output(out, pi_vok);

    mat_sparse_matrix_free(d0);
    efree(pi);
    efree(pp);
    efree(lambda);
    efree(P);
    efree(p0);
    efree(pi_name);
    efree(d0_name);
    efree(d0_vok);
    efree(pi_vok);
    return bg_exit_status(0);
}
