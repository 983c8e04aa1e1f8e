#include "correlated/capp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "correlated/copula_integral.h"
#include "correlated/distribution_grid.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical.h"
#include "foundation/misc_numerical_dist.h"
#include "foundation/misc_string.h"
#include "process/cph.h"
#include "process/dist.h"

namespace tarvex {

namespace {

const char* const kModule = "capp";
const char* const kRequiresAcyclic = "CAPP requires acyclic phase-type distribution.";
const char* const kNotCappModel = "Not a CAPP model.";
const char* const kNotCapp = "Not a CAPP.";
const char* const kInvalidCapp = "Invalid CAPP.";
const char* const kUnsupportedFormat = "Unsupported file format.";
const char* const kCappOutputFormat = "Output format not supported for CAPPs.";
const char* const kRequiresHyperErlang = "CHEP requires Hyper-Erlang distribution.";
const char* const kNotChepModel = "Not an CHEP model.";
const char* const kNotChep = "Not a CHEP.";
const char* const kInvalidChep = "Invalid CHEP.";
const char* const kChepOutputFormat = "Output format not supported for CHEPs.";
const char* const kType2JointOrders = "Joint moments of orders above 1 are not available for a type-2 CHEP.";
const char* const kType2JointSummary = "JM(i, j) of orders above 1: not available for a type-2 CHEP.";

// Cumulative bounds are kept inside [kLowestBound, kHighestBound] before their
// normal quantiles are taken, so the outermost quantiles stay finite (about
// -6.3613 and 6.3613).
const double kLowestBound = 1e-10;
const double kHighestBound = 0.9999999999;
// Steps of the grid of computeDistribution.
const unsigned kDistributionSteps = 100;
// Defaults of getSummary().
const unsigned kSummaryMoments = 5;
const unsigned kSummaryJointOrder = 3;
const unsigned kSummaryLags = 10;
// Largest number of distinct bound quantiles for which the corner
// probabilities of the rectangles are tabulated (the table has the square of
// this many entries).
const std::size_t kMaxTabulatedPoints = 4096;

typedef std::vector<std::pair<double, HypoExponential*> > PathList;

// The clamped normal quantile of a lower and of an upper cumulative bound.
inline double lowerQuantile(double a) {
    if (a <= kLowestBound) a = kLowestBound;
    return Normal::normal_inverse_cdf(a, 0, 1);
}
inline double upperQuantile(double b) {
    if (b >= kHighestBound) b = kHighestBound;
    return Normal::normal_inverse_cdf(b, 0, 1);
}

// The paths' cumulative bounds and the clamped quantiles of these bounds,
// which do not depend on the correlation: formed once, used for every
// probability. The quantiles are held as a list of distinct points (the upper
// bound of a path is the lower bound of the next one), so that the corner
// probabilities of neighbouring rectangles are computed once.
class PathRectangles {
public:
    explicit PathRectangles(const PathList& paths) {
        const std::size_t n = paths.size();
        lower.resize(n);
        upper.resize(n);
        lowerId.resize(n);
        upperId.resize(n);
        points.reserve(2 * n);
        // The same accumulation as computeIntegrationBounds: from path 0 on.
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            lower[i] = sum;
            upper[i] = sum + paths[i].first;
            sum = upper[i];
            lowerId[i] = pointId(lowerQuantile(lower[i]));
            upperId[i] = pointId(upperQuantile(upper[i]));
        }
        tabulated = points.size() <= kMaxTabulatedPoints;
        if (tabulated) {
            corners.resize(points.size() * points.size());
            known.resize(points.size() * points.size());
        }
    }

    // Starts the corner table afresh for correlation r.
    void setCorrelation(double r) {
        rho = r;
        if (tabulated) std::fill(known.begin(), known.end(), 0);
    }

    // P(lower_i < X < upper_i, lower_j < Y < upper_j) for the current
    // correlation: the inclusion-exclusion of mvbvn with both bounds finite,
    // term by term the same.
    double probability(std::size_t i, std::size_t j) {
        const unsigned l0 = lowerId[i], l1 = lowerId[j], u0 = upperId[i], u1 = upperId[j];
        return corner(u0, u1) + ((corner(l0, l1) - corner(u0, l1)) - corner(l0, u1));
    }

    std::vector<double> lower, upper;  // unclamped cumulative bounds

private:
    unsigned pointId(double q) {
        if (points.empty() || points.back() != q) points.push_back(q);
        return static_cast<unsigned>(points.size() - 1);
    }

    // mvbvu(points[k], points[l], rho), computed once per correlation.
    double corner(unsigned k, unsigned l) {
        if (!tabulated) return mvbvu(points[k], points[l], rho);
        const std::size_t index = std::size_t(k) * points.size() + l;
        if (!known[index]) {
            corners[index] = mvbvu(points[k], points[l], rho);
            known[index] = 1;
        }
        return corners[index];
    }

