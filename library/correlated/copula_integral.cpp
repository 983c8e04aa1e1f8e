/*
 * Supplies the changes of variable, the node lookup and the marginal transforms that the
 * correlation integrals share. computePoint maps t to a normal score z and the weight W through
 * the beta weight of order kOrders[v], reflecting points past the midpoint onto the lower half.
 * pointTable caches those points at every Romberg node, and linePoint reads that cache whenever
 * nodeIndex recognises t as a node. ScoreQuantile reduces a marginal to a form tag and up to four
 * parameters when it is constructed, and operator() evaluates the transform from them, falling
 * back to the law's own inverse CDF. NodeMemoScope objects chain through a file-level pointer, so
 * active can find the innermost one.
 */
#include "correlated/copula_integral.h"

#include <array>

#include "correlated/arta.h"
#include "foundation/misc_numerical_dist.h"
#include "process/dist.h"

namespace tarvex {
namespace copula_detail {

namespace {

// Node j lies at -kLimit + j * kNodeSpacing; pointTable and nodeIndex form it in exactly this way,
// so table entries and lookups meet on the same doubles.
const double kNodeSpacing = 2.0 * kLimit / kNodeIntervals;
// The order m of the beta weight of each change of variable.
const std::array<unsigned, kVariables> kOrders = {5, 6, 4};

// z and W of the beta weight of order m at x in [0, 1/2], x = (t + 10) / 20:
// I_x(m + 1, m + 1) = sum_(k > m) C(2m + 1, k) x^k (1 - x)^(2m + 1 - k), whose
// terms are positive (no cancellation for small x), and
// W = x^m (1 - x)^m (2m + 1)! / (m!^2 20).
LinePoint lowerHalf(unsigned m, double x) {
    const unsigned n = 2 * m + 1;
    // The left end t = -10 gives z = -inf with weight 0.
    if (x <= 0.0) return LinePoint{-std::numeric_limits<double>::infinity(), 0.0};
    double binomial = 1.0;  // C(n, k), built up to k = m + 1
    // Multiplying by (n - k) / (k + 1) for k = 0..m gives C(n, m + 1); for m = 5, n = 11 and the
    // result is C(11, 6) = 462.
    for (unsigned k = 0; k <= m; ++k) binomial = binomial * static_cast<double>(n - k) / static_cast<double>(k + 1);
    double p = 0.0;
    for (unsigned k = m + 1; k <= n; ++k) {
        p += binomial * std::pow(x, static_cast<double>(k)) * std::pow(1.0 - x, static_cast<double>(n - k));
        // This steps the coefficient on to C(n, k + 1) for the next term; at k = n the factor is
        // 0, and it is no longer used.
        binomial = binomial * static_cast<double>(n - k) / static_cast<double>(k + 1);
    }
    double scale = 1.0;  // (2m + 1)! / m!^2
    // The product of (m + k) / k over k = 1..m is C(2m, m), and the next line multiplies it by n;
    // for m = 5 this gives 252 * 11 = 2772.
    for (unsigned k = 1; k <= m; ++k) scale = scale * static_cast<double>(m + k) / static_cast<double>(k);
    scale *= static_cast<double>(n);
    // The division by 2 kLimit = 20 is dx/dt.
    const double weight = std::pow(x * (1.0 - x), static_cast<double>(m)) * scale / (2.0 * kLimit);
    return LinePoint{as::ppnd16(p), weight};
}

LinePoint computePoint(unsigned m, double t) {
    const double x = (t + kLimit) / (2.0 * kLimit);
    if (x <= 0.5) return lowerHalf(m, x);
    // S is odd and W even in t.
    const LinePoint mirrored = lowerHalf(m, (-t + kLimit) / (2.0 * kLimit));
    return LinePoint{-mirrored.z, mirrored.weight};
}

// The points of change of variable v at every node, formed once.
const std::vector<LinePoint>& pointTable(std::size_t v) {
    // Each table is filled the first time its v is asked for; an empty vector marks one not yet
    // filled.
    static std::array<std::vector<LinePoint>, kVariables> tables;
    std::vector<LinePoint>& table = tables[v];
    if (table.empty()) {
        std::vector<LinePoint> points(std::size_t(kNodeIntervals) + 1);
        for (std::size_t j = 0; j < points.size(); ++j)
            points[j] = computePoint(kOrders[v], -kLimit + static_cast<double>(j) * kNodeSpacing);
        // The table receives its points only once all of them are computed.
        table.swap(points);
    }
    return table;
}

// The innermost open scope.
NodeMemoScope* innermost = nullptr;

}  // namespace

std::size_t nodeIndex(double t) {
    const double u = (t + kLimit) / kNodeSpacing;
    // Any comparison with NaN is false, so a NaN t also yields kNotANode. t = -10 gives j = 0 and
    // t = 10 gives j = 32768.
    if (!(u >= 0.0 && u <= static_cast<double>(kNodeIntervals))) return kNotANode;
    const std::size_t j = static_cast<std::size_t>(u);
    // Rebuilt from its index, a node is the same double again.
    if (static_cast<double>(j) != u || -kLimit + static_cast<double>(j) * kNodeSpacing != t) return kNotANode;
    return j;
}

LinePoint linePoint(std::size_t v, double t) {
    const std::size_t j = nodeIndex(t);
    // Both branches go through computePoint, so a tabulated value equals the direct one.
    return j == kNotANode ? computePoint(kOrders[v], t) : pointTable(v)[j];
}

double conditionalSpread(double rho) {
    // Taking |rho| first makes the result even in rho.
    const double r = std::fabs(rho);
    return std::sqrt((1.0 - r) * (1.0 + r));
}

ScoreQuantile::ScoreQuantile(Dist& marginal) {
    switch (marginal.getType()) {
        case DIST_NORMAL: {
            const Normal& d = static_cast<const Normal&>(marginal);
            *this = ScoreQuantile(Form::Normal, d.getMean(), d.getSD());
            return;
        }
        case DIST_LOGNORMAL: {
            const Lognormal& d = static_cast<const Lognormal&>(marginal);
            *this = ScoreQuantile(Form::Lognormal, d.getMu(), d.getSigma());
            return;
        }
        case DIST_JOHNSON: {
            const Johnson& d = static_cast<const Johnson&>(marginal);
            switch (d.getJohnsonType()) {
                case JOHNSON_SL: form = Form::JohnsonSL; break;
                case JOHNSON_SU: form = Form::JohnsonSU; break;
                case JOHNSON_SB: form = Form::JohnsonSB; break;
                // SN is the normal law xi + lambda w.
                case JOHNSON_SN: form = Form::Normal; break;
            }
            // With z = gamma + delta (x - xi) / lambda, solving for x gives the mean xi - lambda
            // gamma / delta and the slope lambda / delta in z.
            if (form == Form::Normal) {
                *this = ScoreQuantile(Form::Normal, d.getXi() - d.getLambda() * d.getGamma() / d.getDelta(),
                                      d.getLambda() / d.getDelta());
                return;
            }
            // The order gamma, delta, lambda, xi matches the p[0]..p[3] that operator() reads for
            // the Johnson forms.
            p[0] = d.getGamma();
            p[1] = d.getDelta();
            p[2] = d.getLambda();
            p[3] = d.getXi();
            return;
        }
        case DIST_EXPONENTIAL:
            *this = ScoreQuantile(Form::Exponential, static_cast<const Exponential&>(marginal).getRate(), 0.0);
            return;
        case DIST_WEIBULL: {
            const Weibull& d = static_cast<const Weibull&>(marginal);
            *this = ScoreQuantile(Form::Weibull, d.getAlpha(), d.getBeta());
            return;
        }
        case DIST_TRIANGULAR: {
            const Triangular& d = static_cast<const Triangular&>(marginal);
            *this = ScoreQuantile(Form::Triangular, d.getA(), d.getB());
            p[2] = d.getC();
            return;
        }
        case DIST_GAMMA: {
            const Gamma& d = static_cast<const Gamma&>(marginal);
            *this = ScoreQuantile(Form::Gamma, d.getAlpha(), d.getBeta());
            return;
        }
        case DIST_ERLANG: {
            const Erlang& d = static_cast<const Erlang&>(marginal);
            *this = erlang(d.getPhases(), d.getRate());
            return;
        }
        case DIST_CHISQUARE:
            *this = ScoreQuantile(Form::Gamma, 0.5 * static_cast<const ChiSquare&>(marginal).getK(), 2.0);
            return;
        default:
            // Only the pointer is kept, so the marginal must outlive this object; operator() calls
            // its evalInverseCDF through it.
            dist = &marginal;
            return;
    }
}

ScoreQuantile ScoreQuantile::erlang(unsigned int phases, double rate) {
    // The Erlang quantile is the gamma quantile of shape k and scale 1 / lambda.
    return ScoreQuantile(Form::Gamma, static_cast<double>(phases), 1.0 / rate);
}

ScoreQuantile ScoreQuantile::weibullSpread(double shape) { return ScoreQuantile(Form::WeibullSpread, shape, 0.0); }

ScoreQuantile ScoreQuantile::johnsonSBSpread(double gamma, double delta) {
    // p[0] holds w0 = -gamma / delta and p[1] holds delta, as the JohnsonSBSpread case reads them.
    return ScoreQuantile(Form::JohnsonSBSpread, -gamma / delta, delta);
}

ScoreQuantile ScoreQuantile::johnsonSB(double gamma, double delta) {
    ScoreQuantile standard(Form::JohnsonSB, gamma, delta);
    standard.p[2] = 1.0;  // lambda; xi stays 0
    return standard;
}

ScoreQuantile ScoreQuantile::withoutLocation() const {
    ScoreQuantile moved = *this;
    // For a = 2, b = 5, c = 3 the moved parameters are 0, 3 and 1.
    if (form == Form::Triangular) {
        moved.p[0] = 0.0;
        moved.p[1] = p[1] - p[0];
        moved.p[2] = p[2] - p[0];
    }
    return moved;
}

namespace {

// ln cosh(x), without overflow.
double logCosh(double x) {
    const double a = std::fabs(x);
    // This follows from cosh x = e^|x| (1 + e^(-2|x|)) / 2, where the exponential's argument is
    // never positive.
    return a + std::log1p(std::exp(-2.0 * a)) - 0.6931471805599453;
}

}  // namespace

double ScoreQuantile::operator()(double z) const {
    switch (form) {
        case Form::Normal: return p[0] + p[1] * z;
        case Form::Lognormal: return std::exp(p[0] + p[1] * z);
        case Form::JohnsonSL: return p[3] + p[2] * std::exp((z - p[0]) / p[1]);
        case Form::JohnsonSB: return p[3] + p[2] / (1.0 + std::exp(-(z - p[0]) / p[1]));
        case Form::JohnsonSBSpread: {
            const double w0 = p[0], delta = p[1];
            const double u = z / (2.0 * delta);
            // Since w = w0 + z / delta, w / 2 = w0 / 2 + u, which gives the sinh-times-cosh-ratio
            // form with the ratio taken as exp of a difference of logarithms.
            return 2.0 * delta * std::sinh(u) * std::exp(logCosh(0.5 * w0) - logCosh(0.5 * w0 + u));
        }
        case Form::JohnsonSU: {
            const double w = (z - p[0]) / p[1];
            const double q = p[3] + p[2] * std::sinh(w);
            // The direct value is returned when it is finite, when w itself is infinite, or when
            // lambda is 0.
            if (std::isfinite(q) || !std::isfinite(w) || p[2] == 0.0) return q;
            // sinh(w) overflows beyond |w| = 710 while lambda sinh(w) may not:
            // lambda e^|w| / 2 with the sign of w, from logarithms.
            return p[3] + std::copysign(std::exp(std::log(std::fabs(p[2])) + std::fabs(w) - 0.6931471805599453),
                                        w * p[2]);
        }
        default: break;
    }
    // z = 0 takes the lower side.
    const bool upper = z > 0.0;
    // The probability on z's own side: Phi(z) below 0, 1 - Phi(z) above.
    const double side = as::alnorm(z, upper);
    switch (form) {
        // Above 0 the upper tail gives -ln q directly; below, log1p keeps the digits of a small
        // Phi(z).
        case Form::Exponential: return -(upper ? std::log(side) : std::log1p(-side)) / p[0];
        case Form::Weibull: {
            const double e = upper ? -std::log(side) : -std::log1p(-side);
            const double direct = p[1] * std::pow(e, 1.0 / p[0]);
            if (std::isfinite(direct)) return direct;
            // The power overflows for small shapes; the scale may bring it back.
            return std::exp(std::log(p[1]) + std::log(e) / p[0]);
        }
        case Form::WeibullSpread: {
            const double e = upper ? -std::log(side) : -std::log1p(-side);
            return p[0] * std::expm1(std::log(e) / p[0]);
        }
        case Form::Triangular: {
            const double a = p[0], b = p[1], c = p[2];
            const double u = upper ? 1.0 - side : side;
            // (c - a) / (b - a) is the CDF at the mode, so u at or below it lies on the rising
            // side; above it, the upper-tail probability enters the falling side directly.
            if (u <= (c - a) / (b - a)) return a + std::sqrt(u * (b - a) * (c - a));
            return b - std::sqrt((upper ? side : 1.0 - side) * (b - a) * (b - c));
        }
        case Form::Gamma: return Gamma::gamma_inverse_cdf(upper ? 1.0 - side : side, p[0], p[1]);
        default: return dist->evalInverseCDF(upper ? 1.0 - side : side);
    }
}

NodeMemoScope::NodeMemoScope(const void* o, std::size_t transforms)
    : owner(o), nodeValues(transforms * kVariables), enabled(arta_marginal_memo_enabled), previous(innermost) {
    innermost = this;
}

// Restoring previous relies on scopes ending in the reverse order of opening, as automatic objects
// do.
NodeMemoScope::~NodeMemoScope() { innermost = previous; }

NodeMemoScope* NodeMemoScope::active(const void* o) {
    // Only the innermost scope is checked: an outer scope of the same owner is not returned while
    // a scope of another owner is open inside it.
    return (innermost != nullptr && innermost->owner == o) ? innermost : nullptr;
}

}  // namespace copula_detail
}  // namespace tarvex
