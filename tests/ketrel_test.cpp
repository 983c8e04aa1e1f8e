// Tests of the MAP fit to autocorrelations: the start simplex from the linear
// programs, the objective, and the fit on a case whose feasible set and
// autocorrelations are known in closed form.
//
// The two-state case used throughout: D0 = diag(-1, -2), pi = (0.5, 0.5).
// The exit rates are e = (1, 2) and v = pi (-D0)^-1 = (0.5, 0.25). The
// constraints D1 1 = e and v D1 = pi with D1 >= 0 leave one free parameter
// t = D1(0, 1):
//   D1(t) = [[1 - t, t], [2t, 2 - 2t]],  0 <= t <= 1
// (row 0 gives D1(0, 0) = 1 - t, column 0 gives 0.5 (1 - t) + 0.25 D1(1, 0)
// = 0.5, so D1(1, 0) = 2t, and row 1 closes D1(1, 1)). With L = diag(1, 0.5)
// the embedded matrix L D1(t) = [[1 - t, t], [t, 1 - t]] has the eigenvalues
// 1 and 1 - 2t, and pi is stationary for it. From pi L = (0.5, 0.25),
// L 1 = (1, 0.5), lambda = 1 / 0.75 = 4/3 and
// 2 lambda^2 pi L L 1 - 1 = 2 (16/9) 0.625 - 1 = 11/9:
//   rho_k(t) = (16/9 (0.5625 + 0.0625 (1 - 2t)^k) - 1) / (11/9)
//            = (1 - 2t)^k / 11.
// So the reachable lag-1 autocorrelations are [-1/11, 1/11], and a reachable
// target rho gives t = (1 - 11 rho) / 2.
#include "mapfit/ketrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/maps.h"

using tarvex::CPH;
using tarvex::Matrix;
using tarvex::Vector;
using tarvex::map_markovian_rep;
using tarvex::nordace::nordace_construct_matrix_nm;
using tarvex::nordace::nordace_fit_autocorrelation;
using testutil::expectError;
using testutil::expectNear;

namespace {

Matrix twoStateD0() { return Matrix({{-1, 0}, {0, -2}}); }
Vector twoStatePi() { return Vector(std::vector<double>{0.5, 0.5}, true); }

// The feasible D1 of parameter t.
Matrix segment(double t) { return Matrix({{1 - t, t}, {2 * t, 2 - 2 * t}}); }

// Runs the fit with standard output captured (it writes the start simplex as
// debug lines); the output goes to *out.
map_markovian_rep fitQuietly(const std::vector<double>& acs, const std::vector<double>& weights, std::string* out,
                             Matrix D0 = twoStateD0(), Vector pi = twoStatePi()) {
    map_markovian_rep rep;
    testutil::capturing(out, [&] { rep = nordace_fit_autocorrelation(D0, pi, acs, weights); });
    return rep;
}

// Sets the objective's data (by default for the two-state case).
struct GoalData {
    GoalData(const std::vector<double>& acs, const std::vector<double>& weights, const Matrix& D0 = twoStateD0(),
             const Vector& pi = twoStatePi()) {
        delete tarvex::nordace_fit_autocorrelation_cph;
        tarvex::nordace_fit_autocorrelation_cph = new CPH(D0, pi);
        tarvex::nordace_fit_autocorrelation_autocorr_trace = acs;
        tarvex::nordace_fit_autocorrelation_weights = weights;
    }
    ~GoalData() {
        delete tarvex::nordace_fit_autocorrelation_cph;
        tarvex::nordace_fit_autocorrelation_cph = nullptr;
        tarvex::nordace_fit_autocorrelation_autocorr_trace.clear();
        tarvex::nordace_fit_autocorrelation_weights.clear();
    }
};

std::vector<double> entries(const Matrix& m) {
    std::vector<double> x;
    for (unsigned i = 0; i < m.getNumberRows(); ++i)
        for (unsigned j = 0; j < m.getNumberCols(); ++j) x.push_back(m(i, j));
    return x;
}

}  // namespace