    std::vector<unsigned> lowerId, upperId;
    std::vector<double> points;
    bool tabulated = false;
    double rho = 0.0;
    std::vector<double> corners;
    std::vector<unsigned char> known;
};

// P_ij for rho = -1 exactly (U_(t+k) = 1 - U_t): the length of the
// intersection of [a_i, b_i] with [1 - b_j, 1 - a_j].
double antitheticOffDiagonal(double ai, double bi, double aj, double bj, double pi, double pj) {
    if (bi + bj < 1 || ai + aj >= 1) return 0.0;
    const double u = ai + bj;
    const double v = bi + aj;
    if (u < 1 && v < 1) return bi + bj - 1;
    if (u >= 1 && v < 1) return pi;
    if (u < 1 && v >= 1) return pj;
    return 1 - ai - aj;
}

double antitheticDiagonal(double ai, double bi) {
    if (2 * bi < 1 || 2 * ai >= 1) return 0.0;
    if (ai + bi < 1) return 2 * bi - 1;
    return 1 - 2 * ai;
}

// The part of a CAPP or CHEP summary that follows the marginal, up to the
// joint moments: the base's summary and the autocorrelations of lags 0 ..
// lags, headed by the type name. Returns the autocorrelations.
std::vector<double> writeAutocorrelations(std::ostringstream* out, const capp& model, const std::string& name,
                                          const std::string& base, unsigned int lags) {
    *out << "Base ARMA Process:\n" << std::string(16, '-') << "\n";
    *out << base << "\n";
    *out << "\n";
    *out << name << " Autocorrelation:\n" << std::string(21, '-') << "\n";
    const std::vector<double> ac = model.getAutocorrelations(0, lags);
    for (std::size_t i = 0; i < ac.size(); ++i) *out << "Autocorrelation at lag " << i << ": " << ac[i] << "\n";
    return ac;
}

// The heading of the joint moments and the entries of jm, row by row.
void writeJointMoments(std::ostringstream* out, const std::string& name, const Matrix& jm) {
    *out << "\n";
    *out << name << " Joint Moments:\n" << std::string(25, '-') << "\n";
    for (unsigned r = 0; r < jm.getNumberRows(); ++r)
        for (unsigned c = 0; c < jm.getNumberCols(); ++c)
            *out << "JM(" << r << ", " << c << "): " << jm(r, c) << "\n";
}

// The part of a CAPP or CHEP summary that follows the marginal: the base's
// summary, the autocorrelations of lags 0 .. lags and the joint moments of
// orders 0 .. jointOrder, headed by the type name.
void writeDependence(std::ostringstream* out, const capp& model, const std::string& name, const std::string& base,
                     unsigned int jointOrder, unsigned int lags) {
    writeAutocorrelations(out, model, name, base, lags);
    writeJointMoments(out, name, model.getJointMoments(0, jointOrder));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

capp::capp() : Process(PROCESS_CAPP, "CAPP") {}

capp::capp(CPH* m, ARIMA* base) : Process(PROCESS_CAPP, "CAPP") {
    if (!m->isAcyclic()) throw Exception(kModule, __LINE__, kRequiresAcyclic);
    marginal.reset(m);
    baseProcess.reset(base);
    try {
        init();
    } catch (...) {
        releasePaths();
        throw;
    }
}

capp::capp(std::string file, format f) : Process(PROCESS_CAPP, "CAPP"), baseProcess(new ARIMA()) {
    try {
        load(file, f);
    } catch (...) {
        releasePaths();
        throw;
    }
}

capp::capp(Config* config) : Process(PROCESS_CAPP, "CAPP"), baseProcess(new ARIMA()) {
    try {
        load(config);
    } catch (...) {
        releasePaths();
        throw;
    }
}

capp::capp(XMLConfig* config) : Process(PROCESS_CAPP, "CAPP"), baseProcess(new ARIMA()) {
    try {
        load(config);
    } catch (...) {
        releasePaths();
        throw;
    }
}

capp::~capp() { releasePaths(); }

void capp::releasePaths() {
    for (auto& p : paths) delete p.second;
    paths.clear();
    pathMeans.clear();
    pathRates.clear();
}

void capp::rescaleBase() { baseProcess->setVariance(baseProcess->unitVarianceNoise()); }

void capp::init() {
    rescaleBase();
    releasePaths();
    paths = marginal->generatePaths();
    pathMeans.reserve(paths.size());
    pathRates.reserve(paths.size());
    for (const auto& p : paths) {
        pathMeans.push_back(p.second->getProperties(0).mean);
        pathRates.push_back(p.second->getRates());
    }
}

std::vector<double> capp::getOrder() const {
    const std::vector<double> order = baseProcess->getOrder();
    return {static_cast<double>(marginal->getOrder()), order[0], order[2]};
}

std::string capp::getProcessDescription() {
    std::ostringstream out;
    out << typeName << "(" << marginal->getOrder() << "," << baseProcess->getARCoefficients().size() << ","
        << baseProcess->getMACoefficients().size() << ")";
    return out.str();
}

// ---------------------------------------------------------------------------
// Files

void capp::load(std::string file, format f) {
    loadModelFile(file, f, kModule, kUnsupportedFormat, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void capp::save(std::string file, format f) { saveModelFile(file, f, kModule); }

void capp::loadBaseKeys(Config* config) {
    if (config->existsKey("ar")) baseProcess->setARCoefficients(modelNumbers(config->getValue("ar"), "ar"));
    if (config->existsKey("ma")) baseProcess->setMACoefficients(modelNumbers(config->getValue("ma"), "ma"));
    baseProcess->setMean(config->existsKey("arma_mean") ? modelNumber(config->getValue("arma_mean"), "arma_mean")
                                                        : 0.0);
    baseProcess->setVariance(
        config->existsKey("arma_variance") ? modelNumber(config->getValue("arma_variance"), "arma_variance") : 1.0);
}

void capp::load(Config* config) {
    if (config->existsKey("model") && config->getValue("model") != "capp")
        throw Exception(kModule, __LINE__, kNotCappModel);
    marginal.reset();
    baseProcess.reset(new ARIMA());
    // The marginal is read from the same parameter set, by the phase-type
    // reader, which wants its own model name.
    config->setValue("model", "cph", true);
    marginal.reset(new CPH(config));
    if (!marginal->isAcyclic()) throw Exception(kModule, __LINE__, kRequiresAcyclic);
    loadBaseKeys(config);
    init();
}

void capp::load(XMLConfig* config) {
    // A type-1 CHEP is written as its chep element followed by this capp
    // element of the same process.
    XMLElement* element = xmlModelElement(config, "capp", {"chep"});
    if (element == nullptr) throw Exception(kModule, __LINE__, kNotCapp);
    load(element);
}

void capp::load(XMLElement* element) {
    marginal.reset();
    baseProcess.reset(new ARIMA());
    if (element == nullptr || element->getTag() != "capp") throw Exception(kModule, __LINE__, kNotCapp);
    warnXmlChildren(*element, {"arima", "ph"});
    XMLElement* arima = element->getChildElement("arima");
    if (arima == nullptr) throw Exception(kModule, __LINE__, kInvalidCapp);
    baseProcess->load(arima);
    XMLElement* ph = element->getChildElement("ph");
    if (ph == nullptr) throw Exception(kModule, __LINE__, kInvalidCapp);
    marginal.reset(new CPH());
    marginal->load(ph);
    if (!marginal->isAcyclic()) throw Exception(kModule, __LINE__, kRequiresAcyclic);
    init();
}

std::string capp::baseText() const {
    std::ostringstream out;
    const std::vector<double> ar = baseProcess->getARCoefficients();
    const std::vector<double> ma = baseProcess->getMACoefficients();
    out << "order = " << ar.size() << ", " << ma.size();
    if (!ar.empty()) {
        out << "\nar = ";
        out << toExactString(ar);
    }
    if (!ma.empty()) {
        out << "\nma = ";
        out << toExactString(ma);
    }
    out << "\narma_mean = " << toExactString(baseProcess->getMean());
    out << "\narma_variance = " << toExactString(baseProcess->getVariance()) << "\n\n";
    return out.str();
}

std::string capp::toString(format f) {
    if (f == FORMAT_INI) {
        std::string text = "model = capp\n";
        text += "T = " + marginal->getT().toString(10, DIGITS_EXACT);
        text += "tau = " + marginal->getTau().toString(10, DIGITS_EXACT);
        text += baseText();
        return text;
    }
    if (f == FORMAT_XML) return "<capp>\n" + marginal->toString(FORMAT_XML) + baseProcess->toString(FORMAT_XML) + "</capp>\n";
    throw Exception(kModule, __LINE__, kCappOutputFormat);
}

// ---------------------------------------------------------------------------
// Statistics

void capp::computeIntegrationBounds(const PathList& paths, unsigned int i, double* lower, double* upper) {
    double sum = 0.0;
    for (unsigned int k = 0; k < i; ++k) sum += paths[k].first;
    *lower = sum;
    *upper = sum + paths[i].first;
}

double capp::solveIntegral(const PathList& paths, double rho, unsigned int i, unsigned int j) {
    double aj, bj, ai, bi;
    computeIntegrationBounds(paths, j, &aj, &bj);
    computeIntegrationBounds(paths, i, &ai, &bi);
    return mvbvn({lowerQuantile(ai), lowerQuantile(aj)}, {upperQuantile(bi), upperQuantile(bj)}, {2, 2}, rho);
}

std::vector<double> capp::compute_autocorrelation(double mean, double variance,
                                                  const std::vector<double>& baseAutocorrelations,
                                                  const PathList& paths, const std::vector<double>& pathMeans) {
    const std::size_t n = paths.size();
    PathRectangles rect(paths);
    const std::vector<double>& a = rect.lower;
    const std::vector<double>& b = rect.upper;
    std::vector<double> result;
    result.reserve(baseAutocorrelations.size());
    for (double rho : baseAutocorrelations) {
        // A base that is not stationary, or whose variance is 0 (0 / 0), has
        // no correlation here, and mvbvu would give numbers for it anyway.
        if (!(std::fabs(rho) <= 1.0)) throw Exception(kModule, __LINE__, kMsgInvalidBaseCorrelation);
        const bool same = rho == 1.0;
        const bool antithetic = rho == -1.0;
        if (!same && !antithetic) rect.setCorrelation(rho);
        double E = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double mi = pathMeans[i];
            for (std::size_t j = i + 1; j < n; ++j) {
                double P;
                if (same)
                    P = 0.0;
                else if (antithetic)
                    P = antitheticOffDiagonal(a[i], b[i], a[j], b[j], paths[i].first, paths[j].first);
                else
                    P = rect.probability(i, j);
                E = E + 2 * P * mi * pathMeans[j];
            }
            double P;
            if (same)
                P = paths[i].first;
            else if (antithetic)
                P = antitheticDiagonal(a[i], b[i]);
            else
                P = rect.probability(i, i);
            E = E + mi * P * mi;
        }
        result.push_back((E - mean * mean) / variance);
    }
    return result;
}

std::vector<double> capp::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    if (from == 0) {
        result.push_back(1.0);
        from = 1;
    }
    const std::vector<double> base = baseProcess->getAutocorrelations(from, to);
    const double mean = marginal->getMoments(1, 1)[0];
    const double variance = marginal->getVariance();
    const std::vector<double> values = compute_autocorrelation(mean, variance, base, paths, pathMeans);
    result.insert(result.end(), values.begin(), values.end());
    return result;
}

Matrix capp::pathJointMoments(unsigned int from, unsigned int to, double rho) const {
    if (from > to) return Matrix();
    if (!(std::fabs(rho) <= 1.0)) throw Exception(kModule, __LINE__, kMsgInvalidBaseCorrelation);
    const std::size_t n = paths.size();
    const unsigned orders = to - from + 1;

    // The joint selection probabilities of every ordered pair of paths; they
    // do not depend on the orders.
    PathRectangles rect(paths);
    rect.setCorrelation(rho);
    std::vector<double> P(n * n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t l = 0; l < n; ++l) P[k * n + l] = rect.probability(k, l);

    // moments[(i - from) * n + k]: the moment of order i of path k.
    std::vector<double> moments(std::size_t(orders) * n);
    for (std::size_t k = 0; k < n; ++k) {
        const CPH path = paths[k].second->asCPH();
        for (unsigned i = from; i <= to; ++i) moments[std::size_t(i - from) * n + k] = path.getMoments(i, i)[0];
    }

    Matrix result(orders, orders, MATRIX_ZERO);
    for (unsigned i = 0; i < orders; ++i) {
        const double* mi = &moments[std::size_t(i) * n];
        for (unsigned j = 0; j < orders; ++j) {
            const double* mj = &moments[std::size_t(j) * n];
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t l = 0; l < n; ++l) sum += P[k * n + l] * mi[k] * mj[l];
            result(i, j) = sum;
        }
    }
    return result;
}

Matrix capp::getJointMoments(unsigned int from, unsigned int to) const {
    return pathJointMoments(from, to, baseProcess->getAutocorrelation(1));
}

std::vector<double> capp::getMoments(unsigned int from, unsigned int to) const {
    return marginal->getMoments(from, to);
}

Distribution capp::distributionGrid(double lo, double hi) {
    if (lo > hi) throw Exception(kModule, __LINE__, kMsgInvalidDistributionRange);
    // At most 101 points.
    return grid_detail::distributionOnGrid(*this, lo, hi, kDistributionSteps);
}

Distribution capp::computeDistribution(double lo, double hi) { return distributionGrid(lo, hi); }

double capp::evalCDF(double x) { return marginal->evalCDF(x); }

double capp::evalCCDF(double x) { return marginal->evalCCDF(x); }

double capp::evalPDF(double x) { return marginal->evalPDF(x); }

double capp::computeLikelihood(Trace*) { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

// ---------------------------------------------------------------------------
// Variates

void capp::initRandomNumberGeneration(unsigned int seed) {
    randomInitialised = false;
    baseProcess->initRandomNumberGeneration(seed);
    rng.reset(new Rand(seed));
    randomInitialised = true;
}

unsigned int capp::computePathNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__, rng != nullptr);
    // A marginal whose chain is never absorbed has no path to select.
    if (paths.empty()) throw Exception(kModule, __LINE__, kInvalidCapp);
    const double z = baseProcess->getNextRandomVariate();
    const double u = as::alnorm(z, false);
    double sum = 0.0;
    const unsigned int n = static_cast<unsigned int>(paths.size());
    for (unsigned int i = 0; i < n; ++i) {
        if (sum + paths[i].first >= u) return i;
        sum += paths[i].first;
    }
    // Rounding left the total below u: u lies at the top of the last interval.
    return n - 1;
}

