/* Vectors of int. */
#include "mat_int_vektor.h"

#include <limits.h>
#include <string.h>

#include "basic_io.h"
#include "ememory.h"

Int_vektor *mat_int_vektor_new(unsigned int anzahl)
{
    Int_vektor *v = ecalloc(1, sizeof(Int_vektor));
    if (anzahl > 0) {
        v->no_of_entries = anzahl;
        v->vektor = ecalloc(anzahl, sizeof(int));
    }
    return v;
}

int mat_int_vektor_free(Int_vektor *v)
{
    if (v != NULL) {
        efree(v->vektor);
        efree(v);
    }
    return 0;
}

int mat_int_vektor_output(FILE *fp, const Int_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_WRITE_FAILED;
    fprintf(fp, "%i\n", (int)v->no_of_entries);
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        fprintf(fp, "%i\n", v->vektor[i]);
    return 0;
}

int mat_int_vektor_input(FILE *fp, Int_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_READ_FAILED;
    int count = 0;
    read_comment(fp);
    /* The count is checked before any entry is read, so a mismatch leaves the vector untouched. */
    if (fscanf(fp, " %i\n", &count) != 1)
        return APH_READ_FAILED;
    if (count < 0 || (unsigned int)count != v->no_of_entries)
        return APH_READ_FAILED;
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        read_comment(fp);
        if (fscanf(fp, " %i\n", &v->vektor[i]) != 1)
            return APH_READ_FAILED;
    }
    return 0;
}

Int_vektor *mat_int_vektor_realloc(Int_vektor *v, unsigned int anzahl)
{
    if (v == NULL || anzahl == 0)
        return v;
    /* The new length is formed in size_t and compared with UINT_MAX before the count is set; when
       it is larger the vector is returned unchanged. */
    size_t old = v->no_of_entries;
    size_t grown = old + anzahl;
    if (grown > UINT_MAX)
        return v; /* the count could not hold the new length */
    /* erealloc keeps the old entries; only the added tail is zeroed, so growing 3 entries by 2
       keeps entries 0 to 2 and sets 3 and 4 to 0. */
    v->vektor = erealloc(v->vektor, grown * sizeof(int));
    /* v->vektor + old steps in ints, so the memset starts right after the last old entry. */
    memset(v->vektor + old, 0, anzahl * sizeof(int));
    v->no_of_entries = (unsigned int)grown;
    return v;
}

int mat_int_vektor_print_file(FILE *fp, const Int_vektor *v)
{
    if (v == NULL) {
        fprintf(fp, "Int_vektor ist leer\n");
        return 1;
    }
    fprintf(fp, "\nAusgabe eines Int-Vektors mit %i Eintraegen\n", (int)v->no_of_entries);
    fprintf(fp, " (10 Eintraege pro Zeile):\n");
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        fprintf(fp, " %i", v->vektor[i]);
        /* A line break follows every tenth value, as in mat_double_vektor_print_file. */
        if ((i + 1) % 10 == 0)
            fprintf(fp, "\n");
    }
    fprintf(fp, "\nEnde des Vektors \n");
    return 1;
}