// The renewal vertex e pi is D1(0.5); entry (0, 0) and (1, 1) are largest at
// t = 0, entries (0, 1) and (1, 0) at t = 1. The linear programs solve small
// systems with exact binary data, so only a few roundings separate the result
// from the vertices: 1e-12.
TEST(NordaceStartSimplex, TwoStateVerticesByHand) {
    std::unique_ptr<Matrix> pm(nordace_construct_matrix_nm(twoStateD0(), twoStatePi()));
    const Matrix expected({{0.5, 1, 0, 0, 1, 0},
                           {0.5, 0, 1, 1, 0, 0},
                           {1, 0, 2, 2, 0, 0},
                           {1, 2, 0, 0, 2, 0},
                           {0, 0, 0, 0, 0, 0}});
    expectNear(*pm, expected, 1e-12);
}

TEST(NordaceStartSimplex, GivenFirstVertexIsKept) {
    const Matrix M0({{0.75, 0.25}, {0.5, 1.5}});  // D1(0.25)
    std::unique_ptr<Matrix> pm(nordace_construct_matrix_nm(twoStateD0(), twoStatePi(), M0));
    EXPECT_EQ((*pm)(0, 0), 0.75);
    EXPECT_EQ((*pm)(1, 0), 0.25);
    EXPECT_EQ((*pm)(2, 0), 0.5);
    EXPECT_EQ((*pm)(3, 0), 1.5);
    // The LP vertices do not depend on M0.
    EXPECT_NEAR((*pm)(0, 1), 1.0, 1e-12);
    EXPECT_NEAR((*pm)(1, 2), 1.0, 1e-12);
}

// For one state every feasible D1 is (a): D1 1 = a and (1/a) D1 = 1.
TEST(NordaceStartSimplex, OneStateAllVerticesCoincide) {
    std::unique_ptr<Matrix> pm(
        nordace_construct_matrix_nm(Matrix({{-3}}), Vector(std::vector<double>{1.0}, true)));
    ASSERT_EQ(pm->getNumberRows(), 2u);
    ASSERT_EQ(pm->getNumberCols(), 3u);
    EXPECT_EQ((*pm)(0, 0), 3.0);
    EXPECT_NEAR((*pm)(0, 1), 3.0, 1e-12);
}

TEST(NordaceStartSimplex, Failures) {
    // Erlang D0 = [[-1, 1], [0, -1]]: row 0 has no exit, so D1(0, .) = 0, and
    // column b needs D1(1, b) = pi_b / (pi_0 + pi_1); pi = (-0.5, 1.5) makes
    // D1(1, 0) negative: no feasible point.
    expectError([] { delete nordace_construct_matrix_nm(Matrix({{-1, 1}, {0, -1}}),
                                                        Vector(std::vector<double>{-0.5, 1.5}, true)); },
                "misc_optim_simplex", "Simplex failed.");
    // A generator as D0: -D0 is singular.
    expectError([] { delete nordace_construct_matrix_nm(Matrix({{-1, 1}, {1, -1}}), twoStatePi()); },
                "misc_linalg", "Singular matrix.");
}