double capp::getNextRandomVariate() {
    const unsigned int path = computePathNextRandomVariate();
    return rng->hypo_exponential(pathRates[path]);
}

// ---------------------------------------------------------------------------
// Summary

std::string capp::getSummary() { return getSummary(kSummaryMoments, kSummaryJointOrder, kSummaryLags); }

std::string capp::getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) {
    const std::string base = baseProcess->getSummary(moments, jointOrder, lags);
    const double variance = marginal->getVariance();
    const double mean = marginal->getMoments(1, 1)[0];
    const std::string marginalText = marginal->toString(FORMAT_INI, DIGITS_SPECIFIED);

    std::ostringstream out;
    out << "CAPP statistics:\n" << std::string(24, '=') << "\n";
    out << "ACPH Distribution:\n" << std::string(22, '-') << "\n";
    out << marginalText << "\n";
    out << "mean: " << mean << "\n";
    out << "variance: " << variance << "\n";
    out << "\n";
    writeDependence(&out, *this, typeName, base, jointOrder, lags);
    return out.str();
}

// ===========================================================================
// CHEP

HyperErlang* chep_compute_autocorrelation_double_integral_dist = nullptr;
double chep_compute_autocorrelation_double_integral_acorr = 0.0;
unsigned int chep_compute_autocorrelation_double_integral_branch1 = 0;
unsigned int chep_compute_autocorrelation_double_integral_branch2 = 0;
double chep_compute_autocorrelation_double_integral_val = 0.0;

