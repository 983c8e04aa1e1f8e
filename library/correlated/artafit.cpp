#include "correlated/artafit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "correlated/arima.h"
#include "correlated/arimafit.h"
#include "correlated/arta.h"
#include "correlated/copula_integral.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_optim.h"
#include "foundation/misc_string.h"
#include "process/dist.h"
#include "process/trace.h"

namespace tarvex {

Dist* artafit_compute_ac_dist = nullptr;
double artafit_compute_ac_main_ac = 0.0;
std::map<double, double> artafit_autocorrelation_cache;

namespace {

const char* const kModule = "artafit";

// Width of the final interval of the search for a base target.
const double kSearchTolerance = 1e-10;

// Once an inversion has run this long, every lag it finishes is reported.
const std::chrono::steady_clock::duration kProgressAfter = std::chrono::seconds(1);

using copula_detail::kNegligibleCorrelation;

// A base target whose map value misses its target by more than this (the
// map's own tolerance) was not found by the golden-section search.
const double kMissTolerance = 1e-4;
// Cells of the table of the map in theta = asin(rho) over [-pi/2, pi/2].
const std::size_t kTableCells = 128;
const double kHalfPi = 1.5707963267948966;
const double kTableStep = 2.0 * kHalfPi / static_cast<double>(kTableCells);
// Nodes of the interpolant: a polynomial of degree five.
const std::size_t kStencil = 6;

// The ARTA map of one marginal at the nodes rho_i = sin(theta_i),
// theta_i = -pi/2 + i pi / 128 (i = 0 .. 128; rho = -1, 0 and 1 exactly), each
// computed when first asked for, and between them the polynomial through the
// six nearest nodes in theta. The map is a power series in rho with
// coefficients >= 0, smooth inside (-1, 1); at the ends its expansion goes in
// powers of sqrt(1 - rho), which is smooth in theta. So the interpolant stays
// within about 1e-8 of a smooth map (4e-8 for a lognormal marginal of sigma 3
// next to rho = 1). The golden-section searches of an inversion probe some
// forty points per lag, most of them within a cell; through the table they
// cost the integrals of the nodes they touch, a few dozen for all the lags.
// Values are kept within [c(-1), 1] like the map's own.
class MapTable {
public:
    explicit MapTable(Dist* m) : marginal(m), nodes(kTableCells + 1, std::numeric_limits<double>::quiet_NaN()) {}

    double value(double rho) {
        // Where the map has no integral, and where it refuses the argument.
        if (!(std::fabs(rho) > kNegligibleCorrelation && std::fabs(rho) <= 1.0)) return direct(rho);
        const double t = (std::asin(rho) + kHalfPi) / kTableStep;
        std::size_t cell = static_cast<std::size_t>(std::floor(t));
        if (cell > kTableCells - 1) cell = kTableCells - 1;
        // The cell in the middle of the stencil, shifted inside at the ends.
        std::size_t first = (cell >= kStencil / 2 - 1) ? cell - (kStencil / 2 - 1) : 0;
        if (first > kTableCells + 1 - kStencil) first = kTableCells + 1 - kStencil;
        double v = 0.0;
        for (std::size_t a = 0; a < kStencil; ++a) {
            double weight = 1.0;
            for (std::size_t b = 0; b < kStencil; ++b)
                if (b != a) weight *= (t - static_cast<double>(first + b)) / (static_cast<double>(a) - static_cast<double>(b));
            v += weight * node(first + a);
        }
        if (v > 1.0) return 1.0;
        if (v < 0.0) v = std::max(v, node(0));
        return v;
    }

private:
    double direct(double rho) { return arta_process_compute_autocorrelations(marginal, std::vector<double>(1, rho))[0]; }

    double node(std::size_t i) {
        double& v = nodes[i];
        if (std::isnan(v)) {
            const double rho = (i == 0) ? -1.0
                               : (i == kTableCells)    ? 1.0
                               : (2 * i == kTableCells) ? 0.0
                                                        : std::sin(-kHalfPi + static_cast<double>(i) * kTableStep);
            v = direct(rho);
        }
        return v;
    }

