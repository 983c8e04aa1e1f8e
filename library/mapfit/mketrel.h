// Fit of a marked Markovian arrival process (MMAP) to a multi-class trace by
// moment matching.
//
// An MMAP of order n is fitted to the first 2n - 1 moments of all intervals
// and, for every class c, to the lag-1 joint moments E[X_0^i X_1^j; class of
// the first interval is c] of orders 0 .. n - 1:
//   1. The reduced moments r_i = m_i / i! (i = 0 .. 2n - 1) are realised in
//      closed form as a moment matrix X with e_1 X^i 1 = r_i, so that
//      (e_1, -X^-1) is a matrix-exponential representation of the intervals.
//      The realisation is built block by block from a continued-fraction type
//      recursion on the moment sequence and brought into a form with the
//      start vector e_1 by the similarity L X L^-1, L the lower-triangular
//      matrix of ones.
//   2. With W (row q = q! e_1 X^q) and U (column j = j! X^j 1), a class's
//      joint-moment matrix J_c = W P_c U gives its embedded matrix
//      P_c = W^-1 J_c U^-1 in that representation, and D_c = X^-1 P_c.
//   3. Any similarity D -> Y^-1 D Y with a row-stochastic Y keeps every
//      moment and joint moment. A Nelder-Mead search over the off-diagonal
//      entries of Y (the diagonal closes each row to 1) minimises the
//      negative off-diagonal entries of D0 and the negative entries of every
//      D_c, weighted by a penalty factor; the search is repeated with a
//      larger factor from a fresh simplex around the last point until the
//      signs are those of an MMAP (valid_mmap), at most eleven times more.
//
// The moment representation passed between the steps is the list
//   X, W, U, J_1, ..., J_C   (all m x m, classes in the order of their labels)
// and valid_mmap takes the same list followed by Y. In the representation
// transformed by Y:
//   D0  = Y^-1 (-X)^-1 Y,
//   D_c = -D0 Y^-1 W^-1 J_c U^-1 Y.
//
// The fit from a trace or from its statistics works in a unit of time of its
// own: the power of two 2^k at or below the magnitude of the mean, in which the
// mean lies in [1, 2) (a trace's mean is itself summed in the unit of its
// largest value, so that values near the largest number do not overflow it).
// The statistics are taken in that unit (moment p
// carries the factor 2^-kp, joint moment (i, j) 2^-k(i+j)) and the fitted rates
// are brought back by the factor 2^-k; as both factors are powers of two,
// neither step rounds. So the zeroing of small entries of the representation,
// the pivots of the inversions and the tolerances of the search meet values of
// the order of 1 whatever unit the trace is written in: the same trace in
// seconds or in microseconds gets the same verdict, and rates that differ by
// the factor of the units, exactly for units that differ by a power of two
// and up to rounding and the search's tolerance for others.
//
// The objective takes its data from the namespace-level variables below; the
// penalty factor starts at 10 in every fit. Only one fit may run at a time in
// a process.
#ifndef TARVEX_MKETREL_H
#define TARVEX_MKETREL_H

#include <map>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "process/mmep.h"
#include "process/trace_mc.h"

