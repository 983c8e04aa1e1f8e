#include "foundation/misc_optim_simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"

using tarvex::simplex_constraint;
using tarvex::simplex_solve;

namespace {

// Solutions are vertices computed in double from small integer data; 1e-9 is
// far above the rounding of a few pivots and far below any difference between
// vertices of these problems.
const double kTol = 1e-9;

const int EQ = 0, GE = 1, LE = 2;

struct LpCase {
    const char* name;
    std::vector<simplex_constraint> constraints;
    std::vector<double> objective;
    bool minimise;
    std::vector<double> x;  // the unique optimum
    double value;
};

// Every optimum below was found by hand (the active constraints solved as a
// linear system, optimality checked by the signs of the reduced costs) and
// confirmed by enumerating all vertices in exact fractions.
std::vector<LpCase> cases() {
    return {
        // x1 + 2x2 = 4 and 3x1 + x2 = 6 meet at (8/5, 6/5); 8/5 + 6/5 = 14/5.
        {"MaximiseTwoLessOrEqualRows", {{LE, {1, 2}, 4}, {LE, {3, 1}, 6}}, {1, 1}, false, {1.6, 1.2}, 2.8},
        // One singleton row: x1 = 2.
        {"MinimiseOneGreaterOrEqualRow", {{GE, {1}, 2}}, {1}, true, {2}, 2},
        // x1 + x2 = 4 and x1 + 3x2 = 6 give (3, 1); cost 2*3 + 3*1 = 9 ((6,0) and (0,4) cost 12).
        {"MinimiseTwoGreaterOrEqualRows", {{GE, {1, 1}, 4}, {GE, {1, 3}, 6}}, {2, 3}, true, {3, 1}, 9},
        // x1 = x2, x3 = 1 - 2x1: cost 3 - 3x1, smallest at x1 = 1/2, x3 = 0.
        {"MinimiseWithEqualities", {{EQ, {1, 1, 1}, 1}, {EQ, {1, -1, 0}, 0}}, {1, 2, 3}, true, {0.5, 0.5, 0}, 1.5},
        // x1 = x2 + 1 and x1 + 2x2 >= 4 give x2 >= 1; cost 2x2 + 1 smallest at (2, 1).
        {"MinimiseWithAllThreeRowTypes",
         {{GE, {1, 2}, 4}, {LE, {1, 0}, 3}, {EQ, {1, -1}, 1}},
         {1, 1}, true, {2, 1}, 3},
        // (1, 1) lies on all three rows (degenerate vertex); 2x1 + x2 = 3 there.
        {"MaximiseAtDegenerateVertex",
         {{LE, {1, 1}, 2}, {LE, {1, 0}, 1}, {LE, {0, 1}, 1}},
         {2, 1}, false, {1, 1}, 3},
        // Beale's cycling example: the start vertex is degenerate in two rows; the
        // optimum x = (1, 0, 1, 0) with value -3/4 - 1/2 = -5/4.
        {"BealeDegenerateExample",
         {{LE, {0.25, -8, -1, 9}, 0}, {LE, {0.5, -12, -0.5, 3}, 0}, {LE, {0, 0, 1, 0}, 1}},
         {-0.75, 20, -0.5, 6}, true, {1, 0, 1, 0}, -1.25},
        // -x1 - x2 <= -3 is x1 + x2 >= 3; with x2 <= 2 the cost 2x1 + x2 is smallest at (1, 2).
        {"NegativeRhsLessOrEqual", {{LE, {-1, -1}, -3}, {LE, {0, 1}, 2}}, {2, 1}, true, {1, 2}, 4},
        // -x1 + x2 = -1 is x1 = x2 + 1; cost 2x2 + 1 smallest at (1, 0).
        {"NegativeRhsEquality", {{EQ, {-1, 1}, -1}, {LE, {1, 0}, 3}}, {1, 1}, true, {1, 0}, 1},
        // -x1 + x2 >= -1 with x1 + x2 <= 5: x1 - 2x2 smallest at (0, 5), value -10.
        {"NegativeRhsGreaterOrEqual", {{GE, {-1, 1}, -1}, {LE, {1, 1}, 5}}, {1, -2}, true, {0, 5}, -10},
        // Row sums (1, 2) and column sums (2, 1) of a 2 x 2 matrix; one of the four
        // rows is implied by the others. x11 <= 1 by its row, and x11 = 1 forces
        // x12 = 0, x21 = 1, x22 = 1.
        {"RedundantEqualityRows",
         {{EQ, {1, 1, 0, 0}, 1}, {EQ, {0, 0, 1, 1}, 2}, {EQ, {1, 0, 1, 0}, 2}, {EQ, {0, 1, 0, 1}, 1}},
         {1, 0, 0, 0}, false, {1, 0, 1, 1}, 1},
        // No variables: the row 0 <= 5 holds, the objective is 0.
        {"NoVariables", {{LE, {}, 5}}, {}, true, {}, 0},
    };
}

void expectSolution(const LpCase& c, const std::pair<std::vector<double>, double>& got) {
    ASSERT_EQ(got.first.size(), c.x.size()) << c.name;
    for (std::size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(got.first[j], c.x[j], kTol) << c.name << " x" << j;
    EXPECT_NEAR(got.second, c.value, kTol) << c.name;
}

std::string messageOf(const std::vector<simplex_constraint>& cons, const std::vector<double>& obj, bool minimise) {
    try {
        simplex_solve(cons, obj, minimise);
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ(e.file, "misc_optim_simplex");
        return e.message;
    }
    return "";
}

}  // namespace

TEST(SimplexSolve, FindsTheUniqueOptimum) {
    for (const LpCase& c : cases()) expectSolution(c, simplex_solve(c.constraints, c.objective, c.minimise));
}

TEST(SimplexSolve, RepeatedSolvesInOneProcessAgree) {
    // The tie-breaking generator continues from call to call; with a unique
    // optimum every call must still return it.
    const std::vector<LpCase> all = cases();
    for (int round = 0; round < 3; ++round)
        for (const LpCase& c : all) expectSolution(c, simplex_solve(c.constraints, c.objective, c.minimise));
}

TEST(SimplexSolve, FailsOnInfeasibleAndUnboundedProblems) {
    struct Case { const char* name; std::vector<simplex_constraint> cons; std::vector<double> obj; bool minimise; };
    const Case failing[] = {
        // x1 + x2 = 1 and x1 - x2 = 3 force x2 = -1.
        {"InfeasibleEqualities", {{EQ, {1, 1}, 1}, {EQ, {1, -1}, 3}}, {1, 1}, true},
        // x1 <= 1 and x1 >= 2.
        {"InfeasibleInequalities", {{LE, {1}, 1}, {GE, {1}, 2}}, {1}, true},
        // x1 <= -1 with x1 >= 0.
        {"InfeasibleNegativeRhs", {{LE, {1}, -1}}, {1}, false},
        // x1 - x2 <= 1 lets x1 = x2 + 1 grow without end.
        {"UnboundedMaximum", {{LE, {1, -1}, 1}}, {1, 0}, false},
        // x1 = x2 on the ray (t, t): -x1 - x2 = -2t.
        {"UnboundedMinimum", {{EQ, {1, -1}, 0}}, {-1, -1}, true},
    };
    for (const Case& c : failing) EXPECT_EQ(messageOf(c.cons, c.obj, c.minimise), "Simplex failed.") << c.name;
}

TEST(SimplexSolve, RejectsInvalidConstraints) {
    struct Case { const char* name; std::vector<simplex_constraint> cons; std::vector<double> obj; };
    const Case invalid[] = {
        {"Empty", {}, {}},
        {"TypeThree", {{3, {1}, 1}}, {1}},
        {"TypeMinusOne", {{LE, {1}, 1}, {-1, {1}, 1}}, {1}},
        {"UnequalLengths", {{LE, {1, 2}, 1}, {LE, {1, 2, 3}, 1}}, {1, 1}},
        {"ObjectiveTooShort", {{LE, {1, 2}, 1}}, {1}},
        {"ObjectiveTooLong", {{LE, {1, 2}, 1}}, {1, 2, 3}},
        // Non-finite data would slip through every tolerance test.
        {"NaNCoefficient", {{LE, {1, std::nan("")}, 1}}, {1, 1}},
        {"InfiniteRhs", {{GE, {1}, HUGE_VAL}}, {1}},
        {"InfiniteCost", {{LE, {1}, 1}}, {-HUGE_VAL}},
    };
    for (const Case& c : invalid)
        EXPECT_EQ(messageOf(c.cons, c.obj, true), "Invalid constraints for simplex algorithm.") << c.name;
}

// ---------------------------------------------------------------------------
// The solver entry with its own settings and results.

namespace {

struct LpRun {
    double objective = 0;
    std::vector<double> x, duals, rc, inverse;
    std::vector<int> basis;
    tarvex::lpprim::lpp_real_results rres;
    tarvex::lpprim::lpp_int_results ires;
};

// Maximise x1 + x2 subject to x1 + 2x2 <= 4 and 3x1 + x2 <= 6 (optimum (8/5, 6/5)).
const std::vector<double> kA = {1, 3, 2, 1};  // column-major
const std::vector<int> kRel = {1, 1};
const std::vector<double> kRhs = {4, 6};

void runMax(const tarvex::lpprim::lpp_int_params& ip, std::vector<double>& cost, LpRun& r) {
    tarvex::lpprim::lpp_real_params rp;
    tarvex::lpprim::lpprim(kA, kRel, kRhs, cost, ip, rp, r.objective, r.x, r.basis, r.duals, r.rc, r.inverse,
                           r.rres, r.ires);
}

tarvex::lpprim::lpp_int_params maxParams() {
    tarvex::lpprim::lpp_int_params ip;
    ip.m = 2;
    ip.n = 2;
    ip.maximise = 1;
    ip.pivot_limit = 10000;
    ip.stall_limit = -1;
    ip.reinversion_period = -1;
    return ip;
}

// Value of variable j (1-based) in a run: its basic value or 0.
double valueOf(const LpRun& r, int j) {
    for (std::size_t i = 0; i < r.basis.size(); ++i)
        if (r.basis[i] == j) return r.x[i];
    return 0.0;
}

}  // namespace

TEST(Lpprim, OptimalRunRestoresCostsAndReportsResiduals) {
    std::vector<double> cost = {1, 1};
    LpRun r;
    runMax(maxParams(), cost, r);
    EXPECT_EQ(r.ires.status, 1);
    EXPECT_EQ(cost, (std::vector<double>{1, 1}));  // negated for the run, restored after it
    EXPECT_NEAR(r.objective, 2.8, kTol);
    EXPECT_NEAR(valueOf(r, 1), 1.6, kTol);
    EXPECT_NEAR(valueOf(r, 2), 1.2, kTol);
    // Both rows are tight at the optimum, so both structurals are basic and the
    // reduced costs of basic columns vanish; residuals are rounding only.
    EXPECT_LT(r.rres.max_residual, kTol);
    EXPECT_LT(r.rres.max_basic_rc, kTol);
    // At least the start and the verification pass inverted the basis.
    EXPECT_GE(r.ires.inversions, 2);
    EXPECT_EQ(r.ires.unused_count, 0);
}

TEST(Lpprim, StatusCodesOfTheLimits) {
    // The optimum needs two pivots from the slack basis: a limit of one stops at status 4.
    std::vector<double> cost = {1, 1};
    LpRun r;
    tarvex::lpprim::lpp_int_params ip = maxParams();
    ip.pivot_limit = 1;
    runMax(ip, cost, r);
    EXPECT_EQ(r.ires.status, 4);
    EXPECT_EQ(r.ires.pivots, 1);
    EXPECT_EQ(cost, (std::vector<double>{1, 1}));

    // Beale's example from the slack basis (values 0, 0, 1): x1 enters (cost
    // -3/4, the most negative) and leaves row 2 at value 0, a degenerate pivot
    // that keeps the objective at 0. Then x3 enters (reduced cost -5/4), only
    // row 3 has a positive alpha, and the objective falls to -5/4, the optimum.
    // The stall count grows only over steps without change: a limit of one
    // stops the run after the first pivot, a limit of two does not.
    const std::vector<double> a = {0.25, 0.5, 0, -8, -12, 0, -1, -0.5, 1, 9, 3, 0};
    const std::vector<int> rel = {1, 1, 1};
    const std::vector<double> rhs = {0, 0, 1};
    struct StallCase { int limit; int status; int pivots; };
    for (const StallCase& s : {StallCase{1, 5, 1}, StallCase{2, 1, 2}}) {
        std::vector<double> bcost = {-0.75, 20, -0.5, 6};
        tarvex::lpprim::lpp_int_params bp;
        bp.m = 3;
        bp.n = 4;
        bp.pivot_limit = 10000;
        bp.stall_limit = s.limit;
        LpRun b;
        tarvex::lpprim::lpp_real_params rp;
        tarvex::lpprim::lpprim(a, rel, rhs, bcost, bp, rp, b.objective, b.x, b.basis, b.duals, b.rc, b.inverse,
                               b.rres, b.ires);
        EXPECT_EQ(b.ires.status, s.status) << s.limit;
        EXPECT_EQ(b.ires.pivots, s.pivots) << s.limit;
    }
}

TEST(Lpprim, WarmStartsFromAnOptimalBasisNeedNoPivot) {
    std::vector<double> cost = {1, 1};
    LpRun first;
    runMax(maxParams(), cost, first);
    ASSERT_EQ(first.ires.status, 1);
    for (int mode : {2, 3}) {
        LpRun again;
        again.basis = first.basis;
        again.inverse = first.inverse;  // read in mode 3 only
        tarvex::lpprim::lpp_int_params ip = maxParams();
        ip.mode = mode;
        runMax(ip, cost, again);
        EXPECT_EQ(again.ires.status, 1) << mode;
        EXPECT_EQ(again.ires.pivots, 0) << mode;
        EXPECT_NEAR(again.objective, 2.8, kTol) << mode;
        EXPECT_NEAR(valueOf(again, 1), 1.6, kTol) << mode;
        EXPECT_NEAR(valueOf(again, 2), 1.2, kTol) << mode;
    }
}

TEST(Lpprim, RejectsArraysOfTheWrongSize) {
    std::vector<double> cost = {1};  // two variables need two costs
    LpRun r;
    try {
        runMax(maxParams(), cost, r);
        FAIL() << "no exception";
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ(e.message, "Invalid constraints for simplex algorithm.");
    }
}

TEST(Lpprim, RemainderTruncatesTowardZero) {
    // x - y trunc(x / y): 7.5 - 2*3 = 1.5 and -7.5 - 2*(-3) = -1.5; the
    // generator step 16807 * 123457 mod (2^31 - 1) = 2074941799 exactly.
    EXPECT_EQ(tarvex::lpprim::d_mod(7.5, 2), 1.5);
    EXPECT_EQ(tarvex::lpprim::d_mod(-7.5, 2), -1.5);
    EXPECT_EQ(tarvex::lpprim::d_mod(16807.0 * 123457.0, 2147483647.0), 2074941799.0);
}

TEST(SimplexSolve, LongRunThroughSeveralInversions) {
    // Maximise sum j x_j subject to x_j <= 1 (j = 1 .. 40) and sum x_j >= 1.
    // Every weight is positive, so x = (1, ..., 1) is the unique optimum with
    // value 1 + 2 + ... + 40 = 820; reaching it takes at least 40 pivots, more
    // than the re-inversion period of 30 steps, and starts in phase 1 because
    // the >= row has no feasible slack.
    const int n = 40;
    std::vector<simplex_constraint> cons;
    std::vector<double> all(n, 1.0), obj(n);
    for (int j = 0; j < n; ++j) {
        std::vector<double> row(n, 0.0);
        row[j] = 1.0;
        cons.push_back({LE, row, 1.0});
        obj[j] = j + 1;
    }
    cons.push_back({GE, all, 1.0});
    const auto got = simplex_solve(cons, obj, false);
    ASSERT_EQ(got.first.size(), static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(got.first[j], 1.0, kTol) << j;
    EXPECT_NEAR(got.second, 820.0, kTol);
}

TEST(SimplexSolve, StallCountOnlyGrowsWhileTheObjectiveStandsStill) {
    // Klee and Minty's cube in ten dimensions: maximise sum_j 2^(10-j) x_j
    // subject to sum_{j<i} 2^(i-j+1) x_j + x_i <= 5^i. Pricing by the most
    // negative reduced cost from the origin visits all 2^10 vertices, so the
    // optimum takes 1023 pivots, each of which raises the objective. A row
    // sum x_j <= 1e12 (never binding: x_i <= 5^i) keeps x_10 from being a
    // singleton column that the crash basis would make basic at once. The
    // optimum is x = (0, ..., 0, 5^10) with value 5^10 = 9765625. The run is
    // longer than the stall limit of 1000 steps, so it only succeeds when
    // steps that change the objective do not count as stalled.
    const int d = 10;
    std::vector<simplex_constraint> cons;
    std::vector<double> obj(d);
    for (int i = 0; i < d; ++i) {
        std::vector<double> row(d, 0.0);
        for (int j = 0; j < i; ++j) row[j] = std::ldexp(1.0, i - j + 1);
        row[i] = 1.0;
        cons.push_back({LE, row, std::pow(5.0, i + 1)});
        obj[i] = std::ldexp(1.0, d - 1 - i);
    }
    cons.push_back({LE, std::vector<double>(d, 1.0), 1e12});
    const auto got = simplex_solve(cons, obj, false);
    ASSERT_EQ(got.first.size(), static_cast<std::size_t>(d));
    // Values up to 1e7 after a thousand pivots of small integer data: 1e-6
    // is a relative 1e-13, well above the rounding.
    for (int j = 0; j < d - 1; ++j) EXPECT_NEAR(got.first[j], 0.0, 1e-6) << j;
    EXPECT_NEAR(got.first[d - 1], 9765625.0, 1e-6);
    EXPECT_NEAR(got.second, 9765625.0, 1e-6);
}
