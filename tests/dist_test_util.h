// The property checks that every distribution family with the operations
// involved must pass, whatever its parameters: a distribution function that
// never decreases and stays in [0, 1], its complement, a quantile that
// inverts it, a density that is its derivative, and a sampled mean near the
// true one. The family tests pick the points and tolerances (and say where
// the tolerances come from).
#ifndef TARVEX_TESTS_DIST_TEST_UTIL_H
#define TARVEX_TESTS_DIST_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "process/dist.h"

namespace testutil {

// F at the points xs (in increasing order) never decreases and lies in
// [0, 1]; with ccdfTolerance >= 0, evalCCDF(x) is 1 - F(x) within it.
inline void expectMonotoneCdf(tarvex::Dist& d, const std::vector<double>& xs, double ccdfTolerance = -1.0) {
    double previous = 0.0;
    for (double x : xs) {
        const double F = d.evalCDF(x);
        EXPECT_GE(F, previous) << "x = " << x;
        EXPECT_GE(F, 0.0) << "x = " << x;
        EXPECT_LE(F, 1.0) << "x = " << x;
        if (ccdfTolerance >= 0.0) {
            EXPECT_NEAR(d.evalCCDF(x), 1.0 - F, ccdfTolerance) << "x = " << x;
        }
        previous = F;
    }
}

// The quantile of F(x) is x again, within tolerance.
inline void expectQuantileInverts(tarvex::Dist& d, double x, double tolerance) {
    EXPECT_NEAR(d.evalInverseCDF(d.evalCDF(x)), x, tolerance) << "x = " << x;
}

// The density at x is the central difference (F(x + h) - F(x - h)) / 2h
// within tolerance; with relativeAboveOne the tolerance is scaled by the
// slope where the slope exceeds 1.
inline void expectDensityIsSlope(tarvex::Dist& d, double x, double h, double tolerance,
                                 bool relativeAboveOne = false) {
    const double slope = (d.evalCDF(x + h) - d.evalCDF(x - h)) / (2.0 * h);
    const double bound = relativeAboveOne ? tolerance * std::max(1.0, slope) : tolerance;
    EXPECT_NEAR(d.evalPDF(x), slope, bound) << "x = " << x;
}

// The mean of n variates drawn after setSeed(seed) lies within four standard
// errors sqrt(variance / n) of mean, plus slack. With a fixed seed the check
// either always passes or points to a wrong variate; a correct one misses by
// this much with odds below 1e-4.
inline void expectSampledMean(tarvex::Dist& d, unsigned seed, int n, double mean, double variance,
                              double slack = 0.0) {
    d.setSeed(seed);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += d.generateVariate();
    EXPECT_NEAR(sum / n, mean, 4.0 * std::sqrt(variance / n) + slack);
}

}  // namespace testutil

#endif
