// An independent quadrature for the mean and central moments of a Johnson
// SB law, the oracle of the tests of its statistics.
//
// X = xi + lambda s((Z - gamma) / delta), s(w) = 1 / (1 + e^-w) and Z
// standard normal, so E[h(X)] is the integral over z of h(x(z)) phi(z).
// Here it is a composite 20-point Gauss-Legendre rule over z in [-40, 40]
// (beyond it phi is below 1e-347, nothing in double), on panels of width 1/8
// and, within 60 delta of the step z = gamma, of width delta / 8: the
// integrand is smooth on each panel to the scale of its width, where the
// rule is exact to rounding. The Gauss-Legendre nodes are the roots of the
// Legendre polynomial P_20, by Newton's method on its three-term recurrence
// from the usual starting values (Numerical Recipes, gauleg). The logistic
// function is taken directly, and the central moments about the mean of the
// same rule: so the rule keeps its digits for gamma >= 0, where the values
// are not all within a few 1e-16 of 1 (for gamma far below 0 the mirror
// image of -gamma is the one to compute).
#ifndef TARVEX_TESTS_SB_MOMENT_REFERENCE_H
#define TARVEX_TESTS_SB_MOMENT_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace testutil {

struct SbMoments {
    double mean, variance, mu3, mu4;
    double skewness() const { return mu3 / std::pow(variance, 1.5); }
    double kurtosis() const { return mu4 / (variance * variance) - 3.0; }
};

inline SbMoments sbReference(double gamma, double delta, double lambda, double xi) {
    const double pi = 3.14159265358979323846;
    const int n = 20;
    std::vector<double> nodes(n), weights(n);
    for (int i = 0; i < n; ++i) {
        double x = std::cos(pi * (i + 0.75) / (n + 0.5)), derivative = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p1 = 1.0, p2 = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * x * p2 - (j - 1.0) * p3) / j;
            }
            derivative = n * (x * p1 - p2) / (x * x - 1.0);
            const double step = p1 / derivative;
            x -= step;
            if (std::fabs(step) < 1e-16) break;
        }
        nodes[i] = x;
        weights[i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
    }
    std::vector<double> breaks;
    for (int k = -320; k <= 320; ++k) breaks.push_back(k / 8.0);
    if (delta < 1.0)
        for (int k = -480; k <= 480; ++k) {
            const double z = gamma + k * delta / 8.0;
            if (z > -40.0 && z < 40.0) breaks.push_back(z);
        }
    std::sort(breaks.begin(), breaks.end());
    const auto expectation = [&](const std::function<double(double)>& h) {
        double sum = 0.0;
        for (std::size_t p = 0; p + 1 < breaks.size(); ++p) {
            const double centre = 0.5 * (breaks[p] + breaks[p + 1]), half = 0.5 * (breaks[p + 1] - breaks[p]);
            for (int i = 0; i < n; ++i) {
                const double z = centre + half * nodes[i];
                sum += half * weights[i] * h(z) * std::exp(-0.5 * z * z) / std::sqrt(2.0 * pi);
            }
        }
        return sum;
    };
    const auto x = [&](double z) { return xi + lambda / (1.0 + std::exp(-(z - gamma) / delta)); };
    SbMoments m;
    m.mean = expectation(x);
    m.variance = expectation([&](double z) { return std::pow(x(z) - m.mean, 2); });
    m.mu3 = expectation([&](double z) { return std::pow(x(z) - m.mean, 3); });
    m.mu4 = expectation([&](double z) { return std::pow(x(z) - m.mean, 4); });
    return m;
}

}  // namespace testutil

#endif
