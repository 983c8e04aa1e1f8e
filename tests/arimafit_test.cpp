// Tests of the ARMA fit to autocorrelations and of its goal function.
//
// Targets are exact autocorrelations computed here: of an AR(2) by the
// Yule-Walker recursion rho(1) = phi_1 / (1 - phi_2),
// rho(k) = phi_1 rho(k-1) + phi_2 rho(k-2); of an MA(1) as theta / (1 + theta^2).
// Values of the goal function are worked out by hand from the same formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arimafit.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_optim.h"
#include "library_test_util.h"
#include "process/trace.h"

using tarvex::ARIMA;
using testutil::expectError;
namespace fit = tarvex::ARIMAFit;

namespace {

typedef std::vector<double> List;

List ar2Autocorrelations(double phi1, double phi2, unsigned K) {
    List rho(K + 1);
    rho[0] = 1.0;
    rho[1] = phi1 / (1.0 - phi2);
    for (unsigned k = 2; k <= K; ++k) rho[k] = phi1 * rho[k - 1] + phi2 * rho[k - 2];
    return List(rho.begin() + 1, rho.end());
}

void setState(const List& targets, unsigned p, unsigned q, double penalty) {
    fit::libtarvex_arimafit_desired_ac = targets;
    fit::libtarvex_arimafit_arma_dim = std::make_pair(p, q);
    fit::libtarvex_arimafit_arma_penalty = penalty;
}

bool hasLine(ARIMA& m, const std::string& line) {
    return m.toString(tarvex::FORMAT_INI).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(ARIMAFit, RecoversAnExactAr2) {
    // phi = (0.5, 0.3): roots of 1 - 0.5 z - 0.3 z^2 are 1.17 and -2.84.
    const List targets = ar2Autocorrelations(0.5, 0.3, 10);
    std::unique_ptr<ARIMA> m(fit::fit_arma_model(targets, 2, 0));
    // The goal is 0 at the true point and grows quadratically around it; the
    // simplex shrinks until relative changes of 1e-17, so the coefficients
    // are found to far better than 1e-6.
    const List phi = m->getARCoefficients();
    ASSERT_EQ(phi.size(), 2u);
    EXPECT_NEAR(phi[0], 0.5, 1e-6);
    EXPECT_NEAR(phi[1], 0.3, 1e-6);
    EXPECT_TRUE(m->getMACoefficients().empty());
    EXPECT_EQ(m->getVariance(), 1.0);
    EXPECT_EQ(m->getMean(), 0.0);
    EXPECT_EQ(m->getIntercept(), 0.0);
    EXPECT_EQ(m->getDegreeOfDifferencing(), 0.0);
    EXPECT_TRUE(hasLine(*m, "method = unknown"));
    // The state stays after the fit.
    EXPECT_EQ(fit::libtarvex_arimafit_desired_ac, targets);
    EXPECT_EQ(fit::libtarvex_arimafit_arma_dim, std::make_pair(2u, 0u));
}

TEST(ARIMAFit, Ar1FromGeometricTargets) {
    std::unique_ptr<ARIMA> m(fit::fit_arma_model({0.5, 0.25, 0.125}, 1, 0));
    ASSERT_EQ(m->getARCoefficients().size(), 1u);
    EXPECT_NEAR(m->getARCoefficients()[0], 0.5, 1e-6);
    EXPECT_EQ(m->getVariance(), 1.0);
}

TEST(ARIMAFit, PureMovingAverageFitsStartFinite) {
    // theta / (1 + theta^2) = 0.4 has the roots 0.5 and 2; the start point
    // 0.8 / q = 0.8 lies on the side of 0.5.
    std::unique_ptr<ARIMA> m(fit::fit_arma_model({0.4, 0.0}, 0, 1));
    ASSERT_EQ(m->getMACoefficients().size(), 1u);
    EXPECT_NEAR(m->getMACoefficients()[0], 0.5, 1e-6);
    // MA(2) targets of theta = (0.5, 0.3): rho(1) = 0.65 / 1.34, rho(2) = 0.3 / 1.34;
    // whatever representation is found, its autocorrelations match.
    const List targets = {0.65 / 1.34, 0.3 / 1.34};
    std::unique_ptr<ARIMA> m2(fit::fit_arma_model(targets, 0, 2));
    const List r = m2->getAutocorrelations(1, 2);
    EXPECT_NEAR(r[0], targets[0], 1e-6);
    EXPECT_NEAR(r[1], targets[1], 1e-6);
}

TEST(ARIMAFit, WhiteNoiseWithoutMinimising) {
    setState({9.0}, 3, 3, 77.0);
    std::unique_ptr<ARIMA> m(fit::fit_arma_model({0.1, 0.2}, 0, 0));
    EXPECT_TRUE(m->getARCoefficients().empty());
    EXPECT_TRUE(m->getMACoefficients().empty());
    EXPECT_EQ(m->getVariance(), 1.0);
    EXPECT_TRUE(hasLine(*m, "method = unknown"));
    // The state is set all the same.
    EXPECT_EQ(fit::libtarvex_arimafit_desired_ac, (List{0.1, 0.2}));
    EXPECT_EQ(fit::libtarvex_arimafit_arma_dim, std::make_pair(0u, 0u));
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 1.0);
}

TEST(ARIMAFit, PenaltyStartsAtOneInEveryFit) {
    // A pure MA fit is never penalised, so the penalty it leaves is its start value.
    fit::libtarvex_arimafit_arma_penalty = 1e10;
    std::unique_ptr<ARIMA> m(fit::fit_arma_model({0.4}, 0, 1));
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 1.0);
}

