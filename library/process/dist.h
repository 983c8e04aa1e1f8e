// Univariate probability distributions.
//
// Dist is the abstract base of the nineteen families; each family is identified by
// a dist_type value whose keyword is the family name used in parameter files and in
// the text form of every distribution. Every distribution owns its own random-variate
// generator (a Rand seeded from the system's random device when it is built).
//
// Conventions of every family:
// - the constructor takes the parameters in the order of the fields, sets the family
//   code and validates the parameters with paramCheck (which throws Exception with
//   file field "dist" and a message naming the family);
// - a setter validates the new value before it is kept: a refused value leaves the
//   object as it was;
// - evalCCDF(x) is 1 minus the distribution function at x;
// - a quantile that checks its argument refuses u < 0 or u > 1 with
//   "Invalid value for inverse cdf.";
// - toString(FORMAT_INI) is the parameter-file text, toString(FORMAT_XML) the <dist>
//   element; other formats throw "Output format not supported by Dists.". Real
//   numbers are written in the family's notation (the stream's default one, or
//   fixed with six decimals) where that reads back as the same double, else in
//   the shortest text that does; summaries ask for the family's notation alone.
#ifndef TARVEX_DIST_H
#define TARVEX_DIST_H

#include <memory>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_string.h"
#include "process/process.h"

namespace tarvex {

class Rand;
class Trace;

enum dist_type {
    DIST_DETERMINISTIC = 0,
    DIST_UNIFORM = 1,
    DIST_EXPONENTIAL = 2,
    DIST_NORMAL = 3,
    DIST_LOGNORMAL = 4,
    DIST_JOHNSON = 5,
    DIST_ERLANG = 6,
    DIST_HYPEREXPONENTIAL = 7,
    DIST_HYPOEXPONENTIAL = 8,
    DIST_HYPERERLANG = 9,
    DIST_WEIBULL = 10,
    DIST_GAMMA = 11,
    DIST_BETA = 12,
    DIST_PEARSONV = 13,
    DIST_PEARSONVI = 14,
    DIST_GEOMETRIC = 15,
    DIST_HYPOGEOMETRIC = 16,
    DIST_TRIANGULAR = 17,
    DIST_CHISQUARE = 18
};

class Dist {
public:
    Dist();
    virtual ~Dist();
    Dist(const Dist&) = delete;
    Dist& operator=(const Dist&) = delete;

    virtual double generateVariate() = 0;
    virtual double evalPDF(double x) = 0;
    virtual double evalCDF(double x) = 0;
    virtual double evalInverseCDF(double u) = 0;
    virtual double evalCCDF(double x) = 0;
    // The written form: the parameter-file text (FORMAT_INI) or the <dist>
    // element (FORMAT_XML), its numbers as the family writes them
    // (DIGITS_SPECIFIED, the text of the summaries) or so that each reads
    // back as the same double (DIGITS_EXACT, the text of model files).
    virtual std::string toString(tarvex::format f, number_digits digits) = 0;
    // toString(f, DIGITS_EXACT).
    std::string toString(tarvex::format f) { return toString(f, DIGITS_EXACT); }
    virtual DistStats getProperties(unsigned int n) = 0;
    virtual void paramCheck() = 0;

    dist_type getType() const { return type; }

    // Keyword to family code (exact, case-sensitive); "Unknown distribution" otherwise.
    static dist_type getDistType(std::string keyword);
    // Family code to keyword; "Unknown distribution" for a value outside 0..18.
    static std::string getDistType(tarvex::dist_type value);

    // Sum of log(evalPDF(x)) over the trace values; 0 for an empty trace.
    double compute_loglikelihood(tarvex::Trace* trace);

    void setSeed(unsigned int seed);

protected:
    dist_type type;
    // The distribution's own generator, created with it.
    std::unique_ptr<Rand> rng;
};

// ---- families: deterministic, uniform, exponential, normal, lognormal, johnson ----

// Family of the Johnson translation system: which transform g turns X into the
// standard normal Z = gamma + delta g((X - xi) / lambda). The keywords are
// "SL", "SB", "SU" and "SN". The underlying type is fixed so that module random
// can declare the type without this header.
enum dist_johnson_family : int {
    JOHNSON_SL = 0,
    JOHNSON_SB = 1,
    JOHNSON_SU = 2,
    JOHNSON_SN = 3
};

// Standard normal distribution function Phi(k / 100), k = 0 .. 349, rounded to
// four decimals (the classic printed table). The normal, lognormal and Johnson
// distribution functions are read from it.
extern const double table_standard_normal_cdf[350];

// Point mass: X = val with probability 1, for any real val.
// Density 1 at val exactly and 0 elsewhere; distribution function 0 below val
// and 1 from val on (right-continuous); no quantile ("Not supported."); no XML
// form. Text form in the stream's default notation.
class Deterministic : public Dist {
public:
    explicit Deterministic(double val);

