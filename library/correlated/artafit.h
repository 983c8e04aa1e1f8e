// Fit of an ARTA process with a given marginal to target autocorrelations
// (given, or those of a trace at lags 1..K).
//
// The fit inverts the ARTA autocorrelation map lag by lag: the base target of
// a lag is the base correlation in (-1, 0) or (0, 1), by the sign of the
// target, whose ARTA correlation comes closest to it (golden-section search
// to 1e-10; a target of exactly 0 gives 0). It then fits an ARMA(p, q) model
// to the base targets for every p of [pmin, pmax] (outer loop) and q of
// [qmin, qmax] (inner loop), writing the debug line "ARMA(p, q)" before each,
// builds one ARTA candidate per pair on the shared marginal, and returns the
// stationary candidate whose base autocorrelations a_k come closest to the
// base targets r_k: least sum of (a_k / r_k - 1)^2, with (a_k - r_k)^2 for a
// target of exactly 0; the earlier candidate wins a tie.
//
// During an inversion the objective takes the ARTA map from a table of the
// map at 129 base correlations (rho = sin(theta), theta in steps of pi / 128,
// each node integrated when a probe first needs it) through the polynomial
// of degree five in theta of the six nearest nodes: the searches' some forty
// probes per lag cost only the integrals of the nodes they touch. Normal and
// uniform marginals, whose maps have closed forms, are mapped directly.
//
// An inversion that still runs after a second writes the line "Base process
// autocorrelation: lag k of K" after every lag it finishes.
//
// The objective of the search takes its data from the namespace-level state
// below, which an inversion sets for its own run and restores to what it was
// before when it ends (also by an exception); the fit is not re-entrant.
#ifndef TARVEX_ARTAFIT_H
#define TARVEX_ARTAFIT_H

#include <map>
#include <vector>

namespace tarvex {

class ARTA;
class Dist;
class Trace;

// The marginal of the current inversion (outside one: what it was before,
// normally null).
extern Dist* artafit_compute_ac_dist;
// The target of the current lag.
extern double artafit_compute_ac_main_ac;
// Base correlation to ARTA correlation, by exact key; lives within one
// inversion (empty when it starts, what it held before once it ends, and
// neither read nor filled by the objective outside an inversion).
extern std::map<double, double> artafit_autocorrelation_cache;

class ARTAFit {
public:
    // Single orders: pmin = pmax = p, qmin = qmax = q. The trace and the
    // marginal stay the caller's until the fit returns.
    ARTAFit(Trace* trace, Dist* marginal, unsigned int lags, unsigned int p, unsigned int q);
    // Targets at lags 1..K, K their number.
    ARTAFit(std::vector<double> targets, Dist* marginal, unsigned int p, unsigned int q);
    ARTAFit(Trace* trace, Dist* marginal, unsigned int lags, unsigned int pmin, unsigned int pmax,
            unsigned int qmin, unsigned int qmax);
    ARTAFit(std::vector<double> targets, Dist* marginal, unsigned int pmin, unsigned int pmax, unsigned int qmin,
            unsigned int qmax);

    // A new ARTA that the caller owns and that owns the marginal. No
    // stationary candidate (also for an empty order range): "No stationary
    // ARMA model has been found."; a null marginal: "No marginal
    // distribution."; a marginal whose variance is 0 or not a finite number
    // (the map divides by it) is refused before anything is fitted
    // (kMsgMarginalVarianceZero, kMsgMarginalVarianceNotFinite). Failures of
    // the ARMA fit, the trace and the marginal end the fit; the marginal then
    // stays the caller's.
    ARTA* fit_arta_model();
    // The base target of each target.
    std::vector<double> arta_find_arma_autocorrelation(std::vector<double> targets);
    // (t - c)^2, t the current target and c the ARTA correlation of rho
    // under artafit_compute_ac_dist (from the cache and the table during an
    // inversion, directly outside one).
    static double eval_autocorrelation(double rho);
    // arta_process_compute_autocorrelations with the fit's marginal.
    std::vector<double> arta_compute_autocorrelation_from_arma(std::vector<double> rhos);
    // The best stationary candidate against the targets of the last ARMA fit
    // (ARIMAFit::libtarvex_arimafit_desired_ac), or null. Deletes nothing.
    ARTA* select_best_arta_model(std::vector<ARTA*> candidates);

private:
    // Frees every candidate but keep, each without the marginal they share.
    static void deleteCandidates(std::vector<ARTA*>* candidates, const ARTA* keep);

    Trace* trace;
    Dist* marginal;
    unsigned int lags;
    std::vector<double> targets;
    unsigned int pmin, pmax, pcur;
    unsigned int qmin, qmax, qcur;
};

}  // namespace tarvex

#endif
