// Distribution families of module dist built from exponential phases:
// Erlang, hyper-exponential, hypo-exponential and hyper-Erlang, with their
// phase-type forms.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/misc_math.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/dist_internal.h"
#include "process/random.h"

namespace tarvex {

using namespace dist_detail;

namespace {

const char* const kErlangStaticMsg = "Invalid rate for Erlang distribution.";
const char* const kHyperExpMsg = "Invalid parameters for Hyper-Exponential distribution.";
const char* const kHypoExpMsg = "Invalid parameters for Hypo-Exponential distribution.";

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

bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0.0; }

// Every count followed by one blank.
std::string countList(const std::vector<unsigned int>& values) {
    std::string s;
    for (unsigned int v : values) s += std::to_string(v) + " ";
    return s;
}

// The static Erlang functions: r = 0 passes, r < 0, a non-finite r and no
// phase at all are refused.
void checkErlangStatic(unsigned int k, double rate) {
    if (k < 1 || !finiteNonNegative(rate)) fail(__LINE__, kErlangStaticMsg);
}

// The Erlang object and the Erlang branches of the phase-type forms.
void checkErlang(unsigned int k, double rate) {
    if (k < 1 || !(rate > 0.0) || !std::isfinite(rate)) fail(__LINE__, kErlangMsg);
}

// P(N < k) for N Poisson of mean y >= 0: e^-y sum_{i<k} y^i / i!, the survival
// function at x of an Erlang law with k phases and y = r x. The terms are
// accumulated as products (each term from the one before); beyond
// kDirectPoissonLimit, where e^-y underflows and y^i / i! overflows, every term
// is formed from logarithms.
double poissonBelow(unsigned int k, double y) {
    if (y == 0.0) return 1.0;
    if (std::isinf(y)) return 0.0;
    if (y < kDirectPoissonLimit) {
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
    for (unsigned int i = 0; i < k; ++i) sum += std::exp(-y + i * logY - std::lgamma(i + 1.0));
    return sum;
}

// e^(-r x) S(k, r x) for a phase of rate r >= 0 (a rate of 0 never leaves).
double erlangSurvival(double x, unsigned int k, double rate) {
    if (rate == 0.0) return 1.0;
    return poissonBelow(k, rate * x);
}

// Erlang density r^k x^(k-1) e^(-r x) / (k-1)! for x >= 0, k >= 1, r >= 0.
// The direct product overflows or underflows for many phases or a large r x;
// the same value is then formed from logarithms.
double erlangDensity(double x, unsigned int k, double rate) {
    if (rate == 0.0 || std::isinf(x)) return 0.0;
    const double y = rate * x;
    if (y == 0.0) return k == 1 ? rate : 0.0;
    const double direct = std::pow(rate, static_cast<double>(k)) * std::pow(x, k - 1.0) * std::exp(-y) / fac(k - 1);
    if (std::isfinite(direct) && direct >= std::numeric_limits<double>::min()) return direct;
    return std::exp(std::log(rate) + (k - 1.0) * std::log(y) - y - std::lgamma(static_cast<double>(k)));
}

// Rising factorial moments k (k+1) ... (k+i-1) / r^i, i = 1 .. n, each from the
// one before (the factorial quotient of the closed form overflows early).
std::vector<double> erlangMoments(unsigned int k, double rate, unsigned int n) {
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
    const std::size_t n = chain.rates.size();
    std::vector<double> v(n, 0.0);
    v[start] = 1.0;
    out.assign(n, 0.0);
    const double qt = chain.q * t;
    const double logQt = std::log(qt);
    const double reach = static_cast<double>(n - 1 - start);  // steps to the last phase
    for (double k = 0.0;; k += 1.0) {
        const double w = std::exp(-qt + k * logQt - std::lgamma(k + 1.0));
        for (std::size_t j = start; j < n; ++j) out[j] += w * v[j];
        if (k >= reach && k > qt) {
            // Beyond the mode the weights fall at least geometrically.
            const double ratio = qt / (k + 1.0);
            const double tail = w * ratio / (1.0 - ratio);
            double smallest = out[n - 1];
            if (allEntries) smallest = *std::min_element(out.begin() + start, out.end());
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

    const SeriesChain chain(rates);
    const double qx = chain.q * x;
    // A horizon of more than 2^1000 steps of the fastest phase (rates near the
    // limits of the doubles) cannot be squared down to one step.
    if (!(qx < 1e300)) fail(__LINE__, kHypoExpMsg);
    const double dn = static_cast<double>(n);
    // Cost of the walk (about q x steps of n) against the cost of the squares
    // (n rows of about 200 steps, log2(q x) triangular products of n^3 / 6).
    std::vector<double> row;
    if (qx * dn <= 200.0 * dn * dn + std::log2(qx) * dn * dn * dn / 6.0) {
        seriesTransient(chain, 0, x, false, row);
        return row[n - 1] * rates[n - 1];
    }
    const int squarings = static_cast<int>(std::ceil(std::log2(qx)));
    const double step = std::ldexp(x, -squarings);
    // Upper triangular, row-major.
    std::vector<double> M(n * n, 0.0), square(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        seriesTransient(chain, i, step, true, row);
        std::copy(row.begin() + i, row.end(), M.begin() + i * n + i);
    }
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
    return M[n - 1] * rates[n - 1];
}

// Hypo-exponential density for positive rates and x > 0: partial fractions
// while they do not cancel, otherwise the phase-type value.
double hypoDensity(double x, const std::vector<double>& rates) {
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
    if (std::isfinite(magnitude) && magnitude <= kMaxCancellation * std::fabs(sum)) return sum;
    return seriesDensity(x, rates);
}

}  // namespace

// ---------------------------------------------------------------------------
// Erlang

Erlang::Erlang(unsigned int k, double r) : phases(k), rate(r) {
    type = DIST_ERLANG;
    paramCheck();
}

void Erlang::setPhases(unsigned int value) {
    checkErlang(value, rate);
    phases = value;
}

void Erlang::setRate(double value) {
    checkErlang(phases, value);
    rate = value;
}

void Erlang::paramCheck() { checkErlang(phases, rate); }

double Erlang::generateVariate() { return rng->erlang(phases, rate); }
double Erlang::evalPDF(double x) { return erlang_pdf(x, phases, rate); }
double Erlang::evalCDF(double x) { return erlang_cdf(x, phases, rate); }
double Erlang::evalInverseCDF(double u) { return erlang_inverse_cdf(u, phases, rate); }
double Erlang::evalCCDF(double x) { return erlang_ccdf(x, phases, rate); }
DistStats Erlang::getProperties(unsigned int n) { return erlang_stats(phases, rate, n); }

std::string Erlang::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "erlangdist",
                       {{"phases", "phases", std::to_string(phases)}, {"rate", "rate", fixed6(rate, digits)}});
}

CPH Erlang::asCPH() const {
    Matrix T;
    Vector tau;
    seriesForm(std::vector<double>(phases, rate), T, tau);
    return CPH(T, tau);
}

double Erlang::erlang_pdf(double x, unsigned int k, double rate) {
    checkErlangStatic(k, rate);
    if (x < 0.0) return 0.0;
    return erlangDensity(x, k, rate);
}

double Erlang::erlang_cdf(double x, unsigned int k, double rate) {
    checkErlangStatic(k, rate);
    if (x < 0.0) return 0.0;
    return 1.0 - erlangSurvival(x, k, rate);
}

double Erlang::erlang_inverse_cdf(double u, unsigned int k, double rate) {
    return Gamma::gamma_inverse_cdf(u, k, 1.0 / rate);
}

double Erlang::erlang_ccdf(double x, unsigned int k, double rate) { return 1.0 - erlang_cdf(x, k, rate); }

DistStats Erlang::erlang_stats(unsigned int k, double rate, unsigned int n) {
    checkErlangStatic(k, rate);
    DistStats st;
    const double kk = k;
    st.mean = kk / rate;
    st.variance = kk / (rate * rate);
    st.skewness = 2.0 / std::sqrt(kk);
    st.cv = std::sqrt(st.variance) / st.mean;
    st.kurtosis = 6.0 / kk;
    st.moments = erlangMoments(k, rate, n);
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
    if (!hyper_exponential_check_params(value, probabilities)) {
        fail(__LINE__, kHyperExpMsg);
    }
    rates = std::move(value);
}

void HyperExponential::setProbabilities(std::vector<double> value) {
    if (!hyper_exponential_check_params(rates, value)) fail(__LINE__, kHyperExpMsg);
    probabilities = std::move(value);
}

void HyperExponential::paramCheck() {
    if (!hyper_exponential_check_params(rates, probabilities)) {
        fail(__LINE__, kHyperExpMsg);
    }
}

double HyperExponential::generateVariate() { fail(__LINE__, kMsgNotImplemented); }
double HyperExponential::evalPDF(double x) { return hyper_exponential_pdf(x, rates, probabilities); }
double HyperExponential::evalCDF(double x) { return hyper_exponential_cdf(x, rates, probabilities); }
double HyperExponential::evalInverseCDF(double) {
    fail(__LINE__, kMsgNotImplemented);
}
double HyperExponential::evalCCDF(double x) { return hyper_exponential_ccdf(x, rates, probabilities); }
DistStats HyperExponential::getProperties(unsigned int) {
    fail(__LINE__, kMsgNotImplemented);
}

std::string HyperExponential::toString(tarvex::format f, number_digits digits) {
    // The XML element holds no probabilities.
    return writtenForm(f, type, "hyperexpdist",
                       {{"phases", "phases", std::to_string(rates.size())},
                        {"rates", "rates", fixedList(rates, digits)},
                        {"prob", nullptr, fixedList(probabilities, digits)}});
}

bool HyperExponential::hyper_exponential_check_params(const std::vector<double>& rates,
                                                      const std::vector<double>& probabilities) {
    if (rates.size() != probabilities.size()) return false;
    double sum = 0.0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        sum += probabilities[i];
        if (!finiteNonNegative(rates[i]) || !finiteNonNegative(probabilities[i])) {
            return false;
        }
    }
    return std::fabs(sum - 1.0) <= kHyperExpSumTolerance;
}

