#include "cph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <typeinfo>
#include <utility>

#include "conf.h"
#include "dist.h"
#include "libtarvex_settings.h"
#include "maps.h"
#include "misc_linalg.h"
#include "misc_math.h"
#include "misc_sort.h"
#include "misc_string.h"
#include "random.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tarvex {

namespace {

const char* const kModule = "cph";
const char* const kNotCph = "Not a CPH.";
const char* const kNotPhDistribution = "Not a PH distribution.";
const char* const kNotPhDescription = "Not a PH description.";
const char* const kBadShapes = "Invalid dimensions of T and tau.";
const char* const kOutputFormat = "Output format not supported for CPHs.";
const char* const kNoAbsorption = "Absorption is not reached.";
const char* const kInvalidRange = "Invalid range for distribution.";
const char* const kNegativeTime = "Time must not be negative.";
const char* const kBadUniformisation = "Uniformisation parameters out of range.";
const char* const kCannotMultiply = "These Matrices cannot be multiplied.";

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
    if (pi.getNumberRows() != 1 || pi.getNumberCols() != g.n) throw Exception(kModule, __LINE__, kCannotMultiply);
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
            throw Exception(kModule, __LINE__, kCannotMultiply);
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
    if (from > to || std::isnan(from) || !std::isfinite(to)) throw Exception(kModule, __LINE__, kInvalidRange);
    const long double steps = static_cast<long double>(to) / static_cast<long double>(kGridStep);
    if (steps > kMaxGridSteps) throw Exception(kModule, __LINE__, kInvalidRange);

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

std::string CPH::toString(format f) {
    std::ostringstream out;
    if (f == FORMAT_INI) {
        out << "model = cph\n";
        out << "T = " << T.toString(10) << "\n";
        out << "tau = " << tau.toString(10) << "\n";
    } else if (f == FORMAT_XML) {
        out << "<ph>\n";
        out << "<states>" << getOrder() << "</states>\n";
        out << "<d0>" << T.toString(10) << "</d0>\n";
        out << "<pi>" << tau.toString(10) << "</pi>\n";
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
    Matrix t = config->getValueAsMatrix("T");
    const Matrix tauMatrix = config->getValueAsMatrix("tau");
    Vector initial(tauMatrix.getRow(0), true);
    checkShapes(t, initial);
    T = std::move(t);
    tau = std::move(initial);
}

void CPH::load(XMLConfig* config) {
    XMLElement* root = config->getDocumentRoot();
    if (root == nullptr || root->getTag() != "tarvex" || root->getChildElement("ph") == nullptr)
        throw Exception(kModule, __LINE__, kNotPhDistribution);
    load(root->getChildElement("ph"));
}

void CPH::load(XMLElement* element) {
    grid.reset();
    drawStructureChecked = false;
    if (element == nullptr || element->getTag() != "ph") throw Exception(kModule, __LINE__, kNotPhDistribution);
    XMLElement* d0 = element->getChildElement("d0");
    XMLElement* pi = element->getChildElement("pi");
    if (d0 == nullptr || pi == nullptr) throw Exception(kModule, __LINE__, kNotPhDescription);

    Matrix t = xmlSquareMatrix(*d0);

    const Matrix piMatrix(pi->getValue());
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

// ---- absorption paths and series canonical form ----

namespace tarvex {

namespace {

const char* const kPathsModule = "cph";
const char* const kAcyclicExpected = "Acyclic Phase-type distribution expected.";
const char* const kCanonicalAcyclicOnly = "Only acyclic PHs can be transformed into canonical form!";
const char* const kTooManyPaths = "Too many absorption paths to hold in memory.";

typedef std::vector<std::pair<double, std::vector<double> > > PartialPaths;

// Deletes the distributions of a path list (used when building it fails half-way).
void deletePaths(std::vector<std::pair<double, HypoExponential*> >* paths) {
    for (auto& p : *paths) delete p.second;
    paths->clear();
}

// a + b, saturating at the largest value.
inline std::uint64_t addSaturated(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// a * b, saturating at the largest value.
inline std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// The memory the path lists may take: half of the machine's physical memory.
std::uint64_t memoryBound() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;
    return mulSaturated(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize)) / 2;
}

// The phases the chain can move to from each phase (T(g, p) > 0, p != g), in
// increasing order, and the row sums of T (negative where a phase has an exit).
struct PathGraph {
    std::vector<std::vector<unsigned> > successors;
    std::vector<double> rowSums;
};

PathGraph pathGraph(const Matrix& T) {
    const unsigned n = T.getNumberRows();
    PathGraph g;
    g.successors.resize(n);
    g.rowSums.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned p = 0; p < n; ++p)
            if (p != i && T(i, p) > 0.0) g.successors[i].push_back(p);
        g.rowSums[i] = T.getRowSum(i);
    }
    return g;
}

// Number of absorption paths and their total number of phases, counted from
// the graph without enumerating them (saturating).
struct PathCount {
    std::uint64_t paths = 0;
    std::uint64_t phases = 0;
};

PathCount countPaths(const Matrix& T, const Vector& tau, const PathGraph& g) {
    const unsigned n = T.getNumberRows();
    std::vector<std::uint64_t> paths(n, 0), phases(n, 0);
    // The successors of a phase lie on one side of it (T is triangular), so
    // visiting the phases from that side counts every successor first.
    const bool upper = T.isUpperTriangular();
    for (unsigned k = 0; k < n; ++k) {
        const unsigned i = upper ? n - 1 - k : k;
        std::uint64_t c = g.rowSums[i] < 0.0 ? 1 : 0, l = c;
        for (unsigned p : g.successors[i]) {
            c = addSaturated(c, paths[p]);
            l = addSaturated(l, addSaturated(paths[p], phases[p]));
        }
        paths[i] = c;
        phases[i] = l;
    }
    PathCount total;
    for (unsigned p = 0; p < n; ++p) {
        if (!(tau[p] > 0.0)) continue;
        total.paths = addSaturated(total.paths, paths[p]);
        total.phases = addSaturated(total.phases, phases[p]);
    }
    return total;
}

// Refuses path lists of `count` paths and `phases` rates in total, taking
// `perPath` and `perRate` bytes, when they would not fit into the memory bound.
void requireRoom(const PathCount& count, std::uint64_t perPath, std::uint64_t perRate) {
    const std::uint64_t bytes = addSaturated(mulSaturated(count.paths, perPath), mulSaturated(count.phases, perRate));
    if (bytes > memoryBound() || count.paths >= std::numeric_limits<std::uint32_t>::max())
        throw Exception(kPathsModule, __LINE__, kTooManyPaths);
}

// Bytes of the flat path list per path and per rate (probability, offset and
// mean; the rates), with room for the sort.
const std::uint64_t kListBytesPerPath = 64;
const std::uint64_t kListBytesPerRate = 16;

// The absorption paths in the order of their enumeration: path k has the
// probability probability[k] and the rates rates[start[k] .. start[k + 1]).
struct PathList {
    std::vector<double> probability;
    std::vector<std::size_t> start;
    std::vector<double> rates;
    std::size_t size() const { return probability.size(); }
};

// Enumerates the paths depth first, with one running prefix of rates and the
// running probability of the prefix: start phases p with tau_p > 0 in
// increasing order; from phase g first the paths through each successor in
// increasing order, each fully expanded, then the path absorbed in g. The
// probability of a path is tau_p times the branching probabilities
// T(g, s) / -T(g, g) along it, multiplied in that order, times the exit
// probability rowSum(g) / T(g, g) of its last phase. visit(probability,
// rates) is called for each path in this order; when it returns false the
// enumeration stops and false is returned.
template <class Visit>
bool forEachPath(const Matrix& T, const Vector& tau, const PathGraph& g, const Visit& visit) {
    const unsigned n = T.getNumberRows();
    struct Frame {
        unsigned phase;
        std::size_t next;  // next successor to follow
        double probability;
    };
    std::vector<Frame> stack;
    std::vector<double> prefix;
    stack.reserve(n);
    prefix.reserve(n);
    for (unsigned p = 0; p < n; ++p) {
        if (!(tau[p] > 0.0)) continue;
        stack.push_back(Frame{p, 0, tau[p]});
        prefix.push_back(-T(p, p));
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<unsigned>& next = g.successors[f.phase];
            if (f.next < next.size()) {
                const unsigned q = next[f.next++];
                const double diag = T(f.phase, f.phase);
                const double branch = T(f.phase, q) / (-diag);
                const double probability = f.probability * branch;
                stack.push_back(Frame{q, 0, probability});
                prefix.push_back(-T(q, q));
                continue;
            }
            const double rowSum = g.rowSums[f.phase];
            if (rowSum < 0.0) {
                const double exit = rowSum / T(f.phase, f.phase);
                if (!visit(f.probability * exit, prefix)) return false;
            }
            stack.pop_back();
            prefix.pop_back();
        }
    }
    return true;
}

// The paths in the order of forEachPath, stored.
PathList enumeratePaths(const Matrix& T, const Vector& tau, const PathGraph& g, const PathCount& count) {
    PathList list;
    list.probability.reserve(static_cast<std::size_t>(count.paths));
    list.start.reserve(static_cast<std::size_t>(count.paths) + 1);
    list.rates.reserve(static_cast<std::size_t>(count.phases));
    list.start.push_back(0);
    forEachPath(T, tau, g, [&list](double probability, const std::vector<double>& rates) {
        list.probability.push_back(probability);
        list.rates.insert(list.rates.end(), rates.begin(), rates.end());
        list.start.push_back(list.rates.size());
        return true;
    });
    return list;
}

// The means of the paths' hypo-exponential distributions (the sum of the
// reciprocal rates), as HypoExponential::hypo_exponential_stats gives them.
std::vector<double> pathMeans(const PathList& list) {
    std::vector<double> means(list.size());
    std::vector<double> rates;
    for (std::size_t k = 0; k < list.size(); ++k) {
        rates.assign(list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k]),
                     list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k + 1]));
        means[k] = HypoExponential::hypo_exponential_stats(rates, 0).mean;
    }
    return means;
}

