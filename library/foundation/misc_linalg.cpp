#include "foundation/misc_linalg.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/libtarvex_settings.h"

namespace tarvex {

namespace {

const char* const kModule = "misc_linalg";
const char* const kSingular = "Singular matrix.";
const char* const kNotInvertible = "Matrix cannot be inverted.";
const char* const kNotFinite = "Matrix contains non-finite values.";
const char* const kNoConvergence = "No convergence in singular value decomposition.";
const char* const kNotSquare = "Matrix must be square.";
const char* const kNotPositiveDefinite = "Matrix is not positive definite.";

// Pivots of at most this magnitude count as zero (absolute, not scaled).
const double kPivotThreshold = 1e-17;

// Golub-Reinsch constants: Householder steps with a sum of squares below tol
// are skipped; eps (times the largest |q_i| + |e_i|) is the splitting and
// convergence threshold of the QR phase.
const double kSvdTol = 1e-20;
const double kSvdEps = 1.5e-8;
// Bound on the QR sweeps spent on one singular value.
const int kSvdMaxSweeps = 75;

[[noreturn]] void fail(int line, const char* message) { throw Exception(kModule, line, message); }

}  // namespace

Matrix gauss_jordan(Matrix m) {
    const unsigned r = m.getNumberRows();
    const unsigned c = m.getNumberCols();
    if (c < r) fail(__LINE__, kMsgInvalidMatrixDimensions);
    if (r == 0) return m;
    // Row-pointer access into the contiguous block: M(i, k) = row[i][k].
    std::vector<double*> row(r);
    for (unsigned i = 0; i < r; ++i) row[i] = m[i].data();

    // Forward elimination with partial pivoting (first row of largest
    // magnitude wins on ties).
    for (unsigned p = 0; p < r; ++p) {
        unsigned cand = p;
        for (unsigned l = p + 1; l < r; ++l)
            if (std::fabs(row[l][p]) > std::fabs(row[cand][p])) cand = l;
        if (cand != p)
            for (unsigned k = 0; k < c; ++k) std::swap(row[p][k], row[cand][k]);
        if (std::fabs(row[p][p]) <= kPivotThreshold) fail(__LINE__, kSingular);
        const double* rp = row[p];
        for (unsigned i = p + 1; i < r; ++i) {
            double* ri = row[i];
            const double factor = ri[p] / rp[p];
            for (unsigned k = p; k < c; ++k) ri[k] = ri[k] - rp[k] * factor;
        }
    }

    // Backward reduction; column q is updated last so that M(j, q) still holds
    // the multiplier for the other columns.
    for (unsigned q = r; q-- > 0;) {
        const double d = row[q][q];
        const double* rq = row[q];
        for (unsigned j = 0; j < q; ++j) {
            double* rj = row[j];
            const double mult = rj[q];  // unchanged until column q itself is updated
            for (unsigned k = c; k-- > q + 1;) rj[k] = rj[k] - (mult * rq[k]) / d;
            rj[q] = rj[q] - (mult * rq[q]) / d;
        }
        row[q][q] = row[q][q] / d;
        for (unsigned k = r; k < c; ++k) row[q][k] = row[q][k] / d;
    }
    return m;
}

Matrix gauss_jordan_inv(Matrix a) {
    const unsigned n = a.getNumberRows();
    if (n != a.getNumberCols()) fail(__LINE__, kNotInvertible);
    Matrix aug(n, 2 * n, MATRIX_ZERO);
    aug.setSubmatrix(0, 0, a);
    aug.setSubmatrix(0, n, Matrix(n, n, MATRIX_IDENTITY));
    Matrix reduced = gauss_jordan(std::move(aug));
    return reduced.getSubmatrix(0, n - 1, n, 2 * n - 1);
}

Vector gauss_jordan_solve(Matrix a, Vector b) {
    const unsigned r = a.getNumberRows();
    const unsigned c = a.getNumberCols();
    // The reduction returns the solution in column r only for a square system.
    if (r != c || b.getNumberEntries() != r) fail(__LINE__, kMsgInvalidMatrixDimensions);
    Matrix aug(r, c + 1, MATRIX_ZERO);
    aug.setSubmatrix(0, 0, a);
    for (unsigned i = 0; i < r; ++i) aug(i, c) = b(i);
    Matrix reduced = gauss_jordan(std::move(aug));
    return Vector(reduced.getCol(r), false);
}

std::vector<Matrix> SingularValueDecomposition(Matrix a) {
    const unsigned n = max(a.getNumberRows(), a.getNumberCols());
    a.resize(n, n);  // pads with zeros; an empty matrix fails here
    for (unsigned i = 0; i < n; ++i)
        for (double x : a[i])
            if (!std::isfinite(x)) fail(__LINE__, kNotFinite);

    // 1-based working arrays as in the published procedure.
    std::vector<double> uw(std::size_t(n) * n), vw(std::size_t(n) * n, 0.0), q(n + 1, 0.0), e(n + 1, 0.0);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) uw[std::size_t(i) * n + j] = a(i, j);
    auto u = [&](unsigned i, unsigned j) -> double& { return uw[std::size_t(i - 1) * n + (j - 1)]; };
    auto v = [&](unsigned i, unsigned j) -> double& { return vw[std::size_t(i - 1) * n + (j - 1)]; };
    const unsigned m = n;