TEST(ARIMAFit, GoalFunctionAndPenaltyState) {
    // AR(1) with phi = 2 (root 0.5): the system gives gamma(0) = -1/3,
    // gamma(1) = -2/3, so r_1 = 2 and (2 / 0.5 - 1)^2 = 9; the root adds
    // penalty * (0.5 - 1 - eps)^2 = penalty * (0.5 + eps)^2.
    const double eps = 2.220446049250313e-16;
    const double root = (0.5 + eps) * (0.5 + eps);
    setState({0.5}, 1, 0, 1.0);
    EXPECT_NEAR(fit::arma_sum_of_squares({2.0}), 9.0 + root, 1e-14);
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 10.0);
    EXPECT_NEAR(fit::arma_sum_of_squares({2.0}), 9.0 + 10.0 * root, 1e-13);
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 100.0);
    // Roots outside the unit circle add nothing and keep the penalty:
    // phi = 0.5 meets the target exactly.
    EXPECT_NEAR(fit::arma_sum_of_squares({0.5}), 0.0, 1e-28);
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 100.0);
    // phi = -0.25: r_1 = -0.25, (-0.25 / 0.5 - 1)^2 = 2.25.
    EXPECT_NEAR(fit::arma_sum_of_squares({-0.25}), 2.25, 1e-14);
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 100.0);
}

TEST(ARIMAFit, PenaltyNeverBecomesInfinite) {
    setState({0.5}, 1, 0, 1e300);
    for (int i = 0; i < 5; ++i) {
        const double s = fit::arma_sum_of_squares({2.0});
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_TRUE(std::isfinite(fit::libtarvex_arimafit_arma_penalty));
    }
    // From 1.0 the weight would pass the range of double after 309 penalised
    // evaluations.
    setState({0.5}, 1, 0, 1.0);
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(std::isfinite(fit::arma_sum_of_squares({2.0}))) << i;
}

TEST(ARIMAFit, TargetOfZeroCountsWithTheAbsoluteError) {
    // MA(1) theta 0.5: r_1 = 0.5 / 1.25 = 0.4, r_2 = 0; targets 0 and 0.2 give
    // 0.4^2 + (0 / 0.2 - 1)^2 = 1.16.
    setState({0.0, 0.2}, 0, 1, 1.0);
    EXPECT_NEAR(fit::arma_sum_of_squares({0.5}), 1.16, 1e-15);
}

