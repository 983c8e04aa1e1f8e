// Distribution families of module dist: deterministic, uniform, exponential,
// normal, lognormal and the Johnson translation system.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

const double table_standard_normal_cdf[350] = {
    0.5000, 0.5040, 0.5080, 0.5120, 0.5160, 0.5199, 0.5239, 0.5279, 0.5319, 0.5359,
    0.5398, 0.5438, 0.5478, 0.5517, 0.5557, 0.5596, 0.5636, 0.5675, 0.5714, 0.5753,
    0.5793, 0.5832, 0.5871, 0.5910, 0.5948, 0.5987, 0.6026, 0.6064, 0.6103, 0.6141,
    0.6179, 0.6217, 0.6255, 0.6293, 0.6331, 0.6368, 0.6406, 0.6443, 0.6480, 0.6517,
    0.6554, 0.6591, 0.6628, 0.6664, 0.6700, 0.6736, 0.6772, 0.6808, 0.6844, 0.6879,
    0.6915, 0.6950, 0.6985, 0.7019, 0.7054, 0.7088, 0.7123, 0.7157, 0.7190, 0.7224,
    0.7257, 0.7291, 0.7324, 0.7357, 0.7389, 0.7422, 0.7454, 0.7486, 0.7517, 0.7549,
    0.7580, 0.7611, 0.7642, 0.7673, 0.7704, 0.7734, 0.7764, 0.7794, 0.7823, 0.7852,
    0.7881, 0.7910, 0.7939, 0.7967, 0.7995, 0.8023, 0.8051, 0.8078, 0.8106, 0.8133,
    0.8159, 0.8186, 0.8212, 0.8238, 0.8264, 0.8289, 0.8315, 0.8340, 0.8365, 0.8389,
    0.8413, 0.8438, 0.8461, 0.8485, 0.8508, 0.8531, 0.8554, 0.8577, 0.8599, 0.8621,
    0.8643, 0.8665, 0.8686, 0.8708, 0.8729, 0.8749, 0.8770, 0.8790, 0.8810, 0.8830,
    0.8849, 0.8869, 0.8888, 0.8907, 0.8925, 0.8944, 0.8962, 0.8980, 0.8997, 0.9015,
    0.9032, 0.9049, 0.9066, 0.9082, 0.9099, 0.9115, 0.9131, 0.9147, 0.9162, 0.9177,
    0.9192, 0.9207, 0.9222, 0.9236, 0.9251, 0.9265, 0.9279, 0.9292, 0.9306, 0.9319,
    0.9332, 0.9345, 0.9357, 0.9370, 0.9382, 0.9394, 0.9406, 0.9418, 0.9429, 0.9441,
    0.9452, 0.9463, 0.9474, 0.9484, 0.9495, 0.9505, 0.9515, 0.9525, 0.9535, 0.9545,
    0.9554, 0.9564, 0.9573, 0.9582, 0.9591, 0.9599, 0.9608, 0.9616, 0.9625, 0.9633,
    0.9641, 0.9649, 0.9656, 0.9664, 0.9671, 0.9678, 0.9686, 0.9693, 0.9699, 0.9706,
    0.9713, 0.9719, 0.9726, 0.9732, 0.9738, 0.9744, 0.9750, 0.9756, 0.9761, 0.9767,
    0.9772, 0.9778, 0.9783, 0.9788, 0.9793, 0.9798, 0.9803, 0.9808, 0.9812, 0.9817,
    0.9821, 0.9826, 0.9830, 0.9834, 0.9838, 0.9842, 0.9846, 0.9850, 0.9854, 0.9857,
    0.9861, 0.9864, 0.9868, 0.9871, 0.9875, 0.9878, 0.9881, 0.9884, 0.9887, 0.9890,
    0.9893, 0.9896, 0.9898, 0.9901, 0.9904, 0.9906, 0.9909, 0.9911, 0.9913, 0.9916,
    0.9918, 0.9920, 0.9922, 0.9925, 0.9927, 0.9929, 0.9931, 0.9932, 0.9934, 0.9936,
    0.9938, 0.9940, 0.9941, 0.9943, 0.9945, 0.9946, 0.9948, 0.9949, 0.9951, 0.9952,
    0.9953, 0.9955, 0.9956, 0.9957, 0.9959, 0.9960, 0.9961, 0.9962, 0.9963, 0.9964,
    0.9965, 0.9966, 0.9967, 0.9968, 0.9969, 0.9970, 0.9971, 0.9972, 0.9973, 0.9974,
    0.9974, 0.9975, 0.9976, 0.9977, 0.9977, 0.9978, 0.9979, 0.9979, 0.9980, 0.9981,
    0.9981, 0.9982, 0.9982, 0.9983, 0.9984, 0.9984, 0.9985, 0.9985, 0.9986, 0.9986,
    0.9987, 0.9987, 0.9987, 0.9988, 0.9988, 0.9989, 0.9989, 0.9989, 0.9990, 0.9990,
    0.9990, 0.9991, 0.9991, 0.9991, 0.9992, 0.9992, 0.9992, 0.9992, 0.9993, 0.9993,
    0.9993, 0.9993, 0.9994, 0.9994, 0.9994, 0.9994, 0.9994, 0.9995, 0.9995, 0.9995,
    0.9995, 0.9995, 0.9995, 0.9996, 0.9996, 0.9996, 0.9996, 0.9996, 0.9996, 0.9997,
    0.9997, 0.9997, 0.9997, 0.9997, 0.9997, 0.9997, 0.9997, 0.9997, 0.9997, 0.9998
};

namespace {

const char* const kDeterministicMsg = "Invalid parameter for deterministic distribution";
const char* const kJohnsonKeywordMsg = "Unknown type of Johnson distribution.";
const char* const kJohnsonFamilyMsg = "Unknown family for Johnson translation system.";
const char* const kJohnsonXmlMsg = "Unknown type for Johnson family.";
const char* const kNotSupportedMsg = "Not supported.";
const char* const kNormalMomentsMsg = "For normal distribution only computation of first 8 moments is supported.";
const char* const kJohnsonMomentsMsg = "For Johnson distribution only computation of first 4 moments is supported.";

// The doubles nearest sqrt(2 pi), 2 pi and ln 2.
const double kSqrtTwoPi = 2.5066282746310002;
const double kTwoPi = 6.283185307179586;
const double kLn2 = 0.6931471805599453;
// The doubles nearest 1/12 and 1/sqrt(3).
const double kOneTwelfth = 0.08333333333333333;
const double kInvSqrt3 = 0.5773502691896258;

// Probability arguments of the normal-based quantiles at or beyond the ends:
// the smallest positive double and the largest double below 1, so that the
// extreme uniforms map to extreme values rather than to the centre.
double clampOpenUnit(double u) {
    if (u <= 0.0) return std::numeric_limits<double>::denorm_min();
    if (u >= 1.0) return kBelowOne;
    return u;
}

bool finite(double v) { return std::isfinite(v); }

void checkUniform(double a, double b) {
    if (!finite(a) || !finite(b) || a < 0.0 || a > b) fail(__LINE__, kUniformMsg);
}

// The density, distribution function and quantile test only a > b.
void checkUniformOrder(double a, double b) {
    if (!finite(a) || !finite(b) || a > b) fail(__LINE__, kUniformMsg);
}

void checkRate(double rate) {
    if (!finite(rate) || rate <= 0.0) fail(__LINE__, kExponentialMsg);
}

void checkNormal(double mean, double sd) {
    if (!finite(mean) || !finite(sd) || sd < 0.0) fail(__LINE__, kNormalMsg);
}

void checkLognormal(double mu, double sigma) {
    if (!finite(mu) || !finite(sigma) || sigma < 0.0) fail(__LINE__, kLognormalMsg);
}

void checkJohnson(double gamma, double delta, double lambda, double xi) {
    if (!finite(gamma) || !finite(delta) || !finite(lambda) || !finite(xi)) fail(__LINE__, kJohnsonMsg);
}

bool validJohnsonFamily(dist_johnson_family family) {
    return family == JOHNSON_SL || family == JOHNSON_SB || family == JOHNSON_SU || family == JOHNSON_SN;
}

// Raw moments 1..4 from the mean and the central moments.
void fillRawMoments4(DistStats& st, double m, double mu2, double mu3, double mu4, unsigned int n) {
    const double raw[4] = {m, mu2 + m * m, m * m * m + 3.0 * mu2 * m + mu3,
                           m * m * m * m + 4.0 * mu3 * m + 6.0 * mu2 * m * m + mu4};
    const unsigned int count = n < 4 ? n : 4;
    st.moments.assign(raw, raw + count);
}

}  // namespace

