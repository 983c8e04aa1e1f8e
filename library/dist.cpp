#include "dist.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "random.h"
#include "trace.h"

namespace tarvex {

namespace {

const char* const kDistKeywords[] = {
    "deterministic", "uniform", "exponential", "normal", "lognormal", "johnson", "erlang",
    "hyperexponential", "hypoexponential", "hypererlang", "weibull", "gamma", "beta",
    "pearsonV", "pearsonVI", "geometric", "hypogeometric", "triangular", "chisquare"};
const int kDistCount = sizeof(kDistKeywords) / sizeof(kDistKeywords[0]);

}  // namespace

Dist::Dist() : type(DIST_DETERMINISTIC), rng(new Rand()) {}

Dist::~Dist() { delete rng; }

dist_type Dist::getDistType(std::string keyword) {
    for (int v = 0; v < kDistCount; ++v) {
        if (keyword == kDistKeywords[v]) return static_cast<dist_type>(v);
    }
    throw Exception("dist", __LINE__, "Unknown distribution");
}

std::string Dist::getDistType(tarvex::dist_type value) {
    int v = static_cast<int>(value);
    if (v < 0 || v >= kDistCount) throw Exception("dist", __LINE__, "Unknown distribution");
    return kDistKeywords[v];
}

double Dist::compute_loglikelihood(tarvex::Trace* trace) {
    double sum = 0.0;
    const std::vector<double>& v = trace->getValues();
    for (double x : v) sum += std::log(evalPDF(x));
    return sum;
}

void Dist::setSeed(unsigned int seed) { rng->setSeed(seed); }

// ---- families: deterministic, uniform, exponential, normal, lognormal, johnson ----

// ---- families: erlang, hyperexponential, hypoexponential, hypererlang ----

// ---- families: weibull, gamma, chisquare, beta, pearsonV, pearsonVI, geometric, hypogeometric, triangular ----

}  // namespace tarvex