    // Householder reduction to bidiagonal form.
    double g = 0.0, x = 0.0, s, f, h, y, z, c;
    unsigned l = 1;
    for (unsigned i = 1; i <= n; ++i) {
        e[i] = g;
        s = 0.0;
        l = i + 1;
        for (unsigned j = i; j <= m; ++j) s += u(j, i) * u(j, i);
        if (s < kSvdTol) {
            g = 0.0;
        } else {
            f = u(i, i);
            g = (f < 0.0) ? std::sqrt(s) : -std::sqrt(s);
            h = f * g - s;
            u(i, i) = f - g;
            for (unsigned j = l; j <= n; ++j) {
                s = 0.0;
                for (unsigned k = i; k <= m; ++k) s += u(k, i) * u(k, j);
                f = s / h;
                for (unsigned k = i; k <= m; ++k) u(k, j) += f * u(k, i);
            }
        }
        q[i] = g;
        s = 0.0;
        for (unsigned j = l; j <= n; ++j) s += u(i, j) * u(i, j);
        if (s < kSvdTol) {
            g = 0.0;
        } else {
            f = u(i, i + 1);
            g = (f < 0.0) ? std::sqrt(s) : -std::sqrt(s);
            h = f * g - s;
            u(i, i + 1) = f - g;
            for (unsigned j = l; j <= n; ++j) e[j] = u(i, j) / h;
            for (unsigned j = l; j <= m; ++j) {
                s = 0.0;
                for (unsigned k = l; k <= n; ++k) s += u(j, k) * u(i, k);
                for (unsigned k = l; k <= n; ++k) u(j, k) += s * e[k];
            }
        }
        y = std::fabs(q[i]) + std::fabs(e[i]);
        if (y > x) x = y;
    }

    // Accumulation of the right-hand transformations, last column first.
    for (unsigned i = n; i >= 1; --i) {
        if (g != 0.0) {
            h = u(i, i + 1) * g;
            for (unsigned j = l; j <= n; ++j) v(j, i) = u(i, j) / h;
            for (unsigned j = l; j <= n; ++j) {
                s = 0.0;
                for (unsigned k = l; k <= n; ++k) s += u(i, k) * v(k, j);
                for (unsigned k = l; k <= n; ++k) v(k, j) += s * v(k, i);
            }
        }
        for (unsigned j = l; j <= n; ++j) v(i, j) = v(j, i) = 0.0;
        v(i, i) = 1.0;
        g = e[i];
        l = i;
    }

    // Diagonalisation of the bidiagonal form by implicitly shifted QR.
    const double eps = kSvdEps * x;
    for (unsigned k = n; k >= 1; --k) {
        int sweeps = 0;
        for (;;) {
            // Splitting test. e[1] is always 0, so the loop stops at l = 1.
            bool cancel = false;
            for (l = k; l >= 1; --l) {
                if (l == 1 || std::fabs(e[l]) <= eps) break;
                if (std::fabs(q[l - 1]) <= eps) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) {
                // Cancellation of e[l]; with no left vectors and no right-hand
                // sides the rotations touch no stored matrix.
                c = 0.0;
                s = 1.0;
                for (unsigned i = l; i <= k; ++i) {
                    f = s * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) <= eps) break;
                    g = q[i];
                    h = std::sqrt(f * f + g * g);
                    q[i] = h;
                    c = g / h;
                    s = -f / h;
                }
            }
            // Convergence test.
            z = q[k];
            if (l == k) break;
            if (++sweeps > kSvdMaxSweeps) fail(__LINE__, kNoConvergence);

            // Shift from the bottom 2 x 2 minor.
            x = q[l];
            y = q[k - 1];
            g = e[k - 1];
            h = e[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = std::sqrt(f * f + 1.0);
            f = ((x - z) * (x + z) + h * (y / ((f < 0.0) ? f - g : f + g) - h)) / x;

            // Next QR transformation.
            c = s = 1.0;
            for (unsigned i = l + 1; i <= k; ++i) {
                g = e[i];
                y = q[i];
                h = s * g;
                g = c * g;
                z = std::sqrt(f * f + h * h);
                e[i - 1] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = -x * s + g * c;
                h = y * s;
                y = y * c;
                for (unsigned j = 1; j <= n; ++j) {
                    x = v(j, i - 1);
                    z = v(j, i);
                    v(j, i - 1) = x * c + z * s;
                    v(j, i) = -x * s + z * c;
                }
                z = std::sqrt(f * f + h * h);
                q[i - 1] = z;
                c = f / z;
                s = h / z;
                f = c * g + s * y;
                x = -s * g + c * y;
            }
            e[l] = 0.0;
            e[k] = f;
            q[k] = x;
        }
        // A converged negative value is made non-negative with its column of V.
        if (z < 0.0) {
            q[k] = -z;
            for (unsigned j = 1; j <= n; ++j) v(j, k) = -v(j, k);
        }
    }

    Matrix V(vw, n, n, true);
    Matrix values(std::vector<double>(q.begin() + 1, q.end()), STRUCTURE_ROW);
    return {V, values};
}

