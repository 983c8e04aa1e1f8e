// Distribution families of module dist given by shape and scale parameters:
// Weibull, gamma, chi-square, beta, Pearson type V and VI, geometric,
// hypogeometric and triangular.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_math.h"
#include "foundation/misc_numerical_dist.h"
#include "process/dist.h"
#include "process/dist_internal.h"
#include "process/random.h"

namespace tarvex {

using namespace dist_detail;

namespace {

const char* const kHypoFormatMsg = "Output format not supported.";
const char* const kWeibullStaticMsg = "Invalid parameter for Weibull distribution.";
const char* const kGeometricMsg = "Invalid parameter for Geometric distribution.";
const char* const kHypoGeometricMsg = "Invalid parameter for HypoGeometric distribution.";
const char* const kNotSupportedMsg = "Not supported!";
const char* const kGeometricMomentsMsg =
    "For geometric distribution only computation of first moment is supported.";
const char* const kTriangularMomentsMsg =
    "For triangular distribution only computation of first moment is supported.";

// Shape and scale parameters: strictly positive and finite (NaN fails).
bool positive(double v) { return v > 0 && std::isfinite(v); }
// Success probability of a geometric phase: 0 < p <= 1 (NaN fails).
bool successProbability(double p) { return p > 0 && p <= 1; }
// Triangle a < c < b with finite end points (so c is finite as well).
bool triangle(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && a < c && c < b;
}

void checkWeibull(double alpha, double beta, const char* message) {
    if (!positive(alpha) || !positive(beta)) fail(__LINE__, message);
}
void checkGamma(double alpha, double beta) {
    if (!positive(alpha) || !positive(beta)) fail(__LINE__, kGammaMsg);
}
void checkChiSquare(unsigned int k) {
    if (k < 1) fail(__LINE__, kChiSquareMsg);
}
void checkBeta(double alpha1, double alpha2) {
    if (!positive(alpha1) || !positive(alpha2)) fail(__LINE__, kBetaMsg);
}
void checkPearsonV(double alpha, double beta) {
    if (!positive(alpha) || !positive(beta)) fail(__LINE__, kPearsonVMsg);
}
void checkPearsonVI(double alpha1, double alpha2, double beta) {
    if (!positive(alpha1) || !positive(alpha2) || !positive(beta)) fail(__LINE__, kPearsonVIMsg);
}
void checkHypoGeometric(const std::vector<double>& p) {
    for (double q : p) {
        if (!successProbability(q)) fail(__LINE__, kHypoGeometricMsg);
    }
}
void checkTriangular(double a, double b, double c) {
    if (!triangle(a, b, c)) fail(__LINE__, kTriangularMsg);
}

// Density of the gamma law of shape a and scale b at x > 0. The direct product
// overflows for large shapes (Gamma(a) is infinite beyond a = 171); the same
// density is then formed from logarithms.
double gammaDensity(double x, double a, double b) {
    const double direct = std::pow(b, -a) * std::pow(x, a - 1.0) * std::exp(-x / b) / gamma_function(a);
    if (std::isfinite(direct) && direct != 0.0) return direct;
    return std::exp((a - 1.0) * std::log(x) - x / b - a * std::log(b) - std::lgamma(a));
}

// Chi-square quantile with v degrees of freedom (AS 91). The quantiles of the
// unbounded families take u = 1 as the largest double below 1, so the extreme
// draws of a correlated model map to large finite values (AS 91 itself is
// meaningless at u = 1).
double chiSquareQuantile(double u, double v) { return as::ppchi2(std::min(u, kBelowOne), v); }

// (1 - p)^n for a count n >= 0, as exp(n ln(1 - p)): 1 - p itself would carry a
// rounding error that the power multiplies by n. p = 1 leaves nothing beyond 0.
double geometricTail(double p, double n) {
    if (p == 1.0) return n == 0.0 ? 1.0 : 0.0;
    return std::exp(n * std::log1p(-p));
}

}  // namespace

// Weibull

Weibull::Weibull(double shapeParam, double scaleParam) : alpha(shapeParam), beta(scaleParam) {
    type = DIST_WEIBULL;
    paramCheck();
}

double Weibull::generateVariate() { return rng->weibull(alpha, beta); }
double Weibull::evalPDF(double x) { return weibull_pdf(x, alpha, beta); }
double Weibull::evalCDF(double x) { return weibull_cdf(x, alpha, beta); }
double Weibull::evalInverseCDF(double u) { return weibull_inverse_cdf(u, alpha, beta); }
double Weibull::evalCCDF(double x) { return weibull_ccdf(x, alpha, beta); }
DistStats Weibull::getProperties(unsigned int n) { return weibull_stats(alpha, beta, n); }
void Weibull::paramCheck() { checkWeibull(alpha, beta, kWeibullMsg); }

void Weibull::setAlpha(double a) {
    checkWeibull(a, beta, kWeibullMsg);
    alpha = a;
}

void Weibull::setBeta(double b) {
    checkWeibull(alpha, b, kWeibullMsg);
    beta = b;
}

std::string Weibull::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "weibulldist",
                              {{"alpha", "shape", fixed6(alpha, digits)},
                               {"beta", "scale", fixed6(beta, digits)}});
}

