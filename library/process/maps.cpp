#include "process/maps.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "process/cph.h"
#include "process/trace.h"

namespace tarvex {

namespace {

const char* const kModule = "maps";
const char* const kNotValid = "Not a valid MAP!";
const char* const kNoArrival = "Arrival is not reached.";
const char* const kBadDiagonal = "Invalid diagonal of D0.";

// Tolerance of the row sums of D0 + D1 in valid_map, relative to the row's
// diagonal entry in magnitude, so that the verdict is the same whatever the
// unit of time of the rates.
const double kRowSumTolerance = 1e-7;
// Truncation precision of the uniformisation in the likelihood.
const double kLikelihoodEps = 1e-12;
// Floor of the scaling sums of the likelihood: ten times the smallest normal
// double, so that a probability that underflows still has a finite logarithm.
const double kSmallestScale = 2.2250738585072014e-307;

// Whether every state that a drawn chain can enter from the states marked in
// `start` has a path along D0 to a state where an arrival can happen. From a
// state with outflow the chain moves along the positive rates of D0 and D1;
// an arrival can happen there when some uniform takes none of the D0 columns
// and then a D1 column (the smallest uniform above the last D0 column's
// running sum is the one to try). A state without outflow is never left.
bool everyStateReachesArrival(const Matrix& D0, const Matrix& D1, const std::vector<char>& start) {
    const unsigned n = D0.getNumberRows();
    const unsigned cols0 = D0.getNumberCols(), cols1 = D1.getNumberCols();
    std::vector<char> ends(n, 0), step(std::size_t(n) * n, 0), silent(std::size_t(n) * n, 0);
    for (unsigned s = 0; s < n; ++s) {
        const double outflow = -D0(s, s);
        if (!(outflow > 0)) continue;
        double sum = 0.0;
        double lastSilent = -1.0;  // running sum at the last D0 column of positive rate
        for (unsigned j = 0; j < cols0; ++j) {
            if (j == s) continue;
            const double rate = D0(s, j);
            sum += rate / outflow;
            if (rate > 0) {
                if (j < n) step[std::size_t(s) * n + j] = silent[std::size_t(s) * n + j] = 1;
                if (!(sum <= lastSilent)) lastSilent = sum;
            }
        }
        const double u = detail::smallestUniformAbove(lastSilent);
        for (unsigned j = 0; j < cols1; ++j) {
            const double rate = D1(s, j);
            sum += rate / outflow;
            if (rate > 0) {
                if (j < n) step[std::size_t(s) * n + j] = 1;
                if (sum >= u && u <= 1.0) ends[s] = 1;
            }
        }
    }
    return detail::everyReachablePhaseEnds(n, start, ends, step, silent);
}
// Grid of the summary table: t = 0, 0.2, ..., 1.
const double kTableStep = 0.2;

}  // namespace

MAP::MAP(Matrix d0, Matrix d1) : MEP(PROCESS_MAP, "MAP", "map", std::move(d0), std::move(d1)), rng(), currentState(0) {}

MAP::MAP(std::string file, format f) : MEP(PROCESS_MAP, "MAP", "map"), rng(), currentState(0) { load(file, f); }

MAP::MAP(Config* config) : MEP(PROCESS_MAP, "MAP", "map"), rng(), currentState(0) { load(config); }

MAP::MAP(XMLConfig* config) : MEP(PROCESS_MAP, "MAP", "map"), rng(), currentState(0) { load(config); }

MAP::MAP(const MAP& other) : MEP(other), rng(), currentState(other.currentState) { randomInitialised = false; }

MAP& MAP::operator=(const MAP& other) {
    if (this != &other) {
        MEP::operator=(other);
        currentState = other.currentState;
        rng.reset();
        randomInitialised = false;
    }
    return *this;
}

MAP::~MAP() {}

bool MAP::valid_map() const { return valid_map(D0, D1); }

bool MAP::valid_map(Matrix d0, Matrix d1) {
    const unsigned n = d0.getNumberRows();
    if (n == 0 || d0.getNumberCols() != n || d1.getNumberRows() != n || d1.getNumberCols() != n) return false;
    for (unsigned i = 0; i < n; ++i) {
        double s = 0.0;
        double d = 0.0;
        for (unsigned k = 0; k < n; ++k) {
            // Written as negated tests so that an entry that is not a number
            // fails instead of passing every comparison.
            if (k == i) {
                d = d0(i, i);
                if (!(d <= 0)) return false;
            } else {
                if (!(d0(i, k) >= 0)) return false;
                s += d0(i, k);
            }
            if (!(d1(i, k) >= 0)) return false;
            s += d1(i, k);
        }
        // A diagonal that is not finite measures nothing.
        if (!std::isfinite(d) || !(std::fabs(s + d) <= kRowSumTolerance * std::fabs(d))) return false;
    }
    return true;
}

bool MAP::valid_map(Matrix d0) { return d0.isSubgeneratorMatrix(); }

Matrix MAP::get_generator_matrix() const {
    if (!valid_map()) throw Exception(kModule, __LINE__, kNotValid);
    return D0 + D1;
}

std::string MAP::getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) {
    std::ostringstream out;
    out << MEP::getSummary(moments, jointOrder, lags) << "\n\n";
    out << "t\t\tpdf\t\tcdf\n";
    out << "=\t\t===\t\t===\n";
    out << std::fixed << std::setprecision(5);
    // t accumulated in steps of 0.2: six rows, the last at exactly 1.
    for (double t = 0.0; t <= 1.0; t += kTableStep) out << t << "\t\t" << evalPDF(t) << "\t\t" << evalCDF(t) << "\n";
    return out.str();
}

