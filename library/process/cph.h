// Continuous phase-type distributions (CPH) and the uniformisation routines
// behind the distribution functions of phase-type distributions and Markovian
// arrival processes.
//
// CPH is the concrete PH (ph.h): Process kind 2, type name "CPH". For a
// representation (T, tau) with exit rates t = (-T) 1:
//   moments   E[X^k] = k! tau (-T)^-k 1   (order 0 gives sum(tau));
//   cdf       F(x) = 1 - tau exp(T x) 1, including the atom tau0 for x > 0;
//   density   f(x) = tau exp(T x) t for x > 0.
// Variates simulate the chain phase by phase.
//
// Text form (key/value, format 0):        XML form (format 1):
//   model = cph                             <ph>
//   T = <rows of T>                         <states>n</states>
//   tau = <tau>                             <d0><rows of T></d0>
//                                           <pi><tau></pi>
//                                           </ph>
// Matrices are written with 10 significant digits where that reads back as
// the entry (else in the shortest text that does), every entry followed by a
// blank and every row by a newline.
//
// Uniformisation (randomisation, Jensen 1953): with q the largest absolute
// diagonal entry of D0 and P = D0 / q + I,
//   v exp(D0 t) = sum_k Poisson(k; q t) v P^k,
// summed over a truncation range [L, R] of the Poisson weights. The weights
// are held relative to the mode m = floor(q t); the range is found by walking
// from the mode to both sides until a weight no longer changes the total, and
// the right tail that weighs less than eps of the total is cut off. Three quantities are formed in
// long double: the running weight sums of the truncation walks, the number of
// grid steps to / 0.001 and the grid abscissae (i + 1) 0.001. The library has
// no matrix exponential; every transient vector goes through these routines.
#ifndef TARVEX_CPH_H
#define TARVEX_CPH_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/matrix.h"
#include "process/ph.h"
#include "process/process.h"

namespace tarvex {

class Config;
class XMLConfig;
class XMLElement;
class Trace;
class Dist;
class HypoExponential;
class MAP;

namespace detail {
// The matrices of a grid computation (CPH::computeDistribution).
struct GridInputs {
    Matrix D0, pi, D1;
};
// Point values of the grid computation through the walked grid kept in
// memo: cdf and pdf become the first cdf and pdf points of
// CPH::computeDistribution(x, x, D0, pi, D1). The memo is built anew from
// inputs() (whose failures pass through, as do those of the grid set-up)
// unless it was built for key matrices bit for bit equal to keyA and keyB.
// Returns false, leaving the evaluation to the caller, for an x that is not
// finite, whose steps are out of range, or that lies beyond the points a
// grid keeps.
bool gridPoint(GridMemo& memo, const Matrix& keyA, const Matrix& keyB, const std::function<GridInputs()>& inputs,
               double x, double& cdf, double& pdf);

// Structure of a simulated chain of n phases, each matrix n x n row by row:
// true when every phase reachable from the phases marked in `start` along
// `step` (s to j where step[s n + j] is set) reaches a phase marked in `ends`
// along the moves of `towardsEnd`. A phase that is not left again (a closed
// class) makes it false. Time and memory O(n^2).
bool everyReachablePhaseEnds(unsigned n, const std::vector<char>& start, const std::vector<char>& ends,
                             const std::vector<char>& step, const std::vector<char>& towardsEnd);
// The smallest value Rand::uniform(0, 1) can give that is above x (k / (2^32 - 1)
// as the generator forms it), or 2 when there is none.
double smallestUniformAbove(double x);
}  // namespace detail

class CPH : public PH {
public:
    CPH();
    // T and tau taken over; a column tau is turned into a row.
    CPH(Matrix T, Vector tau);
    // load(file, f).
    CPH(std::string file, format f);
    explicit CPH(Config* config);
    explicit CPH(XMLConfig* config);

    using PH::load;

    // Format 0: the key/value text; format 1: the "ph" element; any other
    // format: "Output format not supported for CPHs.".
    std::string toString(format f) override;
    std::string toString(format f, number_digits digits) override;
    // Raw moments k! tau (-T)^-k 1 of orders from .. to (empty when from > to),
    // by one solve per order with the LU factors of T (no inverse is formed;
    // an upper-triangular T is its own factor); a singular T fails with
    // "Singular matrix." for orders >= 1.
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    // Lag-1 joint moments of the equivalent MAP (asMAP()); its failures pass
    // through unchanged.
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // Density, distribution and survival function on the grid of step 0.001
    // from 0 up to the first grid point not below hi; points from lo on.
    Distribution computeDistribution(double lo, double hi) override;
    // Point values at x rounded up to the grid (0 for x <= 0), the first
    // points of computeDistribution(x, x). The grid walked for them is kept
    // and extended when a larger x is asked, up to 2^20 grid points (beyond,
    // each evaluation walks from the origin); setting or loading T or tau
    // discards it.
    double evalCDF(double x) override;
    // 1 - evalCDF(x).
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    double computeLikelihood(Trace* t) override;
    // One variate; needs initRandomNumberGeneration first. The first draw
    // after seeding or after T or tau changed checks the structure: when a
    // phase that the chain can reach (from a start phase of positive tau,
    // along positive rates) has no path to absorption (a closed class, or a
    // phase without outflow), the draw is refused with "Absorption is not
    // reached.". Otherwise the chain is walked to absorption without a cap
    // on its jumps. Only phases of positive probability are entered: a start
    // that rounding leaves unchosen is the last phase of positive tau, and a
    // jump takes only columns of positive rate.
    double getNextRandomVariate() override;

