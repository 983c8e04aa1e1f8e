#include "artafit.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "arima.h"
#include "arimafit.h"
#include "arta.h"
#include "libtarvex_settings.h"
#include "misc_optim.h"
#include "trace.h"

namespace tarvex {

Dist* artafit_compute_ac_dist = nullptr;
double artafit_compute_ac_main_ac = 0.0;
std::map<double, double> artafit_autocorrelation_cache;

namespace {

const char* const kModule = "artafit";
const char* const kNoStationaryModel = "No stationary ARMA model has been found.";
const char* const kNoMarginal = "No marginal distribution.";

// Width of the final interval of the search for a base target.
const double kSearchTolerance = 1e-10;

// Whether an inversion is running. The cache holds the map of one marginal
// only while it runs; outside it (a direct call of the objective, whose
// marginal may be any) the objective neither reads nor fills the cache.
bool inversionRunning = false;

// Empties the cache of the inversion when it starts and when it ends, also by
// an exception.
struct CacheReset {
    CacheReset() : outer(inversionRunning) {
        artafit_autocorrelation_cache.clear();
        inversionRunning = true;
    }
    ~CacheReset() {
        artafit_autocorrelation_cache.clear();
        inversionRunning = outer;
    }
    CacheReset(const CacheReset&) = delete;
    CacheReset& operator=(const CacheReset&) = delete;
    bool outer;
};

}  // namespace

ARTAFit::ARTAFit(Trace* t, Dist* m, unsigned int k, unsigned int p, unsigned int q)
    : trace(t), marginal(m), lags(k), pmin(p), pmax(p), pcur(p), qmin(q), qmax(q), qcur(q) {}

ARTAFit::ARTAFit(std::vector<double> t, Dist* m, unsigned int p, unsigned int q)
    : trace(nullptr),
      marginal(m),
      lags(static_cast<unsigned int>(t.size())),
      targets(std::move(t)),
      pmin(p),
      pmax(p),
      pcur(p),
      qmin(q),
      qmax(q),
      qcur(q) {}

ARTAFit::ARTAFit(Trace* t, Dist* m, unsigned int k, unsigned int p0, unsigned int p1, unsigned int q0,
                 unsigned int q1)
    : trace(t), marginal(m), lags(k), pmin(p0), pmax(p1), pcur(p0), qmin(q0), qmax(q1), qcur(q0) {}

ARTAFit::ARTAFit(std::vector<double> t, Dist* m, unsigned int p0, unsigned int p1, unsigned int q0,
                 unsigned int q1)
    : trace(nullptr),
      marginal(m),
      lags(static_cast<unsigned int>(t.size())),
      targets(std::move(t)),
      pmin(p0),
      pmax(p1),
      pcur(p0),
      qmin(q0),
      qmax(q1),
      qcur(q0) {}

double ARTAFit::eval_autocorrelation(double rho) {
    const std::map<double, double>::const_iterator hit =
        inversionRunning ? artafit_autocorrelation_cache.find(rho) : artafit_autocorrelation_cache.end();
    double c;
    if (hit != artafit_autocorrelation_cache.end()) {
        c = hit->second;
    } else {
        c = arta_process_compute_autocorrelations(artafit_compute_ac_dist, std::vector<double>(1, rho))[0];
        if (inversionRunning) artafit_autocorrelation_cache[rho] = c;
    }
    const double d = artafit_compute_ac_main_ac - c;
    return d * d;
}

std::vector<double> ARTAFit::arta_find_arma_autocorrelation(std::vector<double> t) {
    CacheReset cache;
    artafit_compute_ac_dist = marginal;
    // Every search evaluates integrals over the same nodes.
    ARTANodeMemoScope memo(marginal);
    std::vector<double> base;
    base.reserve(t.size());
    for (double target : t) {
        if (target == 0.0) {
            base.push_back(0.0);
            continue;
        }
        artafit_compute_ac_main_ac = target;
        if (target < 0.0)
            base.push_back(golden_section_search(eval_autocorrelation, -1.0, 0.0, kSearchTolerance));
        else
            base.push_back(golden_section_search(eval_autocorrelation, 0.0, 1.0, kSearchTolerance));
    }
    return base;
}

std::vector<double> ARTAFit::arta_compute_autocorrelation_from_arma(std::vector<double> rhos) {
    return arta_process_compute_autocorrelations(marginal, std::move(rhos));
}

ARTA* ARTAFit::select_best_arta_model(std::vector<ARTA*> candidates) {
    const std::vector<double>& r = ARIMAFit::libtarvex_arimafit_desired_ac;
    const unsigned K = static_cast<unsigned>(r.size());
    ARTA* best = nullptr;
    double bestError = 0.0;
    for (ARTA* c : candidates) {
        if (c == nullptr || !c->getBaseProcess()->isStationary()) continue;
        const std::vector<double> a = c->getBaseProcess()->getAutocorrelations(1, K);
        double error = 0.0;
        for (unsigned k = 0; k < K; ++k) {
            // A relative error has no meaning for a target of 0.
            const double e = (r[k] == 0.0) ? a[k] - r[k] : a[k] / r[k] - 1.0;
            error += e * e;
        }
        // Strictly greater: a tie keeps the earlier candidate, and a current
        // error that is not a number is never replaced.
        if (best == nullptr || bestError > error) {
            best = c;
            bestError = error;
        }
    }
    return best;
}

void ARTAFit::deleteCandidates(std::vector<ARTA*>* candidates, const ARTA* keep) {
    for (ARTA*& c : *candidates) {
        if (c == nullptr || c == keep) continue;
        // The candidates share the caller's marginal.
        c->releaseDistribution();
        delete c;
        c = nullptr;
    }
}

ARTA* ARTAFit::fit_arta_model() {
    if (marginal == nullptr) throw Exception(kModule, __LINE__, kNoMarginal);
    const std::vector<double> t = (trace != nullptr) ? trace->getAutocorrelations(1, lags) : targets;
    const std::vector<double> r = arta_find_arma_autocorrelation(t);

    std::vector<ARTA*> candidates;
    ARTA* best = nullptr;
    try {
        if (pmin <= pmax && qmin <= qmax) {
            // Written so that a bound of the largest unsigned value ends the loop.
            for (pcur = pmin;; ++pcur) {
                for (qcur = qmin;; ++qcur) {
                    libtarvex_debugmsg(kModule, __LINE__,
                                       "ARMA(" + std::to_string(pcur) + ", " + std::to_string(qcur) + ")");
                    const std::unique_ptr<ARIMA> m(ARIMAFit::fit_arma_model(r, pcur, qcur));
                    const double sd = std::sqrt(m->getVariance() / m->getAutocovariance(0));
                    // The slot exists before the candidate, so that no
                    // candidate is ever outside the list that frees it.
                    candidates.push_back(nullptr);
                    candidates.back() = new ARTA(marginal, m->getARCoefficients(), m->getMACoefficients(), 0, sd);
                    if (qcur == qmax) break;
                }
                if (pcur == pmax) break;
            }
        }
        best = select_best_arta_model(candidates);
    } catch (...) {
        deleteCandidates(&candidates, nullptr);
        throw;
    }
    deleteCandidates(&candidates, best);
    if (best == nullptr) throw Exception(kModule, __LINE__, kNoStationaryModel);
    return best;
}

}  // namespace tarvex