namespace {

// F^-1(Phi(x)) of an Erlang branch, its upper tail from the normal tail
// probability (see copula_detail::ScoreQuantile).
inline double branchQuantile(double x, unsigned int phases, double rate) {
    return copula_detail::ScoreQuantile::erlang(phases, rate)(x);
}

// What the integrands need beside the named state, read from it by the outer
// integrand at every outer node: the two branches' parameters, the spread
// s = sqrt(1 - rho^2) of the inner variable, the memo of the branch quantiles
// at the nodes and the memo of the inner integrals at the outer nodes of the
// current rho (each null when no scope holds one).
struct BranchPair {
    unsigned int phases1 = 0, phases2 = 0;
    double rate1 = 0.0, rate2 = 0.0;
    double spread = 0.0;
    std::size_t branches = 0;
    copula_detail::NodeMemo* quantiles = nullptr;
    copula_detail::NodeMemo* innerIntegrals = nullptr;
};
BranchPair currentPair;

// The change of variable of the current pass, and whether the outer integrand
// subtracts branch2's mean from its quantile (the covariance form of the
// autocorrelation); set by chep::getAutocorrelations for its passes.
std::size_t chepVariable = 0;
bool chepCentred = false;

// The inner integrals of one rho, per change of variable, branch1 and outer
// node: the integrals I(b, c) for the branches c share them. Installed by
// chep::getAutocorrelations for each rho.
copula_detail::NodeMemo* rhoInnerIntegrals = nullptr;

// Set while branchIntegral runs its Romberg rule: the pair is read once for
// all the rule's nodes, not at each (a direct caller of the outer integrand
// gets it read at every call).
bool pairFixed = false;

void readPair() {
    if (pairFixed) return;
    const HyperErlang* dist = chep_compute_autocorrelation_double_integral_dist;
    const unsigned int b1 = chep_compute_autocorrelation_double_integral_branch1;
    const unsigned int b2 = chep_compute_autocorrelation_double_integral_branch2;
    const std::vector<unsigned int> phases = dist->getPhases();
    const std::vector<double> rates = dist->getRates();
    currentPair.phases1 = phases[b1];
    currentPair.rate1 = rates[b1];
    currentPair.phases2 = phases[b2];
    currentPair.rate2 = rates[b2];
    currentPair.branches = phases.size();
    currentPair.spread = copula_detail::conditionalSpread(chep_compute_autocorrelation_double_integral_acorr);
    copula_detail::NodeMemoScope* scope = copula_detail::NodeMemoScope::active(dist);
    currentPair.quantiles = (scope != nullptr) ? scope->memo() : nullptr;
    currentPair.innerIntegrals = (currentPair.quantiles != nullptr) ? rhoInnerIntegrals : nullptr;
}

// The memo slot of branch b under the current change of variable.
inline std::size_t memoSlot(unsigned int b) { return chepVariable * currentPair.branches + b; }

// The inner integral over t at y = chep_compute_autocorrelation_double_integral_val.
double innerIntegral() {
    return RombergIteration(-copula_detail::kLimit, copula_detail::kLimit, chep_compute_autocorrelation_inner_integral,
                            std::vector<double>(), copula_detail::kTolerance);
}

// Installs the memo of the inner integrals of one rho, and removes it again
// when it ends (also by an exception).
class InnerIntegralsOfRho {
public:
    explicit InnerIntegralsOfRho(copula_detail::NodeMemo* memo) : previous(rhoInnerIntegrals) {
        rhoInnerIntegrals = memo;
    }
    ~InnerIntegralsOfRho() { rhoInnerIntegrals = previous; }
    InnerIntegralsOfRho(const InnerIntegralsOfRho&) = delete;
    InnerIntegralsOfRho& operator=(const InnerIntegralsOfRho&) = delete;

private:
    copula_detail::NodeMemo* previous;
};

// Sets the change of variable and the centring of the passes of one call, and
// restores the plain first form when it ends (also by an exception).
class PassSetting {
public:
    PassSetting() { chepCentred = true; }
    ~PassSetting() {
        chepVariable = 0;
        chepCentred = false;
    }
    PassSetting(const PassSetting&) = delete;
    PassSetting& operator=(const PassSetting&) = delete;
};

// I(b, c, rho) for the rho and change of variable stored by the caller.
double branchIntegral(std::size_t b, std::size_t c) {
    chep_compute_autocorrelation_double_integral_branch1 = static_cast<unsigned int>(b);
    chep_compute_autocorrelation_double_integral_branch2 = static_cast<unsigned int>(c);
    readPair();
    struct Fixed {
        Fixed() { pairFixed = true; }
        ~Fixed() { pairFixed = false; }
    } fixed;
    return RombergIteration(-copula_detail::kLimit, copula_detail::kLimit, chep_compute_autocorrelation_outer_integral,
                            std::vector<double>(), copula_detail::kTolerance);
}

}  // namespace