// Objective values by hand: rho_1 from the closed form above (or, for an
// infeasible D1, from W P U directly), penalties from the row sums, the
// negative entries and pi L D1 - pi. All data are binary fractions, so only
// the division by 11/9 rounds: 1e-9 is far above that and far below 1e6.
TEST(NordaceGoal, ValuesByHand) {
    struct Case {
        const char* name;
        Matrix D1;
        double target;
        double expected;
    };
    const std::vector<Case> cases = {
        // Feasible: |rho_1(t) - target| alone; rho_1(0.25) = 0.5 / 11.
        {"FeasibleOnTheSegment", segment(0.25), 0.0, 0.5 / 11},
        {"FeasibleAtTarget", segment(0.25), 0.5 / 11, 0.0},
        // Row 0 sums to 1.5: row penalty 0.5; pi L D1 = (0.5, 0.75): 0.25.
        // P = [[1, 0.5], [0, 1]], W P U = 16/9 * 0.75 = 4/3, rho = 3/11.
        {"RowSumAndStationarity", Matrix({{1, 0.5}, {0, 2}}), 0.0, 3.0 / 11 + 1e6 * 0.75},
        // Entry -0.5: 0.5; rows close; pi L D1 = (0.75, 0.25): 0.5; rho = 3/11.
        {"NegativeEntry", Matrix({{1.5, -0.5}, {0, 2}}), 0.0, 3.0 / 11 + 1e6 * 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoalData data({c.target}, {1.0});
        EXPECT_NEAR(tarvex::nordace_fit_autocorrelation_goal_function(entries(c.D1)), c.expected, 1e-9);
    }
}

// Several lags with weights: rho_k(t) = (1 - 2t)^k / 11 at t = 0.25 is
// 0.5^k / 11; the value is the weighted sum of the deviations.
TEST(NordaceGoal, WeightedLags) {
    GoalData data({0.0, 0.0, 1.0}, {1.0, 2.0, 0.5});
    const double expected = 0.5 / 11 + 2.0 * 0.25 / 11 + 0.5 * (1.0 - 0.125 / 11);
    EXPECT_NEAR(tarvex::nordace_fit_autocorrelation_goal_function(entries(segment(0.25))), expected, 1e-12);
}

// The powers of the embedded matrix are built one product per lag; the value
// is bit for bit the one of the closed form with P ^ j formed anew for every
// lag (computed here with the matrix operations). A three-state D0 and D1
// with entries that are inexact in binary, feasible or not, so that any other
// order of the products or sums would show in the last bits; the terms are
// added in the order of the objective (deviations, then the three penalties).
TEST(NordaceGoal, IncrementalPowersMatchThePowerOperatorExactly) {
    const Matrix T({{-3, 1, 0.5}, {0.25, -2, 0.75}, {0.1, 0.2, -1.3}});
    const Vector pi(std::vector<double>{0.2, 0.5, 0.3}, true);
    const std::vector<double> acs = {0.03, 0.01, 0.004, 0.0, -0.001, 0.002, 0.0005};
    // Weights of order 1e10 lift the deviations far above the penalties, so
    // that a last-bit change of any rho changes the value.
    const std::vector<double> weights = {1e10, 7e9, 3e9, 1.1e10, 9e9, 1.3e10, 2e9};
    const std::vector<Matrix> candidates = {Matrix({{0.61, 0.37, 0.52}, {0.19, 0.43, 0.38}, {0.3, 0.27, 0.43}}),
                                            Matrix({{1.1, -0.3, 0.7}, {0.2, 0.9, 0.1}, {0.33, 0.17, 0.5}})};
    for (const Matrix& D1 : candidates) {
        GoalData data(acs, weights, T, pi);
        const Matrix tau = pi.toMatrix();
        const Matrix L = (-T).inverse();
        const Matrix ones(3, 1, tarvex::MATRIX_ONE);
        const double lambda = 1.0 / (tau * L * ones)(0, 0);
        const Matrix W = tau * L * (lambda * lambda);
        const Matrix U = L * ones;
        const double d = 2.0 * lambda * lambda * (tau * L * L * ones)(0, 0) - 1.0;
        const Matrix P = L * D1;
        double expected = 0.0;
        for (std::size_t k = 0; k < acs.size(); ++k) {
            const double rho = ((W * (P ^ static_cast<int>(k + 1)) * U)(0, 0) - 1.0) / d;
            expected += weights[k] * std::fabs(rho - acs[k]);
        }
        double negative = 0.0, rows = 0.0, stationary = 0.0;
        const Matrix G = T + D1;
        const Matrix S = tau * L * D1;
        for (unsigned a = 0; a < 3; ++a) {
            rows += std::fabs(G.getRowSum(a));
            stationary += std::fabs(S(0, a) - tau(0, a));
            for (unsigned b = 0; b < 3; ++b)
                if (D1(a, b) < 0) negative += std::fabs(D1(a, b));
        }
        expected = expected + 1e6 * negative + 1e6 * rows + 1e6 * stationary;
        EXPECT_EQ(tarvex::nordace_fit_autocorrelation_goal_function(entries(D1)), expected);
    }
}

// With no target the value is the penalty alone, 0 on the feasible set (the
// entries of D1(0.25) and every sum formed are exact in binary).
TEST(NordaceGoal, NoTargetsFeasiblePointIsZero) {
    GoalData data({}, {});
    EXPECT_EQ(tarvex::nordace_fit_autocorrelation_goal_function(entries(segment(0.25))), 0.0);
}

// The candidate is the n x n matrix of the first n^2 entries, n the integer
// part of the square root of the count, and the value reads one weight per
// target: entries and weights beyond those change nothing. At D1(0.25) the
// value for the target 0 is rho_1 = 0.5 / 11 (closed form above).
TEST(NordaceGoal, EntriesAndWeightsBeyondTheNeededOnesAreNotRead) {
    std::vector<double> x = entries(segment(0.25));
    x.insert(x.end(), {-7.0, 9.0, 3.0, -1.0});  // 8 entries: n = 2
    GoalData data({0.0}, {1.0, 5.0, -2.0});
    EXPECT_NEAR(tarvex::nordace_fit_autocorrelation_goal_function(x), 0.5 / 11, 1e-12);
    // Fewer weights than targets cannot be read.
    GoalData shortWeights({0.0, 0.0}, {1.0});
    expectError([&] { tarvex::nordace_fit_autocorrelation_goal_function(entries(segment(0.25))); }, "ketrel",
                "Different dimensions for weights and lags.");
}

TEST(NordaceGoal, RefusesMissingData) {
    ASSERT_EQ(tarvex::nordace_fit_autocorrelation_cph, nullptr);
    expectError([] { tarvex::nordace_fit_autocorrelation_goal_function({1, 0, 0, 2}); }, "ketrel",
                "No distribution given for the autocorrelation fit.");
}

// Each fit's result is known from the segment: a reachable target gives
// t = (1 - 11 rho) / 2, a target above 1/11 ends at t = 0 and one below -1/11
// at t = 1 (beyond the ends D1 turns negative, and the penalty 1e6 outweighs
// any gain in the deviation, whose slope is 2/11 per unit of t). Every vertex
// of the start simplex lies on the segment, so the search never leaves its
// line; it stops within about 1e-11 of the minimum, hence 1e-9.
TEST(NordaceFit, TwoStateResultsFromTheSegment) {
    struct Case {
        const char* name;
        std::vector<double> acs;
        std::vector<double> weights;
        double t;
    };
    const double s = 0.4;  // 1 - 2t for t = 0.3
    const std::vector<Case> cases = {
        {"ReachableLag1", {0.05}, {1.0}, 0.225},
        {"ReachableThreeLags", {s / 11, s * s / 11, s * s * s / 11}, {1.0, 1.0, 1.0}, 0.3},
        {"AboveTheMaximum", {0.2}, {1.0}, 0.0},
        {"BelowTheMinimum", {-0.2}, {1.0}, 1.0},
        // The unreachable lag-2 target has weight 0: only lag 1 counts.
        {"ZeroWeightIgnored", {0.05, 0.9}, {1.0, 0.0}, 0.225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        const map_markovian_rep rep = fitQuietly(c.acs, c.weights, &out);
        EXPECT_EQ(rep.D0, twoStateD0());
        expectNear(rep.D1, segment(c.t), 1e-9);
        EXPECT_TRUE(tarvex::MAP::valid_map(rep.D0, rep.D1));
        EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    }
}

// The two debug lines come first: "Matrix pm:" and the simplex with ten
// significant digits, each with the module and the raising line.
TEST(NordaceFit, WritesTheStartSimplexAsDebugLines) {
    std::string out;
    fitQuietly({0.05}, {1.0}, &out);
    std::unique_ptr<Matrix> pm(nordace_construct_matrix_nm(twoStateD0(), twoStatePi()));
    const std::string prefix = "DEBUG (ketrel, line ";
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
    const std::size_t end1 = out.find('\n');
    EXPECT_EQ(out.substr(end1 - 13, 14), "): Matrix pm:\n");
    const std::string second = out.substr(end1 + 1);
    ASSERT_EQ(second.compare(0, prefix.size(), prefix), 0) << out;
    const std::size_t colon = second.find("): ");
    ASSERT_NE(colon, std::string::npos);
    // The matrix text ends its rows with newlines; the message adds one more.
    EXPECT_EQ(second.substr(colon + 3, pm->toString(10).size() + 1), pm->toString(10) + "\n");
}

TEST(NordaceFit, UnitWeightsByDefault) {
    std::string out;
    const map_markovian_rep weighted = fitQuietly({0.05, 0.02}, {1.0, 1.0}, &out);
    testing::internal::CaptureStdout();
    const map_markovian_rep plain = nordace_fit_autocorrelation(twoStateD0(), twoStatePi(), {0.05, 0.02});
    testing::internal::GetCapturedStdout();
    // The same search from the same start simplex (its vertices are unique
    // optima, so the solver's tie state cannot move them beyond rounding).
    expectNear(plain.D1, weighted.D1, 1e-12);
}

// One state: D1 = -D0 1 pi = (3), and every autocorrelation is 0.
TEST(NordaceFit, OrderOneIsTheRenewalRate) {
    std::string out;
    const map_markovian_rep rep =
        fitQuietly({0.1, -0.2}, {1.0, 1.0}, &out, Matrix({{-3}}), Vector(std::vector<double>{1.0}, true));
    ASSERT_EQ(rep.D1.getNumberRows(), 1u);
    EXPECT_NEAR(rep.D1(0, 0), 3.0, 1e-12);
}

// Weights 1e8 make a target just above 1/11 worth a tiny violation: the
// target (1 + 4e-10) / 11 is rho_1(t) at t = -2e-10, where D1(0, 1) = -2e-10
// and D1(1, 0) = -4e-10; the deviation falls by 1e8 * 2/11 per unit of t, more
// than the penalty of 3e6 rises. Those rounding-sized negatives become 0, and
// the result (row sums off by 6e-10 in total, within valid_map's 1e-7) is a
// valid MAP with no warning.
TEST(NordaceFit, TinyNegativeEntriesBecomeZero) {
    std::string out;
    const map_markovian_rep rep = fitQuietly({(1 + 4e-10) / 11}, {1e8}, &out);
    EXPECT_EQ(rep.D1(0, 1), 0.0);
    EXPECT_EQ(rep.D1(1, 0), 0.0);
    EXPECT_NEAR(rep.D1(0, 0), 1.0, 1e-9);
    EXPECT_NEAR(rep.D1(1, 1), 2.0, 1e-9);
    EXPECT_TRUE(tarvex::MAP::valid_map(rep.D0, rep.D1));
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

// With weight 1e12 the target 0.2 is worth leaving the feasible set: the
// minimum moves to rho_1(t) = 0.2, t = (1 - 2.2) / 2 = -0.6. The result is
// returned with a warning.
TEST(NordaceFit, InvalidResultIsReturnedWithAWarning) {
    std::string out;
    const map_markovian_rep rep = fitQuietly({0.2}, {1e12}, &out);
    expectNear(rep.D1, segment(-0.6), 1e-6);
    EXPECT_FALSE(tarvex::MAP::valid_map(rep.D0, rep.D1));
    EXPECT_NE(out.find("Warning in ketrel, line "), std::string::npos) << out;
    EXPECT_NE(out.find(": The fitted matrices are no valid MAP.\n"), std::string::npos) << out;
}

TEST(NordaceFit, ObjectiveDataClearedAfterTheFit) {
    std::string out;
    fitQuietly({0.05}, {1.0}, &out);
    EXPECT_EQ(tarvex::nordace_fit_autocorrelation_cph, nullptr);
    EXPECT_TRUE(tarvex::nordace_fit_autocorrelation_weights.empty());
    EXPECT_TRUE(tarvex::nordace_fit_autocorrelation_autocorr_trace.empty());
}

// The lengths are checked before anything is written.
TEST(NordaceFit, WeightsOfAnotherLengthRefusedBeforeOutput) {
    std::string out;
    expectError([&] { fitQuietly({0.1, 0.1, 0.1, 0.1}, {1, 1, 1}, &out); }, "ketrel",
                "Different dimensions for weights and lags.");
    EXPECT_EQ(out, "");
}

TEST(NordaceFit, InfeasibleDistributionFails) {
    std::string out;
    expectError([&] { fitQuietly({0.1}, {1.0}, &out, Matrix({{-1, 1}, {0, -1}}),
                                 Vector(std::vector<double>{-0.5, 1.5}, true)); },
                "misc_optim_simplex", "Simplex failed.");
    EXPECT_EQ(tarvex::nordace_fit_autocorrelation_cph, nullptr);
}

// When the distribution leaves room for the renewal process alone. With the
// exit rates e = (-D0) 1 and v = pi (-D0)^-1, diag(v) D1 has the row sums
// v_a e_a (an interval ends from phase a) and the column sums pi_b (the next
// starts in b); non-negative matrices with such sums are a point, e pi, when
// either has one positive entry, and a segment or more otherwise. Where a
// case is renewal only, the fit, asked for a lag-1 autocorrelation of 0.2,
// can give nothing but D1 = e pi on the phases that intervals enter.
TEST(NordaceRenewalOnly, OneEndOrOneStartLeavesTheRenewalProcessAlone) {
    using Reason = tarvex::nordace::renewal_only_reason;
    struct Case {
        const char* name;
        Matrix D0;
        std::vector<double> pi;
        Reason::Side side;
        unsigned phase;
        std::vector<unsigned> entered;  // the rows of D1 that must be e pi
    };
    const std::vector<Case> cases = {
        // Exits from both phases, entries into both: the segment D1(t).
        {"Segment", twoStateD0(), {0.5, 0.5}, Reason::NONE, 0, {}},
        // A series whose intervals end from its last phase (e = (0, 0, 3)).
        {"SeriesEndsInTheLastPhase", Matrix({{-1, 1, 0}, {0, -2, 2}, {0, 0, -3}}), {0.5, 0.3, 0.2}, Reason::ONE_END,
         2, {0, 1, 2}},
        // e = (0.5, 2), but every interval starts in phase 0.
        {"StartsInTheFirstPhase", Matrix({{-1, 0.5}, {0, -2}}), {1, 0}, Reason::ONE_START, 0, {0, 1}},
        // An Erlang chain: one start and one end; the end is named.
        {"OneStartAndOneEnd", Matrix({{-2, 2}, {0, -2}}), {1, 0}, Reason::ONE_END, 1, {0, 1}},
        // Phase 0 has an exit but no interval ever enters it; phase 1 none.
        {"AnExitThatIsNeverReached", Matrix({{-1, 0, 0}, {0, -2, 2}, {0, 0, -3}}), {0, 0.5, 0.5}, Reason::ONE_END, 2,
         {1, 2}},
        // Row 0 sums to -5.6e-17 in doubles (-0.4 + 0.1 + 0.3): rounding of a
        // phase without exit, 1.4e-16 of its rate, is no exit.
        {"RoundingIsNoExit", Matrix({{-0.4, 0.1, 0.3}, {0, -1, 1}, {0, 0, -2}}), {0.5, 0.5, 0}, Reason::ONE_END, 2,
         {0, 1, 2}},
        // Phase 1 (exit 1) is entered only along a rate of 1e-13 of the rate
        // at which phase 0 is left: never, to the resolution of the files.
        {"EnteredAlongANegligibleRate", Matrix({{-1, 1e-13, 1 - 1e-13}, {0, -1, 0}, {0, 0, -2}}), {0.5, 0, 0.5},
         Reason::ONE_END, 2, {0, 2}},
        // An exit share of 1e-11 is above the bound: two ends, two starts.
        {"ASmallExitStillCounts", Matrix({{-1, 1 - 1e-11}, {0, -1}}), {0.5, 0.5}, Reason::NONE, 0, {}},
        // No exit at all (a generator): nothing to say, the fit fails itself.
        {"NoExit", Matrix({{-1, 1}, {1, -1}}), {0.5, 0.5}, Reason::NONE, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector pi(c.pi, true);
        const Reason reason = tarvex::nordace::nordace_renewal_only(c.D0, pi);
        EXPECT_EQ(reason.side, c.side);
        EXPECT_EQ(reason.phase, c.phase);
        if (c.side == Reason::NONE) continue;
        std::string out;
        const map_markovian_rep rep = fitQuietly({0.2}, {1.0}, &out, c.D0, pi);
        EXPECT_TRUE(tarvex::MAP::valid_map(rep.D0, rep.D1));
        const unsigned n = c.D0.getNumberRows();
        for (unsigned a : c.entered)
            for (unsigned b = 0; b < n; ++b)
                EXPECT_NEAR(rep.D1(a, b), -c.D0.getRowSum(a) * c.pi[b], 1e-9) << "D1(" << a << ", " << b << ")";
    }
    // Matrices that do not fit each other say nothing.
    EXPECT_EQ(tarvex::nordace::nordace_renewal_only(twoStateD0(), Vector(std::vector<double>{1.0}, true)).side,
              Reason::NONE);
}
