// An independent computation of the ARTA correlation map of marginals on the
// integers, the oracle of the tests of that map (the library, the ARTA fit,
// orbelt and quillon end to end). Nothing here comes from the library.
//
// A law on x0, x0 + 1, ... with the tails Q_k = P(X >= x0 + k) is
// X = x0 + sum_k 1[Z > z_k], z_k the normal score of upper tail Q_k, so for
// two values whose scores have correlation rho
//   Cov = sum_(k, l) P(Z1 > z_k, Z2 > z_l) - Q_k Q_l.
//
// upperNormal(z) = P(Z > z) and lowerNormal(z) = P(Z <= z) from std::erfc;
// normalScore(upper, lower): the z of that upper (and lower) tail, by
// bisection on the smaller of the two tails.
//
// orthant(a, b, rho) = P(Z1 > a, Z2 > b) as the one-dimensional integral
//   int_a^inf phi(x) Q((b - rho x) / s) dx,  s = sqrt(1 - rho^2)
// (Z2 = rho Z1 + s W), by 16-point Gauss-Legendre rules on pieces cut where
// the inner tail turns from 1 to 0, at x = b / rho over a width s / |rho|;
// at rho = 1 and -1 the limits Q(max(a, b)) and P(a < Z < -b) =
// max(0, Q(a) - P(b)), P the lower tail.
//
// stepCovariance(upper, lower, rho): the double sum above over the given
// tails. geometricTails(p): Q_k = (1 - p)^k (x0 = 1) for k up to the first K
// where the pairs beyond, sum_(n > K) (2n - 1) (1 - p)^n, hold less than
// 1e-12 of the variance (1 - p) / p^2. geometricCorrelation(p, rho): their
// covariance over that variance. The sum has some 700 / p^2 pairs: for p of
// 0.3 and more.
//
// conditionalGeometricCorrelation(p, rho): the same correlation by another
// route, for |rho| <= 0.9 and any p down to some 0.03: conditioned on the
// first score, E[X2 | Z1 = x] = 1 + sum_l Q((z_l - rho x) / s) is smooth in x
// (on the scale s), and Cov = int phi(x) (g(x) - m)(h(x) - m) dx with the
// step function g constant between the jumps, integrated piece by piece.
#ifndef TARVEX_TESTS_GEOMETRIC_MAP_REFERENCE_H
#define TARVEX_TESTS_GEOMETRIC_MAP_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace testutil {

