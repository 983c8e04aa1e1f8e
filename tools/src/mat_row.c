/* One row of a sparse matrix. */
#include "mat_row.h"

#include "basic_io.h"
#include "ememory.h"

Row *mat_row_new(unsigned int anzahl)
{
    Row *v = ecalloc(1, sizeof(Row));
    if (anzahl > 0) {
        v->no_of_entries = anzahl;
        /* Both arrays get the same length, and every routine indexes them in parallel by entry
           position. */
        v->colind = ecalloc(anzahl, sizeof(int));
        v->val = ecalloc(anzahl, sizeof(double));
    }
    return v;
}

int mat_row_free(Row *v)
{
    if (v != NULL) {
        efree(v->colind);
        efree(v->val);
        efree(v);
    }
    return 0;
}

int mat_row_input(FILE *fp, Row *v)
{
    if (fp == NULL || v == NULL)
        return APH_READ_FAILED;
    /* The row must already have its entry count and arrays; on failure the entries read so far
       stay overwritten and the rest keep their old values. */
    for (unsigned int k = 0; k < v->no_of_entries; k++) {
        read_comment(fp);
        /* As in mat_sparse_matrix_input: a number with text right after it
         * ("2x", "1,5") is no entry. */
        if (fscanf(fp, "%i", &v->colind[k]) != 1 || !bg_number_ended(fp) ||
            !bg_scan_double(fp, &v->val[k]) || !bg_number_ended(fp))
            return APH_READ_FAILED;
    }
    return 0;
}

int mat_row_output(FILE *fp, const Row *v)
{
    if (fp == NULL || v == NULL)
        return APH_WRITE_FAILED;
    for (unsigned int k = 0; k < v->no_of_entries; k++)
        fprintf(fp, "%i %.15e\n", v->colind[k], v->val[k]);
    return 0;
}

int mat_row_print_file(FILE *fp, const Row *v)
{
    if (v == NULL) {
        /* A null row writes a note and returns 1, the same value as a normal dump. */
        fprintf(fp, "Row ist leer\n");
        return 1;
    }
    fprintf(fp, "\nAusgabe eines Row-Objektes mit %i Eintraegen\n", (int)v->no_of_entries);
    for (unsigned int k = 0; k < v->no_of_entries; k++) {
        fprintf(fp, " (%i, %E)", v->colind[k], v->val[k]);
        /* A line break follows every fourth pair. */
        if ((k + 1) % 4 == 0)
            fprintf(fp, "\n");
    }
    fprintf(fp, "\n");
    return 1;
}
