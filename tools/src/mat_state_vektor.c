/* State vectors of a product state space. */
#include "mat_state_vektor.h"

#include "ememory.h"

State_vektor *mat_state_vektor_new(unsigned int anzahl, int groesse)
{
    State_vektor *v = ecalloc(1, sizeof(State_vektor));
    if (anzahl > 0) {
        v->no_of_states = anzahl;
        v->offset = groesse;
        /* With groesse not positive no array is allocated, and read and write later reject the
           record through their offset and array checks. Otherwise anzahl 3, groesse 4 gives 12
           ints; the size_t casts keep that product from overflowing unsigned int. */
        if (groesse > 0)
            v->vektor = ecalloc((size_t)anzahl * (size_t)groesse, sizeof(int));
    }
    return v;
}

int mat_state_vektor_free(State_vektor *v)
{
    if (v != NULL) {
        /* The array is freed first because its pointer lives inside the record. */
        efree(v->vektor);
        efree(v);
    }
    return 0;
}

int *mat_state_vektor_read(const State_vektor *v, int *vektor, int index)
{
    if (v == NULL || v->vektor == NULL || v->offset <= 0)
        return NULL;
    /* Negative indexes are rejected before the cast, because no_of_states is unsigned and a
       negative int would otherwise compare as a huge value. */
    if (index < 0 || (unsigned int)index >= v->no_of_states)
        return NULL;
    /* A buffer allocated here belongs to the caller, who must free it. A buffer that is passed in
       must hold offset ints. */
    if (vektor == NULL)
        vektor = ecalloc((size_t)v->offset, sizeof(int));
    /* State index starts at element index * offset: with offset 4, state 2 occupies elements 8 to
       11. */
    const int *src = v->vektor + (size_t)index * (size_t)v->offset;
    for (int c = 0; c < v->offset; c++)
        vektor[c] = src[c];
    return vektor;
}

int mat_state_vektor_write(State_vektor *v, const int *vektor, int index)
{
    int bad_vector = v == NULL || v->vektor == NULL || v->offset <= 0;
    int bad_marking = vektor == NULL;
    /* The index is only tested when the record is usable, since v may be null. */
    int bad_index = !bad_vector && (index < 0 || (unsigned int)index >= v->no_of_states);
    /* Every fault found is printed, not just the first one. */
    if (bad_vector || bad_marking || bad_index) {
        printf("Invalid parameter: mat_state_vektor_write \n");
        if (bad_vector)
            printf("State_vektor, DS for state space is NULL\n");
        if (bad_marking)
            printf("Markingvektor is NULL\n");
        if (bad_index)
            printf("Invalid index: %d\n", index);
        return 0;
    }
    int *dst = v->vektor + (size_t)index * (size_t)v->offset;
    for (int c = 0; c < v->offset; c++)
        dst[c] = vektor[c];
    return 1;
}

int mat_state_vektor_print_file(FILE *fp, const State_vektor *v)
{
    if (v == NULL) {
        fprintf(fp, "State_vektor ist leer\n");
        return 1;
    }
    fprintf(fp, "\nAusgabe eines State-Vektors (id %i) mit %i Zustaenden zu je %i Komponenten\n",
            v->id, (int)v->no_of_states, v->offset);
    if (v->vektor != NULL) {
        for (unsigned int s = 0; s < v->no_of_states; s++) {
            fprintf(fp, "Zustand %i:", (int)s);
            for (int c = 0; c < v->offset; c++)
                fprintf(fp, " %i", v->vektor[(size_t)s * (size_t)v->offset + c]);
            fprintf(fp, "\n");
        }
    }
    fprintf(fp, "\nEnde des Vektors \n");
    return 1;
}
