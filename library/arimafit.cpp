#include "arimafit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arima.h"
#include "libtarvex_settings.h"
#include "misc_numerical.h"
#include "misc_optim.h"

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
// Settings of the minimisation: an absolute tolerance below every value of
// the non-negative goal, so that only the relative test and the count stop it.
const double kAbsTol = -1e17;
const double kRelTol = 1e-17;
const double kReflection = 1.0;
const double kContraction = 0.5;
const double kExpansion = 2.0;
const unsigned kMaxEvaluations = 10000;
// Sum of the AR coefficients at the start point.
const double kStartSum = 0.8;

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
    nmmin(std::vector<double>(std::size_t(p) + q, start), &best, &fmin, arma_sum_of_squares, &fail, kAbsTol,
          kRelTol, kReflection, kContraction, kExpansion, &count, kMaxEvaluations);
    return construct_arma_model(best, p, q);
}

}  // namespace ARIMAFit

}  // namespace tarvex