inline double upperNormal(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }
inline double lowerNormal(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

inline double normalScore(double upper, double lower) {
    double lo = -40.0, hi = 40.0;
    for (int i = 0; i < 200 && hi - lo > 0.0; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi) break;
        const bool above = (upper < 0.5) ? upperNormal(mid) < upper : lowerNormal(mid) > lower;
        (above ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

// The 16-point Gauss-Legendre rule on [-1, 1], by Newton's method on the
// Legendre polynomial from the usual starting values.
struct LegendreRule {
    double x[16];
    double w[16];
};

inline const LegendreRule& legendre16() {
    static const LegendreRule rule = [] {
        LegendreRule r{};
        const int n = 16;
        for (int i = 0; i < n; ++i) {
            double x = std::cos(3.14159265358979323846 * (i + 0.75) / (n + 0.5));
            double derivative = 0.0;
            for (int it = 0; it < 100; ++it) {
                double p0 = 1.0, p1 = x;
                for (int j = 2; j <= n; ++j) {
                    const double p2 = ((2.0 * j - 1.0) * x * p1 - (j - 1.0) * p0) / j;
                    p0 = p1;
                    p1 = p2;
                }
                derivative = n * (x * p1 - p0) / (x * x - 1.0);
                const double step = p1 / derivative;
                x -= step;
                if (std::fabs(step) < 1e-16) break;
            }
            r.x[i] = x;
            r.w[i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
        }
        return r;
    }();
    return rule;
}

// The integral of f over [a, b] by the rule on `parts` equal pieces.
template <class F>
double legendreIntegral(const F& f, double a, double b, int parts) {
    const LegendreRule& r = legendre16();
    double total = 0.0;
    for (int k = 0; k < parts; ++k) {
        const double lo = a + (b - a) * k / parts, hi = a + (b - a) * (k + 1) / parts;
        const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
        for (int i = 0; i < 16; ++i) total += r.w[i] * half * f(mid + half * r.x[i]);
    }
    return total;
}

inline double orthant(double a, double b, double rho) {
    if (rho >= 1.0) return upperNormal(std::max(a, b));
    if (rho <= -1.0) return std::max(0.0, upperNormal(a) - lowerNormal(b));
    const double s = std::sqrt((1.0 - std::fabs(rho)) * (1.0 + std::fabs(rho)));
    const double top = std::max(a, 0.0) + 12.0;
    std::vector<double> cuts = {a, top};
    if (rho != 0.0) {
        const double centre = b / rho, width = s / std::fabs(rho);
        for (double d : {-12.0, -4.0, -1.0, 0.0, 1.0, 4.0, 12.0}) {
            const double c = centre + d * width;
            if (c > a && c < top) cuts.push_back(c);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    const auto f = [b, rho, s](double x) {
        return std::exp(-0.5 * x * x) / std::sqrt(2.0 * 3.14159265358979323846) * upperNormal((b - rho * x) / s);
    };
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double width = cuts[i + 1] - cuts[i];
        total += legendreIntegral(f, cuts[i], cuts[i + 1], width > 1.0 ? static_cast<int>(std::ceil(width)) : 1);
    }
    return total;
}

inline double stepCovariance(const std::vector<double>& upper, const std::vector<double>& lower, double rho) {
    std::vector<double> z;
    for (std::size_t k = 0; k < upper.size(); ++k) z.push_back(normalScore(upper[k], lower[k]));
    double total = 0.0;
    for (std::size_t k = 0; k < z.size(); ++k)
        for (std::size_t l = k; l < z.size(); ++l)
            total += (k == l ? 1.0 : 2.0) * (orthant(z[k], z[l], rho) - upper[k] * upper[l]);
    return total;
}

struct Tails {
    std::vector<double> upper, lower;
};

inline Tails geometricTails(double p) {
    Tails t;
    const double q = 1.0 - p;
    for (int k = 1; q > 0.0; ++k) {
        t.upper.push_back(std::pow(q, k));
        t.lower.push_back(-std::expm1(k * std::log1p(-p)));
        if (std::pow(q, k) * (2.0 * k * p + 2.0 - p) < 1e-12) break;
    }
    return t;
}

inline double geometricCorrelation(double p, double rho) {
    const Tails t = geometricTails(p);
    return stepCovariance(t.upper, t.lower, rho) / ((1.0 - p) / (p * p));
}

inline double conditionalGeometricCorrelation(double p, double rho) {
    const Tails t = geometricTails(p);
    std::vector<double> z;
    double mean = 1.0;
    for (std::size_t k = 0; k < t.upper.size(); ++k) {
        z.push_back(normalScore(t.upper[k], t.lower[k]));
        mean += t.upper[k];
    }
    const double s = std::sqrt(1.0 - rho * rho);
    const auto h = [&](double x) {
        double e = 1.0;
        for (double zl : z) e += upperNormal((zl - rho * x) / s);
        return e;
    };
    const auto phi = [](double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * 3.14159265358979323846); };
    // g = 1 + (jumps below x) on each piece between -12, the jumps and 12.
    std::vector<double> cuts = {-12.0};
    for (double zk : z) cuts.push_back(zk);
    cuts.push_back(12.0);
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double g = 1.0 + static_cast<double>(i);
        const double width = cuts[i + 1] - cuts[i];
        const int parts = std::max(1, static_cast<int>(std::ceil(width / 0.25)));
        total += (g - mean) *
                 legendreIntegral([&](double x) { return phi(x) * (h(x) - mean); }, cuts[i], cuts[i + 1], parts);
    }
    return total / ((1.0 - p) / (p * p));
}

}  // namespace testutil

#endif
