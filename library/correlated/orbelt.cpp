#include "correlated/orbelt.h"

#include <memory>
#include <sstream>
#include <string>

#include "correlated/arima.h"
#include "correlated/arimafit.h"
#include "correlated/capp.h"
#include "correlated/capp_transform.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_optim.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/trace.h"

namespace tarvex {

namespace orbelt {

std::map<double, double> orbelt_autocorrelation_cache;
double compute_ac_acph_mean = 0.0;
double compute_ac_acph_var = 0.0;
std::vector<std::pair<double, HypoExponential*> > compute_ac_hypo_exp_path;
std::vector<double> compute_ac_hypo_exp_path_mean;
double compute_ac_main_ac = 0.0;

}  // namespace orbelt

namespace {

const char* const kModule = "orbelt";
const char* const kAcNotPossible = "AC not possible.";

// Attempts after the first range computation, each enlarging the marginal.
const unsigned int kMaxEnlargements = 10;
// Width of the final interval of the search for a base target.
const double kSearchTolerance = 1e-10;

typedef std::vector<std::pair<double, HypoExponential*> > PathList;

// The path distributions of a fit with their means; released on every way out.
struct OwnedPaths {
    OwnedPaths() = default;
    OwnedPaths(const OwnedPaths&) = delete;
    OwnedPaths& operator=(const OwnedPaths&) = delete;
    ~OwnedPaths() { release(); }

    void release() {
        for (auto& p : paths) delete p.second;
        paths.clear();
        means.clear();
    }