// The order in which the selection sort by ascending mean leaves the paths:
// for k = 0, 1, ...: the earliest of the remaining positions holding the
// smallest mean is exchanged with position k (so equal means are not kept in
// order). order[k] is the enumeration index of the path that ends at
// position k. The exchanges are those of the plain sort; the smallest mean of
// the remaining positions is found in a tournament tree over the positions,
// in O(log count) per position instead of a scan. Means that are not numbers
// (which compare with nothing) take the plain sort.
std::vector<std::size_t> selectionSortOrder(const std::vector<double>& means) {
    const std::size_t count = means.size();
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    bool nan = false;
    for (double m : means) nan = nan || std::isnan(m);
    if (nan) {
        std::vector<double> value(means);
        for (std::size_t k = 0; k + 1 < count; ++k) {
            std::size_t best = k;
            for (std::size_t l = k + 1; l < count; ++l)
                if (value[best] > value[l]) best = l;
            std::swap(order[best], order[k]);
            std::swap(value[best], value[k]);
        }
        return order;
    }
    if (count < 2) return order;
    // value[pos]: the mean now at position pos; tree leaves are positions,
    // every node holds the winning position of its range: the smaller mean,
    // the lower position among equal ones; finished positions never win.
    std::vector<double> value(means);
    std::size_t leaves = 1;
    while (leaves < count) leaves *= 2;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> tree(2 * leaves, none);
    auto winner = [&value](std::size_t a, std::size_t b) {
        if (a == none) return b;
        if (b == none) return a;
        return value[b] < value[a] ? b : a;  // a is the lower position
    };
    for (std::size_t k = 0; k < count; ++k) tree[leaves + k] = k;
    for (std::size_t node = leaves - 1; node >= 1; --node) tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
    auto update = [&](std::size_t pos, bool active) {
        std::size_t node = leaves + pos;
        tree[node] = active ? pos : none;
        for (node /= 2; node >= 1; node /= 2) tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
    };
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const std::size_t best = tree[1];
        std::swap(order[best], order[k]);
        std::swap(value[best], value[k]);
        update(k, false);
        if (best != k) update(best, true);
    }
    return order;
}

