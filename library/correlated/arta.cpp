#include "correlated/arta.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

#include "correlated/arima.h"
#include "correlated/copula_integral.h"
#include "correlated/discrete_map.h"
#include "correlated/distribution_grid.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical.h"
#include "foundation/misc_numerical_dist.h"
#include "foundation/misc_string.h"
#include "process/dist.h"

namespace tarvex {

Dist* arta_process_compute_autocorrelation_double_integral_dist = nullptr;
double arta_process_compute_autocorrelation_double_integral_acorr = 0.0;
double arta_process_compute_autocorrelation_double_integral_val = 0.0;
unsigned int arta_process_compute_joint_moments_k = 0;
unsigned int arta_process_compute_joint_moments_l = 0;
bool arta_marginal_memo_enabled = true;

namespace {

const char* const kModule = "arta";
const char* const kNotArta = "Not an ARTA model.";
const char* const kInvalidArta = "Invalid ARTA model.";
const char* const kOutputFormat = "Output format not supported for ARTA models.";

using copula_detail::kNegligibleCorrelation;
// Steps of the grid of computeDistribution.
const unsigned kDistributionSteps = 100;
// Lowest grid point for an exponential marginal.
const double kExponentialLowest = 0.0001;
// Lags shown by getSummary().
const unsigned kSummaryLags = 5;
const double kPi = 3.14159265358979323846;

// g(z) = F^-1(Phi(z)) of a variate: the family's own quantile of the normal
// probability. The integrals use the transform of copula_detail::ScoreQuantile
// instead, which keeps the far tails.
inline double transform(Dist* marginal, double z) { return marginal->evalInverseCDF(as::alnorm(z, false)); }

// x^n as std::pow gives it; the powers 0 and 1, which pow returns exactly
// (1 and x), skip the call.
inline double power(double x, unsigned n) {
    if (n == 1) return x;
    if (n == 0) return 1.0;
    return std::pow(x, static_cast<double>(n));
}

// The integrals' data beside the named state: the memo of g at the nodes (or
// null), the change of variable of the current pass, the spread
// s = sqrt(1 - rho^2) of the inner variable and what the outer integrand
// subtracts from g(z1)^l (the marginal's mean for the correlation map, 0 for
// a joint moment).
copula_detail::NodeMemo* integralMemo = nullptr;
const copula_detail::ScoreQuantile* integralTransform = nullptr;
std::size_t integralVariable = 0;
double integralSpread = 0.0;
double integralCentre = 0.0;
// Evaluations of the inner integrand spent on the current map value.
std::uint64_t integralSpent = 0;

// The inner evaluations that one value of the map or one joint moment may
// spend, so that no integral runs without bound. A value whose rows settle
// spends some 1e4 to 1e5 (exponential, gamma, Erlang, triangular laws, a
// Weibull law of shape 0.3), 1.8e6 for a Weibull law of shape 0.15 and 2.1e7
// for a Johnson SB law of gamma 0 and delta 0.01, the most of the laws at the
// bounds below; where the rows of both levels run to their last one it
// would spend up to 3.2e9 (a Johnson SB law of gamma 3 and delta 0.01 took a
// minute to fit, one of gamma 9 and delta 0.1 did not end in 400 s). At
// 3e7 a value takes about a second (four for the gamma quantile), and a fit
// asks for at most the 129 nodes of its table.
const std::uint64_t kEvaluationBudget = 30000000;

[[noreturn]] void refuseUnsettledMap() {
    const Dist* marginal = arta_process_compute_autocorrelation_double_integral_dist;
    throw Exception(kModule, __LINE__,
                    "The ARTA map of the " + Dist::getDistType(marginal->getType()) +
                        " marginal cannot be integrated: its integrals do not settle within " +
                        std::to_string(kEvaluationBudget) + " evaluations.");
}

// W(t) g(z2)^k at z2 = rho z1 + s S(t).
double innerIntegrand(double t, std::vector<double>) {
    if (++integralSpent > kEvaluationBudget) refuseUnsettledMap();
    const copula_detail::LinePoint w = copula_detail::linePoint(integralVariable, t);
    if (w.weight == 0.0) return 0.0;
    const double z2 = arta_process_compute_autocorrelation_double_integral_acorr *
                          arta_process_compute_autocorrelation_double_integral_val +
                      integralSpread * w.z;
    return w.weight * power((*integralTransform)(z2), arta_process_compute_joint_moments_k);
}

// W(t) (g(z1)^l - centre) times the inner integral at z1 = S(t).
double outerIntegrand(double t, std::vector<double>) {
    const copula_detail::LinePoint p = copula_detail::linePoint(integralVariable, t);
    if (p.weight == 0.0) return 0.0;
    const double z1 = p.z;
    arta_process_compute_autocorrelation_double_integral_val = z1;
    const copula_detail::ScoreQuantile& g = *integralTransform;
    const double g1 =
        (integralMemo == nullptr) ? g(z1) : integralMemo->value(integralVariable, t, [&g, z1] { return g(z1); });
    const double factor = p.weight * (power(g1, arta_process_compute_joint_moments_l) - integralCentre);
    // Where the factor is 0 (g(z1) = 0 in the lower tail of a marginal
    // bounded by 0, for a joint moment) the inner integral is not needed.
    if (factor == 0.0) return 0.0;
    return factor * RombergIteration(-copula_detail::kLimit, copula_detail::kLimit, innerIntegrand,
                                     std::vector<double>(), copula_detail::kTolerance);
}

// W(t) (g(z) - centre)^k at z = S(t), k the named l.
double momentIntegrand(double t, std::vector<double>) {
    const copula_detail::LinePoint p = copula_detail::linePoint(integralVariable, t);
    if (p.weight == 0.0) return 0.0;
    return p.weight * power((*integralTransform)(p.z) - integralCentre, arta_process_compute_joint_moments_l);
}

// W(t) (g(z) - centre) g(z) at z = S(t): the outer integrand of the
// correlation map at rho = 1, where the inner integral is g(z).
double diagonalIntegrand(double t, std::vector<double>) {
    const copula_detail::LinePoint p = copula_detail::linePoint(integralVariable, t);
    if (p.weight == 0.0) return 0.0;
    const double g = (*integralTransform)(p.z);
    return p.weight * (g - integralCentre) * g;
}

// E[(g(Z) - centre)^k] over the whole normal line, by the rule of the
// correlation integrals (one level), agreed within the tolerance relative to
// the larger form.
double scoreMoment(const copula_detail::ScoreQuantile& g, unsigned k, double centre) {
    integralTransform = &g;
    integralCentre = centre;
    arta_process_compute_joint_moments_l = k;
    return copula_detail::agreedIntegral(
        [](std::size_t v) {
            integralVariable = v;
            return RombergIteration(-copula_detail::kLimit, copula_detail::kLimit, momentIntegrand,
                                    std::vector<double>(), copula_detail::kTolerance);
        },
        [](double a, double b) { return copula_detail::kTolerance * std::max(std::fabs(a), std::fabs(b)); });
}

// The shapes from which a gamma law (Erlang, chi-square) has the normal
// limit form of the map and a Weibull law the transform of
// ScoreQuantile::weibullSpread (see arta.h); they keep the integrals of
// every smaller shape as they were.
const double kNormalGammaShape = 1e6;
const double kNarrowWeibullShape = 1e6;

// The shape of a gamma, Erlang or chi-square marginal (k / 2 for k degrees),
// 0 for any other law.
double gammaShape(const Dist& marginal) {
    switch (marginal.getType()) {
        case DIST_GAMMA: return static_cast<const Gamma&>(marginal).getAlpha();
        case DIST_ERLANG: return static_cast<double>(static_cast<const Erlang&>(marginal).getPhases());
        case DIST_CHISQUARE: return 0.5 * static_cast<double>(static_cast<const ChiSquare&>(marginal).getK());
        default: return 0.0;
    }
}

bool normalGamma(const Dist& marginal) { return gammaShape(marginal) >= kNormalGammaShape; }

bool narrowWeibull(const Dist& marginal) {
    return marginal.getType() == DIST_WEIBULL && static_cast<const Weibull&>(marginal).getAlpha() >= kNarrowWeibullShape;
}

// The delta from which a Johnson SB law is integrated through
// ScoreQuantile::johnsonSBSpread.
const double kNarrowJohnsonDelta = 1e4;

bool narrowJohnsonSB(const Dist& marginal) {
    if (marginal.getType() != DIST_JOHNSON) return false;
    const Johnson& j = static_cast<const Johnson&>(marginal);
    return j.getJohnsonType() == JOHNSON_SB && j.getDelta() >= kNarrowJohnsonDelta;
}

// The map does not change when the marginal is moved, and a triangular law
// is integrated from its location a: the covariance E[(X1 - m) X2] of a law
// far from 0 compared with its width would cancel to nothing (a triangular
// law on [1e15, 1e15 + 1] lost every digit of its map).
bool movedLaw(const Dist& marginal) {
    return marginal.getType() == DIST_TRIANGULAR && static_cast<const Triangular&>(marginal).getA() != 0.0;
}

// Nor does the map change when the law is scaled or mirrored, and a Johnson
// SB law (of delta below the narrow bound) is integrated as the standard
// law s((z - |gamma|) / delta), s the logistic function: xi + lambda s(w) is
// an affine function of it for gamma >= 0, and for gamma < 0 of its value
// at the score -z (s(-w) = 1 - s(w)). So a law far from 0 keeps the map it
// has at 0, a law of scale 1e-160 that of scale 1 (its products were
// subnormal numbers and its map wrong), and a law and its mirror image have
// one map to the last digit: the values of a law of gamma < 0 lie near its
// upper end, where the covariance of values within 1e-7 of it cancelled to
// nothing next to the mean (SB(-9, 0.5) had a map of 1.23 at base
// correlation 1 where SB(9, 0.5) had 1).
bool standardisedJohnsonSB(const Dist& marginal) {
    if (marginal.getType() != DIST_JOHNSON || narrowJohnsonSB(marginal)) return false;
    const Johnson& j = static_cast<const Johnson&>(marginal);
    return j.getJohnsonType() == JOHNSON_SB && (j.getXi() != 0.0 || j.getLambda() != 1.0 || j.getGamma() < 0.0);
}

// Whether the map integrates another transform than the law's own.
bool spreadTransform(const Dist& marginal) {
    return narrowWeibull(marginal) || narrowJohnsonSB(marginal) || movedLaw(marginal) ||
           standardisedJohnsonSB(marginal);
}

// The laws whose map the integrals cannot settle in bounded time: a Weibull
// law of shape below 0.15 has a tail so heavy (a coefficient of variation of
// 47 at 0.15, 430 at 0.1) that both Romberg levels run to their last row
// (the fit took 7 s at shape 0.1, 147 s at 0.07, 1000 s at 0.05), and a
// Johnson SB law of delta below 0.01 is all but a law on two points, whose
// step the rows do not settle either (a fit of 30 lags took 15 s at delta
// 1e-3 and 68 s at 1e-4). At the bounds a fit of 30 lags takes about a
// second for the Weibull law and for the SB law of gamma 0, whose step lies
// on the middle node of every row; a step away from it settles more slowly
// (12 s at gamma -0.05, delta 0.01), and one far in a tail (gamma 3 at delta
// 0.01, gamma 9 at delta 0.1) takes a minute and more.
const double kLeastWeibullShape = 0.15;
const double kLeastJohnsonSBDelta = 0.01;

void requireIntegrableMarginal(const Dist& marginal) {
    if (marginal.getType() == DIST_WEIBULL && !(static_cast<const Weibull&>(marginal).getAlpha() >= kLeastWeibullShape))
        throw Exception(kModule, __LINE__,
                        "The ARTA map takes a Weibull marginal of shape 0.15 or more: the integrals of a heavier "
                        "tail do not settle.");
    if (marginal.getType() == DIST_JOHNSON) {
        const Johnson& j = static_cast<const Johnson&>(marginal);
        if (j.getJohnsonType() == JOHNSON_SB && !(j.getDelta() >= kLeastJohnsonSBDelta))
            throw Exception(kModule, __LINE__,
                            "The ARTA map takes a Johnson SB marginal of delta 0.01 or more: the integrals of a "
                            "law this close to two points do not settle.");
    }
}

// How far the integrated map may miss 1 at base correlation 1, where it is
// the variance of the transform over the law's variance: ten times the
// tolerance of the integrals. Beyond it the integrals have missed where the
// law's mass lies (a gamma law of shape 1e-6 holds it above the normal
// score 4.7, where the first rows see only zeros and stop on them) and no
// value of the map can be trusted.
const double kMissAtOne = 1e-3;

// The map of a gamma law of shape a >= kNormalGammaShape: with h the
// standardised quantile of the normal score and b_k its Hermite
// coefficients, the map is sum_k b_k^2 rho^k (sum b_k^2 = 1); h = z +
// (z^2 - 1) / (3 sqrt(a)) + O(1 / a) gives b_2^2 = 2 / (9 a) + O(1 / a^2)
// and b_k^2 = O(1 / a^2) for k >= 3, so the map is
// rho + (2 / (9 a)) (rho^2 - rho) within 0.1 / a^2 (1e-13 at the smallest
// such shape).
double normalGammaCorrelation(double shape, double rho) {
    return rho + (2.0 / (9.0 * shape)) * (rho * rho - rho);
}

// The transform that the map integrates: the marginal's own, or for a
// Weibull law of large shape and a Johnson SB law of large delta an affine
// function of it that keeps its digits, for a moved triangular law the
// transform from its location, for any other SB law the standard one.
copula_detail::ScoreQuantile mapTransform(Dist& marginal) {
    if (narrowWeibull(marginal))
        return copula_detail::ScoreQuantile::weibullSpread(static_cast<const Weibull&>(marginal).getAlpha());
    if (narrowJohnsonSB(marginal)) {
        const Johnson& j = static_cast<const Johnson&>(marginal);
        return copula_detail::ScoreQuantile::johnsonSBSpread(std::fabs(j.getGamma()), j.getDelta());
    }
    if (standardisedJohnsonSB(marginal)) {
        const Johnson& j = static_cast<const Johnson&>(marginal);
        return copula_detail::ScoreQuantile::johnsonSB(std::fabs(j.getGamma()), j.getDelta());
    }
    if (movedLaw(marginal)) return copula_detail::ScoreQuantile(marginal).withoutLocation();
    return copula_detail::ScoreQuantile(marginal);
}

// The memo of the scope open for the marginal, if any: it holds the values
// of the map's transform.
copula_detail::NodeMemo* openMemo(Dist* marginal) {
    copula_detail::NodeMemoScope* scope = copula_detail::NodeMemoScope::active(marginal);
    return (scope != nullptr) ? scope->memo() : nullptr;
}

// E[(g(Z1)^l - centre) g(Z2)^k] under the changes of variable, agreed within
// allowed(a, b), with the transform g of the marginal and the memo of its
// values (or null).
template <class Allowed>
double nestedIntegral(Dist* marginal, const copula_detail::ScoreQuantile& g, copula_detail::NodeMemo* memo, double rho,
                      unsigned k, unsigned l, double centre, const Allowed& allowed) {
    integralMemo = memo;
    arta_process_compute_autocorrelation_double_integral_dist = marginal;
    arta_process_compute_autocorrelation_double_integral_acorr = rho;
    arta_process_compute_joint_moments_k = k;
    arta_process_compute_joint_moments_l = l;
    integralSpread = copula_detail::conditionalSpread(rho);
    integralCentre = centre;
    integralTransform = &g;
    integralSpent = 0;
    return copula_detail::agreedIntegral(
        [](std::size_t v) {
            integralVariable = v;
            return RombergIteration(-copula_detail::kLimit, copula_detail::kLimit, outerIntegrand,
                                    std::vector<double>(), copula_detail::kTolerance);
        },
        allowed);
}

// E[X1^k X2^l]; the two first forms agree when they are within the
// tolerance of each other relative to the larger.
double jointMomentIntegral(Dist* marginal, double rho, unsigned k, unsigned l) {
    const copula_detail::ScoreQuantile g(*marginal);
    // A memo of the map's transform holds other values than g's.
    copula_detail::NodeMemo* memo = spreadTransform(*marginal) ? nullptr : openMemo(marginal);
    return nestedIntegral(marginal, g, memo, rho, k, l, 0.0, [](double a, double b) {
        return copula_detail::kTolerance * std::max(std::fabs(a), std::fabs(b));
    });
}

// The correlation (E[X1 X2] - m^2) / v at rho, integrated as the covariance
// E[(X1 - m) X2] / v (so that the relative test of the outer level applies to
// the covariance, not to the raw moment, which exceeds it by m^2) and kept
// within [c(-1), 1]; c(-1) is formed when a value falls below 0
// (c(-1) <= c(0) = 0), and kept in the open scope.
double mappedCorrelation(Dist* marginal, const copula_detail::ScoreQuantile& g, double rho, double mean,
                         double variance) {
    const auto correlation = [&](double r) {
        return nestedIntegral(marginal, g, openMemo(marginal), r, 1, 1, mean,
                              [variance](double, double) { return copula_detail::kTolerance * variance; }) /
               variance;
    };
    const double c = correlation(rho);
    if (c >= 0.0) return std::min(c, 1.0);
    copula_detail::NodeMemoScope* scope = copula_detail::NodeMemoScope::active(marginal);
    double lowest = (scope != nullptr) ? scope->lowest : std::nan("");
    if (std::isnan(lowest)) {
        lowest = (rho == -1.0) ? c : correlation(-1.0);
        if (scope != nullptr) scope->lowest = lowest;
    }
    return copula_detail::clampCorrelation(c, lowest);
}

// Refuses the marginal when its integrated map at rho = 1 misses 1 by more
// than kMissAtOne; checked once in the open scope of the marginal.
void requireMapOne(Dist* marginal, const copula_detail::ScoreQuantile& g, double mean, double variance) {
    copula_detail::NodeMemoScope* scope = copula_detail::NodeMemoScope::active(marginal);
    if (scope != nullptr && scope->checkedAtOne) return;
    // At rho = 1 the inner integral is g(z1) itself: the map is the outer
    // level alone, E[(g(Z) - m) g(Z)] / v, under the same rule and test.
    integralTransform = &g;
    integralCentre = mean;
    const double c = copula_detail::agreedIntegral(
                         [](std::size_t v) {
                             integralVariable = v;
                             return RombergIteration(-copula_detail::kLimit, copula_detail::kLimit,
                                                     diagonalIntegrand, std::vector<double>(),
                                                     copula_detail::kTolerance);
                         },
                         [variance](double, double) { return copula_detail::kTolerance * variance; }) /
                     variance;
    if (!(std::fabs(c - 1.0) <= kMissAtOne))
        throw Exception(kModule, __LINE__,
                        "The ARTA map of the " + Dist::getDistType(marginal->getType()) +
                            " marginal cannot be integrated: its value at base correlation 1 is " + toString(c) +
                            ", not 1.");
    if (scope != nullptr) scope->checkedAtOne = true;
}

// The map of a marginal g(Z) = e^(a + b Z) (lognormal, Johnson SL) in closed
// form, (e^(b^2 rho) - 1) / (e^(b^2) - 1): Cov[e^(bZ1), e^(bZ2)] =
// e^(b^2) (e^(b^2 rho) - 1). Beyond b^2 = 700 the ratio is e^(b^2 (rho - 1))
// to the last digit (the two ones are below 1e-300 of the powers); below
// b^2 = 1e-300 (b^2 underflows for b below 1e-154) it is rho, within a
// relative b^2 / 2.
double exponentialScoreCorrelation(double b, double rho) {
    const double b2 = b * b;
    if (b2 < 1e-300) return rho;
    if (b2 < 700.0) return std::expm1(b2 * rho) / std::expm1(b2);
    return std::exp(b2 * (rho - 1.0));
}

// The map of a Johnson SU marginal xi + lambda sinh((Z - gamma) / delta) in
// closed form. With L = 1 / delta^2 and O = gamma / delta, from
// E[cosh(Y)] = cosh(mu) e^(s^2 / 2) for Y normal (mu, s^2) applied to the sum
// and the difference of the two scores:
//   Cov = cosh(2 O) e^((1 + rho) L) / 2 - e^((1 - rho) L) / 2 - sinh(O)^2 e^L
//       = e^L (sinh(rho L) + sinh(O)^2 (e^(rho L) - 1))
// (cosh(2 O) = 1 + 2 sinh(O)^2), and the variance is the covariance at
// rho = 1. Divided by e^L cosh(O)^2:
//   map = (sinh(rho L) / cosh(O)^2 + tanh(O)^2 expm1(rho L)) /
//         (sinh(L) / cosh(O)^2 + tanh(O)^2 expm1(L)),
// whose two terms have one sign, so that no digits cancel where the three
// exponentials of the covariance are all near 1 (a large delta, whose law
// is near a normal one). Beyond L = 700 the hyperbolic terms are divided by
// e^L as well; below L = 1e-300 (L underflows for delta beyond 1e154) the
// map is rho, within a relative L.
double sinhScoreCorrelation(double gamma, double delta, double rho) {
    const double l = 1.0 / (delta * delta);
    if (l < 1e-300) return rho;
    const double c = std::cosh(gamma / delta), t = std::tanh(gamma / delta);
    const double sech2 = 1.0 / (c * c);  // 0 where cosh(O)^2 overflows
    const double tanh2 = t * t;
    if (l <= 700.0)
        return (sech2 * std::sinh(rho * l) + tanh2 * std::expm1(rho * l)) /
               (sech2 * std::sinh(l) + tanh2 * std::expm1(l));
    // e^-L sinh(rho L), e^-L expm1(rho L) and the same at rho = 1.
    const double up = std::exp((rho - 1.0) * l);
    const double top = sech2 * 0.5 * (up - std::exp(-(1.0 + rho) * l)) + tanh2 * (up - std::exp(-l));
    const double bottom = sech2 * 0.5 * -std::expm1(-2.0 * l) + tanh2 * -std::expm1(-l);
    return top / bottom;
}

}  // namespace

// ---------------------------------------------------------------------------
// Autocorrelation map

ARTAMemoSetting::ARTAMemoSetting(bool enabled) : previous(arta_marginal_memo_enabled) {
    arta_marginal_memo_enabled = enabled;
}

ARTAMemoSetting::~ARTAMemoSetting() { arta_marginal_memo_enabled = previous; }

double arta_process_compute_autocorrelation_joint_moments(Dist* marginal, double rho, unsigned int k,
                                                          unsigned int l) {
    if (marginal == nullptr) throw Exception(kModule, __LINE__, kMsgNoMarginal);
    if (!copula_detail::validCorrelation(rho)) throw Exception(kModule, __LINE__, kMsgInvalidBaseCorrelation);
    requireIntegrableMarginal(*marginal);
    return jointMomentIntegral(marginal, rho, k, l);
}

bool copula_detail::hasClosedFormMap(const Dist& marginal) {
    switch (marginal.getType()) {
        case DIST_NORMAL:
        case DIST_UNIFORM:
        case DIST_LOGNORMAL:
            return true;
        case DIST_JOHNSON:
            return static_cast<const Johnson&>(marginal).getJohnsonType() != JOHNSON_SB;
        default:
            return normalGamma(marginal);
    }
}

std::vector<double> arta_process_compute_autocorrelations(Dist* marginal, std::vector<double> rhos) {
    if (marginal == nullptr) throw Exception(kModule, __LINE__, kMsgNoMarginal);
    switch (marginal->getType()) {
        case DIST_NORMAL:
            return rhos;
        case DIST_UNIFORM:
            for (double& r : rhos) r = (6.0 / kPi) * std::asin(r / 2.0);
            return rhos;
        default:
            break;
    }
    for (double r : rhos)
        if (!copula_detail::validCorrelation(r)) throw Exception(kModule, __LINE__, kMsgInvalidBaseCorrelation);
    // The laws of an explicit normal score have the map in closed form; the
    // quadrature, over a normal line that ends near |z| = 10, would miss the
    // far tail where their second moment lies once it is heavy (lognormal
    // sigma above 3.5, Johnson delta below 0.3).
    const auto closedForm = [&rhos](const std::function<double(double)>& map) {
        for (double& r : rhos) r = (std::fabs(r) <= kNegligibleCorrelation) ? 0.0 : map(r);
        return rhos;
    };
    if (marginal->getType() == DIST_LOGNORMAL) {
        const double sigma = static_cast<const Lognormal*>(marginal)->getSigma();
        return closedForm([sigma](double r) { return exponentialScoreCorrelation(sigma, r); });
    }
    if (marginal->getType() == DIST_JOHNSON) {
        const Johnson* johnson = static_cast<const Johnson*>(marginal);
        const double gamma = johnson->getGamma();
        const double delta = johnson->getDelta();
        switch (johnson->getJohnsonType()) {
            case JOHNSON_SN: return rhos;  // a normal law, as above
            case JOHNSON_SL:
                return closedForm([delta](double r) { return exponentialScoreCorrelation(1.0 / delta, r); });
            case JOHNSON_SU:
                return closedForm([gamma, delta](double r) { return sinhScoreCorrelation(gamma, delta, r); });
            case JOHNSON_SB: break;
        }
    }
    // A gamma law of large shape is all but normal; its quantile varies in
    // its last digits only (and not at all beyond a shape of about 1e32),
    // where the integrals would not settle.
    if (normalGamma(*marginal)) {
        const double shape = gammaShape(*marginal);
        return closedForm([shape](double r) { return normalGammaCorrelation(shape, r); });
    }
    // A law on the integers: the quantile is a step function, whose integral
    // the Romberg rule cannot settle; the map is a sum over its jumps.
    if (discrete_detail::hasStepMap(*marginal)) return discrete_detail::stepMapCorrelations(*marginal, std::move(rhos));
    requireIntegrableMarginal(*marginal);
    // The integrals of this call share g at the nodes, unless a caller's
    // scope for the marginal is open already (a single integral visits each
    // node once and needs no memo).
    const std::size_t integrals = static_cast<std::size_t>(std::count_if(
        rhos.begin(), rhos.end(), [](double r) { return std::fabs(r) > kNegligibleCorrelation; }));
    std::unique_ptr<copula_detail::NodeMemoScope> own;
    if (integrals > 1 && copula_detail::NodeMemoScope::active(marginal) == nullptr)
        own.reset(new copula_detail::NodeMemoScope(marginal, 1));
    const copula_detail::ScoreQuantile g = mapTransform(*marginal);
    bool haveStats = false;
    double mean = 0.0;
    double variance = 0.0;
    for (double& r : rhos) {
        if (std::fabs(r) <= kNegligibleCorrelation) {
            r = 0.0;
            continue;
        }
        if (!haveStats) {
            if (marginal->getType() == DIST_JOHNSON || narrowWeibull(*marginal)) {
                // The map of a narrow Weibull law and of a moved, mirrored
                // or narrow SB law integrates another transform than the
                // law's, and the SB map is checked at base correlation 1
                // against moments of its own rule: the map takes the moments
                // of its transform over the whole line, by that rule.
                mean = scoreMoment(g, 1, 0.0);
                variance = scoreMoment(g, 2, mean);
            } else {
                const DistStats st = marginal->getProperties(0);
                mean = st.mean;
                variance = st.variance;
                if (movedLaw(*marginal)) {
                    // The mean of g - a, from the differences to a.
                    const Triangular& d = static_cast<const Triangular&>(*marginal);
                    mean = ((d.getB() - d.getA()) + (d.getC() - d.getA())) / 3.0;
                }
            }
            haveStats = true;
            requireMapOne(marginal, g, mean, variance);
        }
        r = mappedCorrelation(marginal, g, r, mean, variance);
    }
    return rhos;
}

// ---------------------------------------------------------------------------
// Construction

ARTA::ARTA(std::string file, format f) : Process(PROCESS_ARTA, "ARTA"), baseProcess(new ARIMA()) { load(file, f); }

ARTA::ARTA(Config* config) : Process(PROCESS_ARTA, "ARTA"), baseProcess(new ARIMA()) { load(config); }

ARTA::ARTA(XMLConfig* config) : Process(PROCESS_ARTA, "ARTA"), baseProcess(new ARIMA()) { load(config); }

ARTA::ARTA(Dist* m, std::vector<double> ar, double mean, double sd)
    : Process(PROCESS_ARTA, "ARTA"),
      baseProcess(new ARIMA(std::move(ar), std::vector<double>(), 0, mean, sd * sd, 0, "unknown")) {
    rescaleBaseProcess();
    // Nothing after this can fail: a throwing constructor leaves the marginal
    // with the caller.
    marginal.reset(m);
}

ARTA::ARTA(Dist* m, std::vector<double> ar, std::vector<double> ma, double mean, double sd)
    : Process(PROCESS_ARTA, "ARTA"),
      baseProcess(new ARIMA(std::move(ar), std::move(ma), 0, mean, sd * sd, 0, "unknown")) {
    rescaleBaseProcess();
    marginal.reset(m);
}

ARTA::~ARTA() {}

void ARTA::resetModel() {
    marginal.reset();
    baseProcess.reset(new ARIMA());
    randomInitialised = false;
}

void ARTA::rescaleBaseProcess() { baseProcess->setVariance(baseProcess->unitVarianceNoise()); }

void ARTA::rescaleLoadedBaseProcess() {
    const double g0 = baseProcess->systemGamma0();
    // A zero white-noise variance, or a coefficient that is not a number.
    if (g0 == 0.0 || std::isnan(g0)) throw Exception(kModule, __LINE__, kInvalidArta);
    baseProcess->setVariance(baseProcess->unitVarianceNoise());
}

Dist* ARTA::requireMarginal(int line) const {
    if (!marginal) throw Exception(kModule, line, kMsgNoMarginal);
    return marginal.get();
}

std::vector<unsigned int> ARTA::getOrder() const {
    return {static_cast<unsigned int>(baseProcess->getARCoefficients().size()),
            static_cast<unsigned int>(baseProcess->getMACoefficients().size())};
}

std::string ARTA::getProcessDescription() {
    const std::vector<unsigned int> order = getOrder();
    std::ostringstream out;
    out << typeName << "(" << order[0];
    if (order[1] > 0) out << "," << order[1];
    out << ")";
    return out.str();
}

// ---------------------------------------------------------------------------
// Files

void ARTA::load(std::string file, format f) {
    loadModelFile(file, f, kModule, kMsgFormatNotSupported, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void ARTA::load(Config* config) {
    resetModel();
    marginal.reset(loadDistribution(config));
    if (config->existsKey("model") && config->getValue("model") != "arta")
        throw Exception(kModule, __LINE__, kNotArta);
    if (config->existsKey("ar")) baseProcess->setARCoefficients(modelNumbers(config->getValue("ar"), "ar"));
    if (config->existsKey("ma")) baseProcess->setMACoefficients(modelNumbers(config->getValue("ma"), "ma"));
    if (config->existsKey("ar_mean")) baseProcess->setMean(modelNumber(config->getValue("ar_mean"), "ar_mean"));
    if (config->existsKey("ar_variance"))
        baseProcess->setVariance(modelNumber(config->getValue("ar_variance"), "ar_variance"));
    rescaleLoadedBaseProcess();
}

void ARTA::load(XMLConfig* config) {
    XMLElement* element = xmlModelElement(config, "arta");
    if (element == nullptr) throw Exception(kModule, __LINE__, kNotArta);
    load(element);
}

void ARTA::load(XMLElement* element) {
    resetModel();
    if (element == nullptr || element->getTag() != "arta") throw Exception(kModule, __LINE__, kNotArta);
    warnXmlChildren(*element, {"arima", "dist"});
    XMLElement* base = element->getChildElement("arima");
    if (base == nullptr) throw Exception(kModule, __LINE__, kInvalidArta);
    baseProcess->load(base);
    XMLElement* dist = element->getChildElement("dist");
    if (dist == nullptr) throw Exception(kModule, __LINE__, kInvalidArta);
    marginal.reset(loadDistribution(dist));
    rescaleLoadedBaseProcess();
}

void ARTA::save(std::string file, format f) { saveModelFile(file, f, kModule); }

std::string ARTA::toString(format f) {
    if (f != FORMAT_INI && f != FORMAT_XML) throw Exception(kModule, __LINE__, kOutputFormat);
    Dist* dist = requireMarginal(__LINE__);
    std::ostringstream out;
    if (f == FORMAT_INI) {
        const std::vector<double> ar = baseProcess->getARCoefficients();
        const std::vector<double> ma = baseProcess->getMACoefficients();
        out << "model = arta\n";
        out << "class = ARTA\n";
        out << dist->toString(FORMAT_INI);
        out << "order = " << ar.size() << ", " << ma.size() << "\n";
        // A key without a value would not read back as no coefficients.
        if (!ar.empty()) {
            out << "ar = ";
            out << toExactString(ar);
            out << "\n";
        }
        if (!ma.empty()) {
            out << "ma = ";
            out << toExactString(ma);
            out << "\n";
        }
        out << "ar_mean = " << toExactString(baseProcess->getMean()) << "\n";
        out << "ar_variance = " << toExactString(baseProcess->getVariance()) << "\n";
    } else {
        out << "<arta>\n";
        out << baseProcess->toString(FORMAT_XML);
        out << dist->toString(FORMAT_XML);
        out << "</arta>\n";
    }
    return out.str();
}

// ---------------------------------------------------------------------------
// Statistics

std::vector<double> ARTA::getMoments(unsigned int from, unsigned int to) const {
    const DistStats st = requireMarginal(__LINE__)->getProperties(to);
    std::vector<double> result;
    unsigned first = from;
    if (from == 0) {
        result.push_back(1.0);
        first = 1;
    }
    const std::size_t held = st.moments.size();
    for (std::size_t k = first; k <= held && k <= to; ++k) result.push_back(st.moments[k - 1]);
    return result;
}

Matrix ARTA::getJointMoments(unsigned int from, unsigned int to) const {
    Dist* dist = requireMarginal(__LINE__);
    if (from > to) throw Exception(kModule, __LINE__, kMsgInvalidJointMomentsRange);
    const double rho1 = baseProcess->getAutocorrelations(1, 1)[0];
    const unsigned n = to - from + 1;
    Matrix jm(n, n, MATRIX_ZERO);
    // One memo for all entries: every integral uses the same nodes.
    const copula_detail::NodeMemoScope memo(dist, 1);
    for (unsigned i = from; i <= to; ++i) {
        for (unsigned k = from; k <= to; ++k)
            jm(i - from, k - from) = arta_process_compute_autocorrelation_joint_moments(dist, rho1, i, k);
    }
    return jm;
}

std::vector<double> ARTA::getAutocorrelations(unsigned int from, unsigned int to) const {
    Dist* dist = requireMarginal(__LINE__);
    const unsigned first = from == 0 ? 1 : from;
    std::vector<double> mapped = arta_process_compute_autocorrelations(dist, baseProcess->getAutocorrelations(first, to));
    if (from == 0) mapped.insert(mapped.begin(), 1.0);
    return mapped;
}

Distribution ARTA::computeDistribution(double lo, double hi) {
    if (lo > hi) throw Exception(kModule, __LINE__, kMsgInvalidDistributionRange);
    Dist* dist = requireMarginal(__LINE__);
    if (dist->getType() == DIST_EXPONENTIAL && lo <= 0) lo = kExponentialLowest;
    return grid_detail::distributionOnGrid(*dist, lo, hi, kDistributionSteps);
}

double ARTA::evalCDF(double x) { return requireMarginal(__LINE__)->evalCDF(x); }

double ARTA::evalCCDF(double x) { return requireMarginal(__LINE__)->evalCCDF(x); }

double ARTA::evalPDF(double x) { return requireMarginal(__LINE__)->evalPDF(x); }

double ARTA::computeLikelihood(Trace*) { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

// ---------------------------------------------------------------------------
// Variates

void ARTA::initRandomNumberGeneration(unsigned int seed) {
    randomInitialised = false;
    requireMarginal(__LINE__);
    baseProcess->initRandomNumberGeneration(seed);
    randomInitialised = true;
}

double ARTA::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__);
    Dist* dist = requireMarginal(__LINE__);
    // The accurate distribution function: the far tails of the base value
    // reach the tails of the marginal.
    return transform(dist, baseProcess->getNextRandomVariate());
}

// ---------------------------------------------------------------------------
// Summary

std::string ARTA::getSummary() { return getSummary(0, 0, kSummaryLags); }

std::string ARTA::getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) {
    Dist* dist = requireMarginal(__LINE__);
    std::ostringstream out;
    out << "ARTA statistics:\n";
    out << std::string(24, '=') << "\n";
    out << "Marginal Distribution:\n";
    out << std::string(22, '-') << "\n";
    out << dist->toString(FORMAT_INI, DIGITS_SPECIFIED);
    const DistStats st = dist->getProperties(0);
    out << "mean: " << st.mean << "\n";
    out << "variance: " << st.variance << "\n";
    out << "\n";
    out << "Base Process:\n";
    out << std::string(16, '-') << "\n";
    out << baseProcess->getSummary(moments, jointOrder, lags);
    out << "\n\n";
    out << "ARTA Autocorrelation:\n";
    out << std::string(21, '-') << "\n";
    const std::vector<double> ac = getAutocorrelations(0, lags);
    for (std::size_t i = 0; i < ac.size(); ++i) out << "Autocorrelation at lag " << i << ": " << ac[i] << "\n";
    return out.str();
}

}  // namespace tarvex
