/* Solver parameter files and index computations over product state spaces.
 *
 * A parameter file holds, in this order and each after an optional comment
 * line: the number of submodels s, the solution method code, the iteration
 * limit, five bounds (residual in the maximum norm, local residual or
 * threshold, bound of the adaptive choice of components, processor-time
 * limit, relaxation parameter), the output flag of the solution vector, s + 1
 * output flags (index 0 for the top-level model, 1 ... s for the submodels)
 * and s + 1 initial states (-2 uniform, -1 read from a file).
 *
 * The str_set_* routines work on macro states of a product state space: each
 * macro state names one block index per component, and offsets[c] (c = 1 ...
 * n) holds the block start offsets of component c, so that block idx of
 * component c has offsets[c][idx + 1] - offsets[c][idx] states. */
#ifndef APH_SIMPLE_IO_H
#define APH_SIMPLE_IO_H

#include <stdio.h>

#include "basic_io.h"

#include "mat_int_vektor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int no_of_submodels;
    int method;
    int max_iterations;
    double eps_residual;
    double eps_local;
    double eps_adaptive;
    double cpu_time_limit;
    double relaxation;
    int output_solution;
    int *initial_states;      /* no_of_submodels + 1 entries */
    Int_vektor *output_flags; /* no_of_submodels + 1 entries */
} Solver_param;

/* Reads a parameter file into `record`, with new arrays for the output flags
 * and the initial states (earlier arrays of the record are not freed). End of
 * input stops the program with the input-error lines and status 1. Returns 0,
 * or APH_READ_FAILED (7) for null arguments or a negative number of submodels. */
int read_param(FILE *fp, Solver_param *record);
/* Writes the record with a comment line before each value, so that read_param
 * reads it back. Returns 0, or APH_WRITE_FAILED (8) for null arguments or
 * arrays that are missing or too short. */
int write_param(FILE *fp, const Solver_param *record);

/* Per macro state (n block indexes each, stored state after state) the size
 * of each component's block: count * n entries. */
int *str_set_ni(Int_vektor **offsets, const int *states, int count, int n);
/* Per macro state the strides of its components from the first one on:
 * stride_1 = 1, stride_{j+1} = stride_j * size_j; count * n entries. */
int *str_set_li(Int_vektor **offsets, const int *states, int count, int n);
/* The same strides from the last component backwards (stride_n = 1). */
int *str_set_ui(Int_vektor **offsets, const int *states, int count, int n);
/* Per macro state the product of all its component sizes: count entries. */
int *str_set_si(Int_vektor **offsets, const int *states, int count, int n);

#ifdef __cplusplus
}
#endif

#endif