double Weibull::weibull_pdf(double x, double alpha, double beta) {
    checkWeibull(alpha, beta, kWeibullStaticMsg);
    if (x <= 0) return 0.0;
    const double direct =
        alpha * std::pow(beta, -alpha) * std::pow(x, alpha - 1.0) * std::exp(-std::pow(x / beta, alpha));
    if (std::isfinite(direct) && direct != 0.0) return direct;
    // For extreme shapes the powers overflow (inf times 0); the same density
    // as alpha / x times e^(t - e^t) with t = alpha ln(x / beta).
    const double t = alpha * (std::log(x) - std::log(beta));
    if (t > 700.0) return 0.0;  // t - e^t is below -1e303
    return finiteResult(std::exp(std::log(alpha) - std::log(x) + t - std::exp(t)), __LINE__, kWeibullStaticMsg);
}

double Weibull::weibull_cdf(double x, double alpha, double beta) {
    checkWeibull(alpha, beta, kWeibullStaticMsg);
    if (x <= 0) return 0.0;
    return -std::expm1(-std::pow(x / beta, alpha));
}

double Weibull::weibull_inverse_cdf(double u, double alpha, double beta) {
    checkProbability(u);
    checkWeibull(alpha, beta, kWeibullStaticMsg);
    if (u > kQuantileMaxU) u = kQuantileMaxU;
    const double direct = beta * std::pow(-std::log1p(-u), 1.0 / alpha);
    if (std::isfinite(direct)) return direct;
    // The power overflows for small shapes; beta may still bring the value
    // into range. What overflows even so is reported.
    return finiteResult(std::exp(std::log(beta) + std::log(-std::log1p(-u)) / alpha), __LINE__,
                        kWeibullStaticMsg);
}

double Weibull::weibull_ccdf(double x, double alpha, double beta) {
    return 1.0 - weibull_cdf(x, alpha, beta);
}

namespace {

// From this shape on the Weibull variance is taken from a series: the
// difference Gamma(2/a + 1) - Gamma(1/a + 1)^2 is about 1.645 / a^2, and
// rounding of the two terms (1e-16) leaves 1 % of it at a = 1e7 and nothing
// from a = 1e8 on.
const double kWeibullSeriesShape = 1e6;

// Gamma(2x + 1) / Gamma(x + 1)^2 - 1 for small x (x <= 1e-6): from
// ln Gamma(1 + x) = -gamma x + sum_(k >= 2) (-1)^k zeta(k) x^k / k the
// exponent ln Gamma(1 + 2x) - 2 ln Gamma(1 + x) is
// sum_(k >= 2) (-1)^k zeta(k) (2^k - 2) x^k / k = zeta(2) x^2 - 2 zeta(3) x^3
// + 3.5 zeta(4) x^4 - ..., the next term 6 zeta(5) x^5 being below 4e-18 of
// the first.
double weibullSpreadSeries(double x) {
    const double zeta2 = 1.6449340668482264, zeta3 = 1.2020569031595943, zeta4 = 1.0823232337111382;
    return std::expm1(x * x * (zeta2 + x * (-2.0 * zeta3 + x * 3.5 * zeta4)));
}

}  // namespace

