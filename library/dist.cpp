/*
 * Implements a catalogue of univariate probability laws. Each law is a Dist subclass that checks
 * its parameters in its constructor and in each setter. Most evaluation (density, distribution
 * function, quantile, complement, moment statistics) sits in static functions that take the
 * parameters explicitly, so the member methods mostly just forward the stored fields to them. Each
 * object owns its random generator, which setSeed reseeds and generateVariate draws from. Written
 * forms come in a key/value text layout and an XML layout built by shared helpers; the loaders
 * read the same keys and tags back, fill in defaults for absent ones and hand the values to the
 * family constructor, whose checks then apply. DistProcess owns one loaded distribution, swaps it
 * only after a replacement has been built, and forwards or tabulates its functions.
 */
#include "dist.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <utility>

#include "conf.h"
#include "cph.h"
#include "misc_math.h"
#include "misc_numerical.h"
#include "misc_numerical_dist.h"
#include "misc_string.h"
#include "random.h"
#include "trace.h"

namespace tarvex {

namespace {

// A keyword's position in this array is its numeric dist_type: both getDistType overloads cast the
// index to the enum and back, so the order must follow the enum. For example "gamma" is index 11
// and "chisquare" is index 18. The match is exact and case-sensitive, so "pearsonV" is accepted
// and "pearsonv" is not.
const char* const kDistKeywords[] = {
    "deterministic", "uniform", "exponential", "normal", "lognormal", "johnson", "erlang",
    "hyperexponential", "hypoexponential", "hypererlang", "weibull", "gamma", "beta",
    "pearsonV", "pearsonVI", "geometric", "hypogeometric", "triangular", "chisquare"};
// Number of keywords (19), computed from the array size so that adding an entry moves the bound
// used by both lookups.
const int kDistCount = sizeof(kDistKeywords) / sizeof(kDistKeywords[0]);

// Texts and helpers shared by every family, the loaders and the distribution process.
const char* const kModule = "dist";
// Shared messages. The format message is thrown by the toString methods for any format they do not
// write; the inverse message is thrown for a probability outside [0, 1].
const char* const kFormatMsg = "Output format not supported by Dists.";
const char* const kInverseMsg = "Invalid value for inverse cdf.";
const char* const kNotImplementedMsg = "Not implemented.";
// Parameter messages that the loaders give as well, for values they refuse
// before the family sees them.
const char* const kExponentialMsg = "Invalid rate for exponential distribution";
const char* const kNormalMsg = "Invalid parameter for normal distribution";
const char* const kLognormalMsg = "Invalid parameter for lognormal distribution";
const char* const kErlangMsg = "Invalid rate for erlang distribution";
const char* const kHyperErlangMsg = "Invalid parameters for Hyper-Erlang distribution.";
const char* const kChiSquareMsg = "Invalid parameter for chi-square distribution.";

// Marked noreturn so that non-void functions can end in a call to it without a return statement
// (Erlang::toString, for instance). The exception carries the module name and the caller's line.
[[noreturn]] void fail(int line, const char* message) { throw Exception(kModule, line, message); }

// A quantile's probability argument: [0, 1]; NaN is refused as well.
void checkProbability(double u) {
    // Written as a negated range test because every comparison with NaN is false, so NaN fails
    // here as well. Both ends, 0 and 1, are accepted.
    if (!(u >= 0.0 && u <= 1.0)) fail(__LINE__, kInverseMsg);
}

// Real parameters of every family but deterministic, uniform, exponential and
// normal: fixed notation with six decimals.
std::string fixed6(double v) {
    // Example: 0.5 becomes "0.500000", and 1e-7 becomes "0.000000", so very small parameters are
    // written as 0 in both written forms.
    std::ostringstream os;
    os << std::fixed << std::setprecision(6) << v;
    return os.str();
}

// One parameter of a written form: its parameter-file key (also its XML tag) and its text.
typedef std::vector<std::pair<std::string, std::string> > Fields;

// Text form: "distribution = KEYWORD" and one "key = value" line per parameter.
std::string iniForm(dist_type type, const Fields& fields) {
    // Example: an exponential law with rate 2 gives "distribution = exponential\nrate = 2\n".
    // getDistType throws if the type lies outside the keyword table.
    std::string s = "distribution = " + Dist::getDistType(type) + "\n";
    for (const auto& f : fields) s += f.first + " = " + f.second + "\n";
    return s;
}

// XML form: <dist>, <TAG>, one <key>value</key> line per parameter, </TAG>, </dist>.
std::string xmlForm(const std::string& element, const Fields& fields) {
    // Example: element "uniformdist" with a = 0 and b = 1 gives <dist>, <uniformdist>, <a>0</a>,
    // <b>1</b>, </uniformdist>, </dist>, one per line.
    std::string s = "<dist>\n<" + element + ">\n";
    for (const auto& f : fields) s += "<" + f.first + ">" + f.second + "</" + f.first + ">\n";
    s += "</" + element + ">\n</dist>\n";
    return s;
}

}  // namespace

// The base sets the deterministic type; each subclass overwrites type in its own constructor body.
// The generator is allocated here and owned by the object, and the destructor deletes it.
Dist::Dist() : type(DIST_DETERMINISTIC), rng(new Rand()) {}

Dist::~Dist() { delete rng; }

// Linear search over the keyword table. An unknown keyword throws rather than returning a default
// family.
dist_type Dist::getDistType(std::string keyword) {
    for (int v = 0; v < kDistCount; ++v) {
        if (keyword == kDistKeywords[v]) return static_cast<dist_type>(v);
    }
    throw Exception("dist", __LINE__, "Unknown distribution");
}

// Reverse lookup. The range test keeps a dist_type cast from an arbitrary integer from indexing
// past the keyword table.
std::string Dist::getDistType(tarvex::dist_type value) {
    int v = static_cast<int>(value);
    if (v < 0 || v >= kDistCount) throw Exception("dist", __LINE__, "Unknown distribution");
    return kDistKeywords[v];
}

// Log-likelihood as the sum of the log densities of the trace values. An empty trace gives 0, and
// any value of zero density makes the sum -inf.
double Dist::compute_loglikelihood(tarvex::Trace* trace) {
    double sum = 0.0;
    const std::vector<double>& v = trace->getValues();
    for (double x : v) sum += std::log(evalPDF(x));
    return sum;
}

// Reseeds only this object's own generator, so two distributions seeded alike draw the same stream
// independently of each other.
void Dist::setSeed(unsigned int seed) { rng->setSeed(seed); }

// ---- families: deterministic, uniform, exponential, normal, lognormal, johnson ----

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
namespace basic_families {

// Messages used only by the deterministic, uniform, normal and Johnson families.
const char* const kDeterministicMsg = "Invalid parameter for deterministic distribution";
const char* const kUniformMsg = "Invalid range for uniform distribution";
const char* const kJohnsonParamMsg = "Invalid parameter for Johnson distribution";
const char* const kJohnsonKeywordMsg = "Unknown type of Johnson distribution.";
const char* const kJohnsonFamilyMsg = "Unknown family for Johnson translation system.";
const char* const kJohnsonXmlMsg = "Unknown type for Johnson family.";
const char* const kNormalMomentsMsg = "For normal distribution only computation of first 8 moments is supported.";
const char* const kJohnsonMomentsMsg = "For Johnson distribution only computation of first 4 moments is supported.";

// The double nearest sqrt(2 pi) and 2 pi.
const double kSqrtTwoPi = 2.5066282746310002;
const double kTwoPi = 6.283185307179586;
// The doubles nearest 1/12 and 1/sqrt(3).
const double kOneTwelfth = 0.08333333333333333;
// These constants replace 1/12 and 1/sqrt(3) in the uniform variance and coefficient of variation.
const double kInvSqrt3 = 0.5773502691896258;
// Largest probability the exponential quantile inverts.
const double kExponentialUMax = 0.999999;

// Probability arguments of the normal-based quantiles at or beyond the ends:
// the smallest positive double and the largest double below 1, so that the
// extreme uniforms map to extreme values rather than to the centre.
double clampOpenUnit(double u) {
    // A NaN fails both tests and is returned unchanged, so the quantile that receives it decides
    // what NaN gives.
    if (u <= 0.0) return std::numeric_limits<double>::denorm_min();
    if (u >= 1.0) return std::nextafter(1.0, 0.0);
    return u;
}


// Rejects both infinities and NaN.
bool finite(double v) { return std::isfinite(v); }

// Default stream formatting, six significant digits: 1.0/3 becomes "0.333333" and 1234567 becomes
// "1.23457e+06". A value read back from this text can therefore differ slightly from the value
// written.
std::string formatDefault(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}




// Used by the constructor, both setters and the statistics. A negative lower end, a non-finite end
// and a > b are refused; a == b passes and gives a single point.
void checkUniform(double a, double b) {
    if (!finite(a) || !finite(b) || a < 0.0 || a > b) throw Exception(kModule, __LINE__, kUniformMsg);
}

// The density, distribution function and quantile test only a > b.
void checkUniformOrder(double a, double b) {
    // Finiteness is still required; only the sign of a is left untested here.
    if (!finite(a) || !finite(b) || a > b) throw Exception(kModule, __LINE__, kUniformMsg);
}

// Zero and negative rates are refused, as are infinity and NaN.
void checkRate(double rate) {
    if (!finite(rate) || rate <= 0.0) throw Exception(kModule, __LINE__, kExponentialMsg);
}

// A standard deviation of 0 passes and describes a point mass at the mean; only a negative or
// non-finite value is refused.
void checkNormal(double mean, double sd) {
    if (!finite(mean) || !finite(sd) || sd < 0.0) throw Exception(kModule, __LINE__, kNormalMsg);
}

// As for the normal law: sigma = 0 passes, and a negative or non-finite sigma is refused.
void checkLognormal(double mu, double sigma) {
    if (!finite(mu) || !finite(sigma) || sigma < 0.0) throw Exception(kModule, __LINE__, kLognormalMsg);
}

// Only finiteness is tested here. The family is tested separately, by validJohnsonFamily where the
// functions use it.
void checkJohnson(double gamma, double delta, double lambda, double xi) {
    if (!finite(gamma) || !finite(delta) || !finite(lambda) || !finite(xi)) {
        throw Exception(kModule, __LINE__, kJohnsonParamMsg);
    }
}

// Any dist_johnson_family value other than these four, for example one cast from an integer, makes
// this false.
bool validJohnsonFamily(dist_johnson_family family) {
    return family == JOHNSON_SL || family == JOHNSON_SB || family == JOHNSON_SU || family == JOHNSON_SN;
}

// Raw moments 1..4 from the mean and the central moments.
void fillRawMoments4(DistStats& st, double m, double mu2, double mu3, double mu4, unsigned int n) {
    // Raw moments from the central ones: E[X^2] = mu2 + m^2, E[X^3] = m^3 + 3 mu2 m + mu3, E[X^4]
    // = m^4 + 4 mu3 m + 6 mu2 m^2 + mu4. Example with m = 1, mu2 = 1, mu3 = 0, mu4 = 3 (a normal
    // law of mean 1 and sd 1): 1, 2, 4, 10.
    const double raw[4] = {m, mu2 + m * m, m * m * m + 3.0 * mu2 * m + mu3,
                           m * m * m * m + 4.0 * mu3 * m + 6.0 * mu2 * m * m + mu4};
    // At most four raw moments are kept; n = 0 leaves the list empty.
    const unsigned int count = n < 4 ? n : 4;
    st.moments.assign(raw, raw + count);
}

}  // namespace basic_families
}  // namespace

// ---------------------------------------------------------------------------
// Deterministic

Deterministic::Deterministic(double v) : val(v) {
    // The base constructor has already set the deterministic type. paramCheck runs after the
    // fields are set, so invalid arguments make the constructor throw.
    type = DIST_DETERMINISTIC;
    paramCheck();
}

void Deterministic::setVal(double v) {
    // The value is checked before it is assigned, so a setter that throws leaves the old value in
    // place. The other setters in this document follow the same pattern.
    if (!basic_families::finite(v)) throw Exception("dist", __LINE__, basic_families::kDeterministicMsg);
    val = v;
}

void Deterministic::paramCheck() {
    if (!basic_families::finite(val)) throw Exception("dist", __LINE__, basic_families::kDeterministicMsg);
}

double Deterministic::generateVariate() { return val; }

// Exact comparison: the single point carries a "density" of 1, so the law is treated as a unit
// mass at val.
double Deterministic::evalPDF(double x) { return x == val ? 1.0 : 0.0; }

// Step at val, and the step belongs to the distribution function: evalCDF(val) is 1 and any x
// below val gives 0.
double Deterministic::evalCDF(double x) { return val > x ? 0.0 : 1.0; }

// A point mass has no quantile function here; every call throws.
double Deterministic::evalInverseCDF(double) { throw Exception("dist", __LINE__, "Not supported."); }

double Deterministic::evalCCDF(double x) { return 1.0 - evalCDF(x); }

std::string Deterministic::toString(tarvex::format f) {
    // Only the key/value form exists for this family; XML throws the format message.
    if (f == FORMAT_INI) return iniForm(type, {{"val", basic_families::formatDefault(val)}});
    throw Exception("dist", __LINE__, kFormatMsg);
}

DistStats Deterministic::getProperties(unsigned int n) {
    DistStats st;
    st.mean = val;
    // The i-th raw moment of a point mass is val^i. Only the mean and the moments are assigned;
    // variance and the other fields are left as DistStats provides them.
    for (unsigned int i = 1; i <= n; ++i) st.moments.push_back(std::pow(val, static_cast<double>(i)));
    return st;
}

// ---------------------------------------------------------------------------
// Uniform

Uniform::Uniform(double lo, double hi) : a(lo), b(hi) {
    type = DIST_UNIFORM;
    paramCheck();
}

// Each end is checked against the current value of the other end. Moving both ends past each other
// has to be done in an order that keeps a <= b at every step.
void Uniform::setA(double value) {
    basic_families::checkUniform(value, b);
    a = value;
}

void Uniform::setB(double value) {
    basic_families::checkUniform(a, value);
    b = value;
}

void Uniform::paramCheck() { basic_families::checkUniform(a, b); }

// Draws from this object's own generator.
double Uniform::generateVariate() { return rng->uniform(a, b); }
double Uniform::evalPDF(double x) { return uniform_pdf(x, a, b); }
double Uniform::evalCDF(double x) { return uniform_cdf(x, a, b); }
double Uniform::evalInverseCDF(double u) { return uniform_inverse_cdf(u, a, b); }
double Uniform::evalCCDF(double x) { return uniform_ccdf(x, a, b); }
DistStats Uniform::getProperties(unsigned int n) { return uniform_stats(a, b, n); }

std::string Uniform::toString(tarvex::format f) {
    using namespace basic_families;
    const std::vector<std::pair<std::string, std::string> > params = {{"a", formatDefault(a)},
                                                                      {"b", formatDefault(b)}};
    // The key/value form writes keys a and b, and the XML form uses the same names as tags, which
    // are the names the loaders read.
    if (f == FORMAT_INI) return iniForm(type, params);
    if (f == FORMAT_XML) return xmlForm("uniformdist", params);
    throw Exception("dist", __LINE__, kFormatMsg);
}

double Uniform::uniform_pdf(double x, double a, double b) {
    basic_families::checkUniformOrder(a, b);
    // Both ends belong to the support, so uniform_pdf(a) is 1/(b - a).
    if (x < a || x > b) return 0.0;
    return 1.0 / (b - a);
}

double Uniform::uniform_cdf(double x, double a, double b) {
    basic_families::checkUniformOrder(a, b);
    if (x < a) return 0.0;
    if (x > b) return 1.0;
    // Example: a = 2, b = 6, x = 3 gives (3 - 2) / 4 = 0.25.
    return (x - a) / (b - a);
}

double Uniform::uniform_inverse_cdf(double u, double a, double b) {
    checkProbability(u);
    basic_families::checkUniformOrder(a, b);
    // Linear map from [0, 1] onto [a, b]: with a = 2, b = 6 and u = 0.25 the result is 3.
    return (b - a) * u + a;
}

