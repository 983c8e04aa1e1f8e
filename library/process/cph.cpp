// Module cph, first source: the CPH representation, its text and XML forms,
// moments, variates, structure tests, and the uniformisation behind the
// distribution functions of CPH and MAP. The absorption paths and the series
// canonical form are in cph_paths.cpp.
#include "process/cph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <utility>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_linalg.h"
#include "foundation/misc_math.h"
#include "process/maps.h"
#include "process/random.h"

namespace tarvex {

namespace {

const char* const kModule = "cph";
const char* const kNotCph = "Not a CPH.";
const char* const kNotPhDistribution = "Not a PH distribution.";
const char* const kNotPhDescription = "Not a PH description.";
const char* const kBadShapes = "Invalid dimensions of T and tau.";
const char* const kOutputFormat = "Output format not supported for CPHs.";
const char* const kNoAbsorption = "Absorption is not reached.";
const char* const kNegativeTime = "Time must not be negative.";
const char* const kBadUniformisation = "Uniformisation parameters out of range.";

// Grid step of the distribution functions.
const double kGridStep = 0.001;
// Truncation precision of the grid walk.
const double kGridEps = 1e-12;
// Largest q t the truncation walks accept: the mode and the walk indices stay
// far inside the range of int.
const double kMaxQt = 1073741824.0;  // 2^30
// Largest number of grid steps: the step index stays exact in a double.
const long double kMaxGridSteps = 9007199254740992.0L;  // 2^53
// Tolerance of the sum of tau in valid_ph.
const double kTauSumTolerance = 1e-5;

void checkShapes(const Matrix& t, const Vector& initial) {
    if (t.getNumberRows() == 0 || t.getNumberRows() != t.getNumberCols() ||
        initial.getNumberEntries() != t.getNumberRows())
        throw Exception(kModule, __LINE__, kBadShapes);
}

// Truncation of the Poisson weights (see map_ph_randomization_params).
struct PoissonTruncation {
    double W;
    double wL;
    int L;
    int R;
};

PoissonTruncation truncation(double qt, double eps) {
    PoissonTruncation p;
    map_ph_randomization_params(qt, eps, &p.W, &p.wL, &p.L, &p.R);
    return p;
}

// Column range [lo, hi) of the non-zero entries of every row of a row-major
// n x n block; an all-zero row gets lo = hi = 0. Entries outside the range
// contribute exact zeros to v P, so the product skips them.
void nonZeroRanges(const double* p, unsigned n, std::vector<unsigned>& lo, std::vector<unsigned>& hi) {
    lo.assign(n, 0);
    hi.assign(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        const double* row = p + std::size_t(i) * n;
        unsigned first = 0;
        while (first < n && row[first] == 0.0) ++first;
        if (first == n) continue;
        unsigned last = n;
        while (row[last - 1] == 0.0) --last;
        lo[i] = first;
        hi[i] = last;
    }
}

// out = v P for a 1 x n row v and the row-major n x n block p. Every entry
// accumulates its terms in increasing row order from 0, as a plain dot
// product does. Rows are taken four at a time over the union of their
// non-zero ranges (the zeros inside it add nothing), so each entry of out is
// loaded and stored once per four rows. out must not overlap v.
inline void rowTimesMatrix(const double* v, const double* p, unsigned n, const unsigned* lo, const unsigned* hi,
                           double* out) {
    std::fill(out, out + n, 0.0);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        const unsigned from = std::min(std::min(lo[i], lo[i + 1]), std::min(lo[i + 2], lo[i + 3]));
        const unsigned to = std::max(std::max(hi[i], hi[i + 1]), std::max(hi[i + 2], hi[i + 3]));
        const double v0 = v[i], v1 = v[i + 1], v2 = v[i + 2], v3 = v[i + 3];
        const double* r0 = p + std::size_t(i) * n;
        const double* r1 = r0 + n;
        const double* r2 = r1 + n;
        const double* r3 = r2 + n;
        for (unsigned j = from; j < to; ++j) {
            double o = out[j];
            o += v0 * r0[j];
            o += v1 * r1[j];
            o += v2 * r2[j];
            o += v3 * r3[j];
            out[j] = o;
        }
    }
    for (; i < n; ++i) {
        const double vi = v[i];
        const double* row = p + std::size_t(i) * n;
        for (unsigned j = lo[i]; j < hi[i]; ++j) out[j] += vi * row[j];
    }
}

// One uniformisation sum for a 1 x n row: out = sum_{k=L..R} (w_k / W) v P^k.
// v is walked through the powers (it holds v P^R afterwards) with work as the
// second buffer; weights[k - L] = w_k / W.
void poissonSum(double*& v, double*& work, double* out, const double* p, unsigned n, const unsigned* lo,
                const unsigned* hi, const PoissonTruncation& tr, const std::vector<double>& weights) {
    std::fill(out, out + n, 0.0);
    for (int k = 0; k <= tr.R; ++k) {
        if (k >= tr.L) {
            const double c = weights[std::size_t(k - tr.L)];
            for (unsigned j = 0; j < n; ++j) out[j] += c * v[j];
        }
        if (k + 1 <= tr.R) {
            rowTimesMatrix(v, p, n, lo, hi, work);
            std::swap(v, work);
        }
    }
}

// The relative weights w_k / W for k = L .. R, w_L = wL and
// w_(k+1) = w_k qt / (k + 1).
std::vector<double> poissonWeights(const PoissonTruncation& tr, double qt) {
    std::vector<double> weights;
    if (tr.R >= tr.L) weights.reserve(std::size_t(tr.R - tr.L) + 1);
    double w = tr.wL;
    for (int k = tr.L; k <= tr.R; ++k) {
        weights.push_back(w / tr.W);
        w = w * qt / (k + 1);
    }
    return weights;
}

double* rawData(Matrix& m) { return &m(0u, 0u); }
const double* rawData(const Matrix& m) { return &m(0u, 0u); }

// What the grid computation derives from (D0, pi, D1) before its first step,
// with its checks in their order: the row sums of D1, the density at 0,
// q = the largest absolute diagonal entry of D0, a singular D0 refused, the
// uniformised matrix P = D0 / q + I and the shape of pi.
struct GridSetup {
    Matrix rowSums;
    double f0 = 0.0;
    double q = 0.0;
    Matrix P;
    unsigned n = 0;
};

GridSetup gridSetup(const Matrix& D0, const Matrix& pi, const Matrix& D1) {
    GridSetup g;
    g.rowSums = D1.getRowSums();
    g.f0 = (pi * g.rowSums)(0u, 0u);
    g.q = D0.getLargestValueAbsDiag();
    // A singular D0 is refused before any point is computed.
    (void)D0.inverse();
    g.n = D0.getNumberRows();
    g.P = D0 / g.q + Matrix(g.n, g.n, MATRIX_IDENTITY);
    if (pi.getNumberRows() != 1 || pi.getNumberCols() != g.n)
        throw Exception(kModule, __LINE__, kMsgCannotMultiplyMatrices);
    return g;
}

// The walk over the grid of step h = 0.001 from the origin: every step
// advances the unnormalised transient vector by h (the truncation and the
// weights of the Poisson sum are the same for every step) and gives the
// survival probability s and the density f at the new grid point.
class GridWalk {
public:
    GridWalk(const GridSetup& g, const Matrix& pi)
        : n(g.n), moving(g.q * kGridStep != 0), P(rawData(g.P), rawData(g.P) + std::size_t(g.n) * g.n),
          rs(rawData(g.rowSums), rawData(g.rowSums) + g.n), bufferA(rawData(pi), rawData(pi) + g.n),
          bufferB(g.n, 0.0), out(g.n, 0.0), tr{1.0, 1.0, 0, 0} {
        const double qt = g.q * kGridStep;
        if (moving) {
            tr = truncation(qt, kGridEps);
            weights = poissonWeights(tr, qt);
            nonZeroRanges(P.data(), n, lo, hi);
        }
        v = bufferA.data();
        work = bufferB.data();
    }
    GridWalk(const GridWalk&) = delete;
    GridWalk& operator=(const GridWalk&) = delete;