namespace tarvex {
namespace mnordace {

// The moment representation X, W, U, J_1, ... of the current fit.
extern std::vector<Matrix> mmep_to_mmap_nm_goalfunc_mmep;
// The penalty factor of the objective.
extern double mmep_to_mmap_nm_goalfunc_r;

// New MMAP (owned by the caller) fitted to the trace: the moments of orders
// 0 .. 2n - 1 and the per-class joint moments of orders 0 .. n - 1, taken in
// the fit's unit from the values in that unit (so that high orders of large or
// small values neither overflow nor vanish on the way). Refused:
// a null trace, n = 0, a trace of fewer than three elements (its joint
// moments are not defined) and a class labelled "ALL" (the name of the
// overall statistics).
MMAP* moments_matching(MCTrace* trace, unsigned int n);

// The same from prepared statistics: moments["ALL"] the moments of all
// intervals, jointMoments one table per class (an entry "ALL" is left out),
// brought into the fit's unit before the fit.
MMAP* moments_matching(std::map<std::string, std::vector<double> > moments,
                       std::map<std::string, std::vector<std::vector<double> > > jointMoments);

// The moment representation X, W, U, J_1, ... of the moments (orders 0 ..
// M - 1) and the classes' joint-moment tables in key order; entries below
// 1e-15 in magnitude are set to 0. moments_matching passes statistics in the
// fit's unit, where that bound is relative to the scale of the values.
std::vector<Matrix> moments_to_mmep(std::vector<double> moments,
                                    std::map<std::string, std::vector<std::vector<double> > > jointMoments);

// The moment matrix realising the reduced moments of the 1 x M row R (R(0, 1)
// is r_1). When every step finds a non-zero pivot the result is the
// tridiagonal matrix of order M / 2 with r_1 at (0, 0) and on the
// superdiagonal; a moment sequence of lower order gives a smaller matrix.
Matrix map_solve_mrp(Matrix R);

// L X L^-1 with L the lower-triangular matrix of ones.
Matrix map_mrp_similarity_transform(Matrix X);

// Whether the list X, W, U, J_1, ..., J_C, Y transforms into matrices with
// the signs of an MMAP: D0 with a diagonal <= 0 and off-diagonal entries >= 0,
// every D_c >= 0 (entries below 1e-15 times the largest magnitude on the
// diagonal of D0 count as 0, so that the answer is the same in every unit of
// time; an entry that is not a number fails). The row sums are not tested. A
// list of fewer than four matrices is refused.
bool valid_mmap(std::vector<Matrix> list);

// The sign test of the matrices D0, D1, ... of an MMAP (small entries relative
// to the largest diagonal magnitude of D0, as in valid_mmap above), which must
// moreover all be square of one order with a diagonal of D0 that is strictly
// negative (before small entries count as 0): a state that is never left
// is no state of an MMAP. False for an MMAP without matrices. For the result
// of mmep_to_mmap_nm it agrees with the test of its representation and
// transformation, except for such a diagonal. The row sums are not tested.
bool has_mmap_signs(const MMAP& mmap);

// How far the rows of a generator D0 + D_1 + ... + D_C miss 0: the largest
// |row sum| / |D0(i, i)| over the rows i (numbered from 0), the fraction by
// which the jump probabilities out of state i miss 1. NaN when the matrices
// are not square of one order (or there are none) or a row's ratio is no
// number.
struct RowSumMiss {
    double miss;
    unsigned row;
};
RowSumMiss row_sum_miss(const MMAP& mmap);

// The largest row_sum_miss of a fitted MMAP that is still a generator.
//
// The fit leaves its rows off 0 by construction: the moments divide the
// first N - 1 values by N - 1, the joint moments the pairs of the first
// N - 2 by N - 2, so the joint moments of orders (i, 0), which the rows of
// the class matrices add up to, are the moments of the first N - 2 values,
// not of N - 1. The rows of D0 + sum D_c are then
//   D0 Y^-1 W^-1 delta,  delta_i = m_i - J(i, 0) = (x_(N-2)^i - m_i) / (N - 2),
// 0 only when the second-to-last value x_(N-2) has the moments of the others
// (for order 2: is the mean m_1). The miss shrinks as 1 / N: for the
// 500-value two-class trace of the examples at order 2 it is 0.61 % of the
// diagonal in the first row and 0.05 % in the second, and fits of a few
// hundred values miss by a few per cent. A result that is no generator, where
// W or Y is close to singular, misses by orders of magnitude (5e13 for the
// 60 exponential values of one class at order 2 that it was found on). 5 %
// passes the first and refuses the second.
inline constexpr double kRowSumTolerance = 0.05;

// has_mmap_signs and every row_sum_miss within kRowSumTolerance: an MMAP
// that is a generator within that tolerance.
bool valid_mmap(const MMAP& mmap);

// New MMAP (owned by the caller) from the moment representation by the
// Nelder-Mead search over Y. A result that still fails valid_mmap after the
// last search is returned with a warning.
MMAP* mmep_to_mmap_nm(std::vector<Matrix> mmep);

// The penalty of the transformation Y whose off-diagonal entries are x in
// row order: the factor times the sum of the magnitudes of the negative
// off-diagonal entries of D0 and of the negative entries of every D_c.
double mmep_to_mmap_nm_goalfunc(std::vector<double> x);

}  // namespace mnordace
}  // namespace tarvex

#endif