double HyperExponential::hyper_exponential_pdf(double x, const std::vector<double>& rates,
                                               const std::vector<double>& probabilities) {
    if (!hyper_exponential_check_params(rates, probabilities)) {
        fail(__LINE__, kHyperExpMsg);
    }
    if (x < 0.0) return 0.0;
    double f = 0.0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] > 0.0) f += probabilities[i] * rates[i] * std::exp(-rates[i] * x);
    }
    return f;
}

double HyperExponential::hyper_exponential_cdf(double x, const std::vector<double>& rates,
                                               const std::vector<double>& probabilities) {
    if (!hyper_exponential_check_params(rates, probabilities)) {
        fail(__LINE__, kHyperExpMsg);
    }
    if (x < 0.0) return 0.0;
    double F = 0.0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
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
    if (!hypo_exponential_check_params(value)) fail(__LINE__, kHypoExpMsg);
    rates = std::move(value);
}

void HypoExponential::paramCheck() {
    if (!hypo_exponential_check_params(rates)) fail(__LINE__, kHypoExpMsg);
}

double HypoExponential::generateVariate() { return rng->hypo_exponential(rates); }
double HypoExponential::evalPDF(double x) { return hypo_exponential_pdf(x, rates); }
double HypoExponential::evalCDF(double x) { return hypo_exponential_cdf(x, rates); }
double HypoExponential::evalInverseCDF(double) { fail(__LINE__, kMsgNotImplemented); }
double HypoExponential::evalCCDF(double x) { return hypo_exponential_ccdf(x, rates); }
DistStats HypoExponential::getProperties(unsigned int n) { return hypo_exponential_stats(rates, n); }

