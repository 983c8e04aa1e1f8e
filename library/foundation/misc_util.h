// Stationary vectors of Markov chains and reduced moments, shared by the
// arrival-process models and the MMAP fit.
#ifndef TARVEX_MISC_UTIL_H
#define TARVEX_MISC_UTIL_H

#include <vector>

#include "foundation/matrix.h"

namespace tarvex {

// The stationary probability vector (1 x n row) of the generator m, or of the
// stochastic matrix m when `stochastic` is true: the right singular vector of
// m^T (of (m - I)^T) for the singular value of smallest magnitude, scaled to
// sum 1; entries in (-1e-6, 0) become 0. A null vector whose sum is not
// finite, or 0 up to the rounding of the summation, throws "Cannot normalize
// steady state vector.".
Matrix compute_steady_state_probability_vector(Matrix m, bool stochastic);

// Same size as m; row 0 holds m(0, i) / i!, the other rows are 0.
Matrix compute_reduced_moments(Matrix m);

// v(i) / i!, i counted from 0.
std::vector<double> compute_reduced_moments(std::vector<double> v);

}  // namespace tarvex

#endif
