/* Vectors of int.
 *
 * A record owns its array; an empty record (count 0) has a null array. The
 * text form is the count followed by one value per line. */
#ifndef APH_MAT_INT_VEKTOR_H
#define APH_MAT_INT_VEKTOR_H

#include <stdio.h>

#include "basic_io.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct int_vektor {
    unsigned int no_of_entries;
    int *vektor;
} Int_vektor;

/* Zero-filled vector of `anzahl` entries (an empty record for 0). */
Int_vektor *mat_int_vektor_new(unsigned int anzahl);
/* Frees array and record; a null pointer is ignored. Returns 0. */
int mat_int_vektor_free(Int_vektor *v);
/* "%i\n" with the count, then "%i\n" per entry. Returns 0, or APH_WRITE_FAILED
 * (8) for a null stream or vector. */
int mat_int_vektor_output(FILE *fp, const Int_vektor *v);
/* Reads the count (must equal the vector's length) and the entries, each after
 * comment skipping. Returns 0, or APH_READ_FAILED (7) for null arguments, a
 * count mismatch or input that ends or does not match before the last entry. */
int mat_int_vektor_input(FILE *fp, Int_vektor *v);
/* Grows the vector by `anzahl` entries (any number, 0 changing nothing),
 * which are set to 0. Returns v; a null v is returned as it is. */
Int_vektor *mat_int_vektor_realloc(Int_vektor *v, unsigned int anzahl);
/* Readable dump, ten values per line. Returns 1. */
int mat_int_vektor_print_file(FILE *fp, const Int_vektor *v);

#ifdef __cplusplus
}
#endif

#endif