// Complement taken from the distribution function, which already carries the parameter check.
double Uniform::uniform_ccdf(double x, double a, double b) { return 1.0 - uniform_cdf(x, a, b); }

DistStats Uniform::uniform_stats(double a, double b, unsigned int n) {
    basic_families::checkUniform(a, b);
    DistStats st;
    // Example a = 0, b = 2: mean 1 and variance 4/12 = 0.3333.
    st.mean = (a + b) / 2.0;
    st.variance = (b - a) * (b - a) * basic_families::kOneTwelfth;
    st.skewness = 0.0;
    // (b - a) / ((b + a) sqrt 3) is the standard deviation (b - a)/sqrt(12) divided by the mean (a
    // + b)/2. When a = b = 0 this is 0/0.
    st.cv = (b - a) / (b + a) * basic_families::kInvSqrt3;
    // The kurtosis fields hold excess kurtosis, so the uniform value is -1.2 rather than 1.8.
    st.kurtosis = -1.2;
    for (unsigned int i = 1; i <= n; ++i) {
        const double k = static_cast<double>(i + 1);
        // E[X^i] = (b^(i+1) - a^(i+1)) / ((i + 1)(b - a)). Example with a = 0, b = 2: i = 1 gives
        // 4/4 = 1 and i = 2 gives 8/6 = 1.3333.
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
    basic_families::checkRate(value);
    rate = value;
}

void Exponential::paramCheck() { basic_families::checkRate(rate); }

// Draws from this object's own generator.
double Exponential::generateVariate() { return rng->exponential(rate); }
double Exponential::evalPDF(double x) { return exponential_pdf(x, rate); }
double Exponential::evalCDF(double x) { return exponential_cdf(x, rate); }
double Exponential::evalInverseCDF(double u) { return exponential_inverse_cdf(u, rate); }
double Exponential::evalCCDF(double x) { return exponential_ccdf(x, rate); }
DistStats Exponential::getProperties(unsigned int n) { return exponential_stats(rate, n); }

std::string Exponential::toString(tarvex::format f) {
    using namespace basic_families;
    // The key/value form stores the rate, while the XML form stores the mean 1/rate, which the XML
    // loader inverts back: rate 4 is written as mean 0.25.
    if (f == FORMAT_INI) return iniForm(type, {{"rate", formatDefault(rate)}});
    if (f == FORMAT_XML) return xmlForm("expodist", {{"mean", formatDefault(1.0 / rate)}});
    throw Exception("dist", __LINE__, kFormatMsg);
}

double Exponential::exponential_pdf(double x, double rate) {
    basic_families::checkRate(rate);
    // No mass below 0. At x = 0 the density equals the rate.
    if (x < 0.0) return 0.0;
    return rate * std::exp(-rate * x);
}

double Exponential::exponential_cdf(double x, double rate) {
    basic_families::checkRate(rate);
    if (x < 0.0) return 0.0;
    // Example: rate 2 and x = 1 give 1 - e^-2 = 0.8647.
    return 1.0 - std::exp(-rate * x);
}

double Exponential::exponential_inverse_cdf(double u, double rate) {
    checkProbability(u);
    basic_families::checkRate(rate);
    // At u = 1, -log(1 - u) would be infinite. Capping u keeps the largest quantile finite at
    // -log(1e-6)/rate, about 13.8155/rate.
    if (u > basic_families::kExponentialUMax) u = basic_families::kExponentialUMax;
    return -std::log(1.0 - u) / rate;
}

double Exponential::exponential_ccdf(double x, double rate) { return 1.0 - exponential_cdf(x, rate); }

DistStats Exponential::exponential_stats(double rate, unsigned int n) {
    basic_families::checkRate(rate);
    DistStats st;
    // Skewness 2 and excess kurtosis 6 do not depend on the rate; the coefficient of variation is
    // exactly 1.
    st.mean = 1.0 / rate;
    st.variance = 1.0 / (rate * rate);
    st.skewness = 2.0;
    st.cv = 1.0;
    st.kurtosis = 6.0;
    for (unsigned int i = 1; i <= n; ++i) {
        // E[X^i] = i!/rate^i. Example with rate 2: 0.5, 0.5, 0.75 for i = 1, 2, 3.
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
    basic_families::checkNormal(value, sd);
    mean = value;
}

void Normal::setSD(double value) {
    basic_families::checkNormal(mean, value);
    sd = value;
}

void Normal::paramCheck() { basic_families::checkNormal(mean, sd); }

// Draws from this object's own generator.
double Normal::generateVariate() { return rng->normal(mean, sd); }
double Normal::evalPDF(double x) { return normal_pdf(x, mean, sd); }
double Normal::evalCDF(double x) { return normal_cdf(x, mean, sd); }
double Normal::evalInverseCDF(double u) { return normal_inverse_cdf(u, mean, sd); }
double Normal::evalCCDF(double x) { return normal_ccdf(x, mean, sd); }
DistStats Normal::getProperties(unsigned int n) { return normal_stats(mean, sd, n); }

std::string Normal::toString(tarvex::format f) {
    using namespace basic_families;
    // The key/value form stores the variance under "var", while the XML form stores the standard
    // deviation under "std". The key/value loader takes the square root back, so sd 2 is written
    // as var = 4.
    if (f == FORMAT_INI) return iniForm(type, {{"mean", formatDefault(mean)}, {"var", formatDefault(sd * sd)}});
    if (f == FORMAT_XML) return xmlForm("normaldist", {{"mean", formatDefault(mean)}, {"std", formatDefault(sd)}});
    throw Exception("dist", __LINE__, kFormatMsg);
}

double Normal::normal_pdf(double x, double mean, double sd) {
    // No parameter check is made here; the density uses sd exactly as passed.
    const double z = (x - mean) / sd;
    return (1.0 / (sd * basic_families::kSqrtTwoPi)) * std::exp(-0.5 * z * z);
}

double Normal::normal_cdf(double x, double mean, double sd) {
    // A standard deviation of 0 is a point mass at the mean; (x - mean)/sd is
    // 0/0 there, and the point belongs to the distribution function.
    if (sd == 0.0 && x == mean) return 1.0;
    // The result comes from the table lookup in standard_normal_cdf, so its accuracy is that of
    // the table: z in steps of 0.01 and four decimals.
    return standard_normal_cdf((x - mean) / sd);
}

double Normal::normal_inverse_cdf(double u, double mean, double sd) {
    // Normal quantile from the standard quantile ppnd16, scaled by sd and shifted by the mean. The
    // probability is clamped into the open unit interval first.
    return as::ppnd16(basic_families::clampOpenUnit(u)) * sd + mean;
}

double Normal::normal_ccdf(double x, double mean, double sd) { return 1.0 - normal_cdf(x, mean, sd); }

double Normal::standard_normal_cdf(double z) {
    // NaN is passed through unchanged instead of being looked up.
    if (std::isnan(z)) return z;
    // Beyond |z| = 3.49 the result is exactly 1 or 0.
    if (z > 3.49) return 1.0;
    if (z < -3.49) return 0.0;
    // The table holds only non-negative z. |z| is rounded to two decimals, looked up, and for
    // negative z the symmetric value 1 - p is taken.
    const double r = std::fabs(tarvex::round(z, 2));
    // Example: z = -1.234 rounds to -1.23, so r = 1.23, k = 123, and the result is 1 - table[123].
    const int k = static_cast<int>(std::lround(100.0 * r));
    // The index is capped at 349, the last entry, so no rounding can read past the 350 entries.
    const double p = table_standard_normal_cdf[k < 349 ? k : 349];
    return z >= 0.0 ? p : 1.0 - p;
}

DistStats Normal::normal_stats(double mean, double sd, unsigned int n) {
    basic_families::checkNormal(mean, sd);
    // Raw moments of the normal law up to order 8, from the mean and even powers of sd. Example
    // with mean 0 and variance 1: 0, 1, 0, 3, 0, 15, 0, 105.
    const double m = mean;
    const double s2 = sd * sd;
    DistStats st;
    st.mean = m;
    st.variance = s2;
    st.skewness = 0.0;
    // Coefficient of variation sd/mean; a mean of 0 gives an infinite or NaN value.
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
    // Requests beyond 8 keep the eight known values; the warning below reports it and nothing is
    // thrown.
    const unsigned int count = n < 8 ? n : 8;
    st.moments.assign(raw, raw + count);
    if (n > 8) libtarvex_warning("dist", __LINE__, basic_families::kNormalMomentsMsg);
    return st;
}

double Normal::standard_bivariate_normal_pdf(double x, double y, double rho) {
    // q = 1 - rho^2 comes from the correlation rho of two unit-variance normals. Example: x = y =
    // 0 and rho = 0 give 1/(2 pi) = 0.1592.
    const double q = 1.0 - rho * rho;
    return std::exp(-(x * x - 2.0 * rho * x * y + y * y) / (2.0 * q)) / (basic_families::kTwoPi * std::sqrt(q));
}

// ---------------------------------------------------------------------------
// Lognormal

Lognormal::Lognormal(double m, double s) : mu(m), sigma(s) {
    type = DIST_LOGNORMAL;
    paramCheck();
}

void Lognormal::setMu(double value) {
    basic_families::checkLognormal(value, sigma);
    mu = value;
}

void Lognormal::setSigma(double value) {
    basic_families::checkLognormal(mu, value);
    sigma = value;
}

void Lognormal::paramCheck() { basic_families::checkLognormal(mu, sigma); }

// Draws from this object's own generator.
double Lognormal::generateVariate() { return rng->lognormal(mu, sigma); }
double Lognormal::evalPDF(double x) { return lognormal_pdf(x, mu, sigma); }
double Lognormal::evalCDF(double x) { return lognormal_cdf(x, mu, sigma); }
double Lognormal::evalInverseCDF(double u) { return lognormal_inverse_cdf(u, mu, sigma); }
double Lognormal::evalCCDF(double x) { return lognormal_ccdf(x, mu, sigma); }
DistStats Lognormal::getProperties(unsigned int n) { return lognormal_stats(mu, sigma, n); }

std::string Lognormal::toString(tarvex::format f) {
    using namespace basic_families;
    // The key/value form stores sigma squared as "sigma2", and its loader takes the square root;
    // the XML form stores sigma itself. Both use six decimals.
    if (f == FORMAT_INI) return iniForm(type, {{"mu", fixed6(mu)}, {"sigma2", fixed6(sigma * sigma)}});
    if (f == FORMAT_XML) return xmlForm("lognormaldist", {{"mu", fixed6(mu)}, {"sigma", fixed6(sigma)}});
    throw Exception("dist", __LINE__, kFormatMsg);
}

double Lognormal::lognormal_pdf(double x, double mu, double sigma) {
    // The negated test also sends NaN and x = 0 to a density of 0.
    if (!(x > 0.0)) return 0.0;
    const double d = std::log(x) - mu;
    // Log-normal density exp(-(ln x - mu)^2 / (2 sigma^2)) / (x sigma sqrt(2 pi)); sigma is not
    // checked here.
    return (1.0 / (x * std::sqrt(basic_families::kTwoPi * sigma * sigma))) * std::exp(-d * d / (2.0 * sigma * sigma));
}

double Lognormal::lognormal_cdf(double x, double mu, double sigma) {
    // No mass at or below 0 (the logarithm is -inf at 0 and undefined below).
    if (x <= 0.0) return 0.0;
    // P(X <= x) = P(ln X <= ln x), so the normal function is evaluated at ln x with the same mu
    // and sigma, and inherits the table's two-decimal resolution.
    return Normal::normal_cdf(std::log(x), mu, sigma);
}

double Lognormal::lognormal_inverse_cdf(double u, double mu, double sigma) {
    checkProbability(u);
    // The exponential of a normal quantile. u = 0 is clamped to the smallest positive double,
    // which gives a value near 0 rather than exactly 0.
    return std::exp(as::ppnd16(basic_families::clampOpenUnit(u)) * sigma + mu);
}

double Lognormal::lognormal_ccdf(double x, double mu, double sigma) { return 1.0 - lognormal_cdf(x, mu, sigma); }

DistStats Lognormal::lognormal_stats(double mu, double sigma, unsigned int n) {
    basic_families::checkLognormal(mu, sigma);
    // Example with mu = 0 and sigma = 1: mean e^0.5 = 1.6487, second raw moment e^2 = 7.389.
    const double s2 = sigma * sigma;
    const double es2 = std::exp(s2);
    DistStats st;
    st.mean = std::exp(mu + s2 / 2.0);
    st.variance = (es2 - 1.0) * std::exp(2.0 * mu + s2);
    st.skewness = (es2 + 2.0) * std::sqrt(es2 - 1.0);
    st.cv = std::sqrt(es2 - 1.0);
    // Excess kurtosis, as the -6 shows.
    st.kurtosis = std::exp(4.0 * s2) + 2.0 * std::exp(3.0 * s2) + 3.0 * std::exp(2.0 * s2) - 6.0;
    for (unsigned int i = 1; i <= n; ++i) {
        const double k = static_cast<double>(i);
        // E[X^k] = exp(k mu + k^2 sigma^2 / 2).
        st.moments.push_back(std::exp(k * mu + k * k * s2 / 2.0));
    }
    return st;
}

// ---------------------------------------------------------------------------
// Johnson

Johnson::Johnson(double g, double d, double l, double x, tarvex::dist_johnson_family f)
    : gamma(g), delta(d), lambda(l), xi(x), family(f) {
    type = DIST_JOHNSON;
    // paramCheck tests only the four reals. An invalid family is refused later, by the density,
    // distribution function, statistics or XML writing.
    paramCheck();
}

void Johnson::setGamma(double value) {
    basic_families::checkJohnson(value, delta, lambda, xi);
    gamma = value;
}

void Johnson::setDelta(double value) {
    basic_families::checkJohnson(gamma, value, lambda, xi);
    delta = value;
}

void Johnson::setLambda(double value) {
    basic_families::checkJohnson(gamma, delta, value, xi);
    lambda = value;
}

void Johnson::setXi(double value) {
    basic_families::checkJohnson(gamma, delta, lambda, value);
    xi = value;
}

void Johnson::paramCheck() { basic_families::checkJohnson(gamma, delta, lambda, xi); }

// Draws from this object's own generator, passing the family along with the four parameters.
double Johnson::generateVariate() { return rng->johnson(family, gamma, delta, lambda, xi); }
double Johnson::evalPDF(double x) { return johnson_pdf(x, family, gamma, delta, lambda, xi); }
double Johnson::evalCDF(double x) { return johnson_cdf(x, family, gamma, delta, lambda, xi); }
double Johnson::evalInverseCDF(double u) { return johnson_inverse_cdf(u, family, gamma, delta, lambda, xi); }
double Johnson::evalCCDF(double x) { return johnson_ccdf(x, family, gamma, delta, lambda, xi); }
DistStats Johnson::getProperties(unsigned int n) { return johnson_stats(family, gamma, delta, lambda, xi, n); }

std::string Johnson::toString(tarvex::format f) {
    using namespace basic_families;
    if (f == FORMAT_INI) {
        // getJohnsonType throws for an invalid family here too, so the key/value form is never
        // written for one.
        return iniForm(type, {{"johnson", getJohnsonType(family)},
                              {"gamma", fixed6(gamma)},
                              {"delta", fixed6(delta)},
                              {"lambda", fixed6(lambda)},
                              {"xi", fixed6(xi)}});
    }
    if (f == FORMAT_XML) {
        // Checked before any text is built, so XML output for an invalid family fails with the
        // XML-specific message.
        if (!validJohnsonFamily(family)) throw Exception("dist", __LINE__, kJohnsonXmlMsg);
        // gamma is written as shape1, delta as shape2, xi as location and lambda as scale. The XML
        // loader reads the same four tags.
        return xmlForm("johnsondist", {{"type", getJohnsonType(family)},
                                       {"shape1", fixed6(gamma)},
                                       {"shape2", fixed6(delta)},
                                       {"location", fixed6(xi)},
                                       {"scale", fixed6(lambda)}});
    }
    throw Exception("dist", __LINE__, kFormatMsg);
}

// Exact, case-sensitive keywords; anything else throws.
tarvex::dist_johnson_family Johnson::getJohnsonType(std::string keyword) {
    if (keyword == "SL") return JOHNSON_SL;
    if (keyword == "SU") return JOHNSON_SU;
    if (keyword == "SB") return JOHNSON_SB;
    if (keyword == "SN") return JOHNSON_SN;
    throw Exception("dist", __LINE__, basic_families::kJohnsonKeywordMsg);
}

// The switch has no default case, so any value outside the four cases falls through to the throw
// after it.
std::string Johnson::getJohnsonType(tarvex::dist_johnson_family family) {
    switch (family) {
        case JOHNSON_SL: return "SL";
        case JOHNSON_SB: return "SB";
        case JOHNSON_SU: return "SU";
        case JOHNSON_SN: return "SN";
    }
    throw Exception("dist", __LINE__, basic_families::kJohnsonKeywordMsg);
}

// The transformations g(y): logarithm (SL), logit (SB), inverse hyperbolic sine (SU) and identity
// (SN). The distribution is that of gamma + delta g((x - xi)/lambda) being standard normal.
double Johnson::johnson_transformation(double y, tarvex::dist_johnson_family family) {
    switch (family) {
        case JOHNSON_SL: return std::log(y);
        case JOHNSON_SB:
            // Outside (0, 1) the logit would be infinite or undefined. 0 is returned instead, and
            // the density and distribution function rule out those values before calling. Example:
            // y = 0.5 gives log(1) = 0.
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
    throw Exception("dist", __LINE__, basic_families::kJohnsonFamilyMsg);
}

double Johnson::johnson_pdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                            double lambda, double xi) {
    if (!basic_families::validJohnsonFamily(family)) throw Exception("dist", __LINE__, basic_families::kJohnsonFamilyMsg);
    // Support tests come first, so the divisions below are not reached outside (xi, inf) for SL or
    // (xi, xi + lambda) for SB.
    if (family == JOHNSON_SL && x <= xi) return 0.0;
    if (family == JOHNSON_SB && (x <= xi || x >= xi + lambda)) return 0.0;
    // The standardised argument. For SL and SB it lies in (0, inf) and (0, 1) once the support
    // tests have passed, apart from rounding.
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
        // Derivative of the inverse hyperbolic sine, the Jacobian factor for SU.
        case JOHNSON_SU: factor = 1.0 / std::sqrt(y * y + 1.0); break;
        case JOHNSON_SN: factor = 1.0; break;
    }
    // Example with SN, gamma 0, delta 1, lambda 1, xi 0 at x = 0: z = 0, so the density is
    // 1/sqrt(2 pi) = 0.3989.
    const double z = gamma + delta * johnson_transformation(y, family);
    return delta / (lambda * basic_families::kSqrtTwoPi) * factor * std::exp(-0.5 * z * z);
}

double Johnson::johnson_cdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                            double lambda, double xi) {
    if (!basic_families::validJohnsonFamily(family)) throw Exception("dist", __LINE__, basic_families::kJohnsonFamilyMsg);
    if (family == JOHNSON_SL && x <= xi) return 0.0;
    if (family == JOHNSON_SB) {
        if (x <= xi) return 0.0;
        // At or beyond the upper end xi + lambda all the mass of SB has been passed.
        if (x >= xi + lambda) return 1.0;
    }
    const double y = (x - xi) / lambda;
    if (family == JOHNSON_SB) {
        // Inside the support y can still round to 0 or 1.
        if (y <= 0.0) return 0.0;
        if (y >= 1.0) return 1.0;
    }
    const double z = johnson_transformation(y, family) * delta + gamma;
    // An infinite z, for instance the logarithm of a y that underflowed to 0 in SL, decides the
    // answer at once instead of going through the table.
    if (std::isinf(z)) return z > 0.0 ? 1.0 : 0.0;
    // A NaN z, for instance the logarithm of a negative y, is settled by the sign of x alone.
    if (std::isnan(z)) return x < 0.0 ? 0.0 : 1.0;
    // The standard normal at z, through the table, so with two-decimal resolution in z.
    return Normal::normal_cdf(z, 0.0, 1.0);
}