    double getVal() const { return val; }
    void setVal(double v);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    // val must be finite.
    void paramCheck() override;

private:
    double val;
};

// Uniform law on [a, b], 0 <= a <= b (a = b is accepted: the density is then
// infinite on the point). Density 1/(b - a) on the closed interval, 0 outside;
// quantile (b - a) u + a. XML element uniformdist; numbers in default notation.
class Uniform : public Dist {
public:
    Uniform(double a, double b);

    double getA() const { return a; }
    double getB() const { return b; }
    void setA(double value);
    void setB(double value);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    // The density, distribution function and quantile test only a > b (not the
    // lower bound 0); the statistics test a < 0 as well.
    static double uniform_pdf(double x, double a, double b);
    static double uniform_cdf(double x, double a, double b);
    static double uniform_inverse_cdf(double u, double a, double b);
    static double uniform_ccdf(double x, double a, double b);
    static DistStats uniform_stats(double a, double b, unsigned int n);

private:
    double a;
    double b;
};

// Exponential law of rate r > 0 (mean 1/r) on [0, inf): density r e^(-r x),
// distribution function 1 - e^(-r x). The quantile -ln(1 - u)/r caps u at
// 0.999999, so u = 1 gives about 13.8155/r instead of infinity. The XML element
// expodist carries the mean; numbers in default notation.
class Exponential : public Dist {
public:
    explicit Exponential(double rate);

    double getRate() const { return rate; }
    void setRate(double value);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    static double exponential_pdf(double x, double rate);
    static double exponential_cdf(double x, double rate);
    static double exponential_inverse_cdf(double u, double rate);
    static double exponential_ccdf(double x, double rate);
    static DistStats exponential_stats(double rate, unsigned int n);

private:
    double rate;
};

// Normal law of mean m and standard deviation s >= 0.
// The distribution function is read from table_standard_normal_cdf: a step
// function of resolution 0.01 in (x - m)/s with four correct decimals, 0 below
// -3.49 and 1 above 3.49. The quantile is the AS 241 normal quantile
// (Wichura 1988); u <= 0 and u >= 1 are taken as the smallest positive double
// and the largest double below 1, so they give far but finite values.
// Raw moments up to order 8. The text form holds the variance ("var"), the XML
// element normaldist the standard deviation; numbers in default notation.
class Normal : public Dist {
public:
    Normal(double mean, double sd);

    double getMean() const { return mean; }
    double getSD() const { return sd; }
    void setMean(double value);
    void setSD(double value);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    // No parameter checks in these four (they serve the Gaussian processes).
    static double normal_pdf(double x, double mean, double sd);
    static double normal_cdf(double x, double mean, double sd);
    static double normal_inverse_cdf(double u, double mean, double sd);
    static double normal_ccdf(double x, double mean, double sd);
    // Table look-up of Phi(z) at z rounded to two decimals; NaN for NaN.
    static double standard_normal_cdf(double z);
    static DistStats normal_stats(double mean, double sd, unsigned int n);
    // Density of the standard bivariate normal law with correlation rho.
    static double standard_bivariate_normal_pdf(double x, double y, double rho);

private:
    double mean;
    double sd;
};

// Lognormal law: X = e^Y with Y normal of mean mu and standard deviation
// sigma >= 0; support x > 0. The distribution function is the tabulated normal
// one at ln x (0 for x <= 0); the quantile e^(mu + sigma ppnd16(u)) with u <= 0
// and u >= 1 clamped into (0, 1) as for Normal. The text form holds sigma^2
// ("sigma2"); numbers in fixed notation with six decimals.
class Lognormal : public Dist {
public:
    Lognormal(double mu, double sigma);