// ---------------------------------------------------------------------------
// Deterministic

Deterministic::Deterministic(double v) : val(v) {
    type = DIST_DETERMINISTIC;
    paramCheck();
}

void Deterministic::setVal(double v) {
    if (!finite(v)) fail(__LINE__, kDeterministicMsg);
    val = v;
}

void Deterministic::paramCheck() {
    if (!finite(val)) fail(__LINE__, kDeterministicMsg);
}

double Deterministic::generateVariate() { return val; }

double Deterministic::evalPDF(double x) { return x == val ? 1.0 : 0.0; }

double Deterministic::evalCDF(double x) { return val > x ? 0.0 : 1.0; }

double Deterministic::evalInverseCDF(double) { fail(__LINE__, kNotSupportedMsg); }

double Deterministic::evalCCDF(double x) { return 1.0 - evalCDF(x); }

// No XML form.
std::string Deterministic::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, nullptr, {{"val", nullptr, formatDefault(val, digits)}});
}

DistStats Deterministic::getProperties(unsigned int n) {
    DistStats st;
    st.mean = val;
    for (unsigned int i = 1; i <= n; ++i) st.moments.push_back(std::pow(val, static_cast<double>(i)));
    return st;
}

// ---------------------------------------------------------------------------
// Uniform

Uniform::Uniform(double lo, double hi) : a(lo), b(hi) {
    type = DIST_UNIFORM;
    paramCheck();
}

void Uniform::setA(double value) {
    checkUniform(value, b);
    a = value;
}

void Uniform::setB(double value) {
    checkUniform(a, value);
    b = value;
}

void Uniform::paramCheck() { checkUniform(a, b); }

double Uniform::generateVariate() { return rng->uniform(a, b); }
double Uniform::evalPDF(double x) { return uniform_pdf(x, a, b); }
double Uniform::evalCDF(double x) { return uniform_cdf(x, a, b); }
double Uniform::evalInverseCDF(double u) { return uniform_inverse_cdf(u, a, b); }
double Uniform::evalCCDF(double x) { return uniform_ccdf(x, a, b); }
DistStats Uniform::getProperties(unsigned int n) { return uniform_stats(a, b, n); }

std::string Uniform::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "uniformdist",
                       {{"a", "a", formatDefault(a, digits)}, {"b", "b", formatDefault(b, digits)}});
}

double Uniform::uniform_pdf(double x, double a, double b) {
    checkUniformOrder(a, b);
    if (x < a || x > b) return 0.0;
    return 1.0 / (b - a);
}

double Uniform::uniform_cdf(double x, double a, double b) {
    checkUniformOrder(a, b);
    if (x < a) return 0.0;
    if (x > b) return 1.0;
    return (x - a) / (b - a);
}

double Uniform::uniform_inverse_cdf(double u, double a, double b) {
    checkProbability(u);
    checkUniformOrder(a, b);
    return (b - a) * u + a;
}

double Uniform::uniform_ccdf(double x, double a, double b) { return 1.0 - uniform_cdf(x, a, b); }

DistStats Uniform::uniform_stats(double a, double b, unsigned int n) {
    checkUniform(a, b);
    DistStats st;
    st.mean = (a + b) / 2.0;
    st.variance = (b - a) * (b - a) * kOneTwelfth;
    st.skewness = 0.0;
    st.cv = (b - a) / (b + a) * kInvSqrt3;
    st.kurtosis = -1.2;
    for (unsigned int i = 1; i <= n; ++i) {
        const double k = static_cast<double>(i + 1);
        st.moments.push_back((std::pow(b, k) - std::pow(a, k)) / (k * (b - a)));
    }
    return st;
}

// ---------------------------------------------------------------------------
// Exponential

Exponential::Exponential(double r) : rate(r) {
    type = DIST_EXPONENTIAL;
    paramCheck();
}

void Exponential::setRate(double value) {
    checkRate(value);
    rate = value;
}

void Exponential::paramCheck() { checkRate(rate); }

double Exponential::generateVariate() { return rng->exponential(rate); }
double Exponential::evalPDF(double x) { return exponential_pdf(x, rate); }
double Exponential::evalCDF(double x) { return exponential_cdf(x, rate); }
double Exponential::evalInverseCDF(double u) { return exponential_inverse_cdf(u, rate); }
double Exponential::evalCCDF(double x) { return exponential_ccdf(x, rate); }
DistStats Exponential::getProperties(unsigned int n) { return exponential_stats(rate, n); }

std::string Exponential::toString(tarvex::format f, number_digits digits) {
    // The text form holds the rate, the XML form the mean, from which the
    // reader takes the rate as 1 / mean: the rate itself for most rates, but
    // not for those that are the reciprocal of no double (49 is one), which
    // come back one unit in the last place away.
    return writtenForm(f, type, "expodist",
                       {{"rate", nullptr, formatDefault(rate, digits)},
                        {nullptr, "mean", formatDefault(1.0 / rate, digits)}});
}

double Exponential::exponential_pdf(double x, double rate) {
    checkRate(rate);
    if (x < 0.0) return 0.0;
    return rate * std::exp(-rate * x);
}

double Exponential::exponential_cdf(double x, double rate) {
    checkRate(rate);
    if (x < 0.0) return 0.0;
    return 1.0 - std::exp(-rate * x);
}

double Exponential::exponential_inverse_cdf(double u, double rate) {
    checkProbability(u);
    checkRate(rate);
    if (u > kQuantileMaxU) u = kQuantileMaxU;
    return -std::log(1.0 - u) / rate;
}

double Exponential::exponential_ccdf(double x, double rate) { return 1.0 - exponential_cdf(x, rate); }

DistStats Exponential::exponential_stats(double rate, unsigned int n) {
    checkRate(rate);
    DistStats st;
    st.mean = 1.0 / rate;
    st.variance = 1.0 / (rate * rate);
    st.skewness = 2.0;
    st.cv = 1.0;
    st.kurtosis = 6.0;
    for (unsigned int i = 1; i <= n; ++i) {
        st.moments.push_back(fac(i) / std::pow(rate, static_cast<double>(i)));
    }
    return st;
}

// ---------------------------------------------------------------------------
// Normal

Normal::Normal(double m, double s) : mean(m), sd(s) {
    type = DIST_NORMAL;
    paramCheck();
}

void Normal::setMean(double value) {
    checkNormal(value, sd);
    mean = value;
}

void Normal::setSD(double value) {
    checkNormal(mean, value);
    sd = value;
}

void Normal::paramCheck() { checkNormal(mean, sd); }