    Dist* marginal;
    std::vector<double> nodes;
};

// The table of the running inversion, or null for a marginal whose map has a
// closed form (copula_detail::hasClosedFormMap) or outside an inversion.
MapTable* activeTable = nullptr;

// Whether an inversion is running. The cache holds the map of one marginal
// only while it runs; outside it (a direct call of the objective, whose
// marginal may be any) the objective neither reads nor fills the cache.
bool inversionRunning = false;

// The module state of one inversion, set for the life of the object: the
// marginal, an empty cache, the running flag and a memo of the marginal's
// transform at the integration nodes for every map value of the inversion.
// When the object ends (also by an exception) the marginal, target, cache and
// flag before it are back, so that no pointer to the marginal outlives the
// inversion.
class InversionScope {
public:
    explicit InversionScope(Dist* marginal)
        : savedDist(artafit_compute_ac_dist),
          savedTarget(artafit_compute_ac_main_ac),
          savedRunning(inversionRunning),
          savedTable(activeTable),
          memo(marginal, 1),
          table(marginal) {
        savedCache.swap(artafit_autocorrelation_cache);
        artafit_compute_ac_dist = marginal;
        inversionRunning = true;
        activeTable = copula_detail::hasClosedFormMap(*marginal) ? nullptr : &table;
    }
    ~InversionScope() {
        artafit_autocorrelation_cache.swap(savedCache);
        artafit_compute_ac_dist = savedDist;
        artafit_compute_ac_main_ac = savedTarget;
        inversionRunning = savedRunning;
        activeTable = savedTable;
    }
    InversionScope(const InversionScope&) = delete;
    InversionScope& operator=(const InversionScope&) = delete;

private:
    Dist* savedDist;
    double savedTarget;
    bool savedRunning;
    MapTable* savedTable;
    std::map<double, double> savedCache;
    copula_detail::NodeMemoScope memo;
    MapTable table;
};

// Refuses, before any fitting, a marginal whose variance is 0 or not a
// finite number: the ARTA map divides the covariance by it (0 / 0 for a law
// of a single value), so that every base target and every warning of the
// inversion would be no number. A family whose statistics cannot be formed
// (they overflow) has no finite variance. The statistics are asked for
// without raw moments, so that a third or fourth moment that overflows (a
// Johnson SU law of scale 1e78) decides nothing.
void requireVariance(Dist* marginal) {
    double variance = 0.0;
    try {
        variance = marginal->getProperties(0).variance;
    } catch (const Exception&) {
        variance = std::numeric_limits<double>::quiet_NaN();
    }
    if (const char* refusal = marginalVarianceRefusal(variance)) throw Exception(kModule, __LINE__, refusal);
}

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

namespace {

// The map of artafit_compute_ac_dist at rho: during an inversion from its
// cache, else its table, else the map itself.
double mapValue(double rho) {
    const std::map<double, double>::const_iterator hit =
        inversionRunning ? artafit_autocorrelation_cache.find(rho) : artafit_autocorrelation_cache.end();
    if (hit != artafit_autocorrelation_cache.end()) return hit->second;
    double c;
    if (inversionRunning && activeTable != nullptr)
        c = activeTable->value(rho);
    else
        c = arta_process_compute_autocorrelations(artafit_compute_ac_dist, std::vector<double>(1, rho))[0];
    if (inversionRunning) artafit_autocorrelation_cache[rho] = c;
    return c;
}

// The base correlation between 0 and `end` (1 or -1) whose map value is
// `target`, by bisection on the map, which does not decrease in rho. The
// golden-section search needs a map that changes where it probes: a map
// below 1e-17 over most of [0, 1] (a Johnson SU of small delta) is flat there
// to its objective, which then ties its way to the wrong end.
double bisectMap(double target, double end) {
    double inside = 0.0;  // map value nearer 0 than the target
    double outside = end;  // map value at or beyond the target
    while (std::fabs(outside - inside) > kSearchTolerance) {
        const double middle = 0.5 * (inside + outside);
        const double c = mapValue(middle);
        if ((end > 0.0) ? (c < target) : (c > target))
            inside = middle;
        else
            outside = middle;
    }
    return 0.5 * (inside + outside);
}

}  // namespace

double ARTAFit::eval_autocorrelation(double rho) {
    const double d = artafit_compute_ac_main_ac - mapValue(rho);
    return d * d;
}

std::vector<double> ARTAFit::arta_find_arma_autocorrelation(std::vector<double> t) {
    const InversionScope state(marginal);
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::vector<double> base;
    base.reserve(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
        const double target = t[k];
        if (target == 0.0) {
            base.push_back(0.0);
        } else {
            artafit_compute_ac_main_ac = target;
            const double end = (target < 0.0) ? -1.0 : 1.0;
            double rho = golden_section_search(eval_autocorrelation, std::min(0.0, end), std::max(0.0, end),
                                               kSearchTolerance);
            if (std::fabs(mapValue(rho) - target) > kMissTolerance) {
                const double reach = mapValue(end);
                if ((end > 0.0) ? (target <= reach) : (target >= reach))
                    rho = bisectMap(target, end);
                else
                    libtarvex_warning(kModule, __LINE__,
                                      "The target autocorrelation " + toString(target) + " at lag " +
                                          std::to_string(k + 1) + " lies beyond the reach of the marginal, " +
                                          toString(reach) + " at base correlation " + toString(end) +
                                          "; its base correlation is the bound, " + toString(rho) + ".");
            }
            base.push_back(rho);
        }
        // A long inversion says that it is alive.
        if (std::chrono::steady_clock::now() - start > kProgressAfter)
            libtarvex_infomsg("Base process autocorrelation: lag " + std::to_string(k + 1) + " of " +
                              std::to_string(t.size()));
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
    if (marginal == nullptr) throw Exception(kModule, __LINE__, kMsgNoMarginal);
    requireVariance(marginal);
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
                    const double sd = std::sqrt(m->getVariance() / m->systemGamma0());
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
    if (best == nullptr) throw Exception(kModule, __LINE__, kMsgNoStationaryArma);
    return best;
}

}  // namespace tarvex