    double getMu() const { return mu; }
    double getSigma() const { return sigma; }
    void setMu(double value);
    void setSigma(double value);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    static double lognormal_pdf(double x, double mu, double sigma);
    static double lognormal_cdf(double x, double mu, double sigma);
    static double lognormal_inverse_cdf(double u, double mu, double sigma);
    static double lognormal_ccdf(double x, double mu, double sigma);
    static DistStats lognormal_stats(double mu, double sigma, unsigned int n);

private:
    double mu;
    double sigma;
};

// Johnson translation system (Johnson 1949): Z = gamma + delta g((X - xi)/lambda)
// is standard normal, with g(y) = ln y (SL, x > xi), ln(y/(1 - y)) (SB,
// xi < x < xi + lambda), asinh y = ln(sqrt(y^2 + 1) + y) (SU) or y (SN).
// The distribution function is the tabulated standard normal one at z; the
// quantile inverts the transform at the AS 241 normal quantile, with u <= 0 and
// u >= 1 clamped into (0, 1) as for Normal. Statistics: closed forms for SL, SU
// and SN; for SB integrals over the whole law, taken over the normal score z
// (of xi + lambda s((z - gamma) / delta), s the logistic function, times the
// normal density: smooth and bounded, a near step at z = gamma for a small
// delta) by adaptive Gauss-Kronrod sums, the mean and variance exact to about
// 1e-13 relative; a law and its mirror image (gamma and -gamma) have the same
// variance to the last digit. The skewness and kurtosis are formed without
// the scale, so that a third or fourth central moment that overflows decides
// nothing but the raw moment of its order, which is then refused ("The moment
// of order 4 of the Johnson distribution is beyond the range of double."); a
// mean or variance that overflows is refused with the parameter message. No
// statistic depends on the unit of the law: the SB deviations are taken in a
// unit near the law's own spread, and the SL and SU moments are formed from
// lambda / delta and (w - 1) delta^2, w - 1 = expm1(1 / delta^2), so that a
// law squeezed towards an end (SB of a large gamma / delta) or of a large
// delta keeps its skewness and kurtosis and has a variance of 0 only where
// it is below the smallest double. A law of variance 0 has skewness,
// kurtosis and coefficient of variation 0.
// Raw moments up to order 4. Numbers written in fixed notation, six decimals.
class Johnson : public Dist {
public:
    Johnson(double gamma, double delta, double lambda, double xi, tarvex::dist_johnson_family family);

    double getGamma() const { return gamma; }
    double getDelta() const { return delta; }
    double getLambda() const { return lambda; }
    double getXi() const { return xi; }
    tarvex::dist_johnson_family getJohnsonType() const { return family; }
    void setGamma(double value);
    void setDelta(double value);
    void setLambda(double value);
    void setXi(double value);
    void setJohnsonType(tarvex::dist_johnson_family value) { family = value; }

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    // The four real parameters must be finite; the family is checked where used.
    void paramCheck() override;

    // "SL", "SU", "SB", "SN" and back; "Unknown type of Johnson distribution." otherwise.
    static tarvex::dist_johnson_family getJohnsonType(std::string keyword);
    static std::string getJohnsonType(tarvex::dist_johnson_family family);

    // g(y) of the family (SB: 0 outside (0, 1)).
    static double johnson_transformation(double y, tarvex::dist_johnson_family family);
    static double johnson_pdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                              double lambda, double xi);
    static double johnson_cdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                              double lambda, double xi);
    static double johnson_inverse_cdf(double u, tarvex::dist_johnson_family family, double gamma,
                                      double delta, double lambda, double xi);
    static double johnson_ccdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                               double lambda, double xi);
    static DistStats johnson_stats(tarvex::dist_johnson_family family, double gamma, double delta,
                                   double lambda, double xi, unsigned int n);

    // x f(x), (x - m)^2 f(x), (x - m)^3 f(x), (x - m)^4 f(x) with f the SB
    // density, params = (gamma, delta, lambda, xi[, m]): integrands over x of
    // the SB mean and central moments, for callers of their own. The library
    // does not use them: johnson_stats integrates over the normal score
    // instead, where a small delta leaves no spike at an end of the support.
    static double MeanJFcn(double x, std::vector<double> params);
    static double VarianceJFcn(double x, std::vector<double> params);
    static double ThirdMomJFcn(double x, std::vector<double> params);
    static double FourthMomJFcn(double x, std::vector<double> params);

private:
    double gamma;
    double delta;
    double lambda;
    double xi;
    tarvex::dist_johnson_family family;
};

// ---- families: erlang, hyperexponential, hypoexponential, hypererlang ----

