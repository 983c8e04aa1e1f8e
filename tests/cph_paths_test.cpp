// Absorption paths and the series canonical form of acyclic CPHs.
//
// Paths and their probabilities are enumerated by hand for small CPHs; the
// canonical forms are derived by hand and checked against the original
// representation through moments k! tau (-T)^-k 1 and the distribution
// function 1 - tau exp(T x) 1, both computed here by small routines of the
// test's own (Gaussian elimination, Taylor series with scaling and squaring).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/dist.h"

using tarvex::CPH;
using tarvex::Dist;
using tarvex::HypoExponential;
using tarvex::Matrix;
using tarvex::Vector;
using testutil::expectError;

namespace {

typedef std::vector<std::vector<double> > Dense;

CPH makeCPH(const Dense& T, const std::vector<double>& tau) { return CPH(Matrix(T), Vector(tau, true)); }

struct Path {
    double probability;
    std::vector<double> rates;
};

// generatePaths() as plain values; the distributions are deleted here.
std::vector<Path> pathsOf(const CPH& cph) {
    std::vector<std::pair<double, HypoExponential*> > raw = cph.generatePaths();
    std::vector<Path> out;
    for (auto& p : raw) {
        std::unique_ptr<HypoExponential> owned(p.second);
        out.push_back({p.first, owned->getRates()});
    }
    return out;
}

// --- independent reference computations on plain nested vectors ---

Dense toDense(const Matrix& m) {
    Dense d(m.getNumberRows(), std::vector<double>(m.getNumberCols()));
    for (unsigned i = 0; i < m.getNumberRows(); ++i)
        for (unsigned j = 0; j < m.getNumberCols(); ++j) d[i][j] = m(i, j);
    return d;
}

// Solves A x = b by Gaussian elimination with partial pivoting.
std::vector<double> solve(Dense A, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        std::swap(A[c], A[piv]);
        std::swap(b[c], b[piv]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = A[r][c] / A[c][c];
            for (std::size_t k = c; k < n; ++k) A[r][k] -= f * A[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= A[i][k] * x[k];
        x[i] = s / A[i][i];
    }
    return x;
}

// Raw moments of orders 1..K: k! tau (-T)^-k 1, with (-T)^-k 1 built by k solves.
std::vector<double> referenceMoments(const Dense& T, const std::vector<double>& tau, int K) {
    const std::size_t n = tau.size();
    Dense A(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) A[i][j] = -T[i][j];
    std::vector<double> v(n, 1.0), result;
    double fact = 1.0;
    for (int k = 1; k <= K; ++k) {
        v = solve(A, v);
        fact *= k;
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s += tau[i] * v[i];
        result.push_back(fact * s);
    }
    return result;
}

Dense multiply(const Dense& a, const Dense& b) {
    const std::size_t n = a.size();
    Dense c(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j) c[i][j] += a[i][k] * b[k][j];
    return c;
}

// exp(T x) by a 30-term Taylor series of exp(T x / 2^s), ||T x / 2^s|| <= 1/2, squared s times.
Dense expm(const Dense& T, double x) {
    const std::size_t n = T.size();
    double norm = 0.0;
    for (const auto& row : T) {
        double s = 0.0;
        for (double v : row) s += std::fabs(v);
        norm = std::max(norm, s * x);
    }
    int s = 0;
    while (norm > 0.5) {
        norm /= 2.0;
        ++s;
    }
    const double scale = x / std::ldexp(1.0, s);
    Dense A(n, std::vector<double>(n)), term(n, std::vector<double>(n, 0.0)), sum(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) A[i][j] = T[i][j] * scale;
        term[i][i] = 1.0;
        sum[i][i] = 1.0;
    }
    for (int k = 1; k <= 30; ++k) {
        term = multiply(term, A);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                term[i][j] /= k;
                sum[i][j] += term[i][j];
            }
    }
    for (int k = 0; k < s; ++k) sum = multiply(sum, sum);
    return sum;
}

