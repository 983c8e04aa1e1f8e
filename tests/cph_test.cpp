// Tests of the continuous phase-type distribution and of the uniformisation
// routines behind its distribution functions.
//
// Oracles: closed forms and exact fractions where the model allows, otherwise
// a matrix exponential computed here in long double by a Taylor series with
// scaling and squaring, and moments from a Gaussian elimination done here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "test_util.h"

using tarvex::CPH;
using tarvex::Distribution;
using tarvex::Exception;
using tarvex::Matrix;
using tarvex::Vector;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;
using testutil::expectError;

namespace {

typedef std::vector<std::vector<long double> > LMat;

LMat toL(const Matrix& m) {
    LMat r(m.getNumberRows(), std::vector<long double>(m.getNumberCols()));
    for (unsigned i = 0; i < m.getNumberRows(); ++i)
        for (unsigned j = 0; j < m.getNumberCols(); ++j) r[i][j] = m(i, j);
    return r;
}

LMat mul(const LMat& a, const LMat& b) {
    LMat r(a.size(), std::vector<long double>(b[0].size(), 0.0L));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = 0; k < b.size(); ++k)
            for (size_t j = 0; j < b[0].size(); ++j) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// exp(A x) by scaling and squaring: A x / 2^s has norm below 1/2, then 30
// Taylor terms (error far below 1e-18), then s squarings.
LMat expm(const Matrix& A, long double x) {
    LMat a = toL(A);
    const size_t n = a.size();
    long double norm = 0;
    for (size_t i = 0; i < n; ++i) {
        long double row = 0;
        for (size_t j = 0; j < n; ++j) row += std::fabs(a[i][j] * x);
        norm = std::max(norm, row);
    }
    int s = 0;
    while (norm > 0.5L) {
        norm /= 2;
        ++s;
    }
    const long double scale = x / std::pow(2.0L, s);
    for (auto& row : a)
        for (auto& e : row) e *= scale;
    LMat result(n, std::vector<long double>(n, 0.0L)), term(n, std::vector<long double>(n, 0.0L));
    for (size_t i = 0; i < n; ++i) result[i][i] = term[i][i] = 1.0L;
    for (int k = 1; k <= 30; ++k) {
        term = mul(term, a);
        for (auto& row : term)
            for (auto& e : row) e /= k;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) result[i][j] += term[i][j];
    }
    for (int k = 0; k < s; ++k) result = mul(result, result);
    return result;
}

// tau exp(T x) 1 (survival) and tau exp(T x) t (density), t = -T 1.
void oracle(const Matrix& T, const std::vector<double>& tau, double x, long double* survival, long double* density) {
    const LMat e = expm(T, x);
    const size_t n = tau.size();
    *survival = 0;
    *density = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            long double exit = 0;
            for (size_t k = 0; k < n; ++k) exit -= T(unsigned(j), unsigned(k));
            *survival += tau[i] * e[i][j];
            *density += tau[i] * e[i][j] * exit;
        }
}

// tau M^k 1 with M = (-T)^-1, M applied by solving (-T) y = z in long double.
std::vector<long double> oracleMoments(const Matrix& T, const std::vector<double>& tau, unsigned upTo) {
    const size_t n = tau.size();
    // Row vector times M: solve y (-T) = r, i.e. (-T)^t y^t = r^t.
    std::vector<long double> r(tau.begin(), tau.end());
    std::vector<long double> result;
    long double f = 1;
    for (unsigned k = 1; k <= upTo; ++k) {
        LMat a(n, std::vector<long double>(n + 1));
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) a[i][j] = -T(unsigned(j), unsigned(i));
            a[i][n] = r[i];
        }
        for (size_t c = 0; c < n; ++c) {
            size_t p = c;
            for (size_t i = c + 1; i < n; ++i)
                if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
            std::swap(a[p], a[c]);
            for (size_t i = 0; i < n; ++i) {
                if (i == c) continue;
                const long double m = a[i][c] / a[c][c];
                for (size_t j = c; j <= n; ++j) a[i][j] -= m * a[c][j];
            }
        }
        for (size_t i = 0; i < n; ++i) r[i] = a[i][n] / a[i][i];
        f *= k;
        long double s = 0;
        for (long double x : r) s += x;
        result.push_back(f * s);
    }
    return result;
}

Vector row(std::vector<double> v) { return Vector(v, true); }
Vector col(std::vector<double> v) { return Vector(v, false); }

struct Model {
    const char* name;
    Matrix T;
    std::vector<double> tau;
};

std::vector<Model> models() {
    return {
        {"exponential", Matrix({{-1.0}}), {1.0}},
        {"erlang2", Matrix({{-1.0, 1.0}, {0.0, -1.0}}), {1.0, 0.0}},
        {"acyclic3", Matrix({{-3.0, 1.0, 1.5}, {0.0, -2.0, 0.5}, {0.0, 0.0, -0.7}}), {0.2, 0.5, 0.3}},
        {"cyclic2", Matrix({{-2.0, 1.5}, {0.4, -1.0}}), {0.6, 0.4}},
        {"defective", Matrix({{-1.0, 0.5}, {0.0, -4.0}}), {0.25, 0.5}},
        // Seven phases: the products run over blocks of four rows plus a
        // remainder, with rows of different non-zero column ranges.
        {"mixed7",
         Matrix({{-2.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.5},
                 {0.3, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                 {0.0, 0.0, -4.0, 2.0, 0.0, 0.0, 0.0},
                 {0.0, 0.0, 0.0, -0.5, 0.0, 0.0, 0.0},
                 {1.0, 1.0, 1.0, 0.0, -3.5, 0.0, 0.0},
                 {0.0, 0.0, 0.0, 0.0, 0.2, -0.6, 0.1},
                 {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -5.0}}),
         {0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1}},
    };
}

CPH twoPhase() { return CPH(Matrix({{-1.0, 1.0}, {0.0, -2.0}}), row({1.0, 0.0})); }

// A model text that loading refuses, with the module and message of the error.
struct RefusedText {
    const char* text;
    const char* file;
    const char* message;
};

}  // namespace

// ---------------------------------------------------------------------------
// Moments

