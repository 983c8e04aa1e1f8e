#include "mapfit/mketrel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_math.h"
#include "foundation/misc_optim.h"
#include "foundation/misc_util.h"

namespace tarvex {
namespace mnordace {

std::vector<Matrix> mmep_to_mmap_nm_goalfunc_mmep;
double mmep_to_mmap_nm_goalfunc_r = 10.0;

namespace {

const char* const kModule = "mketrel";
const char* const kNoTrace = "No trace given.";
const char* const kOrderZero = "The order of the MMAP must be at least 1.";
const char* const kShortTrace = "The trace is too short for the MMAP fit (at least 3 elements needed).";
const char* const kClassAll = "The class label ALL is reserved for the statistics of all classes.";
const char* const kBadRepresentation = "Invalid moment representation.";
const char* const kBadTransform = "Invalid number of transformation parameters.";
const char* const kNotValid = "The fitted matrices are no valid MMAP.";

// Magnitude below which entries of the representation count as 0. The
// representation is built from statistics in the fit's unit (unitExponent),
// in which the mean lies in [1, 2), so this is relative to the scale of the
// trace's values whatever unit they are written in.
const double kSmall = 1e-15;
// Entries of D0 and of the class matrices whose magnitude is below this
// multiple of the largest diagonal magnitude of D0 count as 0 in the sign
// tests: rounding of the transformation, in proportion to the rates.
const double kSmallRate = 1e-15;
// Penalty factor of the first search of every fit, and its growth per check.
const double kStartPenalty = 10.0;
const double kPenaltyGrowth = 10.0;
// Validity checks (each followed by a new search when it fails).
const int kChecks = 11;
// Start simplex: every coordinate kStart / N, vertex v moved by kFirstStep / N
// along coordinate v; the restarts move vertex v by kRestartStep / N.
const double kStart = 0.85;
const double kFirstStep = 0.71;
const double kRestartStep = 0.9;

// The row-stochastic Y of order m with the off-diagonal entries x in row
// order; each diagonal entry closes its row to 1.
Matrix transformation(const std::vector<double>& x, unsigned m) {
    if (x.size() != static_cast<std::size_t>(m) * (m - 1)) throw Exception(kModule, __LINE__, kBadTransform);
    Matrix Y(m, m, MATRIX_ZERO);
    std::size_t next = 0;
    for (unsigned i = 0; i < m; ++i) {
        double sum = 0.0;
        for (unsigned j = 0; j < m; ++j) {
            if (j == i) continue;
            Y(i, j) = x[next++];
            sum += Y(i, j);
        }
        Y(i, i) = 1.0 - sum;
    }
    return Y;
}

// D0 = Y^-1 (-X)^-1 Y and D_c = -D0 Y^-1 W^-1 J_c U^-1 Y for the classes
// list[3] .. list[3 + classes - 1] of the representation X, W, U, J_1, ....
void transform(const std::vector<Matrix>& list, std::size_t classes, const Matrix& Y, Matrix& D0,
               std::vector<Matrix>& D) {
    const Matrix Yinv = Y ^ (-1);
    const Matrix Xinv = (-list[0]) ^ (-1);
    const Matrix Winv = list[1] ^ (-1);
    const Matrix Uinv = list[2] ^ (-1);
    D0 = Yinv * Xinv * Y;
    const Matrix minusD0 = -D0;
    D.clear();
    D.reserve(classes);
    for (std::size_t c = 0; c < classes; ++c) D.push_back(minusD0 * Yinv * Winv * list[3 + c] * Uinv * Y);
}

// One Nelder-Mead search of the objective from the simplex into x.
void search(const Matrix& simplex, std::vector<double>& x) {
    double fmin = 0.0;
    int fail = 0;
    int fncount = 0;
    nmmin(simplex, &x, &fmin, mmep_to_mmap_nm_goalfunc, &fail, &fncount, kFitSearchSettings);
}

std::vector<Matrix> withTransformation(const std::vector<Matrix>& mmep, const Matrix& Y) {
    std::vector<Matrix> list(mmep);
    list.push_back(Y);
    return list;
}

// The exponent k of the unit of time 2^k in which the fit takes its
// statistics: the power of two at or below the magnitude of the mean, so that
// the mean lies in [1, 2) in that unit. 0 for a mean that is 0 or not finite,
// which the fit then meets as it is.
int unitExponent(double mean) {
    const double magnitude = std::fabs(mean);
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return 0;
    return std::ilogb(magnitude);
}

// x 2^e, exact unless the result leaves the range of doubles; an exponent
// beyond any that a finite x could bear back into range is held there.
double timesPowerOfTwo(double x, long long e) {
    const long long bound = 4 * std::numeric_limits<double>::max_exponent;
    if (e > bound) e = bound;
    if (e < -bound) e = -bound;
    return std::ldexp(x, static_cast<int>(e));
}

// The MMAP fitted to the moments and joint moments in the unit 2^unit, its
// rates brought back to the unit of the trace (defined below).
MMAP* fitInUnit(std::vector<double> moments, std::map<std::string, std::vector<std::vector<double> > > jointMoments,
                int unit);

}  // namespace

MMAP* moments_matching(MCTrace* trace, unsigned int n) {
    if (trace == nullptr) throw Exception(kModule, __LINE__, kNoTrace);
    if (n == 0) throw Exception(kModule, __LINE__, kOrderZero);
    // The joint moments divide by N - 2 and leave the last pair out.
    const unsigned int size = trace->getSize();
    if (size < 3) throw Exception(kModule, __LINE__, kShortTrace);
    // A class "ALL" would share the map entry of the overall statistics: its
    // intervals would count twice in the moments and its joint moments would
    // be dropped with the overall table.
    for (unsigned int i = 0; i < size; ++i)
        if (trace->getElement(i).label == kMCTraceAllLabel) throw Exception(kModule, __LINE__, kClassAll);

    // The statistics in the fit's unit, taken from the values in that unit so
    // that high orders of large or small values neither overflow nor vanish.
    // The mean that decides the unit is itself taken in the unit of the
    // largest value, so that its sum cannot overflow (values near the
    // largest double).
    double largest = 0.0;
    for (unsigned int i = 0; i + 1 < size; ++i) {
        const double magnitude = std::fabs(trace->getElement(i).value);
        if (std::isfinite(magnitude) && magnitude > largest) largest = magnitude;
    }
    const int coarse = unitExponent(largest);
    const int unit = coarse + unitExponent(trace->getMoments(1, coarse)[kMCTraceAllLabel][1]);
    std::map<std::string, std::vector<double> > moments = trace->getMoments(2 * n - 1, unit);
    std::map<std::string, std::vector<std::vector<double> > > jointMoments = trace->getJointMoments(n - 1, unit);
    return fitInUnit(std::move(moments[kMCTraceAllLabel]), std::move(jointMoments), unit);
}

MMAP* moments_matching(std::map<std::string, std::vector<double> > moments,
                       std::map<std::string, std::vector<std::vector<double> > > jointMoments) {
    std::vector<double>& all = moments[kMCTraceAllLabel];
    const int unit = all.size() > 1 ? unitExponent(all[1]) : 0;
    // Moment p has the dimension of time^p, joint moment (i, j) of time^(i+j).
    for (std::size_t p = 0; p < all.size(); ++p) all[p] = timesPowerOfTwo(all[p], -static_cast<long long>(p) * unit);
    for (auto& entry : jointMoments)
        for (std::size_t i = 0; i < entry.second.size(); ++i)
            for (std::size_t j = 0; j < entry.second[i].size(); ++j)
                entry.second[i][j] =
                    timesPowerOfTwo(entry.second[i][j], -static_cast<long long>(i + j) * unit);
    return fitInUnit(std::move(all), std::move(jointMoments), unit);
}

std::vector<Matrix> moments_to_mmep(std::vector<double> moments,
                                    std::map<std::string, std::vector<std::vector<double> > > jointMoments) {
    const Matrix R(compute_reduced_moments(std::move(moments)), STRUCTURE_ROW);
    Matrix X = map_mrp_similarity_transform(map_solve_mrp(R));
    X.eliminateSmallValues(kSmall);
    const unsigned m = X.getNumberRows();

    Matrix e1(1u, m, MATRIX_ZERO);
    e1(0u, 0u) = 1.0;
    const Matrix ones(m, 1u, MATRIX_ONE);
    Matrix W(m, m, MATRIX_ZERO);
    Matrix U(m, m, MATRIX_ZERO);
    for (unsigned q = 0; q < m; ++q) {
        const Matrix Xq = X ^ static_cast<int>(q);
        W.setRow(q, (e1 * Xq) * fac(q));
        U.setCol(q, (Xq * ones) * fac(q));
    }
    W.eliminateSmallValues(kSmall);
    U.eliminateSmallValues(kSmall);

    std::vector<Matrix> result;
    result.reserve(3 + jointMoments.size());
    result.push_back(std::move(X));
    result.push_back(std::move(W));
    result.push_back(std::move(U));
    for (auto& entry : jointMoments) {
        if (entry.first == kMCTraceAllLabel) continue;
        Matrix J(std::move(entry.second));
        J.eliminateSmallValues(kSmall);
        result.push_back(std::move(J));
    }
    return result;
}

Matrix map_solve_mrp(Matrix R) {
    const unsigned M = R.getNumberCols();
    const double r1 = R(0u, 1u);

    Matrix f(M, 1u, MATRIX_ZERO);
    Matrix y(M, 1u, MATRIX_ZERO);
    Matrix yPrev(M, 1u, MATRIX_ZERO);
    f(0u, 0u) = 1.0;
    std::vector<int> nl(1, 0);
    std::vector<int> dl(1, 0);
    std::size_t k = 0;
    double q = 1.0;
    std::vector<double> beta;
    std::vector<std::vector<double> > alpha;

    for (unsigned i = 1; i <= M; ++i) {
        const double rho = q * (R * f)(0u, 0u);
        nl.push_back(nl[i - 1] + 1);
        if (nl[i] > 0 && rho != 0) {
            beta.push_back(rho / std::pow(r1, static_cast<double>(dl[k] + nl[i] - 1)));
            k = k + 1;
            dl.push_back(nl[i]);
            nl[i] = -nl[i];
            q = q / rho;
            y = f.downshift();
        } else if (nl[i] <= 0) {
            while (alpha.size() <= k) alpha.emplace_back();
            alpha[k].push_back(rho / std::pow(r1, static_cast<double>(nl[i - 1] + dl[k])));
        }
        f = f.downshift() - yPrev * rho;
        yPrev = y;
    }

    // One block per alpha list: r_1 on the superdiagonal, the alphas reversed
    // in the last row, coupled to the previous block by beta (below) and r_1
    // (above).
    Matrix result(1u, 1u, MATRIX_ZERO);
    for (std::size_t s = 1; s < alpha.size(); ++s) {
        if (s == 1) {
            result(0u, 0u) = r1;
            continue;
        }
        const unsigned h = result.getNumberRows();
        const unsigned w = result.getNumberCols();
        const unsigned a = static_cast<unsigned>(alpha[s].size());
        const unsigned b = static_cast<unsigned>(alpha[s - 1].size());
        result.resize(h + a, w + a);

        Matrix block(a, a, MATRIX_ZERO);
        for (unsigned l = 0; l + 1 < a; ++l) block(l, l + 1) = r1;
        for (unsigned l = 0; l < a; ++l) block(a - 1, l) = alpha[s][a - 1 - l];
        result.setSubmatrix(h, w, block);

        Matrix below(a, b, MATRIX_ZERO);
        below(a - 1, 0u) = beta[s - 1];
        result.setSubmatrix(h, w - b, below);

        Matrix above(b, a, MATRIX_ZERO);
        above(b - 1, 0u) = r1;
        result.setSubmatrix(h - b, w, above);
    }
    return result;
}

Matrix map_mrp_similarity_transform(Matrix X) {
    const unsigned m = X.getNumberRows();
    Matrix L(m, m, MATRIX_ZERO);
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j <= i; ++j) L(i, j) = 1.0;
    return L * X * L.inverse();
}

namespace {

// The scale of the rates of an MMAP: the largest finite magnitude on the
// diagonal of D0 (the largest rate at which a state is left), 0 when there is
// none.
double rateScale(const Matrix& D0) {
    double scale = 0.0;
    const unsigned n = std::min(D0.getNumberRows(), D0.getNumberCols());
    for (unsigned a = 0; a < n; ++a) {
        const double d = std::fabs(D0(a, a));
        if (std::isfinite(d) && d > scale) scale = d;
    }
    return scale;
}

// Whether D0 and the D_c have the signs of an MMAP, their entries below
// kSmallRate times the scale of the rates counted as 0 (both are changed to
// that end). The same matrices in another unit of time (all rates times one
// factor) get the same answer.
bool hasMmapSigns(Matrix& D0, std::vector<Matrix>& D) {
    const double small = kSmallRate * rateScale(D0);
    D0.eliminateSmallValues(small);
    // Written as negated tests so that an entry that is not a number fails.
    const unsigned n = D0.getNumberRows();
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = 0; b < n; ++b) {
            if (a == b) {
                if (!(D0(a, b) <= 0)) return false;
            } else if (!(D0(a, b) >= 0)) {
                return false;
            }
        }
    for (Matrix& Dc : D) {
        Dc.eliminateSmallValues(small);
        for (unsigned a = 0; a < Dc.getNumberRows(); ++a)
            for (unsigned b = 0; b < Dc.getNumberCols(); ++b)
                if (!(Dc(a, b) >= 0)) return false;
    }
    return true;
}

}  // namespace

