// Small special functions shared by the distribution families, the moment
// formulas of the phase-type and arrival processes and the correlated models.
//
// round           decimal rounding, halves away from zero.
// fac             n factorial as a double (infinite above 170!).
// gamma_function  the gamma function for x > 0: exact factorial forms at whole
//                 and half-integer arguments, the full gamma function elsewhere.
// beta_function   B(a, b) = Gamma(a) Gamma(b) / Gamma(a + b) for a, b > 0.
//
// None of these keeps state between calls.
#ifndef TARVEX_MISC_MATH_H
#define TARVEX_MISC_MATH_H

namespace tarvex {

// x rounded to `digits` decimal places; halves go away from zero
// (round(1.25, 1) = 1.3, round(-1.25, 1) = -1.3).
double round(double x, unsigned int digits);

// n! = 1 * 2 * ... * n accumulated in increasing order; fac(0) = 1.
// Infinite for n > 170.
double fac(unsigned long n);

// Gamma(x) for x > 0. Whole x: (x - 1)!; half-integer x = n + 1/2:
// (2n)! / (n! 4^n) sqrt(pi); any other x: the full gamma function.
// Throws for x <= 0: "gamma function only implemented for positive values."
double gamma_function(double x);

// Gamma(a) Gamma(b) / Gamma(a + b); errors as gamma_function.
double beta_function(double a, double b);

}  // namespace tarvex

#endif