double Johnson::johnson_inverse_cdf(double u, tarvex::dist_johnson_family family, double gamma, double delta,
                                    double lambda, double xi) {
    checkProbability(u);
    // Inverts z = gamma + delta g(y): the standard normal quantile z_u gives g(y) = (z_u -
    // gamma)/delta = w, and each family then undoes g.
    const double w = (as::ppnd16(basic_families::clampOpenUnit(u)) - gamma) / delta;
    switch (family) {
        // For SN with u = 0.5 the normal quantile is 0, so the result is xi - lambda gamma /
        // delta, the same as the SN mean in johnson_stats.
        case JOHNSON_SL: return xi + lambda * std::exp(w);
        case JOHNSON_SB:
            // B / (B + 1) with B = e^w, written so that a large |w| gives 0 or
            // 1 instead of inf / inf.
            return xi + lambda / (1.0 + std::exp(-w));
        case JOHNSON_SU: return xi + lambda * std::sinh(w);
        case JOHNSON_SN: return xi + lambda * w;
    }
    throw Exception("dist", __LINE__, basic_families::kJohnsonFamilyMsg);
}

double Johnson::johnson_ccdf(double x, tarvex::dist_johnson_family family, double gamma, double delta,
                             double lambda, double xi) {
    return 1.0 - johnson_cdf(x, family, gamma, delta, lambda, xi);
}

// Romberg integrands for the SB moments. params holds gamma, delta, lambda, xi and, from the
// variance on, the mean at index 4. All four use the SB density whatever the family of the object.
double Johnson::MeanJFcn(double x, std::vector<double> params) {
    return x * johnson_pdf(x, JOHNSON_SB, params[0], params[1], params[2], params[3]);
}

double Johnson::VarianceJFcn(double x, std::vector<double> params) {
    // Reads params[4], so the mean must already have been appended when this and the two following
    // integrands are used.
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

DistStats Johnson::johnson_stats(tarvex::dist_johnson_family family, double gamma, double delta, double lambda,
                                 double xi, unsigned int n) {
    // w = exp(1/delta^2) and Omega = gamma/delta are the two quantities the closed-form moments of
    // SL and SU are built from.
    const double w = std::exp(1.0 / (delta * delta));
    const double omega = gamma / delta;
    double m = 0.0, mu2 = 0.0, mu3 = 0.0, mu4 = 0.0;
    switch (family) {
        case JOHNSON_SL: {
            // SL moments: mean xi + lambda sqrt(w) e^-Omega and variance lambda^2 e^-2Omega w (w -
            // 1); the fourth central moment is expressed through mu2^2.
            m = xi + lambda * std::sqrt(w) * std::exp(-omega);
            mu2 = lambda * lambda * std::exp(-2.0 * omega) * w * (w - 1.0);
            mu3 = std::pow(lambda, 3.0) * std::exp(-3.0 * omega) * std::pow(w, 1.5) * (w - 1.0) * (w - 1.0) *
                  (w + 2.0);
            mu4 = (std::pow(w, 4.0) + 2.0 * std::pow(w, 3.0) + 3.0 * w * w - 3.0) * mu2 * mu2;
            break;
        }
        case JOHNSON_SU: {
            // SU mean. Its sign is opposite to gamma: a positive gamma moves the mean below xi.
            m = xi - lambda * std::sqrt(w) * std::sinh(omega);
            mu2 = (lambda * lambda / 2.0) * (w - 1.0) * (w * std::cosh(2.0 * omega) + 1.0);
            // Johnson (1949): mu3 = -(lambda^3/4) sqrt(w) (w - 1)^2
            // (w (w + 2) sinh(3 Omega) + 3 sinh(Omega)), positive for gamma < 0.
            mu3 = -(std::pow(lambda, 3.0) / 4.0) * std::sqrt(w) * (w - 1.0) * (w - 1.0) *
                  (w * (w + 2.0) * std::sinh(3.0 * omega) + 3.0 * std::sinh(omega));
            mu4 = (std::pow(lambda, 4.0) / 8.0) * (w - 1.0) * (w - 1.0) *
                  (w * w * (std::pow(w, 4.0) + 2.0 * std::pow(w, 3.0) + 3.0 * w * w - 3.0) *
                       std::cosh(4.0 * omega) +
                   4.0 * w * w * (w + 2.0) * std::cosh(2.0 * omega) + 3.0 * (2.0 * w + 1.0));
            break;
        }
        case JOHNSON_SN: {
            // SN is a normal law with mean xi - gamma lambda/delta and standard deviation
            // lambda/delta: no skew, fourth central moment 3 mu2^2.
            m = xi - gamma * lambda / delta;
            mu2 = (lambda / delta) * (lambda / delta);
            mu3 = 0.0;
            mu4 = 3.0 * mu2 * mu2;
            break;
        }
        case JOHNSON_SB: {
            // SB has no closed form here, so the moments are integrated numerically between the SB
            // quantiles at 0.001 and 0.999. These come from the same B/(B + 1) map as
            // johnson_inverse_cdf. The 0.2 % of mass outside that range is left out, so the
            // results are approximate.
            const double b1 = std::exp((as::ppnd16(0.001) - gamma) / delta);
            const double b2 = std::exp((as::ppnd16(0.999) - gamma) / delta);
            const double q1 = xi + lambda * b1 / (b1 + 1.0);
            const double q2 = xi + lambda * b2 / (b2 + 1.0);
            std::vector<double> params = {gamma, delta, lambda, xi};
            // The mean is integrated first and appended as params[4], because the three central
            // moments that follow are taken about it. The tolerance for each integral is 1e-4.
            m = RombergIteration(q1, q2, MeanJFcn, params, 0.0001);
            params.push_back(m);
            mu2 = RombergIteration(q1, q2, VarianceJFcn, params, 0.0001);
            mu3 = RombergIteration(q1, q2, ThirdMomJFcn, params, 0.0001);
            mu4 = RombergIteration(q1, q2, FourthMomJFcn, params, 0.0001);
            break;
        }
        // Reached for any family outside the four, before any moment is used.
        default: throw Exception("dist", __LINE__, basic_families::kJohnsonFamilyMsg);
    }
    DistStats st;
    st.mean = m;
    st.variance = mu2;
    // Skewness mu3/mu2^1.5 and excess kurtosis mu4/mu2^2 - 3, for every family alike.
    st.skewness = mu3 / std::pow(std::sqrt(mu2), 3.0);
    st.cv = std::sqrt(mu2) / m;
    st.kurtosis = mu4 / (mu2 * mu2) - 3.0;
    basic_families::fillRawMoments4(st, m, mu2, mu3, mu4, n);
    // As with the normal law, more than four requested moments only produce a warning; the list
    // stops at four.
    if (n > 4) libtarvex_warning("dist", __LINE__, basic_families::kJohnsonMomentsMsg);
    return st;
}

// ---- families: erlang, hyperexponential, hypoexponential, hypererlang ----

namespace {
namespace phase_families {

// Messages used by the static Erlang functions and the hyper- and hypo-exponential families.
const char* const kErlangStaticMsg = "Invalid rate for Erlang distribution.";
const char* const kHyperExpMsg = "Invalid parameters for Hyper-Exponential distribution.";
const char* const kHypoExpMsg = "Invalid parameters for Hypo-Exponential distribution.";

// Probabilities of the hyper-exponential branches may miss 1 by this much,
// those of the hyper-Erlang branches by the second (so that six-decimal
// written forms read back).
const double kHyperExpSumTolerance = 0.005;
// Example: three branches of 1/3 each, written with six decimals, read back as 0.333333 and sum to
// 0.999999, which lies within 1e-5.
const double kHyperErlangSumTolerance = 0.00001;

// Below this value of r x the Poisson sums are formed directly: the largest
// term stays below e^700 < DBL_MAX and e^-700 is still a normal double.
const double kDirectPoissonLimit = 700.0;

// The partial-fraction density is kept while the sum of the magnitudes of its
// terms is at most this multiple of the result: it then has lost at most
// about 1e-10 of its relative precision to cancellation.
const double kMaxCancellation = 1e6;

// The uniformisation sum of the phase-type density stops when the bound on its
// remaining Poisson tail falls below this fraction of the sum.
const double kTailFraction = 1e-17;


// Finite and non-negative; NaN fails because the comparison with it is false.
bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0.0; }


// Every entry followed by one blank.
std::string realList(const std::vector<double>& values) {
    // Example: {0.5, 2} gives "0.500000 2.000000 ", with the trailing blank.
    std::string s;
    for (double v : values) s += fixed6(v) + " ";
    return s;
}

// Example: {2, 3} gives "2 3 ".
std::string countList(const std::vector<unsigned int>& values) {
    std::string s;
    for (unsigned int v : values) s += std::to_string(v) + " ";
    return s;
}


// The static Erlang functions: r = 0 passes, r < 0, a non-finite r and no
// phase at all are refused.
void checkErlangStatic(unsigned int k, double rate) {
    // Allows rate 0, a phase that is never left: its density and distribution function are 0
    // everywhere.
    if (k < 1 || !finiteNonNegative(rate)) fail(__LINE__, kErlangStaticMsg);
}

// The Erlang object and the Erlang branches of the phase-type forms.
void checkErlang(unsigned int k, double rate) {
    // The negated test refuses 0, negative values and NaN; the isfinite test then refuses
    // infinity.
    if (k < 1 || !(rate > 0.0) || !std::isfinite(rate)) fail(__LINE__, kErlangMsg);
}

// P(N < k) for N Poisson of mean y >= 0: e^-y sum_{i<k} y^i / i!, the survival
// function at x of an Erlang law with k phases and y = r x. The terms are
// accumulated as products (each term from the one before); beyond
// kDirectPoissonLimit, where e^-y underflows and y^i / i! overflows, every term
// is formed from logarithms.
double poissonBelow(unsigned int k, double y) {
    // y = 0 means no time has passed, so no event has happened and the probability is 1. An
    // infinite y gives 0.
    if (y == 0.0) return 1.0;
    if (std::isinf(y)) return 0.0;
    if (y < kDirectPoissonLimit) {
        // Direct branch, example k = 3, y = 2: the terms are 1, 2, 2 (2/1, then 2 times 2/2), so
        // the sum is 5 and the result 5 e^-2 = 0.6767. With k = 1 the loop does not run and the
        // result is e^-y.
        double term = 1.0;
        double sum = 1.0;
        for (unsigned int i = 1; i < k; ++i) {
            term *= y / i;
            sum += term;
        }
        return std::exp(-y) * sum;
    }
    const double logY = std::log(y);
    double sum = 0.0;
    // Each term is exp(-y + i ln y - ln i!). Taken separately none of them overflows, and terms
    // far out in the tail underflow to 0 on their own.
    for (unsigned int i = 0; i < k; ++i) sum += std::exp(-y + i * logY - std::lgamma(i + 1.0));
    return sum;
}

// e^(-r x) S(k, r x) for a phase of rate r >= 0 (a rate of 0 never leaves).
double erlangSurvival(double x, unsigned int k, double rate) {
    // A rate-0 phase is never left, so survival is 1 and the distribution function 0 for every x.
    if (rate == 0.0) return 1.0;
    return poissonBelow(k, rate * x);
}

// Erlang density r^k x^(k-1) e^(-r x) / (k-1)! for x >= 0, k >= 1, r >= 0.
// The direct product overflows or underflows for many phases or a large r x;
// the same value is then formed from logarithms.
double erlangDensity(double x, unsigned int k, double rate) {
    // An infinite x is answered at once, which avoids inf times 0 in the product below.
    if (rate == 0.0 || std::isinf(x)) return 0.0;
    const double y = rate * x;
    // At x = 0 only a single phase has a non-zero density, equal to the rate; for k >= 2 the
    // factor x^(k-1) is 0.
    if (y == 0.0) return k == 1 ? rate : 0.0;
    // Example k = 2, rate 3, x = 1: 9 times 1 times e^-3 / 1! = 0.4481.
    const double direct = std::pow(rate, static_cast<double>(k)) * std::pow(x, k - 1.0) * std::exp(-y) / fac(k - 1);
    // The direct value is kept only if it is finite and a normal double, so both overflow and
    // subnormal underflow go to the logarithmic form.
    if (std::isfinite(direct) && direct >= std::numeric_limits<double>::min()) return direct;
    return std::exp(std::log(rate) + (k - 1.0) * std::log(y) - y - std::lgamma(static_cast<double>(k)));
}

// Rising factorial moments k (k+1) ... (k+i-1) / r^i, i = 1 .. n, each from the
// one before (the factorial quotient of the closed form overflows early).
std::vector<double> erlangMoments(unsigned int k, double rate, unsigned int n) {
    // Example k = 2, rate 4: 2/4 = 0.5, then 0.5 times 3/4 = 0.375. n = 0 gives an empty list.
    std::vector<double> m;
    m.reserve(n);
    double value = 1.0;
    for (unsigned int i = 1; i <= n; ++i) {
        value *= (k + i - 1.0) / rate;
        m.push_back(value);
    }
    return m;
}

// The bidiagonal series generator T(i, i) = -r_i, T(i, i+1) = r_i and the
// initial vector (1, 0, ..., 0).
void seriesForm(const std::vector<double>& rates, Matrix& T, Vector& tau) {
    // Example rates {1, 2, 3}: T rows (-1, 1, 0), (0, -2, 2), (0, 0, -3), with tau (1, 0, 0). The
    // exit rate of the last phase is its rate.
    const unsigned int n = static_cast<unsigned int>(rates.size());
    T = Matrix(n, n, 0);
    for (unsigned int i = 0; i < n; ++i) {
        T(i, i) = -rates[i];
        if (i + 1 < n) T(i, i + 1) = rates[i];
    }
    tau = Vector(n, true, 0);
    tau(0u) = 1.0;
}

// The series chain of positive rates, uniformised at its largest rate q:
// P = I + T / q keeps phase i with probability stay[i] and moves it on with
// move[i] = rate_i / q.
struct SeriesChain {
    // rates is held by reference, so a chain must not outlive the vector it was built from. The
    // vector must not be empty, because max_element's result is dereferenced. The fastest phase
    // gets stay 0 and move 1.
    explicit SeriesChain(const std::vector<double>& r) : rates(r), stay(r.size()), move(r.size()) {
        q = *std::max_element(rates.begin(), rates.end());
        for (std::size_t i = 0; i < rates.size(); ++i) {
            move[i] = rates[i] / q;
            stay[i] = 1.0 - move[i];
        }
    }
    const std::vector<double>& rates;
    std::vector<double> stay;
    std::vector<double> move;
    double q;
};

// out = e_start exp(T t), by uniformisation: the sum over k of
// Poisson(k; q t) e_start P^k. Every term is non-negative, so the sum has no
// cancellation. It runs from k = 0 (the Poisson weights are formed from
// logarithms, so none underflows early) until the bound on the rest of the
// tail (the entries of e_start P^k are at most 1) is negligible against the
// entries that matter: the last one, or with allEntries every entry from
// start on. The truncation is therefore relative to the values themselves:
// tail values and values near 0 keep their precision, which an absolute
// truncation of the Poisson mass would round to 0. P is bidiagonal, so a step
// costs O(n).
void seriesTransient(const SeriesChain& chain, std::size_t start, double t, bool allEntries,
                     std::vector<double>& out) {
    // out receives the entries of e_start exp(T t); entries before start stay 0, because the chain
    // only moves forward.
    const std::size_t n = chain.rates.size();
    std::vector<double> v(n, 0.0);
    v[start] = 1.0;
    out.assign(n, 0.0);
    const double qt = chain.q * t;
    // t must be positive for this logarithm to be finite; the callers pass x > 0 or a positive
    // fraction of it.
    const double logQt = std::log(qt);
    // The last phase is reached only after at least this many jumps. Stopping earlier would leave
    // its entry at 0 and make the relative stop test meaningless.
    const double reach = static_cast<double>(n - 1 - start);  // steps to the last phase
    for (double k = 0.0;; k += 1.0) {
        // Poisson weight of exactly k jumps in time t. Example: qt = 2 and k = 1 give e^-2 times 2
        // = 0.2707.
        const double w = std::exp(-qt + k * logQt - std::lgamma(k + 1.0));
        for (std::size_t j = start; j < n; ++j) out[j] += w * v[j];
        // The stop test is made only once the last phase is reachable and k lies past the Poisson
        // mode qt.
        if (k >= reach && k > qt) {
            // Beyond the mode the weights fall at least geometrically.
            const double ratio = qt / (k + 1.0);
            // Each later weight is at most ratio times the one before, so a geometric series
            // bounds the rest of the Poisson mass. Since the entries of v are at most 1, it also
            // bounds the change still to come in any entry.
            const double tail = w * ratio / (1.0 - ratio);
            double smallest = out[n - 1];
            if (allEntries) smallest = *std::min_element(out.begin() + start, out.end());
            // tail == 0 covers weights that have underflowed, where the relative test alone could
            // fail against a smallest entry of 0.
            if (tail <= kTailFraction * smallest || tail == 0.0) break;
        }
        // v <- v P, from the last phase down so that each entry still sees the
        // old value of its predecessor.
        for (std::size_t i = n - 1; i > start; --i) v[i] = v[i] * chain.stay[i] + v[i - 1] * chain.move[i - 1];
        v[start] *= chain.stay[start];
    }
}

// Density tau exp(T x) t = (e_0 exp(T x))_last rate_last of the series
// phase-type form of positive rates at x > 0. A long horizon q x is reached by
// squaring instead of walking: exp(T x) = exp(T x / 2^s)^(2^s) with q x / 2^s
// <= 1, the rows of the small step by uniformisation. All these matrices are
// non-negative, so the products keep the relative precision of every entry.
double seriesDensity(double x, const std::vector<double>& rates) {
    const std::size_t n = rates.size();
    const double slowest = *std::min_element(rates.begin(), rates.end());
    // f(x) <= rate_last P(X > x) <= rate_last P(Erlang(n, slowest) > x):
    // nothing to compute when that bound is below the doubles.
    if (rates[n - 1] * poissonBelow(static_cast<unsigned int>(n), slowest * x) == 0.0) return 0.0;

    // Built from the caller's rates, which outlive it within this call.
    const SeriesChain chain(rates);
    const double qx = chain.q * x;
    // A horizon of more than 2^1000 steps of the fastest phase (rates near the
    // limits of the doubles) cannot be squared down to one step.
    if (!(qx < 1e300)) fail(__LINE__, kHypoExpMsg);
    const double dn = static_cast<double>(n);
    // Cost of the walk (about q x steps of n) against the cost of the squares
    // (n rows of about 200 steps, log2(q x) triangular products of n^3 / 6).
    std::vector<double> row;
    // Example n = 3, q x = 1000: the walk costs 3000 against 1800 plus about 9.97 times 27/6 =
    // 44.9 for the squares, so the squaring path is taken.
    if (qx * dn <= 200.0 * dn * dn + std::log2(qx) * dn * dn * dn / 6.0) {
        seriesTransient(chain, 0, x, false, row);
        // The walk gives row 0 of exp(T x) directly. Its last entry times the exit rate of the
        // last phase is the density.
        return row[n - 1] * rates[n - 1];
    }
    // The number of squarings is chosen so that q times step is at most 1. For q x = 1000 this is
    // ceil(9.97) = 10, and step = x/1024.
    const int squarings = static_cast<int>(std::ceil(std::log2(qx)));
    const double step = std::ldexp(x, -squarings);
    // Upper triangular, row-major.
    std::vector<double> M(n * n, 0.0), square(n * n, 0.0);
    // Row i of exp(T step) starts in phase i; entries left of i are 0, so the row is copied into
    // the upper triangle from column i on. allEntries keeps every entry of the row relatively
    // accurate, since each one takes part in the products.
    for (std::size_t i = 0; i < n; ++i) {
        seriesTransient(chain, i, step, true, row);
        std::copy(row.begin() + i, row.end(), M.begin() + i * n + i);
    }
    // Each pass squares the matrix and doubles the horizon, so after all passes M = exp(T step
    // 2^s) = exp(T x). For upper triangular factors only l between i and j contributes to entry
    // (i, j).
    for (int s = 0; s < squarings; ++s) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i; j < n; ++j) {
                double sum = 0.0;
                for (std::size_t l = i; l <= j; ++l) sum += M[i * n + l] * M[l * n + j];
                square[i * n + j] = sum;
            }
        }
        M.swap(square);
    }
    // M[n - 1] is row 0, column n - 1: starting in the first phase, being in the last at time x.
    return M[n - 1] * rates[n - 1];
}

