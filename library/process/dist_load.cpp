// The readers of the written forms of the distribution families (module
// dist): parameter sets, XML documents and "dist" elements.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/misc_string.h"
#include "process/dist.h"
#include "process/dist_internal.h"

namespace tarvex {

using namespace dist_detail;

namespace {

// Raised when a dist element holds none of the family elements in kXmlFamilies.
const char* const kUnsupportedMsg = "Unsupported distribution.";
// Raised by the key/value reader when a prob list is given and its sum misses 1 by more than
// kHyperExpSumTolerance; a NaN sum is refused as well.
const char* const kHyperExpSumMsg = "Sum of initial probabilities for Hyper-Exponential must equal 1.";
const char* const kHyperExpDimMsg = "Dimensions for Hyper-Exponential vectors do not match.";
// Raised by the key/value reader for a prob sum that cannot be rescaled, and by the XML reader for
// a sum outside kHyperErlangSumTolerance.
const char* const kHyperErlangSumMsg = "Sum of initial probabilities for Hyper-Erlang must equal 1.";
const char* const kHyperErlangDimMsg = "Dimensions for Hyper-Erlang vectors do not match.";

// Key/value form.

// Every value read as a number must be wholly one (modelNumber): a word in a
// parameter would describe another distribution.
double realKey(const Config* c, const char* key, double fallback) {
    // An absent key gives the fallback without parsing anything; a present key hands its text and
    // its own name to modelNumber.
    return c->existsKey(key) ? modelNumber(c->getValue(key), key) : fallback;
}

int intKey(const Config* c, const char* key, int fallback) {
    return c->existsKey(key) ? modelInteger(c->getValue(key), key) : fallback;
}

std::vector<double> realListKey(const Config* c, const char* key) {
    // An absent list key gives an empty vector, which the family readers then measure against the
    // lengths they expect.
    return c->existsKey(key) ? modelNumbers(c->getValue(key), key) : std::vector<double>();
}

std::vector<int> intListKey(const Config* c, const char* key) {
    return c->existsKey(key) ? modelIntegers(c->getValue(key), key) : std::vector<int>();
}

// A phase or degree count; a count below 1 is refused with the family's message.
unsigned int count(int value, const char* message) {
    // Refused while still signed: casting -1 to unsigned would wrap to a huge phase count instead
    // of failing.
    if (value < 1) fail(__LINE__, message);
    return static_cast<unsigned int>(value);
}

std::vector<unsigned int> counts(const std::vector<int>& values, const char* message) {
    // Order is kept, and one entry below 1 refuses the whole list with the family's message.
    std::vector<unsigned int> out;
    out.reserve(values.size());
    for (int v : values) out.push_back(count(v, message));
    return out;
}

// Probabilities added in list order, starting at 0.
double sum(const std::vector<double>& values) {
    // An empty list sums to 0, and a NaN entry makes the sum NaN, so the callers' !(... <= tol)
    // tests refuse it.
    double s = 0.0;
    for (double v : values) s += v;
    return s;
}

// Builds the family from its keys, each absent key taking the default shown. The family
// constructors check their own parameters; this reader refuses only what it must transform first
// (a square root, a rescaling, a signed count). The caller owns the object allocated with new.
Dist* fromKeyValue(const Config* c, dist_type family) {
    switch (family) {
        case DIST_DETERMINISTIC:
            return new Deterministic(realKey(c, "val", 0.0));
        case DIST_UNIFORM: {
            const double a = realKey(c, "a", 0.0);
            const double b = realKey(c, "b", 1.0);
            return new Uniform(a, b);
        }
        case DIST_EXPONENTIAL:
            return new Exponential(realKey(c, "rate", 1.0));
        case DIST_NORMAL: {
            const double mean = realKey(c, "mean", 0.0);
            const double var = realKey(c, "var", 1.0);
            // Checked before the square root, since sqrt of a negative gives NaN; !(>=) also
            // refuses NaN. The text holds the variance and Normal takes the standard deviation:
            // var 4 gives 2.
            if (!(var >= 0.0)) fail(__LINE__, kNormalMsg);
            return new Normal(mean, std::sqrt(var));
        }
        case DIST_LOGNORMAL: {
            const double mu = realKey(c, "mu", 0.0);
            const double sigma2 = realKey(c, "sigma2", 1.0);
            // The same as for the normal: sigma2 is a variance, refused when negative or NaN, and
            // Lognormal receives its square root.
            if (!(sigma2 >= 0.0)) fail(__LINE__, kLognormalMsg);
            return new Lognormal(mu, std::sqrt(sigma2));
        }
        case DIST_JOHNSON: {
            // The johnson key names the Johnson type; JOHNSON_SB when it is absent.
            const dist_johnson_family jf = c->existsKey("johnson") ? Johnson::getJohnsonType(c->getValue("johnson")) : JOHNSON_SB;
            const double gamma = realKey(c, "gamma", 1.0);
            const double delta = realKey(c, "delta", 1.0);
            const double lambda = realKey(c, "lambda", 1.0);
            const double xi = realKey(c, "xi", 1.0);
            return new Johnson(gamma, delta, lambda, xi, jf);
        }
        case DIST_ERLANG: {
            const int phases = intKey(c, "phases", 1);
            const double rate = realKey(c, "rate", 1.0);
            return new Erlang(count(phases, kErlangMsg), rate);
        }
        case DIST_HYPEREXPONENTIAL: {
            // With phases defaulting to 1 and both lists absent, the sizes are 0 against 1 and the
            // dimension message is raised.
            const long phases = intKey(c, "phases", 1);
            const std::vector<double> prob = realListKey(c, "prob");
            const std::vector<double> rates = realListKey(c, "rates");
            // Tolerance 0.005: probabilities summing to 0.996 pass, 0.99 fail. The sum is only
            // tested when prob is present; an absent prob is caught as a length mismatch below.
            if (c->existsKey("prob") && !(std::fabs(sum(prob) - 1.0) <= kHyperExpSumTolerance)) {
                fail(__LINE__, kHyperExpSumMsg);
            }
            // Both lists need exactly phases entries: phases 2 with rates "1 2" and prob "0.5"
            // fails here.
            if (static_cast<long>(rates.size()) != phases || static_cast<long>(prob.size()) != phases) {
                fail(__LINE__, kHyperExpDimMsg);
            }
            return new HyperExponential(rates, prob);
        }
        case DIST_HYPOEXPONENTIAL:
            return new HypoExponential(realListKey(c, "rates"));
        case DIST_HYPERERLANG: {
            const std::vector<int> phases = intListKey(c, "phases");
            const std::vector<double> rates = realListKey(c, "rates");
            std::vector<double> prob = realListKey(c, "prob");
            // branches defaults to the length of the phases list, so without that key only rates
            // and prob are measured against phases.
            const long branches = intKey(c, "branches", static_cast<int>(phases.size()));
            // Only a positive, finite sum can be rescaled to 1; a negative one
            // would turn negative entries into positive probabilities. Such a
            // sum (also the 0 of an empty list) is refused after the list
            // lengths, as the constructor would refuse it.
            bool unscalable = false;
            if (c->existsKey("prob")) {
                const double s = sum(prob);
                // A sum of 0.2 + 0.2 = 0.4 is further than 0.005 from 1, so each entry is divided
                // by 0.4, giving 0.5 and 0.5.
                if (!std::isfinite(s) || !(s > 0.0)) {
                    unscalable = true;
                } else if (std::fabs(s - 1.0) > kHyperExpSumTolerance) {
                    // A sum further from 1 than the tolerance of the text form is rescaled.
                    for (double& p : prob) p /= s;
                }
            }
            // All three lists must have branches entries; a length mismatch is reported before an
            // unscalable sum.
            if (static_cast<long>(phases.size()) != branches || static_cast<long>(rates.size()) != branches ||
                static_cast<long>(prob.size()) != branches) {
                fail(__LINE__, kHyperErlangDimMsg);
            }
            if (unscalable) fail(__LINE__, kHyperErlangSumMsg);
            // counts turns the phase counts into unsigned ones, refusing any entry below 1 with
            // the Hyper-Erlang message.
            return new HyperErlang(counts(phases, kHyperErlangMsg), rates, prob);
        }
        case DIST_WEIBULL: {
            const double alpha = realKey(c, "alpha", 1.0);
            const double beta = realKey(c, "beta", 1.0);
            return new Weibull(alpha, beta);
        }
        case DIST_GAMMA: {
            const double alpha = realKey(c, "alpha", 1.0);
            const double beta = realKey(c, "beta", 1.0);
            return new Gamma(alpha, beta);
        }
        case DIST_BETA: {
            const double alpha1 = realKey(c, "alpha1", 1.0);
            const double alpha2 = realKey(c, "alpha2", 1.0);
            return new Beta(alpha1, alpha2);
        }
        case DIST_PEARSONV: {
            const double alpha = realKey(c, "alpha", 1.0);
            const double beta = realKey(c, "beta", 1.0);
            return new PearsonV(alpha, beta);
        }
        case DIST_PEARSONVI: {
            const double alpha1 = realKey(c, "alpha1", 1.0);
            const double alpha2 = realKey(c, "alpha2", 1.0);
            const double beta = realKey(c, "beta", 1.0);
            return new PearsonVI(alpha1, alpha2, beta);
        }
        case DIST_GEOMETRIC:
            return new Geometric(realKey(c, "p", 0.5));
        case DIST_HYPOGEOMETRIC:
            // An absent p key gives an empty list, left to HypoGeometric to judge.
            return new HypoGeometric(realListKey(c, "p"));
        case DIST_TRIANGULAR: {
            const double a = realKey(c, "a", 0.0);
            const double b = realKey(c, "b", 1.0);
            const double cc = realKey(c, "c", 0.5);
            return new Triangular(a, b, cc);
        }
        case DIST_CHISQUARE:
            // The degree k defaults to 2 and goes through count, so 0 or a negative degree is
            // refused before the unsigned cast.
            return new ChiSquare(count(intKey(c, "k", 2), kChiSquareMsg));
    }
    // Reached only for a dist_type value that no case handles; fail does not return, so the
    // function needs no return here.
    fail(__LINE__, kUnknownMsg);
}

// XML form.

const char* const kXmlFamilies[] = {"uniformdist",     "expodist",    "normaldist",     "lognormaldist",
                                    "johnsondist",     "erlangdist",  "hypererlangdist", "weibulldist",
                                    "gammadist",       "triangulardist", "geometric",    "chisquaredist"};

bool hasChild(const XMLElement* e, const char* tag) { return e->getChildElement(tag) != nullptr; }

// Dereferences the child without a test; every caller checks hasChild first.
std::string childText(const XMLElement* e, const char* tag) { return xmlText(*e->getChildElement(tag)); }

double realChild(const XMLElement* e, const char* tag, double fallback) {
    return hasChild(e, tag) ? modelNumber(childText(e, tag), tag) : fallback;
}

int intChild(const XMLElement* e, const char* tag, int fallback) {
    return hasChild(e, tag) ? modelInteger(childText(e, tag), tag) : fallback;
}

std::vector<double> realListChild(const XMLElement* e, const char* tag) {
    return hasChild(e, tag) ? modelNumbers(childText(e, tag), tag) : std::vector<double>();
}

std::vector<int> intListChild(const XMLElement* e, const char* tag) {
    return hasChild(e, tag) ? modelIntegers(childText(e, tag), tag) : std::vector<int>();
}

// tag is one of kXmlFamilies, matched by string comparison; the last branch takes chisquaredist
// because loadDistribution passes no other tag. XML child names differ from the key/value keys,
// and each branch gives warnXmlChildren the children it reads.
Dist* fromXml(const XMLElement* f, const std::string& tag) {
    if (tag == "uniformdist") {
        warnXmlChildren(*f, {"a", "b"});
        const double a = realChild(f, "a", 0.0);
        const double b = realChild(f, "b", 1.0);
        return new Uniform(a, b);
    }
    if (tag == "expodist") {
        warnXmlChildren(*f, {"mean"});
        double rate = 1.0;
        if (hasChild(f, "mean")) {
            const double mean = modelNumber(childText(f, "mean"), "mean");
            // The XML form holds the mean, and rate = 1 / mean: mean 4 gives rate 0.25. Refusing a
            // mean that is not positive (NaN included) keeps the division from giving an infinite
            // or negative rate.
            if (!(mean > 0.0)) fail(__LINE__, kExponentialMsg);
            rate = 1.0 / mean;
        }
        return new Exponential(rate);
    }
    if (tag == "normaldist") {
        warnXmlChildren(*f, {"mean", "std"});
        const double mean = realChild(f, "mean", 0.0);
        const double sd = realChild(f, "std", 1.0);
        // Unlike the key/value form, std is handed to Normal unchanged, with no square root.
        return new Normal(mean, sd);
    }
    if (tag == "lognormaldist") {
        warnXmlChildren(*f, {"mu", "sigma"});
        const double mu = realChild(f, "mu", 0.0);
        const double sigma = realChild(f, "sigma", 1.0);
        return new Lognormal(mu, sigma);
    }
    if (tag == "johnsondist") {
        warnXmlChildren(*f, {"type", "shape1", "shape2", "location", "scale"});
        // shape1, shape2, location and scale become gamma, delta, xi and lambda; the constructor
        // takes lambda before xi.
        const dist_johnson_family jf = hasChild(f, "type") ? Johnson::getJohnsonType(childText(f, "type")) : JOHNSON_SB;
        const double gamma = realChild(f, "shape1", 1.0);
        const double delta = realChild(f, "shape2", 1.0);
        const double xi = realChild(f, "location", 1.0);
        const double lambda = realChild(f, "scale", 1.0);
        return new Johnson(gamma, delta, lambda, xi, jf);
    }
    if (tag == "erlangdist") {
        warnXmlChildren(*f, {"phases", "rate"});
        const int phases = intChild(f, "phases", 1);
        const double rate = realChild(f, "rate", 1.0);
        return new Erlang(count(phases, kErlangMsg), rate);
    }
    if (tag == "hypererlangdist") {
        warnXmlChildren(*f, {"prob", "phases", "rates"});
        const std::vector<double> prob = realListChild(f, "prob");
        const std::vector<int> phases = intListChild(f, "phases");
        const std::vector<double> rates = realListChild(f, "rates");
        // No rescaling here: the sum must be within the family's tolerance
        // (which also refuses a sum of 0, a negative or a non-finite one).
        if (hasChild(f, "prob") && !(std::fabs(sum(prob) - 1.0) <= kHyperErlangSumTolerance)) {
            fail(__LINE__, kHyperErlangSumMsg);
        }
        // The three lengths are compared only with one another, since the XML form holds no count
        // of branches.
        if (phases.size() != rates.size() || phases.size() != prob.size()) fail(__LINE__, kHyperErlangDimMsg);
        return new HyperErlang(counts(phases, kHyperErlangMsg), rates, prob);
    }
    if (tag == "weibulldist") {
        warnXmlChildren(*f, {"shape", "scale"});
        // shape and scale map to alpha and beta, exactly as in the gamma branch below.
        const double alpha = realChild(f, "shape", 1.0);
        const double beta = realChild(f, "scale", 1.0);
        return new Weibull(alpha, beta);
    }
    if (tag == "gammadist") {
        warnXmlChildren(*f, {"shape", "scale"});
        const double alpha = realChild(f, "shape", 1.0);
        const double beta = realChild(f, "scale", 1.0);
        return new Gamma(alpha, beta);
    }
    if (tag == "triangulardist") {
        warnXmlChildren(*f, {"a", "b", "c"});
        const double a = realChild(f, "a", 0.0);
        const double b = realChild(f, "b", 1.0);
        const double c = realChild(f, "c", 0.5);
        return new Triangular(a, b, c);
    }
    if (tag == "geometric") {
        warnXmlChildren(*f, {"p"});
        return new Geometric(realChild(f, "p", 0.5));
    }
    // chisquaredist
    warnXmlChildren(*f, {"deg"});
    // deg defaults to 2 and is refused below 1 with the chi-square message.
    return new ChiSquare(count(intChild(f, "deg", 2), kChiSquareMsg));
}

}  // namespace

// A null Config is refused, while a Config without a distribution key gives nullptr rather than an
// exception. Any Dist returned is allocated with new and owned by the caller.
Dist* loadDistribution(tarvex::Config* config) {
    if (config == nullptr) fail(__LINE__, kNotDistributionMsg);
    if (!config->existsKey("distribution")) return nullptr;
    const dist_type family = Dist::getDistType(config->getValue("distribution"));
    return fromKeyValue(config, family);
}

Dist* loadDistribution(tarvex::XMLConfig* document) {
    // The document's dist element is located through xmlModelElement; if it gives null, that is
    // reported as not a distribution.
    XMLElement* element = xmlModelElement(document, "dist");
    if (element == nullptr) fail(__LINE__, kNotDistributionMsg);
    return loadDistribution(element);
}

Dist* loadDistribution(tarvex::XMLElement* element) {
    // The element must be named exactly "dist"; a family element passed directly is refused here.
    if (element == nullptr || element->getTag() != "dist") fail(__LINE__, kNotDistributionMsg);
    // The first family element in the order of kXmlFamilies is read; every
    // other child of the dist, another family among them, is not. Without a
    // family element the refusal says it all.
    for (const char* tag : kXmlFamilies) {
        const XMLElement* family = element->getChildElement(tag);
        if (family == nullptr) continue;
        // The chosen family tag is passed as the only expected child of the dist element.
        warnXmlChildren(*element, {tag}, {}, tag);
        return fromXml(family, tag);
    }
    // Reached when the dist element has no child named in kXmlFamilies.
    fail(__LINE__, kUnsupportedMsg);
}

}  // namespace tarvex