    void step(double& s, double& f) {
        if (moving) {
            poissonSum(v, work, out.data(), P.data(), n, lo.data(), hi.data(), tr, weights);
        } else {
            std::copy(v, v + n, out.begin());
        }
        s = 0.0;
        for (unsigned j = 0; j < n; ++j) s += out[j];
        std::copy(out.begin(), out.end(), v);
        f = 0.0;
        for (unsigned j = 0; j < n; ++j) f += v[j] * rs[j];
    }

private:
    unsigned n;
    bool moving;
    std::vector<double> P, rs, bufferA, bufferB, out;
    PoissonTruncation tr;
    std::vector<double> weights;
    std::vector<unsigned> lo, hi;
    double* v = nullptr;
    double* work = nullptr;
};

// Abscissa of grid point i, (i + 1) h, formed in extended precision.
inline long double gridX(long long i) { return static_cast<long double>(i + 1) * static_cast<long double>(kGridStep); }

// Most grid points a kept grid holds (16 MiB of values).
const long long kMaxKeptPoints = 1LL << 20;

// Bitwise copy and comparison of the matrices a grid was built from.
struct MatrixKey {
    unsigned rows = 0, cols = 0;
    std::vector<double> entries;
    explicit MatrixKey(const Matrix& m) : rows(m.getNumberRows()), cols(m.getNumberCols()) {
        if (rows > 0 && cols > 0) entries.assign(rawData(m), rawData(m) + std::size_t(rows) * cols);
    }
    bool sameAs(const Matrix& m) const {
        if (m.getNumberRows() != rows || m.getNumberCols() != cols) return false;
        return entries.empty() || std::memcmp(entries.data(), rawData(m), entries.size() * sizeof(double)) == 0;
    }
};

}  // namespace

