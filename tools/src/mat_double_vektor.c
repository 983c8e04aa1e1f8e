/* Vectors of double and their arithmetic. */
#include "mat_double_vektor.h"

#include <math.h>
#include <stdlib.h>

#include "basic_io.h"
#include "ememory.h"

Double_vektor *mat_double_vektor_new(unsigned int anzahl)
{
    Double_vektor *v = ecalloc(1, sizeof(Double_vektor));
    if (anzahl > 0) {
        v->no_of_entries = anzahl;
        /* Entries start at 0.0, so a new vector already has sum and norms 0. */
        v->vektor = ecalloc(anzahl, sizeof(double));
    }
    return v;
}

int mat_double_vektor_free(Double_vektor *v)
{
    if (v != NULL) {
        efree(v->vektor);
        efree(v);
    }
    return 0;
}

int mat_double_vektor_output(FILE *fp, const Double_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_WRITE_FAILED;
    fprintf(fp, "%i\n", (int)v->no_of_entries);
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        fprintf(fp, "%.15e\n", v->vektor[i]);
    /* The closing empty line is passed over by the leading space of the next " %i" or " %le" read. */
    fprintf(fp, "\n");
    return 0;
}

int mat_double_vektor_input(FILE *fp, Double_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_READ_FAILED;
    int count = 0;
    read_comment(fp);
    if (fscanf(fp, " %i\n", &count) != 1)
        return APH_READ_FAILED;
    /* Checked before any entry is read, so a count mismatch leaves the vector unchanged; a failure
       later leaves the entries read so far in place. */
    if (count < 0 || (unsigned int)count != v->no_of_entries)
        return APH_READ_FAILED;
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        read_comment(fp);
        if (fscanf(fp, " %le\n", &v->vektor[i]) != 1)
            return APH_READ_FAILED;
    }
    return 0;
}

int mat_double_vektor_print_file(FILE *fp, const Double_vektor *v)
{
    if (v == NULL) {
        fprintf(fp, "Double_vektor ist leer\n");
        /* A null vector still writes a line to fp and returns 1, the same value as a normal dump. */
        return 1;
    }
    fprintf(fp, "\nAusgabe eines Double-Vektors mit %i Eintraegen\n", (int)v->no_of_entries);
    fprintf(fp, " (10 Eintraege pro Zeile):\n");
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        fprintf(fp, " %E", v->vektor[i]);
        /* A line break follows every tenth value: 25 values fill lines of 10, 10 and 5. */
        if ((i + 1) % 10 == 0)
            fprintf(fp, "\n");
    }
    fprintf(fp, "\nEnde des Vektors \n");
    return 1;
}

double mat_double_vektor_sum(const Double_vektor *v)
{
    double sum = 0.0;
    if (v == NULL)
        return sum;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        sum += v->vektor[i];
    return sum;
}

void mat_double_vektor_scalar_mult(Double_vektor *v, double s)
{
    if (v == NULL)
        return;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        v->vektor[i] *= s;
}

void mat_double_vektor_norm_diff(const Double_vektor *x, const Double_vektor *y,
                                 double *n_max, double *n_sum)
{
    double mx = 0.0, sum = 0.0;
    if (x != NULL && y != NULL) {
        /* Only the common length counts: for lengths 5 and 3 the last two entries of the longer
           vector are ignored. */
        unsigned int n = x->no_of_entries < y->no_of_entries ? x->no_of_entries : y->no_of_entries;
        for (unsigned int i = 0; i < n; i++) {
            double d = fabs(x->vektor[i] - y->vektor[i]);
            sum += d;
            if (d > mx)
                mx = d;
        }
    }
    /* Null output pointers are skipped, so a caller may ask for only one norm; null vectors give 0
       for both. */
    if (n_max != NULL)
        *n_max = mx;
    if (n_sum != NULL)
        *n_sum = sum;
}