TEST(CPHMoments, ExactFractions) {
    // Rates 1 then 2 in series: tau (-T)^-k 1 = 2 - 2^-k, so m_k = k! (2 - 2^-k).
    CPH ph = twoPhase();
    const std::vector<double> m = ph.getMoments(0, 5);
    const std::vector<double> expected = {1.0, 1.5, 3.5, 11.25, 46.5, 236.25};
    ASSERT_EQ(m.size(), expected.size());
    // Few operations on dyadic fractions: a few ulps at most.
    for (size_t k = 0; k < m.size(); ++k) EXPECT_NEAR(m[k], expected[k], 1e-13 * expected[k]) << k;
    EXPECT_NEAR(ph.getVariance(), 1.25, 1e-13);  // 1/1^2 + 1/2^2
    // Erlang-2 rate 1: E[X^k] = (k + 1)!.
    CPH erlang(Matrix({{-1.0, 1.0}, {0.0, -1.0}}), row({1.0, 0.0}));
    const std::vector<double> e = erlang.getMoments(1, 3);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_NEAR(e[0], 2.0, 1e-14);
    EXPECT_NEAR(e[1], 6.0, 1e-14);
    EXPECT_NEAR(e[2], 24.0, 1e-13);
}

TEST(CPHMoments, AgreeWithIndependentSolveForEveryModel) {
    for (const Model& md : models()) {
        CPH ph(md.T, Vector(md.tau, true));
        const std::vector<double> m = ph.getMoments(1, 4);
        const std::vector<long double> ref = oracleMoments(md.T, md.tau, 4);
        ASSERT_EQ(m.size(), 4u);
        // Well-conditioned 1x1 to 3x3 systems: relative error near 1e-15.
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(m[k], double(ref[k]), 1e-12 * double(ref[k])) << md.name << k;
    }
}

TEST(CPHMoments, OrderZeroIsMassOfTauAndEmptyRange) {
    CPH ph(Matrix({{-1.0, 1.0}, {0.0, -2.0}}), row({0.6, 0.3}));
    const std::vector<double> m = ph.getMoments(0, 2);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_NEAR(m[0], 0.9, 1e-15);
    EXPECT_TRUE(ph.getMoments(3, 2).empty());
}

TEST(CPHMoments, SingularGeneratorFails) {
    CPH ph(Matrix({{-1.0, 1.0}, {1.0, -1.0}}), row({1.0, 0.0}));
    expectError([&] { ph.getMoments(1, 1); }, "misc_linalg", "Singular matrix.");
    // Order 0 needs no inverse.
    EXPECT_EQ(ph.getMoments(0, 0), std::vector<double>({1.0}));
}

namespace {

// tau (-T)^-k 1 times k! for k = from .. to with the explicit inverse of -T
// (gauss_jordan_inv), each power one product of the row with the inverse.
std::vector<double> momentsByInverse(const Matrix& T, const Matrix& tau, unsigned from, unsigned to) {
    const Matrix inv = (-T).inverse();
    const Matrix ones(T.getNumberRows(), 1u, tarvex::MATRIX_ONE);
    Matrix r = tau;
    std::vector<double> m;
    double f = 1.0;
    for (unsigned k = 0; k <= to; ++k) {
        if (k >= 1) {
            r = r * inv;
            f *= k;
        }
        if (k >= from) m.push_back(f * (r * ones)(0u, 0u));
    }
    return m;
}

// Order-n subgenerators: the dense upper-triangular APH of the benchmarks
// (phase i leaves at rate 1 + 9 i / (n - 1), 80 % of it spread evenly over the
// later phases), the same chain with its phases in reverse order (lower
// triangular), and a dense cyclic one (every phase leads to every other).
Matrix denseUpper(unsigned n) {
    Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 9.0 * i / (n - 1);
        T(i, i) = -rate;
        for (unsigned j = i + 1; j < n; ++j) T(i, j) = 0.8 * rate / (n - 1 - i);
    }
    return T;
}

Matrix reversed(const Matrix& T) {
    const unsigned n = T.getNumberRows();
    Matrix R(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) R(n - 1 - i, n - 1 - j) = T(i, j);
    return R;
}

Matrix denseCyclic(unsigned n) {
    Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 4.0 * std::sin(1.0 + i) * std::sin(1.0 + i);
        T(i, i) = -rate;
        for (unsigned j = 0; j < n; ++j)
            if (j != i) T(i, j) = 0.9 * rate / (n - 1);
    }
    return T;
}

}  // namespace

TEST(CPHMoments, OrderFiftyAgreesWithTheExplicitInverseAndALongDoubleSolve) {
    const unsigned n = 50;
    std::vector<double> tau(n);
    for (unsigned i = 0; i < n; ++i) tau[i] = (1.0 + (i % 7)) / (4.0 * n);  // mass about 1, uneven
    const struct {
        const char* name;
        Matrix T;
    } cases[] = {{"upper", denseUpper(n)}, {"lower", reversed(denseUpper(n))}, {"cyclic", denseCyclic(n)}};
    for (const auto& c : cases) {
        CPH ph(c.T, Vector(tau, true));
        const std::vector<double> m = ph.getMoments(0, 6);
        const std::vector<double> old = momentsByInverse(c.T, Matrix(tau, tarvex::STRUCTURE_ROW), 0, 6);
        const std::vector<long double> ref = oracleMoments(c.T, tau, 6);
        ASSERT_EQ(m.size(), 7u);
        // Rates 1 to 10 (cyclic: 1 to 5 with 10 % exit): -T is well
        // conditioned, and each power adds rounding of order n eps to both
        // double computations; 1e-12 relative leaves a wide margin.
        for (std::size_t k = 0; k < m.size(); ++k) {
            EXPECT_NEAR(m[k], old[k], 1e-12 * std::fabs(old[k])) << c.name << " order " << k;
            if (k >= 1) {
                EXPECT_NEAR(m[k], double(ref[k - 1]), 1e-12 * double(ref[k - 1])) << c.name << " order " << k;
            }
        }
        // A column tau gives the same row.
        EXPECT_EQ(CPH(c.T, Vector(tau, false)).getMoments(0, 6), m) << c.name;
        // A sub-range is the same numbers.
        EXPECT_EQ(ph.getMoments(3, 5), std::vector<double>(m.begin() + 3, m.begin() + 6)) << c.name;
    }
}