double Normal::generateVariate() { return rng->normal(mean, sd); }
double Normal::evalPDF(double x) { return normal_pdf(x, mean, sd); }
double Normal::evalCDF(double x) { return normal_cdf(x, mean, sd); }
double Normal::evalInverseCDF(double u) { return normal_inverse_cdf(u, mean, sd); }
double Normal::evalCCDF(double x) { return normal_ccdf(x, mean, sd); }
DistStats Normal::getProperties(unsigned int n) { return normal_stats(mean, sd, n); }

std::string Normal::toString(tarvex::format f, number_digits digits) {
    // The text form holds the variance, the XML form the standard deviation.
    return writtenForm(f, type, "normaldist",
                       {{"mean", "mean", formatDefault(mean, digits)},
                        {"var", nullptr, formatDefault(sd * sd, digits)},
                        {nullptr, "std", formatDefault(sd, digits)}});
}

double Normal::normal_pdf(double x, double mean, double sd) {
    const double z = (x - mean) / sd;
    return (1.0 / (sd * kSqrtTwoPi)) * std::exp(-0.5 * z * z);
}

double Normal::normal_cdf(double x, double mean, double sd) {
    // A standard deviation of 0 is a point mass at the mean; (x - mean)/sd is
    // 0/0 there, and the point belongs to the distribution function.
    if (sd == 0.0 && x == mean) return 1.0;
    return standard_normal_cdf((x - mean) / sd);
}

double Normal::normal_inverse_cdf(double u, double mean, double sd) {
    return as::ppnd16(clampOpenUnit(u)) * sd + mean;
}

double Normal::normal_ccdf(double x, double mean, double sd) { return 1.0 - normal_cdf(x, mean, sd); }

double Normal::standard_normal_cdf(double z) {
    if (std::isnan(z)) return z;
    if (z > 3.49) return 1.0;
    if (z < -3.49) return 0.0;
    const double r = std::fabs(tarvex::round(z, 2));
    const int k = static_cast<int>(std::lround(100.0 * r));
    const double p = table_standard_normal_cdf[k < 349 ? k : 349];
    return z >= 0.0 ? p : 1.0 - p;
}

DistStats Normal::normal_stats(double mean, double sd, unsigned int n) {
    checkNormal(mean, sd);
    const double m = mean;
    const double s2 = sd * sd;
    DistStats st;
    st.mean = m;
    st.variance = s2;
    st.skewness = 0.0;
    st.cv = sd / m;
    st.kurtosis = 0.0;
    const double m2 = m * m, m3 = m2 * m, m4 = m2 * m2, m5 = m4 * m, m6 = m4 * m2, m7 = m6 * m,
                 m8 = m4 * m4;
    const double s4 = s2 * s2, s6 = s4 * s2, s8 = s4 * s4;
    const double raw[8] = {m,
                           m2 + s2,
                           m3 + 3.0 * m * s2,
                           m4 + 6.0 * m2 * s2 + 3.0 * s4,
                           m5 + 10.0 * m3 * s2 + 15.0 * m * s4,
                           m6 + 15.0 * m4 * s2 + 45.0 * m2 * s4 + 15.0 * s6,
                           m7 + 21.0 * m5 * s2 + 105.0 * m3 * s4 + 105.0 * m * s6,
                           m8 + 28.0 * m6 * s2 + 210.0 * m4 * s4 + 420.0 * m2 * s6 + 105.0 * s8};
    const unsigned int count = n < 8 ? n : 8;
    st.moments.assign(raw, raw + count);
    if (n > 8) libtarvex_warning(kModule, __LINE__, kNormalMomentsMsg);
    return st;
}

double Normal::standard_bivariate_normal_pdf(double x, double y, double rho) {
    const double q = 1.0 - rho * rho;
    return std::exp(-(x * x - 2.0 * rho * x * y + y * y) / (2.0 * q)) / (kTwoPi * std::sqrt(q));
}

// ---------------------------------------------------------------------------
// Lognormal

Lognormal::Lognormal(double m, double s) : mu(m), sigma(s) {
    type = DIST_LOGNORMAL;
    paramCheck();
}

void Lognormal::setMu(double value) {
    checkLognormal(value, sigma);
    mu = value;
}

void Lognormal::setSigma(double value) {
    checkLognormal(mu, value);
    sigma = value;
}

void Lognormal::paramCheck() { checkLognormal(mu, sigma); }

double Lognormal::generateVariate() { return rng->lognormal(mu, sigma); }
double Lognormal::evalPDF(double x) { return lognormal_pdf(x, mu, sigma); }
double Lognormal::evalCDF(double x) { return lognormal_cdf(x, mu, sigma); }
double Lognormal::evalInverseCDF(double u) { return lognormal_inverse_cdf(u, mu, sigma); }
double Lognormal::evalCCDF(double x) { return lognormal_ccdf(x, mu, sigma); }
DistStats Lognormal::getProperties(unsigned int n) { return lognormal_stats(mu, sigma, n); }

std::string Lognormal::toString(tarvex::format f, number_digits digits) {
    // The text form holds sigma squared, the XML form sigma.
    return writtenForm(f, type, "lognormaldist",
                       {{"mu", "mu", fixed6(mu, digits)},
                        {"sigma2", nullptr, fixed6(sigma * sigma, digits)},
                        {nullptr, "sigma", fixed6(sigma, digits)}});
}

double Lognormal::lognormal_pdf(double x, double mu, double sigma) {
    if (!(x > 0.0)) return 0.0;
    const double d = std::log(x) - mu;
    return (1.0 / (x * std::sqrt(kTwoPi * sigma * sigma))) * std::exp(-d * d / (2.0 * sigma * sigma));
}

double Lognormal::lognormal_cdf(double x, double mu, double sigma) {
    // No mass at or below 0 (the logarithm is -inf at 0 and undefined below).
    if (x <= 0.0) return 0.0;
    return Normal::normal_cdf(std::log(x), mu, sigma);
}

double Lognormal::lognormal_inverse_cdf(double u, double mu, double sigma) {
    checkProbability(u);
    return std::exp(as::ppnd16(clampOpenUnit(u)) * sigma + mu);
}

double Lognormal::lognormal_ccdf(double x, double mu, double sigma) { return 1.0 - lognormal_cdf(x, mu, sigma); }

DistStats Lognormal::lognormal_stats(double mu, double sigma, unsigned int n) {
    checkLognormal(mu, sigma);
    const double s2 = sigma * sigma;
    const double es2 = std::exp(s2);
    DistStats st;
    st.mean = std::exp(mu + s2 / 2.0);
    st.variance = (es2 - 1.0) * std::exp(2.0 * mu + s2);
    st.skewness = (es2 + 2.0) * std::sqrt(es2 - 1.0);
    st.cv = std::sqrt(es2 - 1.0);
    st.kurtosis = std::exp(4.0 * s2) + 2.0 * std::exp(3.0 * s2) + 3.0 * std::exp(2.0 * s2) - 6.0;
    for (unsigned int i = 1; i <= n; ++i) {
        const double k = static_cast<double>(i);
        st.moments.push_back(std::exp(k * mu + k * k * s2 / 2.0));
    }
    return st;
}

// ---------------------------------------------------------------------------
// Johnson

Johnson::Johnson(double g, double d, double l, double x, tarvex::dist_johnson_family f)
    : gamma(g), delta(d), lambda(l), xi(x), family(f) {
    type = DIST_JOHNSON;
    paramCheck();
}

void Johnson::setGamma(double value) {
    checkJohnson(value, delta, lambda, xi);
    gamma = value;
}

void Johnson::setDelta(double value) {
    checkJohnson(gamma, value, lambda, xi);
    delta = value;
}

void Johnson::setLambda(double value) {
    checkJohnson(gamma, delta, value, xi);
    lambda = value;
}

