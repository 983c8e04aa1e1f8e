// The base of the distribution families, the family registry and the
// distribution process, with the helpers that every source of module dist
// shares (dist_internal.h).
#include "process/dist.h"

#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <utility>

#include "foundation/conf.h"
#include "process/dist_internal.h"
#include "process/random.h"
#include "process/trace.h"

namespace tarvex {

namespace dist_detail {

// Every error of module dist goes through here, tagged with the module name and the caller's line;
// it never returns, which is why callers may end without a return after it.
void fail(int line, const char* message) { throw Exception(kModule, line, message); }

// Returns v unchanged when finite; an infinite or NaN result throws with the caller's line and
// message.
double finiteResult(double v, int line, const char* message) {
    if (!std::isfinite(v)) fail(line, message);
    return v;
}

// Mean, variance and every listed moment must be finite, while cv, skewness and kurtosis may be
// infinite but not NaN.
bool usableStats(const DistStats& s) {
    if (!std::isfinite(s.mean) || !std::isfinite(s.variance)) return false;
    if (std::isnan(s.cv) || std::isnan(s.skewness) || std::isnan(s.kurtosis)) return false;
    for (double m : s.moments)
        if (!std::isfinite(m)) return false;
    return true;
}

void checkStats(const DistStats& s, int line, const char* message) {
    if (!usableStats(s)) fail(line, message);
}

// Written as a negated range test so that NaN, which fails both comparisons, is rejected along
// with values outside [0, 1].
void checkProbability(double u) {
    if (!(u >= 0.0 && u <= 1.0)) fail(__LINE__, kInverseMsg);
}

// DIGITS_EXACT goes to toExactFixed with six decimals; any other setting prints plain fixed
// notation, e.g. 0.5 gives "0.500000".
std::string fixed6(double v, number_digits digits) {
    if (digits == DIGITS_EXACT) return toExactFixed(v, 6);
    std::ostringstream os;
    os << std::fixed << std::setprecision(6) << v;
    return os.str();
}

// Each value is followed by one space, so the result ends in a space and an empty list gives an
// empty string.
std::string fixedList(const std::vector<double>& values, number_digits digits) {
    std::string s;
    for (double v : values) s += fixed6(v, digits) + " ";
    return s;
}

std::string formatDefault(double v, number_digits digits) {
    return digits == DIGITS_EXACT ? toExactString(v) : toString(v);
}

// INI writes a "distribution = keyword" line and then "key = text" per field; XML nests the fields
// as tags inside the family element inside <dist>. A field without a key is left out of INI, one
// without a tag is left out of XML.
std::string writtenForm(format f, dist_type type, const char* element, const std::vector<Field>& fields) {
    if (f == FORMAT_INI) {
        std::string s = "distribution = " + Dist::getDistType(type) + "\n";
        for (const Field& field : fields)
            if (field.key != nullptr) s += std::string(field.key) + " = " + field.text + "\n";
        return s;
    }
    // Any other format, or XML for a family with no element name, is refused.
    if (f != FORMAT_XML || element == nullptr) fail(__LINE__, kFormatMsg);
    std::string s = "<dist>\n<" + std::string(element) + ">\n";
    for (const Field& field : fields)
        if (field.tag != nullptr) s += "<" + std::string(field.tag) + ">" + field.text + "</" + field.tag + ">\n";
    s += "</" + std::string(element) + ">\n</dist>\n";
    return s;
}

}  // namespace dist_detail

using namespace dist_detail;

namespace {

// Keywords of the families, indexed by dist_type.
const char* const kDistKeywords[] = {
    "deterministic", "uniform", "exponential", "normal", "lognormal", "johnson", "erlang",
    "hyperexponential", "hypoexponential", "hypererlang", "weibull", "gamma", "beta",
    "pearsonV", "pearsonVI", "geometric", "hypogeometric", "triangular", "chisquare"};
// Position v in the keyword list is the dist_type value v, so both getDistType overloads depend on
// the list following the enum order.
const int kDistCount = sizeof(kDistKeywords) / sizeof(kDistKeywords[0]);

const char* const kUnsupportedFormatMsg = "Unsupported Format.";
const char* const kMissingFamilyMsg = "Key distribution does not exist.";
const char* const kJointMomentsMsg = "Computation of Joint Moments not supported for Distribution.";

// An exponential law is tabulated from here when the range starts at 0 or below.
const double kExponentialTableStart = 0.0001;
// Number of steps between the range ends, so a table holds about 1001 points; the reserve of two
// more leaves room for rounding in the stepping.
const double kTableIntervals = 1000.0;

}  // namespace

// ---------------------------------------------------------------------------
// Dist

Dist::Dist() : type(DIST_DETERMINISTIC), rng(new Rand()) {}

Dist::~Dist() {}

// Exact, case-sensitive linear scan; an unknown keyword throws instead of returning a value.
dist_type Dist::getDistType(std::string keyword) {
    for (int v = 0; v < kDistCount; ++v) {
        if (keyword == kDistKeywords[v]) return static_cast<dist_type>(v);
    }
    fail(__LINE__, kUnknownMsg);
}

std::string Dist::getDistType(tarvex::dist_type value) {
    int v = static_cast<int>(value);
    // Values outside the keyword list throw rather than index past it.
    if (v < 0 || v >= kDistCount) fail(__LINE__, kUnknownMsg);
    return kDistKeywords[v];
}

// Sums log pdf over the trace values: an empty trace gives 0, and a point of zero density drives
// the sum to minus infinity.
double Dist::compute_loglikelihood(tarvex::Trace* trace) {
    double sum = 0.0;
    const std::vector<double>& v = trace->getValues();
    for (double x : v) sum += std::log(evalPDF(x));
    return sum;
}

void Dist::setSeed(unsigned int seed) { rng->setSeed(seed); }

// ---------------------------------------------------------------------------
// DistProcess

DistProcess::DistProcess(tarvex::Dist* d) : Process(PROCESS_DIST, "Dist"), dist(nullptr) {
    // The null check comes before reset, so the process only owns a distribution that exists.
    if (d == nullptr) fail(__LINE__, kNotDistributionMsg);
    dist.reset(d);
}

DistProcess::DistProcess(std::string file, tarvex::format f) : Process(PROCESS_DIST, "Dist"), dist(nullptr) {
    load(file, f);
}

DistProcess::DistProcess(tarvex::Config* config) : Process(PROCESS_DIST, "Dist"), dist(nullptr) { load(config); }

DistProcess::DistProcess(tarvex::XMLConfig* document) : Process(PROCESS_DIST, "Dist"), dist(nullptr) {
    load(document);
}

DistProcess::~DistProcess() {}

// The process takes over fresh; reset lets go of the distribution held before.
void DistProcess::replaceDist(tarvex::Dist* fresh) { dist.reset(fresh); }

std::string DistProcess::getProcessDescription() { return typeName; }

// The file is handed to loadModelFile with one callback per format, each reaching the matching
// load overload below.
void DistProcess::load(std::string file, tarvex::format f) {
    loadModelFile(file, f, kModule, kUnsupportedFormatMsg, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void DistProcess::load(tarvex::Config* config) {
    if (config == nullptr) fail(__LINE__, kNotDistributionMsg);
    // The model key is optional; when present it must name a distribution.
    if (config->existsKey("model") && config->getValue("model") != "distribution") {
        fail(__LINE__, kNotDistributionMsg);
    }
    // The new distribution is complete before the old one goes, so a failed
    // load leaves the process as it was.
    Dist* fresh = loadDistribution(config);
    if (fresh == nullptr) fail(__LINE__, kMissingFamilyMsg);
    replaceDist(fresh);
}

void DistProcess::load(tarvex::XMLConfig* document) { replaceDist(loadDistribution(document)); }

void DistProcess::save(std::string file, tarvex::format f) { saveModelFile(file, f, kModule); }

std::string DistProcess::toString(tarvex::format f) { return text(f, DIGITS_EXACT); }

std::string DistProcess::text(tarvex::format f, number_digits digits) {
    // The "model = distribution" line written here is the one that load(Config*) accepts.
    if (f == FORMAT_INI) return "model = distribution\n" + dist->toString(f, digits) + "\n";
    if (f == FORMAT_XML) return dist->toString(f, digits) + "\n";
    fail(__LINE__, kFormatMsg);
}

std::string DistProcess::getSummary() { return getSummary(0, 0, 0); }

// The three arguments are not used; properties are asked for with 0, and only mean and variance
// are printed with six decimals.
std::string DistProcess::getSummary(unsigned int, unsigned int, unsigned int) {
    std::string s = "Distribution: \n=============\n";
    s += text(FORMAT_INI, DIGITS_SPECIFIED);
    s += "\n";
    const DistStats stats = dist->getProperties(0);
    s += "mean = " + fixed6(stats.mean, DIGITS_SPECIFIED) + "\n";
    s += "variance = " + fixed6(stats.variance, DIGITS_SPECIFIED) + "\n";
    return s;
}

std::vector<double> DistProcess::getMoments(unsigned int from, unsigned int to) const {
    const DistStats stats = dist->getProperties(to);
    std::vector<double> result;
    // Order 0 is always 1 and comes before the family's moments; e.g. from 0 to 2 gives {1,
    // moments[0], moments[1]}.
    if (from == 0) {
        result.push_back(1.0);
        from = 1;
    }
    // Orders beyond the family's list are left out; the bound on the list size
    // also ends the loop when to is the largest unsigned value.
    for (std::size_t i = from; i <= to && i <= stats.moments.size(); ++i) result.push_back(stats.moments[i - 1]);
    return result;
}

Matrix DistProcess::getJointMoments(unsigned int, unsigned int) const {
    fail(__LINE__, kJointMomentsMsg);
}

// Lag 0 gives 1 and every other lag 0, e.g. from 0 to 2 gives {1, 0, 0}; the 64-bit counter lets
// the loop end even when to is the largest unsigned int.
std::vector<double> DistProcess::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    for (unsigned long long lag = from; lag <= to; ++lag) result.push_back(lag == 0 ? 1.0 : 0.0);
    return result;
}

Distribution DistProcess::computeDistribution(double lo, double hi) {
    if (lo > hi || !std::isfinite(lo) || !std::isfinite(hi)) fail(__LINE__, kMsgInvalidDistributionRange);
    const bool onePoint = (lo == hi);
    // For an exponential range such as [0, 1], lo becomes 0.0001 and the step is 0.9999 / 1000.
    if (dist->getType() == DIST_EXPONENTIAL && lo <= 0.0) lo = kExponentialTableStart;
    // A single point stays a single point even after lo was moved, giving a zero step.
    if (onePoint) hi = lo;
    const double step = (hi - lo) / kTableIntervals;
    if (!std::isfinite(step)) fail(__LINE__, kMsgInvalidDistributionRange);

    Distribution result;
    result.cdf.reserve(static_cast<std::size_t>(kTableIntervals) + 2);
    result.ccdf.reserve(static_cast<std::size_t>(kTableIntervals) + 2);
    result.pdf.reserve(static_cast<std::size_t>(kTableIntervals) + 2);
    // A point whose evaluation throws is stored as (0, 0), so cdf, ccdf and pdf keep equal lengths
    // and matching indices.
    const std::pair<double, double> failed(0.0, 0.0);
    double x = lo;
    while (x <= hi) {
        try {
            result.cdf.emplace_back(x, dist->evalCDF(x));
        } catch (const Exception&) {
            result.cdf.push_back(failed);
        }
        try {
            result.ccdf.emplace_back(x, dist->evalCCDF(x));
        } catch (const Exception&) {
            result.ccdf.push_back(failed);
        }
        try {
            result.pdf.emplace_back(x, dist->evalPDF(x));
        } catch (const Exception&) {
            result.pdf.push_back(failed);
        }
        // Only a one-point range has a zero step; it yields a single row.
        if (step == 0.0) break;
        const double next = x + step;
        // A step below the spacing of doubles at x would never reach hi.
        if (!(next > x)) fail(__LINE__, kMsgInvalidDistributionRange);
        x = next;
    }
    return result;
}

double DistProcess::evalCDF(double x) { return dist->evalCDF(x); }

double DistProcess::evalCCDF(double x) { return dist->evalCCDF(x); }

double DistProcess::evalPDF(double x) { return dist->evalPDF(x); }

double DistProcess::computeLikelihood(tarvex::Trace* trace) { return dist->compute_loglikelihood(trace); }

// Sets the flag that getNextRandomVariate checks through requireRandomInitialised, so this must be
// called before any variate is drawn.
void DistProcess::initRandomNumberGeneration(unsigned int seed) {
    randomInitialised = true;
    dist->setSeed(seed);
}

double DistProcess::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__);
    return dist->generateVariate();
}

}  // namespace tarvex
