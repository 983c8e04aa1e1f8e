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
//   element; other formats throw "Output format not supported by Dists.".
#ifndef TARVEX_DIST_H
#define TARVEX_DIST_H

#include <string>
#include <vector>

#include "libtarvex_settings.h"
#include "process.h"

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
    virtual std::string toString(tarvex::format f) = 0;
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
    Rand* rng;
};

// ---- families: deterministic, uniform, exponential, normal, lognormal, johnson ----

// ---- families: erlang, hyperexponential, hypoexponential, hypererlang ----

// ---- families: weibull, gamma, chisquare, beta, pearsonV, pearsonVI, geometric, hypogeometric, triangular ----

}  // namespace tarvex

#endif