double chep_compute_autocorrelation_double_integral(double t, double y) {
    const copula_detail::LinePoint w = copula_detail::linePoint(chepVariable, t);
    if (w.weight == 0.0) return 0.0;
    const double x = chep_compute_autocorrelation_double_integral_acorr * y + currentPair.spread * w.z;
    return w.weight * branchQuantile(x, currentPair.phases1, currentPair.rate1);
}

double chep_compute_autocorrelation_inner_integral(double t, std::vector<double>) {
    return chep_compute_autocorrelation_double_integral(t, chep_compute_autocorrelation_double_integral_val);
}

double chep_compute_autocorrelation_outer_integral(double t, std::vector<double>) {
    readPair();
    const copula_detail::LinePoint p = copula_detail::linePoint(chepVariable, t);
    if (p.weight == 0.0) return 0.0;
    const double y = p.z;
    chep_compute_autocorrelation_double_integral_val = y;
    const unsigned int b2 = chep_compute_autocorrelation_double_integral_branch2;
    const unsigned int phases2 = currentPair.phases2;
    const double rate2 = currentPair.rate2;
    const auto quantile2 = [y, phases2, rate2] { return branchQuantile(y, phases2, rate2); };
    const double q2 = (currentPair.quantiles == nullptr) ? quantile2()
                                                         : currentPair.quantiles->value(memoSlot(b2), t, quantile2);
    const double factor = p.weight * (chepCentred ? q2 - static_cast<double>(phases2) / rate2 : q2);
    // Where the factor is 0 (branch2's quantile far in the lower tail of an
    // integral that is not centred) the inner integral is not needed.
    if (factor == 0.0) return 0.0;
    // The inner integral depends on branch1, y and rho only.
    const double inner =
        (currentPair.innerIntegrals == nullptr)
            ? innerIntegral()
            : currentPair.innerIntegrals->value(memoSlot(chep_compute_autocorrelation_double_integral_branch1), t,
                                                innerIntegral);
    return factor * inner;
}