// Hypo-exponential density for positive rates and x > 0: partial fractions
// while they do not cancel, otherwise the phase-type value.
double hypoDensity(double x, const std::vector<double>& rates) {
    // Partial fractions: f(x) = sum_i r_i c_i e^(-r_i x) with c_i = prod over j != i of r_j / (r_j
    // - r_i). Example rates {1, 2}: f(x) = 2e^-x - 2e^-2x, which is 0.4651 at x = 1.
    const std::size_t n = rates.size();
    double sum = 0.0;
    double magnitude = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double c = 1.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i) c *= rates[j] / (rates[j] - rates[i]);
        }
        const double term = rates[i] * c * std::exp(-rates[i] * x);
        sum += term;
        magnitude += std::fabs(term);
    }
    // Two equal rates divide by zero, so a term is infinite or NaN and magnitude is not finite.
    // That case, like heavy cancellation, goes to the phase-type computation.
    if (std::isfinite(magnitude) && magnitude <= kMaxCancellation * std::fabs(sum)) return sum;
    return seriesDensity(x, rates);
}

}  // namespace phase_families
}  // namespace

// ---------------------------------------------------------------------------
// Erlang

Erlang::Erlang(unsigned int k, double r) : phases(k), rate(r) {
    type = DIST_ERLANG;
    paramCheck();
}

void Erlang::setPhases(unsigned int value) {
    // The object refuses a zero rate, while the static erlang_* functions accept it.
    phase_families::checkErlang(value, rate);
    phases = value;
}

void Erlang::setRate(double value) {
    phase_families::checkErlang(phases, value);
    rate = value;
}

void Erlang::paramCheck() { phase_families::checkErlang(phases, rate); }

double Erlang::generateVariate() { return rng->erlang(phases, rate); }
double Erlang::evalPDF(double x) { return erlang_pdf(x, phases, rate); }
double Erlang::evalCDF(double x) { return erlang_cdf(x, phases, rate); }
double Erlang::evalInverseCDF(double u) { return erlang_inverse_cdf(u, phases, rate); }
double Erlang::evalCCDF(double x) { return erlang_ccdf(x, phases, rate); }
DistStats Erlang::getProperties(unsigned int n) { return erlang_stats(phases, rate, n); }

std::string Erlang::toString(tarvex::format f) {
    // Both forms use the keys phases and rate; the rate is written with six decimals.
    const Fields fields = {{"phases", std::to_string(phases)},
                                           {"rate", fixed6(rate)}};
    if (f == FORMAT_INI) return iniForm(type, fields);
    if (f == FORMAT_XML) return xmlForm("erlangdist", fields);
    fail(__LINE__, kFormatMsg);
}

// k copies of the rate in series. Example: 3 phases of rate 2 give a 3 by 3 T with -2 on the
// diagonal and 2 above it, and tau (1, 0, 0).
CPH Erlang::asCPH() const {
    Matrix T;
    Vector tau;
    phase_families::seriesForm(std::vector<double>(phases, rate), T, tau);
    return CPH(T, tau);
}

double Erlang::erlang_pdf(double x, unsigned int k, double rate) {
    phase_families::checkErlangStatic(k, rate);
    // Negative x has no density. The static check allows rate 0, which erlangDensity answers with
    // 0.
    if (x < 0.0) return 0.0;
    return phase_families::erlangDensity(x, k, rate);
}

double Erlang::erlang_cdf(double x, unsigned int k, double rate) {
    phase_families::checkErlangStatic(k, rate);
    if (x < 0.0) return 0.0;
    // Example k = 2, rate 1, x = 1: survival e^-1 (1 + 1) = 0.7358, so the result is 0.2642.
    return 1.0 - phase_families::erlangSurvival(x, k, rate);
}

double Erlang::erlang_inverse_cdf(double u, unsigned int k, double rate) {
    // An Erlang law is a gamma law of shape k and scale 1/rate. No Erlang check is made here: rate
    // 0 gives an infinite scale, which the gamma check refuses.
    return Gamma::gamma_inverse_cdf(u, k, 1.0 / rate);
}

double Erlang::erlang_ccdf(double x, unsigned int k, double rate) { return 1.0 - erlang_cdf(x, k, rate); }

// Example k = 4, rate 2: mean 2, variance 1, skewness 1, coefficient of variation 0.5, excess
// kurtosis 1.5.
DistStats Erlang::erlang_stats(unsigned int k, double rate, unsigned int n) {
    phase_families::checkErlangStatic(k, rate);
    DistStats st;
    const double kk = k;
    st.mean = kk / rate;
    st.variance = kk / (rate * rate);
    st.skewness = 2.0 / std::sqrt(kk);
    st.cv = std::sqrt(st.variance) / st.mean;
    st.kurtosis = 6.0 / kk;
    st.moments = phase_families::erlangMoments(k, rate, n);
    return st;
}

// ---------------------------------------------------------------------------
// HyperExponential

HyperExponential::HyperExponential(std::vector<double> r, std::vector<double> p)
    : rates(std::move(r)), probabilities(std::move(p)) {
    type = DIST_HYPEREXPONENTIAL;
    paramCheck();
}

void HyperExponential::setRates(std::vector<double> value) {
    // Checked against the current probabilities, so the number of branches cannot change through
    // one setter alone: the sizes would differ. The same holds for setProbabilities.
    if (!hyper_exponential_check_params(value, probabilities)) {
        fail(__LINE__, phase_families::kHyperExpMsg);
    }
    rates = std::move(value);
}

void HyperExponential::setProbabilities(std::vector<double> value) {
    if (!hyper_exponential_check_params(rates, value)) fail(__LINE__, phase_families::kHyperExpMsg);
    probabilities = std::move(value);
}

void HyperExponential::paramCheck() {
    if (!hyper_exponential_check_params(rates, probabilities)) {
        fail(__LINE__, phase_families::kHyperExpMsg);
    }
}

// Drawing is not available for this family; each call throws.
double HyperExponential::generateVariate() { fail(__LINE__, kNotImplementedMsg); }
double HyperExponential::evalPDF(double x) { return hyper_exponential_pdf(x, rates, probabilities); }
double HyperExponential::evalCDF(double x) { return hyper_exponential_cdf(x, rates, probabilities); }
double HyperExponential::evalInverseCDF(double) {
    fail(__LINE__, kNotImplementedMsg);
}
double HyperExponential::evalCCDF(double x) { return hyper_exponential_ccdf(x, rates, probabilities); }
// Statistics are not available for this family; each call throws.
DistStats HyperExponential::getProperties(unsigned int) {
    fail(__LINE__, kNotImplementedMsg);
}

std::string HyperExponential::toString(tarvex::format f) {
    const std::string count = std::to_string(rates.size());
    // The key/value form has phases, rates and prob. The XML form below carries the count and the
    // rates only.
    if (f == FORMAT_INI) {
        return iniForm(type, {{"phases", count},
                                              {"rates", phase_families::realList(rates)},
                                              {"prob", phase_families::realList(probabilities)}});
    }
    if (f == FORMAT_XML) {
        return xmlForm("hyperexpdist", {{"phases", count}, {"rates", phase_families::realList(rates)}});
    }
    fail(__LINE__, kFormatMsg);
}

bool HyperExponential::hyper_exponential_check_params(const std::vector<double>& rates,
                                                      const std::vector<double>& probabilities) {
    // Sizes must match. Empty vectors pass the size test but sum to 0 and fail the tolerance test.
    if (rates.size() != probabilities.size()) return false;
    double sum = 0.0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        sum += probabilities[i];
        if (!phase_families::finiteNonNegative(rates[i]) || !phase_families::finiteNonNegative(probabilities[i])) {
            return false;
        }
    }
    // Example: {0.3, 0.7} passes; {0.3, 0.69} sums to 0.99, which lies 0.01 from 1, and is
    // refused.
    return std::fabs(sum - 1.0) <= phase_families::kHyperExpSumTolerance;
}

