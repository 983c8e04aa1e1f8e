#include "correlated/arimafit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "correlated/arima.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical.h"
#include "foundation/misc_optim.h"

namespace tarvex {

namespace ARIMAFit {

std::vector<double> libtarvex_arimafit_desired_ac;
std::pair<unsigned int, unsigned int> libtarvex_arimafit_arma_dim(0, 0);
double libtarvex_arimafit_arma_penalty = 1.0;

}  // namespace ARIMAFit

namespace {

const char* const kModule = "arimafit";
const char* const kInvalidCount = "Invalid number of ARMA coefficients.";

// Roots closer to the unit circle than this from outside count as on it.
const double kMachineEpsilon = 2.220446049250313e-16;
// Largest weight of the penalty: with at most a few hundred AR roots, each
// adding at most (1 + eps)^2, the penalty term stays finite.
const double kMaxPenalty = 1e300;
// Sum of the AR coefficients at the start point.
const double kStartSum = 0.8;
// A fitted model is reported as unusable when a coefficient exceeds this in
// magnitude, or when its autocorrelation misses a target of more than
// kClearTarget in magnitude by more than kClearMiss.
const double kLargestCoefficient = 1e6;
const double kClearTarget = 0.1;
const double kClearMiss = 0.1;
// Why, with targets near zero (|target| <= kClearTarget) and without.
const char* const kWhyNearZero = "The relative error lets the targets near zero outweigh the others; fewer lags help.";
const char* const kWhyShape = "The model cannot follow the targets at every lag; fewer lags help.";

// Storage of the goal function, kept from one evaluation to the next so that
// an evaluation allocates nothing itself once the sizes are reached.
struct GoalWork {
    std::vector<double> ar;
    std::vector<double> ma;
    std::vector<double> gamma;
    arma_autocovariance_work autocovariances;
    std::vector<double> polyRe;
    std::vector<double> polyIm;
    std::vector<double> rootsRe;
    std::vector<double> rootsIm;
};

GoalWork goalWork;

void checkCount(const std::vector<double>& x, unsigned p, unsigned q, int line) {
    if (x.size() != std::size_t(p) + q) throw Exception(kModule, line, kInvalidCount);
}

// One warning line when the fitted model is doubtful: a coefficient beyond
// kLargestCoefficient in magnitude (the largest is named) or not a number,
// and/or a clear target (|target| > kClearTarget) missed by more than
// kClearMiss (the worst miss is named), and why. The objective itself stays
// as it is: stored fits and the ARTA, CAPP and CHEP fits rely on it.
void warnIfDoubtful(const ARIMA& m, const std::vector<double>& targets, unsigned p, unsigned q) {
    std::ostringstream reasons;
    std::vector<double> c = m.getARCoefficients();
    const std::vector<double> ma = m.getMACoefficients();
    c.insert(c.end(), ma.begin(), ma.end());
    std::size_t at = c.size();
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (std::isnan(c[i])) {
            at = i;
            break;
        }
        if (std::fabs(c[i]) > kLargestCoefficient && (at == c.size() || std::fabs(c[i]) > std::fabs(c[at]))) at = i;
    }
    if (at < c.size()) {
        reasons << "coefficient " << (at < p ? "phi_" : "theta_") << (at < p ? at + 1 : at - p + 1) << " = " << c[at]
                << (std::isnan(c[at]) ? " is not a number" : " exceeds 1e6 in magnitude");
    }

    const std::size_t K = targets.size();
    std::vector<double> r;
    try {
        if (K > 0) {
            // The solution of the autocovariance system is what the fit
            // matched to the targets, and its miss says how far off the fit
            // is; for a stationary fit it gives its autocorrelations, for
            // one that is not (which has none) the same ratios.
            arma_autocovariance_work work;
            std::vector<double> gamma;
            arma_autocovariances(m.getARCoefficients(), m.getMACoefficients(), m.getVariance(),
                                 static_cast<unsigned>(K), &work, &gamma);
            for (std::size_t k = 1; k < gamma.size(); ++k) r.push_back(gamma[k] / gamma[0]);
        }
    } catch (const Exception&) {
        r.clear();  // nothing to compare; the coefficient test stands alone
    }
    std::size_t worst = 0;
    double worstMiss = kClearMiss;
    for (std::size_t k = 0; k < r.size() && k < K; ++k) {
        const double miss = std::fabs(r[k] - targets[k]);
        if (std::fabs(targets[k]) > kClearTarget && miss > worstMiss) {
            worst = k + 1;
            worstMiss = miss;
        }
    }
    if (worst > 0) {
        if (reasons.tellp() > 0) reasons << "; ";
        reasons << "its autocorrelation at lag " << worst << " is " << r[worst - 1] << " where the target is "
                << targets[worst - 1];
    }
    if (reasons.tellp() == 0) return;
    bool nearZero = false;
    for (double t : targets) nearZero = nearZero || !(std::fabs(t) > kClearTarget);
    libtarvex_warning(kModule, __LINE__,
                      "The ARMA(" + std::to_string(p) + "," + std::to_string(q) + ") fit to " + std::to_string(K) +
                          " autocorrelations is doubtful: " + reasons.str() + ". " +
                          (nearZero ? kWhyNearZero : kWhyShape));
}

}  // namespace