DistStats Weibull::weibull_stats(double alpha, double beta, unsigned int n) {
    checkWeibull(alpha, beta, kWeibullMsg);
    DistStats s;
    const double g1 = gamma_function(1.0 / alpha + 1.0);
    s.mean = g1 * beta;
    if (alpha >= kWeibullSeriesShape)
        s.variance = weibullSpreadSeries(1.0 / alpha) * g1 * g1 * beta * beta;
    else
        s.variance = (gamma_function(2.0 / alpha + 1.0) - g1 * g1) * beta * beta;
    s.cv = std::sqrt(s.variance) / s.mean;
    // Skewness and kurtosis are not computed for this family and stay 0.
    s.moments.reserve(n);
    for (unsigned int r = 1; r <= n; ++r) {
        s.moments.push_back(std::pow(beta, static_cast<double>(r)) * gamma_function(r / alpha + 1.0));
    }
    if (usableStats(s)) return s;
    // Gamma(1/alpha + 1) overflows for small shapes (inf - inf in the
    // variance) although beta may bring the values into range: the same
    // statistics from logarithms. What overflows even so is reported.
    const double lb = std::log(beta);
    const double lg1 = std::lgamma(1.0 / alpha + 1.0), lg2 = std::lgamma(2.0 / alpha + 1.0);
    // Gamma(2/a + 1) - Gamma(1/a + 1)^2 = Gamma(2/a + 1) (1 - e^(2 lg1 - lg2)).
    const double spread = -std::expm1(2.0 * lg1 - lg2);
    DistStats l;
    l.mean = std::exp(lg1 + lb);
    l.variance = std::exp(lg2 + 2.0 * lb) * spread;
    l.cv = std::sqrt(spread) * std::exp(0.5 * lg2 - lg1);
    l.moments.reserve(n);
    for (unsigned int r = 1; r <= n; ++r) l.moments.push_back(std::exp(r * lb + std::lgamma(r / alpha + 1.0)));
    checkStats(l, __LINE__, kWeibullMsg);
    return l;
}

// Gamma

Gamma::Gamma(double shapeParam, double scaleParam) : alpha(shapeParam), beta(scaleParam) {
    type = DIST_GAMMA;
    paramCheck();
}

double Gamma::generateVariate() { return rng->gamma(alpha, beta); }
double Gamma::evalPDF(double x) { return gamma_pdf(x, alpha, beta); }
double Gamma::evalCDF(double x) { return gamma_cdf(x, alpha, beta); }
double Gamma::evalInverseCDF(double u) { return gamma_inverse_cdf(u, alpha, beta); }
double Gamma::evalCCDF(double x) { return gamma_ccdf(x, alpha, beta); }
DistStats Gamma::getProperties(unsigned int n) { return gamma_stats(alpha, beta, n); }
void Gamma::paramCheck() { checkGamma(alpha, beta); }

void Gamma::setAlpha(double a) {
    checkGamma(a, beta);
    alpha = a;
}

void Gamma::setBeta(double b) {
    checkGamma(alpha, b);
    beta = b;
}

std::string Gamma::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "gammadist",
                              {{"alpha", "shape", fixed6(alpha, digits)},
                               {"beta", "scale", fixed6(beta, digits)}});
}

double Gamma::gamma_pdf(double x, double alpha, double beta) {
    checkGamma(alpha, beta);
    if (x <= 0) return 0.0;
    return gammaDensity(x, alpha, beta);
}

double Gamma::gamma_cdf(double x, double alpha, double beta) {
    checkGamma(alpha, beta);
    if (std::isnan(x)) return x;
    if (x < 0) return 0.0;
    if (std::isinf(x)) return 1.0;
    return as::gammad(x / beta, alpha);
}

double Gamma::gamma_inverse_cdf(double u, double alpha, double beta) {
    checkGamma(alpha, beta);
    checkProbability(u);
    return chiSquareQuantile(u, 2.0 * alpha) * beta / 2.0;
}

