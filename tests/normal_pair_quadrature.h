// An independent quadrature for expectations of functions of a standard
// normal pair, the oracle of the correlation-map tests (ARTA, type-2 CHEP).
//
// normalRule(n): the n-point Gauss-Hermite rule for E[f(Z)], Z standard
// normal. Its nodes are the roots of the Hermite polynomial H_n, found by
// Newton's method on the orthonormal recurrence from the usual asymptotic
// starting values (Numerical Recipes, gauher), and mapped from the weight
// e^(-x^2) to the normal density (z = sqrt(2) x, weight / sqrt(pi)). The rule
// is exact for polynomials of degree 2n - 1; for the smooth transforms of the
// tests (quantiles of continuous laws composed with Phi) it converges far
// below the 1e-4 of the maps.
//
// pairExpectation(rule, a, b, rho): E[a(Z1) b(Z2)] for a standard normal pair
// of correlation rho in [-1, 1], through the conditional form
// Z2 = rho Z1 + sqrt(1 - rho^2) W with W independent of Z1: the product rule
// sum_i sum_j w_i w_j a(z_i) b(rho z_i + s z_j). It holds at rho = 1 and -1
// as well (s = 0).
//
// erlangQuantileFromTail(q, k, rate): the quantile of an Erlang law given its
// upper tail q, the transform of a type-2 CHEP's branches.
#ifndef TARVEX_TESTS_NORMAL_PAIR_QUADRATURE_H
#define TARVEX_TESTS_NORMAL_PAIR_QUADRATURE_H

#include <cmath>
#include <vector>

namespace testutil {

struct NormalRule {
    std::vector<double> z;
    std::vector<double> w;
};

inline NormalRule normalRule(int n) {
    const double pim4 = 0.7511255444649425;  // pi^(-1/4)
    std::vector<double> x(n), wx(n);
    double root = 0.0;
    const int m = (n + 1) / 2;
    for (int i = 0; i < m; ++i) {
        if (i == 0)
            root = std::sqrt(2.0 * n + 1.0) - 1.85575 * std::pow(2.0 * n + 1.0, -0.16667);
        else if (i == 1)
            root -= 1.14 * std::pow(static_cast<double>(n), 0.426) / root;
        else if (i == 2)
            root = 1.86 * root - 0.86 * x[0];
        else if (i == 3)
            root = 1.91 * root - 0.91 * x[1];
        else
            root = 2.0 * root - x[i - 2];
        double derivative = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p1 = pim4, p2 = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = root * std::sqrt(2.0 / j) * p2 - std::sqrt((j - 1.0) / j) * p3;
            }
            derivative = std::sqrt(2.0 * n) * p2;
            const double step = p1 / derivative;
            root -= step;
            if (std::fabs(step) <= 1e-15 * std::fabs(root) + 1e-300) break;
        }
        x[i] = root;
        x[n - 1 - i] = -root;
        wx[i] = wx[n - 1 - i] = 2.0 / (derivative * derivative);
    }
    NormalRule rule;
    const double invSqrtPi = 0.5641895835477563;
    for (int i = 0; i < n; ++i) {
        rule.z.push_back(std::sqrt(2.0) * x[i]);
        rule.w.push_back(wx[i] * invSqrtPi);
    }
    return rule;
}

template <class A, class B>
double pairExpectation(const NormalRule& rule, const A& a, const B& b, double rho) {
    const double s = std::sqrt((1.0 - std::fabs(rho)) * (1.0 + std::fabs(rho)));
    double total = 0.0;
    for (std::size_t i = 0; i < rule.z.size(); ++i) {
        double inner = 0.0;
        for (std::size_t j = 0; j < rule.z.size(); ++j) inner += rule.w[j] * b(rho * rule.z[i] + s * rule.z[j]);
        total += rule.w[i] * a(rule.z[i]) * inner;
    }
    return total;
}

// F^-1(u) of Erlang(k, rate) given the upper tail q = 1 - u, by bisection on
// t = rate x of e^(-t) sum_(i<k) t^i / i! = q in logarithms (accurate deep in
// the tail).
inline double erlangQuantileFromTail(double q, unsigned k, double rate) {
    auto logTail = [k](double t) {
        double term = 1, sum = 1;
        for (unsigned i = 1; i < k; ++i) {
            term *= t / i;
            sum += term;
        }
        return -t + std::log(sum);
    };
    double lo = 0, hi = 400;
    const double target = std::log(q);
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        if (logTail(mid) > target)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi) / rate;
}

}  // namespace testutil

#endif