// Phase-type form of the families below (cph.h); include cph.h to use asCPH.
class CPH;

// Erlang law: the sum of k >= 1 independent exponential phases of one common
// rate r > 0 (mean k / r), support [0, inf).
//   density       r^k x^(k-1) e^(-r x) / (k-1)!
//   distribution  1 - e^(-r x) sum_{i<k} (r x)^i / i!
// Both are 0 for x < 0; where the direct products overflow (many phases or a
// large r x) the same values are formed from logarithms. The quantile is the
// gamma quantile of shape k and scale 1/r. Raw moments k (k+1) ... (k+i-1) / r^i
// for every order. asCPH: the k-phase bidiagonal generator, start in phase 0.
// The object refuses r <= 0 and k = 0 with "Invalid rate for erlang
// distribution"; the static functions accept r = 0 and refuse r < 0 and k = 0
// with "Invalid rate for Erlang distribution.". Written forms: rate with six
// decimals, phases as an integer (element erlangdist).
class Erlang : public Dist {
public:
    Erlang(unsigned int phases, double rate);

    unsigned int getPhases() const { return phases; }
    double getRate() const { return rate; }
    void setPhases(unsigned int value);
    void setRate(double value);

    // The equivalent phase-type distribution.
    CPH asCPH() const;

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    static double erlang_pdf(double x, unsigned int k, double rate);
    static double erlang_cdf(double x, unsigned int k, double rate);
    static double erlang_inverse_cdf(double u, unsigned int k, double rate);
    static double erlang_ccdf(double x, unsigned int k, double rate);
    static DistStats erlang_stats(unsigned int k, double rate, unsigned int n);

private:
    unsigned int phases;
    double rate;
};

// Hyper-exponential law: branch i, an exponential phase of rate lambda_i >= 0,
// is chosen with probability p_i >= 0; the probabilities sum to 1 within 0.005
// and are never rescaled. Density sum p_i lambda_i e^(-lambda_i x) and
// distribution sum p_i (1 - e^(-lambda_i x)), both 0 for x < 0. Variates,
// quantile and statistics are not implemented. Every violation, also lists of
// different lengths or no branch at all, is "Invalid parameters for
// Hyper-Exponential distribution.". Text form: phases, rates, prob; the XML
// element hyperexpdist holds the phase count and the rates only.
class HyperExponential : public Dist {
public:
    HyperExponential(std::vector<double> rates, std::vector<double> probabilities);

    unsigned int getPhases() const { return static_cast<unsigned int>(rates.size()); }
    std::vector<double> getRates() const { return rates; }
    std::vector<double> getProbabilities() const { return probabilities; }
    void setRates(std::vector<double> value);
    void setProbabilities(std::vector<double> value);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    static double hyper_exponential_pdf(double x, const std::vector<double>& rates,
                                        const std::vector<double>& probabilities);
    static double hyper_exponential_cdf(double x, const std::vector<double>& rates,
                                        const std::vector<double>& probabilities);
    static double hyper_exponential_ccdf(double x, const std::vector<double>& rates,
                                         const std::vector<double>& probabilities);
    // The test of paramCheck as a truth value.
    static bool hyper_exponential_check_params(const std::vector<double>& rates,
                                               const std::vector<double>& probabilities);

private:
    std::vector<double> rates;
    std::vector<double> probabilities;
};

// Hypo-exponential law: the sum of independent exponential phases of rates
// lambda_0, lambda_1, ... passed in series (at least one phase, no rate
// negative; a zero rate is a phase that is never left, so the density is 0).
// Density by partial fractions for well separated rates,
//   sum_i lambda_i c_i e^(-lambda_i x),  c_i = prod_{j != i} lambda_j / (lambda_j - lambda_i);
// when two rates are equal or so close that the sum cancels (and near x = 0,
// where it always cancels), the density is the phase-type value
// tau exp(T x) t of the series representation, by uniformisation truncated
// relative to the value itself (long horizons by squaring the step), so small
// densities keep their relative precision. The
// distribution functions and the quantile are not implemented. Statistics:
// mean, variance and skewness in closed form, kurtosis not computed (0), raw
// moments from the phase-type form. asCPH: the bidiagonal representation
// T(i, i) = -lambda_i, T(i, i+1) = lambda_i, start in phase 0. Every violation
// is "Invalid parameters for Hypo-Exponential distribution.".
class HypoExponential : public Dist {
public:
    explicit HypoExponential(std::vector<double> rates);

