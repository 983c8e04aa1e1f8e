#include "foundation/misc_math.h"

#include <cmath>
#include <limits>

#include "foundation/libtarvex_settings.h"

namespace tarvex {

namespace {

const char* const kModule = "misc_math";
const char* const kGammaDomain = "gamma function only implemented for positive values.";

const double kSqrtPi = 1.7724538509055159;

// 170! is the largest factorial below the overflow threshold of double.
const unsigned long kLargestFiniteFactorial = 170;

}  // namespace

double round(double x, unsigned int digits) {
    const double p = std::pow(10.0, static_cast<double>(digits));
    const double y = p * x;
    const double r = (y >= 0.0) ? std::floor(y + 0.5) : std::ceil(y - 0.5);
    return r / p;
}

double fac(unsigned long n) {
    if (n > kLargestFiniteFactorial) {
        // The product overflows anyway; do not run billions of multiplications.
        return std::numeric_limits<double>::infinity();
    }
    double result = 1.0;
    for (unsigned long i = 2; i <= n; ++i) {
        result *= static_cast<double>(i);
    }
    return result;
}

double gamma_function(double x) {
    if (x <= 0.0) {
        throw Exception(kModule, __LINE__, kGammaDomain);
    }
    if (!(x < static_cast<double>(kLargestFiniteFactorial + 2))) {
        // Gamma(172) = 171! already overflows (NaN stays NaN).
        return std::isnan(x) ? x : std::numeric_limits<double>::infinity();
    }
    if (std::floor(x) == x) {
        return fac(static_cast<unsigned long>(x) - 1);
    }
    if (std::floor(x - 0.5) == x - 0.5) {
        const unsigned long n = static_cast<unsigned long>(x - 0.5);
        if (2 * n <= kLargestFiniteFactorial) {
            return fac(2 * n) / (fac(n) * std::pow(2.0, static_cast<double>(2 * n))) * kSqrtPi;
        }
        // (2n)! overflows although Gamma(n + 1/2) itself is finite.
        return std::tgamma(x);
    }
    return std::tgamma(x);
}

double beta_function(double a, double b) {
    const double ga = gamma_function(a);
    const double gb = gamma_function(b);
    const double gab = gamma_function(a + b);
    const double direct = ga * gb / gab;
    if (std::isfinite(direct) && direct != 0.0) {
        return direct;
    }
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return direct;
    }
    // The gamma values overflow (or the quotient underflows) although B(a, b)
    // may well be representable: form it from logarithms instead.
    return std::exp(std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b));
}

}  // namespace tarvex
