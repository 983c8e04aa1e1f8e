// Numerical routines shared across the library:
//
// as::loggamma      ln Gamma(x) for x > 0, ACM Algorithm 291 (Pike and Hill):
//                   the argument is raised to at least 7 and the Stirling series
//                   is summed to the 1/(1260 x^5) term (absolute error below 1e-9).
// RombergIteration  Romberg integration of f(x, params) over [a, b] with a
//                   relative stopping rule, at most sixteen rows.
// cpoly             all complex roots of a polynomial with complex coefficients,
//                   Jenkins-Traub three-stage algorithm in the form of ACM
//                   Algorithm 419 (CPOLY), with its auxiliary routines.
//
// The root finder works on one module-level state object, cpoly_vars, which
// every routine of it reads and writes: cpoly is not re-entrant.
#ifndef TARVEX_MISC_NUMERICAL_H
#define TARVEX_MISC_NUMERICAL_H

#include <cstdint>
#include <vector>

namespace tarvex {

namespace as {

// ln Gamma(x). Throws "Invalid value for loggamma." for x <= 0 (and NaN).
double loggamma(double x);

}  // namespace as

// Integral of f(x, params) over [a, b]. Stops when the relative change of the
// diagonal estimate falls below eps, when four successive rows (the earliest
// rows 0 to 3) all have the estimate exactly 0, or after row 15; returns the
// last estimate. An integrand that is 0 at every point gives 0 after nine
// points instead of 32,769.
double RombergIteration(double a, double b, double (*f)(double, std::vector<double>),
                        std::vector<double> params, double eps);

// Work state of the root finder (contents meaningless between calls).
struct cpoly_global {
    std::vector<double> pr, pi;    // current (deflated) polynomial, leading coefficient first
    std::vector<double> hr, hi;    // current H polynomial
    std::vector<double> qpr, qpi;  // quotient of P by (z - s) from the last evaluation
    std::vector<double> qhr, qhi;  // quotient of H by (z - s)
    std::vector<double> shr, shi;  // coefficient moduli / Cauchy scratch, later the saved H
    double sr = 0.0, si = 0.0;     // current shift s
    double tr = 0.0, ti = 0.0;     // current correction t = -P(s)/H(s)
    double pvr = 0.0, pvi = 0.0;   // P(s)
    double are = 0.0;              // error bound of an addition
    double mre = 0.0;              // error bound of a multiplication
    double eta = 0.0;              // relative machine precision
    double infin = 0.0;            // largest double
    std::uint32_t nn = 0;          // number of coefficients of the current polynomial
};

extern cpoly_global cpoly_vars;

// Roots of sum_k (re[k] + i im[k]) z^(n-k), k = 0..n, n >= 1; re and im have
// equal length. On return rootsRe and rootsIm hold the n roots: those at the
// origin first, then in the order found, the root of the final linear factor last.
// Throws "Leading coefficient must not be zero.", "cpoly failed.", and for
// malformed input "Polynomial must have degree of at least 1.",
// "Coefficient lists must have equal length." or "Coefficients must be finite.".
void cpoly(std::vector<double> re, std::vector<double> im, std::vector<double>* rootsRe,
           std::vector<double>* rootsIm);

// Modulus of re + i im without overflow.
double cmod(double re, double im);

// (ar + i ai) / (br + i bi); a zero divisor gives infin in both parts.
void cdivid(double ar, double ai, double br, double bi, double* cr, double* ci);

// Power of base by which to multiply the coefficients whose moduli are given
// (1 when no scaling is needed).
double scale(unsigned int nn, const std::vector<double>& moduli, double eta, double infin,
             double smalno, double base);

// Cauchy lower bound on the moduli of the roots of the polynomial with the
// given coefficient moduli; works on moduli in place, uses scratch.
double cauchy(unsigned int nn, std::vector<double>* moduli, std::vector<double>* scratch);

// Horner evaluation of the nn coefficients p at s; the partial sums form q.
void polyev(unsigned int nn, double sr, double si, const std::vector<double>& pr,
            const std::vector<double>& pi, std::vector<double>* qr, std::vector<double>* qi,
            double* pvr, double* pvi);

// Bound on the rounding error of the evaluation that produced q.
double errev(unsigned int nn, const std::vector<double>& qr, const std::vector<double>& qi,
             double ms, double mp, double are, double mre);

// t = -P(s)/H(s); t = 0 and the flag set when H(s) is essentially zero.
void calct(bool* hIsSmall);

// Next H polynomial (or the shifted quotient of H when H(s) is small).
void nexth(bool hIsSmall);

// First stage: H from the derivative, then `steps` unshifted steps.
void noshft(unsigned int steps);

// Second stage with the fixed shift in cpoly_vars; on success the root is in zr, zi.
void fxshft(unsigned int steps, double* zr, double* zi, bool* converged);

// Third stage with variable shifts, starting from zr, zi.
void vrshft(unsigned int steps, double* zr, double* zi, bool* converged);

}  // namespace tarvex

#endif
