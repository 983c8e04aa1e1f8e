/* Vectors of double: probability vectors, solution vectors and their
 * arithmetic.
 *
 * A record owns its array; an empty record (count 0) has a null array. The
 * text form is the count followed by one value per line. */
#ifndef APH_MAT_DOUBLE_VEKTOR_H
#define APH_MAT_DOUBLE_VEKTOR_H

#include <stdio.h>

#include "basic_io.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    unsigned int no_of_entries;
    double *vektor;
} Double_vektor;

/* Zero-filled vector of `anzahl` entries (an empty record for 0). */
Double_vektor *mat_double_vektor_new(unsigned int anzahl);
/* Frees array and record; a null pointer is ignored. Returns 0. */
int mat_double_vektor_free(Double_vektor *v);
/* "%i\n" with the count, "%.15e\n" per entry, then an empty line. Returns 0,
 * or APH_WRITE_FAILED (8) for a null stream or vector. */
int mat_double_vektor_output(FILE *fp, const Double_vektor *v);
/* Reads the count (must equal the vector's length) and the entries, each after
 * comment skipping. Returns 0, or APH_READ_FAILED (7) for null arguments, a
 * count mismatch or input that ends or does not match before the last entry. */
int mat_double_vektor_input(FILE *fp, Double_vektor *v);
/* Readable dump, ten values per line. Returns 1. */
int mat_double_vektor_print_file(FILE *fp, const Double_vektor *v);

/* Sum of the entries (0 for a null vector). */
double mat_double_vektor_sum(const Double_vektor *v);
/* Multiplies every entry by s. */
void mat_double_vektor_scalar_mult(Double_vektor *v, double s);
/* Largest and summed absolute difference over the common length. */
void mat_double_vektor_norm_diff(const Double_vektor *x, const Double_vektor *y,
                                 double *n_max, double *n_sum);
/* Largest and summed absolute value of the entries. */
void mat_compute_norms(const Double_vektor *v, double *n_max, double *n_sum);
/* Euclidean norm. */
double mat_double_vektor_tnorm(const Double_vektor *v);
/* Inner product; 0 for null vectors or different lengths. */
double mat_double_vektor_inner_product(const Double_vektor *x, const Double_vektor *y);
/* x += alpha * y, then y is set to 0. Vectors of different lengths print
 * "Fatal error wrong vector dimensions" and end the program with status 1. */
void mat_add_vektor_skalar(Double_vektor *x, Double_vektor *y, double alpha);
/* Makes v a probability vector: entries at most 1e-100 become 0; when the
 * rest sums to at most 1e-20, every entry becomes 1 / count, a reset line is
 * printed and 4 is returned; otherwise the entries are divided by their sum
 * (when it differs from 1 by more than 1e-20) and 0 is returned. A null
 * vector returns APH_READ_FAILED (7). */
int mat_double_vektor_normalise(Double_vektor *v);
/* Sets all entries to 0. */
void mat_double_vektor_reset(Double_vektor *v);
/* w = v. Null vectors or different lengths print "Can not copy vectors of
 * different length" and return APH_READ_FAILED (7); else 0. */
int mat_double_vektor_copy(const Double_vektor *v, Double_vektor *w);
/* v += a * w; APH_READ_FAILED (7) for null vectors or different lengths, else
 * 0. */
int mat_double_vektor_add_vektor(Double_vektor *v, const Double_vektor *w, double a);
/* Entries whose absolute value is below sval become 0; returns 1 when any
 * entry changed, else 0. */
int mat_double_vektor_eliminate_small_values(Double_vektor *v, double sval);

#ifdef __cplusplus
}
#endif

#endif