void Johnson::setXi(double value) {
    checkJohnson(gamma, delta, lambda, value);
    xi = value;
}

void Johnson::paramCheck() { checkJohnson(gamma, delta, lambda, xi); }

double Johnson::generateVariate() { return rng->johnson(family, gamma, delta, lambda, xi); }
double Johnson::evalPDF(double x) { return johnson_pdf(x, family, gamma, delta, lambda, xi); }
double Johnson::evalCDF(double x) { return johnson_cdf(x, family, gamma, delta, lambda, xi); }
double Johnson::evalInverseCDF(double u) { return johnson_inverse_cdf(u, family, gamma, delta, lambda, xi); }
double Johnson::evalCCDF(double x) { return johnson_ccdf(x, family, gamma, delta, lambda, xi); }
DistStats Johnson::getProperties(unsigned int n) { return johnson_stats(family, gamma, delta, lambda, xi, n); }

std::string Johnson::toString(tarvex::format f, number_digits digits) {
    // The format and, for XML, the family are checked before the family's
    // keyword is looked up, which fails with a message of its own.
    if (f != FORMAT_INI && f != FORMAT_XML) fail(__LINE__, kFormatMsg);
    if (f == FORMAT_XML && !validJohnsonFamily(family)) fail(__LINE__, kJohnsonXmlMsg);
    // The text form lists lambda before xi, the XML form location (xi) before
    // scale (lambda).
    return writtenForm(f, type, "johnsondist",
                       {{"johnson", "type", getJohnsonType(family)},
                        {"gamma", "shape1", fixed6(gamma, digits)},
                        {"delta", "shape2", fixed6(delta, digits)},
                        {"lambda", nullptr, fixed6(lambda, digits)},
                        {"xi", "location", fixed6(xi, digits)},
                        {nullptr, "scale", fixed6(lambda, digits)}});
}

tarvex::dist_johnson_family Johnson::getJohnsonType(std::string keyword) {
    if (keyword == "SL") return JOHNSON_SL;
    if (keyword == "SU") return JOHNSON_SU;
    if (keyword == "SB") return JOHNSON_SB;
    if (keyword == "SN") return JOHNSON_SN;
    fail(__LINE__, kJohnsonKeywordMsg);
}

std::string Johnson::getJohnsonType(tarvex::dist_johnson_family family) {
    switch (family) {
        case JOHNSON_SL: return "SL";
        case JOHNSON_SB: return "SB";
        case JOHNSON_SU: return "SU";
        case JOHNSON_SN: return "SN";
    }
    fail(__LINE__, kJohnsonKeywordMsg);
}

double Johnson::johnson_transformation(double y, tarvex::dist_johnson_family family) {
    switch (family) {
        case JOHNSON_SL: return std::log(y);
        case JOHNSON_SB:
            if (y <= 0.0 || y >= 1.0) return 0.0;
            return std::log(y / (1.0 - y));
        case JOHNSON_SU:
            // ln(sqrt(y^2 + 1) + y) is odd in y; for y < 0 it is taken as
            // -ln(sqrt(y^2 + 1) - y), which avoids the cancellation that makes
            // the plain form -inf already near y = -1e8.
            if (y < 0.0) return -std::log(std::sqrt(std::pow(y, 2.0) + 1.0) - y);
            return std::log(std::sqrt(std::pow(y, 2.0) + 1.0) + y);
        case JOHNSON_SN: return y;
    }
    fail(__LINE__, kJohnsonFamilyMsg);
}

double Johnson::johnson_pdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                            double lambda, double xi) {
    if (!validJohnsonFamily(family)) fail(__LINE__, kJohnsonFamilyMsg);
    if (family == JOHNSON_SL && x <= xi) return 0.0;
    if (family == JOHNSON_SB && (x <= xi || x >= xi + lambda)) return 0.0;
    const double y = (x - xi) / lambda;
    double factor = 1.0;
    switch (family) {
        case JOHNSON_SL:
            // Just above xi, (x - xi) / lambda can underflow to 0: the density
            // is 0 there (1/y alone would make it inf times 0).
            if (y <= 0.0) return 0.0;
            factor = 1.0 / y;
            break;
        case JOHNSON_SB:
            // y can round to 0 or 1 at the ends of the support.
            if (y <= 0.0 || y >= 1.0) return 0.0;
            factor = 1.0 / (y * (1.0 - y));
            break;
        case JOHNSON_SU: factor = 1.0 / std::sqrt(y * y + 1.0); break;
        case JOHNSON_SN: factor = 1.0; break;
    }
    const double z = gamma + delta * johnson_transformation(y, family);
    const double density = delta / (lambda * kSqrtTwoPi) * factor * std::exp(-0.5 * z * z);
    // A density of 0 times an overflowing factor (a lambda of 0, say) is not
    // a number: reported instead.
    if (std::isnan(density)) fail(__LINE__, kJohnsonMsg);
    return density;
}

double Johnson::johnson_cdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                            double lambda, double xi) {
    if (!validJohnsonFamily(family)) fail(__LINE__, kJohnsonFamilyMsg);
    if (family == JOHNSON_SL && x <= xi) return 0.0;
    if (family == JOHNSON_SB) {
        if (x <= xi) return 0.0;
        if (x >= xi + lambda) return 1.0;
    }
    const double y = (x - xi) / lambda;
    if (family == JOHNSON_SB) {
        // Inside the support y can still round to 0 or 1.
        if (y <= 0.0) return 0.0;
        if (y >= 1.0) return 1.0;
    }
    const double z = johnson_transformation(y, family) * delta + gamma;
    if (std::isinf(z)) return z > 0.0 ? 1.0 : 0.0;
    if (std::isnan(z)) return x < 0.0 ? 0.0 : 1.0;
    return Normal::normal_cdf(z, 0.0, 1.0);
}

double Johnson::johnson_inverse_cdf(double u, tarvex::dist_johnson_family family, double gamma, double delta,
                                    double lambda, double xi) {
    checkProbability(u);
    const double w = (as::ppnd16(clampOpenUnit(u)) - gamma) / delta;
    // A quantile that overflows (sinh or e^w of a large w, say) or is not a
    // number (a delta or lambda of 0) is reported, not returned.
    switch (family) {
        case JOHNSON_SL: return finiteResult(xi + lambda * std::exp(w), __LINE__, kJohnsonMsg);
        case JOHNSON_SB:
            // B / (B + 1) with B = e^w, written so that a large |w| gives 0 or
            // 1 instead of inf / inf.
            return finiteResult(xi + lambda / (1.0 + std::exp(-w)), __LINE__, kJohnsonMsg);
        case JOHNSON_SU: {
            double q = xi + lambda * std::sinh(w);
            if (!std::isfinite(q) && std::isfinite(w) && lambda != 0.0 && std::abs(w) > 1.0) {
                // sinh(w) overflows beyond |w| = 710 while lambda sinh(w) may
                // not: lambda e^|w| / 2 with the sign of w, from logarithms.
                const double tail = std::exp(std::log(std::abs(lambda)) + std::abs(w) - 0.6931471805599453);
                q = xi + std::copysign(tail, w * lambda);
            }
            return finiteResult(q, __LINE__, kJohnsonMsg);
        }
        case JOHNSON_SN: return finiteResult(xi + lambda * w, __LINE__, kJohnsonMsg);
    }
    fail(__LINE__, kJohnsonFamilyMsg);
}

double Johnson::johnson_ccdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                             double lambda, double xi) {
    return 1.0 - johnson_cdf(x, family, gamma, delta, lambda, xi);
}