TEST(CPHMoments, RefusesWhatTheInverseRefused) {
    // Each case with the error that forming (-T)^-1 and multiplying tau by it
    // gives, computed here the old way.
    struct Case {
        const char* name;
        Matrix T;
        std::vector<double> tau;
    };
    const std::vector<Case> cases = {
        {"diagonal 1e-17", Matrix({{-1e-17}}), {1.0}},
        {"closed class", Matrix({{-1.0, 1.0, 0.0}, {0.0, -1.0, 1.0}, {0.0, 1.0, -1.0}}), {1.0, 0.0, 0.0}},
        {"not square", Matrix({{-1.0, 0.5}}), {1.0}},
        {"short tau", Matrix({{-1.0, 0.5}, {0.0, -2.0}}), {1.0}},
        {"long tau", Matrix({{-1.0}}), {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        std::string expected;
        try {
            momentsByInverse(c.T, Matrix(c.tau, tarvex::STRUCTURE_ROW), 1, 2);
            ADD_FAILURE() << c.name << ": the old way accepted it";
        } catch (const Exception& e) {
            expected = e.file + ": " + e.message;
        }
        try {
            CPH(c.T, Vector(c.tau, true)).getMoments(1, 2);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.file + ": " + e.message, expected) << c.name;
        }
    }
    // A pivot just above the threshold is no error: m_1 = 1 / 2e-17.
    EXPECT_NEAR(CPH(Matrix({{-2e-17}}), row({1.0})).getMoments(1, 1)[0], 5e16, 1.0);
}

// ---------------------------------------------------------------------------
// Distribution functions

TEST(CPHDistribution, ErlangTwoClosedForm) {
    // Erlang-2 rate 1: F(x) = 1 - e^-x (1 + x), f(x) = x e^-x.
    CPH ph(Matrix({{-1.0, 1.0}, {0.0, -1.0}}), row({1.0, 0.0}));
    const Distribution d = ph.computeDistribution(0, 3);
    // 3 / 0.001 in long double is just below 3000: N = 2999, points 0.001 .. 3.000.
    ASSERT_EQ(d.cdf.size(), 3001u);
    for (size_t i = 0; i < d.cdf.size(); i += 250) {
        const double x = d.cdf[i].first;
        // 1e-12 truncation per step over 3001 steps, plus rounding: 1e-9.
        EXPECT_NEAR(d.cdf[i].second, 1 - std::exp(-x) * (1 + x), 1e-9) << x;
        EXPECT_NEAR(d.ccdf[i].second, std::exp(-x) * (1 + x), 1e-9) << x;
        EXPECT_NEAR(d.pdf[i].second, x * std::exp(-x), 1e-9) << x;
    }
}

TEST(CPHDistribution, AgreesWithMatrixExponentialForEveryModel) {
    for (const Model& md : models()) {
        CPH ph(md.T, Vector(md.tau, true));
        const Distribution d = ph.computeDistribution(0, 2);
        ASSERT_EQ(d.pdf.size(), 2001u) << md.name;  // N = 1999 as for 1.0 and 3.0
        for (size_t i = 1; i < d.cdf.size(); i += 137) {
            const double x = d.cdf[i].first;
            EXPECT_EQ(d.pdf[i].first, x);
            EXPECT_EQ(d.ccdf[i].first, x);
            long double s, f;
            oracle(md.T, md.tau, x, &s, &f);
            // Same budget as above: 2001 steps of truncation 1e-12.
            EXPECT_NEAR(d.cdf[i].second, 1 - double(s), 1e-9) << md.name << " x=" << x;
            EXPECT_NEAR(d.ccdf[i].second, double(s), 1e-9) << md.name << " x=" << x;
            EXPECT_NEAR(d.pdf[i].second, double(f), 1e-9) << md.name << " x=" << x;
        }
        // At the origin: no atom shown, density tau t.
        long double s0, f0;
        oracle(md.T, md.tau, 0, &s0, &f0);
        EXPECT_EQ(d.cdf[0], std::make_pair(0.0, 0.0));
        EXPECT_EQ(d.ccdf[0], std::make_pair(0.0, 1.0));
        EXPECT_NEAR(d.pdf[0].second, double(f0), 1e-15) << md.name;
    }
}

TEST(CPHDistribution, DensityOfDefectiveTauIsNotScaledByItsMass) {
    // Rate 1 with tau = 0.5: F(x) = 1 - 0.5 e^-x for x > 0 and f(x) = 0.5 e^-x;
    // a density scaled once more by the mass 0.5 would give 0.25 e^-x.
    CPH ph(Matrix({{-1.0}}), row({0.5}));
    EXPECT_NEAR(ph.evalPDF(0), 0.5, 1e-15);
    EXPECT_NEAR(ph.evalPDF(1.0), 0.5 * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(ph.evalCDF(1.0), 1 - 0.5 * std::exp(-1.0), 1e-12);
}

TEST(CPHDistribution, GridPoints) {
    CPH ph(Matrix({{-1.0}}), row({1.0}));
    // 0.0015 rounds up to the grid point 0.002 (N = 1, two steps).
    Distribution d = ph.computeDistribution(0.0015, 0.0015);
    ASSERT_EQ(d.cdf.size(), 1u);
    EXPECT_EQ(d.cdf[0].first, 0.002);
    // N = 3 gives four steps after the origin.
    d = ph.computeDistribution(0, 0.003);
    ASSERT_EQ(d.cdf.size(), 5u);
    const double xs[] = {0, 0.001, 0.002, 0.003, 0.004};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.cdf[i].first, xs[i]) << i;
    // to = 1.0: the long double quotient 1.0 / 0.001 is just below 1000, N = 999.
    d = ph.computeDistribution(0, 1.0);
    ASSERT_EQ(d.cdf.size(), 1001u);
    EXPECT_EQ(d.cdf.back().first, 1.0);
    EXPECT_NEAR(d.ccdf.back().second, std::exp(-1.0), 1e-12);  // 1000 steps of 1e-12
    // Negative ranges: the origin, and one step while to / h > -1.
    d = ph.computeDistribution(-0.5, -0.0005);
    ASSERT_EQ(d.cdf.size(), 2u);
    EXPECT_EQ(d.cdf[1].first, 0.001);
    EXPECT_EQ(ph.evalCDF(-0.001), 0.0);
    EXPECT_EQ(ph.computeDistribution(-3, -0.001).cdf.size(), 1u);
}

TEST(CPHDistribution, PointValuesOfExponential) {
    CPH ph(Matrix({{-1.0}}), row({1.0}));
    EXPECT_EQ(ph.evalPDF(0), 1.0);
    EXPECT_EQ(ph.evalCDF(0), 0.0);
    // exp(-1) at the grid point 1.000; 1000 steps of truncation 1e-12.
    EXPECT_NEAR(ph.evalCCDF(1.0), std::exp(-1.0), 1e-12);
    // 0.0004 rounds up to 0.001.
    EXPECT_NEAR(ph.evalCDF(0.0004), 1 - std::exp(-0.001), 1e-15);
    EXPECT_NEAR(ph.evalPDF(0.5), std::exp(-0.5), 1e-12);
}

namespace {

bool sameBitsCph(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Points in an order that makes a kept grid extend, serve points it already
// holds and points at and next to grid points, the origin and below it.
std::vector<double> probePoints() {
    std::vector<double> xs = {0.5,    0.25,   0.5,    1.7,   0.0015, 0.002, 1.0,   0.001, -0.0,    0.0,
                              -0.0005, -0.001, -4.0,  1e-300, 2.3,   0.999, 0.0004, 3.1,   1.2345, 0.7};
    for (double x : {0.5, 1.0, 2.0}) {
        xs.push_back(std::nextafter(x, 0.0));
        xs.push_back(std::nextafter(x, 10.0));
    }
    return xs;
}

// evalCDF, evalCCDF and evalPDF of the model against the first points of a
// grid computed afresh for each x, bit for bit.
void expectFreshGridValues(tarvex::Process& model, const std::function<Distribution(double)>& fresh,
                           const std::string& what) {
    for (double x : probePoints()) {
        const Distribution d = fresh(x);
        EXPECT_TRUE(sameBitsCph(d.cdf.front().second, model.evalCDF(x))) << what << ", cdf at " << x;
        EXPECT_TRUE(sameBitsCph(1.0 - d.cdf.front().second, model.evalCCDF(x))) << what << ", ccdf at " << x;
        EXPECT_TRUE(sameBitsCph(d.pdf.front().second, model.evalPDF(x))) << what << ", pdf at " << x;
    }
}

}  // namespace

TEST(CPHDistribution, KeptGridGivesTheValuesOfAFreshGrid) {
    // A cyclic three-phase CPH with a defective tau. The point values are by
    // definition the first points of computeDistribution(x, x); the model
    // keeps the grid it has walked, and must still give exactly these.
    const Matrix T({{-3.0, 1.0, 0.5}, {0.5, -2.0, 1.0}, {0.2, 0.0, -1.0}});
    CPH ph(T, row({0.5, 0.3, 0.1}));
    auto freshOf = [](const Matrix& t, const Vector& tau) {
        return [t, tau](double x) { return CPH(t, tau).computeDistribution(x, x); };
    };
    expectFreshGridValues(ph, freshOf(T, row({0.5, 0.3, 0.1})), "first model");
    // Setting T or tau, loading and assigning replace the representation;
    // the values follow it.
    const Matrix T2({{-1.5, 1.5, 0.0}, {0.0, -0.5, 0.25}, {0.0, 0.0, -4.0}});
    ph.setT(T2);
    expectFreshGridValues(ph, freshOf(T2, row({0.5, 0.3, 0.1})), "after setT");
    ph.setTau(row({0.0, 0.0, 1.0}));
    expectFreshGridValues(ph, freshOf(T2, row({0.0, 0.0, 1.0})), "after setTau");
    tarvex::Config c;
    c.setValue("t", "-2 2\n0 -2", true);
    c.setValue("tau", "1 0", true);
    ph.load(&c);
    expectFreshGridValues(ph, freshOf(Matrix({{-2.0, 2.0}, {0.0, -2.0}}), row({1.0, 0.0})), "after load");
    CPH other(T, row({0.2, 0.2, 0.6}));
    ph = other;
    expectFreshGridValues(ph, freshOf(T, row({0.2, 0.2, 0.6})), "after assignment");
    CPH copy(ph);
    expectFreshGridValues(copy, freshOf(T, row({0.2, 0.2, 0.6})), "copy");
}

TEST(CPHDistribution, PointsBeyondTheKeptGridAndFailuresStayTheSame) {
    // 1100 time units are 1.1 million grid points, more than a kept grid
    // holds: the value still is the first point of computeDistribution(x, x).
    CPH ph(Matrix({{-1.0}}), row({1.0}));
    EXPECT_TRUE(sameBitsCph(ph.computeDistribution(1100.0, 1100.0).cdf.front().second, ph.evalCDF(1100.0)));
    EXPECT_TRUE(sameBitsCph(ph.computeDistribution(0.5, 0.5).pdf.front().second, ph.evalPDF(0.5)));
    expectError([&] { ph.evalPDF(INFINITY); }, "cph", "Invalid range for distribution.");
    // A failing grid is not kept: every evaluation fails alike.
    CPH singular(Matrix({{-1.0, 1.0}, {1.0, -1.0}}), row({1.0, 0.0}));
    for (int k = 0; k < 2; ++k) expectError([&] { singular.evalCDF(0.5); }, "misc_linalg", "Singular matrix.");
}

TEST(CPHDistribution, RefusedRangesAndGenerators) {
    CPH ph(Matrix({{-1.0}}), row({1.0}));
    expectError([&] { ph.computeDistribution(1, 0.5); }, "cph", "Invalid range for distribution.");
    expectError([&] { ph.computeDistribution(0, NAN); }, "cph", "Invalid range for distribution.");
    expectError([&] { ph.computeDistribution(0, INFINITY); }, "cph", "Invalid range for distribution.");
    expectError([&] { ph.evalCDF(NAN); }, "cph", "Invalid range for distribution.");
    CPH singular(Matrix({{-1.0, 1.0}, {1.0, -1.0}}), row({1.0, 0.0}));
    expectError([&] { singular.computeDistribution(0, 1); }, "misc_linalg", "Singular matrix.");
    const Matrix D0({{-1.0, 0.5}, {0.0, -2.0}});
    const Matrix D1({{0.5, 0.0}, {1.0, 1.0}});
    expectError([&] { CPH::computeDistribution(0, 1, D0, Matrix({{1.0, 0.0, 0.0}}), D1); },
                "matrix", "These Matrices cannot be multiplied.");
}

TEST(CPHDistribution, StaticGridUsesRowSumsOfD1) {
    // A MAP-like call: D1 with row sums equal to the exit rates of D0 and pi
    // summing to 1 gives the phase-type functions of (D0, pi).
    const Matrix D0({{-2.0, 1.5}, {0.4, -1.0}});
    const Matrix D1({{0.25, 0.25}, {0.0, 0.6}});
    const Distribution d = CPH::computeDistribution(0.5, 0.6, D0, Matrix({{0.6, 0.4}}), D1);
    ASSERT_EQ(d.cdf.size(), 101u);  // 0.500 .. 0.600 (N = 599)
    EXPECT_EQ(d.cdf.front().first, 0.5);
    long double s, f;
    oracle(D0, {0.6, 0.4}, 0.55, &s, &f);
    EXPECT_EQ(d.cdf[50].first, 0.55);
    EXPECT_NEAR(d.cdf[50].second, 1 - double(s), 1e-10);  // 551 steps of 1e-12
    EXPECT_NEAR(d.pdf[50].second, double(f), 1e-10);
}

// ---------------------------------------------------------------------------
// Uniformisation

TEST(Uniformisation, TruncationPointsAgainstPoissonLaw) {
    // Poisson probabilities from lgamma in long double, independent of the walk.
    const double eps = 1e-12;
    for (double qt : {0.5, 1.0, 3.7, 50.0, 1000.0, 25000.5}) {
        double W, wL;
        int L, R;
        tarvex::map_ph_randomization_params(qt, eps, &W, &wL, &L, &R);
        const int m = int(qt);
        auto logp = [&](int k) { return -qt + k * std::log((long double)qt) - std::lgamma((long double)k + 1); };
        // W is the total weight relative to the mode: e^qt m! / qt^m.
        EXPECT_NEAR(W, double(std::exp(-logp(m))), 1e-12 * W) << qt;
        EXPECT_NEAR(wL, double(std::exp(logp(L) - logp(m))), 1e-9 * wL) << qt;
        EXPECT_LE(L, m);
        EXPECT_GE(R, m);
        // The weight left of L is negligible at 64 bits.
        long double left = 0;
        for (int k = 0; k < L; ++k) left += std::exp(logp(k));
        EXPECT_LT(double(left), 1e-17) << qt;
        // The cut tail weighs less than eps, and keeping one point fewer would not.
        long double tail = 0;
        for (int k = R + 1; k < R + 2000; ++k) tail += std::exp(logp(k));
        EXPECT_LT(double(tail), eps) << qt;
        EXPECT_GE(double(tail + std::exp(logp(R))), 0.5 * eps) << qt;  // rounding of the cut sum
    }
}

TEST(Uniformisation, SmallQtHasNoLeftWalk) {
    double W, wL;
    int L, R;
    tarvex::map_ph_randomization_params(0.5, 1e-12, &W, &wL, &L, &R);
    EXPECT_EQ(L, 0);
    EXPECT_EQ(wL, 1.0);
    // Terms 0.5^k / k!: the tail from k = 12 on is about 5.3e-13 < 1e-12 e^0.5,
    // with k = 11 (1.2e-11) it is not.
    EXPECT_EQ(R, 11);
    EXPECT_NEAR(W, std::exp(0.5), 1e-15);
}

TEST(Uniformisation, RefusesNegativeTimeAndBadRates) {
    double W, wL;
    int L, R;
    expectError([&] { tarvex::map_ph_randomization_params(-0.1, 1e-12, &W, &wL, &L, &R); },
                "cph", "Time must not be negative.");
    expectError([&] { tarvex::map_ph_randomization_params(NAN, 1e-12, &W, &wL, &L, &R); },
                "cph", "Uniformisation parameters out of range.");
    expectError([&] { tarvex::map_ph_randomization_params(1e12, 1e-12, &W, &wL, &L, &R); },
                "cph", "Uniformisation parameters out of range.");
    Matrix P({{0.5, 0.5}, {0.0, 0.5}}), v({{1.0, 0.0}}), work, out;
    expectError([&] { tarvex::map_ph_randomization(&P, &v, &work, &out, 2.0, -1.0, 1e-12); },
                "cph", "Time must not be negative.");
    expectError([&] { tarvex::map_ph_randomization(&P, &v, &work, &out, 2.0, INFINITY, 1e-12); },
                "cph", "Uniformisation parameters out of range.");
    Matrix wide({{1.0, 0.0, 0.0}});
    expectError([&] { tarvex::map_ph_randomization(&P, &wide, &work, &out, 2.0, 1.0, 1e-12); },
                "cph", "These Matrices cannot be multiplied.");
}

TEST(Uniformisation, PrecisionOfOneOrMoreEnds) {
    // The tail cut stops at the left point instead of walking on for ever.
    double W, wL;
    int L, R;
    tarvex::map_ph_randomization_params(3.0, 5.0, &W, &wL, &L, &R);
    EXPECT_EQ(R, L);
}

TEST(Uniformisation, ZeroTimeCopiesAndRenormalises) {
    Matrix P({{0.5, 0.5}, {0.0, 0.5}}), work, out;
    Matrix v({{0.5, 0.4995}});  // mass within 0.001 of 1: v unchanged
    tarvex::map_ph_randomization(&P, &v, &work, &out, 2.0, 0.0, 1e-12);
    EXPECT_EQ(out, Matrix({{0.5, 0.4995}}));
    EXPECT_EQ(v, Matrix({{0.5, 0.4995}}));
    Matrix w({{0.3, 0.3}});  // mass 0.6: v divided by it, out unnormalised
    tarvex::map_ph_randomization(&P, &w, &work, &out, 2.0, 0.0, 1e-12);
    EXPECT_EQ(out, Matrix({{0.3, 0.3}}));
    EXPECT_DOUBLE_EQ(w(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(w(0, 1), 0.5);
    Matrix z({{0.0, 0.0}});  // no mass: stays zero instead of 0 / 0
    tarvex::map_ph_randomization(&P, &z, &work, &out, 2.0, 1.5, 1e-12);
    EXPECT_EQ(z, Matrix({{0.0, 0.0}}));
}

TEST(Uniformisation, TransientVectorAgainstMatrixExponential) {
    const Matrix D0({{-3.0, 1.0, 1.5}, {0.2, -2.0, 0.5}, {0.3, 0.1, -0.7}});
    const double q = 3.0;
    Matrix P = D0 / q + Matrix(3, 3, tarvex::MATRIX_IDENTITY);
    for (double t : {0.01, 0.7, 4.0}) {
        Matrix v({{0.2, 0.5, 0.3}}), work(3, 3, tarvex::MATRIX_ONE), out;
        tarvex::map_ph_randomization(&P, &v, &work, &out, q, t, 1e-12);
        const LMat e = expm(D0, t);
        double mass = 0;
        for (int j = 0; j < 3; ++j) {
            const long double ref = 0.2L * e[0][j] + 0.5L * e[1][j] + 0.3L * e[2][j];
            EXPECT_NEAR(out(0, j), double(ref), 2e-12) << t;  // truncation 1e-12 of the total
            mass += out(0, j);
        }
        // v is out renormalised (its mass is below 1 - 0.001 for these times).
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(v(0, j), out(0, j) / mass, 1e-15);
        // The start vector passed as work space as well gives the same sum.
        Matrix same({{0.2, 0.5, 0.3}}), out2;
        tarvex::map_ph_randomization(&P, &same, &same, &out2, q, t, 1e-12);
        EXPECT_EQ(out2, out) << t;
    }
}

// ---------------------------------------------------------------------------
// Readers and written forms

TEST(CPHText, WrittenFormsExactBytes) {
    CPH ph = twoPhase();
    EXPECT_EQ(ph.toString(tarvex::FORMAT_INI), "model = cph\nT = -1 1 \n0 -2 \n\ntau = 1 0 \n\n");
    EXPECT_EQ(ph.toString(tarvex::FORMAT_XML),
              "<ph>\n<states>2</states>\n<d0>-1 1 \n0 -2 \n</d0>\n<pi>1 0 \n</pi>\n</ph>\n");
    expectError([&] { ph.toString(tarvex::format(2)); }, "cph", "Output format not supported for CPHs.");
    // Ten significant digits where they read back (-3), else the shortest
    // exact text (1/3); the summaries' text keeps the ten digits.
    CPH third(Matrix({{-3.0}}), row({1.0 / 3.0}));
    EXPECT_EQ(third.toString(tarvex::FORMAT_INI), "model = cph\nT = -3 \n\ntau = 0.3333333333333333 \n\n");
    EXPECT_EQ(third.toString(tarvex::FORMAT_INI, tarvex::DIGITS_SPECIFIED),
              "model = cph\nT = -3 \n\ntau = 0.3333333333 \n\n");
}

TEST(CPHText, SavedFilesAndRoundTrip) {
    TempDir dir;
    CPH ph(Matrix({{-1.0 / 3.0, 0.25, 0.0}, {0.0, -2.0, 1.0}, {0.125, 0.0, -7.5}}),
           row({0.1, 0.2, 0.7}));
    for (tarvex::format f : {tarvex::FORMAT_INI, tarvex::FORMAT_XML}) {
        const std::string a = dir.file("a"), b = dir.file("b");
        ph.save(a, f);
        CPH loaded(a, f);
        loaded.save(b, f);
        EXPECT_EQ(readFile(a), readFile(b)) << f;
        EXPECT_EQ(loaded.getOrder(), 3u);
        EXPECT_NEAR(loaded.getT()(0, 0), -1.0 / 3.0, 1e-10);  // ten digits written
        EXPECT_EQ(loaded.getTau(), row({0.1, 0.2, 0.7}));
        EXPECT_EQ(loaded.getProcessType(), tarvex::PROCESS_CPH);
    }
    twoPhase().save(dir.file("x.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(readFile(dir.file("x.xml")),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1 \n0 -2 \n</d0>\n"
              "<pi>1 0 \n</pi>\n</ph>\n</tarvex>\n");
}

TEST(CPHText, ReadsKeyValueForm) {
    TempDir dir;
    writeFile(dir.file("m"), "# a comment\nmodel = cph\nT = -1 0.5\n0 -2\ntau = 0.25 0.75\n");
    CPH ph(dir.file("m"), tarvex::FORMAT_INI);
    EXPECT_EQ(ph.getT(), Matrix({{-1.0, 0.5}, {0.0, -2.0}}));
    EXPECT_EQ(ph.getTau(), row({0.25, 0.75}));
    // Without a model key; tau taken from the first row of its matrix.
    tarvex::Config c;
    c.setValue("t", "-4", true);
    c.setValue("tau", "1\n5", true);
    CPH other(&c);
    EXPECT_EQ(other.getT(), Matrix({{-4.0}}));
    EXPECT_EQ(other.getTau(), row({1.0}));
}

TEST(CPHText, RefusesBadKeyValueForms) {
    TempDir dir;
    const RefusedText cases[] = {
        {"model = map\nT = -1\ntau = 1\n", "cph", "Not a CPH."},
        {"model = CPH\nT = -1\ntau = 1\n", "cph", "Not a CPH."},
        {"model = cph\ntau = 1\n", "conf", "Key T does not exist."},
        {"model = cph\nT = -1\n", "conf", "Key tau does not exist."},
        {"T = -1 1\n0 -2\ntau = 1 0 0\n", "cph", "Invalid dimensions of T and tau."},
        {"T = -1 1\ntau = 1 0\n", "cph", "Invalid dimensions of T and tau."},
        {"T = -1 1\n0\ntau = 1 0\n", "matrix", "Not a matrix."},
    };
    for (const RefusedText& c : cases) {
        writeFile(dir.file("m"), c.text);
        CPH ph = twoPhase();
        {
            SCOPED_TRACE(c.text);
            expectError([&] { ph.load(dir.file("m"), tarvex::FORMAT_INI); }, c.file, c.message);
        }
        // A refused file leaves the model as it was.
        EXPECT_EQ(ph.getT(), twoPhase().getT()) << c.text;
    }
    expectError([&] { CPH(dir.file("missing"), tarvex::FORMAT_INI); }, "conf", "Cannot open file.");
}

TEST(CPHText, ReadsXmlForm) {
    TempDir dir;
    writeFile(dir.file("m.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>7</states>\n<d0>\n-1 0.5\n 0 -2\n</d0>\n"
              "<pi>0.5 0.5</pi>\n</ph>\n</tarvex>\n");
    tarvex::XMLConfig x(dir.file("m.xml"));
    CPH ph(&x);
    EXPECT_EQ(ph.getT(), Matrix({{-1.0, 0.5}, {0.0, -2.0}}));  // states ignored
    EXPECT_EQ(ph.getTau(), row({0.5, 0.5}));
}

TEST(CPHText, RefusesBadXmlForms) {
    TempDir dir;
    const RefusedText cases[] = {
        {"<model><ph><d0>-1</d0><pi>1</pi></ph></model>", "cph", "Not a PH distribution."},
        {"<tarvex><map><d0>-1</d0><pi>1</pi></map></tarvex>", "cph", "Not a PH distribution."},
        {"<tarvex><ph><pi>1</pi></ph></tarvex>", "cph", "Not a PH description."},
        {"<tarvex><ph><d0>-1</d0></ph></tarvex>", "cph", "Not a PH description."},
        {"<tarvex><ph><d0>-1 1 0 -2 3</d0><pi>1 0</pi></ph></tarvex>", "matrix", "Invalid matrix dimensions."},
        // Rows of 1 and 3 entries: four entries, but no 2 x 2 matrix.
        {"<tarvex><ph><d0>-1\n1 0 -2\n</d0><pi>1 0</pi></ph></tarvex>", "process", "Invalid matrix dimensions."},
        {"<tarvex><ph><d0>-1 1 0 -2</d0><pi>1</pi></ph></tarvex>", "cph", "Invalid dimensions of T and tau."},
        {"<tarvex><ph><d0></d0><pi>1</pi></ph></tarvex>", "cph", "Invalid dimensions of T and tau."},
        {"<tarvex><ph><d0>-1</d0><pi>1</pi></ph>", "conf", "XML parse error."},
    };
    for (const RefusedText& c : cases) {
        writeFile(dir.file("m.xml"), c.text);
        CPH ph = twoPhase();
        {
            SCOPED_TRACE(c.text);
            expectError([&] { ph.load(dir.file("m.xml"), tarvex::FORMAT_XML); }, c.file, c.message);
        }
        EXPECT_EQ(ph.getTau(), twoPhase().getTau()) << c.text;
    }
    tarvex::XMLElement wrong("map", "");
    CPH ph;
    expectError([&] { ph.load(&wrong); }, "cph", "Not a PH distribution.");
}

// ---------------------------------------------------------------------------
// Structure

TEST(CPHStructure, Validity) {
    struct Case {
        const char* name;
        Matrix T;
        std::vector<double> tau;
        bool valid;
    } cases[] = {
        {"plain", Matrix({{-1.0, 1.0}, {0.0, -2.0}}), {1.0, 0.0}, true},
        {"sum within 1e-5", Matrix({{-1.0}}), {1.0 - 9e-6}, true},
        {"sum off by 2e-5", Matrix({{-1.0}}), {1.0 + 2e-5}, false},
        {"negative tau", Matrix({{-1.0, 1.0}, {0.0, -2.0}}), {1.2, -0.2}, false},
        {"positive diagonal", Matrix({{1.0}}), {1.0}, false},
        {"positive row sum", Matrix({{-1.0, 2.0}, {0.0, -2.0}}), {1.0, 0.0}, false},
        {"tau too long", Matrix({{-1.0}}), {0.5, 0.5}, false},
        {"empty", Matrix(), {}, false},
    };
    for (const Case& c : cases) {
        CPH ph(c.T, c.tau.empty() ? Vector() : Vector(c.tau, true));
        EXPECT_EQ(ph.valid_ph(), c.valid) << c.name;
    }
}

TEST(CPHStructure, ShapeTests) {
    struct Case {
        const char* name;
        Matrix T;
        std::vector<double> tau;
        bool acyclic, exponential, erlang, seriesCF;
    } cases[] = {
        {"exponential", Matrix({{-2.0}}), {1.0}, true, true, true, true},
        {"almost exponential", Matrix({{-2.0}}), {0.999999}, true, false, false, true},
        {"erlang3", Matrix({{-2.0, 2.0, 0.0}, {0.0, -2.0, 2.0}, {0.0, 0.0, -2.0}}), {1.0, 0.0, 0.0}, true, false,
         true, true},
        {"erlang start elsewhere", Matrix({{-2.0, 2.0}, {0.0, -2.0}}), {0.5, 0.5}, true, false, false, true},
        {"ascending rates", Matrix({{-1.0, 1.0, 0.0}, {0.0, -2.0, 2.0}, {0.0, 0.0, -3.0}}), {1.0, 0.0, 0.0}, true,
         false, false, true},
        // The rate of the last phase is not compared with the one before it:
        // rows 0 .. n-2 decide the order.
        {"descending last rate", Matrix({{-3.0, 3.0}, {0.0, -1.0}}), {1.0, 0.0}, true, false, false, true},
        {"descending earlier rate", Matrix({{-3.0, 3.0, 0.0}, {0.0, -1.0, 1.0}, {0.0, 0.0, -2.0}}), {1.0, 0.0, 0.0},
         true, false, false, false},
        {"row 0 skips a phase", Matrix({{-2.0, 1.0, 1.0}, {0.0, -2.0, 2.0}, {0.0, 0.0, -2.0}}), {1.0, 0.0, 0.0},
         true, false, false, false},
        {"partial exit", Matrix({{-2.0, 1.0}, {0.0, -2.0}}), {1.0, 0.0}, true, false, false, false},
        {"cyclic last row", Matrix({{-1.0, 1.0}, {1.0, -2.0}}), {1.0, 0.0}, false, false, false, false},
        // Equal rates on the diagonal and above it, but the last phase feeds
        // phase 0 back: a cyclic chain is neither Erlang nor a series form.
        {"cyclic erlang pattern", Matrix({{-2.0, 2.0}, {1.0, -2.0}}), {1.0, 0.0}, false, false, false, false},
        {"lower triangular", Matrix({{-1.0, 0.0}, {1.0, -1.0}}), {0.0, 1.0}, true, false, false, false},
        {"cyclic", Matrix({{-2.0, 1.0}, {1.0, -2.0}}), {1.0, 0.0}, false, false, false, false},
        {"invalid", Matrix({{-1.0, 1.0}, {0.0, 2.0}}), {1.0, 0.0}, false, false, false, false},
    };
    for (const Case& c : cases) {
        CPH ph(c.T, Vector(c.tau, true));
        EXPECT_EQ(ph.isAcyclic(), c.acyclic) << c.name;
        EXPECT_EQ(ph.isExponential(), c.exponential) << c.name;
        EXPECT_EQ(ph.isErlang(), c.erlang) << c.name;
        EXPECT_EQ(ph.hasSeriesCF(), c.seriesCF) << c.name;
    }
}

TEST(CPHStructure, ExitRates) {
    const Vector e = CPH(Matrix({{-1.0, 1.0}, {0.5, -2.0}}), row({1.0, 0.0})).getExitRates();
    EXPECT_FALSE(e.isRowVector());
    EXPECT_EQ(e, col({0.0, 1.5}));
}

// ---------------------------------------------------------------------------
// Variates

TEST(CPHVariates, NeedInitialisationAlsoAfterCopy) {
    CPH ph = twoPhase();
    expectError([&] { ph.getNextRandomVariate(); }, "cph", "Initialize Random Number Generation first.");
    ph.initRandomNumberGeneration(5);
    CPH copy(ph);
    expectError([&] { copy.getNextRandomVariate(); }, "cph", "Initialize Random Number Generation first.");
    CPH assigned;
    assigned.initRandomNumberGeneration(1);
    assigned = ph;
    expectError([&] { assigned.getNextRandomVariate(); },
                "cph", "Initialize Random Number Generation first.");
    EXPECT_GT(ph.getNextRandomVariate(), 0.0);
}

TEST(CPHVariates, SeedRepeatsSequence) {
    CPH a = twoPhase(), b = twoPhase();
    a.initRandomNumberGeneration(42);
    b.initRandomNumberGeneration(42);
    std::vector<double> first;
    for (int i = 0; i < 50; ++i) first.push_back(a.getNextRandomVariate());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(b.getNextRandomVariate(), first[i]);
    a.initRandomNumberGeneration(42);
    EXPECT_EQ(a.getNextRandomVariate(), first[0]);
}

TEST(CPHVariates, DrawOrderOfTheChainSimulation) {
    // A generator of the same seed replays the simulation step by step: one
    // uniform for the atom and the start phase (tau0 first, then tau_0,
    // tau_1, ...), then per visit one exponential holding time of rate
    // -T(s, s) and one uniform for the next phase (columns j != s in
    // increasing order, T(s, j) / -T(s, s) accumulated; absorbed when none
    // reaches it). Same arithmetic on the same draws: equal bit for bit.
    const Matrix T({{-2.0, 1.5, 0.0}, {0.4, -1.0, 0.3}, {0.0, 0.5, -3.0}});
    const std::vector<double> tau = {0.5, 0.3, 0.1};
    CPH ph(T, Vector(tau, true));
    ph.initRandomNumberGeneration(77);
    tarvex::Rand mirror(77);
    int atoms = 0, moves = 0;
    for (int draw = 0; draw < 500; ++draw) {
        const double tau0 = ph.getTau0();
        const double u = mirror.uniform(0, 1);
        double expected = 0.0;
        if (tau0 >= u) {
            ++atoms;
        } else {
            unsigned s = 0;
            double acc = tau0;
            for (unsigned i = 0; i < tau.size(); ++i) {
                acc += tau[i];
                if (acc >= u) {
                    s = i;
                    break;
                }
            }
            for (bool absorbed = false; !absorbed;) {
                const double outflow = -T(s, s);
                expected += mirror.exponential(outflow);
                const double u2 = mirror.uniform(0, 1);
                double sum = 0.0;
                absorbed = true;
                for (unsigned j = 0; j < 3 && absorbed; ++j) {
                    if (j == s) continue;
                    sum += T(s, j) / outflow;
                    if (sum >= u2) {
                        s = j;
                        absorbed = false;
                        ++moves;
                    }
                }
            }
        }
        ASSERT_EQ(ph.getNextRandomVariate(), expected) << "draw " << draw;
    }
    // The seed gives both kinds of draws: atoms and chains that move.
    EXPECT_GT(atoms, 0);
    EXPECT_GT(moves, 0);
}

TEST(CPHVariates, AtomAtZero) {
    CPH ph(Matrix({{-1.0, 1.0}, {0.0, -2.0}}), row({0.0, 0.0}));
    ph.initRandomNumberGeneration(3);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ph.getNextRandomVariate(), 0.0);
}

TEST(CPHVariates, SampleMatchesLaw) {
    // Cyclic three-phase model with an atom 0.1: sample mean within 4 standard
    // errors of the exact mean, and the empirical cdf at two points within
    // 4 binomial standard errors of the matrix-exponential cdf (fixed seed).
    const Matrix T({{-2.0, 1.5, 0.0}, {0.4, -1.0, 0.3}, {0.0, 0.5, -3.0}});
    const std::vector<double> tau = {0.5, 0.3, 0.1};
    CPH ph(T, Vector(tau, true));
    ph.initRandomNumberGeneration(2024);
    const int n = 40000;
    std::vector<double> xs(n);
    double sum = 0;
    for (double& x : xs) sum += (x = ph.getNextRandomVariate());
    const std::vector<long double> m = oracleMoments(T, tau, 2);
    const double sd = std::sqrt(double(m[1] - m[0] * m[0]));
    EXPECT_NEAR(sum / n, double(m[0]), 4 * sd / std::sqrt(double(n)));
    for (double x : {0.0, 1.0, 3.0}) {
        long double s, f;
        oracle(T, tau, x, &s, &f);
        const double F = x == 0 ? 0.1 : 1 - double(s);  // the atom at 0
        int below = 0;
        for (double v : xs) below += v <= x;
        EXPECT_NEAR(double(below) / n, F, 4 * std::sqrt(F * (1 - F) / n) + 1e-12) << x;
    }
}

TEST(CPHVariates, ClosedClassIsRefused) {
    // Two phases that only feed each other: the chain is never absorbed.
    CPH ph(Matrix({{-1.0, 1.0}, {1.0, -1.0}}), row({1.0, 0.0}));
    EXPECT_TRUE(ph.valid_ph());
    ph.initRandomNumberGeneration(1);
    expectError([&] { ph.getNextRandomVariate(); }, "cph", "Absorption is not reached.");
}

TEST(CPHVariates, ReachablePhasesWithoutPathToAbsorptionAreRefusedAtTheFirstDraw) {
    struct Case {
        const char* name;
        Matrix T;
        Vector tau;
    };
    const Case cases[] = {
        // Phase 0 leads into phases 1 and 2, which only feed each other.
        {"closed class behind a jump", Matrix({{-2, 1, 0}, {0, -1, 1}, {0, 1, -1}}), row({1, 0, 0})},
        // Phase 1 has no outflow at all: once entered it is never left.
        {"phase without outflow", Matrix({{-1, 0.5}, {0, 0}}), row({1, 0})},
        // The closed class is entered straight from tau, while phase 0 would
        // be absorbed.
        {"closed class as a start", Matrix({{-1, 0, 0}, {0, -1, 1}, {0, 1, -1}}), row({0.5, 0.5, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPH ph(c.T, c.tau);
        ph.initRandomNumberGeneration(1);
        expectError([&] { ph.getNextRandomVariate(); }, "cph", "Absorption is not reached.");
        // Seeding again checks again, with the same answer.
        ph.initRandomNumberGeneration(2);
        expectError([&] { ph.getNextRandomVariate(); }, "cph", "Absorption is not reached.");
    }
}

TEST(CPHVariates, ClosedClassThatCannotBeReachedDoesNotStopDrawing) {
    // Phases 1 and 2 form a closed class, but no start probability and no
    // rate leads there: phase 0 alone is walked, an Exp(2) time (mean 1/2).
    CPH ph(Matrix({{-2, 0, 0}, {0, -1, 1}, {0, 1, -1}}), row({1, 0, 0}));
    ph.initRandomNumberGeneration(3);
    const int n = 20000;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += ph.getNextRandomVariate();
    // Standard error of the mean: 0.5 / sqrt(n); four of them.
    EXPECT_NEAR(sum / n, 0.5, 4 * 0.5 / std::sqrt(double(n)));
    // A new T that closes the class to phase 0 is checked at the next draw.
    ph.setT(Matrix({{-2, 2, 0}, {0, -1, 1}, {0, 1, -1}}));
    expectError([&] { ph.getNextRandomVariate(); }, "cph", "Absorption is not reached.");
}

TEST(CPHVariates, SlowExitChainIsDrawnToAbsorptionWithoutACap) {
    // Phase 0 goes to phase 1 at rate 1; phase 1 returns at rate 1 - e and is
    // absorbed at rate e, so each visit of phase 1 ends the chain with
    // probability e. With e = 1e-7 a draw makes about 2 / e = 2e7 jumps (more
    // than 1e7 with probability (1 - e)^(5e6), about e^-0.5 = 0.61); a cap of
    // ten million jumps would have refused most of them.
    // Mean time to absorption from phase 0: with -T = [[1, -1], [-(1 - e), 1]],
    // det = e and (-T)^-1 1 = (2, 2 - e) / e, so the mean is 2 / e; the time
    // is nearly exponential, so a value is within (0.001, 10) times the mean
    // with probability e^-0.001 - e^-10 > 0.99.
    const double e = 1e-7;
    CPH ph(Matrix({{-1, 1}, {1 - e, -1}}), row({1, 0}));
    ph.initRandomNumberGeneration(5);
    for (int i = 0; i < 2; ++i) {
        const double x = ph.getNextRandomVariate();
        EXPECT_GT(x, 0.001 * 2 / e) << i;
        EXPECT_LT(x, 10 * 2 / e) << i;
    }
}