TEST(ARIMAFit, PointsThatCannotBeEvaluatedScoreInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    // phi = 1: the autocovariance system is singular.
    setState({0.5}, 1, 0, 1.0);
    EXPECT_EQ(fit::arma_sum_of_squares({1.0}), inf);
    EXPECT_EQ(fit::libtarvex_arimafit_arma_penalty, 1.0);
    // A last AR coefficient of 0: the polynomial has a zero leading coefficient.
    setState({0.5}, 2, 0, 1.0);
    EXPECT_EQ(fit::arma_sum_of_squares({0.5, 0.0}), inf);
    // The storage of the goal survives a failed evaluation: the next point of
    // the same order is evaluated normally (phi = 0.5 meets the target).
    setState({0.5}, 1, 0, 1.0);
    EXPECT_EQ(fit::arma_sum_of_squares({1.0}), inf);
    EXPECT_NEAR(fit::arma_sum_of_squares({0.5}), 0.0, 1e-28);
    EXPECT_EQ(fit::arma_sum_of_squares({1.0}), inf);
    EXPECT_NEAR(fit::arma_sum_of_squares({-0.25}), 2.25, 1e-14);
}

namespace {
unsigned failedEvaluations = 0;
double countingGoal(std::vector<double> x) {
    const double s = fit::arma_sum_of_squares(x);
    if (std::isinf(s)) ++failedEvaluations;
    return s;
}
}  // namespace

TEST(ARIMAFit, FitRunsOnPastPointsThatCannotBeEvaluated) {
    // Targets 1 and 0.95 drive an AR(2) fit onto the edge of the stationary
    // triangle, where the autocovariance system is singular. The same
    // minimisation with a counting goal shows that it meets such points.
    const List targets = {1.0, 0.95};
    setState(targets, 2, 0, 1.0);
    List best;
    double fmin = 0;
    int failCode = 0, count = 0;
    failedEvaluations = 0;
    tarvex::nmmin(List(2, 0.4), &best, &fmin, countingGoal, &failCode, -1e17, 1e-17, 1.0, 0.5, 2.0, &count, 10000);
    ASSERT_GT(failedEvaluations, 0u);

    std::unique_ptr<ARIMA> m(fit::fit_arma_model(targets, 2, 0));
    const List phi = m->getARCoefficients();
    ASSERT_EQ(phi.size(), 2u);
    EXPECT_EQ(phi, best);
    EXPECT_TRUE(std::isfinite(phi[0]) && std::isfinite(phi[1]));
}

TEST(ARIMAFit, CoefficientCountIsChecked) {
    expectError([] { delete fit::construct_arma_model({0.1, 0.2}, 1, 0); }, "arimafit",
                "Invalid number of ARMA coefficients.");
    setState({0.5}, 1, 1, 1.0);
    expectError([] { fit::arma_sum_of_squares({0.1}); }, "arimafit", "Invalid number of ARMA coefficients.");
    std::unique_ptr<ARIMA> m(fit::construct_arma_model({0.1, 0.2, 0.3}, 1, 2));
    EXPECT_EQ(m->getARCoefficients(), (List{0.1}));
    EXPECT_EQ(m->getMACoefficients(), (List{0.2, 0.3}));
}

namespace {

// The text after "Warning in arimafit, line N: " of each warning line in out.
std::vector<std::string> warnings(const std::string& out) {
    std::vector<std::string> result;
    const std::string head = "Warning in arimafit, line ";
    std::size_t at = 0;
    while ((at = out.find(head, at)) != std::string::npos) {
        const std::size_t text = out.find(": ", at) + 2;
        const std::size_t end = out.find('\n', text);
        result.push_back(out.substr(text, end - text));
        at = end;
    }
    return result;
}

// 10,000 values of y_t = 0.6 y_(t-1) + 0.2 y_(t-2) + z_t + 0.3 z_(t-1) with
// standard normal z (after 500 values of burn-in from 0), drawn here.
List simulatedArma21(unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> z(0.0, 1.0);
    List y;
    double y1 = 0, y2 = 0, z1 = 0;
    for (int t = 0; t < 10500; ++t) {
        const double zt = z(gen);
        const double yt = 0.6 * y1 + 0.2 * y2 + zt + 0.3 * z1;
        y2 = y1;
        y1 = yt;
        z1 = zt;
        if (t >= 500) y.push_back(yt);
    }
    return y;
}

}  // namespace

