#include "correlated/arta_capp_fit.h"

#include <cmath>
#include <memory>
#include <string>

#include "correlated/arta.h"
#include "correlated/artafit.h"
#include "correlated/capp.h"
#include "correlated/orbelt.h"
#include "foundation/libtarvex_settings.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/trace.h"

namespace tarvex {

namespace {

const char* const kModule = "arta_capp_fit";
const char* const kNotValidPh = "Not a valid PH distribution!";
const char* const kNotAcyclicPh = "Not an acyclic PH distribution!";
const char* const kTraceTooShort = "The trace is too short for the number of autocorrelation lags.";
const char* const kTargetsNotFinite = "The target autocorrelations must be finite numbers.";
const char* const kNoTargets = "At least one autocorrelation to fit is needed.";

// A trace of N values has autocorrelations up to lag N - 2 only; beyond
// they are not numbers, and a fit on them would be no fit of the trace.
std::vector<double> traceTargets(Trace* trace, unsigned int lags) {
    if (static_cast<unsigned long long>(lags) + 1 >= trace->getSize())
        throw Exception(kModule, __LINE__, kTraceTooShort);
    return trace->getAutocorrelations(1, lags);
}

// No targets, or targets that are not numbers (a constant trace has none),
// would pass the searches unnoticed and give a model fitted to nothing.
void requireTargets(const std::vector<double>& targets) {
    if (targets.empty()) throw Exception(kModule, __LINE__, kNoTargets);
    for (double t : targets)
        if (!std::isfinite(t)) throw Exception(kModule, __LINE__, kTargetsNotFinite);
}

// The ARTA fit maps the base process through the marginal's quantile
// function; these families have none.
bool hasQuantile(dist_type family) {
    switch (family) {
        case DIST_DETERMINISTIC:
        case DIST_BETA:
        case DIST_PEARSONV:
        case DIST_PEARSONVI:
        case DIST_HYPOGEOMETRIC:
            return false;
        default:
            return true;
    }
}

// The ARTA fit on the marginal; the returned ARTA owns it.
Process* fitArta(Dist* marginal, const std::vector<double>& targets, unsigned int pmin, unsigned int pmax,
                 unsigned int qmin, unsigned int qmax) {
    ARTAFit fit(targets, marginal, pmin, pmax, qmin, qmax);
    return fit.fit_arta_model();
}

}  // namespace

Process* fit_arta_chep_capp(Dist* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q) {
    return fit_arta_chep_capp(marginal, trace, lags, p, p, q, q);
}

Process* fit_arta_chep_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q) {
    return fit_arta_chep_capp(marginal, trace, lags, p, p, q, q);
}

Process* fit_arta_chep_capp(Dist* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q) {
    return fit_arta_chep_capp(marginal, targets, p, p, q, q);
}

Process* fit_arta_chep_capp(CPH* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q) {
    return fit_arta_chep_capp(marginal, targets, p, p, q, q);
}

Process* fit_arta_chep_capp(Dist* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
                            unsigned int qmin, unsigned int qmax) {
    return fit_arta_chep_capp(marginal, traceTargets(trace, lags), pmin, pmax, qmin, qmax);
}

Process* fit_arta_chep_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
                            unsigned int qmin, unsigned int qmax) {
    return fit_arta_chep_capp(marginal, traceTargets(trace, lags), pmin, pmax, qmin, qmax);
}

Process* fit_arta_chep_capp(Dist* marginal, const std::vector<double>& targets, unsigned int pmin,
                            unsigned int pmax, unsigned int qmin, unsigned int qmax) {
    if (marginal == nullptr) throw Exception(kModule, __LINE__, kMsgNoMarginal);
    requireTargets(targets);
    const dist_type family = marginal->getType();
    switch (family) {
        case DIST_HYPERERLANG:
            return orbelt::fit_chep(static_cast<HyperErlang*>(marginal), targets, pmin, pmax, qmin, qmax);
        case DIST_HYPEREXPONENTIAL: {
            const HyperExponential* h = static_cast<const HyperExponential*>(marginal);
            std::unique_ptr<HyperErlang> branches(new HyperErlang(std::vector<unsigned int>(h->getPhases(), 1),
                                                                  h->getRates(), h->getProbabilities()));
            capp* result = orbelt::fit_chep(branches.get(), targets, pmin, pmax, qmin, qmax);
            // A chep is built on the hyper-Erlang and owns it; the CAPP of the
            // fallback does not use it.
            if (result->getProcessType() == PROCESS_CHEP) branches.release();
            return result;
        }
        case DIST_HYPOEXPONENTIAL: {
            const CPH form = static_cast<const HypoExponential*>(marginal)->asCPH();
            std::unique_ptr<CPH> cph(new CPH(form.getT(), form.getTau()));
            capp* result = orbelt::fit_capp(cph.get(), targets, pmin, pmax, qmin, qmax);
            cph.release();  // now the capp's
            return result;
        }
        default:
            break;
    }
    if (!hasQuantile(family))
        throw Exception(kModule, __LINE__,
                        "No ARTA fit for a " + Dist::getDistType(family) +
                            " marginal: the family has no quantile function.");
    return fitArta(marginal, targets, pmin, pmax, qmin, qmax);
}

Process* fit_arta_chep_capp(CPH* marginal, const std::vector<double>& targets, unsigned int pmin,
                            unsigned int pmax, unsigned int qmin, unsigned int qmax) {
    if (marginal == nullptr) throw Exception(kModule, __LINE__, kMsgNoMarginal);
    requireTargets(targets);
    if (!marginal->valid_ph()) throw Exception(kModule, __LINE__, kNotValidPh);
    if (!marginal->isAcyclic()) throw Exception(kModule, __LINE__, kNotAcyclicPh);
    if (marginal->getOrder() != 1) return orbelt::fit_capp(marginal, targets, pmin, pmax, qmin, qmax);
    // One phase: an ARTA with the exponential law of that phase, which it
    // owns; the caller keeps its CPH.
    std::unique_ptr<Exponential> exponential(new Exponential(-marginal->getT()(0, 0)));
    Process* result = fitArta(exponential.get(), targets, pmin, pmax, qmin, qmax);
    exponential.release();
    return result;
}

}  // namespace tarvex