    unsigned int getPhases() const { return static_cast<unsigned int>(rates.size()); }
    std::vector<double> getRates() const { return rates; }
    void setRates(std::vector<double> value);

    // The series phase-type representation.
    CPH asCPH() const;

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    static double hypo_exponential_pdf(double x, const std::vector<double>& rates);
    // Not implemented: both throw "Not implemented.".
    static double hypo_exponential_cdf(double x, const std::vector<double>& rates);
    static double hypo_exponential_ccdf(double x, const std::vector<double>& rates);
    // Statistics with the raw moments of orders 1 to n (none for n = 0).
    static DistStats hypo_exponential_stats(const std::vector<double>& rates, unsigned int n);
    // At least one rate, every rate finite and not negative.
    static bool hypo_exponential_check_params(const std::vector<double>& rates);

private:
    std::vector<double> rates;
};

// Hyper-Erlang law: branch i is chosen with probability p_i >= 0 and is then
// an Erlang law of k_i >= 1 phases of rate lambda_i >= 0; the probabilities sum
// to 1 within 1e-5 and are never rescaled (so six-decimal written forms such
// as 0.333333 three times read back). Density sum p_i Erlang(k_i, lambda_i)
// density and distribution 1 - sum p_i e^(-lambda_i x) S_i, S_i =
// sum_{j<k_i} (lambda_i x)^j / j!, both 0 for x < 0. Statistics: mean,
// variance, cv and raw moments of every order; skewness and kurtosis are not
// computed (0). No quantile. asCPH: the Erlang blocks on the diagonal in
// branch order, p_i at the first phase of block i. Every violation is
// "Invalid parameters for Hyper-Erlang distribution.". Written forms: rates
// and probabilities with six decimals, counts as integers, each list entry
// followed by a blank (text keys branches, phases, rates, prob; XML element
// hypererlangdist with prob, phases, rates).
class HyperErlang : public Dist {
public:
    HyperErlang(std::vector<unsigned int> phases, std::vector<double> rates, std::vector<double> probabilities);

    // Sum of the phase counts: the order of the phase-type form.
    unsigned int getOrder() const;
    unsigned int getBranches() const { return static_cast<unsigned int>(rates.size()); }
    std::vector<unsigned int> getPhases() const { return phases; }
    std::vector<double> getRates() const { return rates; }
    std::vector<double> getProbabilities() const { return probabilities; }
    void setPases(std::vector<unsigned int> value);
    void setRates(std::vector<double> value);
    void setProbabilities(std::vector<double> value);

    // For every branch in order (p_i, new Erlang(k_i, lambda_i)); the caller
    // owns and deletes the Erlang objects. A zero rate is refused by Erlang.
    std::vector<std::pair<double, tarvex::Erlang*> > getErlangDists();
    // The block-diagonal phase-type form; a zero rate is refused as by Erlang.
    CPH asCPH() const;
    // Reorders the branches by ascending mean k_i / lambda_i (selection sort,
    // not stable: of equal means the earliest remaining one is taken first).
    void sortBranches();

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    static double hyper_erlang_pdf(double x, const std::vector<unsigned int>& phases,
                                   const std::vector<double>& rates, const std::vector<double>& probabilities);
    static double hyper_erlang_cdf(double x, const std::vector<unsigned int>& phases,
                                   const std::vector<double>& rates, const std::vector<double>& probabilities);
    static double hyper_erlang_ccdf(double x, const std::vector<unsigned int>& phases,
                                    const std::vector<double>& rates, const std::vector<double>& probabilities);
    // Not implemented: throws "Not implemented.".
    static double hyper_erlang_inverse_cdf(double u, const std::vector<unsigned int>& phases,
                                           const std::vector<double>& rates,
                                           const std::vector<double>& probabilities);
    // The test of paramCheck as a truth value (the readers of written forms and
    // Rand::hyper_erlang use it; its sum tolerance is 1e-5).
    static bool hyper_erlang_check_params(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                                          const std::vector<double>& probabilities);
    static DistStats hyper_erlang_stats(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                                        const std::vector<double>& probabilities, unsigned int n);

private:
    std::vector<unsigned int> phases;
    std::vector<double> rates;
    std::vector<double> probabilities;
};

// ---- families: weibull, gamma, chisquare, beta, pearsonV, pearsonVI, geometric, hypogeometric, triangular ----