// Processing of one entry of the canonical-form rewrite: the rates of the
// entry are the first r + 1 sorted rates a_0 .. a_r of its path followed by
// lambda[i + 1 .. n - 1]. r and i are stored plus one.
struct SplitEntry {
    double probability;
    std::uint32_t path;
    std::uint16_t r1;
    std::uint16_t i1;
};

// Bytes that one pending entry of the rewrite takes in its queue (at most
// all entries are pending at once).
const std::uint64_t kBytesPerEntry = sizeof(SplitEntry);

// First-in first-out queue of entries in chunks of 2 MiB; a chunk that has
// been emptied is used again, so the queue allocates only up to its largest
// length and never moves an entry. The chunks are aligned to and advised
// for huge pages: on some machines the first touch of every 4 KiB page of
// a long queue costs more than the rewrite itself.
class EntryQueue {
public:
    bool empty() const { return count == 0; }
    void push(const SplitEntry& e) {
        if (chunks.empty() || tail == kChunk) {
            if (spare.empty()) {
                chunks.push_back(newChunk());
            } else {
                chunks.push_back(std::move(spare.back()));
                spare.pop_back();
            }
            tail = 0;
        }
        chunks.back()[tail++] = e;
        ++count;
    }
    SplitEntry pop() {
        const SplitEntry e = chunks.front()[head++];
        --count;
        if (head == kChunk) {
            spare.push_back(std::move(chunks.front()));
            chunks.pop_front();
            head = 0;
        }
        return e;
    }

private:
    static const std::size_t kChunkBytes = std::size_t(2) << 20;
    static const std::size_t kChunk = kChunkBytes / sizeof(SplitEntry);
    struct Free {
        void operator()(SplitEntry* p) const { std::free(p); }
    };
    typedef std::unique_ptr<SplitEntry[], Free> Chunk;