std::string HypoExponential::toString(tarvex::format f, number_digits digits) {
    return writtenForm(f, type, "hypoexpdist",
                       {{"phases", "phases", std::to_string(rates.size())},
                        {"rates", "rates", fixedList(rates, digits)}});
}

bool HypoExponential::hypo_exponential_check_params(const std::vector<double>& rates) {
    if (rates.empty()) return false;
    for (double r : rates) {
        if (!finiteNonNegative(r)) return false;
    }
    return true;
}

double HypoExponential::hypo_exponential_pdf(double x, const std::vector<double>& rates) {
    if (!hypo_exponential_check_params(rates)) fail(__LINE__, kHypoExpMsg);
    if (x < 0.0) return 0.0;
    // A phase of rate 0 is never left, so absorption never happens.
    for (double r : rates) {
        if (r == 0.0) return 0.0;
    }
    if (std::isinf(x)) return 0.0;
    if (x == 0.0) return rates.size() == 1 ? rates[0] : 0.0;
    return hypoDensity(x, rates);
}

double HypoExponential::hypo_exponential_cdf(double, const std::vector<double>&) {
    fail(__LINE__, kMsgNotImplemented);
}

double HypoExponential::hypo_exponential_ccdf(double, const std::vector<double>&) {
    fail(__LINE__, kMsgNotImplemented);
}

