#include "correlated/copula_integral.h"

#include <array>

#include "correlated/arta.h"
#include "foundation/misc_numerical_dist.h"

namespace tarvex {
namespace copula_detail {

namespace {

const double kNodeSpacing = 2.0 * kLimit / kNodeIntervals;
// The order m of the beta weight of each change of variable.
const std::array<unsigned, kVariables> kOrders = {5, 6, 4};

// z and W of the beta weight of order m at x in [0, 1/2], x = (t + 10) / 20:
// I_x(m + 1, m + 1) = sum_(k > m) C(2m + 1, k) x^k (1 - x)^(2m + 1 - k), whose
// terms are positive (no cancellation for small x), and
// W = x^m (1 - x)^m (2m + 1)! / (m!^2 20).
LinePoint lowerHalf(unsigned m, double x) {
    const unsigned n = 2 * m + 1;
    if (x <= 0.0) return LinePoint{-std::numeric_limits<double>::infinity(), 0.0};
    double binomial = 1.0;  // C(n, k), built up to k = m + 1
    for (unsigned k = 0; k <= m; ++k) binomial = binomial * static_cast<double>(n - k) / static_cast<double>(k + 1);
    double p = 0.0;
    for (unsigned k = m + 1; k <= n; ++k) {
        p += binomial * std::pow(x, static_cast<double>(k)) * std::pow(1.0 - x, static_cast<double>(n - k));
        binomial = binomial * static_cast<double>(n - k) / static_cast<double>(k + 1);
    }
    double scale = 1.0;  // (2m + 1)! / m!^2
    for (unsigned k = 1; k <= m; ++k) scale = scale * static_cast<double>(m + k) / static_cast<double>(k);
    scale *= static_cast<double>(n);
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
    static std::array<std::vector<LinePoint>, kVariables> tables;
    std::vector<LinePoint>& table = tables[v];
    if (table.empty()) {
        std::vector<LinePoint> points(std::size_t(kNodeIntervals) + 1);
        for (std::size_t j = 0; j < points.size(); ++j)
            points[j] = computePoint(kOrders[v], -kLimit + static_cast<double>(j) * kNodeSpacing);
        table.swap(points);
    }
    return table;
}

// The innermost open scope.
NodeMemoScope* innermost = nullptr;

}  // namespace

std::size_t nodeIndex(double t) {
    const double u = (t + kLimit) / kNodeSpacing;
    if (!(u >= 0.0 && u <= static_cast<double>(kNodeIntervals))) return kNotANode;
    const std::size_t j = static_cast<std::size_t>(u);
    // Rebuilt from its index, a node is the same double again.
    if (static_cast<double>(j) != u || -kLimit + static_cast<double>(j) * kNodeSpacing != t) return kNotANode;
    return j;
}

LinePoint linePoint(std::size_t v, double t) {
    const std::size_t j = nodeIndex(t);
    return j == kNotANode ? computePoint(kOrders[v], t) : pointTable(v)[j];
}

double conditionalSpread(double rho) {
    const double r = std::fabs(rho);
    return std::sqrt((1.0 - r) * (1.0 + r));
}

NodeMemoScope::NodeMemoScope(const void* o, std::size_t transforms)
    : owner(o), nodeValues(transforms * kVariables), enabled(arta_marginal_memo_enabled), previous(innermost) {
    innermost = this;
}

NodeMemoScope::~NodeMemoScope() { innermost = previous; }

NodeMemoScope* NodeMemoScope::active(const void* o) {
    return (innermost != nullptr && innermost->owner == o) ? innermost : nullptr;
}

}  // namespace copula_detail
}  // namespace tarvex
