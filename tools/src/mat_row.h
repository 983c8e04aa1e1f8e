/* One row of a sparse matrix: its off-diagonal entries as parallel arrays of
 * column indexes (counted from 0) and values. Both arrays are null for an
 * empty row. Rows keep the order in which their entries were read or built;
 * routines that need ascending columns say so. */
#ifndef APH_MAT_ROW_H
#define APH_MAT_ROW_H

#include <stdio.h>

#include "basic_io.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    unsigned int no_of_entries;
    int *colind;
    double *val;
} Row;

/* A row record; for `anzahl` > 0 with `anzahl` zero-filled entries. */
Row *mat_row_new(unsigned int anzahl);
/* Frees a row and its arrays (a null row is ignored); returns 0. */
int mat_row_free(Row *v);
/* Reads `no_of_entries` entries "column value", each after comment skipping.
 * Returns 0, or APH_READ_FAILED (7) for null arguments or input that ends or
 * does not match before the last entry (also a number with text right
 * after it). */
int mat_row_input(FILE *fp, Row *v);
/* One line "%i %.15e" per entry, in stored order. Returns 0, or
 * APH_WRITE_FAILED (8) for a null stream or row. */
int mat_row_output(FILE *fp, const Row *v);
/* Readable dump, four column-value pairs per line. Returns 1. */
int mat_row_print_file(FILE *fp, const Row *v);

#ifdef __cplusplus
}
#endif

#endif
