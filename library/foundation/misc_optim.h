// Derivative-free minimisers of the fitting routines.
//
// golden_section_search  minimum of a function of one variable on [a, b] by
//                        golden-section search (absolute interval width tol).
// nmmin                  Nelder-Mead simplex method in J. C. Nash's formulation
//                        (Compact Numerical Methods for Computers, Algorithm 14).
//
// Neither routine prints anything; the objectives receive their data through
// namespace-level variables set by the calling fit, so in practice neither is
// re-entrant.
#ifndef TARVEX_MISC_OPTIM_H
#define TARVEX_MISC_OPTIM_H

#include <initializer_list>
#include <vector>

#include "foundation/matrix.h"

namespace tarvex {

// The better of the two final interior points. Stops when the interval is not
// wider than tol or no longer shrinks (tol 0 or below the spacing of doubles).
double golden_section_search(double (*f)(double), double a, double b, double tol);

// The settings of a Nelder-Mead search, the arguments abstol .. maxit of
// nmmin below, in their order: the search stops when the best value is at
// most abstol, when the largest value of the simplex exceeds the smallest by
// at most intol (|f(start)| + intol), or once more than maxit evaluations are
// made; alpha, beta and gamma are the factors of reflection, contraction and
// expansion.
struct NelderMeadSettings {
    double abstol;
    double intol;
    double alpha;
    double beta;
    double gamma;
    unsigned int maxit;
};

// The settings of the fits' searches (MAP and MMAP fits, ARMA fit): the
// absolute tolerance lies far below every value of their non-negative goals
// and the relative one below the rounding of doubles, so that a search ends
// on the count of evaluations, on a simplex whose values all agree or on a
// shrink that no longer reduces it; reflection, contraction and expansion
// take the classic factors.
inline constexpr NelderMeadSettings kFitSearchSettings = {-1e17, 1e-17, 1.0, 0.5, 2.0, 10000};

// Nelder-Mead from a start point; the other n vertices are the start point with
// one coordinate moved by the largest 0.1 |start_i| (0.1 when all are 0).
// x receives the best vertex (resized to n entries), fmin its value, fail the
// completion code (0 converged, 1 more than maxit evaluations, 10 a shrink did
// not reduce the simplex), fncount the number of evaluations.
void nmmin(std::vector<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, double abstol, double intol, double alpha,
           double beta, double gamma, int* fncount, unsigned int maxit);

// As above, from a complete start simplex of n + 1 rows and n + 2 columns:
// column j (j = 0 .. n) holds vertex j in rows 0 .. n-1, column 0 is the start
// point; row n and column n+1 are ignored. Any other shape throws
// "Invalid simplex matrix.".
void nmmin(Matrix simplex, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, double abstol, double intol, double alpha,
           double beta, double gamma, int* fncount, unsigned int maxit);

// The start point as a braced list of values: nmmin({1, 2}, ...) is the
// first form (the list would otherwise fit the simplex matrix as well).
void nmmin(std::initializer_list<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, double abstol, double intol, double alpha,
           double beta, double gamma, int* fncount, unsigned int maxit);

// The three forms above with the settings abstol .. maxit in one argument.
void nmmin(std::vector<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, int* fncount, const NelderMeadSettings& settings);
void nmmin(Matrix simplex, std::vector<double>* x, double* fmin, double (*f)(std::vector<double>), int* fail,
           int* fncount, const NelderMeadSettings& settings);
void nmmin(std::initializer_list<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, int* fncount, const NelderMeadSettings& settings);

}  // namespace tarvex

#endif