double Gamma::gamma_ccdf(double x, double alpha, double beta) {
    return 1.0 - gamma_cdf(x, alpha, beta);
}

DistStats Gamma::gamma_stats(double alpha, double beta, unsigned int n) {
    checkGamma(alpha, beta);
    DistStats s;
    s.mean = alpha * beta;
    s.variance = beta * beta * alpha;
    s.skewness = 2.0 / std::sqrt(alpha);
    s.cv = std::sqrt(s.variance) / s.mean;
    s.kurtosis = 6.0 / alpha;
    // E[X^r] = Gamma(alpha + r) / Gamma(alpha) beta^r, formed as the rising product
    // alpha (alpha + 1) ... (alpha + r - 1) beta^r, which does not overflow with
    // Gamma(alpha) for large shapes.
    s.moments.reserve(n);
    double m = 1.0;
    for (unsigned int r = 1; r <= n; ++r) {
        m *= (alpha + (r - 1)) * beta;
        s.moments.push_back(m);
    }
    return s;
}

// Chi-square

ChiSquare::ChiSquare(unsigned int degrees) : k(degrees) {
    type = DIST_CHISQUARE;
    paramCheck();
}

double ChiSquare::generateVariate() { return rng->chi2(k); }
double ChiSquare::evalPDF(double x) { return chi2_pdf(x, k); }
double ChiSquare::evalCDF(double x) { return chi2_cdf(x, k); }
double ChiSquare::evalInverseCDF(double u) { return chi2_inverse_cdf(u, k); }
double ChiSquare::evalCCDF(double x) { return chi2_ccdf(x, k); }
DistStats ChiSquare::getProperties(unsigned int n) { return chi2_stats(k, n); }
void ChiSquare::paramCheck() { checkChiSquare(k); }

void ChiSquare::setK(unsigned int newK) {
    checkChiSquare(newK);
    k = newK;
}

std::string ChiSquare::toString(tarvex::format f, number_digits) {
    return writtenForm(f, type, "chisquaredist", {{"k", "deg", std::to_string(k)}});
}

double ChiSquare::chi2_pdf(double x, unsigned int k) {
    checkChiSquare(k);
    if (x <= 0) return 0.0;
    return gammaDensity(x, k / 2.0, 2.0);
}

double ChiSquare::chi2_cdf(double x, unsigned int k) {
    checkChiSquare(k);
    if (std::isnan(x)) return x;
    if (x <= 0) return 0.0;
    if (std::isinf(x)) return 1.0;
    return as::gammad(x / 2.0, k / 2.0);
}

double ChiSquare::chi2_inverse_cdf(double u, unsigned int k) {
    checkProbability(u);
    checkChiSquare(k);
    return chiSquareQuantile(u, static_cast<double>(k));
}

double ChiSquare::chi2_ccdf(double x, unsigned int k) { return 1.0 - chi2_cdf(x, k); }

DistStats ChiSquare::chi2_stats(unsigned int k, unsigned int n) {
    checkChiSquare(k);
    const double kk = static_cast<double>(k);
    DistStats s;
    s.mean = kk;
    s.variance = 2.0 * kk;
    s.skewness = std::sqrt(8.0 / kk);
    s.cv = std::sqrt(2.0 * kk) / kk;
    s.kurtosis = 12.0 / kk;
    s.moments.reserve(n);
    double m = 1.0;
    for (unsigned int r = 1; r <= n; ++r) {
        m *= kk + 2.0 * r - 2.0;
        s.moments.push_back(m);
    }
    return s;
}

// Beta

Beta::Beta(double shape1, double shape2) : alpha1(shape1), alpha2(shape2) {
    type = DIST_BETA;
    paramCheck();
}

double Beta::generateVariate() { return rng->beta(alpha1, alpha2); }
double Beta::evalPDF(double x) { return beta_pdf(x, alpha1, alpha2); }
double Beta::evalCDF(double) { fail(__LINE__, kMsgNotImplementedBang); }
double Beta::evalInverseCDF(double) { fail(__LINE__, kMsgNotImplemented); }
double Beta::evalCCDF(double) { fail(__LINE__, kMsgNotImplementedBang); }
DistStats Beta::getProperties(unsigned int n) { return beta_stats(alpha1, alpha2, n); }
void Beta::paramCheck() { checkBeta(alpha1, alpha2); }