bool valid_mmap(std::vector<Matrix> list) {
    if (list.size() < 4) throw Exception(kModule, __LINE__, kBadRepresentation);
    Matrix D0;
    std::vector<Matrix> D;
    transform(list, list.size() - 4, list.back(), D0, D);
    return hasMmapSigns(D0, D);
}

namespace {

// Whether the matrices of an MMAP are square of one (non-zero) order.
bool squareOfOneOrder(const std::vector<Matrix>& matrices) {
    if (matrices.empty()) return false;
    const unsigned n = matrices[0].getNumberRows();
    if (n == 0) return false;
    for (const Matrix& m : matrices)
        if (m.getNumberRows() != n || m.getNumberCols() != n) return false;
    return true;
}

}  // namespace

bool has_mmap_signs(const MMAP& mmap) {
    const std::vector<Matrix>& matrices = mmap.getMatrices();
    if (!squareOfOneOrder(matrices)) return false;
    // Every state is left at some rate: a diagonal entry of D0 that is 0 (as
    // the fit of order 1 gives for a mean that overflows, where every matrix
    // is 0) is no MMAP, however small the entries that count as 0 elsewhere.
    const unsigned n = matrices[0].getNumberRows();
    for (unsigned a = 0; a < n; ++a)
        if (!(matrices[0](a, a) < 0)) return false;
    Matrix D0 = matrices[0];
    std::vector<Matrix> D(matrices.begin() + 1, matrices.end());
    return hasMmapSigns(D0, D);
}

