// What the correlation integrals of the ARTA map (arta.cpp, artafit.cpp) and
// of the type-2 CHEP (capp.cpp) share; not part of the library interface.
//
// Both integrate E[a(Z1) b(Z2)] for a standard normal pair of correlation
// rho in [-1, 1] by nested Romberg integration, each level over t in
// [-10, 10] with relative tolerance 1e-4, in the conditional form of the pair
//   Z2 = rho Z1 + s W,  s = sqrt(1 - rho^2),  W standard normal, independent:
//   E[a(Z1) b(Z2)] = int phi(z1) a(z1) [ int phi(w) b(rho z1 + s w) dw ] dz1.
// Without the bivariate density there is no ridge of width s along
// z1 = rho z2 for the Romberg rows to miss as |rho| nears 1, and rho = 1 and
// -1 are the limits E[a(Z) b(Z)] and E[a(Z) b(-Z)].
//
// Each normal variable z (z1 and w) is reached from t in [-10, 10] through a
// change of variable that spreads the normal law over the whole interval:
//   z = S(t) = Phi^-1(I_x(m + 1, m + 1)),  x = (t + 10) / 20,
//   phi(z) dz = W(t) dt,  W(t) = x^m (1 - x)^m / (20 B(m + 1, m + 1)),
// I the regularised incomplete beta function, so that the whole normal line
// is covered (t = -10 and 10 are z = -inf and inf, where W = 0). Over t the
// integrand is a smooth bump the width of the interval: already the first
// Romberg rows see its shape, where over z itself the normal density is a
// spike of width 1 that the first four rows (spacing 20 down to 2.5) miss and
// whose wrong estimates the extrapolation carries along for rows. For a
// constant b the inner integrand is the polynomial W, which Romberg
// integrates exactly after m rows.
//
// The relative stopping test of the Romberg rule is still met, now and then,
// by two successive estimates that agree by chance (about one base
// correlation in a hundred, off by up to a few 1e-2). So every integral is
// formed under two changes of variable (m = 5 and m = 6): when the two agree
// within the tolerance their mean is the value, otherwise a third (m = 4)
// decides as the median of the three.
//
// Romberg evaluates its integrands at the nodes -10 + j 20 / 2^15
// (j = 0 .. 2^15) only, the same for every integral: S and W are tabulated
// there once, and a NodeMemo keeps the transforms a at the nodes, so that a
// transform costs one evaluation per node however many integrals use it.
// Every value is the one the direct computation gives.
#ifndef TARVEX_COPULA_INTEGRAL_H
#define TARVEX_COPULA_INTEGRAL_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tarvex {

class Dist;