    // Key "model" (when present) must be "cph"; keys "T" and "tau" (first row).
    void load(Config* config) override;
    // Root "tarvex" with a child "ph", read by load(XMLElement*).
    void load(XMLConfig* config) override;
    // A "ph" element with children "d0" (n * n numbers, row by row) and "pi"
    // ("states" is passed over; any other child is named in a warning,
    // warnXmlChildren of process.h).
    void load(XMLElement* element) override;
    // m2 - m1^2.
    double getVariance() const override;
    // T is a subgenerator, tau has one entry per phase, none negative, and
    // its sum is within 1e-5 of 1.
    bool valid_ph() const override;

    // valid_ph(), one phase and tau_0 exactly 1.
    bool isExponential() const;
    // valid_ph(), tau_0 exactly 1, one rate on the diagonal and its negative
    // on the superdiagonal, and series canonical form.
    bool isErlang() const;
    // valid_ph() and bidiagonal with rates not decreasing along rows 0 .. n-2
    // (series canonical form); the last row must have no entry off the
    // diagonal, and its rate is not compared.
    bool hasSeriesCF() const;
    // (-T) 1 as a column vector.
    Vector getExitRates() const;
    // The equivalent arrival process, which restarts the chain at every
    // absorption: MAP(T, ((-T) 1) tau), built anew for each call, without a
    // generator. For a tau that sums to less than 1 it is no proper MAP; it
    // is built all the same.
    MAP asMAP() const;

    // The grid computation for an absorption (or inter-arrival) time: D0 the
    // n x n subgenerator, pi the 1 x n start vector, D1 an n x n matrix whose
    // row sums are the absorption rates. Grid step h = 0.001; the walk runs
    // from the origin over N + 1 steps, N = trunc(to / h), and keeps the
    // points x = (i + 1) h >= from, preceded by (0, 0) / (0, 1) / (0, pi D1 1)
    // when from <= 0. Throws "Invalid range for distribution." when from > to
    // or from is not a number or to is not finite (from = -inf starts at the
    // origin); a singular D0 fails with "Singular matrix.".
    static Distribution computeDistribution(double from, double to, const Matrix& D0, const Matrix& pi,
                                            const Matrix& D1);

    // ---- absorption paths and series canonical form ----
    // An acyclic CPH (isAcyclic(): valid and T lower or upper triangular) is a
    // mixture of hypo-exponential laws, one for each path the chain can take
    // from a start phase to absorption: the path's probability is tau of its
    // start phase times the branching probabilities T(g, p) / -T(g, g) along
    // it times the exit probability of its last phase, and its law is the
    // sum of the exponential holding times of the phases visited. The series
    // canonical form (Cumani, "On the canonical representation of
    // homogeneous Markov processes modelling failure-time distributions",
    // 1982) is the equivalent bidiagonal representation whose rates are the
    // rates of T in ascending order; tau'(n - k) collects the mass of the
    // paths of k phases once every path has been rewritten, by splitting,
    // over the largest k rates.

    // Every absorption path as (probability, new HypoExponential of the rates
    // visited, start phase first); the caller owns and deletes the objects.
    // Start phases in increasing order, depth first through the successors
    // in increasing order, then sorted by ascending mean with a selection
    // sort (not stable among equal means). Not acyclic: "Acyclic Phase-type
    // distribution expected.".
    std::vector<std::pair<double, HypoExponential*> > generatePaths() const;
    // The continuations to absorption of partial paths (probability so far,
    // rates visited so far) that all end in phase g: first those through
    // each successor p of g (T(g, p) > 0) in increasing order, each fully
    // expanded, then those absorbed from g when it has an exit rate.
    std::vector<std::pair<double, std::vector<double> > > generatePath(
        const std::vector<std::pair<double, std::vector<double> > >& paths, unsigned int g) const;
    // generatePaths() with the distributions typed as Dist*; the caller owns them.
    std::vector<std::pair<double, Dist*> > getElementarySeries() const override;
    // The equivalent CPH in series canonical form; this CPH is unchanged. Not
    // acyclic: "Only acyclic PHs can be transformed into canonical form!".
    CPH seriesCanonicalForm() const;

private:
    // D0 = T, pi = tau as a row and the diagonal D1 of the exit rates.
    detail::GridInputs gridInputs() const;
};

// Truncation of the Poisson(qt) weights for precision eps: left point L,
// right point R, weight wL of L relative to the mode floor(qt), and the total
// weight W of the kept range (relative to the mode as well). qt must be
// finite and not negative ("Time must not be negative.", "Uniformisation
// parameters out of range." for qt above 2^30 or not finite).
void map_ph_randomization_params(double qt, double eps, double* W, double* wL, int* L, int* R);

// out = sum_{k=L..R} (w_k / W) v P^k for the Poisson(q t) weights truncated
// at eps (out unnormalised); afterwards v holds out, divided by its sum when
// that sum differs from 1 by more than 0.001 (and is not 0). work is scratch
// space (its content is replaced). v and out are 1 x n (several rows are
// summed row by row), P is n x n. A negative t is refused with "Time must
// not be negative.".
void map_ph_randomization(Matrix* P, Matrix* v, Matrix* work, Matrix* out, double q, double t, double eps);

}  // namespace tarvex

#endif