double HyperExponential::hyper_exponential_pdf(double x, const std::vector<double>& rates,
                                               const std::vector<double>& probabilities) {
    if (!hyper_exponential_check_params(rates, probabilities)) {
        fail(__LINE__, phase_families::kHyperExpMsg);
    }
    if (x < 0.0) return 0.0;
    double f = 0.0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // Zero-rate branches add no density. Example rates {0, 2}, probabilities {0.5, 0.5}: f(x)
        // = e^-2x.
        if (rates[i] > 0.0) f += probabilities[i] * rates[i] * std::exp(-rates[i] * x);
    }
    return f;
}

double HyperExponential::hyper_exponential_cdf(double x, const std::vector<double>& rates,
                                               const std::vector<double>& probabilities) {
    if (!hyper_exponential_check_params(rates, probabilities)) {
        fail(__LINE__, phase_families::kHyperExpMsg);
    }
    if (x < 0.0) return 0.0;
    double F = 0.0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // A zero-rate branch adds nothing, so the distribution function tends to 1 minus the
        // weight of those branches: 0.5 in the example above.
        if (rates[i] > 0.0) F += probabilities[i] * (1.0 - std::exp(-rates[i] * x));
    }
    return F;
}

double HyperExponential::hyper_exponential_ccdf(double x, const std::vector<double>& rates,
                                                const std::vector<double>& probabilities) {
    return 1.0 - hyper_exponential_cdf(x, rates, probabilities);
}

// ---------------------------------------------------------------------------
// HypoExponential

HypoExponential::HypoExponential(std::vector<double> r) : rates(std::move(r)) {
    type = DIST_HYPOEXPONENTIAL;
    paramCheck();
}

void HypoExponential::setRates(std::vector<double> value) {
    if (!hypo_exponential_check_params(value)) fail(__LINE__, phase_families::kHypoExpMsg);
    rates = std::move(value);
}

void HypoExponential::paramCheck() {
    if (!hypo_exponential_check_params(rates)) fail(__LINE__, phase_families::kHypoExpMsg);
}

double HypoExponential::generateVariate() { return rng->hypo_exponential(rates); }
double HypoExponential::evalPDF(double x) { return hypo_exponential_pdf(x, rates); }
double HypoExponential::evalCDF(double x) { return hypo_exponential_cdf(x, rates); }
double HypoExponential::evalInverseCDF(double) { fail(__LINE__, kNotImplementedMsg); }
double HypoExponential::evalCCDF(double x) { return hypo_exponential_ccdf(x, rates); }
DistStats HypoExponential::getProperties(unsigned int n) { return hypo_exponential_stats(rates, n); }

std::string HypoExponential::toString(tarvex::format f) {
    const Fields fields = {{"phases", std::to_string(rates.size())},
                                           {"rates", phase_families::realList(rates)}};
    if (f == FORMAT_INI) return iniForm(type, fields);
    if (f == FORMAT_XML) return xmlForm("hypoexpdist", fields);
    fail(__LINE__, kFormatMsg);
}

bool HypoExponential::hypo_exponential_check_params(const std::vector<double>& rates) {
    // At least one phase. Each rate must be finite and non-negative; 0 is accepted here and
    // handled by the density.
    if (rates.empty()) return false;
    for (double r : rates) {
        if (!phase_families::finiteNonNegative(r)) return false;
    }
    return true;
}

double HypoExponential::hypo_exponential_pdf(double x, const std::vector<double>& rates) {
    if (!hypo_exponential_check_params(rates)) fail(__LINE__, phase_families::kHypoExpMsg);
    if (x < 0.0) return 0.0;
    // A phase of rate 0 is never left, so absorption never happens.
    for (double r : rates) {
        // A zero rate makes the density 0 for every x.
        if (r == 0.0) return 0.0;
    }
    if (std::isinf(x)) return 0.0;
    // At x = 0 only a single phase has a positive density (its rate); with two or more phases in
    // series it is 0.
    if (x == 0.0) return rates.size() == 1 ? rates[0] : 0.0;
    return phase_families::hypoDensity(x, rates);
}

double HypoExponential::hypo_exponential_cdf(double, const std::vector<double>&) {
    fail(__LINE__, kNotImplementedMsg);
}

double HypoExponential::hypo_exponential_ccdf(double, const std::vector<double>&) {
    fail(__LINE__, kNotImplementedMsg);
}

DistStats HypoExponential::hypo_exponential_stats(const std::vector<double>& rates, unsigned int n) {
    if (!hypo_exponential_check_params(rates)) fail(__LINE__, phase_families::kHypoExpMsg);
    DistStats st;
    // Mean and variance add over independent phases, and so does the third central moment, 2 sum
    // 1/r^3. Example rates {1, 2}: mean 1.5, variance 1.25, skewness 2.25 / 1.3975 = 1.61,
    // coefficient of variation 0.745.
    double s3 = 0.0;
    for (double r : rates) {
        st.mean += 1.0 / r;
        st.variance += 1.0 / (r * r);
        s3 += 1.0 / (r * r * r);
    }
    st.skewness = 2.0 * s3 / std::pow(st.variance, 1.5);
    st.cv = std::sqrt(st.variance / (st.mean * st.mean));
    // Kurtosis is not computed for this family and is set to 0.
    st.kurtosis = 0.0;
    if (n > 0) {
        Matrix T;
        Vector tau;
        phase_families::seriesForm(rates, T, tau);
        // The raw moments come from the same series phase-type form that asCPH returns.
        st.moments = CPH(T, tau).getMoments(1, n);
    }
    return st;
}

CPH HypoExponential::asCPH() const {
    Matrix T;
    Vector tau;
    phase_families::seriesForm(rates, T, tau);
    return CPH(T, tau);
}

// ---------------------------------------------------------------------------
// HyperErlang

HyperErlang::HyperErlang(std::vector<unsigned int> k, std::vector<double> r, std::vector<double> p)
    : phases(std::move(k)), rates(std::move(r)), probabilities(std::move(p)) {
    type = DIST_HYPERERLANG;
    paramCheck();
}

// Total number of phases over all branches, the order of the phase-type form: {2, 3} gives 5.
unsigned int HyperErlang::getOrder() const {
    unsigned int order = 0;
    for (unsigned int k : phases) order += k;
    return order;
}

// Checked against the current rates and probabilities, so the branch count cannot change through
// one setter alone.
void HyperErlang::setPases(std::vector<unsigned int> value) {
    if (!hyper_erlang_check_params(value, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    phases = std::move(value);
}

void HyperErlang::setRates(std::vector<double> value) {
    if (!hyper_erlang_check_params(phases, value, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    rates = std::move(value);
}

void HyperErlang::setProbabilities(std::vector<double> value) {
    if (!hyper_erlang_check_params(phases, rates, value)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    probabilities = std::move(value);
}

void HyperErlang::paramCheck() {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
}

double HyperErlang::generateVariate() { return rng->hyper_erlang(phases, rates, probabilities); }
double HyperErlang::evalPDF(double x) { return hyper_erlang_pdf(x, phases, rates, probabilities); }
double HyperErlang::evalCDF(double x) { return hyper_erlang_cdf(x, phases, rates, probabilities); }
double HyperErlang::evalInverseCDF(double u) { return hyper_erlang_inverse_cdf(u, phases, rates, probabilities); }
double HyperErlang::evalCCDF(double x) { return hyper_erlang_ccdf(x, phases, rates, probabilities); }
DistStats HyperErlang::getProperties(unsigned int n) { return hyper_erlang_stats(phases, rates, probabilities, n); }

// The caller owns the returned Erlang objects and must delete them. If a constructor throws
// partway, the ones already made are deleted and the exception is rethrown.
std::vector<std::pair<double, Erlang*> > HyperErlang::getErlangDists() {
    std::vector<std::pair<double, Erlang*> > branches;
    branches.reserve(phases.size());
    try {
        for (std::size_t i = 0; i < phases.size(); ++i) {
            branches.push_back(std::make_pair(probabilities[i], new Erlang(phases[i], rates[i])));
        }
    } catch (...) {
        for (auto& b : branches) delete b.second;
        throw;
    }
    return branches;
}

CPH HyperErlang::asCPH() const {
    // The blocks are the Erlang phase-type forms of the branches; they are
    // written in place rather than through Erlang objects, which would each
    // seed a generator of their own. A zero rate is refused as by Erlang.
    for (std::size_t i = 0; i < phases.size(); ++i) phase_families::checkErlang(phases[i], rates[i]);
    const unsigned int order = getOrder();
    Matrix T(order, order, 0);
    Vector tau(order, true, 0);
    unsigned int offset = 0;
    for (std::size_t b = 0; b < phases.size(); ++b) {
        const unsigned int k = phases[b];
        for (unsigned int i = 0; i < k; ++i) {
            T(offset + i, offset + i) = -rates[b];
            if (i + 1 < k) T(offset + i, offset + i + 1) = rates[b];
        }
        // Example phases {2, 1}, rates {a, b}, probabilities {p, 1 - p}: order 3, T rows (-a, a,
        // 0), (0, -a, 0), (0, 0, -b), and tau (p, 0, 1 - p). Each branch starts at its block's
        // first phase.
        tau(offset) = probabilities[b];
        offset += k;
    }
    return CPH(T, tau);
}

// Selection sort by branch mean k/rate, ascending, with phases, probabilities and rates swapped
// together so that the branches stay aligned. Example: means 3, 1, 2 end in the order 1, 2, 3.
void HyperErlang::sortBranches() {
    const std::size_t count = phases.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::size_t best = i;
        for (std::size_t j = i + 1; j < count; ++j) {
            if (static_cast<double>(phases[best]) / rates[best] > static_cast<double>(phases[j]) / rates[j]) best = j;
        }
        std::swap(phases[i], phases[best]);
        std::swap(probabilities[i], probabilities[best]);
        std::swap(rates[i], rates[best]);
    }
}

std::string HyperErlang::toString(tarvex::format f) {
    const std::string probs = phase_families::realList(probabilities);
    const std::string counts = phase_families::countList(phases);
    const std::string rateText = phase_families::realList(rates);
    // The key/value form adds the branch count; the XML form carries only the three lists, and its
    // loader takes the count from their lengths.
    if (f == FORMAT_INI) {
        return iniForm(type, {{"branches", std::to_string(phases.size())},
                                              {"phases", counts},
                                              {"rates", rateText},
                                              {"prob", probs}});
    }
    if (f == FORMAT_XML) {
        return xmlForm("hypererlangdist", {{"prob", probs}, {"phases", counts}, {"rates", rateText}});
    }
    fail(__LINE__, kFormatMsg);
}

bool HyperErlang::hyper_erlang_check_params(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                                            const std::vector<double>& probabilities) {
    // All three lists must have one entry per branch. Each branch needs at least one phase and a
    // finite non-negative rate and probability.
    if (rates.size() != phases.size() || phases.size() != probabilities.size()) return false;
    double sum = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        sum += probabilities[i];
        if (phases[i] < 1 || !phase_families::finiteNonNegative(rates[i]) ||
            !phase_families::finiteNonNegative(probabilities[i])) {
            return false;
        }
    }
    // Much tighter than the hyper-exponential tolerance: the sum must lie within 1e-5 of 1.
    return std::fabs(sum - 1.0) <= phase_families::kHyperErlangSumTolerance;
}

double HyperErlang::hyper_erlang_pdf(double x, const std::vector<unsigned int>& phases,
                                     const std::vector<double>& rates, const std::vector<double>& probabilities) {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    if (x < 0.0) return 0.0;
    double f = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        // Mixture of branch densities. A zero-rate branch adds 0 through erlangDensity.
        f += probabilities[i] * phase_families::erlangDensity(x, phases[i], rates[i]);
    }
    return f;
}

double HyperErlang::hyper_erlang_cdf(double x, const std::vector<unsigned int>& phases,
                                     const std::vector<double>& rates, const std::vector<double>& probabilities) {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    if (x < 0.0) return 0.0;
    // Formed as 1 minus the weighted sum of branch survivals. Example: one branch of 2 phases,
    // rate 1, probability 1, at x = 1 gives 1 - 0.7358 = 0.2642.
    double survival = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        survival += probabilities[i] * phase_families::erlangSurvival(x, phases[i], rates[i]);
    }
    return 1.0 - survival;
}

double HyperErlang::hyper_erlang_ccdf(double x, const std::vector<unsigned int>& phases,
                                      const std::vector<double>& rates, const std::vector<double>& probabilities) {
    return 1.0 - hyper_erlang_cdf(x, phases, rates, probabilities);
}

double HyperErlang::hyper_erlang_inverse_cdf(double, const std::vector<unsigned int>&, const std::vector<double>&,
                                             const std::vector<double>&) {
    fail(__LINE__, kNotImplementedMsg);
}

DistStats HyperErlang::hyper_erlang_stats(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                                          const std::vector<double>& probabilities, unsigned int n) {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    DistStats st;
    // Mean sum p k/r and second raw moment sum p k(k + 1)/r^2. Example: one branch k = 2, r = 1
    // gives mean 2, second moment 6, variance 2. Skewness and kurtosis are not computed.
    double second = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const double k = phases[i];
        st.mean += probabilities[i] * k / rates[i];
        second += probabilities[i] * k * (k + 1.0) / (rates[i] * rates[i]);
    }
    st.variance = second - st.mean * st.mean;
    st.cv = std::sqrt(st.variance) / st.mean;
    st.moments.assign(n, 0.0);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const std::vector<double> m = phase_families::erlangMoments(phases[i], rates[i], n);
        // Raw moments of a mixture are the probability-weighted sums of the branch moments.
        for (unsigned int r = 0; r < n; ++r) st.moments[r] += probabilities[i] * m[r];
    }
    return st;
}

// ---- families: weibull, gamma, chisquare, beta, pearsonV, pearsonVI, geometric, hypogeometric, triangular ----