RowSumMiss row_sum_miss(const MMAP& mmap) {
    const std::vector<Matrix>& matrices = mmap.getMatrices();
    RowSumMiss result{std::numeric_limits<double>::quiet_NaN(), 0};
    if (!squareOfOneOrder(matrices)) return result;
    const unsigned n = matrices[0].getNumberRows();
    for (unsigned a = 0; a < n; ++a) {
        double sum = 0.0;
        for (const Matrix& m : matrices) sum += m.getRowSum(a);
        const double miss = std::fabs(sum) / std::fabs(matrices[0](a, a));
        // The first row whose ratio is no number stays the answer.
        if (std::isnan(miss)) return RowSumMiss{miss, a};
        if (a == 0 || miss > result.miss) result = RowSumMiss{miss, a};
    }
    return result;
}

bool valid_mmap(const MMAP& mmap) {
    return has_mmap_signs(mmap) && row_sum_miss(mmap).miss <= kRowSumTolerance;
}

namespace {

// The matrices D0, D_1, ... of mmep_to_mmap_nm.
std::vector<Matrix> searchMatrices(std::vector<Matrix> mmep) {
    if (mmep.size() < 3) throw Exception(kModule, __LINE__, kBadRepresentation);
    mmep_to_mmap_nm_goalfunc_mmep = mmep;
    // Every fit starts from the same factor, so that it does not depend on
    // the fits before it in the process.
    mmep_to_mmap_nm_goalfunc_r = kStartPenalty;
    const unsigned m = mmep[0].getNumberRows();
    const unsigned N = m * (m - 1);

    Matrix simplex(N + 1, N + 2, MATRIX_ZERO);
    for (unsigned v = 0; v <= N; ++v)
        for (unsigned i = 0; i < N; ++i) simplex(i, v) = kStart / N;
    for (unsigned v = 0; v < N; ++v) simplex(v, v) += kFirstStep / N;

    std::vector<double> x(N, 0.0);
    search(simplex, x);
    Matrix Y = transformation(x, m);

    bool valid = false;
    for (int check = 0; check < kChecks; ++check) {
        mmep_to_mmap_nm_goalfunc_r *= kPenaltyGrowth;
        if (valid_mmap(withTransformation(mmep, Y))) {
            valid = true;
            break;
        }
        for (unsigned v = 0; v <= N; ++v)
            for (unsigned i = 0; i < N; ++i) simplex(i, v) = x[i];
        for (unsigned v = 0; v < N; ++v) simplex(v, v) += kRestartStep / N;
        search(simplex, x);
        Y = transformation(x, m);
    }
    if (!valid && !valid_mmap(withTransformation(mmep, Y))) libtarvex_warning(kModule, __LINE__, kNotValid);

    std::vector<Matrix> matrices(1);
    std::vector<Matrix> D;
    transform(mmep, mmep.size() - 3, Y, matrices[0], D);
    for (Matrix& Dc : D) matrices.push_back(std::move(Dc));
    return matrices;
}

}  // namespace