// Weibull distribution on [0, inf) with shape alpha > 0 and scale beta > 0:
// F(x) = 1 - exp(-(x/beta)^alpha), f(x) = alpha beta^-alpha x^(alpha-1) exp(-(x/beta)^alpha);
// F and f are 0 for x <= 0. The quantile caps u at 0.999999, so u = 1 gives a finite
// value. Raw moments beta^r Gamma(1 + r/alpha); skewness and kurtosis are not computed
// (left 0). Variates by inversion (Rand::weibull).
class Weibull : public Dist {
public:
    Weibull(double alpha, double beta);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getAlpha() const { return alpha; }
    double getBeta() const { return beta; }
    void setAlpha(double a);
    void setBeta(double b);

    static double weibull_pdf(double x, double alpha, double beta);
    static double weibull_cdf(double x, double alpha, double beta);
    static double weibull_inverse_cdf(double u, double alpha, double beta);
    static double weibull_ccdf(double x, double alpha, double beta);
    static DistStats weibull_stats(double alpha, double beta, unsigned int n);

private:
    double alpha;  // shape
    double beta;   // scale
};

// Gamma distribution on [0, inf) with shape alpha > 0 and scale beta > 0 (mean
// alpha beta): f(x) = x^(alpha-1) exp(-x/beta) / (beta^alpha Gamma(alpha)).
// F is the regularised lower incomplete gamma function P(alpha, x/beta) (AS 239);
// the quantile is beta/2 times the chi-square quantile with 2 alpha degrees of
// freedom (AS 91), with u = 1 taken as the largest double below 1 (a large finite
// value). Variates: Rand::gamma.
class Gamma : public Dist {
public:
    Gamma(double alpha, double beta);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getAlpha() const { return alpha; }
    double getBeta() const { return beta; }
    void setAlpha(double a);
    void setBeta(double b);

    static double gamma_pdf(double x, double alpha, double beta);
    static double gamma_cdf(double x, double alpha, double beta);
    static double gamma_inverse_cdf(double u, double alpha, double beta);
    static double gamma_ccdf(double x, double alpha, double beta);
    static DistStats gamma_stats(double alpha, double beta, unsigned int n);

private:
    double alpha;  // shape
    double beta;   // scale
};

// Chi-square distribution with k >= 1 degrees of freedom: the gamma law of shape
// k/2 and scale 2. F(x) = P(k/2, x/2) (AS 239), quantile by AS 91 (u = 1 taken as
// the largest double below 1).
// Raw moments m_r = (k + 2r - 2) m_(r-1), m_0 = 1. Variates: Rand::chi2.
class ChiSquare : public Dist {
public:
    explicit ChiSquare(unsigned int k);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    unsigned int getK() const { return k; }
    void setK(unsigned int newK);

    static double chi2_pdf(double x, unsigned int k);
    static double chi2_cdf(double x, unsigned int k);
    static double chi2_inverse_cdf(double u, unsigned int k);
    static double chi2_ccdf(double x, unsigned int k);
    static DistStats chi2_stats(unsigned int k, unsigned int n);

private:
    unsigned int k;  // degrees of freedom
};

// Beta distribution on (0, 1) with shapes alpha1 > 0 and alpha2 > 0:
// f(x) = x^(alpha1-1) (1-x)^(alpha2-1) / B(alpha1, alpha2) inside (0, 1), 0 at and
// beyond both end points. Density, statistics and variates (Rand::beta) only: the
// distribution functions and the quantile are not implemented.
class Beta : public Dist {
public:
    Beta(double alpha1, double alpha2);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getAlpha1() const { return alpha1; }
    double getAlpha2() const { return alpha2; }
    void setAlpha1(double a);
    void setAlpha2(double b);

    static double beta_pdf(double x, double alpha1, double alpha2);
    static DistStats beta_stats(double alpha1, double alpha2, unsigned int n);

private:
    double alpha1;
    double alpha2;
};

// Pearson type V (inverse gamma) distribution on (0, inf) with shape alpha > 0 and
// scale beta > 0: f(x) = x^-(alpha+1) exp(-beta/x) beta^alpha / Gamma(alpha); 0 for
// x <= 0. Density and variates (Rand::pearsonV) only.
class PearsonV : public Dist {
public:
    PearsonV(double alpha, double beta);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getAlpha() const { return alpha; }
    double getBeta() const { return beta; }
    void setAlpha(double a);
    void setBeta(double b);

