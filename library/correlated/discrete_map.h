// The ARTA correlation map of a marginal on the integers (arta.cpp), from the
// jumps of its quantile instead of an integral; not part of the library
// interface.
//
// g(z) = F^-1(Phi(z)) of a law on x0, x0 + 1, ... is a step function: with
// the tails Q_k = P(X >= x0 + k) (k >= 1) and the jump points
// z_k = Phi^-1(1 - Q_k), X = x0 + sum_k 1[Z > z_k]. The nested Romberg rule
// of the continuous laws never meets its stopping test on such a function
// and runs all the rows of both levels (some 1e9 quantiles for one value).
// Instead the covariance of two values whose normal scores have correlation
// rho is the sum over pairs of jumps
//   Cov(rho) = sum_(k, l) C(z_k, z_l; rho),
//   C(a, b; rho) = P(Z1 > a, Z2 > b) - P(Z1 > a) P(Z2 > b),
// formed in one of two exact ways (StepScoreMap):
// - the Hermite (Mehler) series Cov(rho) = sum_(n >= 1) rho^n b_n^2,
//   b_n = sum_k psi_(n-1)(z_k) / sqrt(n), psi_j = phi He_j / sqrt(j!) the
//   normalised Hermite functions (b_n is the n-th Hermite coefficient of g).
//   The squares b_n^2 sum to the variance, so the part of the series beyond
//   N is at most |rho|^(N + 1) (Var - sum_(n <= N) b_n^2): the series is
//   summed until that bound is at most 1e-6 of the variance. It converges
//   fast for |rho| away from 1, and for every rho when the law has many
//   small steps (their share of the late coefficients is then small: some
//   0.08 p^2 of the variance for a geometric law);
// - the banded sum from the nearer end of [-1, 1]: Cov(1) = Var and Cov(-1)
//   are sums of positive terms in closed form, and Cov(rho) differs from
//   them by the probabilities D that the two scores fall on different sides
//   of a pair of jump points, which vanish like a normal tail in the distance
//   of the two points over sqrt(2 (1 - |rho|)): for rho > 0
//     Cov(rho) = Var - sum_(k, l) D(z_k, z_l; rho),
//   for rho < 0 (the second score reflected, Z2 = -Z2')
//     Cov(rho) = Cov(-1) + sum_(k, l) D(z_k, -z_l; -rho),
//   D(a, b; r) = P(Z1 <= min(a, b), Z2 > max(a, b)) at correlation r (mvbvu).
//   The pairs farther apart than the distance beyond which all of them
//   together hold less than 1e-9 of the variance are left out.
// Each value takes the cheaper of the two by a count of their operations (a
// probability of the band costing as much as 400 steps of the Hermite
// recurrence, as measured), so that neither the many small steps of a law
// of large variance nor a |rho| near 1 make a value slow (at most some 0.2 s
// for the geometric law of any p, at |rho| near 0.9999 and p near 0.004).
// The choice and every value depend only on the law and rho.
//
// The geometric law (the one family on the integers with a quantile; the
// hypogeometric has none) has Q_k = (1 - p)^k on x0 = 1. Its jumps are kept
// while the pairs left out could hold 1e-9 of the variance:
// (1 - p)^K (2 K p + 2 - p) <= 1e-9, some 25 / p jumps. Below p = 1e-4 they
// would be more than 2.5e5; there the law is ceil(Y), Y exponential of rate
// -ln(1 - p), whose steps are 1e-4 of its spread or less, and its map is the
// exponential law's (the steps move it by some 2 p^2: less than 2e-8).
//
// So the map of a geometric law of p >= 1e-4 is within 1.1e-6 of the exact
// map; below 1e-4 it is the exponential law's integral, within 1e-4.
#ifndef TARVEX_DISCRETE_MAP_H
#define TARVEX_DISCRETE_MAP_H

#include <cstddef>
#include <vector>

namespace tarvex {

class Dist;

namespace discrete_detail {

// Whether the map of the marginal is formed here (a geometric law).
bool hasStepMap(const Dist& marginal);

// The ARTA correlations of the base correlations rhos (each in [-1, 1], as
// the caller checks) for a marginal of hasStepMap: Cov(rho) / v, v the
// variance of the marginal's statistics, kept within [c(-1), 1]; 0 for
// |rho| <= 0.001. A law of a single value (p = 1, variance 0) gives values
// that are not numbers (0 / 0).
std::vector<double> stepMapCorrelations(Dist& marginal, std::vector<double> rhos);

// The covariance of X = x0 + sum_k 1[Z > z_k] at two normal scores of
// correlation rho (see above).
class StepScoreMap {
public:
    // The jumps by their tails: upper[k] = Q_(k+1) = P(X >= x0 + k + 1),
    // lower[k] = 1 - upper[k], each formed accurately by the caller; the
    // tails decrease strictly within (0, 1).
    StepScoreMap(std::vector<double> upper, std::vector<double> lower);

    std::size_t jumps() const { return z.size(); }
    // Var X, a sum of positive terms.
    double variance() const { return var; }
    // Cov(X1, X2) at rho = -1, a sum of positive terms.
    double lowestCovariance() const { return lowest; }
    // Cov(X1, X2) at rho in [-1, 1].
    double covariance(double rho);

    // The two ways, for a rho in (-1, 1) (the tests compare them).
    double hermiteCovariance(double rho);
    double bandCovariance(double rho) const;

private:
    // The Hermite coefficients b_n^2 up to n = count.
    void extendHermite(std::size_t count);
    // The terms of the series that meet the bound at rho, at most `limit`,
    // or 0 when `limit` terms do not.
    std::size_t hermiteTerms(double rho, std::size_t limit);
    // The pairs (k <= l) of the band at rho, and its distance bound.
    double bandReach(double rho) const;
    std::size_t bandPairs(double rho) const;

    std::vector<double> upper, lower, z;
    double var = 0.0;
    double lowest = 0.0;
    // psi_(n-1)(z_k) and psi_n(z_k) of every jump, n the coefficients formed.
    std::vector<double> psiBefore, psiNow;
    // b_n^2 and their partial sums, index n - 1.
    std::vector<double> coefficient, partial;
};

}  // namespace discrete_detail
}  // namespace tarvex

#endif