Distribution MAP::computeDistribution(double lo, double hi) {
    return CPH::computeDistribution(lo, hi, D0, steady_state_vector_embedded_dtmc(), D1);
}

// The grid inputs of the stationary inter-arrival time: D0, pi_e and D1.
detail::GridInputs MAP::gridInputs() const {
    detail::GridInputs in;
    in.pi = steady_state_vector_embedded_dtmc();
    in.D0 = D0;
    in.D1 = D1;
    return in;
}

// The kept grid serves a MAP itself; a derived class that computes its
// distribution otherwise is evaluated through its own computeDistribution.
double MAP::evalCDF(double x) {
    double cdf = 0.0, pdf = 0.0;
    if (typeid(*this) == typeid(MAP) && detail::gridPoint(grid, D0, D1, [this] { return gridInputs(); }, x, cdf, pdf))
        return cdf;
    return computeDistribution(x, x).cdf.front().second;
}

double MAP::evalCCDF(double x) { return 1.0 - evalCDF(x); }

double MAP::evalPDF(double x) {
    double cdf = 0.0, pdf = 0.0;
    if (typeid(*this) == typeid(MAP) && detail::gridPoint(grid, D0, D1, [this] { return gridInputs(); }, x, cdf, pdf))
        return pdf;
    return computeDistribution(x, x).pdf.front().second;
}

double MAP::computeLikelihood(Trace* trace) {
    if (trace == nullptr) throw Exception(kModule, __LINE__, kMsgNoTraceData);
    const unsigned n = getOrder();
    if (n == 0 || D0.getNumberCols() != n || D1.getNumberRows() != n || D1.getNumberCols() != n)
        throw Exception(kModule, __LINE__, kMsgInvalidD0D1Dimensions);

    Matrix w = steady_state_vector_embedded_dtmc();
    const double q = D0.getLargestValueAbsDiag();
    if (!(q > 0) || !std::isfinite(q)) throw Exception(kModule, __LINE__, kBadDiagonal);
    Matrix P0 = D0 / q + Matrix(n, n, MATRIX_IDENTITY);
    const Matrix P1 = D1 / q;
    Matrix work(1u, n, MATRIX_ZERO);
    Matrix v(1u, n, MATRIX_ZERO);

    const std::vector<double>& values = trace->getValues();
    double* wp = &w(0u, 0u);
    double a = 0.0;
    for (const double x : values) {
        // v = w exp(D0 x) up to truncation (unnormalised).
        map_ph_randomization(&P0, &w, &work, &v, q, x, kLikelihoodEps);
        double s = v.getSum();
        // Clamped before the division: an underflowed vector gives the floor
        // value, not 0 / 0 for the rest of the trace.
        if (s < kSmallestScale) s = kSmallestScale;
        double* vp = &v(0u, 0u);
        for (unsigned j = 0; j < n; ++j) vp[j] /= s;
        a += std::log(s);
        // w = v P1.
        for (unsigned j = 0; j < n; ++j) wp[j] = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            const double vi = vp[i];
            const double* row = &P1(i, 0u);
            for (unsigned j = 0; j < n; ++j) wp[j] += vi * row[j];
        }
    }
    double s = w.getSum();
    if (s < kSmallestScale) s = kSmallestScale;
    return static_cast<double>(values.size()) * std::log(q) + a + std::log(s);
}