    static Chunk newChunk() {
        void* p = nullptr;
        if (posix_memalign(&p, kChunkBytes, kChunkBytes) != 0) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        (void)madvise(p, kChunkBytes, MADV_HUGEPAGE);
#endif
        return Chunk(static_cast<SplitEntry*>(p));
    }

    std::deque<Chunk> chunks;
    std::vector<Chunk> spare;
    std::size_t head = 0;  // next entry to take in the first chunk
    std::size_t tail = 0;  // next free entry in the last chunk
    std::size_t count = 0;
};

// The number of entries that the rewrite makes of one path (the path
// itself and every copy split off it, at any depth), saturating: with F(r, i)
// for an entry that still has to match a_0 .. a_r against lambda[0 .. i],
// F = 1 once either runs out, F(r, i) = F(r - 1, i - 1) when a_r equals
// lambda[i], and F(r - 1, i - 1) + F(r, i - 1) where they differ and a copy
// is split off.
std::uint64_t entriesOfPath(const double* a, std::size_t k, const std::vector<double>& lambda,
                            std::vector<std::uint64_t>& table) {
    const std::size_t n = lambda.size();
    // table[(r + 1) * (n + 1) + (i + 1)] = F(r, i).
    table.assign((k + 1) * (n + 1), 1);
    for (std::size_t r = 0; r < k; ++r)
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t diagonal = table[r * (n + 1) + i];
            table[(r + 1) * (n + 1) + (i + 1)] =
                lambda[i] == a[r] ? diagonal : addSaturated(diagonal, table[(r + 1) * (n + 1) + i]);
        }
    return table[k * (n + 1) + n];
}

}  // namespace