// The walked grid of one model: the grid points 0 .. K - 1 (cdf 1 - s and
// density f) and the walk after K steps, extended on demand. Every point is
// computed by the same walk as in computeDistribution, so the values are the
// same bit for bit.
class UniformisationGrid {
public:
    UniformisationGrid(const Matrix& keyA, const Matrix& keyB, const detail::GridInputs& in)
        : a(keyA), b(keyB), pi(in.pi), setup(gridSetup(in.D0, in.pi, in.D1)) {}

    bool belongsTo(const Matrix& keyA, const Matrix& keyB) const { return a.sameAs(keyA) && b.sameAs(keyB); }

    // First cdf and pdf points of computeDistribution(x, x, D0, pi, D1) for a
    // finite x whose number of grid steps `steps` = x / h is in range; false
    // when the point lies beyond the points a grid keeps.
    bool point(double x, long double steps, double& cdf, double& pdf) {
        if (x <= 0) {
            // (0, 0) and (0, f0) come first; the walk over one step, which
            // x > -h asks for, forms the truncation (which may fail).
            if (steps > -1.0L) startWalk();
            cdf = 0.0;
            pdf = setup.f0;
            return true;
        }
        // The first grid point not below x.
        const long double xl = static_cast<long double>(x);
        long long i = static_cast<long long>(steps);
        i = i > 0 ? i - 1 : 0;
        while (i > 0 && gridX(i - 1) >= xl) --i;
        while (gridX(i) < xl) ++i;
        if (i >= kMaxKeptPoints) return false;
        startWalk();
        while (static_cast<long long>(cdfs.size()) <= i) {
            double s = 0.0, f = 0.0;
            walk->step(s, f);
            cdfs.push_back(1.0 - s);
            pdfs.push_back(f);
        }
        cdf = cdfs[static_cast<std::size_t>(i)];
        pdf = pdfs[static_cast<std::size_t>(i)];
        return true;
    }

private:
    void startWalk() {
        if (!walk) walk.reset(new GridWalk(setup, pi));
    }

    MatrixKey a, b;
    Matrix pi;
    GridSetup setup;
    std::unique_ptr<GridWalk> walk;
    std::vector<double> cdfs, pdfs;
};

void UniformisationGridDeleter::operator()(UniformisationGrid* grid) const { delete grid; }