namespace {
namespace shape {


// Messages of the Weibull, gamma, chi-square, beta, Pearson, geometric and triangular families.
const char* const kHypoFormatMsg = "Output format not supported.";
const char* const kWeibullStaticMsg = "Invalid parameter for Weibull distribution.";
const char* const kWeibullMsg = "Invalid parameter for weibull distribution";
const char* const kGammaMsg = "Invalid parameters for gamma distribution.";
const char* const kBetaMsg = "Invalid parameter for beta distribution";
const char* const kPearsonVMsg = "Invalid parameters for Pearson V distribution.";
const char* const kPearsonVIMsg = "Invalid parameters for Pearson VI distribution.";
const char* const kGeometricMsg = "Invalid parameter for Geometric distribution.";
const char* const kHypoGeometricMsg = "Invalid parameter for HypoGeometric distribution.";
const char* const kTriangularMsg = "Invalid parameters for triangular distribution.";
const char* const kNoCdfMsg = "Not implemented!";
const char* const kNotSupportedMsg = "Not supported!";
const char* const kGeometricMomentsMsg =
    "For geometric distribution only computation of first moment is supported.";
const char* const kTriangularMomentsMsg =
    "For triangular distribution only computation of first moment is supported.";

// The Weibull quantile takes u at most this close to 1, so u = 1 stays finite.
const double kWeibullMaxU = 0.999999;

// Shape and scale parameters: strictly positive and finite (NaN fails).
bool positive(double v) { return v > 0 && std::isfinite(v); }
// Success probability of a geometric phase: 0 < p <= 1 (NaN fails).
bool successProbability(double p) { return p > 0 && p <= 1; }
// Triangle a < c < b with finite end points (so c is finite as well).
bool triangle(double a, double b, double c) {
    // Strict order: a mode equal to either end (a right-angled triangle) is refused.
    return std::isfinite(a) && std::isfinite(b) && a < c && c < b;
}


void checkWeibull(double alpha, double beta, const char* message) {
    // The message is passed in because the objects and the static functions report Weibull errors
    // with different texts.
    if (!positive(alpha) || !positive(beta)) fail(__LINE__, message);
}
void checkGamma(double alpha, double beta) {
    if (!positive(alpha) || !positive(beta)) fail(__LINE__, kGammaMsg);
}
// Zero degrees of freedom is refused; an unsigned count cannot be negative.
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
// Every phase probability must lie in (0, 1]. An empty list passes this check.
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
    // Example a = 2, b = 1, x = 1: 1 times 1 times e^-1 / Gamma(2) = 0.3679.
    const double direct = std::pow(b, -a) * std::pow(x, a - 1.0) * std::exp(-x / b) / gamma_function(a);
    // A zero result is also sent to the logarithmic form, because it may be an underflow of one
    // factor rather than a true 0.
    if (std::isfinite(direct) && direct != 0.0) return direct;
    return std::exp((a - 1.0) * std::log(x) - x / b - a * std::log(b) - std::lgamma(a));
}

// The largest double below 1. The quantiles of the unbounded families take u = 1
// as this value, so the extreme draws of a correlated model map to large finite
// values (AS 91 itself is meaningless at u = 1).
const double kBelowOne = std::nextafter(1.0, 0.0);

// Chi-square quantile with v degrees of freedom (AS 91).
double chiSquareQuantile(double u, double v) { return as::ppchi2(std::min(u, kBelowOne), v); }

// (1 - p)^n for a count n >= 0, as exp(n ln(1 - p)): 1 - p itself would carry a
// rounding error that the power multiplies by n. p = 1 leaves nothing beyond 0.
double geometricTail(double p, double n) {
    // p = 1 puts all mass on the first count, so the tail beyond n >= 1 is 0, while 0^0 counts as
    // 1. Otherwise, for example p = 0.5 and n = 3, the result is exp(3 ln 0.5) = 0.125.
    if (p == 1.0) return n == 0.0 ? 1.0 : 0.0;
    return std::exp(n * std::log1p(-p));
}


// One parameter of a written form: its parameter-file key, its XML tag and its text.
struct Field {
    // key is the parameter-file name and tag the XML name; they differ for some families (alpha
    // against shape, for instance).
    const char* key;
    const char* tag;
    std::string text;
};

// The parameter-file text (format 0) or the <dist> element (format 1) of a family
// whose parameter-file keys may differ from its XML tags.
std::string writtenForm(tarvex::format f, dist_type type, const char* element,
                        const std::vector<Field>& fields) {
    // The format is checked first, so no fields are built for an unsupported one.
    if (f != FORMAT_INI && f != FORMAT_XML) fail(__LINE__, kFormatMsg);
    Fields named;
    // Each field takes its key or its tag according to the format and keeps its text.
    for (const Field& field : fields) named.emplace_back(f == FORMAT_INI ? field.key : field.tag, field.text);
    return f == FORMAT_INI ? iniForm(type, named) : xmlForm(element, named);
}

}  // namespace shape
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
// The object uses the lower-case message; the static functions use kWeibullStaticMsg.
void Weibull::paramCheck() { shape::checkWeibull(alpha, beta, shape::kWeibullMsg); }

void Weibull::setAlpha(double a) {
    shape::checkWeibull(a, beta, shape::kWeibullMsg);
    alpha = a;
}

void Weibull::setBeta(double b) {
    shape::checkWeibull(alpha, b, shape::kWeibullMsg);
    beta = b;
}

std::string Weibull::toString(tarvex::format f) {
    // Key/value keys alpha and beta; XML tags shape and scale, the same tags the XML loader reads.
    return shape::writtenForm(f, type, "weibulldist",
                              {{"alpha", "shape", fixed6(alpha)},
                               {"beta", "scale", fixed6(beta)}});
}

double Weibull::weibull_pdf(double x, double alpha, double beta) {
    shape::checkWeibull(alpha, beta, shape::kWeibullStaticMsg);
    // x = 0 also gives 0, including for alpha < 1, where the formula would be infinite.
    if (x <= 0) return 0.0;
    // Example alpha = 2, beta = 1, x = 1: 2 times 1 times 1 times e^-1 = 0.7358.
    return alpha * std::pow(beta, -alpha) * std::pow(x, alpha - 1.0) * std::exp(-std::pow(x / beta, alpha));
}

double Weibull::weibull_cdf(double x, double alpha, double beta) {
    shape::checkWeibull(alpha, beta, shape::kWeibullStaticMsg);
    if (x <= 0) return 0.0;
    // 1 - e^-t computed as -expm1(-t), which keeps precision for small t. At x = beta the result
    // is 1 - e^-1 = 0.6321.
    return -std::expm1(-std::pow(x / beta, alpha));
}

double Weibull::weibull_inverse_cdf(double u, double alpha, double beta) {
    checkProbability(u);
    shape::checkWeibull(alpha, beta, shape::kWeibullStaticMsg);
    // Capping u keeps the quantile finite at u = 1; the largest result is beta times
    // 13.8155^(1/alpha).
    if (u > shape::kWeibullMaxU) u = shape::kWeibullMaxU;
    // Inverse of the distribution function: x = beta (-ln(1 - u))^(1/alpha). u = 0.6321 returns
    // beta.
    return beta * std::pow(-std::log1p(-u), 1.0 / alpha);
}

double Weibull::weibull_ccdf(double x, double alpha, double beta) {
    return 1.0 - weibull_cdf(x, alpha, beta);
}