PartialPaths CPH::generatePath(const PartialPaths& paths, unsigned int g) const {
    PartialPaths result;
    const unsigned n = T.getNumberRows();
    const double diag = T(g, g);
    for (unsigned p = 0; p < n; ++p) {
        if (p == g || !(T(g, p) > 0.0)) continue;
        const double branch = T(g, p) / (-diag);
        PartialPaths next(paths);
        for (auto& entry : next) {
            entry.first *= branch;
            entry.second.push_back(-T(p, p));
        }
        PartialPaths continued = generatePath(next, p);
        result.insert(result.end(), std::make_move_iterator(continued.begin()),
                      std::make_move_iterator(continued.end()));
    }
    const double rowSum = T.getRowSum(g);
    if (rowSum < 0.0) {
        const double exit = rowSum / diag;
        for (const auto& entry : paths) result.emplace_back(entry.first * exit, entry.second);
    }
    return result;
}

std::vector<std::pair<double, HypoExponential*> > CPH::generatePaths() const {
    if (!isAcyclic()) throw Exception(kPathsModule, __LINE__, kAcyclicExpected);
    const PathGraph graph = pathGraph(T);
    const PathCount count = countPaths(T, tau, graph);
    // Every path also becomes a distribution object with a generator of its own.
    requireRoom(count, kListBytesPerPath + sizeof(HypoExponential) + sizeof(Rand) + sizeof(MTRand) + 128, 2 * kListBytesPerRate);
    const PathList list = enumeratePaths(T, tau, graph, count);

    std::vector<std::pair<double, HypoExponential*> > paths;
    const std::vector<double> means = pathMeans(list);
    const std::vector<std::size_t> order = selectionSortOrder(means);
    paths.reserve(list.size());
    try {
        for (std::size_t k : order) {
            paths.emplace_back(list.probability[k], nullptr);
            paths.back().second = new HypoExponential(
                std::vector<double>(list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k]),
                                    list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k + 1])));
        }
    } catch (...) {
        deletePaths(&paths);
        throw;
    }
    return paths;
}

std::vector<std::pair<double, Dist*> > CPH::getElementarySeries() const {
    std::vector<std::pair<double, HypoExponential*> > paths = generatePaths();
    std::vector<std::pair<double, Dist*> > series;
    series.reserve(paths.size());
    for (const auto& p : paths) series.emplace_back(p.first, p.second);
    return series;
}