namespace detail {

bool gridPoint(GridMemo& memo, const Matrix& keyA, const Matrix& keyB, const std::function<GridInputs()>& inputs,
               double x, double& cdf, double& pdf) {
    // Points that computeDistribution refuses keep its failure.
    if (!std::isfinite(x)) return false;
    const long double steps = static_cast<long double>(x) / static_cast<long double>(kGridStep);
    if (steps > kMaxGridSteps) return false;
    if (!memo || !memo->belongsTo(keyA, keyB)) {
        memo.reset();
        const GridInputs in = inputs();
        memo.reset(new UniformisationGrid(keyA, keyB, in));
    }
    return memo->point(x, steps, cdf, pdf);
}

bool everyReachablePhaseEnds(unsigned n, const std::vector<char>& start, const std::vector<char>& ends,
                             const std::vector<char>& step, const std::vector<char>& towardsEnd) {
    // Phases reachable from the start, by a search forward along step.
    std::vector<char> reached(start.begin(), start.end());
    std::vector<unsigned> queue;
    for (unsigned i = 0; i < n; ++i)
        if (reached[i]) queue.push_back(i);
    while (!queue.empty()) {
        const unsigned s = queue.back();
        queue.pop_back();
        const char* row = step.data() + std::size_t(s) * n;
        for (unsigned j = 0; j < n; ++j)
            if (row[j] && !reached[j]) {
                reached[j] = 1;
                queue.push_back(j);
            }
    }
    // Phases that reach an end, by a search backward along towardsEnd.
    std::vector<char> ending(ends.begin(), ends.end());
    for (unsigned i = 0; i < n; ++i)
        if (ending[i]) queue.push_back(i);
    while (!queue.empty()) {
        const unsigned t = queue.back();
        queue.pop_back();
        for (unsigned s = 0; s < n; ++s)
            if (!ending[s] && towardsEnd[std::size_t(s) * n + t]) {
                ending[s] = 1;
                queue.push_back(s);
            }
    }
    for (unsigned i = 0; i < n; ++i)
        if (reached[i] && !ending[i]) return false;
    return true;
}

double smallestUniformAbove(double x) {
    // Rand::uniform(0, 1) is 0 + 1 * (k * 2.3283064370807974e-10) for an
    // output k of the generator, 0 <= k <= 2^32 - 1 (MTRand::rand).
    const double step = 2.3283064370807974e-10;
    if (!(x < 1.0)) return 2.0;
    if (x < 0.0) return 0.0;
    double k = std::floor(x / step) - 2.0;
    if (k < 0.0) k = 0.0;
    while (k * step <= x) k += 1.0;
    return k <= 4294967295.0 ? k * step : 2.0;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Uniformisation

void map_ph_randomization_params(double qt, double eps, double* W, double* wL, int* L, int* R) {
    if (qt < 0) throw Exception(kModule, __LINE__, kNegativeTime);
    if (!(qt <= kMaxQt)) throw Exception(kModule, __LINE__, kBadUniformisation);

    const int m = static_cast<int>(qt);
    double total = 1.0;
    double w = 1.0;
    int k = m;
    // Left walk from the mode; the sums are compared in long double so that
    // the walk goes on as long as a weight still counts at 64 bits.
    while (k > 0 && static_cast<long double>(total) + static_cast<long double>(w) > static_cast<long double>(total)) {
        w = w * k / qt;
        total = total + w;
        k = k - 1;
    }
    *L = k;
    *wL = w;

    // Right walk from the mode; the last weight, which no longer changed the
    // sum, is part of the total.
    w = 1.0;
    k = m;
    while (static_cast<long double>(w) + static_cast<long double>(total) > static_cast<long double>(total)) {
        k = k + 1;
        w = w * qt / k;
        total = total + w;
    }

    // Cut the right tail that weighs less than eps of the total. The cut stops
    // at the left point, so a precision of 1 or more cannot walk below it.
    if (w > 0) {
        double s = 0.0;
        const double threshold = eps * total;
        while (k > *L && s + w < threshold) {
            s = s + w;
            w = w * k / qt;
            k = k - 1;
        }
    }
    *R = k;
    *W = total;
}

void map_ph_randomization(Matrix* P, Matrix* v, Matrix* work, Matrix* out, double q, double t, double eps) {
    if (t < 0) throw Exception(kModule, __LINE__, kNegativeTime);
    if (!(q >= 0)) throw Exception(kModule, __LINE__, kBadUniformisation);
    const double qt = q * t;
    if (qt == 0) {
        *out = *v;
    } else {
        const PoissonTruncation tr = truncation(qt, eps);
        const unsigned rows = v->getNumberRows();
        const unsigned n = v->getNumberCols();
        if (rows == 0 || n == 0 || P->getNumberRows() != n || P->getNumberCols() != n)
            throw Exception(kModule, __LINE__, kMsgCannotMultiplyMatrices);
        // The same matrix passed for two of the arguments would be
        // overwritten while it is read: such a call works on copies.
        Matrix localP, localWork, localOut;
        const Matrix* matrixP = P;
        if (P == v || P == out || P == work) {
            localP = *P;
            matrixP = &localP;
        }
        Matrix* target = (out == v || out == work) ? &localOut : out;
        Matrix* scratch = (work == v) ? &localWork : work;
        if (scratch->getNumberRows() != rows || scratch->getNumberCols() != n) *scratch = Matrix(rows, n, MATRIX_ZERO);
        if (target->getNumberRows() != rows || target->getNumberCols() != n) *target = Matrix(rows, n, MATRIX_ZERO);

        const double* p = rawData(*matrixP);
        std::vector<unsigned> lo, hi;
        nonZeroRanges(p, n, lo, hi);
        const std::vector<double> weights = poissonWeights(tr, qt);
        // Each row of v is walked through the powers of P in place, with the
        // same row of work as the second buffer: no matrix is copied.
        for (unsigned r = 0; r < rows; ++r) {
            double* vr = rawData(*v) + std::size_t(r) * n;
            double* wr = rawData(*scratch) + std::size_t(r) * n;
            poissonSum(vr, wr, rawData(*target) + std::size_t(r) * n, p, n, lo.data(), hi.data(), tr, weights);
        }
        if (target != out) *out = std::move(localOut);
    }
    // v takes the result, renormalised when its mass has drifted.
    const double s = out->getSum();
    *v = *out;
    if (std::fabs(1.0 - s) > 0.001 && s != 0.0) {
        const unsigned rows = v->getNumberRows();
        const unsigned cols = v->getNumberCols();
        for (unsigned i = 0; i < rows; ++i)
            for (unsigned j = 0; j < cols; ++j) (*v)(i, j) /= s;
    }
}

Distribution CPH::computeDistribution(double from, double to, const Matrix& D0, const Matrix& pi, const Matrix& D1) {
    if (from > to || std::isnan(from) || !std::isfinite(to))
        throw Exception(kModule, __LINE__, kMsgInvalidDistributionRange);
    const long double steps = static_cast<long double>(to) / static_cast<long double>(kGridStep);
    if (steps > kMaxGridSteps) throw Exception(kModule, __LINE__, kMsgInvalidDistributionRange);

    const GridSetup setup = gridSetup(D0, pi, D1);
    Distribution result;
    if (from <= 0) {
        result.cdf.push_back(std::make_pair(0.0, 0.0));
        result.ccdf.push_back(std::make_pair(0.0, 1.0));
        result.pdf.push_back(std::make_pair(0.0, setup.f0));
        from = 0;
    }

    // N = trunc(to / h), negative N gives no step.
    const long long N = steps <= -1.0L ? -1LL : static_cast<long long>(steps);
    if (N < 0) return result;

    GridWalk walk(setup, pi);
    const double h = kGridStep;
    // Room for the kept points, bounded so that a huge range cannot reserve
    // memory before a single step is made.
    const long double wanted = std::max(0.0L, steps - static_cast<long double>(from) / h) + 2.0L;
    const std::size_t kept = wanted < 1048576.0L ? static_cast<std::size_t>(wanted) : std::size_t(1048576);
    result.cdf.reserve(result.cdf.size() + kept);
    result.ccdf.reserve(result.ccdf.size() + kept);
    result.pdf.reserve(result.pdf.size() + kept);

    for (long long i = 0;; ++i) {
        double s = 0.0, f = 0.0;
        walk.step(s, f);
        const long double x = gridX(i);
        if (x >= static_cast<long double>(from)) {
            const double xd = static_cast<double>(x);
            result.cdf.push_back(std::make_pair(xd, 1.0 - s));
            result.ccdf.push_back(std::make_pair(xd, s));
            result.pdf.push_back(std::make_pair(xd, f));
        }
        // The walk ends after step N, unless rounding of to / h left every
        // grid point below from: then it goes on to the first point above.
        if (i >= N && !result.cdf.empty()) break;
    }
    return result;
}

// ---------------------------------------------------------------------------
// CPH

CPH::CPH() : PH(PROCESS_CPH, "CPH") {}

CPH::CPH(Matrix t, Vector initial) : PH(PROCESS_CPH, "CPH", std::move(t), std::move(initial)) {}

CPH::CPH(std::string file, format f) : PH(PROCESS_CPH, "CPH") { load(file, f); }

CPH::CPH(Config* config) : PH(PROCESS_CPH, "CPH") { load(config); }

CPH::CPH(XMLConfig* config) : PH(PROCESS_CPH, "CPH") { load(config); }

std::string CPH::toString(format f) { return toString(f, DIGITS_EXACT); }

std::string CPH::toString(format f, number_digits digits) {
    std::ostringstream out;
    if (f == FORMAT_INI) {
        out << "model = cph\n";
        out << "T = " << T.toString(10, digits) << "\n";
        out << "tau = " << tau.toString(10, digits) << "\n";
    } else if (f == FORMAT_XML) {
        out << "<ph>\n";
        out << "<states>" << getOrder() << "</states>\n";
        out << "<d0>" << T.toString(10, digits) << "</d0>\n";
        out << "<pi>" << tau.toString(10, digits) << "</pi>\n";
        out << "</ph>\n";
    } else {
        throw Exception(kModule, __LINE__, kOutputFormat);
    }
    return out.str();
}

std::vector<double> CPH::getMoments(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    if (from > to) return result;
    const unsigned n = T.getNumberRows();
    const Matrix ones(n, 1u, MATRIX_ONE);
    const Matrix r = tau.isRowVector() ? tau.toMatrix() : tau.toMatrix().transpose();
    // tau (-T)^-k 1, the power applied to the row one factor at a time, each
    // factor a solve with the LU factors of T (the inverse is never formed;
    // for an upper-triangular T, every APH, the factors are T itself). The
    // factors of T are those of -T with U negated, exactly, so x T^-k is
    // (-1)^k x (-T)^-k to the bit and only the sign of each sum is turned.
    // They refuse what the inverse of -T refused, with its messages.
    std::unique_ptr<detail::LUDecomposition> lu;
    if (to >= 1) lu.reset(new detail::LUDecomposition(T));
    // A tau of another length fails in the product as it always did.
    if (r.getNumberCols() != n) (void)(r * ones);
    std::vector<double> x = r.getRow(0);
    result.reserve(std::size_t(to - from) + 1);
    for (unsigned long k = 0; k <= to; ++k) {
        if (k >= 1) lu->solveRow(x);
        if (k >= from) {
            double sum = 0.0;
            for (double xi : x) sum += xi;
            result.push_back(fac(k) * (k % 2 == 0 ? sum : -sum));
        }
    }
    return result;
}

Matrix CPH::getJointMoments(unsigned int from, unsigned int to) const { return asMAP().getJointMoments(from, to); }

// The inputs of the grid computation of a CPH: D0 = T, pi = tau as a row,
// and a D1 whose row sums are the exit rates.
detail::GridInputs CPH::gridInputs() const {
    const unsigned n = T.getNumberRows();
    const Vector exits = getExitRates();
    // Any D1 whose row sums are the exit rates gives the density tau e^(Tx) t;
    // the diagonal one keeps them exact whatever the mass of tau.
    detail::GridInputs in;
    in.D1 = Matrix(n, n, MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) in.D1(i, i) = exits[i];
    in.pi = tau.isRowVector() ? tau.toMatrix() : tau.toMatrix().transpose();
    in.D0 = T;
    return in;
}

Distribution CPH::computeDistribution(double lo, double hi) {
    const detail::GridInputs in = gridInputs();
    return computeDistribution(lo, hi, in.D0, in.pi, in.D1);
}

// The kept grid serves a CPH itself; a derived class that computes its
// distribution otherwise is evaluated through its own computeDistribution.
double CPH::evalCDF(double x) {
    double cdf = 0.0, pdf = 0.0;
    if (typeid(*this) == typeid(CPH) &&
        detail::gridPoint(grid, T, tau.toMatrix(), [this] { return gridInputs(); }, x, cdf, pdf))
        return cdf;
    return computeDistribution(x, x).cdf.front().second;
}

double CPH::evalCCDF(double x) { return 1.0 - evalCDF(x); }

double CPH::evalPDF(double x) {
    double cdf = 0.0, pdf = 0.0;
    if (typeid(*this) == typeid(CPH) &&
        detail::gridPoint(grid, T, tau.toMatrix(), [this] { return gridInputs(); }, x, cdf, pdf))
        return pdf;
    return computeDistribution(x, x).pdf.front().second;
}

double CPH::computeLikelihood(Trace* t) { return asMAP().computeLikelihood(t); }

namespace {

// Whether every phase that a drawn chain can enter has a path to absorption.
// Start phases: those of positive tau (none when tau0 >= 1: every draw is
// then 0; phase 0 when no entry is positive, as the draw falls back to it).
// From a phase with outflow the chain moves to the columns of positive rate,
// and it can be absorbed there when a jump uniform of 1 finds no column (the
// scaled rates sum to less than 1). A phase without outflow is never left.
bool absorptionReachable(const Matrix& T, const Vector& tau, double tau0) {
    const unsigned n = T.getNumberRows();
    if (tau0 >= 1.0) return true;
    std::vector<char> start(n, 0), ends(n, 0), step(std::size_t(n) * n, 0);
    bool anyStart = false;
    const unsigned entries = std::min(n, tau.getNumberEntries());
    for (unsigned i = 0; i < entries; ++i)
        if (tau[i] > 0) start[i] = 1, anyStart = true;
    if (!anyStart && n > 0) start[0] = 1;
    for (unsigned s = 0; s < n; ++s) {
        const double outflow = -T(s, s);
        if (!(outflow > 0)) continue;
        double sum = 0.0;
        bool movesAtOne = false;
        for (unsigned j = 0; j < n; ++j) {
            if (j == s) continue;
            const double rate = T(s, j);
            sum += rate / outflow;
            if (rate > 0) {
                step[std::size_t(s) * n + j] = 1;
                if (sum >= 1.0) movesAtOne = true;
            }
        }
        ends[s] = movesAtOne ? 0 : 1;
    }
    return detail::everyReachablePhaseEnds(n, start, ends, step, step);
}

}  // namespace

double CPH::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__, rng != nullptr);
    const double tau0 = getTau0();
    if (!drawStructureChecked) {
        if (!absorptionReachable(T, tau, tau0)) throw Exception(kModule, __LINE__, kNoAbsorption);
        drawStructureChecked = true;
    }
    const double u = rng->uniform(0, 1);
    if (tau0 >= u) return 0.0;