DistStats HypoExponential::hypo_exponential_stats(const std::vector<double>& rates, unsigned int n) {
    if (!hypo_exponential_check_params(rates)) fail(__LINE__, kHypoExpMsg);
    DistStats st;
    double s3 = 0.0;
    for (double r : rates) {
        st.mean += 1.0 / r;
        st.variance += 1.0 / (r * r);
        s3 += 1.0 / (r * r * r);
    }
    st.skewness = 2.0 * s3 / std::pow(st.variance, 1.5);
    st.cv = std::sqrt(st.variance / (st.mean * st.mean));
    st.kurtosis = 0.0;
    if (n > 0) {
        Matrix T;
        Vector tau;
        seriesForm(rates, T, tau);
        st.moments = CPH(T, tau).getMoments(1, n);
    }
    return st;
}

CPH HypoExponential::asCPH() const {
    Matrix T;
    Vector tau;
    seriesForm(rates, T, tau);
    return CPH(T, tau);
}

// ---------------------------------------------------------------------------
// HyperErlang

HyperErlang::HyperErlang(std::vector<unsigned int> k, std::vector<double> r, std::vector<double> p)
    : phases(std::move(k)), rates(std::move(r)), probabilities(std::move(p)) {
    type = DIST_HYPERERLANG;
    paramCheck();
}

unsigned int HyperErlang::getOrder() const {
    unsigned int order = 0;
    for (unsigned int k : phases) order += k;
    return order;
}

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
    for (std::size_t i = 0; i < phases.size(); ++i) checkErlang(phases[i], rates[i]);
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
        tau(offset) = probabilities[b];
        offset += k;
    }
    return CPH(T, tau);
}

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

std::string HyperErlang::toString(tarvex::format f, number_digits digits) {
    // The text form ends with the probabilities, the XML form starts with
    // them; only the text form holds the number of branches.
    const std::string probs = fixedList(probabilities, digits);
    return writtenForm(f, type, "hypererlangdist",
                       {{"branches", nullptr, std::to_string(phases.size())},
                        {nullptr, "prob", probs},
                        {"phases", "phases", countList(phases)},
                        {"rates", "rates", fixedList(rates, digits)},
                        {"prob", nullptr, probs}});
}

bool HyperErlang::hyper_erlang_check_params(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                                            const std::vector<double>& probabilities) {
    if (rates.size() != phases.size() || phases.size() != probabilities.size()) return false;
    double sum = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        sum += probabilities[i];
        if (phases[i] < 1 || !finiteNonNegative(rates[i]) ||
            !finiteNonNegative(probabilities[i])) {
            return false;
        }
    }
    return std::fabs(sum - 1.0) <= kHyperErlangSumTolerance;
}

double HyperErlang::hyper_erlang_pdf(double x, const std::vector<unsigned int>& phases,
                                     const std::vector<double>& rates, const std::vector<double>& probabilities) {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    if (x < 0.0) return 0.0;
    double f = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        f += probabilities[i] * erlangDensity(x, phases[i], rates[i]);
    }
    return f;
}

double HyperErlang::hyper_erlang_cdf(double x, const std::vector<unsigned int>& phases,
                                     const std::vector<double>& rates, const std::vector<double>& probabilities) {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    if (x < 0.0) return 0.0;
    double survival = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        survival += probabilities[i] * erlangSurvival(x, phases[i], rates[i]);
    }
    return 1.0 - survival;
}

double HyperErlang::hyper_erlang_ccdf(double x, const std::vector<unsigned int>& phases,
                                      const std::vector<double>& rates, const std::vector<double>& probabilities) {
    return 1.0 - hyper_erlang_cdf(x, phases, rates, probabilities);
}

double HyperErlang::hyper_erlang_inverse_cdf(double, const std::vector<unsigned int>&, const std::vector<double>&,
                                             const std::vector<double>&) {
    fail(__LINE__, kMsgNotImplemented);
}

DistStats HyperErlang::hyper_erlang_stats(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                                          const std::vector<double>& probabilities, unsigned int n) {
    if (!hyper_erlang_check_params(phases, rates, probabilities)) {
        fail(__LINE__, kHyperErlangMsg);
    }
    DistStats st;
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
        const std::vector<double> m = erlangMoments(phases[i], rates[i], n);
        for (unsigned int r = 0; r < n; ++r) st.moments[r] += probabilities[i] * m[r];
    }
    return st;
}

}  // namespace tarvex
