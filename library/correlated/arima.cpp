#include "correlated/arima.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <sstream>

#include "correlated/distribution_grid.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_linalg.h"
#include "foundation/misc_math.h"
#include "foundation/misc_numerical.h"
#include "foundation/misc_string.h"
#include "process/dist.h"

namespace tarvex {

namespace {

const char* const kModule = "arima";
const char* const kNotArima = "Not an F-ARIMA model.";
const char* const kInvalidOrder = "Invalid model order.";
const char* const kOutputFormat = "Output format is not supported for ARMA models.";
const char* const kAutocovarianceArmaOnly = "Computation of autocovariance is only implemented for ARMA models.";
const char* const kDistributionArmaOnly = "Computation of distribution only supported for ARMA processes.";
const char* const kNoJointMoments = "Computation of Joint Moments not supported for ARIMA.";
const char* const kRandomArmaOnly = "Random Number Generation only supported for ARMA models.";
const char* const kRandomStationaryOnly = "Random Number Generation only supported for stationary ARMA models.";
const char* const kStatisticsStationaryOnly =
    "Statistics only supported for stationary ARMA models: the AR part is not stationary.";

// Steps of the grid of computeDistribution.
const unsigned kDistributionSteps = 100;
// Lags shown by getSummary().
const unsigned kSummaryLags = 5;
// Bound above which both products of the fractional-noise autocorrelations
// are scaled down by one power of two: the scaling is exact, so every ratio
// is the one of the unscaled products, which would overflow from lag 171 on.
const double kProductRescale = 0x1p900;

// A coefficient list of the written forms: no number, or a single number
// that reads as 0, means no coefficients.
std::vector<double> coefficientList(std::vector<double> values) {
    if (values.size() == 1 && values[0] == 0.0) values.clear();
    return values;
}

// theta_0 = 1, theta_i = ma[i - 1].
inline double theta(const std::vector<double>& ma, unsigned i) { return i == 0 ? 1.0 : ma[i - 1]; }

// sum_(i=k..q) theta_i psi_(i-k) (0 for k > q).
inline double maTerm(const std::vector<double>& ma, const std::vector<double>& psi, unsigned k) {
    const unsigned q = static_cast<unsigned>(ma.size());
    double s = 0.0;
    for (unsigned i = k; i <= q; ++i) s += theta(ma, i) * psi[i - k];
    return s;
}

// Where the roots of the AR polynomial 1 - phi_1 z - ... - phi_p z^p lie.
enum class RootPlace { Outside, OnCircle, Inside };

// a(z) = 1 - phi_1 z - ... - phi_p z^p by Horner's rule.
std::complex<double> arPolynomial(const std::vector<double>& ar, std::size_t p, std::complex<double> z) {
    std::complex<double> v = 0.0;
    for (std::size_t i = p; i > 0; --i) v = (v - ar[i - 1]) * z;
    return v + 1.0;
}

// Where the roots of a(z) lie: strictly outside the unit circle (a
// stationary model), on it (within rounding), or some inside it. The
// trailing zero coefficients are left out (they lower the degree).
//
// A root on the circle is found without relying on the root finder's
// accuracy, which is about sqrt(eps) at a double root (2 -1 has the root 1
// twice) and poorer still at roots of higher multiplicity: a(z) is evaluated
// where such a root lies, at z = 1 and z = -1 directly and at each computed
// root moved radially onto the circle, and a value within the rounding bound
// of Horner's rule, 8 (p + 1) eps (1 + sum |phi_i|) on |z| = 1, counts as 0.
// A simple root at distance d outside the circle gives |a| of about
// |a'| d there, so 1 + 1e-9 is still outside; a root near the circle that the
// finder puts a little off it, radially or along it, still gives a value
// within the bound. Since a(0) = 1, a(1) < 0 or a(-1) < 0 means a real root
// inside.
RootPlace arRootPlace(const std::vector<double>& ar) {
    std::size_t p = ar.size();
    while (p > 0 && ar[p - 1] == 0.0) --p;
    if (p == 0) return RootPlace::Outside;
    double sumAbs = 0.0;
    for (std::size_t i = 0; i < p; ++i) sumAbs += std::fabs(ar[i]);
    const double tolerance =
        8.0 * static_cast<double>(p + 1) * std::numeric_limits<double>::epsilon() * (1.0 + sumAbs);
    // A coefficient that is not finite goes to the root finder, which refuses it.
    if (std::isfinite(sumAbs)) {
        const double atOne = arPolynomial(ar, p, 1.0).real();
        const double atMinusOne = arPolynomial(ar, p, -1.0).real();
        if (std::fabs(atOne) <= tolerance || std::fabs(atMinusOne) <= tolerance) return RootPlace::OnCircle;
        if (atOne < 0.0 || atMinusOne < 0.0) return RootPlace::Inside;
    }
    // Highest power first.
    std::vector<double> re(p + 1);
    for (std::size_t i = 0; i < p; ++i) re[i] = -ar[p - 1 - i];
    re[p] = 1.0;
    std::vector<double> im(p + 1, 0.0);
    std::vector<double> rootsRe, rootsIm;
    cpoly(re, im, &rootsRe, &rootsIm);
    bool inside = false;
    for (std::size_t i = 0; i < rootsRe.size(); ++i) {
        const double modulus = cmod(rootsRe[i], rootsIm[i]);
        const std::complex<double> onCircle(rootsRe[i] / modulus, rootsIm[i] / modulus);
        if (std::abs(arPolynomial(ar, p, onCircle)) <= tolerance) return RootPlace::OnCircle;
        if (!(modulus > 1.0)) inside = true;
    }
    return inside ? RootPlace::Inside : RootPlace::Outside;
}

}  // namespace

void arma_autocovariances(const std::vector<double>& ar, const std::vector<double>& ma, double variance,
                          unsigned int n, arma_autocovariance_work* work, std::vector<double>* gamma) {
    const unsigned p = static_cast<unsigned>(ar.size());
    const unsigned q = static_cast<unsigned>(ma.size());

    std::vector<double>& psi = work->psi;
    psi.resize(std::size_t(q) + 1);
    psi[0] = 1.0;
    for (unsigned s = 1; s <= q; ++s) {
        double v = ma[s - 1];
        const unsigned top = std::min(s, p);
        for (unsigned j = 1; j <= top; ++j) v += ar[j - 1] * psi[s - j];
        psi[s] = v;
    }

    const unsigned last = std::max(n, p);
    gamma->resize(std::size_t(last) + 1);
    std::vector<double>& g = *gamma;

    if (p == 0) {
        // The system is the single equation gamma(0) = b_0.
        g[0] = variance * maTerm(ma, psi, 0);
    } else {
        Matrix& m = work->system;
        if (m.getNumberRows() != p + 1 || m.getNumberCols() != p + 2) m = Matrix(p + 1, p + 2, MATRIX_ZERO);
        for (unsigned j = 0; j <= p; ++j) {
            double* row = m[j].data();
            std::fill(row, row + p + 2, 0.0);
            row[j] = 1.0;
            for (unsigned k = 1; k <= p; ++k) row[j >= k ? j - k : k - j] -= ar[k - 1];
            row[p + 1] = (j <= q) ? variance * maTerm(ma, psi, j) : 0.0;
        }
        // Reduced in place: the storage moves through the reduction and back.
        // A failed reduction takes the storage with it; the work matrix is
        // then emptied, so that the next call builds it anew.
        try {
            m = gauss_jordan(std::move(m));
        } catch (...) {
            m = Matrix();
            throw;
        }
        for (unsigned j = 0; j <= p; ++j) g[j] = m(j, p + 1);
    }

    for (unsigned k = p + 1; k <= last; ++k) {
        double v = 0.0;
        for (unsigned j = 1; j <= p; ++j) v += ar[j - 1] * g[k - j];
        if (k <= q) v += variance * maTerm(ma, psi, k);
        g[k] = v;
    }
    gamma->resize(std::size_t(n) + 1);
}

// ---------------------------------------------------------------------------
// Construction and fields

ARIMA::ARIMA() : Process(PROCESS_ARIMA, "ARIMA") { resetFields(); }

ARIMA::ARIMA(std::vector<double> ar, std::vector<double> ma, double d, double m, double v, double c,
             std::string how)
    : Process(PROCESS_ARIMA, "ARIMA") {
    resetFields();
    arCoefficients = std::move(ar);
    maCoefficients = std::move(ma);
    degreeOfDifferencing = d;
    mean = m;
    variance = v;
    intercept = c;
    method = std::move(how);
}

ARIMA::ARIMA(std::string file, format f) : Process(PROCESS_ARIMA, "ARIMA") {
    resetFields();
    load(file, f);
}

ARIMA::ARIMA(Config* config) : Process(PROCESS_ARIMA, "ARIMA") {
    resetFields();
    load(config);
}

ARIMA::ARIMA(XMLConfig* config) : Process(PROCESS_ARIMA, "ARIMA") {
    resetFields();
    load(config);
}

ARIMA::~ARIMA() {}

void ARIMA::resetFields() {
    arCoefficients.clear();
    maCoefficients.clear();
    degreeOfDifferencing = 0.0;
    mean = 0.0;
    intercept = 0.0;
    variance = 1.0;
    method.clear();
    rng.reset();
    arHistory.clear();
    maHistory.clear();
    randomInitialised = false;
}

double ARIMA::processMean() const {
    double sum = 0.0;
    for (double phi : arCoefficients) sum += phi;
    if (sum == 1.0) return mean;
    return mean + intercept / (1.0 - sum);
}

void ARIMA::requireArma(int line, const char* message) const {
    if (degreeOfDifferencing != 0.0) throw Exception(kModule, line, message);
}

void ARIMA::requireStationary(int line) const {
    if (!isStationary()) throw Exception(kModule, line, kStatisticsStationaryOnly);
}

std::vector<double> ARIMA::getOrder() const {
    return {static_cast<double>(arCoefficients.size()), degreeOfDifferencing,
            static_cast<double>(maCoefficients.size())};
}

std::string ARIMA::getProcessDescription() {
    std::ostringstream out;
    out << typeName << "(" << arCoefficients.size() << "," << degreeOfDifferencing << "," << maCoefficients.size()
        << ")";
    return out.str();
}

std::string ARIMA::getClass() const {
    if (degreeOfDifferencing > 0) {
        return (degreeOfDifferencing == tarvex::round(degreeOfDifferencing, 0)) ? "Arima" : "fArima";
    }
    std::string cls;
    if (!arCoefficients.empty()) cls += "ar";
    if (!maCoefficients.empty()) cls += "ma";
    return cls;
}

// ---------------------------------------------------------------------------
// Files

void ARIMA::load(std::string file, format f) {
    loadModelFile(file, f, kModule, kMsgFormatNotSupported, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void ARIMA::load(Config* config) {
    resetFields();
    if (config->existsKey("model") && config->getValue("model") != "f-arima")
        throw Exception(kModule, __LINE__, kNotArima);
    if (config->existsKey("order")) {
        const std::vector<std::string> tokens = splitString(config->getValue("order"), ' ');
        if (tokens.size() != 3) throw Exception(kModule, __LINE__, kInvalidOrder);
        // p and q follow from the coefficient lists.
        degreeOfDifferencing = modelNumber(tokens[1], "order");
    }
    // Every value read as a number must be wholly one (modelNumber).
    if (config->existsKey("ar")) arCoefficients = coefficientList(modelNumbers(config->getValue("ar"), "ar"));
    if (config->existsKey("ma")) maCoefficients = coefficientList(modelNumbers(config->getValue("ma"), "ma"));
    if (config->existsKey("mean")) mean = modelNumber(config->getValue("mean"), "mean");
    if (config->existsKey("variance")) variance = modelNumber(config->getValue("variance"), "variance");
    if (config->existsKey("intercept")) intercept = modelNumber(config->getValue("intercept"), "intercept");
    if (config->existsKey("method")) method = config->getValue("method");
}

void ARIMA::load(XMLConfig* config) {
    XMLElement* element = xmlModelElement(config, "arima");
    if (element == nullptr) throw Exception(kModule, __LINE__, kNotArima);
    load(element);
}

void ARIMA::load(XMLElement* element) {
    resetFields();
    if (element == nullptr || element->getTag() != "arima") throw Exception(kModule, __LINE__, kNotArima);
    // p and q are the lengths of the coefficient lists; the counts are
    // written for the reader's eye.
    warnXmlChildren(*element, {"d", "ar", "ma", "mean", "variance"}, {"arcount", "macount"});
    if (XMLElement* e = element->getChildElement("d")) degreeOfDifferencing = modelNumber(xmlText(*e), "d");
    if (XMLElement* e = element->getChildElement("ar")) arCoefficients = coefficientList(xmlValues(*e));
    if (XMLElement* e = element->getChildElement("ma")) maCoefficients = coefficientList(xmlValues(*e));
    if (XMLElement* e = element->getChildElement("mean")) mean = modelNumber(xmlText(*e), "mean");
    if (XMLElement* e = element->getChildElement("variance")) variance = modelNumber(xmlText(*e), "variance");
}

void ARIMA::save(std::string file, format f) { saveModelFile(file, f, kModule); }

std::string ARIMA::toString(format f) {
    std::ostringstream out;
    const std::size_t p = arCoefficients.size();
    const std::size_t q = maCoefficients.size();
    if (f == FORMAT_INI) {
        out << "model = f-arima\n";
        // A key without a value would not read back.
        const std::string cls = getClass();
        if (!cls.empty()) out << "class = " << cls << "\n";
        out << "order = " << p << " " << toExactString(degreeOfDifferencing) << " " << q << "\n";
        if (p > 0) {
            out << "ar = ";
            out << toExactString(arCoefficients);
        }
        if (q > 0) {
            out << "\n" << "ma = ";
            out << toExactString(maCoefficients);
        }
        out << "\n";
        out << "mean = " << toExactString(mean) << "\n";
        out << "intercept = " << toExactString(intercept) << "\n";
        if (!trimString(method).empty()) out << "method = " << method << "\n";
        out << "variance = " << toExactString(variance) << "\n";
    } else if (f == FORMAT_XML) {
        out << "<arima>\n";
        out << "<arcount>" << p << "</arcount>\n";
        out << "<ar>";
        out << toExactString(arCoefficients);
        out << "</ar>\n";
        out << "<macount>" << q << "</macount>\n";
        out << "<ma>";
        out << toExactString(maCoefficients);
        out << "</ma>\n";
        out << "<d>" << toExactString(degreeOfDifferencing) << "</d>\n";
        // The process mean with the intercept folded in; it needs no
        // autocovariances, so fractional and singular models are written too.
        out << "<mean>" << toExactString(processMean()) << "</mean>\n";
        out << "<variance>" << toExactString(variance) << "</variance>\n";
        out << "</arima>\n";
    } else {
        throw Exception(kModule, __LINE__, kOutputFormat);
    }
    return out.str();
}

// ---------------------------------------------------------------------------
// Statistics

std::vector<double> ARIMA::computeAutocovariances(unsigned int n) const {
    requireArma(__LINE__, kAutocovarianceArmaOnly);
    // The system has a solution for many models that are not stationary,
    // but it is no autocovariance then (a negative gamma(0), correlations
    // beyond 1).
    requireStationary(__LINE__);
    return systemAutocovariances(n);
}

double ARIMA::systemGamma0() const {
    requireArma(__LINE__, kAutocovarianceArmaOnly);
    return solvableSystemGamma0(variance, __LINE__);
}

double ARIMA::unitVarianceNoise() const {
    requireArma(__LINE__, kAutocovarianceArmaOnly);
    if (variance == 0.0 || !std::isfinite(variance)) return std::numeric_limits<double>::quiet_NaN();
    return 1.0 / solvableSystemGamma0(1.0, __LINE__);
}

double ARIMA::solvableSystemGamma0(double noiseVariance, int line) const {
    // A root on the unit circle makes the system singular (and one near it
    // leaves it only rounding away from singular): no solve is tried.
    const RootPlace place = arRootPlace(arCoefficients);
    if (place == RootPlace::OnCircle) throw Exception(kModule, line, kStatisticsStationaryOnly);
    arma_autocovariance_work work;
    std::vector<double> gamma;
    try {
        arma_autocovariances(arCoefficients, maCoefficients, noiseVariance, 0, &work, &gamma);
    } catch (const Exception&) {
        // Roots inside the circle that pair with others outside it as z and
        // 1 / conj(z) (AR 2.5 -1 has the roots 2 and 0.5) make it singular too.
        if (place == RootPlace::Inside) throw Exception(kModule, line, kStatisticsStationaryOnly);
        throw;
    }
    return gamma[0];
}

std::vector<double> ARIMA::systemAutocovariances(unsigned int n) const {
    arma_autocovariance_work work;
    std::vector<double> gamma;
    arma_autocovariances(arCoefficients, maCoefficients, variance, n, &work, &gamma);
    return gamma;
}

std::vector<double> ARIMA::computeAutocorrelations(unsigned int n) const {
    const double d = degreeOfDifferencing;
    if (d >= 0 && arCoefficients.empty() && maCoefficients.empty()) {
        // Fractional noise: rho(k) = prod_(j=1..k) (d + j - 1) / prod_(j=1..k) (j - d).
        std::vector<double> rho(std::size_t(n) + 1);
        rho[0] = 1.0;
        double num = 1.0;
        double den = 1.0;
        for (unsigned k = 1; k <= n; ++k) {
            num *= d + static_cast<double>(k) - 1.0;
            den *= static_cast<double>(k) - d;
            if (std::fabs(num) > kProductRescale || std::fabs(den) > kProductRescale) {
                int e = 0;
                std::frexp(std::max(std::fabs(num), std::fabs(den)), &e);
                num = std::ldexp(num, -e);
                den = std::ldexp(den, -e);
            }
            rho[k] = num / den;
        }
        return rho;
    }
    if (d != 0.0) throw Exception(kModule, __LINE__, kMsgNotImplemented);
    std::vector<double> rho = computeAutocovariances(n);
    const double g0 = rho[0];
    for (double& r : rho) r /= g0;
    return rho;
}

double ARIMA::getAutocovariance(unsigned int k) const { return computeAutocovariances(k)[k]; }

double ARIMA::getAutocorrelation(unsigned int k) const { return computeAutocorrelations(k)[k]; }

std::vector<double> ARIMA::getAutocovariances(unsigned int from, unsigned int to) const {
    if (from > to) return std::vector<double>();
    const std::vector<double> all = computeAutocovariances(to);
    return std::vector<double>(all.begin() + from, all.end());
}

std::vector<double> ARIMA::getAutocorrelations(unsigned int from, unsigned int to) const {
    if (from > to) return std::vector<double>();
    const std::vector<double> all = computeAutocorrelations(to);
    return std::vector<double>(all.begin() + from, all.end());
}

std::pair<double, double> ARIMA::compute_mean_and_variance() const {
    requireArma(__LINE__, kDistributionArmaOnly);
    return std::make_pair(processMean(), computeAutocovariances(0)[0]);
}

bool ARIMA::isStationary() const { return arRootPlace(arCoefficients) == RootPlace::Outside; }

std::vector<double> ARIMA::getMoments(unsigned int from, unsigned int to) const {
    const std::pair<double, double> mv = compute_mean_and_variance();
    const DistStats st = Normal::normal_stats(mv.first, std::sqrt(mv.second), to);
    std::vector<double> result;
    unsigned first = from;
    if (from == 0) {
        result.push_back(1.0);
        first = 1;
    }
    const std::size_t held = st.moments.size();
    for (std::size_t k = first; k <= held && k <= to; ++k) result.push_back(st.moments[k - 1]);
    return result;
}

Matrix ARIMA::getJointMoments(unsigned int, unsigned int) const {
    throw Exception(kModule, __LINE__, kNoJointMoments);
}

Distribution ARIMA::computeDistribution(double lo, double hi) {
    if (lo > hi) throw Exception(kModule, __LINE__, kMsgInvalidDistributionRange);
    return grid_detail::distributionOnGrid(*this, lo, hi, kDistributionSteps);
}

double ARIMA::evalCDF(double x) {
    const std::pair<double, double> mv = compute_mean_and_variance();
    return Normal::normal_cdf(x, mv.first, std::sqrt(mv.second));
}

double ARIMA::evalCCDF(double x) {
    const std::pair<double, double> mv = compute_mean_and_variance();
    return Normal::normal_ccdf(x, mv.first, std::sqrt(mv.second));
}

double ARIMA::evalPDF(double x) {
    const std::pair<double, double> mv = compute_mean_and_variance();
    return Normal::normal_pdf(x, mv.first, std::sqrt(mv.second));
}

double ARIMA::computeLikelihood(Trace*) { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

// ---------------------------------------------------------------------------
// Variates

Matrix ARIMA::constructCovarianceMatrix() const {
    const unsigned p = static_cast<unsigned>(arCoefficients.size());
    if (p == 0) return Matrix();
    const std::vector<double> gamma = computeAutocovariances(p - 1);
    Matrix cov(p, p, MATRIX_ZERO);
    for (unsigned i = 0; i < p; ++i)
        for (unsigned j = 0; j < p; ++j) cov(i, j) = gamma[i >= j ? i - j : j - i];
    return cov;
}

std::vector<double> ARIMA::initAR(Rand* r) const {
    if (arCoefficients.empty()) return std::vector<double>();
    if (r == nullptr) throw Exception(kModule, __LINE__, kMsgInitRandomFirst);
    const std::vector<double> zeros(arCoefficients.size(), 0.0);
    return r->multivariate_normal(zeros, constructCovarianceMatrix());
}

std::vector<double> ARIMA::initMA(Rand* r) const {
    std::vector<double> history;
    if (maCoefficients.empty()) return history;
    if (r == nullptr) throw Exception(kModule, __LINE__, kMsgInitRandomFirst);
    const double sd = std::sqrt(variance);
    history.reserve(maCoefficients.size());
    for (std::size_t j = 0; j < maCoefficients.size(); ++j) history.push_back(r->normal(0, sd));
    return history;
}

void ARIMA::initRandomNumberGeneration(unsigned int seed) {
    requireArma(__LINE__, kRandomArmaOnly);
    // A model without a stationary law would draw values that grow without
    // bound (or NaN from the start law).
    if (!isStationary()) throw Exception(kModule, __LINE__, kRandomStationaryOnly);
    randomInitialised = false;
    rng.reset(new Rand(seed));
    arHistory = initAR(rng.get());
    maHistory = initMA(rng.get());
    randomInitialised = true;
}

double ARIMA::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__, rng != nullptr);
    const std::size_t p = arCoefficients.size();
    const std::size_t q = maCoefficients.size();
    // Coefficients set after the start: missing history entries count as 0.
    if (arHistory.size() != p) arHistory.resize(p, 0.0);
    if (maHistory.size() != q) maHistory.resize(q, 0.0);

    const double z = rng->normal(0, std::sqrt(variance));
    double y = z;
    for (std::size_t i = 0; i < p; ++i) y += arCoefficients[i] * arHistory[i];
    for (std::size_t j = 0; j < q; ++j) y += maCoefficients[j] * maHistory[j];
    if (p > 0) {
        std::copy_backward(arHistory.begin(), arHistory.end() - 1, arHistory.end());
        arHistory[0] = y;
    }
    if (q > 0) {
        std::copy_backward(maHistory.begin(), maHistory.end() - 1, maHistory.end());
        maHistory[0] = z;
    }
    return y + processMean();
}

// ---------------------------------------------------------------------------
// Summary

std::string ARIMA::getSummary() { return getSummary(0, 0, kSummaryLags); }

std::string ARIMA::getSummary(unsigned int, unsigned int, unsigned int lags) {
    // Its lists would be left out one by one, and the summary would look
    // like one of a model that has statistics.
    requireStationary(__LINE__);
    std::ostringstream out;
    out << "ARIMA statistics:\n";
    out << std::string(24, '=') << "\n";
    out << "Model class: " << getClass() << "\n";
    out << "Order (p, d, q): " << arCoefficients.size() << " " << degreeOfDifferencing << " "
        << maCoefficients.size() << "\n";
    for (std::size_t i = 0; i < arCoefficients.size(); ++i)
        out << "AR coefficient " << i << ": " << arCoefficients[i] << "\n";
    for (std::size_t j = 0; j < maCoefficients.size(); ++j)
        out << "MA coefficient " << j << ": " << maCoefficients[j] << "\n";
    out << "Intercept: " << intercept << "\n";
    out << "Mean: " << mean << "\n";
    out << "Variance of white noise: " << variance << "\n";
    try {
        const std::pair<double, double> mv = compute_mean_and_variance();
        out << "Distribution of Process: N(" << mv.first << ", " << mv.second << ")\n";
    } catch (const Exception&) {
    }
    // A failure does not depend on the lag (a non-zero d, a singular system),
    // so each list is computed once for all its lags and left out when that
    // fails.
    if (lags > 0) {
        try {
            const std::vector<double> gamma = computeAutocovariances(lags - 1);
            for (unsigned k = 0; k < lags; ++k) out << "Autocovariance at lag " << k << ": " << gamma[k] << "\n";
        } catch (const Exception&) {
        }
        try {
            const std::vector<double> rho = computeAutocorrelations(lags - 1);
            for (unsigned k = 0; k < lags; ++k) out << "Autocorrelation at lag " << k << ": " << rho[k] << "\n";
        } catch (const Exception&) {
        }
    }
    return out.str();
}

}  // namespace tarvex