void mat_compute_norms(const Double_vektor *v, double *n_max, double *n_sum)
{
    double mx = 0.0, sum = 0.0;
    if (v != NULL) {
        for (unsigned int i = 0; i < v->no_of_entries; i++) {
            double d = fabs(v->vektor[i]);
            sum += d;
            if (d > mx)
                mx = d;
        }
    }
    if (n_max != NULL)
        *n_max = mx;
    if (n_sum != NULL)
        *n_sum = sum;
}

double mat_double_vektor_tnorm(const Double_vektor *v)
{
    double sum = 0.0;
    if (v == NULL)
        return sum;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        sum += v->vektor[i] * v->vektor[i];
    return sqrt(sum);
}

double mat_double_vektor_inner_product(const Double_vektor *x, const Double_vektor *y)
{
    double sum = 0.0;
    /* A mismatch returns 0, which the caller cannot tell apart from a true zero product. */
    if (x == NULL || y == NULL || x->no_of_entries != y->no_of_entries)
        return sum;
    for (unsigned int i = 0; i < x->no_of_entries; i++)
        sum += x->vektor[i] * y->vektor[i];
    return sum;
}

void mat_add_vektor_skalar(Double_vektor *x, Double_vektor *y, double alpha)
{
    if (x == NULL || y == NULL || x->no_of_entries != y->no_of_entries) {
        printf("Fatal error wrong vector dimensions\n");
        fflush(stdout);
        exit(1);
    }
    for (unsigned int i = 0; i < x->no_of_entries; i++) {
        x->vektor[i] += alpha * y->vektor[i];
        /* y is cleared entry by entry right after use, so passing the same vector as x and y
           leaves it all zero. */
        y->vektor[i] = 0.0;
    }
}

int mat_double_vektor_normalise(Double_vektor *v)
{
    if (v == NULL)
        return APH_READ_FAILED;
    if (v->no_of_entries == 0)
        return 0;
    double sum = 0.0;
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        /* Negative entries are caught by this test too: -0.2, 0.6, 0.2 become 0, 0.6, 0.2 with sum
           0.8, and after division 0, 0.75, 0.25. */
        if (v->vektor[i] <= 1e-100)
            v->vektor[i] = 0.0;
        sum += v->vektor[i];
    }
    if (sum <= 1e-20) {
        /* For 4 entries each becomes 0.25. */
        for (unsigned int i = 0; i < v->no_of_entries; i++)
            v->vektor[i] = 1.0 / (double)v->no_of_entries;
        printf("Zero or negative vector reset to uniform distribution\n");
        return 4;
    }
    /* 1e-20 is far below the spacing of doubles near 1, so in practice only a sum of exactly 1.0
       skips the division. */
    if (fabs(sum - 1.0) > 1e-20)
        for (unsigned int i = 0; i < v->no_of_entries; i++)
            v->vektor[i] /= sum;
    return 0;
}

void mat_double_vektor_reset(Double_vektor *v)
{
    if (v == NULL)
        return;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        v->vektor[i] = 0.0;
}

int mat_double_vektor_copy(const Double_vektor *v, Double_vektor *w)
{
    /* Nothing is copied on a mismatch; w keeps its old entries. */
    if (v == NULL || w == NULL || v->no_of_entries != w->no_of_entries) {
        printf("Can not copy vectors of different length\n");
        return APH_READ_FAILED;
    }
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        w->vektor[i] = v->vektor[i];
    return 0;
}

int mat_double_vektor_add_vektor(Double_vektor *v, const Double_vektor *w, double a)
{
    if (v == NULL || w == NULL || v->no_of_entries != w->no_of_entries)
        return APH_READ_FAILED;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        v->vektor[i] += a * w->vektor[i];
    return 0;
}

int mat_double_vektor_eliminate_small_values(Double_vektor *v, double sval)
{
    int changed = 0;
    if (v == NULL)
        return changed;
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        /* Exact zeros are skipped so the result reports real changes only; through fabs small
           negative entries are cleared too, and an sval of 0 or below clears nothing. */
        if (v->vektor[i] != 0.0 && fabs(v->vektor[i]) < sval) {
            v->vektor[i] = 0.0;
            changed = 1;
        }
    }
    return changed;
}