void Beta::setAlpha1(double a) {
    checkBeta(a, alpha2);
    alpha1 = a;
}

void Beta::setAlpha2(double b) {
    checkBeta(alpha1, b);
    alpha2 = b;
}

std::string Beta::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "betadist",
                              {{"alpha1", "alpha1", fixed6(alpha1, digits)},
                               {"alpha2", "alpha2", fixed6(alpha2, digits)}});
}

double Beta::beta_pdf(double x, double alpha1, double alpha2) {
    checkBeta(alpha1, alpha2);
    if (x <= 0 || x >= 1) return 0.0;
    const double direct =
        std::pow(x, alpha1 - 1.0) * std::pow(1.0 - x, alpha2 - 1.0) / beta_function(alpha1, alpha2);
    if (std::isfinite(direct) && direct != 0.0) return direct;
    // For extreme shapes the powers and B(a, b) overflow or underflow
    // (0 / 0, inf / inf); the same density from logarithms.
    const double logB = std::lgamma(alpha1) + std::lgamma(alpha2) - std::lgamma(alpha1 + alpha2);
    const double fromLogs =
        std::exp((alpha1 - 1.0) * std::log(x) + (alpha2 - 1.0) * std::log1p(-x) - logB);
    if (std::isnan(fromLogs) && std::isfinite(direct)) return direct;
    return finiteResult(fromLogs, __LINE__, kBetaMsg);
}

DistStats Beta::beta_stats(double alpha1, double alpha2, unsigned int n) {
    checkBeta(alpha1, alpha2);
    const double a = alpha1, b = alpha2, s1 = a + b;
    DistStats s;
    s.mean = a / s1;
    s.variance = a * b / (s1 * s1 * (s1 + 1.0));
    s.skewness = 2.0 * (b - a) * std::sqrt(s1 + 1.0) / ((s1 + 2.0) * std::sqrt(a * b));
    s.cv = std::sqrt(s.variance) / s.mean;
    s.kurtosis = 6.0 * ((a - b) * (a - b) * (s1 + 1.0) - a * b * (s1 + 2.0)) /
                 (a * b * (s1 + 2.0) * (s1 + 3.0));
    // E[X^r] = B(a + r, b) / B(a, b) = prod over i < r of (a + i) / (a + b + i).
    s.moments.reserve(n);
    double m = 1.0;
    for (unsigned int r = 1; r <= n; ++r) {
        m *= (a + (r - 1)) / (s1 + (r - 1));
        s.moments.push_back(m);
    }
    // Every statistic of the family is finite and the variance positive;
    // anything else comes from an intermediate overflow or underflow.
    if (usableStats(s) && s.variance > 0 && std::isfinite(s.cv) && std::isfinite(s.skewness) &&
        std::isfinite(s.kurtosis))
        return s;
    // Very large or very small shapes overflow or underflow the products
    // (a b, (a + b)^2) although the statistics are representable: the same
    // formulas rearranged into quotients of like sizes. What overflows even so
    // (a + b itself, say) is reported.
    const double q = (b - a) / std::sqrt(a) / std::sqrt(b);  // (b - a) / sqrt(a b)
    const double r = q / std::sqrt(s1 + 2.0);
    s.mean = a / s1;
    s.variance = (a / s1) * (b / s1) / (s1 + 1.0);
    s.skewness = 2.0 * q * (std::sqrt(s1 + 1.0) / (s1 + 2.0));
    s.cv = std::sqrt(b / a) / std::sqrt(s1 + 1.0);  // sqrt(variance) / mean
    s.kurtosis = 6.0 * (r * r * ((s1 + 1.0) / (s1 + 3.0)) - 1.0 / (s1 + 3.0));
    checkStats(s, __LINE__, kBetaMsg);
    return s;
}

// Pearson type V

PearsonV::PearsonV(double shapeParam, double scaleParam) : alpha(shapeParam), beta(scaleParam) {
    type = DIST_PEARSONV;
    paramCheck();
}