MMAP* mmep_to_mmap_nm(std::vector<Matrix> mmep) { return new MMAP(searchMatrices(std::move(mmep))); }

namespace {

MMAP* fitInUnit(std::vector<double> moments, std::map<std::string, std::vector<std::vector<double> > > jointMoments,
                int unit) {
    std::vector<Matrix> matrices = searchMatrices(moments_to_mmep(std::move(moments), std::move(jointMoments)));
    // A rate per unit 2^k is 2^-k times the rate per unit 1.
    if (unit != 0)
        for (Matrix& m : matrices)
            for (unsigned a = 0; a < m.getNumberRows(); ++a)
                for (unsigned b = 0; b < m.getNumberCols(); ++b) m(a, b) = std::ldexp(m(a, b), -unit);
    return new MMAP(std::move(matrices));
}

}  // namespace

double mmep_to_mmap_nm_goalfunc(std::vector<double> x) {
    const std::vector<Matrix>& mmep = mmep_to_mmap_nm_goalfunc_mmep;
    if (mmep.size() < 3) throw Exception(kModule, __LINE__, kBadRepresentation);
    const Matrix Y = transformation(x, mmep[0].getNumberRows());
    Matrix D0;
    std::vector<Matrix> D;
    transform(mmep, mmep.size() - 3, Y, D0, D);

    double negativeD0 = 0.0;
    const unsigned n = D0.getNumberRows();
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = 0; b < n; ++b)
            if (a != b && D0(a, b) < 0) negativeD0 += -D0(a, b);
    double negativeD = 0.0;
    for (const Matrix& Dc : D)
        for (unsigned a = 0; a < Dc.getNumberRows(); ++a)
            for (unsigned b = 0; b < Dc.getNumberCols(); ++b)
                if (Dc(a, b) < 0) negativeD += -Dc(a, b);
    const double r = mmep_to_mmap_nm_goalfunc_r;
    return r * negativeD0 + r * negativeD;
}

}  // namespace mnordace
}  // namespace tarvex