    static double pearsonV_pdf(double x, double alpha, double beta);

private:
    double alpha;  // shape
    double beta;   // scale
};

// Pearson type VI (scaled beta prime) distribution on (0, inf) with shapes
// alpha1 > 0, alpha2 > 0 and scale beta > 0:
// f(x) = (x/beta)^(alpha1-1) / (beta B(alpha1, alpha2) (1 + x/beta)^(alpha1+alpha2));
// 0 for x <= 0. Density and variates (Rand::pearsonVI) only.
class PearsonVI : public Dist {
public:
    PearsonVI(double alpha1, double alpha2, double beta);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getAlpha1() const { return alpha1; }
    double getAlpha2() const { return alpha2; }
    double getBeta() const { return beta; }
    void setAlpha1(double a);
    void setAlpha2(double b);
    void setBeta(double b);

    static double pearsonVI_pdf(double x, double alpha1, double alpha2, double beta);

private:
    double alpha1;
    double alpha2;
    double beta;  // scale
};

// Geometric distribution of the number of trials up to and including the first
// success, success probability 0 < p <= 1, support {1, 2, ...}. The density and the
// distribution function take the count floor(x) (held as a double, so large
// arguments are not wrapped): f = p (1-p)^(n-1), F = 1 - (1-p)^n, both 0 for x < 1.
// The quantile is the smallest count n with F(n) >= u: max(1, ceil(ln(1-u)/ln(1-p))),
// with u = 1 taken as the largest double below 1 so that the count stays finite.
// Only the first raw moment is available. Variates: Rand::geometric.
class Geometric : public Dist {
public:
    explicit Geometric(double p);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getP() const { return p; }
    void setP(double newP);

private:
    double p;  // success probability
};

// Sum of independent geometric phases, phase i with success probability
// 0 < p_i <= 1 (an empty list is the value 0). Only the mean (sum of 1/p_i) and
// variates (Rand::hypogeometric) are available; the distribution functions are not.
class HypoGeometric : public Dist {
public:
    explicit HypoGeometric(std::vector<double> p);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    std::vector<double> getP() const { return p; }
    void setP(std::vector<double> newP);
    double getMean() const;

private:
    std::vector<double> p;  // success probability of each phase
};

// Triangular distribution on [a, b] with mode c, a < c < b: the density rises
// linearly from 0 at a to 2/(b-a) at c and falls back to 0 at b. Closed-form
// distribution function and quantile; only the first raw moment (asking for more
// writes a warning). Variates by inversion (Rand::triangular).
class Triangular : public Dist {
public:
    Triangular(double a, double b, double c);

    double generateVariate() override;
    double evalPDF(double x) override;
    double evalCDF(double x) override;
    double evalInverseCDF(double u) override;
    double evalCCDF(double x) override;
    using Dist::toString;
    std::string toString(tarvex::format f, number_digits digits) override;
    DistStats getProperties(unsigned int n) override;
    void paramCheck() override;

    double getA() const { return a; }
    double getB() const { return b; }
    double getC() const { return c; }
    void setA(double newA);
    void setB(double newB);
    void setC(double newC);

    static double triangular_pdf(double x, double a, double b, double c);
    static double triangular_cdf(double x, double a, double b, double c);
    static double triangular_inverse_cdf(double u, double a, double b, double c);
    static double triangular_ccdf(double x, double a, double b, double c);
    static DistStats triangular_stats(double a, double b, double c, unsigned int n);

private:
    double a;  // minimum
    double b;  // maximum
    double c;  // mode
};

// ---- loading distributions and the distribution process ----

class Config;
class XMLConfig;
class XMLElement;

// Readers of the written forms of the families; each returns a new
// distribution that the caller owns and deletes.
//
// Key/value form: the key "distribution" names the family by its keyword, the
// other keys its parameters (absent keys keep their defaults; lists are blank
// separated). Without the key "distribution" the result is a null pointer.
//   deterministic  val (0)
//   uniform        a (0), b (1)
//   exponential    rate (1)
//   normal         mean (0), var (1)           -- the variance
//   lognormal      mu (0), sigma2 (1)          -- sigma squared
//   johnson        johnson (SB), gamma, delta, lambda, xi (1 each)
//   erlang         phases (1), rate (1)
//   hyperexponential  phases (1), prob, rates  -- probabilities within 0.005 of 1
//   hypoexponential   rates (phases is ignored)
//   hypererlang    phases, rates, prob, branches (number of phases entries);
//                  probabilities further than 0.005 from 1 are rescaled
//   weibull, gamma, pearsonV   alpha (1), beta (1)
//   beta           alpha1 (1), alpha2 (1)
//   pearsonVI      alpha1 (1), alpha2 (1), beta (1)
//   geometric      p (0.5);  hypogeometric  p (list)
//   triangular     a (0), b (1), c (0.5);  chisquare  k (2)
// A negative variance is refused with the family's parameter message, and
// phase or degree counts below 1 likewise.
tarvex::Dist* loadDistribution(tarvex::Config* config);