// F(x) = 1 - tau exp(T x) 1.
double referenceCdf(const Dense& T, const std::vector<double>& tau, double x) {
    const Dense E = expm(T, x);
    double s = 0.0;
    for (std::size_t i = 0; i < tau.size(); ++i)
        for (std::size_t j = 0; j < tau.size(); ++j) s += tau[i] * E[i][j];
    return 1.0 - s;
}

std::vector<double> tauOf(const CPH& c) { return c.getTau().asVector(); }

}  // namespace

// ---- path enumeration ----

struct PathCase {
    const char* name;
    Dense T;
    std::vector<double> tau;
    std::vector<Path> expected;  // in the sorted order of generatePaths()
};

class GeneratePathsTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(GeneratePathsTable, PathsProbabilitiesAndOrder) {
    const PathCase& c = GetParam();
    const std::vector<Path> paths = pathsOf(makeCPH(c.T, c.tau));
    ASSERT_EQ(paths.size(), c.expected.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE("path " + std::to_string(i));
        // Products of two or three exact binary fractions or thirds: rounding only.
        EXPECT_NEAR(paths[i].probability, c.expected[i].probability, 1e-15);
        EXPECT_EQ(paths[i].rates, c.expected[i].rates);
    }
}

// Probabilities by hand: tau of the start phase, times T(g, p) / -T(g, g) per
// step, times the exit probability (row sum / T(g, g)) of the last phase.
INSTANTIATE_TEST_SUITE_P(
    HandEnumerated, GeneratePathsTable,
    ::testing::Values(
        // One path through both phases: mean 1 + 1/2.
        PathCase{"series", {{-1, 1}, {0, -2}}, {1, 0}, {{1.0, {1, 2}}}},
        // Start in either phase; the one-phase path (mean 0.5) sorts before (mean 1.5).
        PathCase{"two_starts", {{-1, 1}, {0, -2}}, {0.5, 0.5}, {{0.5, {2}}, {0.5, {1, 2}}}},
        // Phase 0 branches 1/3 to phase 1, 1/3 to phase 2, exits 1/3; phase 1 always
        // goes on to 2. Means 1/3, 1/3 + 1/4, 1/3 + 1/2 + 1/4.
        PathCase{"branch_and_exit",
                 {{-3, 1, 1}, {0, -2, 2}, {0, 0, -4}},
                 {1, 0, 0},
                 {{1.0 / 3, {3}}, {1.0 / 3, {3, 4}}, {1.0 / 3, {3, 2, 4}}}},
        // Lower triangular. Generated in the order (4,1), (4), (2,4,1), (2,4) with
        // means 1.25, 0.25, 1.75, 0.75, each with probability 1/4.
        PathCase{"lower_triangular",
                 {{-1, 0, 0}, {2, -4, 0}, {0, 2, -2}},
                 {0, 0.5, 0.5},
                 {{0.25, {4}}, {0.25, {2, 4}}, {0.25, {4, 1}}, {0.25, {2, 4, 1}}}},
        // Generated as (0.2, [0.5]) mean 2, (0.3, [1, 1]) mean 2, (0.5, [1]) mean 1.
        // The selection sort exchanges entries 0 and 2, which puts [1, 1] before
        // [0.5] although [0.5] came first: the order of equal means is not stable.
        PathCase{"equal_means_unstable",
                 {{-0.5, 0, 0}, {0, -1, 1}, {0, 0, -1}},
                 {0.2, 0.3, 0.5},
                 {{0.5, {1}}, {0.3, {1, 1}}, {0.2, {0.5}}}}),
    [](const ::testing::TestParamInfo<PathCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CPHPaths, DepthFirstThroughSuccessorsThenExit) {
    // From phase 0 of the branch-and-exit CPH: through phase 1 (and on to 2),
    // then straight to 2, then absorbed from 0 (row sum -1 of rate 3).
    const CPH cph = makeCPH({{-3, 1, 1}, {0, -2, 2}, {0, 0, -4}}, {1, 0, 0});
    const std::vector<std::pair<double, std::vector<double> > > start = {{0.9, {3}}, {0.1, {3}}};
    const auto result = cph.generatePath(start, 0);
    // Each successor copies every given partial path, in the given order.
    const std::vector<std::pair<double, std::vector<double> > > expected = {
        {0.3, {3, 2, 4}}, {0.1 / 3, {3, 2, 4}}, {0.3, {3, 4}}, {0.1 / 3, {3, 4}}, {0.3, {3}}, {0.1 / 3, {3}}};
    ASSERT_EQ(result.size(), expected.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        EXPECT_NEAR(result[i].first, expected[i].first, 1e-15);  // one or two rounded products
        EXPECT_EQ(result[i].second, expected[i].second);
    }
}

TEST(CPHPaths, ElementarySeriesAreTheHypoExponentialPaths) {
    const CPH cph = makeCPH({{-1, 0, 0}, {2, -4, 0}, {0, 2, -2}}, {0, 0.5, 0.5});
    const std::vector<Path> paths = pathsOf(cph);
    std::vector<std::pair<double, Dist*> > series = cph.getElementarySeries();
    ASSERT_EQ(series.size(), paths.size());
    double total = 0.0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        std::unique_ptr<Dist> owned(series[i].second);
        EXPECT_EQ(series[i].first, paths[i].probability);
        ASSERT_EQ(owned->getType(), tarvex::DIST_HYPOEXPONENTIAL);
        EXPECT_EQ(static_cast<HypoExponential*>(owned.get())->getRates(), paths[i].rates);
        total += series[i].first;
    }
    // The path probabilities sum to the mass of tau (exact quarters here).
    EXPECT_EQ(total, 1.0);
}