// A chep whose construction throws still has its capp part destroyed, and
// that releases the paths made so far.
chep::chep(HyperErlang* m, ARIMA* base, chep_type t) : capp(), chepType(t) {
    type = PROCESS_CHEP;
    typeName = "CHEP";
    m->sortBranches();
    hyperErlang.reset(m);
    baseProcess.reset(base);
    init();
}

chep::chep(std::string file, format f) : capp(), chepType(CHEP_TYPE_1) {
    type = PROCESS_CHEP;
    typeName = "CHEP";
    baseProcess.reset(new ARIMA());
    capp::load(file, f);
}

chep::chep(Config* config) : capp(), chepType(CHEP_TYPE_1) {
    type = PROCESS_CHEP;
    typeName = "CHEP";
    baseProcess.reset(new ARIMA());
    load(config);
}

chep::chep(XMLConfig* config) : capp(), chepType(CHEP_TYPE_1) {
    type = PROCESS_CHEP;
    typeName = "CHEP";
    baseProcess.reset(new ARIMA());
    load(config);
}

chep::~chep() { hyperErlang.reset(); }

void chep::init() {
    const CPH form = hyperErlang->asCPH();
    marginal.reset(new CPH(form.getT(), form.getTau()));
    rescaleBase();
    releasePaths();
    branchPhases = hyperErlang->getPhases();
    branchRates = hyperErlang->getRates();
    const std::vector<double> probabilities = hyperErlang->getProbabilities();
    paths.reserve(branchPhases.size());
    pathMeans.reserve(branchPhases.size());
    pathRates.reserve(branchPhases.size());
    for (std::size_t b = 0; b < branchPhases.size(); ++b) {
        std::vector<double> rates(branchPhases[b], branchRates[b]);
        paths.emplace_back(probabilities[b], nullptr);
        paths.back().second = new HypoExponential(rates);
        pathMeans.push_back(static_cast<double>(branchPhases[b]) / branchRates[b]);
        pathRates.push_back(std::move(rates));
    }
}

void chep::resetModel() {
    marginal.reset();
    hyperErlang.reset();
    baseProcess.reset(new ARIMA());
}

void chep::adoptHyperErlang(HyperErlang* dist) {
    hyperErlang.reset(dist);
    hyperErlang->sortBranches();
}