double PearsonV::generateVariate() { return rng->pearsonV(alpha, beta); }
double PearsonV::evalPDF(double x) { return pearsonV_pdf(x, alpha, beta); }
double PearsonV::evalCDF(double) { fail(__LINE__, kMsgNotImplementedBang); }
double PearsonV::evalInverseCDF(double) {
    fail(__LINE__, kMsgNotImplemented);
}
double PearsonV::evalCCDF(double) { fail(__LINE__, kMsgNotImplementedBang); }
DistStats PearsonV::getProperties(unsigned int) {
    fail(__LINE__, kMsgNotImplemented);
}
void PearsonV::paramCheck() { checkPearsonV(alpha, beta); }

void PearsonV::setAlpha(double a) {
    checkPearsonV(a, beta);
    alpha = a;
}

void PearsonV::setBeta(double b) {
    checkPearsonV(alpha, b);
    beta = b;
}

std::string PearsonV::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "pearson5dist",
                              {{"alpha", "alpha", fixed6(alpha, digits)},
                               {"beta", "beta", fixed6(beta, digits)}});
}

double PearsonV::pearsonV_pdf(double x, double alpha, double beta) {
    checkPearsonV(alpha, beta);
    if (x <= 0) return 0.0;
    const double direct =
        std::pow(x, -(alpha + 1.0)) * std::exp(-beta / x) / (std::pow(beta, -alpha) * gamma_function(alpha));
    if (std::isfinite(direct) && direct != 0.0) return direct;
    // Large shapes overflow the direct product; the same density from logarithms.
    return std::exp(-(alpha + 1.0) * std::log(x) - beta / x + alpha * std::log(beta) - std::lgamma(alpha));
}

// Pearson type VI

PearsonVI::PearsonVI(double shape1, double shape2, double scaleParam)
    : alpha1(shape1), alpha2(shape2), beta(scaleParam) {
    type = DIST_PEARSONVI;
    paramCheck();
}

double PearsonVI::generateVariate() { return rng->pearsonVI(alpha1, alpha2, beta); }
double PearsonVI::evalPDF(double x) { return pearsonVI_pdf(x, alpha1, alpha2, beta); }
double PearsonVI::evalCDF(double) { fail(__LINE__, kMsgNotImplementedBang); }
double PearsonVI::evalInverseCDF(double) {
    fail(__LINE__, kMsgNotImplemented);
}
double PearsonVI::evalCCDF(double) { fail(__LINE__, kMsgNotImplementedBang); }
DistStats PearsonVI::getProperties(unsigned int) {
    fail(__LINE__, kMsgNotImplemented);
}
void PearsonVI::paramCheck() { checkPearsonVI(alpha1, alpha2, beta); }

void PearsonVI::setAlpha1(double a) {
    checkPearsonVI(a, alpha2, beta);
    alpha1 = a;
}

void PearsonVI::setAlpha2(double b) {
    checkPearsonVI(alpha1, b, beta);
    alpha2 = b;
}

void PearsonVI::setBeta(double b) {
    checkPearsonVI(alpha1, alpha2, b);
    beta = b;
}

std::string PearsonVI::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "pearson6dist",
                              {{"alpha1", "alpha1", fixed6(alpha1, digits)},
                               {"alpha2", "alpha2", fixed6(alpha2, digits)},
                               {"beta", "beta", fixed6(beta, digits)}});
}

double PearsonVI::pearsonVI_pdf(double x, double alpha1, double alpha2, double beta) {
    checkPearsonVI(alpha1, alpha2, beta);
    if (x <= 0) return 0.0;
    const double y = x / beta;
    const double direct =
        std::pow(y, alpha1 - 1.0) / (beta * beta_function(alpha1, alpha2) * std::pow(1.0 + y, alpha1 + alpha2));
    if (std::isfinite(direct) && direct != 0.0) return direct;
    // The powers overflow for large shapes or arguments; the same density from
    // logarithms, with ln y = ln x - ln beta (y itself may overflow or
    // underflow) and ln(1 + y) taken as ln y where y overflows.
    const double logB = std::lgamma(alpha1) + std::lgamma(alpha2) - std::lgamma(alpha1 + alpha2);
    const double logY = std::log(x) - std::log(beta);
    const double log1pY = std::isfinite(y) ? std::log1p(y) : logY;
    const double fromLogs = std::exp((alpha1 - 1.0) * logY - std::log(beta) - logB - (alpha1 + alpha2) * log1pY);
    if (std::isnan(fromLogs) && std::isfinite(direct)) return direct;
    return finiteResult(fromLogs, __LINE__, kPearsonVIMsg);
}

