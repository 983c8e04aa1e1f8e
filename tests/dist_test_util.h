// The property checks that every distribution family with the operations
// involved must pass, whatever its parameters: a distribution function that
// never decreases and stays in [0, 1], its complement, a quantile that
// inverts it, a density that is its derivative, and a sampled mean near the
// true one. The family tests pick the points and tolerances (and say where
// the tolerances come from). Also every parameter of a distribution, for the
// tests that compare distributions read back.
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

// All parameters of a distribution in a fixed order (counts as reals, the
// Johnson family code last), so that one table column can hold any family.
inline std::vector<double> paramsOf(tarvex::Dist* d) {
    switch (d->getType()) {
        case tarvex::DIST_DETERMINISTIC: return {dynamic_cast<tarvex::Deterministic*>(d)->getVal()};
        case tarvex::DIST_UNIFORM: {
            auto* u = dynamic_cast<tarvex::Uniform*>(d);
            return {u->getA(), u->getB()};
        }
        case tarvex::DIST_EXPONENTIAL: return {dynamic_cast<tarvex::Exponential*>(d)->getRate()};
        case tarvex::DIST_NORMAL: {
            auto* n = dynamic_cast<tarvex::Normal*>(d);
            return {n->getMean(), n->getSD()};
        }
        case tarvex::DIST_LOGNORMAL: {
            auto* n = dynamic_cast<tarvex::Lognormal*>(d);
            return {n->getMu(), n->getSigma()};
        }
        case tarvex::DIST_JOHNSON: {
            auto* j = dynamic_cast<tarvex::Johnson*>(d);
            return {j->getGamma(), j->getDelta(), j->getLambda(), j->getXi(),
                    static_cast<double>(j->getJohnsonType())};
        }
        case tarvex::DIST_ERLANG: {
            auto* e = dynamic_cast<tarvex::Erlang*>(d);
            return {static_cast<double>(e->getPhases()), e->getRate()};
        }
        case tarvex::DIST_HYPEREXPONENTIAL: {
            auto* h = dynamic_cast<tarvex::HyperExponential*>(d);
            std::vector<double> v = h->getRates();
            for (double p : h->getProbabilities()) v.push_back(p);
            return v;
        }
        case tarvex::DIST_HYPOEXPONENTIAL: return dynamic_cast<tarvex::HypoExponential*>(d)->getRates();
        case tarvex::DIST_HYPERERLANG: {
            auto* h = dynamic_cast<tarvex::HyperErlang*>(d);
            std::vector<double> v;
            for (unsigned int k : h->getPhases()) v.push_back(k);
            for (double r : h->getRates()) v.push_back(r);
            for (double p : h->getProbabilities()) v.push_back(p);
            return v;
        }
        case tarvex::DIST_WEIBULL: {
            auto* w = dynamic_cast<tarvex::Weibull*>(d);
            return {w->getAlpha(), w->getBeta()};
        }
        case tarvex::DIST_GAMMA: {
            auto* g = dynamic_cast<tarvex::Gamma*>(d);
            return {g->getAlpha(), g->getBeta()};
        }
        case tarvex::DIST_BETA: {
            auto* b = dynamic_cast<tarvex::Beta*>(d);
            return {b->getAlpha1(), b->getAlpha2()};
        }
        case tarvex::DIST_PEARSONV: {
            auto* p = dynamic_cast<tarvex::PearsonV*>(d);
            return {p->getAlpha(), p->getBeta()};
        }
        case tarvex::DIST_PEARSONVI: {
            auto* p = dynamic_cast<tarvex::PearsonVI*>(d);
            return {p->getAlpha1(), p->getAlpha2(), p->getBeta()};
        }
        case tarvex::DIST_GEOMETRIC: return {dynamic_cast<tarvex::Geometric*>(d)->getP()};
        case tarvex::DIST_HYPOGEOMETRIC: return dynamic_cast<tarvex::HypoGeometric*>(d)->getP();
        case tarvex::DIST_TRIANGULAR: {
            auto* t = dynamic_cast<tarvex::Triangular*>(d);
            return {t->getA(), t->getB(), t->getC()};
        }
        case tarvex::DIST_CHISQUARE: return {static_cast<double>(dynamic_cast<tarvex::ChiSquare*>(d)->getK())};
    }
    return {};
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