    const unsigned n = tau.getNumberEntries();
    // The first phase of positive tau where the running sum reaches u; when
    // rounding leaves none, the last phase of positive tau (else phase 0).
    unsigned s = n;
    double acc = tau0;
    for (unsigned i = 0; i < n; ++i) {
        acc += tau[i];
        if (tau[i] > 0 && acc >= u) {
            s = i;
            break;
        }
    }
    if (s == n) {
        s = 0;
        for (unsigned i = 0; i < n; ++i)
            if (tau[i] > 0) s = i;
    }

    // The structure check above makes sure that absorption stays reachable:
    // the walk has no cap on its jumps.
    const unsigned order = T.getNumberCols();
    double total = 0.0;
    for (;;) {
        const double outflow = -T(s, s);
        total += rng->exponential(outflow);
        const double u2 = rng->uniform(0, 1);
        double sum = 0.0;
        bool moved = false;
        for (unsigned j = 0; j < order; ++j) {
            if (j == s) continue;
            const double rate = T(s, j);
            sum += rate / outflow;
            // A rate of 0 is never taken, not even for a uniform of 0.
            if (rate > 0 && sum >= u2) {
                s = j;
                moved = true;
                break;
            }
        }
        if (!moved) return total;
    }
}

void CPH::load(Config* config) {
    grid.reset();
    drawStructureChecked = false;
    if (config->existsKey("model") && config->getValue("model") != "cph") throw Exception(kModule, __LINE__, kNotCph);
    Matrix t = modelMatrix(config->getValue("T"), "T");
    const Matrix tauMatrix = modelMatrix(config->getValue("tau"), "tau");
    Vector initial(tauMatrix.getRow(0), true);
    checkShapes(t, initial);
    T = std::move(t);
    tau = std::move(initial);
}