CPH CPH::seriesCanonicalForm() const {
    if (!isAcyclic()) throw Exception(kPathsModule, __LINE__, kCanonicalAcyclicOnly);

    // The rewrite below makes many entries of one path, their number only
    // known path by path: they are counted first, path by path without
    // keeping the paths, and the work is refused as soon as the paths and
    // the entries could not be held in memory.
    const PathGraph graph = pathGraph(T);
    const PathCount count = countPaths(T, tau, graph);
    requireRoom(count, kListBytesPerPath + 16, 2 * kListBytesPerRate);
    const std::vector<double> lambda = heapSort((-T).getDiag());
    const unsigned n = static_cast<unsigned>(lambda.size());
    {
        const std::uint64_t bound = memoryBound();
        const std::uint64_t listBytes = addSaturated(mulSaturated(count.paths, kListBytesPerPath + 16),
                                                     mulSaturated(count.phases, 2 * kListBytesPerRate));
        std::uint64_t entries = 0;
        std::vector<std::uint64_t> table;
        std::vector<double> rates;
        const bool fits = forEachPath(T, tau, graph, [&](double, const std::vector<double>& visited) {
            rates.assign(visited.begin(), visited.end());
            std::sort(rates.begin(), rates.end());
            entries = addSaturated(entries, entriesOfPath(rates.data(), rates.size(), lambda, table));
            return addSaturated(listBytes, mulSaturated(entries, kBytesPerEntry)) <= bound;
        });
        if (!fits) throw Exception(kPathsModule, __LINE__, kTooManyPaths);
    }

    // The paths as generatePaths() orders them, without distribution objects.
    const PathList list = enumeratePaths(T, tau, graph, count);
    const std::vector<std::size_t> order = selectionSortOrder(pathMeans(list));
    // A rate that is not a number never matches, so the splitting below would
    // go on without end.
    for (double rate : lambda)
        if (std::isnan(rate)) throw Exception(kPathsModule, __LINE__, kCanonicalAcyclicOnly);
    if (n > std::numeric_limits<std::uint16_t>::max() - 1) throw Exception(kPathsModule, __LINE__, kTooManyPaths);

    // Working list h: (probability, rates of the path in ascending order), in
    // sorted order; and the number of entries the rewrite will make of it,
    // refused before any of them is made when they would not fit in memory.
    const std::size_t P = order.size();
    std::vector<std::size_t> sortedStart(P + 1, 0);
    std::vector<double> sorted;
    sorted.reserve(list.rates.size());
    for (std::size_t k = 0; k < P; ++k) {
        const std::size_t j = order[k];
        const std::vector<double> rates = heapSort(std::vector<double>(
            list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[j]),
            list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[j + 1])));
        sorted.insert(sorted.end(), rates.begin(), rates.end());
        sortedStart[k + 1] = sorted.size();
    }

    // Rewrite every entry over the largest rates of lambda: scanning from the
    // top, a rate mu below the matching rate lambda' of lambda splits the
    // entry into mu replaced by lambda' (weight mu / lambda') and mu followed
    // by lambda' (weight 1 - mu / lambda'); the second part is appended to h
    // and processed in its turn. Every entry's rates stay a sub-multiset of
    // lambda, and every copy is the first rates of its path followed by the
    // largest rates of lambda, so an entry is held as (probability, path,
    // r, i) and only the entries not yet processed are kept. Each finished
    // entry adds its probability to tau'(n - k), k its number of rates, in
    // the order of h.
    Vector tauc(n, true, VECTOR_ZERO);
    EntryQueue pending;
    for (std::size_t k = 0; k < P; ++k)
        pending.push(SplitEntry{list.probability[order[k]], static_cast<std::uint32_t>(k),
                                     static_cast<std::uint16_t>(sortedStart[k + 1] - sortedStart[k]),
                                     static_cast<std::uint16_t>(n)});
    while (!pending.empty()) {
        const SplitEntry e = pending.pop();
        const double* a = sorted.data() + sortedStart[e.path];
        long r = static_cast<long>(e.r1) - 1;
        long i = static_cast<long>(e.i1) - 1;
        double probability = e.probability;
        while (r >= 0 && i >= 0) {
            if (lambda[i] != a[r]) {
                const double ratio = a[r] / lambda[i];
                pending.push(SplitEntry{probability * (1.0 - ratio), e.path, static_cast<std::uint16_t>(r + 1),
                                             static_cast<std::uint16_t>(i)});
                probability *= ratio;
            }
            --i;
            --r;
        }
        const long rates = (r + 1) + (static_cast<long>(n) - 1 - i);
        tauc[static_cast<unsigned>(static_cast<long>(n) - rates)] += probability;
    }

    Matrix Tc(n, n, MATRIX_ZERO);
    for (unsigned k = 0; k < n; ++k) {
        Tc(k, k) = -lambda[k];
        if (k + 1 < n) Tc(k, k + 1) = lambda[k];
    }
    return CPH(Tc, tauc);
}

}  // namespace tarvex
