// Fit of a Markovian arrival process to autocorrelations, given its
// stationary inter-arrival distribution.
//
// Given the phase-type distribution (pi, D0) of order n (pi a 1 x n row
// summing to 1), the fit looks for D1 such that the MAP (D0, D1)
//   - is proper: D1 >= 0 and (D0 + D1) 1 = 0, so D1 1 = e with e = (-D0) 1;
//   - keeps (pi, D0) as its stationary inter-arrival law: pi is stationary
//     for the embedded chain (-D0)^-1 D1, that is v D1 = pi with
//     v = pi (-D0)^-1;
// and whose autocorrelations at lags 1 .. K,
//   rho_k = (lambda^2 pi L (L D1)^k L 1 - 1) / (2 lambda^2 pi L L 1 - 1),
//   L = (-D0)^-1, lambda = 1 / (pi L 1),
// come as close as possible to the targets in the weighted absolute sense.
//
// The feasible D1 form a polytope in the n^2 entries. The search is a
// Nelder-Mead minimisation over the entries of D1 in row order, with exact
// penalties (1e6 per unit) on negative entries and on the violation of both
// constraint families. Its start simplex holds the renewal process D1 = e pi
// (the MAP whose intervals are independent) and, for every entry of D1, the
// vertex of the polytope that maximises that entry, found by linear
// programming. A start simplex spanned by feasible points keeps the search
// near the feasible set.
//
// The objective takes its data from the namespace-level variables below,
// which the fit sets before the search and clears after it: only one fit may
// run at a time in a process. The linear programs share the solver's
// persistent tie-breaking generator (misc_optim_simplex.h), so the start
// simplex of a problem with several optimal vertices can depend on the
// programs solved before it in the same run.
#ifndef TARVEX_KETREL_H
#define TARVEX_KETREL_H

#include <vector>

#include "foundation/matrix.h"
#include "process/cph.h"
#include "process/mep_structs.h"

namespace tarvex {

// Data of the objective: the distribution (D0, pi) as CPH(D0, pi) (owned by
// the fit that sets it), one weight per lag and the target autocorrelations
// of lags 1 .. K.
extern CPH* nordace_fit_autocorrelation_cph;
extern std::vector<double> nordace_fit_autocorrelation_weights;
extern std::vector<double> nordace_fit_autocorrelation_autocorr_trace;

// The objective value of the candidate D1 whose entries x are given in row
// order (n = floor(sqrt(size of x)), the first n^2 entries): the weighted
// absolute deviations of its autocorrelations from the targets, plus 1e6
// times the magnitudes of its negative entries, of the row sums of D0 + D1
// and of the deviations of pi L D1 from pi. The powers (L D1)^k are built one
// product per lag. Without a stored distribution, or with fewer weights than
// targets, it throws.
double nordace_fit_autocorrelation_goal_function(std::vector<double> x);

namespace nordace {

// The fit with weight 1 for every lag.
map_markovian_rep nordace_fit_autocorrelation(Matrix D0, Vector pi, std::vector<double> acs);

// The MAP (D0, D1) whose D1 is the best point of the search. acs[k - 1] is the
// target of lag k; weights and acs must have the same length ("Different
// dimensions for weights and lags."). The start simplex is written as debug
// output. Entries of D1 in (-1e-9, 0) (rounding of the search) become 0; a
// result that still is no valid MAP is returned with a warning. A pi that
// admits no feasible D1 fails with "Simplex failed.", a singular D0 with
// "Singular matrix.".
map_markovian_rep nordace_fit_autocorrelation(Matrix D0, Vector pi, std::vector<double> acs,
                                              std::vector<double> weights);

// When the distribution (D0, pi) leaves room for no MAP but its renewal
// process. The fit's D1 are the non-negative matrices with the row sums
// e = (-D0) 1 that keep pi stationary; with v = pi (-D0)^-1 (the time spent in
// each phase) the matrix diag(v) D1 has the row sums p_a = v_a e_a (the
// probability that an interval ends from phase a) and the column sums pi_b
// (that the next one starts in phase b), and every non-negative matrix with
// those sums gives a D1. On the phases where p and pi are positive that is a
// transportation polytope of dimension (ends - 1)(starts - 1): when the
// intervals end from one phase only, or start in one phase only, its one point
// is p pi, D1 = e pi on every phase that is ever entered, the renewal process,
// and every autocorrelation is 0 whatever the targets. The rows of phases that
// no interval reaches are free but never used.
//
// A phase counts as an end when it is reached from a phase where pi is
// positive, along rates of D0 above the bound below, and has an exit rate
// above it; a phase as a start when pi is above it there. The bound,
// kRenewalShare, is a share of the rate at which the phase is left (of 1 for
// pi): shares of that size come from rounding of the files, and the MAPs they
// would leave room for have autocorrelations of that order.
inline constexpr double kRenewalShare = 1e-12;

// ONE_END: the intervals end from one phase only (whatever their starts);
// ONE_START: they end from several but start in one phase only.
struct renewal_only_reason {
    enum Side { NONE = 0, ONE_END = 1, ONE_START = 2 };
    Side side = NONE;
    unsigned phase = 0;  // the one phase, numbered from 0
};

// Why every MAP with the distribution (D0, pi) is its renewal process, or
// NONE. Also NONE when no phase is an end or none a start (no distribution
// the fit can take: it fails then).
renewal_only_reason nordace_renewal_only(const Matrix& D0, const Vector& pi);

// The start simplex of the search with the renewal vertex e pi, e = (-D0) 1;
// a new matrix that the caller deletes.
Matrix* nordace_construct_matrix_nm(Matrix D0, Vector pi);

// The start simplex in the layout of nmmin: n^2 + 1 rows and n^2 + 2 columns,
// column 0 the entries of M0 in row order, column 1 + j n + k the vertex of
// the feasible set that maximises entry (j, k) of D1; row n^2 and the last
// column are 0. A new matrix that the caller deletes.
Matrix* nordace_construct_matrix_nm(Matrix D0, Vector pi, Matrix M0);

}  // namespace nordace
}  // namespace tarvex

#endif
