#include "correlated/discrete_map.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "correlated/arta.h"
#include "correlated/copula_integral.h"
#include "foundation/misc_numerical_dist.h"
#include "process/dist.h"

namespace tarvex {
namespace discrete_detail {

namespace {

// Shares of the variance that the truncations may leave out: the jumps
// beyond the last one kept and the pairs outside the band (kShare), the
// Hermite series beyond its last term (kSeriesShare: each factor of 10 less
// would cost 2.3 / (1 - |rho|) more terms where the steps' share of the
// series is above it, near |rho| = 1).
const double kShare = 1e-9;
const double kSeriesShare = 1e-6;
// Rounding allowance of Var - sum b_n^2 (both sums hold some 1e-15 of Var).
const double kRounding = 1e-12;
// Hermite coefficients formed before any choice, and the most ever formed.
const std::size_t kFirstTerms = 64;
const std::size_t kMostTerms = 1u << 18;
// Cost of one probability of the band in steps of the Hermite recurrence
// (some 450 ns against 1.2 ns near |rho| = 1, measured).
const double kPairCost = 400.0;
// Below this success probability the geometric law maps as the exponential.
const double kSmallestStep = 1e-4;

const double kInvSqrtTwoPi = 0.3989422804014327;

// D(a, b; r) = P(Z1 <= min(a, b), Z2 > max(a, b)) at correlation r.
double straddle(double a, double b, double r) {
    if (a > b) std::swap(a, b);
    return mvbvu(-a, b, -r);
}

}  // namespace

StepScoreMap::StepScoreMap(std::vector<double> up, std::vector<double> low)
    : upper(std::move(up)), lower(std::move(low)) {
    const std::size_t n = upper.size();
    z.resize(n);
    // The side of the smaller tail keeps the digits of the score.
    for (std::size_t k = 0; k < n; ++k) z[k] = (upper[k] < 0.5) ? -as::ppnd16(upper[k]) : as::ppnd16(lower[k]);
    // Var = sum_k Q_k P_k + 2 sum_(k < l) Q_l P_k (C at rho = 1 is
    // Q_max(k, l) - Q_k Q_l).
    double before = 0.0;  // sum of P_k for k < l
    for (std::size_t l = 0; l < n; ++l) {
        var += upper[l] * (lower[l] + 2.0 * before);
        before += lower[l];
    }
    // C at rho = -1 is P(a < Z < -b) - Q_k Q_l = -min(Q_k Q_l, P_k P_l); in
    // row k the product of the lower tails is the smaller one for the first
    // l, up to the first l where Q_k Q_l <= P_k P_l (Q_l / P_l falls in l).
    std::vector<double> lowerBefore(n + 1, 0.0), upperFrom(n + 1, 0.0);
    for (std::size_t l = 0; l < n; ++l) lowerBefore[l + 1] = lowerBefore[l] + lower[l];
    for (std::size_t l = n; l-- > 0;) upperFrom[l] = upperFrom[l + 1] + upper[l];
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t first = 0, last = n;  // the first l of the upper products
        while (first < last) {
            const std::size_t middle = first + (last - first) / 2;
            if (upper[k] * upper[middle] <= lower[k] * lower[middle])
                last = middle;
            else
                first = middle + 1;
        }
        lowest -= lower[k] * lowerBefore[first] + upper[k] * upperFrom[first];
    }
}

void StepScoreMap::extendHermite(std::size_t count) {
    const std::size_t jumpCount = z.size();
    if (coefficient.empty()) {
        psiBefore.assign(jumpCount, 0.0);
        psiNow.resize(jumpCount);
        for (std::size_t k = 0; k < jumpCount; ++k) psiNow[k] = kInvSqrtTwoPi * std::exp(-0.5 * z[k] * z[k]);
    }
    // Term by term: b_n collects psi_(n-1) over the jumps (in four running
    // sums taken in a fixed order, so that every b_n is the same however the
    // coefficients are extended), then every jump steps on to
    // psi_n = (z psi_(n-1) - sqrt(n - 1) psi_(n-2)) / sqrt(n).
    for (std::size_t n = coefficient.size() + 1; n <= count; ++n) {
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t k = 0;
        for (; k + 4 <= jumpCount; k += 4)
            for (std::size_t j = 0; j < 4; ++j) s[j] += psiNow[k + j];
        for (; k < jumpCount; ++k) s[0] += psiNow[k];
        const double b = ((s[0] + s[1]) + (s[2] + s[3])) / std::sqrt(static_cast<double>(n));
        coefficient.push_back(b * b);
        partial.push_back((partial.empty() ? 0.0 : partial.back()) + b * b);
        const double scale = 1.0 / std::sqrt(static_cast<double>(n));
        const double back = std::sqrt(static_cast<double>(n - 1)) * scale;
        double* before = psiBefore.data();
        double* now = psiNow.data();
        const double* x = z.data();
        for (std::size_t j = 0; j < jumpCount; ++j) {
            const double next = x[j] * now[j] * scale - back * before[j];
            before[j] = now[j];
            now[j] = next;
        }
    }
}

std::size_t StepScoreMap::hermiteTerms(double rho, std::size_t limit) {
    const double r = std::fabs(rho);
    const double allowed = kSeriesShare * var;
    double power = r;  // |rho|^(n + 1) at term n
    for (std::size_t n = 1; n <= limit; ++n) {
        if (n > coefficient.size()) extendHermite(std::min(limit, std::max<std::size_t>(2 * coefficient.size(), n)));
        power *= r;
        const double rest = std::max(var - partial[n - 1], 0.0) + kRounding * var;
        if (power * rest <= allowed) return n;
    }
    return 0;
}

double StepScoreMap::hermiteCovariance(double rho) {
    std::size_t terms = hermiteTerms(rho, kMostTerms);
    if (terms == 0) terms = kMostTerms;
    double sum = 0.0, power = 1.0;
    for (std::size_t n = 1; n <= terms; ++n) {
        power *= rho;
        sum += power * coefficient[n - 1];
    }
    return sum;
}

double StepScoreMap::bandReach(double rho) const {
    const double r = std::fabs(rho);
    const double spread = std::sqrt(2.0 * (1.0 - r));
    const double pairs = static_cast<double>(z.size()) * static_cast<double>(z.size());
    // Every pair beyond the reach is below Q(reach / spread), and all of them
    // together below kShare of the variance.
    const double each = std::max(kShare * var / pairs, 1e-300);
    return -spread * as::ppnd16(each);
}

std::size_t StepScoreMap::bandPairs(double rho) const {
    const double reach = bandReach(rho);
    std::size_t pairs = 0;
    for (std::size_t k = 0; k < z.size(); ++k) {
        if (rho > 0.0) {
            pairs += static_cast<std::size_t>(std::upper_bound(z.begin() + k, z.end(), z[k] + reach) - (z.begin() + k));
        } else {
            const auto from = std::max(z.begin() + k, std::lower_bound(z.begin(), z.end(), -z[k] - reach));
            const auto to = std::upper_bound(z.begin(), z.end(), -z[k] + reach);
            if (to > from) pairs += static_cast<std::size_t>(to - from);
        }
    }
    return pairs;
}

double StepScoreMap::bandCovariance(double rho) const {
    const double reach = bandReach(rho);
    const double r = std::fabs(rho);
    double sum = 0.0;
    for (std::size_t k = 0; k < z.size(); ++k) {
        double row = 0.0;
        if (rho > 0.0) {
            const auto to = std::upper_bound(z.begin() + k, z.end(), z[k] + reach);
            for (auto l = z.begin() + k; l != to; ++l) row += (l == z.begin() + k ? 1.0 : 2.0) * straddle(z[k], *l, r);
        } else {
            // The pairs (k, l) and (l, k) have the same probability
            // (D(a, -b) = D(b, -a)): l from k on, twice off the diagonal.
            const auto from = std::max(z.begin() + k, std::lower_bound(z.begin(), z.end(), -z[k] - reach));
            const auto to = std::upper_bound(z.begin(), z.end(), -z[k] + reach);
            for (auto l = from; l < to; ++l) row += (l == z.begin() + k ? 1.0 : 2.0) * straddle(z[k], -*l, r);
        }
        sum += row;
    }
    return (rho > 0.0) ? var - sum : lowest + sum;
}

double StepScoreMap::covariance(double rho) {
    if (rho >= 1.0) return var;
    if (rho <= -1.0) return lowest;
    if (z.empty() || rho == 0.0) return 0.0;
    extendHermite(kFirstTerms);
    if (hermiteTerms(rho, kFirstTerms) > 0) return hermiteCovariance(rho);
    // The terms the series needs at most, from the rest after the first ones
    // (the rest only shrinks), against the probabilities of the band.
    const double rest = std::max(var - partial[kFirstTerms - 1], 0.0) + kRounding * var;
    const double terms = std::ceil(std::log(kSeriesShare * var / rest) / std::log(std::fabs(rho)));
    const double hermiteCost = terms * static_cast<double>(z.size());
    const double bandCost = kPairCost * static_cast<double>(bandPairs(rho));
    if (terms < static_cast<double>(kMostTerms) && hermiteCost <= bandCost &&
        hermiteTerms(rho, static_cast<std::size_t>(terms) + 1) > 0)
        return hermiteCovariance(rho);
    return bandCovariance(rho);
}

bool hasStepMap(const Dist& marginal) { return marginal.getType() == DIST_GEOMETRIC; }

namespace {

// The jumps of a geometric law: Q_k = (1 - p)^k and 1 - Q_k from
// k ln(1 - p), while the pairs beyond could hold kShare of the variance:
// sum_(n > K) (2n - 1) q^n = q^K (2 K p + 2 - p) (1 - p) / p^2.
StepScoreMap geometricMap(double p) {
    std::vector<double> upper, lower;
    const double logQ = std::log1p(-p);
    for (std::size_t k = 1; p < 1.0; ++k) {
        const double t = static_cast<double>(k) * logQ;
        upper.push_back(std::exp(t));
        lower.push_back(-std::expm1(t));
        if (upper.back() * (2.0 * static_cast<double>(k) * p + 2.0 - p) <= kShare) break;
    }
    return StepScoreMap(std::move(upper), std::move(lower));
}

}  // namespace

std::vector<double> stepMapCorrelations(Dist& marginal, std::vector<double> rhos) {
    const double p = static_cast<const Geometric&>(marginal).getP();
    if (p < kSmallestStep) {
        Exponential unit(1.0);
        return arta_process_compute_autocorrelations(&unit, std::move(rhos));
    }
    // The jumps and Hermite coefficients of the last law, kept: the map of one
    // law is asked for value by value (an ARTA fit's table, a summary's lags).
    static std::unique_ptr<StepScoreMap> kept;
    static double keptP = 0.0;
    if (!kept || keptP != p) {
        kept.reset();
        kept.reset(new StepScoreMap(geometricMap(p)));
        keptP = p;
    }
    const double variance = marginal.getProperties(0).variance;
    const double lowest = kept->lowestCovariance() / variance;
    for (double& r : rhos) {
        if (std::fabs(r) <= copula_detail::kNegligibleCorrelation) {
            r = 0.0;
            continue;
        }
        r = copula_detail::clampCorrelation(kept->covariance(r) / variance, lowest);
    }
    return rhos;
}

}  // namespace discrete_detail
}  // namespace tarvex