TEST(CPHPaths, NonAcyclicIsRefused) {
    struct Row {
        const char* name;
        Dense T;
        std::vector<double> tau;
    };
    const std::vector<Row> rows = {
        {"cyclic", {{-2, 1}, {1, -2}}, {1, 0}},
        // Triangular but not a PH: tau sums to 0.5, and a positive diagonal.
        {"tau_mass", {{-1, 1}, {0, -2}}, {0.25, 0.25}},
        {"positive_diagonal", {{1, 0}, {0, -2}}, {0.5, 0.5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CPH cph = makeCPH(r.T, r.tau);
        expectError([&] { cph.generatePaths(); }, "cph", "Acyclic Phase-type distribution expected.");
        try {
            cph.getElementarySeries();
            ADD_FAILURE() << "getElementarySeries did not throw";
        } catch (const tarvex::Exception& e) {
            EXPECT_EQ(e.message, "Acyclic Phase-type distribution expected.");
        }
        expectError([&] { cph.seriesCanonicalForm(); }, "cph",
                    "Only acyclic PHs can be transformed into canonical form!");
    }
}

TEST(CPHSeriesCanonicalForm, RateThatIsNotANumberIsRefused) {
    // NaN passes the sign tests of valid_ph, but it matches no rate, so the
    // splitting of the path (rate 1) against it would never end.
    const double nan = std::nan("");
    const CPH cph = makeCPH({{nan, 0}, {0, -1}}, {0, 1});
    ASSERT_TRUE(cph.isAcyclic());
    expectError([&] { cph.seriesCanonicalForm(); }, "cph", "Only acyclic PHs can be transformed into canonical form!");
}

// ---- series canonical form ----

struct CanonicalCase {
    const char* name;
    Dense T;
    std::vector<double> tau;
    Dense expectedT;
    std::vector<double> expectedTau;
};

class SeriesCanonicalFormTable : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(SeriesCanonicalFormTable, HandDerivedFormWithSameLaw) {
    const CanonicalCase& c = GetParam();
    const CPH original = makeCPH(c.T, c.tau);
    const CPH canonical = original.seriesCanonicalForm();

    // The bidiagonal matrix of the ascending rates, built from the same doubles.
    EXPECT_EQ(toDense(canonical.getT()), c.expectedT);
    ASSERT_TRUE(canonical.getTau().isRowVector());
    const std::vector<double> tau = tauOf(canonical);
    ASSERT_EQ(tau.size(), c.expectedTau.size());
    for (std::size_t i = 0; i < tau.size(); ++i)
        EXPECT_NEAR(tau[i], c.expectedTau[i], 1e-15);  // sums of a few rounded products of thirds
    EXPECT_TRUE(canonical.hasSeriesCF());

    // This CPH is not changed.
    EXPECT_EQ(toDense(original.getT()), c.T);
    EXPECT_EQ(tauOf(original), c.tau);

    // Same law: raw moments of orders 1..4 and the distribution function.
    // Both sides are computed by the test's own routines in double; relative
    // 1e-12 leaves room for the rounding of a 3 x 3 elimination or series.
    const std::vector<double> m0 = referenceMoments(c.T, c.tau, 4);
    const std::vector<double> m1 = referenceMoments(c.expectedT, tau, 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(m1[k], m0[k], 1e-12 * m0[k]) << "order " << k + 1;
    for (double x : {0.05, 0.3, 1.0, 2.5, 6.0})
        EXPECT_NEAR(referenceCdf(c.expectedT, tau, x), referenceCdf(c.T, c.tau, x), 1e-12) << "x = " << x;
}

// Each form derived by hand: the paths' rates sorted, then split from the top
// against lambda = the ascending rates of T (mu below lambda' becomes lambda'
// with weight mu / lambda', and mu followed by lambda' with 1 - mu / lambda');
// a path of k rates ends up starting in phase n - k.
INSTANTIATE_TEST_SUITE_P(
    HandDerived, SeriesCanonicalFormTable,
    ::testing::Values(
        // Already canonical: the same T and tau.
        CanonicalCase{"already_canonical", {{-1, 1}, {0, -2}}, {0.3, 0.7}, {{-1, 1}, {0, -2}}, {0.3, 0.7}},
        // The single path (2, 1) sorted is (1, 2) and needs no split.
        CanonicalCase{"reversed_series", {{-2, 2}, {0, -1}}, {1, 0}, {{-1, 1}, {0, -2}}, {1, 0}},
        // Paths (0.5, [3]) and (0.5, [1]); [1] against 3 splits into (1/6, [3])
        // and (1/3, [1, 3]): tau' = (1/3, 1/2 + 1/6).
        CanonicalCase{"two_exponentials", {{-3, 0}, {0, -1}}, {0.5, 0.5}, {{-1, 1}, {0, -3}}, {1.0 / 3, 2.0 / 3}},
        // Paths (0.5, [2]) and (0.5, [2, 3, 1]); [2] against 3 splits into
        // (1/3, [3]) and (1/6, [2, 3]); [1, 2, 3] is complete: tau' = (1/2, 1/6, 1/3).
        CanonicalCase{"three_phases",
                      {{-2, 1, 0}, {0, -3, 3}, {0, 0, -1}},
                      {1, 0, 0},
                      {{-1, 1, 0}, {0, -2, 2}, {0, 0, -3}},
                      {0.5, 1.0 / 6, 1.0 / 3}},
        // Paths [4], [2, 4], [1, 4], [1, 2, 4] of 1/4 each; [1, 4] against 2
        // splits into (1/8, [2, 4]) and (1/8, [1, 2, 4]): tau' = (3/8, 3/8, 1/4).
        CanonicalCase{"lower_triangular",
                      {{-1, 0, 0}, {2, -4, 0}, {0, 2, -2}},
                      {0, 0.5, 0.5},
                      {{-1, 1, 0}, {0, -2, 2}, {0, 0, -4}},
                      {0.375, 0.375, 0.25}}),
    [](const ::testing::TestParamInfo<CanonicalCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CPHSeriesCanonicalForm, OnePhase) {
    const CPH canonical = makeCPH({{-2.5}}, {1}).seriesCanonicalForm();
    EXPECT_EQ(toDense(canonical.getT()), Dense({{-2.5}}));
    EXPECT_EQ(tauOf(canonical), std::vector<double>({1}));
}

TEST(CPHSeriesCanonicalForm, ReferenceRoutinesMatchClosedForms) {
    // Guards the comparisons above: hypo-exponential (1, 2) has
    // F(x) = 1 - 2 e^-x + e^-2x, mean 3/2 and second moment 2 (1 + 1/2 + 1/4) = 7/2.
    const Dense T = {{-1, 1}, {0, -2}};
    for (double x : {0.3, 2.0, 6.0})
        EXPECT_NEAR(referenceCdf(T, {1, 0}, x), 1 - 2 * std::exp(-x) + std::exp(-2 * x), 1e-13);  // series rounding
    const std::vector<double> m = referenceMoments(T, {1, 0}, 2);
    EXPECT_NEAR(m[0], 1.5, 1e-15);
    EXPECT_NEAR(m[1], 3.5, 1e-14);
}

// ---- large and tied path lists ----

namespace {

// Random acyclic CPHs of up to `maxOrder` phases, upper or lower triangular,
// dense or sparse, with rates from a small pool in every other case so that
// many paths share their mean and the canonical form meets equal rates.
std::vector<CPH> randomAcyclic(unsigned count, unsigned maxOrder, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.2, 5.0);
    const double pool[] = {0.5, 1.0, 2.0, 4.0};
    std::vector<CPH> out;
    while (out.size() < count) {
        const unsigned n = 1 + static_cast<unsigned>(gen() % maxOrder);
        const bool upper = gen() % 2 == 0, sparse = gen() % 2 == 0, ties = gen() % 2 == 0;
        Dense T(n, std::vector<double>(n, 0.0));
        for (unsigned i = 0; i < n; ++i) {
            const double rate = ties ? pool[gen() % 4] : u(gen);
            T[i][i] = -rate;
            std::vector<unsigned> next;
            for (unsigned j = 0; j < n; ++j)
                if ((upper ? j > i : j < i) && (!sparse || gen() % 2 == 0)) next.push_back(j);
            // Some phases pass all their outflow on, the others keep an exit.
            const double share = gen() % 4 == 0 ? 1.0 : 0.75;
            for (unsigned j : next) T[i][j] = share * rate / next.size();
        }
        std::vector<double> tau(n, 0.0);
        double sum = 0.0;
        for (double& t : tau) sum += (t = gen() % 3 == 0 ? 0.0 : u(gen));
        if (sum == 0.0) sum = tau[0] = 1.0;
        for (double& t : tau) t /= sum;
        CPH c = makeCPH(T, tau);
        if (c.isAcyclic()) out.push_back(c);
    }
    return out;
}

// The paths in the order of generatePaths, computed the plain way: every
// start phase continued with generatePath, then a selection sort by the sum
// of the reciprocal rates (the earliest smallest mean exchanged to the front).
std::vector<Path> referencePaths(const CPH& c) {
    const Matrix T = c.getT();
    const Vector tau = c.getTau();
    std::vector<Path> paths;
    for (unsigned p = 0; p < c.getOrder(); ++p) {
        if (!(tau[p] > 0.0)) continue;
        const std::vector<std::pair<double, std::vector<double> > > start = {{tau[p], {-T(p, p)}}};
        for (const auto& e : c.generatePath(start, p)) paths.push_back({e.first, e.second});
    }
    std::vector<double> means;
    for (const Path& p : paths) {
        double m = 0.0;
        for (double r : p.rates) m += 1.0 / r;
        means.push_back(m);
    }
    for (std::size_t k = 0; k + 1 < paths.size(); ++k) {
        std::size_t best = k;
        for (std::size_t l = k + 1; l < paths.size(); ++l)
            if (means[best] > means[l]) best = l;
        std::swap(paths[best], paths[k]);
        std::swap(means[best], means[k]);
    }
    return paths;
}

bool sameBitsPaths(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A dense upper-triangular APH of order n: phase i leaves at rate 1 + 9 i / (n - 1),
// 80 % of it spread evenly over the later phases; uniform start.
Dense denseAph(unsigned n) {
    Dense T(n, std::vector<double>(n, 0.0));
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 9.0 * i / (n - 1);
        T[i][i] = -rate;
        for (unsigned j = i + 1; j < n; ++j) T[i][j] = 0.8 * rate / (n - 1 - i);
    }
    return T;
}

}  // namespace

TEST(CPHPaths, ListsWithManyEqualMeansKeepTheOrderOfTheSelectionSort) {
    // Probabilities are the same products in the same order, so they agree
    // bit for bit; the order among equal means is that of the exchanges.
    for (const CPH& c : randomAcyclic(150, 10, 31)) {
        const std::vector<Path> expected = referencePaths(c);
        const std::vector<Path> got = pathsOf(c);
        ASSERT_EQ(expected.size(), got.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_TRUE(sameBitsPaths(expected[k].probability, got[k].probability)) << "path " << k;
            EXPECT_EQ(expected[k].rates, got[k].rates) << "path " << k;
        }
    }
}

TEST(CPHSeriesCanonicalForm, MatchesTheEntryByEntryRewrite) {
    // The rewrite as a plain list: entries (probability, sorted rates) in the
    // order of the paths; each is matched from the top against the sorted
    // rates lambda, a smaller rate mu split into mu -> lambda' (weight
    // mu / lambda') and a copy with lambda' inserted after mu (weight
    // 1 - mu / lambda') appended to the list; finally tau'(n - k) sums the
    // entries of k rates in list order. The result must agree bit for bit.
    for (const CPH& c : randomAcyclic(150, 9, 32)) {
        std::vector<std::pair<double, std::vector<double> > > h;
        for (Path& p : referencePaths(c)) {
            std::sort(p.rates.begin(), p.rates.end());
            h.emplace_back(p.probability, p.rates);
        }
        std::vector<double> lambda = c.getT().getDiag();
        for (double& r : lambda) r = -r;
        std::sort(lambda.begin(), lambda.end());
        const long n = static_cast<long>(lambda.size());
        for (std::size_t q = 0; q < h.size(); ++q) {
            long i = n - 1, r = static_cast<long>(h[q].second.size()) - 1;
            while (r >= 0 && i >= 0) {
                if (lambda[i] != h[q].second[r]) {
                    const double ratio = h[q].second[r] / lambda[i];
                    std::pair<double, std::vector<double> > copy = h[q];
                    copy.second.insert(copy.second.begin() + r + 1, lambda[i]);
                    copy.first *= 1.0 - ratio;
                    h[q].second[r] = lambda[i];
                    h[q].first *= ratio;
                    h.push_back(copy);
                }
                --i;
                --r;
            }
        }
        std::vector<double> tau(lambda.size(), 0.0);
        for (const auto& e : h) tau[lambda.size() - e.second.size()] += e.first;

        const CPH s = c.seriesCanonicalForm();
        const Matrix Ts = s.getT();
        for (long k = 0; k < n; ++k) {
            EXPECT_EQ(Ts(k, k), -lambda[k]);
            if (k + 1 < n) {
                EXPECT_EQ(Ts(k, k + 1), lambda[k]);
            }
            EXPECT_TRUE(sameBitsPaths(tau[k], s.getTau()[static_cast<unsigned>(k)])) << "tau " << k;
        }
    }
}

TEST(CPHSeriesCanonicalForm, WorkBeyondMemoryIsRefused) {
    // A dense APH of order n has 2^n - 1 paths, and the rewrite makes about
    // C(2n + 2, n + 1) / (n + 2) entries of them (Catalan numbers): about
    // 5e12 for order 24, far beyond any memory at 16 bytes each. Order 40 has
    // 10^12 paths, each of which would also become a distribution object.
    const CPH c24 = makeCPH(denseAph(24), std::vector<double>(24, 1.0 / 24));
    expectError([&] { c24.seriesCanonicalForm(); }, "cph", "Too many absorption paths to hold in memory.");
    const CPH c40 = makeCPH(denseAph(40), std::vector<double>(40, 1.0 / 40));
    expectError([&] { c40.generatePaths(); }, "cph", "Too many absorption paths to hold in memory.");
    expectError([&] { c40.getElementarySeries(); }, "cph", "Too many absorption paths to hold in memory.");
    expectError([&] { c40.seriesCanonicalForm(); }, "cph", "Too many absorption paths to hold in memory.");
}