TEST(ARIMAFit, WarnsOnceWhenTheFittedModelCannotServe) {
    const std::string why = ". The relative error lets the targets near zero outweigh the others; fewer lags help.";

    // Geometric targets 0.8^k: the AR(1) fit finds phi = 0.8, no warning.
    std::string out;
    std::unique_ptr<ARIMA> m;
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model({0.8, 0.64, 0.512}, 1, 0)); });
    EXPECT_NEAR(m->getARCoefficients()[0], 0.8, 1e-6);
    EXPECT_EQ("", out);

    // One more target of 0.01: its relative error (phi^4 / 0.01 - 1)^2 pulls
    // phi down to the minimum of sum_k (phi^k / t_k - 1)^2, found here by
    // golden section on [0, 0.9] (a single minimum there): about 0.3278, so
    // the model misses 0.8, 0.64 and 0.512 by 0.47, 0.53 and 0.48, the worst
    // at lag 2.
    const List t4 = {0.8, 0.64, 0.512, 0.01};
    auto goal = [&](double phi) {
        double s = 0, pk = 1;
        for (double t : t4) {
            pk *= phi;
            s += (pk / t - 1) * (pk / t - 1);
        }
        return s;
    };
    double a = 0.0, b = 0.9;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 200; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (goal(c) < goal(d))
            b = d;
        else
            a = c;
    }
    const double best = (a + b) / 2;
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model(t4, 1, 0)); });
    // The simplex stops at relative changes of 1e-17: phi to far better than 1e-6.
    EXPECT_NEAR(m->getARCoefficients()[0], best, 1e-6);
    const std::vector<std::string> w = warnings(out);
    ASSERT_EQ(1u, w.size()) << out;
    std::ostringstream lag2;
    lag2 << best * best;  // six significant digits, far above the error of phi
    EXPECT_EQ("The ARMA(1,0) fit to 4 autocorrelations is doubtful: its autocorrelation at lag 2 is " +
                  lag2.str() + " where the target is 0.64" + why,
              w[0]);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

    // Clear targets only: the why is the shape. AR(1) to (0.5, -0.5) is at
    // the minimum of (2 phi - 1)^2 + (2 phi^2 + 1)^2, the root of
    // 4 phi^3 + 4 phi - 1 = 0 near 0.2367, so lag 2 (phi^2 = 0.056 against
    // -0.5) is the worst miss.
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model({0.5, -0.5}, 1, 0)); });
    const double phi = m->getARCoefficients()[0];
    EXPECT_NEAR(4 * phi * phi * phi + 4 * phi - 1, 0.0, 1e-6);
    std::ostringstream shape;
    shape << "The ARMA(1,0) fit to 2 autocorrelations is doubtful: its autocorrelation at lag 2 is " << phi * phi
          << " where the target is -0.5. The model cannot follow the targets at every lag; fewer lags help.";
    EXPECT_EQ(std::vector<std::string>{shape.str()}, warnings(out));

    // The white-noise model is returned without a fit, and without a warning.
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model({0.5}, 0, 0)); });
    EXPECT_EQ("", out);
}

