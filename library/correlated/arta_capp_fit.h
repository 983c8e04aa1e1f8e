// The entry of the correlated-process fits: a marginal distribution and target
// autocorrelations (given, or a trace's at lags 1..lags) in, a fitted model
// out, its class chosen by the marginal.
//
// Distribution marginal, by family:
// - hyper-Erlang: orbelt::fit_chep on the caller's distribution;
// - hyper-exponential: orbelt::fit_chep on a hyper-Erlang of one phase per
//   branch with the same rates and probabilities, built here and owned by a
//   CHEP result, deleted otherwise;
// - hypo-exponential: orbelt::fit_capp on a new CPH of its series
//   representation;
// - deterministic, beta, Pearson V, Pearson VI, hypogeometric: refused at
//   once, an ARTA needs the marginal's quantile function, which these
//   families lack;
// - every other family: the ARTA fit (ARTAFit) on the caller's distribution.
// Phase-type marginal: it must be a valid phase-type representation and
// acyclic; one phase gives the ARTA fit with a new exponential marginal of
// rate -T(0, 0), more phases orbelt::fit_capp on the caller's CPH.
//
// Every result is a new model that the caller owns and deletes. What it owns
// in turn:
// - an ARTA fitted on the caller's distribution owns that distribution, and
//   the caller must not delete it any more; an ARTA for a one-phase CPH owns
//   its own exponential distribution and the caller keeps the CPH;
// - a capp for a CPH marginal owns the caller's CPH, enlarged in place with
//   its distribution unchanged; a capp for a hyper-Erlang, hyper-exponential
//   or hypo-exponential marginal owns a CPH of its own and the caller keeps
//   the distribution;
// - a chep for a hyper-Erlang marginal owns the caller's distribution (with
//   its branches sorted by ascending mean); a chep for a hyper-exponential
//   marginal owns its own hyper-Erlang and the caller keeps the distribution.
// When a fit throws, the caller keeps its marginal (a CPH with the
// enlargements made until then) and nothing else is left behind.
//
// An empty list of targets is refused before any fit with "At least one
// autocorrelation to fit is needed.", targets that are not all finite numbers
// with "The target autocorrelations must be finite numbers."; a trace of N values
// has autocorrelations up to lag N - 2 only, and more lags are refused with
// "The trace is too short for the number of autocorrelation lags.".
#ifndef TARVEX_ARTA_CAPP_FIT_H
#define TARVEX_ARTA_CAPP_FIT_H

#include <vector>

namespace tarvex {

class CPH;
class Dist;
class Process;
class Trace;

Process* fit_arta_chep_capp(Dist* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q);
Process* fit_arta_chep_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q);
Process* fit_arta_chep_capp(Dist* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q);
Process* fit_arta_chep_capp(CPH* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q);
Process* fit_arta_chep_capp(Dist* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
                            unsigned int qmin, unsigned int qmax);
Process* fit_arta_chep_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
                            unsigned int qmin, unsigned int qmax);
// A null marginal: "No marginal distribution."; a family without a quantile
// function: "No ARTA fit for a <keyword> marginal: the family has no quantile
// function.".
Process* fit_arta_chep_capp(Dist* marginal, const std::vector<double>& targets, unsigned int pmin,
                            unsigned int pmax, unsigned int qmin, unsigned int qmax);
// A null marginal: "No marginal distribution."; "Not a valid PH
// distribution!"; "Not an acyclic PH distribution!".
Process* fit_arta_chep_capp(CPH* marginal, const std::vector<double>& targets, unsigned int pmin,
                            unsigned int pmax, unsigned int qmin, unsigned int qmax);

}  // namespace tarvex

#endif