void CPH::load(XMLConfig* config) {
    XMLElement* element = xmlModelElement(config, "ph");
    if (element == nullptr) throw Exception(kModule, __LINE__, kNotPhDistribution);
    load(element);
}

void CPH::load(XMLElement* element) {
    grid.reset();
    drawStructureChecked = false;
    if (element == nullptr || element->getTag() != "ph") throw Exception(kModule, __LINE__, kNotPhDistribution);
    // The phase count is the order of d0; "states" is written for the reader's eye.
    warnXmlChildren(*element, {"d0", "pi"}, {"states"});
    XMLElement* d0 = element->getChildElement("d0");
    XMLElement* pi = element->getChildElement("pi");
    if (d0 == nullptr || pi == nullptr) throw Exception(kModule, __LINE__, kNotPhDescription);

    Matrix t = xmlSquareMatrix(*d0);

    const Matrix piMatrix = modelMatrix(xmlText(*pi), "pi");
    Vector initial(piMatrix.getRow(0), true);
    checkShapes(t, initial);
    T = std::move(t);
    tau = std::move(initial);
}

double CPH::getVariance() const {
    const std::vector<double> m = getMoments(1, 2);
    return m[1] - m[0] * m[0];
}

bool CPH::valid_ph() const {
    if (!T.isSubgeneratorMatrix()) return false;
    const unsigned n = tau.getNumberEntries();
    if (n != T.getNumberRows()) return false;
    for (unsigned i = 0; i < n; ++i)
        if (tau[i] < 0) return false;
    return std::fabs(tau.getSum() - 1.0) <= kTauSumTolerance;
}

