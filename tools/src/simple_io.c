/* Solver parameter files and index computations over product state spaces. */
#include "simple_io.h"

#include <limits.h>
#include <stdlib.h>

#include "basic_io.h"
#include "ememory.h"

int read_param(FILE *fp, Solver_param *record)
{
    if (fp == NULL || record == NULL)
        return APH_READ_FAILED;
    /* The file needs s + 1 flags and s + 1 initial states. Rejecting a negative s and INT_MAX
       keeps that count a positive int. */
    int s = read_integer(fp);
    if (s < 0 || s == INT_MAX)
        return APH_READ_FAILED;
    record->no_of_submodels = s;
    /* The fields are read in the same fixed order that write_param writes them, so the two
       routines must change together. */
    record->method = read_integer(fp);
    record->max_iterations = read_integer(fp);
    record->eps_residual = read_double(fp);
    record->eps_local = read_double(fp);
    record->eps_adaptive = read_double(fp);
    record->cpu_time_limit = read_double(fp);
    record->relaxation = read_double(fp);
    record->output_solution = read_integer(fp);
    /* Slot 0 is the top-level model and slots 1 to s are the submodels. For s = 2 the file holds 3
       flags, then 3 initial states. */
    unsigned int entries = (unsigned int)s + 1;
    record->output_flags = mat_int_vektor_new(entries);
    for (unsigned int i = 0; i < entries; i++)
        record->output_flags->vektor[i] = read_integer(fp);
    record->initial_states = ecalloc(entries, sizeof(int));
    for (unsigned int i = 0; i < entries; i++)
        record->initial_states[i] = read_integer(fp);
    return 0;
}

int write_param(FILE *fp, const Solver_param *record)
{
    /* A negative count is rejected here, before it is converted to unsigned for the length check. */
    if (fp == NULL || record == NULL || record->no_of_submodels < 0)
        return APH_WRITE_FAILED;
    unsigned int entries = (unsigned int)record->no_of_submodels + 1;
    /* The flag vector may be longer than s + 1; only its first entries are written. */
    if (record->initial_states == NULL || record->output_flags == NULL
        || record->output_flags->no_of_entries < entries)
        return APH_WRITE_FAILED;
    int s = record->no_of_submodels;
    fprintf(fp, "# Anzahl Submodelle\n%i\n", s);
    fprintf(fp, "# Lsg. Methode 111 = Str_Power, 112 = Str_JOR, 113 = Str_BSOR ...\n%i\n",
            record->method);
    fprintf(fp, "# Iterationszahl\n%i\n", record->max_iterations);
    /* Doubles are written with %.3e, so only four significant digits survive a round trip:
       0.000123456 is written and read back as 1.235e-04. */
    fprintf(fp, "# Epsilon_1 (Maximumsnorm Residuum)\n%.3e\n", record->eps_residual);
    fprintf(fp, "# Epsilon_2 (Maximumsnorm lokales Residuum oder treshold bei ILU_TH)\n%.3e\n",
            record->eps_local);
    fprintf(fp,
            "# Epsilon_3 (Maximumsnorm fuer die adaptive Auswahl von Komponenten in a/d-Verfahren\n"
            "%.3e\n",
            record->eps_adaptive);
    fprintf(fp, "#  CPU Zeit Limit\n%.3e\n", record->cpu_time_limit);
    fprintf(fp, "# Relaxation Parameter\n%.3e\n", record->relaxation);
    fprintf(fp, "# Ausgabe Loesungsvektor\n%i\n", record->output_solution);
    /* Index 0 has its own label, so the loops below start at 1. */
    fprintf(fp, "# Ausgabe WMRD Lsg. Vektor\n%i\n", record->output_flags->vektor[0]);
    for (int i = 1; i <= s; i++)
        fprintf(fp, "# Ausgabe VTXW %i Lsg. Vektor\n%i\n", i, record->output_flags->vektor[i]);
    fprintf(fp, "# Initialzustand WMRD oder -2 bei Gleichverteilung oder -1 zum Einlesen\n%i\n",
            record->initial_states[0]);
    for (int i = 1; i <= s; i++)
        fprintf(fp, "# Initialzustand VTXW %i\n%i\n", i, record->initial_states[i]);
    return 0;
}