double Johnson::MeanJFcn(double x, std::vector<double> params) {
    return x * johnson_pdf(x, JOHNSON_SB, params[0], params[1], params[2], params[3]);
}

double Johnson::VarianceJFcn(double x, std::vector<double> params) {
    const double d = x - params[4];
    return d * d * johnson_pdf(x, JOHNSON_SB, params[0], params[1], params[2], params[3]);
}

double Johnson::ThirdMomJFcn(double x, std::vector<double> params) {
    const double d = x - params[4];
    return d * d * d * johnson_pdf(x, JOHNSON_SB, params[0], params[1], params[2], params[3]);
}

double Johnson::FourthMomJFcn(double x, std::vector<double> params) {
    const double d = x - params[4];
    return d * d * d * d * johnson_pdf(x, JOHNSON_SB, params[0], params[1], params[2], params[3]);
}

namespace {

// ---- the SB statistics: integrals over the whole normal line ----
//
// X = xi + lambda s(W), s(w) = 1 / (1 + e^-w) the logistic function and
// W = (Z - gamma) / delta for Z standard normal, so the SB mean and central
// moments are lambda-scaled moments of s(W): integrals over z of a function
// of s((z - gamma) / delta) times the normal density phi(z). That integrand
// is smooth and bounded by phi(z); it vanishes in double beyond |z| = 38.6
// (phi(38.6) < 1e-323), so the interval [-40, 40] is the whole law, but for
// the deviations of a law of a spread below 1e-80, whose powers are taken
// relative to that spread (sbUnitMoments). A small delta makes s a near
// step at z = gamma, which the partition below resolves; the integrals are
// adaptive 15-point Gauss-Kronrod sums.

// The 15-point Kronrod nodes on [-1, 1] (the positive ones and 0) with their
// weights, and the weights of the 7-point Gauss rule on the odd-numbered
// Kronrod nodes and 0 (Piessens et al., QUADPACK, qk15). The Kronrod rule is
// exact for polynomials of degree 22, the Gauss rule of degree 13; their
// difference estimates the error of a piece.
const double kKronrodNodes[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                 0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                 0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                 0.207784955007898467600689403773245, 0.0};
const double kKronrodWeights[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                   0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                   0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                   0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
const double kGaussWeights[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                 0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// The end of the normal line in the SB integrals (of a law of a spread of
// at least 1e-80).
const double kSbLineEnd = 40.0;
// The sums stop when every component's estimated error is at most this
// fraction of the integral of its magnitude, or at this many pieces. The
// Gauss-Kronrod difference overstates the error of the Kronrod sum by
// orders of magnitude on smooth integrands: the means and variances are
// exact to about 1e-13 relative.
const double kSbTolerance = 1e-12;
const std::size_t kSbMostPieces = 4000;

// One piece of the partition with its Kronrod sums of N components, their
// error estimates and the Kronrod sums of their magnitudes.
template <std::size_t N>
struct Piece {
    double a = 0.0, b = 0.0;
    std::array<double, N> value{}, error{}, magnitude{};
    double priority = 0.0;
};

template <std::size_t N, class F>
Piece<N> kronrodPiece(const F& f, double a, double b) {
    Piece<N> p;
    p.a = a;
    p.b = b;
    const double centre = 0.5 * (a + b), half = 0.5 * (b - a);
    std::array<double, N> gauss{};
    const std::array<double, N> fc = f(centre);
    for (std::size_t k = 0; k < N; ++k) {
        p.value[k] = kKronrodWeights[7] * fc[k];
        p.magnitude[k] = kKronrodWeights[7] * std::fabs(fc[k]);
        gauss[k] = kGaussWeights[3] * fc[k];
    }
    for (int j = 0; j < 7; ++j) {
        const double dx = half * kKronrodNodes[j];
        const std::array<double, N> f1 = f(centre - dx), f2 = f(centre + dx);
        for (std::size_t k = 0; k < N; ++k) {
            p.value[k] += kKronrodWeights[j] * (f1[k] + f2[k]);
            p.magnitude[k] += kKronrodWeights[j] * (std::fabs(f1[k]) + std::fabs(f2[k]));
            if (j % 2 == 1) gauss[k] += kGaussWeights[j / 2] * (f1[k] + f2[k]);
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        p.value[k] *= half;
        p.magnitude[k] *= half;
        p.error[k] = std::fabs(p.value[k] - half * gauss[k]);
    }
    return p;
}

// The integrals of the N components of f over [breaks.front(),
// breaks.back()]: Kronrod sums over the pieces between the breaks, the
// piece of the largest relative error bisected until the tolerance is met.
template <std::size_t N, class F>
std::array<double, N> adaptiveIntegral(const F& f, const std::vector<double>& breaks) {
    std::vector<Piece<N> > pieces;
    pieces.reserve(breaks.size() + 256);
    std::array<double, N> magnitude{};
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        pieces.push_back(kronrodPiece<N>(f, breaks[i], breaks[i + 1]));
        for (std::size_t k = 0; k < N; ++k) magnitude[k] += pieces.back().magnitude[k];
    }
    // A piece's priority: its largest error relative to the magnitude of
    // the whole integral of that component (from the first partition).
    const auto prioritise = [&magnitude](Piece<N>& p) {
        p.priority = 0.0;
        for (std::size_t k = 0; k < N; ++k)
            if (magnitude[k] > 0.0) p.priority = std::max(p.priority, p.error[k] / magnitude[k]);
    };
    const auto lower = [](const Piece<N>& x, const Piece<N>& y) { return x.priority < y.priority; };
    double total = 0.0;
    for (Piece<N>& p : pieces) {
        prioritise(p);
        total += p.priority;
    }
    std::make_heap(pieces.begin(), pieces.end(), lower);
    // total is the sum of the priorities, at least the largest relative error
    // of any component.
    while (pieces.size() < kSbMostPieces) {
        if (!(total > kSbTolerance)) {
            // The running sum is checked against a fresh one before it ends
            // the bisections.
            total = 0.0;
            for (const Piece<N>& p : pieces) total += p.priority;
            if (!(total > kSbTolerance)) break;
        }
        std::pop_heap(pieces.begin(), pieces.end(), lower);
        const Piece<N> worst = pieces.back();
        const double middle = 0.5 * (worst.a + worst.b);
        if (!(middle > worst.a && middle < worst.b)) break;  // no room for another bisection
        pieces.pop_back();
        total -= worst.priority;
        for (Piece<N> half : {kronrodPiece<N>(f, worst.a, middle), kronrodPiece<N>(f, middle, worst.b)}) {
            prioritise(half);
            total += half.priority;
            pieces.push_back(half);
            std::push_heap(pieces.begin(), pieces.end(), lower);
        }
    }
    // Summed in the order of the line, so that the result does not depend on
    // the order of the bisections.
    std::sort(pieces.begin(), pieces.end(), [](const Piece<N>& x, const Piece<N>& y) { return x.a < y.a; });
    std::array<double, N> sum{};
    for (const Piece<N>& p : pieces)
        for (std::size_t k = 0; k < N; ++k) sum[k] += p.value[k];
    return sum;
}

// ln sinh(x) for x > 0 and ln cosh(x), without overflow.
double logSinh(double x) { return x + std::log(-std::expm1(-2.0 * x)) - kLn2; }
double logCosh(double x) {
    const double a = std::fabs(x);
    return a + std::log1p(std::exp(-2.0 * a)) - kLn2;
}

// s(w), 0 and 1 at the infinities.
double logistic(double w) { return 1.0 / (1.0 + std::exp(-w)); }

// ln s(w), a number where s(w) underflows.
double logLogistic(double w) { return w < 0.0 ? w - std::log1p(std::exp(w)) : -std::log1p(std::exp(-w)); }

// s((z - gamma) / delta) - s(-gamma / delta) for delta > 0, formed as
// sinh(z / (2 delta)) / (2 cosh((z - gamma) / (2 delta)) cosh(gamma / (2 delta)))
// (from s(w) = (1 + tanh(w / 2)) / 2), which keeps its relative digits where
// the difference of the two values would cancel (a large delta, a law
// squeezed towards an end); from logarithms where the hyperbolic functions
// would overflow.
double sbDeviation(double z, double gamma, double delta) {
    const double u = z / (2.0 * delta);
    if (u == 0.0) return 0.0;
    // Far from the median (w and -gamma / delta more than 700 apart) one of
    // the two values is below 1e-300 of the other, or within 1e-300 of 1
    // while the other is at most 1/2 (gamma >= 0): their plain difference
    // keeps its digits there, and the logarithms below would not.
    if (!(std::fabs(u) <= 350.0)) return logistic((z - gamma) / delta) - logistic(-gamma / delta);
    const double a = (z - gamma) / (2.0 * delta), b = gamma / (2.0 * delta);
    if (std::fabs(a) <= 350.0 && std::fabs(b) <= 350.0) return std::sinh(u) / (2.0 * std::cosh(a) * std::cosh(b));
    return std::copysign(std::exp(logSinh(std::fabs(u)) - logCosh(a) - logCosh(b) - kLn2), u);
}

// ln |sbDeviation(z, gamma, delta)| for gamma >= 0, delta > 0 and z != 0,
// formed from logarithms throughout, so that it is a number where the
// deviation itself is below the smallest double (a law within 1e-308 of
// an end, or of a spread below it: a large gamma / delta or delta). Far
// from the median the smaller of the two values of s is below 2e-304 of
// the larger, or the deviation is at least about 1/2.
double sbLogDeviation(double z, double gamma, double delta) {
    const double u = z / (2.0 * delta);
    if (!(std::fabs(u) <= 350.0)) {
        const double w = (z - gamma) / delta;
        if (u < 0.0) return logLogistic(-gamma / delta);
        if (w <= 0.0) return logLogistic(w);
        return std::log(logistic(w) - logistic(-gamma / delta));
    }
    const double a = (z - gamma) / (2.0 * delta), b = gamma / (2.0 * delta);
    // ln sinh|u| = ln|u| + ln(sinh(u) / u), ln|u| from z and delta: u itself
    // underflows for a delta near the largest double. The series of
    // ln(sinh(u) / u) is u^2 / 6 - u^4 / 180 + ...
    const double logSinhU =
        std::fabs(u) < 1e-4 ? std::log(std::fabs(z)) - kLn2 - std::log(delta) + u * u / 6.0 : logSinh(std::fabs(u));
    return logSinhU - logCosh(a) - logCosh(b) - kLn2;
}

double standardNormalDensity(double z) { return std::exp(-0.5 * z * z) / kSqrtTwoPi; }

// A deviation from the median in the unit 2^scale: its value and, where
// the value is infinite, the logarithm of its magnitude.
struct ScaledDeviation {
    double value, logAbs;
};

// The deviation divided by 2^scale: the plain deviation times the power of
// two unit (exact) where it is a normal double, else from its logarithm.
// unit is 2^-scale, or 0 where that is beyond the range of double.
ScaledDeviation sbScaledDeviation(double z, double gamma, double delta, int scale, double unit) {
    const double d = sbDeviation(z, gamma, delta);
    if (std::fabs(d) >= std::numeric_limits<double>::min()) {
        const double v = unit > 0.0 ? d * unit : std::ldexp(d, -scale);
        if (std::isfinite(v)) return ScaledDeviation{v, 0.0};
    }
    if (z == 0.0) return ScaledDeviation{0.0, 0.0};
    // Below the smallest normal double within the reach of the hyperbolic
    // form (a large delta, whose law has a spread of about 1 / delta): that
    // form with u / 2^scale taken by exponents, sinh(u) being u (1 + u^2 / 6)
    // for a small u.
    const double u = z / (2.0 * delta), a = (z - gamma) / (2.0 * delta), b = gamma / (2.0 * delta);
    if (std::fabs(u) <= 350.0 && std::fabs(a) <= 350.0 && std::fabs(b) <= 350.0) {
        int exponent = 0;
        const double mantissa = std::frexp(delta, &exponent);
        const double scaledU = std::ldexp(z / (2.0 * mantissa), -exponent - scale);
        const double ratio = std::fabs(u) < 1e-8 ? 1.0 : std::sinh(u) / u;
        const double v = ratio * scaledU / (2.0 * std::cosh(a) * std::cosh(b));
        if (std::isfinite(v)) return ScaledDeviation{v, 0.0};
    }
    const double l = sbLogDeviation(z, gamma, delta) - scale * kLn2;
    return ScaledDeviation{std::copysign(std::exp(l), z), l};
}

// ln sqrt(2 pi).
const double kLogSqrtTwoPi = 0.9189385332046728;
// Values of a scaled deviation up to this size are raised to the fourth
// power plainly; beyond it, and where they are infinite, the powers times
// the normal density are formed from logarithms.
const double kSbPlainLimit = 1e60;

double logMagnitude(double t, const ScaledDeviation& d) { return std::isfinite(t) ? std::log(std::fabs(t)) : d.logAbs; }

// Mean and central moments 2, 3, 4 of s((Z - gamma) / delta) for delta > 0,
// in the unit 2^scale of the deviations: the mean is median +
// meanDeviation 2^scale and the central moment of order k is mu_k
// 2^(k scale). The median s(-gamma / delta) is also given by its
// logarithm, which is a number where the median underflows.
struct UnitMoments {
    double median, logMedian;
    int scale;
    double meanDeviation, mu2, mu3, mu4;
};

// The farthest end of the normal line, that of the units down to 2^-1780.
// A law of a smaller unit has a variance below the smallest double for
// every lambda (lambda^2 4^scale < 2^-1500), and beyond |z| = 100 its
// deviations, at most 1 / 2^scale, add less than lambda e^-5000 to its mean.
const double kSbLineMost = 100.0;

// The moments are taken about the median s(-gamma / delta) through
// sbDeviation, and for gamma < 0 from the mirror law of -gamma: s(-w) is
// 1 - s(w), so the deviation of gamma at z is minus that of -gamma at -z,
// and the mean deviation and the third moment change sign while the even
// moments stay. A law and its mirror image thus have the same variance,
// bit for bit.
//
// The deviations are taken in a unit 2^scale near the law's standard
// deviation, so that their powers neither underflow (a law squeezed
// towards an end, of a large gamma / delta, or one of a large delta) nor
// overflow, and the skewness and kurtosis are ratios of numbers near 1.
// The unit comes from the peak of d(z)^2 phi(z), the integrand of the
// second moment about the median, over the normal line: the second moment
// is that peak times the width of its hump, so the unit is the standard
// deviation within a modest factor, and the plain powers up to 1e60 leave
// room for far more. Where the unit is below 1e-80 the integrands reach
// beyond |z| = 40: the deviations there are at most 1 / 2^scale, and the
// line ends where phi(z) / 16^scale is below 1e-28 (of a fourth moment near
// 1 in the unit).
UnitMoments sbUnitMoments(double gamma, double delta) {
    const double g = std::fabs(gamma);
    // The step z = g and the points around it at the distances delta 2^j,
    // so that every piece near the step is no wider than its distance from
    // it (a small delta makes s a step of width about delta there).
    // Distances below 1e-12 are left out: the step of a smaller delta lies
    // between nodes and changes no digit.
    std::vector<double> steps;
    if (g < kSbLineMost) {
        steps.push_back(g);
        for (double r = std::max(delta, 1e-12); r < 2.0 * kSbLineMost; r *= 2.0) {
            if (g - r > -kSbLineMost) steps.push_back(g - r);
            if (g + r < kSbLineMost) steps.push_back(g + r);
        }
    }
    // The peak of 2 ln|d(z)| - z^2 / 2 lies where it is at least its value
    // at z = 1 or -1, thus within |z| <= sqrt(1 - 4 ln|d(+-1)|) (|d| < 1);
    // on a grid of step 1/2 and at the points around the step.
    const double near = std::max(sbLogDeviation(1.0, g, delta), sbLogDeviation(-1.0, g, delta));
    const double reach = std::min(kSbLineMost, std::sqrt(1.0 - 4.0 * near));
    double peak = 2.0 * near - 0.5;
    const auto consider = [&](double z) {
        if (z != 0.0 && std::fabs(z) <= reach) peak = std::max(peak, 2.0 * sbLogDeviation(z, g, delta) - 0.5 * z * z);
    };
    for (double z = 0.5; z <= reach; z += 0.5) {
        consider(z);
        consider(-z);
    }
    for (double z : steps) consider(z);

    const double median = logistic(-gamma / delta), logMedian = logLogistic(-gamma / delta);
    // A peak below e^-1e7: the law lies within e^-5e6 of its median.
    if (!(peak > -1e7)) return UnitMoments{median, logMedian, 0, 0.0, 0.0, 0.0, 0.0};
    const int scale = static_cast<int>(std::floor(0.5 * peak / kLn2));
    const double unit = scale >= -1000 ? std::ldexp(1.0, -scale) : 0.0;
    const double lineEnd =
        std::min(kSbLineMost, std::max(kSbLineEnd, std::sqrt(2.0 * (-4.0 * scale * kLn2 + 65.0))));

    // Breaks at 0 and along the normal line, and at the points around the
    // step within it.
    std::vector<double> breaks = {-20.0, -10.0, -5.0, 0.0, 5.0, 10.0, 20.0};
    for (double end : {kSbLineEnd, lineEnd}) {
        breaks.push_back(-end);
        breaks.push_back(end);
    }
    for (double z : steps)
        if (z > -lineEnd && z < lineEnd) breaks.push_back(z);
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    const double meanDeviation = adaptiveIntegral<1>(
        [g, delta, scale, unit](double z) {
            const ScaledDeviation d = sbScaledDeviation(z, g, delta, scale, unit);
            if (std::fabs(d.value) <= kSbPlainLimit)
                return std::array<double, 1>{d.value * standardNormalDensity(z)};
            return std::array<double, 1>{
                std::copysign(std::exp(logMagnitude(d.value, d) - 0.5 * z * z - kLogSqrtTwoPi), d.value)};
        },
        breaks)[0];
    const std::array<double, 3> central = adaptiveIntegral<3>(
        [g, delta, scale, unit, meanDeviation](double z) {
            const ScaledDeviation d = sbScaledDeviation(z, g, delta, scale, unit);
            const double t = d.value - meanDeviation;
            if (std::fabs(t) <= kSbPlainLimit) {
                const double t2 = t * t * standardNormalDensity(z);
                return std::array<double, 3>{t2, t2 * t, t2 * t * t};
            }
            const double l = logMagnitude(t, d), logPhi = -0.5 * z * z - kLogSqrtTwoPi;
            return std::array<double, 3>{std::exp(2.0 * l + logPhi), std::copysign(std::exp(3.0 * l + logPhi), t),
                                         std::exp(4.0 * l + logPhi)};
        },
        breaks);
    const double sign = gamma < 0.0 ? -1.0 : 1.0;
    return UnitMoments{median, logMedian, scale, sign * meanDeviation, central[0], sign * central[1], central[2]};
}

// scale^k 2^(k e) x, formed without an intermediate overflow or underflow:
// the binary exponents are added exactly and the result rounds once at the
// end (0 where x is 0 while scale^k alone would be infinite). The
// products of the mantissas are those of scale * scale * ..., so that a
// result within the range of double is the plain product to the last digit.
double scaledPower(double scale, int e, int k, double x) {
    int exponent = 0;
    const double mantissa = std::frexp(scale, &exponent);
    double p = mantissa;
    for (int i = 1; i < k; ++i) p *= mantissa;
    return std::ldexp(p * x, k * (exponent + e));
}

// Skewness and excess kurtosis of the SU law of lambda = 1 and gamma >= 0
// (the skewness changes sign with gamma and with lambda), w = e^(1/delta^2):
//   skewness = -sqrt(w) sqrt((w - 1) / 2) (w (w + 2) sinh(3 O) + 3 sinh(O)) / (w cosh(2 O) + 1)^(3/2),
//   kurtosis + 3 = (w^2 P cosh(4 O) + 4 w^2 (w + 2) cosh(2 O) + 3 (2 w + 1)) / (2 (w cosh(2 O) + 1)^2),
// P = w^4 + 2 w^3 + 3 w^2 - 3, O = gamma / delta: the central moments of
// Johnson (1949) without the scale, which cancels. Divided through by
// powers of w cosh(2 O), with t = e^(-2 O), so that no term overflows where
// the ratio is a number: cosh(2 O) = (1 + t^2) / (2 t),
// sinh(3 O) / cosh(2 O)^(3/2) = sqrt(2) (1 - t^3) / (1 + t^2)^(3/2) and
// sinh(O) / cosh(2 O)^(3/2) = sqrt(2) t (1 - t) / (1 + t^2)^(3/2).
// The kurtosis is formed in e = w - 1 without the subtraction of 3, which
// would leave an error of 1e-16 in a kurtosis of about 4 e (a large
// delta): with C = cosh(2 O) and cosh(4 O) = 2 C^2 - 1, the numerator of
// kurtosis + 3 less 6 (w C + 1)^2 is e (2 w^2 K C^2 + 4 w (e + 4) C - w^2 Q),
// K = (P - 3) / e = e^3 + 6 e^2 + 15 e + 16 and
// Q = w^3 + 3 w^2 + 6 w + 6 + 3 e / w^2, so
//   kurtosis = e (2 K + 4 (e + 4) / (w C) - Q / C^2) / (2 (1 + 1 / (w C))^2),
// whose bracket is positive (concave in 1 / C, positive at 0 and at 1).
// wm1 is e and sqrtWm1 its root, formed by the caller.
void suShape(double omega, double w, double wm1, double sqrtWm1, double* skewness, double* kurtosis) {
    const double o = std::fabs(omega);
    const double t = std::exp(-2.0 * o);
    const double q = std::pow(1.0 + t * t, 1.5);
    const double sqrt2 = 1.4142135623730951;
    const double r3 = sqrt2 * -std::expm1(-6.0 * o) / q;
    const double r1 = sqrt2 * t * -std::expm1(-2.0 * o) / q;
    const double inverseCosh = 2.0 * t / (1.0 + t * t);
    const double inverseA = inverseCosh / w;  // 1 / (w cosh(2 O))
    const double onePlus = 1.0 + inverseA;
    *skewness = -std::copysign(1.0, omega) * (sqrtWm1 / sqrt2) * ((w + 2.0) * r3 + 3.0 * r1 / w) /
                std::pow(onePlus, 1.5);
    const double k = 16.0 + wm1 * (15.0 + wm1 * (6.0 + wm1));
    const double qw = w * w * w + 3.0 * w * w + 6.0 * w + 6.0 + 3.0 * wm1 / (w * w);
    *kurtosis = wm1 * (2.0 * k + 4.0 * (wm1 + 4.0) * inverseA - qw * inverseCosh * inverseCosh) /
                (2.0 * onePlus * onePlus);
}

// The message of a raw moment of the given order that overflows.
std::string johnsonMomentOverflow(unsigned int order) {
    return "The moment of order " + std::to_string(order) +
           " of the Johnson distribution is beyond the range of double.";
}

}  // namespace

DistStats Johnson::johnson_stats(tarvex::dist_johnson_family family, double gamma, double delta, double lambda,
                                 double xi, unsigned int n) {
    // w = e^(1 / delta^2); w - 1 formed as expm1 (w itself is rounded to
    // 1e-16, which is all of w - 1 at a delta of 1e8), and (w - 1) delta^2,
    // which tends to 1 as delta grows (w - 1 alone underflows beyond delta
    // 1e154). The SL and SU central moments are powers of lambda / delta,
    // the spread of a law of large delta, times these.
    const double x = 1.0 / (delta * delta);
    const double w = std::exp(x);
    const double wm1 = std::expm1(x);
    const bool normalX = x >= std::numeric_limits<double>::min();
    const double wm1Ratio = normalX ? wm1 / x : 1.0;
    const double sqrtWm1 = normalX ? std::sqrt(wm1) : 1.0 / std::fabs(delta);
    const double spread = lambda / delta;
    const double omega = gamma / delta;
    // The mean and the central moments, and the skewness and kurtosis formed
    // without the scale lambda (they do not depend on it but for the sign of
    // the skewness), so that a third or fourth moment that overflows decides
    // nothing but the raw moments of its order. The central moments are
    // formed through scaledPower, so that none overflows or underflows where
    // it is within the range of double.
    double m = 0.0, mu2 = 0.0, mu3 = 0.0, mu4 = 0.0, skewness = 0.0, kurtosis = 0.0;
    const double scaleSign = std::copysign(1.0, lambda);
    switch (family) {
        case JOHNSON_SL: {
            // mu2 = lambda^2 e^(-2 O) w (w - 1),
            // mu3 = lambda^3 e^(-3 O) w^(3/2) (w - 1)^2 (w + 2).
            m = xi + lambda * std::sqrt(w) * std::exp(-omega);
            mu2 = scaledPower(spread, 0, 2, std::exp(-2.0 * omega) * w * wm1Ratio);
            mu3 = scaledPower(spread, 0, 3,
                              std::exp(-3.0 * omega) * std::pow(w, 1.5) * (wm1Ratio * wm1Ratio / delta) * (wm1 + 3.0));
            mu4 = (std::pow(w, 4.0) + 2.0 * std::pow(w, 3.0) + 3.0 * w * w - 3.0) * mu2 * mu2;
            skewness = scaleSign * (wm1 + 3.0) * sqrtWm1;
            // w^4 + 2 w^3 + 3 w^2 - 6 in powers of w - 1.
            kurtosis = wm1 * (16.0 + wm1 * (15.0 + wm1 * (6.0 + wm1)));
            break;
        }
        case JOHNSON_SU: {
            // mu2 = (lambda^2 / 2) (w - 1) (w cosh(2 O) + 1); Johnson (1949):
            // mu3 = -(lambda^3/4) sqrt(w) (w - 1)^2 (w (w + 2) sinh(3 O) +
            // 3 sinh(O)), positive for gamma < 0; mu4 = (lambda^4 / 8) (w - 1)^2
            // (w^2 P cosh(4 O) + 4 w^2 (w + 2) cosh(2 O) + 3 (2 w + 1)).
            m = xi - lambda * std::sqrt(w) * std::sinh(omega);
            mu2 = scaledPower(spread, 0, 2, wm1Ratio * (w * std::cosh(2.0 * omega) + 1.0) / 2.0);
            mu3 = scaledPower(spread, 0, 3,
                              -(std::sqrt(w) / 4.0) * (wm1Ratio * wm1Ratio / delta) *
                                  (w * (w + 2.0) * std::sinh(3.0 * omega) + 3.0 * std::sinh(omega)));
            mu4 = scaledPower(spread, 0, 4,
                              (wm1Ratio * wm1Ratio / 8.0) *
                                  (w * w * (std::pow(w, 4.0) + 2.0 * std::pow(w, 3.0) + 3.0 * w * w - 3.0) *
                                       std::cosh(4.0 * omega) +
                                   4.0 * w * w * (w + 2.0) * std::cosh(2.0 * omega) + 3.0 * (2.0 * w + 1.0)));
            suShape(omega, w, wm1, sqrtWm1, &skewness, &kurtosis);
            skewness *= scaleSign;
            break;
        }
        case JOHNSON_SN: {
            m = xi - gamma * lambda / delta;
            mu2 = (lambda / delta) * (lambda / delta);
            mu3 = 0.0;
            mu4 = 3.0 * mu2 * mu2;
            break;
        }
        case JOHNSON_SB: {
            // A delta of 0 makes the transform a step with no width: no law
            // of the family.
            if (delta == 0.0) fail(__LINE__, kJohnsonMsg);
            // A negative delta is the law of -gamma and -delta (Z and -Z
            // have one law).
            const UnitMoments u = delta > 0.0 ? sbUnitMoments(gamma, delta) : sbUnitMoments(-gamma, -delta);
            // The mean of the law on [0, 1]; where it is below the smallest
            // normal double (a law within 1e-308 of its lower end), lambda
            // times it is formed in the unit of the deviations, so that a
            // large lambda keeps its digits.
            const double unitMean = u.median + std::ldexp(u.meanDeviation, u.scale);
            if (std::fabs(unitMean) >= std::numeric_limits<double>::min())
                m = xi + lambda * unitMean;
            else
                m = xi + scaledPower(lambda, u.scale, 1, std::exp(u.logMedian - u.scale * kLn2) + u.meanDeviation);
            mu2 = scaledPower(lambda, u.scale, 2, u.mu2);
            mu3 = scaledPower(lambda, u.scale, 3, u.mu3);
            mu4 = scaledPower(lambda, u.scale, 4, u.mu4);
            skewness = scaleSign * (u.mu3 / u.mu2) / std::sqrt(u.mu2);
            kurtosis = (u.mu4 / u.mu2) / u.mu2 - 3.0;
            break;
        }
        default: fail(__LINE__, kJohnsonFamilyMsg);
    }
    DistStats st;
    st.mean = m;
    st.variance = mu2;
    st.skewness = skewness;
    st.cv = std::sqrt(mu2) / m;
    st.kurtosis = kurtosis;
    // A law of variance 0 (a scale of 0, or a spread below the smallest
    // double) is the single value of its mean: its variance is read as 0,
    // and the skewness, kurtosis and coefficient of variation, which have no
    // meaning there, are 0.
    if (mu2 == 0.0) st.skewness = st.kurtosis = st.cv = 0.0;
    // w = e^(1 / delta^2) and the hyperbolic terms overflow for small delta or
    // large |gamma / delta|: a mean or variance that overflows is reported,
    // not returned, and so is a skewness or kurtosis that is no number (a
    // skewness or kurtosis beyond the range of double is infinite).
    checkStats(st, __LINE__, kJohnsonMsg);
    fillRawMoments4(st, m, mu2, mu3, mu4, n);
    // A raw moment asked for that overflows is reported by its order.
    for (std::size_t k = 0; k < st.moments.size(); ++k)
        if (!std::isfinite(st.moments[k])) fail(__LINE__, johnsonMomentOverflow(static_cast<unsigned>(k + 1)).c_str());
    if (n > 4) libtarvex_warning(kModule, __LINE__, kJohnsonMomentsMsg);
    return st;
}

}  // namespace tarvex