TEST(ARIMAFit, WarnsOfAFitThatIsNotStationaryByItsMiss) {
    // Alternating targets 0.99, 0.2, ...: the AR(3) fit lands beyond the
    // stationary region, where the model has no autocorrelations. The
    // warning names the worst miss of what the fit matched, the solution
    // of the Yule-Walker equations, solved here by hand: for AR(3),
    // rho1 (1 - phi2) - rho2 phi3 = phi1 and rho1 (phi1 + phi3) - rho2 = -phi2,
    // then rho_k = phi1 rho_(k-1) + phi2 rho_(k-2) + phi3 rho_(k-3).
    const List targets = {0.99, 0.2, 0.99, 0.2, 0.99};
    std::string out;
    std::unique_ptr<ARIMA> m;
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model(targets, 3, 0)); });
    ASSERT_FALSE(m->isStationary());
    const List phi = m->getARCoefficients();
    const double a11 = 1 - phi[1], a12 = -phi[2], a21 = phi[0] + phi[2], a22 = -1.0;
    const double det = a11 * a22 - a12 * a21;
    std::vector<double> rho(6);
    rho[0] = 1.0;
    rho[1] = (phi[0] * a22 - a12 * -phi[1]) / det;
    rho[2] = (a11 * -phi[1] - a21 * phi[0]) / det;
    for (std::size_t k = 3; k < rho.size(); ++k) rho[k] = phi[0] * rho[k - 1] + phi[1] * rho[k - 2] + phi[2] * rho[k - 3];
    std::size_t worst = 1;
    for (std::size_t k = 1; k <= targets.size(); ++k)
        if (std::fabs(rho[k] - targets[k - 1]) > std::fabs(rho[worst] - targets[worst - 1])) worst = k;
    ASSERT_GT(std::fabs(rho[worst] - targets[worst - 1]), 0.1);
    const std::vector<std::string> w = warnings(out);
    ASSERT_EQ(1u, w.size()) << out;
    std::ostringstream miss;
    miss << "its autocorrelation at lag " << worst << " is " << rho[worst] << " where the target is "
         << targets[worst - 1] << ".";
    EXPECT_EQ(0u, w[0].find("The ARMA(3,0) fit to 5 autocorrelations is doubtful: ")) << w[0];
    EXPECT_NE(std::string::npos, w[0].find(miss.str())) << w[0];
}

TEST(ARIMAFit, WarnsOfTheDegenerateFitOfTwentySampleLags) {
    // The reported case: ARMA(2, 1) fitted to the 20-lag sample
    // autocorrelations of a simulated ARMA(2, 1). With this sample the
    // near-zero targets of the far lags drive theta beyond 1e12; with another
    // sample (seed 3) the fit is fine and nothing is printed.
    std::string out;
    std::unique_ptr<ARIMA> m;
    const List r1 = tarvex::Trace(simulatedArma21(1)).getAutocorrelations(1, 20);
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model(r1, 2, 1)); });
    const double theta = m->getMACoefficients()[0];
    ASSERT_GT(std::fabs(theta), 1e6);
    const std::vector<std::string> w = warnings(out);
    ASSERT_EQ(1u, w.size()) << out;
    std::ostringstream coefficient;
    coefficient << "coefficient theta_1 = " << theta << " exceeds 1e6 in magnitude; its autocorrelation at lag ";
    EXPECT_EQ(0u, w[0].find("The ARMA(2,1) fit to 20 autocorrelations is doubtful: " + coefficient.str())) << w[0];
    // The lag named is the worst miss among the targets above 0.1, checked
    // against the model's own autocorrelations.
    const List a = m->getAutocorrelations(1, 20);
    std::size_t worst = 0;
    for (std::size_t k = 0; k < 20; ++k)
        if (std::fabs(r1[k]) > 0.1 && std::fabs(a[k] - r1[k]) > std::fabs(a[worst] - r1[worst])) worst = k;
    EXPECT_GT(std::fabs(a[worst] - r1[worst]), 0.1);
    std::ostringstream miss;
    miss << "lag " << worst + 1 << " is " << a[worst] << " where the target is " << r1[worst] << ".";
    EXPECT_NE(std::string::npos, w[0].find(miss.str())) << w[0];

    const List r3 = tarvex::Trace(simulatedArma21(3)).getAutocorrelations(1, 20);
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model(r3, 2, 1)); });
    EXPECT_EQ("", out);
    // Fewer lags help: 8 lags of the first sample fit without a warning.
    testutil::capturing(&out, [&] { m.reset(fit::fit_arma_model(List(r1.begin(), r1.begin() + 8), 2, 1)); });
    EXPECT_EQ("", out);
}
