// Published algorithms for normal, bivariate normal and gamma probabilities
// and quantiles.
//
// mvbvn       P(a0 < X < b0, a1 < Y < b1) for a standard bivariate normal pair
//             with correlation r, either side of each interval possibly open
//             (Genz, MVBVN).
// mvbvu       P(X > h, Y > k) (Genz, MVBVU: Drezner and Wesolowsky's method with
//             Genz and Ge's double-precision changes; Gauss-Legendre rules of
//             6, 12 and 20 points; absolute accuracy about 1e-15).
// mvphi       standard normal distribution function (Genz, MVPHI: Schonfelder's
//             Chebyshev series; absolute accuracy about 1e-15).
// as::alnorm  normal tail or distribution function (AS 66, Hill; absolute
//             accuracy about 1e-9 in the far tail, better near the centre).
// as::ppnd16  normal quantile (AS 241, Wichura; relative accuracy about 1e-16).
// as::gammad  regularised lower incomplete gamma function P(p, x) (AS 239, Shea).
// as::ppchi2  chi-square quantile (AS 91, Best and Roberts; relative accuracy
//             of the final iteration 5e-7).
//
// None keeps state between calls.
#ifndef TARVEX_MISC_NUMERICAL_DIST_H
#define TARVEX_MISC_NUMERICAL_DIST_H

#include <vector>

namespace tarvex {

// Codes of infin, one per dimension: 0 (-inf, upper], 1 [lower, +inf),
// 2 [lower, upper]; any other pair of codes gives 1. lower, upper and infin
// need two entries each.
double mvbvn(std::vector<double> lower, std::vector<double> upper, std::vector<int> infin,
             double correl);

// P(X > sh, Y > sk) for a standard bivariate normal pair with correlation r.
double mvbvu(double sh, double sk, double r);

// Phi(z).
double mvphi(double z);

namespace as {

// Upper tail P(Z > x) when upper is true, else Phi(x).
double alnorm(double x, bool upper);

// Phi^-1(p) for 0 < p < 1; 0 for p outside (0, 1).
double ppnd16(double p);

// P(p, x) for shape p > 0 and x >= 0; throws "Invalid parameters for gammad."
// otherwise.
double gammad(double x, double p);

// p-quantile of the chi-square distribution with v degrees of freedom. Where
// the published iteration leaves (0, inf) or does not settle (many degrees of
// freedom with a small p), the quantile is found by bisection on gammad.
double ppchi2(double p, double v);

}  // namespace as

}  // namespace tarvex

#endif