namespace ARIMAFit {

ARIMA* construct_arma_model(std::vector<double> x, unsigned int p, unsigned int q) {
    checkCount(x, p, q, __LINE__);
    std::vector<double> ar(x.begin(), x.begin() + p);
    std::vector<double> ma(x.begin() + p, x.end());
    return new ARIMA(std::move(ar), std::move(ma), 0, 0, 1.0, 0, "unknown");
}

double arma_sum_of_squares(std::vector<double> x) {
    const unsigned p = libtarvex_arimafit_arma_dim.first;
    const unsigned q = libtarvex_arimafit_arma_dim.second;
    checkCount(x, p, q, __LINE__);
    GoalWork& w = goalWork;
    w.ar.assign(x.begin(), x.begin() + p);
    w.ma.assign(x.begin() + p, x.end());
    const std::vector<double>& targets = libtarvex_arimafit_desired_ac;
    const unsigned K = static_cast<unsigned>(targets.size());

    try {
        double sum = 0.0;
        if (K > 0) {
            // The autocorrelations of the model ARIMA(ar, ma, 0, 0, 1, 0).
            arma_autocovariances(w.ar, w.ma, 1.0, K, &w.autocovariances, &w.gamma);
            const double g0 = w.gamma[0];
            for (unsigned k = 1; k <= K; ++k) {
                const double r = w.gamma[k] / g0;
                const double t = targets[k - 1];
                // A relative error has no meaning for a target of 0.
                const double e = (t == 0.0) ? r - t : r / t - 1.0;
                sum += e * e;
            }
        }
        if (p > 0) {
            // Roots of 1 - x_1 z - ... - x_p z^p, highest power first.
            w.polyRe.resize(std::size_t(p) + 1);
            for (unsigned i = 0; i < p; ++i) w.polyRe[i] = -w.ar[p - 1 - i];
            w.polyRe[p] = 1.0;
            w.polyIm.assign(std::size_t(p) + 1, 0.0);
            cpoly(w.polyRe, w.polyIm, &w.rootsRe, &w.rootsIm);
            double rootSum = 0.0;
            for (std::size_t i = 0; i < w.rootsRe.size(); ++i) {
                const double d = std::min(0.0, cmod(w.rootsRe[i], w.rootsIm[i]) - 1.0 - kMachineEpsilon);
                rootSum += d * d;
            }
            if (rootSum > 0) {
                double& penalty = libtarvex_arimafit_arma_penalty;
                const double term = penalty * rootSum;
                sum += term;
                if (term > 0) penalty = std::min(penalty * 10.0, kMaxPenalty);
            }
        }
        return sum;
    } catch (const Exception&) {
        // A point where the model cannot be evaluated is never the best one.
        return std::numeric_limits<double>::infinity();
    }
}

ARIMA* fit_arma_model(std::vector<double> targets, unsigned int p, unsigned int q) {
    libtarvex_arimafit_desired_ac = std::move(targets);
    libtarvex_arimafit_arma_dim = std::make_pair(p, q);
    libtarvex_arimafit_arma_penalty = 1.0;
    if (p == 0 && q == 0) return construct_arma_model(std::vector<double>(), 0, 0);

    // The AR coefficients start with the sum 0.8; the MA coefficients take
    // the same value (0.8 / q each in a pure MA fit).
    const double start = kStartSum / static_cast<double>(p > 0 ? p : q);
    std::vector<double> best;
    double fmin = 0.0;
    int fail = 0;
    int count = 0;
    nmmin(std::vector<double>(std::size_t(p) + q, start), &best, &fmin, arma_sum_of_squares, &fail, &count,
          kFitSearchSettings);
    ARIMA* fitted = construct_arma_model(best, p, q);
    warnIfDoubtful(*fitted, libtarvex_arimafit_desired_ac, p, q);
    return fitted;
}

}  // namespace ARIMAFit

}  // namespace tarvex
