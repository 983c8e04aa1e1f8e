/* State vectors: a list of states of a product state space, each state a
 * fixed number (`offset`) of int components, stored state after state. */
#ifndef APH_MAT_STATE_VEKTOR_H
#define APH_MAT_STATE_VEKTOR_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int id;
    unsigned int no_of_states;
    int offset;      /* components per state */
    int *vektor;     /* no_of_states * offset values */
} State_vektor;

/* `anzahl` states of `groesse` components each, all 0 (an empty record for
 * `anzahl` 0; no array when `groesse` is not positive). */
State_vektor *mat_state_vektor_new(unsigned int anzahl, int groesse);
/* Frees array and record; a null pointer is ignored. Returns 0. */
int mat_state_vektor_free(State_vektor *v);
/* Copies the components of state `index` into `vektor` (allocated with
 * `offset` ints when null) and returns it; a null v or an index outside the
 * vector gives null. */
int *mat_state_vektor_read(const State_vektor *v, int *vektor, int index);
/* Stores the components as state `index` and returns 1; invalid arguments
 * print what is wrong and return 0. */
int mat_state_vektor_write(State_vektor *v, const int *vektor, int index);
/* Readable dump, one line per state. Returns 1. */
int mat_state_vektor_print_file(FILE *fp, const State_vektor *v);

#ifdef __cplusplus
}
#endif

#endif