Matrix CholeskyDecomposition(Matrix a) {
    const unsigned n = a.getNumberCols();
    if (a.getNumberRows() != n) fail(__LINE__, kNotSquare);
    Matrix U(n, n, MATRIX_ZERO);  // an empty matrix fails here
    for (unsigned i = 0; i < n; ++i) {
        double radicand = a(i, i);
        for (unsigned j = 0; j < i; ++j) radicand -= U(j, i) * U(j, i);
        // A negative or non-finite radicand has no real root; a zero one would
        // be divided by for the rest of the row.
        if (!(radicand >= 0.0) || !std::isfinite(radicand) || (radicand == 0.0 && i + 1 < n))
            fail(__LINE__, kNotPositiveDefinite);
        U(i, i) = std::sqrt(radicand);
        for (unsigned k = i + 1; k < n; ++k) {
            double t = a(i, k);
            for (unsigned l = 0; l < i; ++l) t -= U(l, i) * U(l, k);
            U(i, k) = t / U(i, i);
        }
    }
    return U.transpose();
}

namespace detail {

LUDecomposition::LUDecomposition(const Matrix& a) : n_(a.getNumberRows()), exchanged_(false) {
    if (n_ != a.getNumberCols()) fail(__LINE__, kNotInvertible);
    if (n_ == 0) fail(__LINE__, kMsgInvalidMatrixDimensions);
    const std::size_t n = n_;
    lu_.resize(n * n);
    for (unsigned i = 0; i < n_; ++i) {
        const double* row = &a(i, 0u);
        std::copy(row, row + n, lu_.begin() + i * n);
    }
    perm_.resize(n);
    for (unsigned i = 0; i < n_; ++i) perm_[i] = i;
    lRow_.assign(n, 0);

    double* m = lu_.data();
    // Upper triangular: every pivot search of the elimination keeps row p
    // (nothing below it is larger than 0) and no row changes, so the pivots
    // are the diagonal; found by a scan along the rows, not down the columns.
    bool upper = true;
    for (std::size_t i = 1; i < n && upper; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (m[i * n + j] != 0.0) {
                upper = false;
                break;
            }
    if (upper) {
        for (std::size_t p = 0; p < n; ++p)
            if (std::fabs(m[p * n + p]) <= kPivotThreshold) fail(__LINE__, kSingular);
        return;
    }
    for (unsigned p = 0; p < n_; ++p) {
        // The pivot search and test of gauss_jordan: first row of largest
        // magnitude in column p, at most 1e-17 is singular.
        unsigned cand = p;
        for (unsigned l = p + 1; l < n_; ++l)
            if (std::fabs(m[l * n + p]) > std::fabs(m[cand * n + p])) cand = l;
        if (cand != p) {
            std::swap_ranges(m + p * n, m + (p + 1) * n, m + cand * n);
            std::swap(perm_[p], perm_[cand]);
            std::swap(lRow_[p], lRow_[cand]);
            exchanged_ = true;
        }
        const double* rp = m + p * n;
        if (std::fabs(rp[p]) <= kPivotThreshold) fail(__LINE__, kSingular);
        for (unsigned i = p + 1; i < n_; ++i) {
            double* ri = m + i * n;
            // A zero factor would leave the row unchanged.
            if (ri[p] == 0.0) continue;
            const double factor = ri[p] / rp[p];
            for (unsigned k = p + 1; k < n_; ++k) ri[k] = ri[k] - rp[k] * factor;
            ri[p] = factor;
            lRow_[i] = 1;
        }
    }
}

void LUDecomposition::solveRow(std::vector<double>& x) const {
    if (x.size() != n_) fail(__LINE__, kMsgInvalidMatrixDimensions);
    const std::size_t n = n_;
    const double* m = lu_.data();
    // y P^T L U = x: first w U = x, then v L = w, then y = v P.
    double* w = x.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double* ri = m + i * n;
        const double wi = w[i] / ri[i];
        w[i] = wi;
        for (std::size_t j = i + 1; j < n; ++j) w[j] -= wi * ri[j];
    }
    for (std::size_t i = n; i-- > 1;) {
        if (!lRow_[i]) continue;
        const double* ri = m + i * n;
        const double vi = w[i];
        for (std::size_t j = 0; j < i; ++j) w[j] -= vi * ri[j];
    }
    if (!exchanged_) return;
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[perm_[i]] = w[i];
    x.swap(y);
}

}  // namespace detail

}  // namespace tarvex