// XML document: the root must be "tarvex" with a child "dist" ("Not a
// distribution." otherwise); its first "dist" child is read as below.
tarvex::Dist* loadDistribution(tarvex::XMLConfig* document);

// XML "dist" element: the first family element found, looked for in the order
// uniformdist (a 0, b 1), expodist (mean; rate 1 without it), normaldist (mean
// 0, std 1), lognormaldist (mu 0, sigma 1), johnsondist (type SB, shape1,
// shape2, location, scale 1 each), erlangdist (phases 1, rate 1),
// hypererlangdist (prob, phases, rates; the probabilities within 1e-5 of 1),
// weibulldist and gammadist (shape 1, scale 1), triangulardist (a 0, b 1,
// c 0.5), geometric (p 0.5), chisquaredist (deg 2). "Unsupported
// distribution." when none is there. A mean of 0 or below is refused with the exponential rate message.
// Every other child of the dist (a second family among them) and every child
// of the family element that is not one of its parameters is named in a
// warning (warnXmlChildren of process.h).
tarvex::Dist* loadDistribution(tarvex::XMLElement* element);

// A sequence of independent values of one distribution, as a Process.
// The process owns its distribution and is never without one: a load that
// fails leaves the distribution it had. Moments are the raw moments of the
// distribution, the autocorrelations 1 at lag 0 and 0 elsewhere; joint moments
// are not supported. Written forms: "model = distribution" and the family's
// text form and an empty line (FORMAT_INI), or the family's <dist> element and
// an empty line (FORMAT_XML).
class DistProcess : public Process {
public:
    // Takes ownership of dist (a null pointer is refused with "Not a distribution.").
    explicit DistProcess(tarvex::Dist* dist);
    DistProcess(std::string file, tarvex::format f);
    explicit DistProcess(tarvex::Config* config);
    explicit DistProcess(tarvex::XMLConfig* document);
    ~DistProcess() override;
    DistProcess(const DistProcess&) = delete;
    DistProcess& operator=(const DistProcess&) = delete;

    std::string getProcessDescription() override;
    // FORMAT_INI: parameter file; FORMAT_XML: XML model file; else "Unsupported Format.".
    void load(std::string file, tarvex::format f) override;
    // "Not a distribution." when the key "model" is present and not "distribution";
    // "Key distribution does not exist." when the family key is missing.
    void load(tarvex::Config* config);
    void load(tarvex::XMLConfig* document);
    void save(std::string file, tarvex::format f) override;
    std::string toString(tarvex::format f) override;
    std::string getSummary() override;
    // The arguments are ignored: the parameters, the mean and the variance.
    std::string getSummary(unsigned int m, unsigned int j, unsigned int l) override;
    // Orders from..to; order 0 is 1, orders beyond the family's limit are left out.
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    // Points lo, lo + s, lo + 2s, ... (s = (hi - lo) / 1000, by repeated addition)
    // up to hi; an exponential law starts at 0.0001 when lo <= 0. lo == hi gives
    // one point. lo > hi or a non-finite end or step throws "Invalid range for
    // distribution."; a point whose evaluation throws is stored as (0, 0).
    Distribution computeDistribution(double lo, double hi) override;
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    double computeLikelihood(tarvex::Trace* trace) override;
    void initRandomNumberGeneration(unsigned int seed) override;
    double getNextRandomVariate() override;

private:
    // Replaces the distribution by a new one that the process owns from now
    // on (the old one is deleted).
    void replaceDist(tarvex::Dist* fresh);
    // toString(f) with the distribution's numbers spelt as `digits` asks
    // (the summary asks for the specified digits).
    std::string text(tarvex::format f, number_digits digits);

    std::unique_ptr<tarvex::Dist> dist;
};

}  // namespace tarvex

#endif
