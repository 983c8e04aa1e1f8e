/* Vectors of bytes used as marking vectors (a byte is set or not).
 *
 * A record owns its array; an empty record (count 0) has a null array. The
 * text forms are a count followed by one value per line, or, in the reduced
 * form, the count, the number of set bytes and their indexes. */
#ifndef APH_MAT_CHAR_VEKTOR_H
#define APH_MAT_CHAR_VEKTOR_H

#include <stdio.h>

#include "basic_io.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    unsigned int no_of_entries;
    char *vektor;
} Char_vektor;

/* Zero-filled vector of `anzahl` bytes (an empty record for 0). */
Char_vektor *mat_char_vektor_new(unsigned int anzahl);
/* Frees array and record; a null pointer is ignored. Returns 0. */
int mat_char_vektor_free(Char_vektor *v);
/* The count, then "1" for every non-zero byte and "0" for every zero byte, one
 * per line. Returns 0, or APH_WRITE_FAILED (8) for a null stream or vector. */
int mat_char_vektor_output(FILE *fp, const Char_vektor *v);
/* The count, the number of non-zero bytes, then the index of each of them, one
 * per line. Returns 0, or APH_WRITE_FAILED (8) for a null stream or vector. */
int mat_char_vektor_reduced_output(FILE *fp, const Char_vektor *v);
/* Reads the count (must equal the vector's length) and then one character per
 * entry, each after comment skipping; the character read is stored, so the
 * text 0 stores the character zero. Returns 0, or APH_READ_FAILED (7) for null
 * arguments, a count mismatch or input that ends or does not match before the
 * last entry. */
int mat_char_vektor_input(FILE *fp, Char_vektor *v);
/* Reads the count (must equal the vector's length), a number j of marked
 * entries (at most the count) and j indexes: every byte becomes the character
 * zero, each listed index the character one. Returns 0, or APH_READ_FAILED (7)
 * for null arguments, a mismatch, an index outside the vector or input that
 * ends early (the reading stops there). */
int mat_char_vektor_reduced_input(FILE *fp, Char_vektor *v);

#ifdef __cplusplus
}
#endif

#endif
