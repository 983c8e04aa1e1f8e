// Fit of a CAPP to an acyclic phase-type marginal and of a CHEP to a
// hyper-Erlang marginal, so that the model's autocorrelations at lags 1..n
// come close to n targets. The marginal is kept; only the ARMA base process is
// fitted, in three stages:
//
// 1. Range: the model reaches the autocorrelations between its values for a
//    base autocorrelation of exactly -1 and of exactly 1. When a target lies
//    outside, the CAPP fit enlarges the representation of the marginal twice
//    (capptrans::transform, the distribution stays the same), writes it back
//    into the caller's object and tries again; the range is computed at most
//    eleven times. The CHEP fit instead falls back to a CAPP fit on the series
//    canonical form of the hyper-Erlang. Each computed range is printed with
//    the targets' range.
// 2. Inversion: for every target, the base autocorrelation whose model
//    autocorrelation is closest to it, by golden-section search on [-1, 0] or
//    [0, 1] to 1e-10 (a target of exactly 0 gives 0).
// 3. ARMA fit: an ARMA(p, q) model for every p of [pmin, pmax] (outer loop)
//    and q of [qmin, qmax]; a candidate whose fit throws is left out. Of the
//    stationary candidates the one with the least sum over the lags of
//    (a_k / r_k - 1)^2 wins, a_k its autocorrelations and r_k the base
//    targets, with (a_k - r_k)^2 for a base target of exactly 0; the earlier
//    candidate wins a tie.
//
// Progress lines go to standard output. The search objective takes its data
// from the namespace-level state below, so the fits are not re-entrant; an
// inversion sets it for its own run and restores what was there before when
// it ends (also by an exception), so that it never points at the paths of a
// fit that has returned.
//
// Ownership: the returned model is new and the caller's. A fitted CAPP owns
// the marginal object passed in (enlarged in place, its distribution
// unchanged); a fitted CHEP owns the hyper-Erlang passed in. When the CHEP fit
// falls back to a CAPP, or when a fit throws, the marginal stays the caller's
// (a CAPP marginal keeps the enlargements made until then).
#ifndef TARVEX_ORBELT_H
#define TARVEX_ORBELT_H

#include <map>
#include <utility>
#include <vector>

namespace tarvex {

class ARIMA;
class capp;
class CPH;
class HyperErlang;
class HypoExponential;
class Trace;

namespace orbelt {

// Model autocorrelation by exact base autocorrelation, within one inversion
// (outside one: what it held before, normally nothing).
extern std::map<double, double> orbelt_autocorrelation_cache;
// Mean and variance of the marginal of the current inversion.
extern double compute_ac_acph_mean;
extern double compute_ac_acph_var;
// Its paths (not owned here) and their means.
extern std::vector<std::pair<double, HypoExponential*> > compute_ac_hypo_exp_path;
extern std::vector<double> compute_ac_hypo_exp_path_mean;
// The target being inverted.
extern double compute_ac_main_ac;

// A new capp. A marginal that is not acyclic: "Acyclic Phase-type
// distribution expected."; targets outside the reachable range after ten
// enlargements: "AC not possible.". A marginal whose variance is not a
// finite number greater than 0 is refused before anything is fitted
// (kMsgMarginalVarianceNotFinite, kMsgMarginalVarianceZero), in fit_chep
// too.
capp* fit_capp(CPH* marginal, const std::vector<double>& targets, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax);
capp* fit_capp(CPH* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q);
// Targets: the trace's autocorrelations at lags 1..lags.
capp* fit_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax);
capp* fit_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q);

// A new chep of type CHEP_TYPE_1 over the caller's hyper-Erlang (its branches
// sorted by ascending mean first), or, when a target lies outside its range,
// the CAPP fit of the hyper-Erlang's series canonical form.
capp* fit_chep(HyperErlang* marginal, const std::vector<double>& targets, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax);
capp* fit_chep(HyperErlang* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q);
capp* fit_chep(HyperErlang* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax);
capp* fit_chep(HyperErlang* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q);

// Stages 2 and 3 for the marginal given by its mean, variance, paths (sorted
// by ascending mean) and path means: a new ARIMA, the best candidate. No
// stationary candidate (also for an empty range of orders): "No stationary
// ARMA model has been found.".
ARIMA* fit_baseprocess(double mean, double variance, const std::vector<std::pair<double, HypoExponential*> >& paths,
                       const std::vector<double>& pathMeans, const std::vector<double>& targets, unsigned int pmin,
                       unsigned int pmax, unsigned int qmin, unsigned int qmax);
// Stage 2: one base autocorrelation per target.
std::vector<double> compute_base_process_autocorrelation(
    double mean, double variance, const std::vector<std::pair<double, HypoExponential*> >& paths,
    const std::vector<double>& pathMeans, const std::vector<double>& targets);
// (t - c)^2, t the current target and c the model autocorrelation for the
// base autocorrelation rho under the current state.
double eval_autocorrelation(double rho);

}  // namespace orbelt

}  // namespace tarvex

#endif