// Geometric

Geometric::Geometric(double prob) : p(prob) {
    type = DIST_GEOMETRIC;
    paramCheck();
}

double Geometric::generateVariate() { return rng->geometric(p); }

double Geometric::evalPDF(double x) {
    if (std::isnan(x)) return x;
    if (x < 1) return 0.0;
    // The count is kept as a double: no wrapping for arguments beyond 2^32.
    return p * geometricTail(p, std::floor(x) - 1.0);
}

double Geometric::evalCDF(double x) {
    if (std::isnan(x)) return x;
    if (x < 1) return 0.0;
    return 1.0 - geometricTail(p, std::floor(x));
}

double Geometric::evalInverseCDF(double u) {
    checkProbability(u);
    if (p == 1.0) return 1.0;  // all mass at the count 1
    u = std::min(u, kBelowOne);  // a count in the support, also for u = 1
    // The smallest count n with 1 - (1 - p)^n >= u.
    double n = std::max(1.0, std::ceil(std::log1p(-u) / std::log1p(-p)));
    if (std::isfinite(n)) {
        // The quotient of logarithms can land one ulp beside a whole number; settle
        // the count against the distribution function itself.
        if (n > 1.0 && 1.0 - geometricTail(p, n - 1.0) >= u) n -= 1.0;
        else if (1.0 - geometricTail(p, n) < u) n += 1.0;
    }
    return n;
}

double Geometric::evalCCDF(double x) { return 1.0 - evalCDF(x); }

std::string Geometric::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "geometric", {{"p", "p", fixed6(p, digits)}});
}

DistStats Geometric::getProperties(unsigned int n) {
    if (n > 1) fail(__LINE__, kGeometricMomentsMsg);
    DistStats s;
    s.mean = 1.0 / p;
    s.variance = (1.0 - p) / (p * p);
    s.skewness = (2.0 - p) / std::sqrt(1.0 - p);
    s.cv = std::sqrt(s.variance) / s.mean;
    s.kurtosis = p * p / (1.0 - p) + 6.0;
    if (n == 1) s.moments.push_back(s.mean);
    return s;
}

void Geometric::paramCheck() {
    if (!successProbability(p)) fail(__LINE__, kGeometricMsg);
}

void Geometric::setP(double newP) {
    if (!successProbability(newP)) fail(__LINE__, kGeometricMsg);
    p = newP;
}

// HypoGeometric

HypoGeometric::HypoGeometric(std::vector<double> probs) : p(std::move(probs)) {
    type = DIST_HYPOGEOMETRIC;
    paramCheck();
}

double HypoGeometric::generateVariate() { return rng->hypogeometric(p); }
double HypoGeometric::evalPDF(double) { fail(__LINE__, kNotSupportedMsg); }
double HypoGeometric::evalCDF(double) { fail(__LINE__, kNotSupportedMsg); }
double HypoGeometric::evalInverseCDF(double) {
    fail(__LINE__, kNotSupportedMsg);
}
double HypoGeometric::evalCCDF(double) { fail(__LINE__, kNotSupportedMsg); }

// No XML form, refused with a message of its own.
std::string HypoGeometric::toString(tarvex::format f, number_digits digits) {
    if (f != FORMAT_INI) fail(__LINE__, kHypoFormatMsg);
    return writtenForm(f, type, nullptr,
                       {{"phases", nullptr, std::to_string(p.size())}, {"p", nullptr, fixedList(p, digits)}});
}

double HypoGeometric::getMean() const {
    double mean = 0.0;
    for (double q : p) mean += 1.0 / q;
    return mean;
}

