/* Vectors of bytes used as marking vectors. */
#include "mat_char_vektor.h"

#include "basic_io.h"
#include "ememory.h"

Char_vektor *mat_char_vektor_new(unsigned int anzahl)
{
    /* ecalloc returns the record zero-filled, so for anzahl 0 no array is allocated and the count
       stays 0. */
    Char_vektor *v = ecalloc(1, sizeof(Char_vektor));
    if (anzahl > 0) {
        v->no_of_entries = anzahl;
        /* Every entry starts as byte 0, which both output forms treat as unmarked. */
        v->vektor = ecalloc(anzahl, sizeof(char));
    }
    return v;
}

int mat_char_vektor_free(Char_vektor *v)
{
    if (v != NULL) {
        efree(v->vektor);
        efree(v);
    }
    return 0;
}

int mat_char_vektor_output(FILE *fp, const Char_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_WRITE_FAILED;
    /* The count comes first so that mat_char_vektor_input can check it against the length of the
       vector it fills. */
    fprintf(fp, "%i\n", (int)v->no_of_entries);
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        fprintf(fp, v->vektor[i] != 0 ? "1\n" : "0\n");
    return 0;
}

int mat_char_vektor_reduced_output(FILE *fp, const Char_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_WRITE_FAILED;
    int marked = 0;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        if (v->vektor[i] != 0)
            marked++;
    fprintf(fp, "%i\n", (int)v->no_of_entries);
    fprintf(fp, "%i\n", marked);
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        if (v->vektor[i] != 0)
            fprintf(fp, "%i\n", (int)i);
    return 0;
}

/* Reads the leading count and checks it against the vector's length. */
static int read_matching_count(FILE *fp, const Char_vektor *v)
{
    int count = 0;
    read_comment(fp);
    /* %i also accepts an octal or hex prefix, so the text 010 reads as 8; the leading space skips
       any white space left before it. */
    if (fscanf(fp, " %i\n", &count) != 1)
        return APH_READ_FAILED;
    /* The negative test comes before the cast, which would otherwise turn -1 into a huge unsigned
       count. */
    if (count < 0 || (unsigned int)count != v->no_of_entries)
        return APH_READ_FAILED;
    return 0;
}

int mat_char_vektor_input(FILE *fp, Char_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_READ_FAILED;
    if (read_matching_count(fp, v) != 0)
        return APH_READ_FAILED;
    for (unsigned int i = 0; i < v->no_of_entries; i++) {
        char c;
        read_comment(fp);
        if (fscanf(fp, " %c\n", &c) != 1)
            return APH_READ_FAILED;
        v->vektor[i] = c;
    }
    return 0;
}

int mat_char_vektor_reduced_input(FILE *fp, Char_vektor *v)
{
    if (fp == NULL || v == NULL)
        return APH_READ_FAILED;
    if (read_matching_count(fp, v) != 0)
        return APH_READ_FAILED;
    int marked = 0;
    read_comment(fp);
    if (fscanf(fp, " %i\n", &marked) != 1)
        return APH_READ_FAILED;
    /* A marked count above the length is refused before any byte is written; indexes may still
       repeat, and each repeat uses up one of the marked reads. */
    if (marked < 0 || (unsigned int)marked > v->no_of_entries)
        return APH_READ_FAILED;
    for (unsigned int i = 0; i < v->no_of_entries; i++)
        v->vektor[i] = '0';
    for (int k = 0; k < marked; k++) {
        int index = 0;
        read_comment(fp);
        if (fscanf(fp, " %i\n", &index) != 1)
            return APH_READ_FAILED;
        if (index < 0 || (unsigned int)index >= v->no_of_entries)
            return APH_READ_FAILED;
        v->vektor[index] = '1';
    }
    return 0;
}