void chep::load(Config* config) {
    resetModel();
    Dist* dist = loadDistribution(config);
    if (dist == nullptr || dist->getType() != DIST_HYPERERLANG) {
        delete dist;
        throw Exception(kModule, __LINE__, kRequiresHyperErlang);
    }
    adoptHyperErlang(static_cast<HyperErlang*>(dist));
    if (config->existsKey("model") && config->getValue("model") != "chep")
        throw Exception(kModule, __LINE__, kNotChepModel);
    loadBaseKeys(config);
    chepType = (config->existsKey("type") && config->getValue("type") == "type2") ? CHEP_TYPE_2 : CHEP_TYPE_1;
    init();
}

void chep::load(XMLConfig* config) {
    // A type-1 CHEP is written with the capp element of the same process
    // after its chep element; beside a type-2 CHEP a capp is another model.
    XMLElement* element = xmlModelElement(config, "chep", {"capp"});
    if (element == nullptr) throw Exception(kModule, __LINE__, kNotChep);
    load(element);
    if (chepType == CHEP_TYPE_2 && xmlModelRoot(config)->getChildElement("capp") != nullptr)
        libtarvex_warning("The element capp of tarvex is not read; chep is used.");
}

void chep::load(XMLElement* element) {
    resetModel();
    if (element == nullptr || element->getTag() != "chep") throw Exception(kModule, __LINE__, kNotChep);
    warnXmlChildren(*element, {"arima", "dist", "type"});
    XMLElement* arima = element->getChildElement("arima");
    if (arima == nullptr) throw Exception(kModule, __LINE__, kInvalidChep);
    baseProcess->load(arima);
    XMLElement* distElement = element->getChildElement("dist");
    if (distElement == nullptr) throw Exception(kModule, __LINE__, kInvalidChep);
    Dist* dist = loadDistribution(distElement);
    if (dist->getType() != DIST_HYPERERLANG) {
        delete dist;
        throw Exception(kModule, __LINE__, kInvalidChep);
    }
    adoptHyperErlang(static_cast<HyperErlang*>(dist));
    XMLElement* typeElement = element->getChildElement("type");
    // The type is a whole number: 2 (however written: "2", "+2", "02") gives
    // type 2, any other gives type 1; a word is refused.
    const bool secondType = typeElement != nullptr && modelInteger(xmlText(*typeElement), "type") == 2;
    chepType = secondType ? CHEP_TYPE_2 : CHEP_TYPE_1;
    init();
}

std::string chep::toString(format f) {
    if (f == FORMAT_INI) {
        std::string text = "model = chep\n";
        text += hyperErlang->toString(FORMAT_INI);
        text += baseText();
        if (chepType == CHEP_TYPE_2) text += "type = type2\n";
        return text;
    }
    if (f == FORMAT_XML) {
        const std::string base = baseProcess->toString(FORMAT_XML);
        std::string text = "<chep>\n" + hyperErlang->toString(FORMAT_XML) + base;
        if (chepType == CHEP_TYPE_2) text += "<type>2</type>\n";
        text += "</chep>\n";
        // A type-1 CHEP is a CAPP as well: the CAPP reader finds it here.
        if (chepType == CHEP_TYPE_1) text += "<capp>\n" + marginal->toString(FORMAT_XML) + base + "</capp>\n";
        return text;
    }
    throw Exception(kModule, __LINE__, kChepOutputFormat);
}

Matrix chep::getJointMoments(unsigned int from, unsigned int to) const {
    if (chepType == CHEP_TYPE_1) return capp::getJointMoments(from, to);
    if (from > to) return Matrix();
    if (to > 1) throw Exception(kModule, __LINE__, kType2JointOrders);
    // Orders 0 and 1 need no correlation but that of (1, 1).
    return type2JointMoments(from, to, to == 1 ? getAutocorrelations(1, 1)[0] : 0.0);
}

Matrix chep::type2JointMoments(unsigned int from, unsigned int to, double lagOneCorrelation) const {
    // The marginal's moments of orders 0 and 1 stand in row and column 0
    // (X^0 = 1); the autocorrelation is (E[X_t X_(t+1)] - mean^2) / variance
    // with the same mean and variance, so E[X_t X_(t+1)] follows from it.
    const DistStats stats = hyperErlang->getProperties(0);
    const double moment[2] = {1.0, stats.mean};
    Matrix result(to - from + 1, to - from + 1, MATRIX_ZERO);
    for (unsigned int i = from; i <= to; ++i)
        for (unsigned int j = from; j <= to; ++j)
            result(i - from, j - from) = (i == 1 && j == 1)
                                             ? lagOneCorrelation * stats.variance + stats.mean * stats.mean
                                             : moment[i] * moment[j];
    return result;
}