/* Ends the program when the arguments of a str_set_* routine do not describe
 * a state space: a null array, a non-positive size, or a block index outside
 * the offsets of its component. */
static void invalid_state_space(const char *function)
{
    /* exit ends the whole program, so no str_set_* caller ever sees a failure return. */
    printf("Invalid state space description in %s\nSTOP EXECUTION\n", function);
    fflush(stdout);
    exit(-1);
}

/* Size of the block that macro state j names for component c (0-based). */
static int block_size(Int_vektor **offsets, const int *states, int j, int c, int n,
                      const char *function)
{
    /* The offset vectors are indexed per component from 1, so 0-based component c uses offsets[c +
       1]. */
    const Int_vektor *off = offsets[c + 1];
    int idx = states[(size_t)j * (size_t)n + (size_t)c];
    /* The size is the difference of two neighbouring offsets, so idx + 1 must also be an entry.
       With offsets {0, 3, 5}, idx 1 gives 5 - 3 = 2. */
    if (off == NULL || off->vektor == NULL || idx < 0 || (unsigned int)idx + 1 >= off->no_of_entries)
        invalid_state_space(function);
    return off->vektor[idx + 1] - off->vektor[idx];
}

static void check_arguments(Int_vektor **offsets, const int *states, int count, int n,
                            const char *function)
{
    if (offsets == NULL || states == NULL || count <= 0 || n <= 0)
        invalid_state_space(function);
}

/* Product of an int stride and a block size, formed in a wider type so that
 * an overflow of int is detected before it happens. */
static int checked_product(int a, int b)
{
    /* The product of two ints always fits in long long, so this comparison sees the true value. */
    long long p = (long long)a * (long long)b;
    if (p > INT_MAX || p < INT_MIN) {
        /* The size is printed as a double, so the message shows the true value that did not fit. */
        printf("State space size %.8e exceeds long int\nSTOP EXECUTION\n", (double)a * (double)b);
        fflush(stdout);
        exit(-1);
    }
    return (int)p;
}

int *str_set_ni(Int_vektor **offsets, const int *states, int count, int n)
{
    check_arguments(offsets, states, count, n, "str_set_ni");
    int *result = ecalloc((size_t)count * (size_t)n, sizeof(int));
    for (int j = 0; j < count; j++)
        for (int c = 0; c < n; c++)
            result[(size_t)j * n + c] = block_size(offsets, states, j, c, n, "str_set_ni");
    return result;
}

int *str_set_li(Int_vektor **offsets, const int *states, int count, int n)
{
    check_arguments(offsets, states, count, n, "str_set_li");
    int *result = ecalloc((size_t)count * (size_t)n, sizeof(int));
    for (int j = 0; j < count; j++) {
        int *row = result + (size_t)j * n;
        /* Each stride is the previous one times the previous component's size: sizes 2, 3, 4 give
           strides 1, 2, 6. The last component's size is never read here. */
        row[0] = 1;
        for (int c = 0; c + 1 < n; c++)
            row[c + 1] = checked_product(row[c], block_size(offsets, states, j, c, n, "str_set_li"));
    }
    return result;
}

int *str_set_ui(Int_vektor **offsets, const int *states, int count, int n)
{
    check_arguments(offsets, states, count, n, "str_set_ui");
    int *result = ecalloc((size_t)count * (size_t)n, sizeof(int));
    for (int j = 0; j < count; j++) {
        int *row = result + (size_t)j * n;
        /* The strides are built backwards: sizes 2, 3, 4 give 12, 4, 1. The first component's size
           is never read here. */
        row[n - 1] = 1;
        for (int c = n - 2; c >= 0; c--)
            row[c] = checked_product(row[c + 1],
                                     block_size(offsets, states, j, c + 1, n, "str_set_ui"));
    }
    return result;
}

int *str_set_si(Int_vektor **offsets, const int *states, int count, int n)
{
    check_arguments(offsets, states, count, n, "str_set_si");
    /* There is one entry per macro state, not count * n entries as in the other routines. */
    int *result = ecalloc((size_t)count, sizeof(int));
    for (int j = 0; j < count; j++) {
        int product = 1;
        for (int c = 0; c < n; c++)
            product = checked_product(product, block_size(offsets, states, j, c, n, "str_set_si"));
        result[j] = product;
    }
    return result;
}
