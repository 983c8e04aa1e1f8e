// An independent reference for the statistics of arrival processes, used by
// the MEP, MAP and CPH tests. Plain nested vectors and textbook formulas only,
// nothing of the library:
//   pi_e          solves pi (P - I) = 0, sum pi = 1, P = (-D0)^-1 D1
//   moments       i! pi_e (-D0)^-i 1
//   joint moments i! k! pi_e (-D0)^-i P (-D0)^-k 1
//   rho_k         (E[X_0 X_k] - m1^2) / (m2 - m1^2),
//                 E[X_0 X_k] = pi_e (-D0)^-1 P^k (-D0)^-1 1 (P^k from scratch)
//   likelihood    ln(pi_e e^(D0 x_0) D1 ... e^(D0 x_(N-1)) D1 1) with e^A from
//                 a Taylor series with scaling and squaring.
#ifndef TARVEX_TESTS_MAPS_TEST_ORACLE_H
#define TARVEX_TESTS_MAPS_TEST_ORACLE_H

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace oracle {

using Mat = std::vector<std::vector<double> >;
using Vec = std::vector<double>;

inline Mat identity(std::size_t n) {
    Mat m(n, Vec(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

inline Mat mul(const Mat& a, const Mat& b) {
    Mat c(a.size(), Vec(b[0].size(), 0.0));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b[0].size(); ++j)
            for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

inline Mat scale(const Mat& a, double s) {
    Mat c = a;
    for (Vec& row : c)
        for (double& x : row) x *= s;
    return c;
}

inline Mat add(const Mat& a, const Mat& b) {
    Mat c = a;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a[i].size(); ++j) c[i][j] += b[i][j];
    return c;
}

inline Vec rowTimes(const Vec& v, const Mat& m) {
    Vec out(m[0].size(), 0.0);
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = 0; j < out.size(); ++j) out[j] += v[i] * m[i][j];
    return out;
}

inline double sum(const Vec& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s;
}

// Solves a x = b by Gaussian elimination with partial pivoting.
inline Vec solve(Mat a, Vec b) {
    const std::size_t n = a.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        if (a[p][c] == 0.0) throw std::runtime_error("singular");
        std::swap(a[p], a[c]);
        std::swap(b[p], b[c]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    Vec x(n, 0.0);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= a[i][k] * x[k];
        x[i] = s / a[i][i];
    }
    return x;
}

// Inverse, column by column.
inline Mat inverse(const Mat& a) {
    const std::size_t n = a.size();
    Mat inv(n, Vec(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        Vec e(n, 0.0);
        e[j] = 1.0;
        const Vec x = solve(a, e);
        for (std::size_t i = 0; i < n; ++i) inv[i][j] = x[i];
    }
    return inv;
}

// e^A: scale A by 2^-s until its max-row-sum norm is below 1/2, sum 30
// Taylor terms, square s times.
inline Mat expm(const Mat& a) {
    double norm = 0.0;
    for (const Vec& row : a) {
        double r = 0.0;
        for (double x : row) r += std::fabs(x);
        if (r > norm) norm = r;
    }
    int s = 0;
    while (norm / std::ldexp(1.0, s) > 0.5) ++s;
    const Mat b = scale(a, std::ldexp(1.0, -s));
    Mat result = identity(a.size());
    Mat term = identity(a.size());
    for (int k = 1; k <= 30; ++k) {
        term = scale(mul(term, b), 1.0 / k);
        result = add(result, term);
    }
    for (int i = 0; i < s; ++i) result = mul(result, result);
    return result;
}

inline double fact(unsigned n) {
    double f = 1.0;
    for (unsigned i = 2; i <= n; ++i) f *= i;
    return f;
}

struct Process {
    Mat D0, D1;
    Mat inv;  // (-D0)^-1
    Mat P;
    Vec pi;   // stationary vector of P

    Process(Mat d0, Mat d1) : D0(std::move(d0)), D1(std::move(d1)) {
        inv = inverse(scale(D0, -1.0));
        P = mul(inv, D1);
        const std::size_t n = P.size();
        // (P - I)^T pi^T = 0 with the last equation replaced by sum pi = 1.
        Mat a(n, Vec(n, 0.0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) a[i][j] = P[j][i] - (i == j ? 1.0 : 0.0);
        for (std::size_t j = 0; j < n; ++j) a[n - 1][j] = 1.0;
        Vec b(n, 0.0);
        b[n - 1] = 1.0;
        pi = solve(a, b);
    }

    // pi_e (-D0)^-i
    Vec piInvPower(unsigned i) const {
        Vec v = pi;
        for (unsigned k = 0; k < i; ++k) v = rowTimes(v, inv);
        return v;
    }

    // (-D0)^-k 1 as a column.
    Vec invPowerOnes(unsigned k) const {
        Vec c(D0.size(), 1.0);
        for (unsigned r = 0; r < k; ++r) {
            Vec next(c.size(), 0.0);
            for (std::size_t i = 0; i < c.size(); ++i)
                for (std::size_t j = 0; j < c.size(); ++j) next[i] += inv[i][j] * c[j];
            c = next;
        }
        return c;
    }

    double moment(unsigned i) const { return fact(i) * sum(piInvPower(i)); }

    double jointMoment(unsigned i, unsigned k) const {
        const Vec left = rowTimes(piInvPower(i), P);
        const Vec right = invPowerOnes(k);
        double s = 0.0;
        for (std::size_t j = 0; j < left.size(); ++j) s += left[j] * right[j];
        return fact(i) * fact(k) * s;
    }

    double autocorrelation(unsigned lag) const {
        Mat pk = identity(P.size());
        for (unsigned k = 0; k < lag; ++k) pk = mul(pk, P);
        const Vec left = rowTimes(piInvPower(1), pk);
        const Vec right = invPowerOnes(1);
        double e = 0.0;
        for (std::size_t j = 0; j < left.size(); ++j) e += left[j] * right[j];
        const double m1 = moment(1), m2 = moment(2);
        return (e - m1 * m1) / (m2 - m1 * m1);
    }

    double logLikelihood(const Vec& xs) const {
        Vec w = pi;
        double logScale = 0.0;
        for (double x : xs) {
            w = rowTimes(rowTimes(w, expm(scale(D0, x))), D1);
            const double s = sum(w);
            logScale += std::log(s);
            for (double& v : w) v /= s;
        }
        return logScale + std::log(sum(w));
    }
};

}  // namespace oracle

#endif