DistStats Weibull::weibull_stats(double alpha, double beta, unsigned int n) {
    shape::checkWeibull(alpha, beta, shape::kWeibullMsg);
    DistStats s;
    // Gamma(1 + 1/alpha) scales both the mean and the variance.
    const double g1 = gamma_function(1.0 / alpha + 1.0);
    s.mean = g1 * beta;
    s.variance = (gamma_function(2.0 / alpha + 1.0) - g1 * g1) * beta * beta;
    s.cv = std::sqrt(s.variance) / s.mean;
    // Skewness and kurtosis are not computed for this family and stay 0.
    s.moments.reserve(n);
    for (unsigned int r = 1; r <= n; ++r) {
        // E[X^r] = beta^r Gamma(1 + r/alpha). For alpha = 1 this is the exponential value r!
        // beta^r.
        s.moments.push_back(std::pow(beta, static_cast<double>(r)) * gamma_function(r / alpha + 1.0));
    }
    return s;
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
void Gamma::paramCheck() { shape::checkGamma(alpha, beta); }

void Gamma::setAlpha(double a) {
    shape::checkGamma(a, beta);
    alpha = a;
}

void Gamma::setBeta(double b) {
    shape::checkGamma(alpha, b);
    beta = b;
}

// Key/value keys alpha and beta; XML tags shape and scale.
std::string Gamma::toString(tarvex::format f) {
    return shape::writtenForm(f, type, "gammadist",
                              {{"alpha", "shape", fixed6(alpha)},
                               {"beta", "scale", fixed6(beta)}});
}

double Gamma::gamma_pdf(double x, double alpha, double beta) {
    shape::checkGamma(alpha, beta);
    if (x <= 0) return 0.0;
    return shape::gammaDensity(x, alpha, beta);
}

double Gamma::gamma_cdf(double x, double alpha, double beta) {
    shape::checkGamma(alpha, beta);
    if (std::isnan(x)) return x;
    if (x < 0) return 0.0;
    if (std::isinf(x)) return 1.0;
    // The regularised lower incomplete gamma function of the standard gamma law, evaluated at
    // x/beta.
    return as::gammad(x / beta, alpha);
}

double Gamma::gamma_inverse_cdf(double u, double alpha, double beta) {
    shape::checkGamma(alpha, beta);
    checkProbability(u);
    // If Y is chi-square with 2 alpha degrees of freedom, Y beta/2 is gamma with shape alpha and
    // scale beta. Example alpha = 1, beta = 1, u = 0.5: the chi-square median 1.3863 halves to ln
    // 2 = 0.6931.
    return shape::chiSquareQuantile(u, 2.0 * alpha) * beta / 2.0;
}

double Gamma::gamma_ccdf(double x, double alpha, double beta) {
    return 1.0 - gamma_cdf(x, alpha, beta);
}

DistStats Gamma::gamma_stats(double alpha, double beta, unsigned int n) {
    shape::checkGamma(alpha, beta);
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
        // Example alpha = 2, beta = 3: 6, then 6 times 3 times 3 = 54, which is the variance 18
        // plus the squared mean 36.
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
void ChiSquare::paramCheck() { shape::checkChiSquare(k); }

void ChiSquare::setK(unsigned int newK) {
    shape::checkChiSquare(newK);
    k = newK;
}

std::string ChiSquare::toString(tarvex::format f) {
    // The key/value key is k and the XML tag is deg.
    return shape::writtenForm(f, type, "chisquaredist", {{"k", "deg", std::to_string(k)}});
}

double ChiSquare::chi2_pdf(double x, unsigned int k) {
    shape::checkChiSquare(k);
    if (x <= 0) return 0.0;
    // Chi-square with k degrees of freedom is a gamma law of shape k/2 and scale 2.
    return shape::gammaDensity(x, k / 2.0, 2.0);
}

double ChiSquare::chi2_cdf(double x, unsigned int k) {
    shape::checkChiSquare(k);
    if (std::isnan(x)) return x;
    if (x <= 0) return 0.0;
    if (std::isinf(x)) return 1.0;
    // Same incomplete gamma function as the gamma law, with shape k/2 at x/2.
    return as::gammad(x / 2.0, k / 2.0);
}

double ChiSquare::chi2_inverse_cdf(double u, unsigned int k) {
    checkProbability(u);
    shape::checkChiSquare(k);
    // Passed on as a double to the shared quantile, which caps u just below 1.
    return shape::chiSquareQuantile(u, static_cast<double>(k));
}

double ChiSquare::chi2_ccdf(double x, unsigned int k) { return 1.0 - chi2_cdf(x, k); }

DistStats ChiSquare::chi2_stats(unsigned int k, unsigned int n) {
    shape::checkChiSquare(k);
    const double kk = static_cast<double>(k);
    DistStats s;
    s.mean = kk;
    s.variance = 2.0 * kk;
    s.skewness = std::sqrt(8.0 / kk);
    // sqrt(2k)/k, which equals sqrt(2/k).
    s.cv = std::sqrt(2.0 * kk) / kk;
    s.kurtosis = 12.0 / kk;
    s.moments.reserve(n);
    double m = 1.0;
    for (unsigned int r = 1; r <= n; ++r) {
        // E[X^r] = k (k + 2) ... (k + 2r - 2). Example k = 3: 3, then 15.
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
// Only the density, statistics and drawing are available for the beta law; the distribution
// function, its complement and the quantile throw.
double Beta::evalCDF(double) { throw Exception(kModule, __LINE__, shape::kNoCdfMsg); }
double Beta::evalInverseCDF(double) { throw Exception(kModule, __LINE__, kNotImplementedMsg); }
double Beta::evalCCDF(double) { throw Exception(kModule, __LINE__, shape::kNoCdfMsg); }
DistStats Beta::getProperties(unsigned int n) { return beta_stats(alpha1, alpha2, n); }
void Beta::paramCheck() { shape::checkBeta(alpha1, alpha2); }

void Beta::setAlpha1(double a) {
    shape::checkBeta(a, alpha2);
    alpha1 = a;
}

void Beta::setAlpha2(double b) {
    shape::checkBeta(alpha1, b);
    alpha2 = b;
}

std::string Beta::toString(tarvex::format f) {
    return shape::writtenForm(f, type, "betadist",
                              {{"alpha1", "alpha1", fixed6(alpha1)},
                               {"alpha2", "alpha2", fixed6(alpha2)}});
}

double Beta::beta_pdf(double x, double alpha1, double alpha2) {
    shape::checkBeta(alpha1, alpha2);
    // The open interval is used, so the ends get 0 even where the formula would be infinite (shape
    // below 1).
    if (x <= 0 || x >= 1) return 0.0;
    return std::pow(x, alpha1 - 1.0) * std::pow(1.0 - x, alpha2 - 1.0) / beta_function(alpha1, alpha2);
}

DistStats Beta::beta_stats(double alpha1, double alpha2, unsigned int n) {
    shape::checkBeta(alpha1, alpha2);
    const double a = alpha1, b = alpha2, s1 = a + b;
    DistStats s;
    s.mean = a / s1;
    s.variance = a * b / (s1 * s1 * (s1 + 1.0));
    // Skewness is positive when alpha2 > alpha1; the kurtosis below is excess kurtosis.
    s.skewness = 2.0 * (b - a) * std::sqrt(s1 + 1.0) / ((s1 + 2.0) * std::sqrt(a * b));
    s.cv = std::sqrt(s.variance) / s.mean;
    s.kurtosis = 6.0 * ((a - b) * (a - b) * (s1 + 1.0) - a * b * (s1 + 2.0)) /
                 (a * b * (s1 + 2.0) * (s1 + 3.0));
    // E[X^r] = B(a + r, b) / B(a, b) = prod over i < r of (a + i) / (a + b + i).
    s.moments.reserve(n);
    double m = 1.0;
    for (unsigned int r = 1; r <= n; ++r) {
        // Example a = 2, b = 3: 2/5 = 0.4, then 0.4 times 3/6 = 0.2.
        m *= (a + (r - 1)) / (s1 + (r - 1));
        s.moments.push_back(m);
    }
    return s;
}

// Pearson type V

PearsonV::PearsonV(double shapeParam, double scaleParam) : alpha(shapeParam), beta(scaleParam) {
    type = DIST_PEARSONV;
    paramCheck();
}

double PearsonV::generateVariate() { return rng->pearsonV(alpha, beta); }
double PearsonV::evalPDF(double x) { return pearsonV_pdf(x, alpha, beta); }
// Only the density and drawing work for Pearson V; the distribution function, complement, quantile
// and statistics throw.
double PearsonV::evalCDF(double) { throw Exception(kModule, __LINE__, shape::kNoCdfMsg); }
double PearsonV::evalInverseCDF(double) {
    throw Exception(kModule, __LINE__, kNotImplementedMsg);
}
double PearsonV::evalCCDF(double) { throw Exception(kModule, __LINE__, shape::kNoCdfMsg); }
DistStats PearsonV::getProperties(unsigned int) {
    throw Exception(kModule, __LINE__, kNotImplementedMsg);
}
void PearsonV::paramCheck() { shape::checkPearsonV(alpha, beta); }

void PearsonV::setAlpha(double a) {
    shape::checkPearsonV(a, beta);
    alpha = a;
}

void PearsonV::setBeta(double b) {
    shape::checkPearsonV(alpha, b);
    beta = b;
}

std::string PearsonV::toString(tarvex::format f) {
    return shape::writtenForm(f, type, "pearson5dist",
                              {{"alpha", "alpha", fixed6(alpha)},
                               {"beta", "beta", fixed6(beta)}});
}

double PearsonV::pearsonV_pdf(double x, double alpha, double beta) {
    shape::checkPearsonV(alpha, beta);
    if (x <= 0) return 0.0;
    // Density x^-(alpha+1) e^(-beta/x) beta^alpha / Gamma(alpha). Example alpha = beta = x = 1:
    // e^-1 = 0.3679.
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
// Only the density and drawing work for Pearson VI; the distribution function, complement,
// quantile and statistics throw.
double PearsonVI::evalCDF(double) { throw Exception(kModule, __LINE__, shape::kNoCdfMsg); }
double PearsonVI::evalInverseCDF(double) {
    throw Exception(kModule, __LINE__, kNotImplementedMsg);
}
double PearsonVI::evalCCDF(double) { throw Exception(kModule, __LINE__, shape::kNoCdfMsg); }
DistStats PearsonVI::getProperties(unsigned int) {
    throw Exception(kModule, __LINE__, kNotImplementedMsg);
}
void PearsonVI::paramCheck() { shape::checkPearsonVI(alpha1, alpha2, beta); }

void PearsonVI::setAlpha1(double a) {
    shape::checkPearsonVI(a, alpha2, beta);
    alpha1 = a;
}

void PearsonVI::setAlpha2(double b) {
    shape::checkPearsonVI(alpha1, b, beta);
    alpha2 = b;
}

void PearsonVI::setBeta(double b) {
    shape::checkPearsonVI(alpha1, alpha2, b);
    beta = b;
}

std::string PearsonVI::toString(tarvex::format f) {
    return shape::writtenForm(f, type, "pearson6dist",
                              {{"alpha1", "alpha1", fixed6(alpha1)},
                               {"alpha2", "alpha2", fixed6(alpha2)},
                               {"beta", "beta", fixed6(beta)}});
}

double PearsonVI::pearsonVI_pdf(double x, double alpha1, double alpha2, double beta) {
    shape::checkPearsonVI(alpha1, alpha2, beta);
    if (x <= 0) return 0.0;
    // The density of the scaled variable y = x/beta, divided by beta. Example alpha1 = alpha2 =
    // beta = 1 and x = 1: 1/(1 times B(1, 1) times 4) = 0.25.
    const double y = x / beta;
    const double direct =
        std::pow(y, alpha1 - 1.0) / (beta * beta_function(alpha1, alpha2) * std::pow(1.0 + y, alpha1 + alpha2));
    if (std::isfinite(direct) && direct != 0.0) return direct;
    // The powers overflow for large shapes or arguments; the same density from logarithms.
    const double logB = std::lgamma(alpha1) + std::lgamma(alpha2) - std::lgamma(alpha1 + alpha2);
    // log B(a1, a2) is formed from lgamma, and log1p keeps precision for small y.
    return std::exp((alpha1 - 1.0) * std::log(y) - std::log(beta) - logB - (alpha1 + alpha2) * std::log1p(y));
}

// Geometric

Geometric::Geometric(double prob) : p(prob) {
    type = DIST_GEOMETRIC;
    paramCheck();
}

double Geometric::generateVariate() { return rng->geometric(p); }

// Probability of count floor(x) on the support 1, 2, ...: p (1 - p)^(n - 1). Example p = 0.5, x =
// 3: 0.5 times 0.25 = 0.125; x = 3.7 gives the same.
double Geometric::evalPDF(double x) {
    if (std::isnan(x)) return x;
    if (x < 1) return 0.0;
    // The count is kept as a double: no wrapping for arguments beyond 2^32.
    return p * shape::geometricTail(p, std::floor(x) - 1.0);
}

// P(N <= floor(x)) = 1 - (1 - p)^floor(x). Example p = 0.5, x = 2.7: 1 - 0.25 = 0.75.
double Geometric::evalCDF(double x) {
    if (std::isnan(x)) return x;
    if (x < 1) return 0.0;
    return 1.0 - shape::geometricTail(p, std::floor(x));
}

double Geometric::evalInverseCDF(double u) {
    checkProbability(u);
    if (p == 1.0) return 1.0;  // all mass at the count 1
    u = std::min(u, shape::kBelowOne);  // a count in the support, also for u = 1
    // The smallest count n with 1 - (1 - p)^n >= u.
    double n = std::max(1.0, std::ceil(std::log1p(-u) / std::log1p(-p)));
    if (std::isfinite(n)) {
        // The quotient of logarithms can land one ulp beside a whole number; settle
        // the count against the distribution function itself.
        if (n > 1.0 && 1.0 - shape::geometricTail(p, n - 1.0) >= u) n -= 1.0;
        else if (1.0 - shape::geometricTail(p, n) < u) n += 1.0;
    }
    return n;
}

double Geometric::evalCCDF(double x) { return 1.0 - evalCDF(x); }

std::string Geometric::toString(tarvex::format f) {
    return shape::writtenForm(f, type, "geometric", {{"p", "p", fixed6(p)}});
}

DistStats Geometric::getProperties(unsigned int n) {
    // Unlike the continuous families, which warn, asking for more than one moment throws here.
    if (n > 1) throw Exception(kModule, __LINE__, shape::kGeometricMomentsMsg);
    DistStats s;
    s.mean = 1.0 / p;
    s.variance = (1.0 - p) / (p * p);
    s.skewness = (2.0 - p) / std::sqrt(1.0 - p);
    s.cv = std::sqrt(s.variance) / s.mean;
    // Excess kurtosis p^2/(1 - p) + 6. Example p = 0.5: mean 2, variance 2.
    s.kurtosis = p * p / (1.0 - p) + 6.0;
    if (n == 1) s.moments.push_back(s.mean);
    return s;
}

void Geometric::paramCheck() {
    // The range (0, 1] is checked through successProbability, so 0, negative values and NaN are
    // refused.
    if (!shape::successProbability(p)) throw Exception(kModule, __LINE__, shape::kGeometricMsg);
}

void Geometric::setP(double newP) {
    if (!shape::successProbability(newP)) throw Exception(kModule, __LINE__, shape::kGeometricMsg);
    p = newP;
}

// HypoGeometric

HypoGeometric::HypoGeometric(std::vector<double> probs) : p(std::move(probs)) {
    type = DIST_HYPOGEOMETRIC;
    paramCheck();
}

double HypoGeometric::generateVariate() { return rng->hypogeometric(p); }
// Only drawing is supported for this family; the density and the distribution functions throw.
double HypoGeometric::evalPDF(double) { throw Exception(kModule, __LINE__, shape::kNotSupportedMsg); }
double HypoGeometric::evalCDF(double) { throw Exception(kModule, __LINE__, shape::kNotSupportedMsg); }
double HypoGeometric::evalInverseCDF(double) {
    throw Exception(kModule, __LINE__, shape::kNotSupportedMsg);
}
double HypoGeometric::evalCCDF(double) { throw Exception(kModule, __LINE__, shape::kNotSupportedMsg); }

std::string HypoGeometric::toString(tarvex::format f) {
    // Only the key/value form exists. Example p = {0.5, 0.25} gives "phases = 2" and "p = 0.500000
    // 0.250000 " after the distribution line.
    if (f != FORMAT_INI) throw Exception(kModule, __LINE__, shape::kHypoFormatMsg);
    std::string out = "distribution = " + getDistType(type) + "\n";
    out += "phases = " + std::to_string(p.size()) + "\n";
    out += "p = ";
    for (double q : p) out += fixed6(q) + " ";
    out += "\n";
    return out;
}

double HypoGeometric::getMean() const {
    double mean = 0.0;
    // The mean of a sum of geometric counts: sum 1/p, so {0.5, 0.25} gives 2 + 4 = 6.
    for (double q : p) mean += 1.0 / q;
    return mean;
}

DistStats HypoGeometric::getProperties(unsigned int n) {
    // Shares the geometric message for more than one moment.
    if (n > 1) throw Exception(kModule, __LINE__, shape::kGeometricMomentsMsg);
    DistStats s;
    s.mean = getMean();  // variance, skewness, cv and kurtosis are not computed (0)
    if (n == 1) s.moments.push_back(s.mean);
    return s;
}

void HypoGeometric::paramCheck() { shape::checkHypoGeometric(p); }

void HypoGeometric::setP(std::vector<double> newP) {
    shape::checkHypoGeometric(newP);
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
void Triangular::paramCheck() { shape::checkTriangular(a, b, c); }

void Triangular::setA(double newA) {
    shape::checkTriangular(newA, b, c);
    a = newA;
}

void Triangular::setB(double newB) {
    shape::checkTriangular(a, newB, c);
    b = newB;
}

void Triangular::setC(double newC) {
    shape::checkTriangular(a, b, newC);
    c = newC;
}

std::string Triangular::toString(tarvex::format f) {
    return shape::writtenForm(f, type, "triangulardist",
                              {{"a", "a", fixed6(a)},
                               {"b", "b", fixed6(b)},
                               {"c", "c", fixed6(c)}});
}

double Triangular::triangular_pdf(double x, double a, double b, double c) {
    shape::checkTriangular(a, b, c);
    // Rising edge from a to c, falling edge from c to b; at the mode both give 2/(b - a). Example
    // a = 0, b = 2, c = 1, x = 0.5: density 0.5.
    if (x >= a && x <= c) return 2.0 * (x - a) / ((b - a) * (c - a));
    if (x > c && x <= b) return 2.0 * (b - x) / ((b - a) * (b - c));
    // NaN is returned unchanged; every other x outside [a, b] gives 0.
    return std::isnan(x) ? x : 0.0;
}

double Triangular::triangular_cdf(double x, double a, double b, double c) {
    shape::checkTriangular(a, b, c);
    if (std::isnan(x)) return x;
    if (x < a) return 0.0;
    // Example a = 0, b = 2, c = 1 and x = 0.5: 0.25/2 = 0.125; at the mode F = (c - a)/(b - a) =
    // 0.5.
    if (x <= c) return (x - a) * (x - a) / ((b - a) * (c - a));
    if (x <= b) return 1.0 - (b - x) * (b - x) / ((b - a) * (b - c));
    return 1.0;
}

double Triangular::triangular_inverse_cdf(double u, double a, double b, double c) {
    checkProbability(u);
    shape::checkTriangular(a, b, c);
    // The branch is chosen by comparing u with F(c) = (c - a)/(b - a). Example a = 0, b = 2, c = 1
    // and u = 0.25: sqrt(0.25 times 2 times 1) = 0.7071.
    if (u <= (c - a) / (b - a)) return a + std::sqrt(u * (b - a) * (c - a));
    return b - std::sqrt((1.0 - u) * (b - a) * (b - c));
}

double Triangular::triangular_ccdf(double x, double a, double b, double c) {
    return 1.0 - triangular_cdf(x, a, b, c);
}

DistStats Triangular::triangular_stats(double a, double b, double c, unsigned int n) {
    shape::checkTriangular(a, b, c);
    // q sets both the variance q/18 and the skewness denominator. Example a = 0, b = 2, c = 1: q =
    // 3, variance 1/6, skewness 0 for the symmetric triangle.
    const double q = a * a + b * b + c * c - a * b - a * c - b * c;
    DistStats s;
    s.mean = (a + b + c) / 3.0;
    s.variance = q / 18.0;
    s.skewness = 1.4142135623730951 * (a + b - 2.0 * c) * (2.0 * a - b - c) * (a - 2.0 * b + c) /
                 (5.0 * std::pow(q, 1.5));
    s.cv = std::sqrt(s.variance) / s.mean;
    s.kurtosis = -0.6;
    // Only the first moment is filled in; more than one only produces a warning.
    if (n >= 1) s.moments.push_back(s.mean);
    if (n > 1) libtarvex_warning(kModule, __LINE__, shape::kTriangularMomentsMsg);
    return s;
}

// ---- loading distributions and the distribution process ----

namespace {
namespace loading {

// Messages of the readers and of the distribution process.
const char* const kNotDistributionMsg = "Not a distribution.";
const char* const kUnsupportedMsg = "Unsupported distribution.";
const char* const kHyperExpSumMsg = "Sum of initial probabilities for Hyper-Exponential must equal 1.";
const char* const kHyperExpDimMsg = "Dimensions for Hyper-Exponential vectors do not match.";
const char* const kHyperErlangSumMsg = "Sum of initial probabilities for Hyper-Erlang must equal 1.";
const char* const kHyperErlangDimMsg = "Dimensions for Hyper-Erlang vectors do not match.";
// Parameter messages of the families, for values the reader refuses before
// the family sees them.

const char* const kUnsupportedFormatMsg = "Unsupported Format.";
const char* const kMissingFamilyMsg = "Key distribution does not exist.";
const char* const kJointMomentsMsg = "Computation of Joint Moments not supported for Distribution.";
const char* const kRangeMsg = "Invalid range for distribution.";

// The key/value form rescales hyper-Erlang probabilities further than this
// from 1 and refuses hyper-exponential ones; the XML form accepts hyper-Erlang
// probabilities within the family's own tolerance.
const double kKeyValueSumTolerance = 0.005;
// The XML reader demands the same 1e-5 as the hyper-Erlang family itself.
const double kXmlHyperErlangSumTolerance = 0.00001;

// An exponential law is tabulated from here when the range starts at 0 or below.
const double kExponentialTableStart = 0.0001;
// 1000 intervals give about 1001 tabulated points, depending on how the steps round.
const double kTableIntervals = 1000.0;


// Key/value form.

double realKey(const Config* c, const char* key, double fallback) {
    // An absent key takes the fallback; a present key is parsed by the configuration.
    return c->existsKey(key) ? c->getValueAsDouble(key) : fallback;
}

int intKey(const Config* c, const char* key, int fallback) {
    return c->existsKey(key) ? c->getValueAsInt(key) : fallback;
}

std::vector<double> realList(const std::string& text) {
    std::vector<double> out;
    // The list is split on blanks, which is the layout realList in the written forms produces.
    for (const std::string& piece : splitString(text, ' ')) out.push_back(toDouble(piece));
    return out;
}

std::vector<int> intList(const std::string& text) {
    std::vector<int> out;
    for (const std::string& piece : splitString(text, ' ')) out.push_back(toInt(piece));
    return out;
}

std::vector<double> realListKey(const Config* c, const char* key) {
    return c->existsKey(key) ? realList(c->getValue(key)) : std::vector<double>();
}

std::vector<int> intListKey(const Config* c, const char* key) {
    return c->existsKey(key) ? intList(c->getValue(key)) : std::vector<int>();
}

// A phase or degree count; a count below 1 is refused with the family's message.
unsigned int count(int value, const char* message) {
    // Refuses 0 and negative counts before the cast, which would otherwise turn -1 into a huge
    // unsigned value.
    if (value < 1) fail(__LINE__, message);
    return static_cast<unsigned int>(value);
}

std::vector<unsigned int> counts(const std::vector<int>& values, const char* message) {
    std::vector<unsigned int> out;
    out.reserve(values.size());
    for (int v : values) out.push_back(count(v, message));
    return out;
}

// Probabilities added in list order, starting at 0.
double sum(const std::vector<double>& values) {
    // Simple left-to-right addition; an empty list gives 0.
    double s = 0.0;
    for (double v : values) s += v;
    return s;
}

Dist* fromKeyValue(const Config* c, dist_type family) {
    switch (family) {
        case DIST_DETERMINISTIC:
            // An absent val key gives a point mass at 0.
            return new Deterministic(realKey(c, "val", 0.0));
        case DIST_UNIFORM: {
            // Defaults a = 0 and b = 1, the unit interval.
            const double a = realKey(c, "a", 0.0);
            const double b = realKey(c, "b", 1.0);
            return new Uniform(a, b);
        }
        case DIST_EXPONENTIAL:
            return new Exponential(realKey(c, "rate", 1.0));
        case DIST_NORMAL: {
            const double mean = realKey(c, "mean", 0.0);
            const double var = realKey(c, "var", 1.0);
            // Checked before the square root; a negative or NaN variance would otherwise become a
            // NaN standard deviation.
            if (!(var >= 0.0)) fail(__LINE__, kNormalMsg);
            return new Normal(mean, std::sqrt(var));
        }
        case DIST_LOGNORMAL: {
            const double mu = realKey(c, "mu", 0.0);
            const double sigma2 = realKey(c, "sigma2", 1.0);
            // Same check as the normal variance, before taking the square root of sigma2.
            if (!(sigma2 >= 0.0)) fail(__LINE__, kLognormalMsg);
            return new Lognormal(mu, std::sqrt(sigma2));
        }
        case DIST_JOHNSON: {
            // Without a johnson key the family is SB, and each absent real parameter is 1.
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
            // count refuses fewer than 1 phase before the unsigned conversion; the constructor
            // then checks the rate.
            return new Erlang(count(phases, kErlangMsg), rate);
        }
        case DIST_HYPEREXPONENTIAL: {
            const long phases = intKey(c, "phases", 1);
            const std::vector<double> prob = realListKey(c, "prob");
            const std::vector<double> rates = realListKey(c, "rates");
            // The sum is checked only when prob is present; an absent list is empty and is refused
            // by the size test below.
            if (c->existsKey("prob") && !(std::fabs(sum(prob) - 1.0) <= kKeyValueSumTolerance)) {
                fail(__LINE__, kHyperExpSumMsg);
            }
            // Both lists must have the declared number of phases (default 1). Example: phases = 2,
            // prob = "0.4 0.6", rates = "1 3" passes.
            if (static_cast<long>(rates.size()) != phases || static_cast<long>(prob.size()) != phases) {
                fail(__LINE__, kHyperExpDimMsg);
            }
            return new HyperExponential(rates, prob);
        }
        case DIST_HYPOEXPONENTIAL:
            // An absent rates key gives an empty list, which the family refuses.
            return new HypoExponential(realListKey(c, "rates"));
        case DIST_HYPERERLANG: {
            const std::vector<int> phases = intListKey(c, "phases");
            const std::vector<double> rates = realListKey(c, "rates");
            std::vector<double> prob = realListKey(c, "prob");
            // Without a branches key the count is taken from the phases list, so the size test
            // then compares rates and prob with it.
            const long branches = intKey(c, "branches", static_cast<int>(phases.size()));
            if (c->existsKey("prob")) {
                const double s = sum(prob);
                // Only a positive, finite sum can be rescaled to 1; a negative
                // one would turn negative entries into positive probabilities.
                if (!std::isfinite(s) || !(s > 0.0)) fail(__LINE__, kHyperErlangSumMsg);
                if (std::fabs(s - 1.0) > kKeyValueSumTolerance) {
                    // Example: 0.5 and 0.6 sum to 1.1 and are rescaled to 0.4545 and 0.5455. Sums
                    // within 0.005 of 1 are passed on unchanged for the family's own check.
                    for (double& p : prob) p /= s;
                }
            }
            if (static_cast<long>(phases.size()) != branches || static_cast<long>(rates.size()) != branches ||
                static_cast<long>(prob.size()) != branches) {
                fail(__LINE__, kHyperErlangDimMsg);
            }
            // Phase counts are checked one by one before the family sees them.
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
            // Default success probability 0.5.
            return new Geometric(realKey(c, "p", 0.5));
        case DIST_HYPOGEOMETRIC:
            // An absent p key gives an empty list.
            return new HypoGeometric(realListKey(c, "p"));
        case DIST_TRIANGULAR: {
            const double a = realKey(c, "a", 0.0);
            const double b = realKey(c, "b", 1.0);
            // Named cc so that it does not shadow the configuration pointer c. Defaults give the
            // symmetric triangle on [0, 1].
            const double cc = realKey(c, "c", 0.5);
            return new Triangular(a, b, cc);
        }
        case DIST_CHISQUARE:
            // Default of 2 degrees of freedom; fewer than 1 is refused before the unsigned
            // conversion.
            return new ChiSquare(count(intKey(c, "k", 2), kChiSquareMsg));
    }
    // Reached only for a family value outside the switch cases.
    fail(__LINE__, "Unknown distribution");
}

// XML form.

const char* const kXmlFamilies[] = {"uniformdist",     "expodist",    "normaldist", "lognormaldist",
                                    "johnsondist",     "erlangdist",  "hypererlangdist",
                                    "weibulldist",     "gammadist",   "triangulardist", "chisquaredist"};

// A child that is present is read. childText assumes the child exists, so it is only called after
// hasChild.
bool hasChild(const XMLElement* e, const char* tag) { return e->getChildElement(tag) != nullptr; }

std::string childText(const XMLElement* e, const char* tag) { return e->getChildElement(tag)->getValue(); }

// An absent tag takes the fallback, as in the key/value reader.
double realChild(const XMLElement* e, const char* tag, double fallback) {
    return hasChild(e, tag) ? toDouble(childText(e, tag)) : fallback;
}

int intChild(const XMLElement* e, const char* tag, int fallback) {
    return hasChild(e, tag) ? toInt(childText(e, tag)) : fallback;
}

// Tags are tested in turn; one that matches none of the earlier tests is read as chisquaredist, so
// callers pass only entries of kXmlFamilies.
Dist* fromXml(const XMLElement* f, const std::string& tag) {
    if (tag == "uniformdist") {
        const double a = realChild(f, "a", 0.0);
        const double b = realChild(f, "b", 1.0);
        return new Uniform(a, b);
    }
    if (tag == "expodist") {
        double rate = 1.0;
        // The XML form carries the mean: mean 0.25 becomes rate 4. A mean of 0, a negative one or
        // NaN is refused before the division.
        if (hasChild(f, "mean")) {
            const double mean = toDouble(childText(f, "mean"));
            if (!(mean > 0.0)) fail(__LINE__, kExponentialMsg);
            rate = 1.0 / mean;
        }
        return new Exponential(rate);
    }
    if (tag == "normaldist") {
        const double mean = realChild(f, "mean", 0.0);
        // The XML form carries the standard deviation directly, so no square root is taken here.
        const double sd = realChild(f, "std", 1.0);
        return new Normal(mean, sd);
    }
    if (tag == "lognormaldist") {
        const double mu = realChild(f, "mu", 0.0);
        const double sigma = realChild(f, "sigma", 1.0);
        return new Lognormal(mu, sigma);
    }
    if (tag == "johnsondist") {
        // Same defaults as the key/value reader: family SB, each parameter 1. Note that location
        // is xi and scale is lambda.
        const dist_johnson_family jf = hasChild(f, "type") ? Johnson::getJohnsonType(childText(f, "type")) : JOHNSON_SB;
        const double gamma = realChild(f, "shape1", 1.0);
        const double delta = realChild(f, "shape2", 1.0);
        const double xi = realChild(f, "location", 1.0);
        const double lambda = realChild(f, "scale", 1.0);
        return new Johnson(gamma, delta, lambda, xi, jf);
    }
    if (tag == "erlangdist") {
        const int phases = intChild(f, "phases", 1);
        const double rate = realChild(f, "rate", 1.0);
        // count refuses fewer than 1 phase before the conversion.
        return new Erlang(count(phases, kErlangMsg), rate);
    }
    if (tag == "hypererlangdist") {
        // Absent lists are empty; if all three are absent, the sizes match and the family refuses
        // the zero sum.
        const std::vector<double> prob = hasChild(f, "prob") ? realList(childText(f, "prob")) : std::vector<double>();
        const std::vector<int> phases = hasChild(f, "phases") ? intList(childText(f, "phases")) : std::vector<int>();
        const std::vector<double> rates =
            hasChild(f, "rates") ? realList(childText(f, "rates")) : std::vector<double>();
        // No rescaling here: the sum must be within the family's tolerance
        // (which also refuses a sum of 0, a negative or a non-finite one).
        if (hasChild(f, "prob") && !(std::fabs(sum(prob) - 1.0) <= kXmlHyperErlangSumTolerance)) {
            fail(__LINE__, kHyperErlangSumMsg);
        }
        // All three lists must have the same length; the branch count is that length.
        if (phases.size() != rates.size() || phases.size() != prob.size()) fail(__LINE__, kHyperErlangDimMsg);
        return new HyperErlang(counts(phases, kHyperErlangMsg), rates, prob);
    }
    if (tag == "weibulldist") {
        // Tags shape and scale, with defaults 1.
        const double alpha = realChild(f, "shape", 1.0);
        const double beta = realChild(f, "scale", 1.0);
        return new Weibull(alpha, beta);
    }
    if (tag == "gammadist") {
        const double alpha = realChild(f, "shape", 1.0);
        const double beta = realChild(f, "scale", 1.0);
        return new Gamma(alpha, beta);
    }
    if (tag == "triangulardist") {
        // Defaults give the symmetric triangle on [0, 1].
        const double a = realChild(f, "a", 0.0);
        const double b = realChild(f, "b", 1.0);
        const double c = realChild(f, "c", 0.5);
        return new Triangular(a, b, c);
    }
    // chisquaredist
    return new ChiSquare(count(intChild(f, "deg", 2), kChiSquareMsg));
}


}  // namespace loading
}  // namespace

Dist* loadDistribution(tarvex::Config* config) {
    // A null configuration is an error, but a configuration without a distribution key returns
    // nullptr, which the caller must test.
    if (config == nullptr) fail(__LINE__, loading::kNotDistributionMsg);
    if (!config->existsKey("distribution")) return nullptr;
    // An unknown keyword throws here, before any parameter is read.
    const dist_type family = Dist::getDistType(config->getValue("distribution"));
    return loading::fromKeyValue(config, family);
}

Dist* loadDistribution(tarvex::XMLConfig* document) {
    XMLElement* root = document == nullptr ? nullptr : document->getDocumentRoot();
    // The root must be a tarvex element with a dist child; anything else is refused as not a
    // distribution.
    if (root == nullptr || root->getTag() != "tarvex" || root->getChildElement("dist") == nullptr) {
        fail(__LINE__, loading::kNotDistributionMsg);
    }
    return loadDistribution(root->getChildElement("dist"));
}

Dist* loadDistribution(tarvex::XMLElement* element) {
    if (element == nullptr || element->getTag() != "dist") fail(__LINE__, loading::kNotDistributionMsg);
    // The first tag in list order that is present wins: a dist element holding both uniformdist
    // and gammadist yields the uniform law.
    for (const char* tag : loading::kXmlFamilies) {
        const XMLElement* family = element->getChildElement(tag);
        if (family != nullptr) return loading::fromXml(family, tag);
    }
    // A dist element without any of the listed family tags is refused.
    fail(__LINE__, loading::kUnsupportedMsg);
}

// ---------------------------------------------------------------------------
// DistProcess

DistProcess::DistProcess(tarvex::Dist* d) : Process(PROCESS_DIST, "Dist"), dist(nullptr) {
    // Takes ownership of d; the destructor deletes it. A null pointer is refused.
    if (d == nullptr) fail(__LINE__, loading::kNotDistributionMsg);
    dist = d;
}

DistProcess::DistProcess(std::string file, tarvex::format f) : Process(PROCESS_DIST, "Dist"), dist(nullptr) {
    // dist starts null, so the first load's replaceDist deletes nothing.
    load(file, f);
}

DistProcess::DistProcess(tarvex::Config* config) : Process(PROCESS_DIST, "Dist"), dist(nullptr) { load(config); }

DistProcess::DistProcess(tarvex::XMLConfig* document) : Process(PROCESS_DIST, "Dist"), dist(nullptr) {
    load(document);
}

// The process owns its distribution.
DistProcess::~DistProcess() { delete dist; }

// The old distribution is deleted before the pointer is replaced. The callers build fresh first,
// so a failed load never reaches this.
void DistProcess::replaceDist(tarvex::Dist* fresh) {
    delete dist;
    dist = fresh;
}

// Returns the name given to the base in the constructors, "Dist".
std::string DistProcess::getProcessDescription() { return typeName; }

void DistProcess::load(std::string file, tarvex::format f) {
    // Passes one callback per format, each handing the parsed configuration to the matching load
    // overload.
    loadModelFile(file, f, kModule, loading::kUnsupportedFormatMsg, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void DistProcess::load(tarvex::Config* config) {
    if (config == nullptr) fail(__LINE__, loading::kNotDistributionMsg);
    // A model key is optional, but if present it must name a distribution.
    if (config->existsKey("model") && config->getValue("model") != "distribution") {
        fail(__LINE__, loading::kNotDistributionMsg);
    }
    // The new distribution is complete before the old one goes, so a failed
    // load leaves the process as it was.
    Dist* fresh = loadDistribution(config);
    // A configuration without a distribution key yields nullptr from loadDistribution, and that is
    // refused here.
    if (fresh == nullptr) fail(__LINE__, loading::kMissingFamilyMsg);
    replaceDist(fresh);
}

// The XML loader throws rather than returning null, so no null test is needed before the
// replacement.
void DistProcess::load(tarvex::XMLConfig* document) { replaceDist(loadDistribution(document)); }

void DistProcess::save(std::string file, tarvex::format f) { saveModelFile(file, f, kModule); }

std::string DistProcess::toString(tarvex::format f) {
    // The model line is what load(Config*) accepts back; the distribution's own text follows.
    if (f == FORMAT_INI) return "model = distribution\n" + dist->toString(f) + "\n";
    if (f == FORMAT_XML) return dist->toString(f) + "\n";
    fail(__LINE__, kFormatMsg);
}

std::string DistProcess::getSummary() { return getSummary(0, 0, 0); }

// The three counts are not used. Families whose statistics throw (hyper-exponential, Pearson V and
// VI) make the summary throw too.
std::string DistProcess::getSummary(unsigned int, unsigned int, unsigned int) {
    std::string s = "Distribution: \n=============\n";
    s += toString(FORMAT_INI);
    s += "\n";
    // Zero moments are asked for; only the mean and variance are printed, with six decimals.
    const DistStats stats = dist->getProperties(0);
    s += "mean = " + fixed6(stats.mean) + "\n";
    s += "variance = " + fixed6(stats.variance) + "\n";
    return s;
}

// Example: from = 0, to = 3 with three moments available gives 1, m1, m2, m3. Order 0 is the
// constant 1.
std::vector<double> DistProcess::getMoments(unsigned int from, unsigned int to) const {
    const DistStats stats = dist->getProperties(to);
    std::vector<double> result;
    if (from == 0) {
        result.push_back(1.0);
        from = 1;
    }
    // Orders beyond the family's list are left out; the bound on the list size
    // also ends the loop when to is the largest unsigned value.
    for (std::size_t i = from; i <= to && i <= stats.moments.size(); ++i) result.push_back(stats.moments[i - 1]);
    return result;
}

// Joint moments are not available for a distribution process; each call throws.
Matrix DistProcess::getJointMoments(unsigned int, unsigned int) const {
    fail(__LINE__, loading::kJointMomentsMsg);
}

// Independent draws: the autocorrelation is 1 at lag 0 and 0 at every other lag, so from = 0, to =
// 3 gives 1, 0, 0, 0.
std::vector<double> DistProcess::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    // The wider loop variable cannot wrap past to, even when to is the largest unsigned value.
    for (unsigned long long lag = from; lag <= to; ++lag) result.push_back(lag == 0 ? 1.0 : 0.0);
    return result;
}

Distribution DistProcess::computeDistribution(double lo, double hi) {
    // Reversed or non-finite bounds are refused before any table is built.
    if (lo > hi || !std::isfinite(lo) || !std::isfinite(hi)) fail(__LINE__, loading::kRangeMsg);
    const bool onePoint = (lo == hi);
    // An exponential table starts at 0.0001 instead of 0 or below.
    if (dist->getType() == DIST_EXPONENTIAL && lo <= 0.0) lo = loading::kExponentialTableStart;
    // A one-point range keeps a single point even after the exponential start has moved lo.
    if (onePoint) hi = lo;
    const double step = (hi - lo) / loading::kTableIntervals;
    if (!std::isfinite(step)) fail(__LINE__, loading::kRangeMsg);

    Distribution result;
    result.cdf.reserve(static_cast<std::size_t>(loading::kTableIntervals) + 2);
    result.ccdf.reserve(static_cast<std::size_t>(loading::kTableIntervals) + 2);
    result.pdf.reserve(static_cast<std::size_t>(loading::kTableIntervals) + 2);
    // A point whose function throws is recorded as (0, 0), so the three lists stay the same
    // length.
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
        // A zero step (a single point) would loop without end, so the loop leaves after the first
        // point.
        if (step == 0.0) break;
        const double next = x + step;
        // A step below the spacing of doubles at x would never reach hi.
        if (!(next > x)) fail(__LINE__, loading::kRangeMsg);
        x = next;
    }
    return result;
}

// Forwards to the owned distribution, including its exceptions; the same holds for the complement
// and the density.
double DistProcess::evalCDF(double x) { return dist->evalCDF(x); }

double DistProcess::evalCCDF(double x) { return dist->evalCCDF(x); }

double DistProcess::evalPDF(double x) { return dist->evalPDF(x); }

// Sum of the log densities of the trace values; see compute_loglikelihood.
double DistProcess::computeLikelihood(tarvex::Trace* trace) { return dist->compute_loglikelihood(trace); }

void DistProcess::initRandomNumberGeneration(unsigned int seed) {
    // Sets the flag that getNextRandomVariate checks, then seeds the owned distribution's
    // generator.
    randomInitialised = true;
    dist->setSeed(seed);
}

double DistProcess::getNextRandomVariate() {
    // Draws are refused until initRandomNumberGeneration has been called.
    requireRandomInitialised(kModule, __LINE__);
    return dist->generateVariate();
}

}  // namespace tarvex