void MAP::initRandomNumberGeneration(unsigned int seed) {
    // The start vector first: a failure leaves the model uninitialised.
    const Matrix pi = steady_state_vector_embedded_dtmc();
    rng.reset(new Rand(seed));
    randomInitialised = true;
    const double u = rng->uniform(0, 1);
    const unsigned n = pi.getNumberCols();
    currentState = n;
    double acc = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        acc += pi(0u, i);
        // A state of probability 0 is never chosen, not even for U = 0.
        if (pi(0u, i) > 0 && acc >= u) {
            currentState = i;
            break;
        }
    }
    // Rounding left the sum below U: the last state of positive probability
    // (state 0 when there is none).
    if (currentState == n) {
        currentState = 0;
        for (unsigned i = 0; i < n; ++i)
            if (pi(0u, i) > 0) currentState = i;
    }
    // The states the chain can start in: those of positive probability.
    std::vector<char> start(D0.getNumberRows(), 0);
    bool any = false;
    for (unsigned i = 0; i < n && i < start.size(); ++i)
        if (pi(0u, i) > 0) start[i] = 1, any = true;
    if (!any && !start.empty()) start[currentState < start.size() ? currentState : 0] = 1;
    arrivalReachable = everyStateReachesArrival(D0, D1, start);
    checkedRevision = matrixRevision;
}

double MAP::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__, rng != nullptr);
    const unsigned cols0 = D0.getNumberCols();
    const unsigned cols1 = D1.getNumberCols();
    if (checkedRevision != matrixRevision) {
        // D0 and D1 were loaded anew since seeding: the chain goes on from its
        // current state.
        std::vector<char> start(D0.getNumberRows(), 0);
        if (currentState < start.size()) start[currentState] = 1;
        arrivalReachable = everyStateReachesArrival(D0, D1, start);
        checkedRevision = matrixRevision;
    }
    if (!arrivalReachable) throw Exception(kModule, __LINE__, kNoArrival);
    // The structure check makes sure that an arrival stays reachable: the
    // walk has no cap on its transitions.
    double t = 0.0;
    for (;;) {
        const unsigned s = currentState;
        const double outflow = -D0(s, s);
        // A state without outflow is never left.
        if (!(outflow > 0)) throw Exception(kModule, __LINE__, kNoArrival);
        t += rng->exponential(outflow);
        const double u = rng->uniform(0, 1);
        double sum = 0.0;
        bool moved = false;
        // Transitions without an arrival first, then those with an arrival,
        // on one running sum; a rate of 0 is never taken.
        for (unsigned j = 0; j < cols0 && !moved; ++j) {
            if (j == s) continue;
            const double rate = D0(s, j);
            sum += rate / outflow;
            if (rate > 0 && sum >= u) {
                currentState = j;
                moved = true;
            }
        }
        if (moved) continue;
        for (unsigned j = 0; j < cols1; ++j) {
            const double rate = D1(s, j);
            sum += rate / outflow;
            if (rate > 0 && sum >= u) {
                currentState = j;
                return t;
            }
        }
        // Rounding left the sum below u: another sojourn in s.
    }
}

}  // namespace tarvex