namespace copula_detail {

// The integration range [-kLimit, kLimit] of t and the tolerance of both levels.
inline constexpr double kLimit = 10.0;
inline constexpr double kTolerance = 0.0001;

// Intervals of the finest Romberg row (row 15) on [-kLimit, kLimit]; the
// spacing 20 / 2^15 and every node are exact in double.
inline constexpr unsigned kNodeIntervals = 1u << 15;
inline constexpr std::size_t kNotANode = static_cast<std::size_t>(-1);

// Base correlations at most this far from 0 map to 0 without an integral
// (the ARTA map's rule, which its inversion's table shares).
inline constexpr double kNegligibleCorrelation = 0.001;

// Whether the ARTA map of the marginal is in closed form (exact for the
// normal, uniform, lognormal, Johnson SN, SL and SU laws; the normal limit
// form for gamma, Erlang and chi-square laws of shape 1e6 and more), so that
// an inversion evaluates it directly rather than through a table. Defined
// beside the map (arta.cpp).
bool hasClosedFormMap(const Dist& marginal);

// The changes of variable: m = 5, m = 6 and the deciding m = 4.
inline constexpr std::size_t kVariables = 3;

// The index j of t = -kLimit + j 20 / 2^15, or kNotANode when t is none of
// the nodes.
std::size_t nodeIndex(double t);

// z = S(t) and W(t) of change of variable v at t in [-kLimit, kLimit] (W = 0
// and z infinite at the ends); from a table at the nodes.
struct LinePoint {
    double z;
    double weight;
};
LinePoint linePoint(std::size_t v, double t);

// s = sqrt(1 - rho^2) for |rho| <= 1, formed as sqrt((1 - |rho|)(1 + |rho|))
// so that it keeps its digits near |rho| = 1 (1 - |rho| is exact there) and
// is exactly 0 at rho = 1 and rho = -1.
double conditionalSpread(double rho);

// Whether a base correlation has a correlation integral: a number in [-1, 1].
inline bool validCorrelation(double rho) { return std::fabs(rho) <= 1.0; }

// A mapped correlation kept within [lowest, 1], lowest being the map's value
// at rho = -1: the quadrature may overshoot the ends.
inline double clampCorrelation(double c, double lowest) {
    if (c > 1.0) return 1.0;
    if (c < lowest) return lowest;
    return c;
}

// The value of an integral from its forms under the changes of variable
// (integral(v), v = 0, 1, 2): the mean of the first two when they differ by
// at most allowed(a, b), else the median of all three.
template <class Integral, class Allowed>
double agreedIntegral(const Integral& integral, const Allowed& allowed) {
    const double a = integral(0);
    const double b = integral(1);
    if (std::fabs(a - b) <= allowed(a, b)) return 0.5 * (a + b);
    const double c = integral(2);
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Values at the nodes of a fixed number of quantities (numbered from 0), each
// computed once; a table is allocated when its quantity is first asked for.
class NodeMemo {
public:
    explicit NodeMemo(std::size_t quantities) : tables(quantities) {}

    // Quantity q at node t: compute() the first time, the kept value after
    // that; compute() for a t that is no node. A value that is not a number
    // is computed again each time (the same value).
    template <class F>
    double value(std::size_t q, double t, const F& compute) {
        const std::size_t j = nodeIndex(t);
        if (j == kNotANode) return compute();
        std::vector<double>& table = tables[q];
        if (table.empty()) table.assign(std::size_t(kNodeIntervals) + 1, std::numeric_limits<double>::quiet_NaN());
        double& kept = table[j];
        if (std::isnan(kept)) kept = compute();
        return kept;
    }

private:
    std::vector<std::vector<double> > tables;
};

// g(z) = F^-1(Phi(z)) of a marginal law F, the transform whose moments the
// correlation integrals take, formed so that both tails keep their digits:
// - for the laws built on a normal score it is explicit in z (normal
//   mean + sd z, lognormal e^(mu + sigma z), the four Johnson families of
//   w = (z - gamma) / delta);
// - otherwise z <= 0 takes the lower probability u = Phi(z) and z > 0 the
//   upper tail q = 1 - Phi(z) (both AS 66, accurate to the far tail), with
//   the law's survival quantile where it has a closed form (exponential
//   -ln(q) / lambda, Weibull, triangular) and the quantile of 1 - q for the
//   rest (gamma, Erlang, chi-square, uniform, geometric).
// Phi(z) itself rounds to 1 beyond z = 7 (AS 66 returns exactly 1 there),
// and a quantile of it is a constant from there on: a heavy tail (lognormal,
// Johnson SU) then loses most of its second moment and the map its values.
// The exponential and Weibull tails are the mathematical ones, not the
// family quantiles capped at u = 0.999999 for variates: the map divides by
// the exact variance, and its value at rho = 1 is 1 only with the whole tail.
// A law without a quantile fails as its evalInverseCDF does.
class ScoreQuantile {
public:
    explicit ScoreQuantile(Dist& marginal);
    // The transform of an Erlang law of the given phases and rate.
    static ScoreQuantile erlang(unsigned int phases, double rate);
    // a (E^(1/a) - 1) for the unit exponential score E of z (-ln(1 - Phi(z))
    // from the tail on z's own side), formed as a expm1(ln(E) / a): an affine
    // function of the Weibull transform of shape a, beta E^(1/a) = beta (1 +
    // it / a), so it has that law's ARTA map, and it keeps its digits for
    // every shape, where the Weibull transform itself varies only in its last
    // digits once the shape is large (its spread is 1.28 beta / a). It tends
    // to ln(E) as a grows.
    static ScoreQuantile weibullSpread(double shape);
    // The Johnson SB transform xi + lambda s((z - gamma) / delta), s the
    // logistic function, as (s(w) - s(w0)) delta / s'(w0) with w0 =
    // -gamma / delta: 2 delta sinh(z / (2 delta)) cosh(w0 / 2) / cosh(w / 2),
    // the cosh ratio from logarithms. An affine function of the SB value, so
    // it has its ARTA map; it keeps its digits for every delta and gamma,
    // where the SB value varies only in its last digits once delta is large
    // (its spread is about lambda s'(w0) / delta). It tends to z as delta
    // grows.
    static ScoreQuantile johnsonSBSpread(double gamma, double delta);
    // The transform s((z - gamma) / delta) of the Johnson SB law of xi 0 and
    // lambda 1, s the logistic function.
    static ScoreQuantile johnsonSB(double gamma, double delta);
    // The transform less the law's location: g - a of a triangular law on
    // [a, b] (with mode c), formed from b - a and c - a; the transform
    // itself for the others.
    ScoreQuantile withoutLocation() const;

    double operator()(double z) const;

private:
    enum class Form {
        Normal, Lognormal, JohnsonSL, JohnsonSU, JohnsonSB, JohnsonSBSpread, Exponential, Weibull, WeibullSpread, Triangular,
        Gamma, Quantile
    };
    ScoreQuantile(Form f, double a, double b) : form(f), p{a, b, 0.0, 0.0} {}

    Form form = Form::Quantile;
    // The law's parameters in the order each form reads them.
    double p[4] = {0.0, 0.0, 0.0, 0.0};
    Dist* dist = nullptr;
};

// What the integrals of one model share while an object of this class lives:
// a memo of the given number of transforms of `owner` (the ARTA marginal, the
// CHEP hyper-Erlang) under every change of variable, and the map's value at
// rho = -1. Scopes nest; the innermost one is the active one, and the one
// before it is active again when it ends (also by an exception). A scope
// opened while arta_marginal_memo_enabled is false holds no memo; the results
// are the same.
class NodeMemoScope {
public:
    NodeMemoScope(const void* owner, std::size_t transforms);
    ~NodeMemoScope();
    NodeMemoScope(const NodeMemoScope&) = delete;
    NodeMemoScope& operator=(const NodeMemoScope&) = delete;

    // The innermost open scope when it belongs to owner, else null.
    static NodeMemoScope* active(const void* owner);

    // The memo, or null when memos were switched off as the scope opened.
    // Transform i under change of variable v is quantity v * transforms + i.
    NodeMemo* memo() { return enabled ? &nodeValues : nullptr; }

    // The map's value at rho = -1 for the owner, NaN until a caller keeps it.
    double lowest = std::numeric_limits<double>::quiet_NaN();
    // Whether the owner's map has been found to be 1 at rho = 1.
    bool checkedAtOne = false;

private:
    const void* owner;
    NodeMemo nodeValues;
    bool enabled;
    NodeMemoScope* previous;
};

}  // namespace copula_detail
}  // namespace tarvex

#endif