bool CPH::isExponential() const { return valid_ph() && getOrder() == 1 && tau[0u] == 1.0; }

bool CPH::isErlang() const {
    if (!valid_ph() || tau[0u] != 1.0) return false;
    const unsigned n = getOrder();
    const double d = T(n - 1, n - 1);
    for (unsigned i = 0; i + 1 < n; ++i)
        if (T(i, i) != d || T(i, i + 1) != -d) return false;
    return hasSeriesCF();
}

bool CPH::hasSeriesCF() const {
    if (!valid_ph()) return false;
    const unsigned n = getOrder();
    double previous = 0.0;
    for (unsigned i = 0; i + 1 < n; ++i) {
        for (unsigned k = 0; k < n; ++k)
            if (k != i && k != i + 1 && T(i, k) != 0.0) return false;
        if (T(i, i) != -T(i, i + 1)) return false;
        if (-T(i, i) < previous) return false;
        previous = -T(i, i);
    }
    // The last phase must not lead back into the chain: a cyclic chain is no
    // series form (and would pass as an Erlang law). Its rate is not compared
    // with the rate before it.
    const unsigned last = n - 1;
    for (unsigned k = 0; k < last; ++k)
        if (T(last, k) != 0.0) return false;
    return true;
}

Vector CPH::getExitRates() const {
    const unsigned n = T.getNumberRows();
    const unsigned c = T.getNumberCols();
    Vector exits(n, false, VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        double s = 0.0;
        for (unsigned j = 0; j < c; ++j) s += -T(i, j) * 1.0;
        exits[i] = s;
    }
    return exits;
}

MAP CPH::asMAP() const {
    const unsigned n = T.getNumberRows();
    const Matrix exits = (-T) * Matrix(n, 1u, MATRIX_ONE);
    const Matrix row = tau.isRowVector() ? tau.toMatrix() : tau.toMatrix().transpose();
    return MAP(T, exits * row);
}

}  // namespace tarvex