DistStats HypoGeometric::getProperties(unsigned int n) {
    if (n > 1) fail(__LINE__, kGeometricMomentsMsg);
    DistStats s;
    s.mean = getMean();  // variance, skewness, cv and kurtosis are not computed (0)
    if (n == 1) s.moments.push_back(s.mean);
    return s;
}

void HypoGeometric::paramCheck() { checkHypoGeometric(p); }

void HypoGeometric::setP(std::vector<double> newP) {
    checkHypoGeometric(newP);
    p = std::move(newP);
}

// Triangular

Triangular::Triangular(double lo, double hi, double mode) : a(lo), b(hi), c(mode) {
    type = DIST_TRIANGULAR;
    paramCheck();
}

double Triangular::generateVariate() { return rng->triangular(a, b, c); }
double Triangular::evalPDF(double x) { return triangular_pdf(x, a, b, c); }
double Triangular::evalCDF(double x) { return triangular_cdf(x, a, b, c); }
double Triangular::evalInverseCDF(double u) { return triangular_inverse_cdf(u, a, b, c); }
double Triangular::evalCCDF(double x) { return triangular_ccdf(x, a, b, c); }
DistStats Triangular::getProperties(unsigned int n) { return triangular_stats(a, b, c, n); }
void Triangular::paramCheck() { checkTriangular(a, b, c); }

void Triangular::setA(double newA) {
    checkTriangular(newA, b, c);
    a = newA;
}

void Triangular::setB(double newB) {
    checkTriangular(a, newB, c);
    b = newB;
}

void Triangular::setC(double newC) {
    checkTriangular(a, b, newC);
    c = newC;
}

std::string Triangular::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "triangulardist",
                              {{"a", "a", fixed6(a, digits)},
                               {"b", "b", fixed6(b, digits)},
                               {"c", "c", fixed6(c, digits)}});
}

double Triangular::triangular_pdf(double x, double a, double b, double c) {
    checkTriangular(a, b, c);
    if (x >= a && x <= c) return 2.0 * (x - a) / ((b - a) * (c - a));
    if (x > c && x <= b) return 2.0 * (b - x) / ((b - a) * (b - c));
    return std::isnan(x) ? x : 0.0;
}

double Triangular::triangular_cdf(double x, double a, double b, double c) {
    checkTriangular(a, b, c);
    if (std::isnan(x)) return x;
    if (x < a) return 0.0;
    if (x <= c) return (x - a) * (x - a) / ((b - a) * (c - a));
    if (x <= b) return 1.0 - (b - x) * (b - x) / ((b - a) * (b - c));
    return 1.0;
}

double Triangular::triangular_inverse_cdf(double u, double a, double b, double c) {
    checkProbability(u);
    checkTriangular(a, b, c);
    if (u <= (c - a) / (b - a)) return a + std::sqrt(u * (b - a) * (c - a));
    return b - std::sqrt((1.0 - u) * (b - a) * (b - c));
}

double Triangular::triangular_ccdf(double x, double a, double b, double c) {
    return 1.0 - triangular_cdf(x, a, b, c);
}

DistStats Triangular::triangular_stats(double a, double b, double c, unsigned int n) {
    checkTriangular(a, b, c);
    // The spread from the differences to a, which keep their digits however
    // far the law lies from 0 (a^2 + b^2 + c^2 - ab - ac - bc cancels to
    // nothing there): q = ((b - a)^2 + (c - a)^2 + (b - c)^2) / 2.
    const double width = b - a;
    const double mode = c - a;
    const double q = 0.5 * (width * width + mode * mode + (b - c) * (b - c));
    DistStats s;
    s.mean = (a + b + c) / 3.0;
    s.variance = q / 18.0;
    // (a + b - 2c)(2a - b - c)(a - 2b + c) in the same differences.
    s.skewness = 1.4142135623730951 * (width - 2.0 * mode) * (-width - mode) * (mode - 2.0 * width) /
                 (5.0 * std::pow(q, 1.5));
    s.cv = std::sqrt(s.variance) / s.mean;
    s.kurtosis = -0.6;
    if (n >= 1) s.moments.push_back(s.mean);
    if (n > 1) libtarvex_warning(kModule, __LINE__, kTriangularMomentsMsg);
    return s;
}

}  // namespace tarvex
