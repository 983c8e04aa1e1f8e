#include "foundation/misc_optim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"

using tarvex::Exception;
using tarvex::Matrix;

namespace {

// Settings every caller in the library passes.
const double kAbstol = -1e17;
const double kIntol = 1e-17;
const double kAlpha = 1.0;
const double kBeta = 0.5;
const double kGamma = 2.0;

// ---------------------------------------------------------------------------
// golden_section_search

int g_calls = 0;

double shiftedSquare(double x) {
    ++g_calls;
    return (x - 0.3) * (x - 0.3);
}

double linear(double x) {
    ++g_calls;
    return 2.0 - x;
}

TEST(GoldenSection, FindsTheMinimumOfAParabola) {
    g_calls = 0;
    const double x = tarvex::golden_section_search(shiftedSquare, 0.0, 1.0, 1e-10);
    // The minimiser 0.3 lies in the final interval of width <= 1e-10.
    EXPECT_NEAR(x, 0.3, 1e-10);
    // Two evaluations before the loop, one per step; each step shrinks the
    // interval by 0.618, so 48 steps take it from 1 to below 1e-10.
    EXPECT_EQ(g_calls, 2 + 48);
}

TEST(GoldenSection, MonotoneFunctionGoesToTheEnd) {
    // 2 - x decreases on [0, 4]: the minimum is at the upper end.
    EXPECT_NEAR(tarvex::golden_section_search(linear, 0.0, 4.0, 1e-8), 4.0, 1e-8);
}

TEST(GoldenSection, EmptyIntervalEvaluatesOnlyTwice) {
    g_calls = 0;
    EXPECT_EQ(tarvex::golden_section_search(shiftedSquare, 0.7, 0.7, 1e-10), 0.7);
    EXPECT_EQ(g_calls, 2);
}

TEST(GoldenSection, ZeroToleranceStopsWhenTheIntervalNoLongerShrinks) {
    g_calls = 0;
    const double x = tarvex::golden_section_search(shiftedSquare, 0.0, 1.0, 0.0);
    // Stops at the resolution of doubles instead of looping for ever; the
    // parabola is flat to rounding within ~1e-8 of its minimum.
    EXPECT_NEAR(x, 0.3, 1e-7);
    EXPECT_LT(g_calls, 200);
}

// ---------------------------------------------------------------------------
// nmmin

std::vector<std::vector<double> > g_evaluated;

double rosenbrock(std::vector<double> x) {
    g_evaluated.push_back(x);
    const double a = 1.0 - x[0];
    const double b = x[1] - x[0] * x[0];
    return a * a + 100.0 * b * b;
}

double constant(std::vector<double> x) {
    g_evaluated.push_back(x);
    return 4.0;
}

double sumOfSquares(std::vector<double> x) {
    double s = 0.0;
    for (double v : x) s += v * v;
    return s;
}

// 0 at the point (0, 0) only, 1 everywhere else.
double spike(std::vector<double> x) { return (x[0] == 0.0 && x[1] == 0.0) ? 0.0 : 1.0; }

struct Result {
    std::vector<double> x;
    double fmin = 0.0;
    int fail = -1;
    int fncount = 0;
};

Result runFromPoint(std::vector<double> start, double (*f)(std::vector<double>), unsigned maxit,
                    double beta = kBeta, double abstol = kAbstol) {
    Result r;
    g_evaluated.clear();
    tarvex::nmmin(start, &r.x, &r.fmin, f, &r.fail, abstol, kIntol, kAlpha, beta, kGamma, &r.fncount,
                  maxit);
    return r;
}

TEST(Nmmin, RosenbrockFromTheClassicStart) {
    const Result r = runFromPoint({-1.2, 1.0}, rosenbrock, 10000);
    // The minimum of the Rosenbrock function is 0 at (1, 1). The run stops when
    // the values of the simplex agree to ~1e-16, i.e. within ~1e-7 of (1, 1);
    // 1e-5 leaves margin.
    EXPECT_EQ(r.fail, 0);
    ASSERT_EQ(r.x.size(), 2u);
    EXPECT_NEAR(r.x[0], 1.0, 1e-5);
    EXPECT_NEAR(r.x[1], 1.0, 1e-5);
    EXPECT_LT(r.fmin, 1e-10);
    EXPECT_EQ(r.fncount, static_cast<int>(g_evaluated.size()));
    EXPECT_EQ(r.fmin, rosenbrock(r.x));
}

TEST(Nmmin, StartSimplexFromTheOrigin) {
    runFromPoint({0.0, 0.0}, rosenbrock, 10000);
    // All coordinates 0: the step is 0.1.
    ASSERT_GE(g_evaluated.size(), 3u);
    EXPECT_EQ(g_evaluated[0], (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(g_evaluated[1], (std::vector<double>{0.1, 0.0}));
    EXPECT_EQ(g_evaluated[2], (std::vector<double>{0.0, 0.1}));
}

TEST(Nmmin, StartSimplexFromALargeCoordinate) {
    runFromPoint({1e20, 1.0}, rosenbrock, 5);
    // The step is 0.1 times the largest coordinate, 1e19, for every coordinate.
    ASSERT_GE(g_evaluated.size(), 3u);
    EXPECT_EQ(g_evaluated[1], (std::vector<double>{1e20 + 1e19, 1.0}));
    EXPECT_EQ(g_evaluated[2], (std::vector<double>{1e20, 1.0 + 1e19}));
}

TEST(Nmmin, ConstantObjectiveStopsAfterTheStartSimplex) {
    const Result r = runFromPoint({1.0, 2.0, 3.0}, constant, 10000);
    EXPECT_EQ(r.fail, 0);
    EXPECT_EQ(r.fncount, 4);  // the start point and three further vertices
    EXPECT_EQ(r.fmin, 4.0);
    EXPECT_EQ(r.x, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(Nmmin, ZeroEvaluationLimitStillMakesOneStep) {
    const Result r = runFromPoint({-1.2, 1.0}, rosenbrock, 0);
    EXPECT_EQ(r.fail, 1);
    // The start simplex (3) and one step of at most two evaluations.
    EXPECT_GT(r.fncount, 3);
    EXPECT_LE(r.fncount, 5);
}

TEST(Nmmin, ShrinkThatDoesNotReduceTheSimplexReportsCode10) {
    // With beta = 1 a shrink leaves every vertex where it is. From (0, 0) the
    // other vertices, the reflection and the contraction point all have value
    // 1 > 0, so every step ends in a shrink that changes nothing. The start
    // size is the sum of the final trysteps (1.0 + 1.0, ten times the steps
    // used), so the first shrink, to size 0.2, still counts as a reduction;
    // the second one does not.
    const Result r = runFromPoint({0.0, 0.0}, spike, 10000, 1.0);
    EXPECT_EQ(r.fail, 10);
    // Start, two vertices, reflection, contraction; two vertices again,
    // reflection, contraction.
    EXPECT_EQ(r.fncount, 9);
    EXPECT_EQ(r.fmin, 0.0);
    EXPECT_EQ(r.x, (std::vector<double>{0.0, 0.0}));
}

TEST(Nmmin, StopsOnceTheBestValueReachesAbstol) {
    const Result r = runFromPoint({3.0, 4.0}, sumOfSquares, 10000, kBeta, 1.0);
    EXPECT_EQ(r.fail, 0);
    EXPECT_LE(r.fmin, 1.0);
    EXPECT_GT(r.fmin, 1e-3);  // far from the minimum 0: the run ended early
}

TEST(Nmmin, InfiniteStartCoordinateTerminates) {
    // The step enlargement stops once the step is no longer finite.
    const Result r =
        runFromPoint({std::numeric_limits<double>::infinity(), 0.0}, sumOfSquares, 50);
    EXPECT_LE(r.fncount, 60);
    ASSERT_EQ(r.x.size(), 2u);
}

TEST(Nmmin, ResultListIsResized) {
    Result r;
    r.x = {7.0};  // shorter than the point
    tarvex::nmmin(std::vector<double>{-1.2, 1.0}, &r.x, &r.fmin, rosenbrock, &r.fail, kAbstol, kIntol,
                  kAlpha, kBeta, kGamma, &r.fncount, 10000);
    ASSERT_EQ(r.x.size(), 2u);
    EXPECT_NEAR(r.x[0], 1.0, 1e-5);
}

TEST(Nmmin, BracedStartPointIsTheListForm) {
    // The braced start runs exactly as the same list passed as a vector.
    Result braced, listed;
    tarvex::nmmin({-1.2, 1.0}, &braced.x, &braced.fmin, rosenbrock, &braced.fail, kAbstol, kIntol, kAlpha, kBeta,
                  kGamma, &braced.fncount, 10000);
    tarvex::nmmin(std::vector<double>{-1.2, 1.0}, &listed.x, &listed.fmin, rosenbrock, &listed.fail, kAbstol, kIntol,
                  kAlpha, kBeta, kGamma, &listed.fncount, 10000);
    EXPECT_EQ(braced.x, listed.x);
    EXPECT_EQ(braced.fncount, listed.fncount);
}

TEST(Nmmin, SettingsFormForwardsEveryField) {
    // The fits' settings are the values listed above with 10000 evaluations.
    const tarvex::NelderMeadSettings& fit = tarvex::kFitSearchSettings;
    EXPECT_EQ(fit.abstol, kAbstol);
    EXPECT_EQ(fit.intol, kIntol);
    EXPECT_EQ(fit.alpha, kAlpha);
    EXPECT_EQ(fit.beta, kBeta);
    EXPECT_EQ(fit.gamma, kGamma);
    EXPECT_EQ(fit.maxit, 10000u);
    // With one setting changed at a time, the settings form runs exactly as
    // the same values passed one by one, from a point, a braced point and a
    // simplex (vertices (-1.2, 1), (-1, 1), (-1.2, 1.2)).
    const tarvex::NelderMeadSettings settings[] = {
        fit,
        {1e-2, kIntol, kAlpha, kBeta, kGamma, 10000},  // stops once f <= 0.01
        {kAbstol, 1e-3, kAlpha, kBeta, kGamma, 10000},
        {kAbstol, kIntol, 1.3, kBeta, kGamma, 10000},
        {kAbstol, kIntol, kAlpha, 0.3, kGamma, 10000},
        {kAbstol, kIntol, kAlpha, kBeta, 2.5, 10000},
        {kAbstol, kIntol, kAlpha, kBeta, kGamma, 25},
    };
    const Matrix simplex(std::vector<std::vector<double> >{
        {-1.2, -1.0, -1.2, 0.0}, {1.0, 1.0, 1.2, 0.0}, {0.0, 0.0, 0.0, 0.0}});
    auto same = [](const Result& a, const Result& b) {
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.fmin, b.fmin);
        EXPECT_EQ(a.fail, b.fail);
        EXPECT_EQ(a.fncount, b.fncount);
    };
    for (const tarvex::NelderMeadSettings& c : settings) {
        SCOPED_TRACE(testing::Message() << c.abstol << " " << c.intol << " " << c.alpha << " " << c.beta << " "
                                        << c.gamma << " " << c.maxit);
        Result point, pointBy, braced, bracedBy, fromSimplex, fromSimplexBy;
        tarvex::nmmin(std::vector<double>{-1.2, 1.0}, &point.x, &point.fmin, rosenbrock, &point.fail,
                      &point.fncount, c);
        tarvex::nmmin(std::vector<double>{-1.2, 1.0}, &pointBy.x, &pointBy.fmin, rosenbrock, &pointBy.fail, c.abstol,
                      c.intol, c.alpha, c.beta, c.gamma, &pointBy.fncount, c.maxit);
        same(point, pointBy);
        tarvex::nmmin({-1.2, 1.0}, &braced.x, &braced.fmin, rosenbrock, &braced.fail, &braced.fncount, c);
        tarvex::nmmin({-1.2, 1.0}, &bracedBy.x, &bracedBy.fmin, rosenbrock, &bracedBy.fail, c.abstol, c.intol,
                      c.alpha, c.beta, c.gamma, &bracedBy.fncount, c.maxit);
        same(braced, bracedBy);
        tarvex::nmmin(simplex, &fromSimplex.x, &fromSimplex.fmin, rosenbrock, &fromSimplex.fail,
                      &fromSimplex.fncount, c);
        tarvex::nmmin(simplex, &fromSimplexBy.x, &fromSimplexBy.fmin, rosenbrock, &fromSimplexBy.fail, c.abstol,
                      c.intol, c.alpha, c.beta, c.gamma, &fromSimplexBy.fncount, c.maxit);
        same(fromSimplex, fromSimplexBy);
    }
    // Each changed setting changes the run from the point (so that a field
    // left out or swapped would show above).
    Result base;
    tarvex::nmmin(std::vector<double>{-1.2, 1.0}, &base.x, &base.fmin, rosenbrock, &base.fail, &base.fncount, fit);
    for (std::size_t k = 1; k < sizeof settings / sizeof settings[0]; ++k) {
        SCOPED_TRACE(k);
        Result r;
        tarvex::nmmin(std::vector<double>{-1.2, 1.0}, &r.x, &r.fmin, rosenbrock, &r.fail, &r.fncount, settings[k]);
        EXPECT_TRUE(r.x != base.x || r.fncount != base.fncount);
    }
}

TEST(Nmmin, GivenSimplexIsUsedUnchanged) {
    // Vertices (-1.2, 1), (-1, 1), (-1.2, 1.2) as columns 0..2; row 2 and
    // column 3 are working space.
    Matrix simplex(std::vector<std::vector<double> >{
        {-1.2, -1.0, -1.2, 99.0}, {1.0, 1.0, 1.2, 99.0}, {99.0, 99.0, 99.0, 99.0}});
    Result r;
    g_evaluated.clear();
    tarvex::nmmin(simplex, &r.x, &r.fmin, rosenbrock, &r.fail, kAbstol, kIntol, kAlpha, kBeta, kGamma,
                  &r.fncount, 10000);
    ASSERT_GE(g_evaluated.size(), 3u);
    EXPECT_EQ(g_evaluated[0], (std::vector<double>{-1.2, 1.0}));
    EXPECT_EQ(g_evaluated[1], (std::vector<double>{-1.0, 1.0}));
    EXPECT_EQ(g_evaluated[2], (std::vector<double>{-1.2, 1.2}));
    // Same minimum as from the start point (1e-5 as there).
    EXPECT_EQ(r.fail, 0);
    EXPECT_NEAR(r.x[0], 1.0, 1e-5);
    EXPECT_NEAR(r.x[1], 1.0, 1e-5);
}

TEST(Nmmin, SimplexOfTheWrongShapeThrows) {
    const Matrix shapes[] = {Matrix(), Matrix(3, 3, tarvex::MATRIX_ZERO), Matrix(3, 5, tarvex::MATRIX_ZERO)};
    for (const Matrix& m : shapes) {
        Result r;
        try {
            tarvex::nmmin(m, &r.x, &r.fmin, sumOfSquares, &r.fail, kAbstol, kIntol, kAlpha, kBeta,
                          kGamma, &r.fncount, 100);
            ADD_FAILURE() << "no exception for " << m.getNumberRows() << " x " << m.getNumberCols();
        } catch (const Exception& e) {
            EXPECT_EQ(e.message, "Invalid simplex matrix.");
            EXPECT_EQ(e.file, "misc_optim");
        }
    }
}

}  // namespace