std::vector<double> chep::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    if (from == 0) {
        result.push_back(1.0);
        from = 1;
    }
    const DistStats stats = hyperErlang->getProperties(0);
    const double mean = stats.mean;
    const double variance = stats.variance;
    const std::vector<double> base = baseProcess->getAutocorrelations(from, to);
    if (chepType == CHEP_TYPE_1) {
        const std::vector<double> values = compute_autocorrelation(mean, variance, base, paths, pathMeans);
        result.insert(result.end(), values.begin(), values.end());
        return result;
    }

    // A base correlation that is not a number (a base of white-noise variance
    // 0 gives 0 / 0) or lies outside [-1, 1] has no pair of normal scores.
    for (double rho : base)
        if (!copula_detail::validCorrelation(rho)) throw Exception(kModule, __LINE__, kMsgInvalidBaseCorrelation);

    // The branch quantiles at the nodes do not depend on rho or on the pair
    // of branches: one memo serves every integral of this call.
    const std::size_t branches = paths.size();
    copula_detail::NodeMemoScope memo(hyperErlang.get(), branches);
    const PassSetting passes;
    chep_compute_autocorrelation_double_integral_dist = hyperErlang.get();
    // The autocorrelation at rho from the covariance: the sum over the pairs of
    // branches of p_b p_c E[F_b^-1(Phi(X)) (F_c^-1(Phi(Y)) - m_c)], each about
    // I(b, c) - m_b m_c, accumulated branch by branch under every change of
    // variable needed.
    const auto correlation = [&](double rho) {
        chep_compute_autocorrelation_double_integral_acorr = rho;
        copula_detail::NodeMemo innerIntegrals(branches * copula_detail::kVariables);
        const InnerIntegralsOfRho installed(&innerIntegrals);
        const double covariance = copula_detail::agreedIntegral(
            [&](std::size_t v) {
                chepVariable = v;
                double E = 0.0;
                for (std::size_t b = 0; b < branches; ++b) {
                    const double pb = paths[b].first;
                    for (std::size_t c = b + 1; c < branches; ++c)
                        E = E + 2 * pb * paths[c].first * branchIntegral(b, c);
                    // The pair (b, b) after the pairs (b, c), c > b.
                    E = E + pb * pb * branchIntegral(b, b);
                }
                return E;
            },
            [variance](double, double) { return copula_detail::kTolerance * variance; });
        return covariance / variance;
    };
    for (double rho : base) {
        const double c = correlation(rho);
        if (c >= 0.0) {
            result.push_back(std::min(c, 1.0));
            continue;
        }
        // Below 0 the value is kept above the one at rho = -1 (c(-1) <= c(0) = 0).
        if (std::isnan(memo.lowest)) memo.lowest = (rho == -1.0) ? c : correlation(-1.0);
        result.push_back(copula_detail::clampCorrelation(c, memo.lowest));
    }
    return result;
}

Distribution chep::computeDistribution(double lo, double hi) { return distributionGrid(lo, hi); }

double chep::evalCDF(double x) { return hyperErlang->evalCDF(x); }

double chep::evalCCDF(double x) { return hyperErlang->evalCCDF(x); }

double chep::evalPDF(double x) { return hyperErlang->evalPDF(x); }

double chep::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__, rng != nullptr);
    if (chepType == CHEP_TYPE_1) {
        const unsigned int b = computePathNextRandomVariate();
        return rng->erlang(branchPhases[b], branchRates[b]);
    }
    const double u = rng->uniform(0, 1);
    const double z = baseProcess->getNextRandomVariate();
    // The accurate normal distribution function: the value is a quantile of
    // it, and the four-decimal table would quantise the values and put atoms
    // at 0 and at the largest quantile.
    const double v = as::alnorm(z, false);
    double sum = 0.0;
    std::size_t branch = 0;
    for (std::size_t b = 0; b < paths.size(); ++b) {
        if (sum + paths[b].first >= u) {
            branch = b;
            break;
        }
        sum += paths[b].first;
    }
    return Erlang::erlang_inverse_cdf(v, branchPhases[branch], branchRates[branch]);
}

std::string chep::getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) {
    const DistStats stats = hyperErlang->getProperties(0);
    std::ostringstream out;
    out << "CHEP statistics:\n";
    if (chepType == CHEP_TYPE_2) out << "Type: 2\n";
    out << std::string(24, '=') << "\n";
    out << "Marginal Distribution:\n" << std::string(22, '-') << "\n";
    out << hyperErlang->toString(FORMAT_INI, DIGITS_SPECIFIED) << "\n";
    out << "mean: " << stats.mean << "\n";
    out << "variance: " << stats.variance << "\n";
    out << "\n";
    const std::string base = baseProcess->getSummary(moments, jointOrder, lags);
    if (chepType == CHEP_TYPE_1) {
        writeDependence(&out, *this, typeName, base, jointOrder, lags);
        return out.str();
    }
    // Type 2: the joint moments of orders 0 and 1, E[X_t X_(t+1)] from the
    // lag-1 autocorrelation printed above, and one line for the others.
    const std::vector<double> ac = writeAutocorrelations(&out, *this, typeName, base, lags);
    const unsigned int top = std::min(jointOrder, 1u);
    const double lagOne = (top < 1) ? 0.0 : (ac.size() > 1) ? ac[1] : getAutocorrelations(1, 1)[0];
    writeJointMoments(&out, typeName, type2JointMoments(0, top, lagOne));
    if (jointOrder > 1) out << kType2JointSummary << "\n";
    return out.str();
}

}  // namespace tarvex