    PathList paths;
    std::vector<double> means;
};

// The module state of one inversion, set for the life of the object: the
// marginal's mean, variance, paths and path means and an empty cache. When
// the object ends (also by an exception) the state before it is back, so that
// no pointer to the fit's path distributions outlives the inversion.
class InversionScope {
public:
    InversionScope(double mean, double variance, const PathList& paths, const std::vector<double>& pathMeans)
        : savedMean(orbelt::compute_ac_acph_mean),
          savedVariance(orbelt::compute_ac_acph_var),
          savedTarget(orbelt::compute_ac_main_ac) {
        savedCache.swap(orbelt::orbelt_autocorrelation_cache);
        savedPaths.swap(orbelt::compute_ac_hypo_exp_path);
        savedPathMeans.swap(orbelt::compute_ac_hypo_exp_path_mean);
        orbelt::compute_ac_acph_mean = mean;
        orbelt::compute_ac_acph_var = variance;
        orbelt::compute_ac_hypo_exp_path = paths;
        orbelt::compute_ac_hypo_exp_path_mean = pathMeans;
    }
    ~InversionScope() {
        orbelt::orbelt_autocorrelation_cache.swap(savedCache);
        orbelt::compute_ac_hypo_exp_path.swap(savedPaths);
        orbelt::compute_ac_hypo_exp_path_mean.swap(savedPathMeans);
        orbelt::compute_ac_acph_mean = savedMean;
        orbelt::compute_ac_acph_var = savedVariance;
        orbelt::compute_ac_main_ac = savedTarget;
    }
    InversionScope(const InversionScope&) = delete;
    InversionScope& operator=(const InversionScope&) = delete;

private:
    double savedMean;
    double savedVariance;
    double savedTarget;
    std::map<double, double> savedCache;
    PathList savedPaths;
    std::vector<double> savedPathMeans;
};

void printRange(const char* model, double lo, double hi, double minTarget, double maxTarget) {
    std::ostringstream range;
    range << "possible autocorrelation for " << model << ": [" << lo << ", " << hi << "]";
    libtarvex_infomsg(range.str());
    std::ostringstream desired;
    desired << "desired autocorrelation: [" << minTarget << ", " << maxTarget << "]";
    libtarvex_infomsg(desired.str());
}

// The autocorrelations at base autocorrelation -1 and 1.
std::pair<double, double> reachableRange(double mean, double variance, const OwnedPaths& paths) {
    const std::vector<double> bounds =
        capp::compute_autocorrelation(mean, variance, std::vector<double>{-1.0, 1.0}, paths.paths, paths.means);
    return std::make_pair(bounds[0], bounds[1]);
}

// The capp constructor owns both objects once it has accepted the marginal,
// also when a later step of the construction fails; the one refusal that
// leaves them with the caller is tested here first.
capp* buildCapp(CPH* marginal, std::unique_ptr<ARIMA> base) {
    if (!marginal->isAcyclic()) throw Exception(kModule, __LINE__, kMsgAcyclicPhExpected);
    return new capp(marginal, base.release());
}

// Refuses, before any fitting, a marginal whose variance is 0 or not a
// finite number: the correlation of two path means divides by it, so that
// every base target and every range printed would be no number.
void requireVariance(double variance) {
    if (const char* refusal = marginalVarianceRefusal(variance)) throw Exception(kModule, __LINE__, refusal);
}

}  // namespace

namespace orbelt {

capp* fit_capp(CPH* marginal, const std::vector<double>& targets, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax) {
    if (!marginal->isAcyclic()) throw Exception(kModule, __LINE__, kMsgAcyclicPhExpected);
    // The enlargements keep the distribution, so these stay valid.
    const double mean = marginal->getMoments(1, 1)[0];
    const double variance = marginal->getVariance();
    requireVariance(variance);
    const Vector t(targets, true);
    const double maxTarget = t.getLargestValue();
    const double minTarget = t.getSmallestValue();

    double lo = 0.0;
    double hi = 0.0;
    unsigned int attempt = 0;
    OwnedPaths paths;
    for (;;) {
        if (!(maxTarget > hi) && !(lo > minTarget)) {
            std::unique_ptr<ARIMA> base(
                fit_baseprocess(mean, variance, paths.paths, paths.means, targets, pmin, pmax, qmin, qmax));
            if (attempt == 0) {
                // All targets are 0 and the paths were never enumerated: the
                // capp enumerates them when it is built, and a failure there
                // would release the marginal. Enumerated here first (after the
                // base process, where the capp would enumerate them), such a
                // failure leaves the marginal with the caller like every other
                // failure of the fit.
                OwnedPaths probe;
                probe.paths = marginal->generatePaths();
            }
            paths.release();
            return buildCapp(marginal, std::move(base));
        }
        if (attempt > kMaxEnlargements) throw Exception(kModule, __LINE__, kAcNotPossible);
        if (attempt > 0) {
            const CPH larger = capptrans::transform(capptrans::transform(*marginal));
            marginal->setT(larger.getT());
            marginal->setTau(larger.getTau());
        }
        paths.release();
        paths.paths = marginal->generatePaths();
        paths.means.reserve(paths.paths.size());
        for (const auto& p : paths.paths) paths.means.push_back(p.second->getProperties(0).mean);
        const std::pair<double, double> range = reachableRange(mean, variance, paths);
        lo = range.first;
        hi = range.second;
        printRange("ACPH", lo, hi, minTarget, maxTarget);
        ++attempt;
    }
}

capp* fit_capp(CPH* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q) {
    return fit_capp(marginal, targets, p, p, q, q);
}

capp* fit_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax) {
    return fit_capp(marginal, trace->getAutocorrelations(1, lags), pmin, pmax, qmin, qmax);
}

capp* fit_capp(CPH* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q) {
    return fit_capp(marginal, trace->getAutocorrelations(1, lags), p, p, q, q);
}

capp* fit_chep(HyperErlang* marginal, const std::vector<double>& targets, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax) {
    marginal->sortBranches();
    const DistStats stats = marginal->getProperties(0);
    const double mean = stats.mean;
    const double variance = stats.variance;
    requireVariance(variance);

    // One path per Erlang branch, in the sorted order (ascending means).
    OwnedPaths paths;
    const std::vector<unsigned int> phases = marginal->getPhases();
    const std::vector<double> rates = marginal->getRates();
    const std::vector<double> probabilities = marginal->getProbabilities();
    paths.paths.reserve(phases.size());
    paths.means.reserve(phases.size());
    for (std::size_t b = 0; b < phases.size(); ++b) {
        paths.paths.emplace_back(probabilities[b], nullptr);
        paths.paths.back().second = new HypoExponential(std::vector<double>(phases[b], rates[b]));
        paths.means.push_back(static_cast<double>(phases[b]) / rates[b]);
    }

    const Vector t(targets, true);
    const double maxTarget = t.getLargestValue();
    const double minTarget = t.getSmallestValue();
    const std::pair<double, double> range = reachableRange(mean, variance, paths);
    const double lo = range.first;
    const double hi = range.second;
    printRange("HErD", lo, hi, minTarget, maxTarget);

    if (maxTarget > hi || lo > minTarget) {
        // Out of reach for a CHEP: a CAPP on the series canonical form. The
        // hyper-Erlang stays with the caller.
        paths.release();
        const CPH form = marginal->asCPH().seriesCanonicalForm();
        std::unique_ptr<CPH> cph(new CPH(form.getT(), form.getTau()));
        capp* result = fit_capp(cph.get(), targets, pmin, pmax, qmin, qmax);
        cph.release();  // now the capp's
        return result;
    }

    std::unique_ptr<ARIMA> base(
        fit_baseprocess(mean, variance, paths.paths, paths.means, targets, pmin, pmax, qmin, qmax));
    paths.release();
    // The chep owns the hyper-Erlang from the start of its construction and
    // releases it when the construction fails; its phase-type form (refused
    // for a zero rate) is the one step that can fail, so it is formed here
    // first, while a failure still leaves the hyper-Erlang with the caller.
    marginal->asCPH();
    return new chep(marginal, base.release(), CHEP_TYPE_1);
}

capp* fit_chep(HyperErlang* marginal, const std::vector<double>& targets, unsigned int p, unsigned int q) {
    return fit_chep(marginal, targets, p, p, q, q);
}

capp* fit_chep(HyperErlang* marginal, Trace* trace, unsigned int lags, unsigned int pmin, unsigned int pmax,
               unsigned int qmin, unsigned int qmax) {
    return fit_chep(marginal, trace->getAutocorrelations(1, lags), pmin, pmax, qmin, qmax);
}

capp* fit_chep(HyperErlang* marginal, Trace* trace, unsigned int lags, unsigned int p, unsigned int q) {
    return fit_chep(marginal, trace->getAutocorrelations(1, lags), p, p, q, q);
}

ARIMA* fit_baseprocess(double mean, double variance, const PathList& paths, const std::vector<double>& pathMeans,
                       const std::vector<double>& targets, unsigned int pmin, unsigned int pmax, unsigned int qmin,
                       unsigned int qmax) {
    libtarvex_infomsg("Compute base process autocorrelation...");
    const std::vector<double> r = compute_base_process_autocorrelation(mean, variance, paths, pathMeans, targets);
    libtarvex_infomsg("Fit ARMA model...");

    std::vector<std::unique_ptr<ARIMA> > candidates;
    if (pmin <= pmax && qmin <= qmax) {
        // Written so that a bound of the largest unsigned value ends the loop.
        for (unsigned int p = pmin;; ++p) {
            for (unsigned int q = qmin;; ++q) {
                libtarvex_infomsg("ARMA(" + std::to_string(p) + "," + std::to_string(q) + ")...");
                std::unique_ptr<ARIMA> m;
                try {
                    m.reset(ARIMAFit::fit_arma_model(r, p, q));
                } catch (const Exception&) {
                    // A candidate that cannot be fitted is left out.
                }
                if (m) candidates.push_back(std::move(m));
                if (q == qmax) break;
            }
            if (p == pmax) break;
        }
    }

    const unsigned int n = static_cast<unsigned int>(r.size());
    std::unique_ptr<ARIMA>* best = nullptr;
    double bestError = 0.0;
    for (std::unique_ptr<ARIMA>& c : candidates) {
        if (!c->isStationary()) continue;
        const std::vector<double> a = c->getAutocorrelations(1, n);
        double error = 0.0;
        for (unsigned int k = 0; k < n; ++k) {
            // A relative error has no meaning for a base target of 0.
            const double e = (r[k] == 0.0) ? a[k] - r[k] : a[k] / r[k] - 1.0;
            error += e * e;
        }
        // Strictly greater: a tie keeps the earlier candidate, and an error
        // that is not a number neither replaces nor is replaced.
        if (best == nullptr || bestError > error) {
            best = &c;
            bestError = error;
        }
    }
    if (best == nullptr) throw Exception(kModule, __LINE__, kMsgNoStationaryArma);
    return best->release();
}

std::vector<double> compute_base_process_autocorrelation(double mean, double variance, const PathList& paths,
                                                         const std::vector<double>& pathMeans,
                                                         const std::vector<double>& targets) {
    std::vector<double> base(targets.size(), 0.0);
    const InversionScope state(mean, variance, paths, pathMeans);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const double target = targets[k];
        if (target == 0.0) continue;
        compute_ac_main_ac = target;
        if (target < 0.0)
            base[k] = golden_section_search(eval_autocorrelation, -1.0, 0.0, kSearchTolerance);
        else
            base[k] = golden_section_search(eval_autocorrelation, 0.0, 1.0, kSearchTolerance);
    }
    return base;
}

double eval_autocorrelation(double rho) {
    double ac;
    const std::map<double, double>::const_iterator hit = orbelt_autocorrelation_cache.find(rho);
    if (hit != orbelt_autocorrelation_cache.end()) {
        ac = hit->second;
    } else {
        ac = capp::compute_autocorrelation(compute_ac_acph_mean, compute_ac_acph_var, std::vector<double>(1, rho),
                                           compute_ac_hypo_exp_path, compute_ac_hypo_exp_path_mean)[0];
        orbelt_autocorrelation_cache[rho] = ac;
    }
    const double d = compute_ac_main_ac - ac;
    return d * d;
}

}  // namespace orbelt

}  // namespace tarvex
