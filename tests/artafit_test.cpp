// Tests of the ARTA fit: the inversion of the autocorrelation map, the
// candidate loop with its debug lines, the ranking, the ownership of the
// marginal and the failures.
//
// Oracles: for a uniform marginal the map (6 / pi) asin(rho / 2) has the
// inverse 2 sin(pi r / 6); a normal marginal's map is the identity; an AR(1)
// fitted to autocorrelations r_k = phi^k has the coefficient phi; the trace's
// lag-1 autocorrelation by its defining sums; for a geometric marginal the
// sums over pairs of jumps of orthant probabilities integrated in the test
// (geometric_map_reference.h), and its antithetic value -1/2 for p = 1/2.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arimafit.h"
#include "correlated/arta.h"
#include "correlated/artafit.h"
#include "foundation/libtarvex_settings.h"
#include "geometric_map_reference.h"
#include "library_test_util.h"
#include "process/dist.h"
#include "process/trace.h"

using tarvex::ARTA;
using tarvex::ARTAFit;
using testutil::expectError;

namespace {

typedef std::vector<double> List;

const double kPi = 3.14159265358979323846;

double inverseRankCorrelation(double r) { return 2.0 * std::sin(kPi * r / 6.0); }

// The "ARMA(p, q)" texts of the fit's debug lines, in order.
std::vector<std::string> debugOrders(const std::string& out) {
    std::vector<std::string> orders;
    const std::regex line("DEBUG \\(artafit, line [0-9]+\\): (ARMA\\([0-9]+, [0-9]+\\))\n");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) orders.push_back((*it)[1]);
    return orders;
}

// Runs the fit with standard output captured.
std::unique_ptr<ARTA> fitCapturing(ARTAFit& fit, std::string* out) {
    std::unique_ptr<ARTA> m;
    testutil::capturing(out, [&] { m.reset(fit.fit_arta_model()); });
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Inversion

TEST(ARTAFit, UniformMarginalRecoversTheBaseCoefficient) {
    // One target r: base target 2 sin(pi r / 6), which the AR(1) fit takes as
    // its coefficient. The search stops at an interval of 1e-10; the ARMA
    // fit's simplex reaches far below 1e-6 on this quadratic goal.
    for (double r : {0.3, -0.4, 0.7}) {
        SCOPED_TRACE(r);
        tarvex::Uniform* u = new tarvex::Uniform(0, 1);
        ARTAFit fit(List{r}, u, 1, 0);
        const List base = fit.arta_find_arma_autocorrelation({r});
        ASSERT_EQ(base.size(), 1u);
        EXPECT_NEAR(base[0], inverseRankCorrelation(r), 1e-9);
        std::string out;
        std::unique_ptr<ARTA> m = fitCapturing(fit, &out);
        ASSERT_EQ(m->getBaseProcess()->getARCoefficients().size(), 1u);
        EXPECT_NEAR(m->getBaseProcess()->getARCoefficients()[0], inverseRankCorrelation(r), 1e-6);
        EXPECT_TRUE(m->getBaseProcess()->getMACoefficients().empty());
        EXPECT_EQ(m->getDistribution(), u);
        // A unit-variance base process of mean 0.
        EXPECT_NEAR(m->getBaseProcess()->getAutocovariance(0), 1.0, 1e-12);
        EXPECT_EQ(m->getBaseProcess()->getMean(), 0.0);
    }
}

TEST(ARTAFit, UniformMarginalRecoversAnAr1OverSeveralLags) {
    // ARTA autocorrelations of the base AR(1) phi = 0.6: (6/pi) asin(0.6^k / 2).
    List targets;
    for (unsigned k = 1; k <= 5; ++k) targets.push_back((6.0 / kPi) * std::asin(std::pow(0.6, k) / 2.0));
    ARTAFit fit(targets, new tarvex::Uniform(0, 1), 1, 0);
    const List base = fit.arta_find_arma_autocorrelation(targets);
    for (unsigned k = 1; k <= 5; ++k) EXPECT_NEAR(base[k - 1], std::pow(0.6, k), 1e-9) << k;
    std::string out;
    std::unique_ptr<ARTA> m = fitCapturing(fit, &out);
    EXPECT_NEAR(m->getBaseProcess()->getARCoefficients()[0], 0.6, 1e-6);
    const List ac = m->getAutocorrelations(1, 5);
    for (unsigned k = 0; k < 5; ++k) EXPECT_NEAR(ac[k], targets[k], 1e-6);
}

TEST(ARTAFit, NormalMarginalTargetsAreTheBaseTargets) {
    const List targets = {0.6, -0.3, 0.1, 0.0};
    std::unique_ptr<tarvex::Normal> n(new tarvex::Normal(2, 3));
    ARTAFit fit(targets, n.get(), 1, 0);
    const List base = fit.arta_find_arma_autocorrelation(targets);
    ASSERT_EQ(base.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_NEAR(base[i], targets[i], 1e-9);
    EXPECT_EQ(base[3], 0.0);
    // The cache lives only within the inversion.
    EXPECT_TRUE(tarvex::artafit_autocorrelation_cache.empty());
    EXPECT_EQ(fit.arta_compute_autocorrelation_from_arma({0.4}), List{0.4});
}

TEST(ARTAFit, ObjectiveOutsideAnInversionUsesItsOwnMarginal) {
    // Called directly, the objective maps rho under the marginal set in the
    // module state at that moment: uniform (6 / pi) asin(0.5 / 2), then the
    // normal identity 0.5, with the target 0.3 in both. The values of the
    // first marginal must not be served for the second.
    std::unique_ptr<tarvex::Uniform> u(new tarvex::Uniform(0, 1));
    std::unique_ptr<tarvex::Normal> n(new tarvex::Normal(0, 1));
    tarvex::artafit_compute_ac_main_ac = 0.3;
    tarvex::artafit_compute_ac_dist = u.get();
    const double du = 0.3 - (6.0 / kPi) * std::asin(0.25);
    EXPECT_NEAR(ARTAFit::eval_autocorrelation(0.5), du * du, 1e-15);
    tarvex::artafit_compute_ac_dist = n.get();
    EXPECT_NEAR(ARTAFit::eval_autocorrelation(0.5), 0.2 * 0.2, 1e-15);
    EXPECT_TRUE(tarvex::artafit_autocorrelation_cache.empty());
    // An inversion afterwards starts from an empty cache and ends with one.
    ARTAFit fit(List{0.5}, u.get(), 1, 0);
    EXPECT_NEAR(fit.arta_find_arma_autocorrelation({0.5})[0], inverseRankCorrelation(0.5), 1e-9);
    EXPECT_TRUE(tarvex::artafit_autocorrelation_cache.empty());
    tarvex::artafit_compute_ac_dist = nullptr;
}

TEST(ARTAFit, ZeroTargetsNeedNoMap) {
    // A deterministic law has no quantile: any integral would fail.
    std::unique_ptr<tarvex::Deterministic> d(new tarvex::Deterministic(1.0));
    ARTAFit fit(List{0.0, 0.0}, d.get(), 0, 0);
    EXPECT_EQ(fit.arta_find_arma_autocorrelation({0.0, 0.0}), List(2, 0.0));
    expectError([&] { fit.arta_find_arma_autocorrelation({0.0, 0.2}); }, "dist", "Not supported.");
    EXPECT_TRUE(tarvex::artafit_autocorrelation_cache.empty());
}

TEST(ARTAFit, TargetBeyondReachGivesTheBoundAndSaysSo) {
    // The uniform map reaches [-1, 1] only.
    std::unique_ptr<tarvex::Uniform> u(new tarvex::Uniform(0, 1));
    ARTAFit fit(List{1.2}, u.get(), 1, 0);
    std::string out;
    List base;
    testutil::capturing(&out, [&] { base = fit.arta_find_arma_autocorrelation({1.2, -1.3}); });
    EXPECT_NEAR(base[0], 1.0, 1e-9);
    EXPECT_NEAR(base[1], -1.0, 1e-9);
    EXPECT_NE(out.find("The target autocorrelation 1.2 at lag 1 lies beyond the reach of the marginal, 1 at base "
                       "correlation 1; its base correlation is the bound"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("The target autocorrelation -1.3 at lag 2 lies beyond"), std::string::npos) << out;

    // The lognormal(0, 3) map reaches (exp(-9) - 1) / (exp(9) - 1) = -1.234e-4
    // at rho = -1: a target of -0.01 lies beyond it.
    std::unique_ptr<tarvex::Lognormal> heavy(new tarvex::Lognormal(0.0, 3.0));
    ARTAFit heavyFit(List{-0.01}, heavy.get(), 1, 0);
    testutil::capturing(&out, [&] { base = heavyFit.arta_find_arma_autocorrelation({-0.01}); });
    EXPECT_NEAR(base[0], -1.0, 1e-9);
    EXPECT_NE(out.find("-0.01 at lag 1 lies beyond the reach of the marginal, -0.00012"), std::string::npos) << out;
}

TEST(ARTAFit, MapFlatOverMostOfItsRangeIsStillInverted) {
    // A Johnson SU of gamma 0 and delta 1/20 has the map
    // sinh(400 rho) / sinh(400): below 1e-17 for rho < 0.9, so flat to the
    // golden-section search there. Its inverse is asinh(t sinh(400)) / 400,
    // and the map's slope 400 cosh(400 rho) / sinh(400) is about 400 t, so a
    // miss of 1e-4 in the map is one of 1e-6 / t in the base correlation.
    std::unique_ptr<tarvex::Johnson> su(new tarvex::Johnson(0.0, 0.05, 1.0, 0.0, tarvex::JOHNSON_SU));
    const List targets = {0.3, 0.6, 0.9};
    ARTAFit fit(targets, su.get(), 1, 0);
    std::string out;
    List base;
    testutil::capturing(&out, [&] { base = fit.arta_find_arma_autocorrelation(targets); });
    EXPECT_EQ(out, "");
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_NEAR(base[i], std::asinh(targets[i] * std::sinh(400.0)) / 400.0, 1e-8) << targets[i];
}

TEST(ARTAFit, GammaMarginalEndToEnd) {
    // Targets from a known ARTA; the fit inverts the same integrals. Each
    // integral stops at a relative change below 1e-4, so the map is known to
    // about 1e-4 and the recovered coefficient to about 1e-3.
    std::unique_ptr<ARTA> truth(new ARTA(new tarvex::Gamma(2.0, 1.0), {0.6}, 0.0, 1.0));
    const List targets = truth->getAutocorrelations(1, 2);
    tarvex::Gamma* g = new tarvex::Gamma(2.0, 1.0);
    ARTAFit fit(targets, g, 1, 0);
    std::string out;
    std::unique_ptr<ARTA> m = fitCapturing(fit, &out);
    EXPECT_NEAR(m->getBaseProcess()->getARCoefficients()[0], 0.6, 2e-3);
    EXPECT_EQ(m->getDistribution(), g);
}

TEST(ARTAFit, MemoChangesNoBitOfTheInversion) {
    std::unique_ptr<tarvex::Gamma> g(new tarvex::Gamma(2.0, 1.5));
    ARTAFit fit(List{0.4}, g.get(), 1, 0);
    List with, without;
    {
        const tarvex::ARTAMemoSetting on(true);
        with = fit.arta_find_arma_autocorrelation({-0.3});
    }
    {
        const tarvex::ARTAMemoSetting off(false);
        without = fit.arta_find_arma_autocorrelation({-0.3});
    }
    EXPECT_EQ(with, without);
    EXPECT_TRUE(tarvex::arta_marginal_memo_enabled);
}

TEST(ARTAFit, BaseTargetsMapBackToTheTargets) {
    // Whatever the inversion does between the integrals, its base targets
    // must be mapped by the ARTA map itself onto the targets: within 1e-4,
    // the tolerance of the map's integrals. The lognormal map is also known
    // in closed form, (exp(s^2 rho) - 1) / (exp(s^2) - 1), whose inverse
    // ln(1 + t (exp(s^2) - 1)) / s^2 gives its base targets independently.
    const List targets = {0.05, 0.3, 0.7, 0.95, -0.2, -0.3};
    struct Case {
        const char* name;
        std::shared_ptr<tarvex::Dist> marginal;
    };
    const std::vector<Case> cases = {{"exponential", std::make_shared<tarvex::Exponential>(0.38)},
                                     {"lognormal", std::make_shared<tarvex::Lognormal>(0.0, 1.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ARTAFit fit(targets, c.marginal.get(), 1, 0);
        const List base = fit.arta_find_arma_autocorrelation(targets);
        const List mapped = tarvex::arta_process_compute_autocorrelations(c.marginal.get(), base);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // The lognormal(0, 1) map reaches [-1 / e, 1]; the exponential
            // one [1 - pi^2 / 6, 1].
            EXPECT_NEAR(mapped[i], targets[i], 1e-4) << targets[i];
            if (c.marginal->getType() == tarvex::DIST_LOGNORMAL) {
                // The map's slope is at least exp(-1) / (e - 1) = 0.21: 5e-4
                // in the base correlation.
                EXPECT_NEAR(base[i], std::log(1.0 + targets[i] * (std::exp(1.0) - 1.0)), 5e-4) << targets[i];
            }
        }
    }
}

TEST(ARTAFit, GeometricMarginalBaseTargetsMapBackToTheTargets) {
    // A marginal on the integers, whose map is a sum over the jumps of its
    // quantile (the Romberg integrals never settled on its steps: a single
    // lag took minutes). Every base target maps back onto its target under
    // the map computed independently (within 1e-5: the map's own 1e-6, the
    // table's interpolation and the search), and lies within (-1, 1).
    const List targets = {0.05, 0.3, 0.7, 0.95, -0.2, -0.45};
    for (double p : {0.5, 0.3}) {
        SCOPED_TRACE(p);
        std::unique_ptr<tarvex::Geometric> g(new tarvex::Geometric(p));
        ARTAFit fit(targets, g.get(), 1, 0);
        std::string out;
        List base;
        testutil::capturing(&out, [&] { base = fit.arta_find_arma_autocorrelation(targets); });
        EXPECT_EQ(out, "");
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(targets[i]);
            EXPECT_LT(std::fabs(base[i]), 1.0);
            EXPECT_NEAR(testutil::geometricCorrelation(p, base[i]), targets[i], 1e-5);
        }
    }
    // Many small steps (p = 0.02, over a thousand jumps): the same against
    // the map itself.
    std::unique_ptr<tarvex::Geometric> fine(new tarvex::Geometric(0.02));
    ARTAFit fineFit(targets, fine.get(), 1, 0);
    const List fineBase = fineFit.arta_find_arma_autocorrelation(targets);
    const List mapped = tarvex::arta_process_compute_autocorrelations(fine.get(), fineBase);
    for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_NEAR(mapped[i], targets[i], 1e-6) << targets[i];
    // The geometric law of p = 1/2 reaches -1/2 at rho = -1 (X(U) X(1 - U)
    // has the mean 3): -0.6 lies beyond, -0.4999 within.
    std::unique_ptr<tarvex::Geometric> half(new tarvex::Geometric(0.5));
    ARTAFit halfFit(List{-0.6, -0.4999}, half.get(), 1, 0);
    std::string out;
    List base;
    testutil::capturing(&out, [&] { base = halfFit.arta_find_arma_autocorrelation({-0.6, -0.4999}); });
    EXPECT_NEAR(base[0], -1.0, 1e-9);
    EXPECT_NE(out.find("The target autocorrelation -0.6 at lag 1 lies beyond the reach of the marginal, -0.5 at base "
                       "correlation -1"),
              std::string::npos)
        << out;
    EXPECT_GT(base[1], -1.0);
    EXPECT_LT(base[1], -0.99);
    EXPECT_NEAR(testutil::geometricCorrelation(0.5, base[1]), -0.4999, 1e-5);
}

TEST(ARTAFit, TargetJustInsideTheReachableRange) {
    // Near the ends the base targets lie within 1e-6 of 1 or -1, where the
    // bivariate density is a ridge no Romberg row resolves. The exponential
    // map reaches 1 at rho = 1 and 1 - pi^2 / 6 = -0.644934 at rho = -1; the
    // lognormal(0, 0.5) map 1 and -exp(-0.25) = -0.778801.
    struct Case {
        const char* name;
        std::shared_ptr<tarvex::Dist> marginal;
        double target;
    };
    const std::vector<Case> cases = {
        {"exponential near 1", std::make_shared<tarvex::Exponential>(1.0), 0.9999},
        {"exponential near -1", std::make_shared<tarvex::Exponential>(1.0), -0.6449},
        {"lognormal near 1", std::make_shared<tarvex::Lognormal>(0.0, 0.5), 0.99995},
        {"lognormal near -1", std::make_shared<tarvex::Lognormal>(0.0, 0.5), -0.77875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ARTAFit fit(List{c.target}, c.marginal.get(), 1, 0);
        const double base = fit.arta_find_arma_autocorrelation({c.target})[0];
        EXPECT_GT(std::fabs(base), 0.99);
        EXPECT_LT(std::fabs(base), 1.0);
        EXPECT_NEAR(tarvex::arta_process_compute_autocorrelations(c.marginal.get(), {base})[0], c.target, 1e-4);
    }
}

TEST(ARTAFit, AFitThatThrowsLeavesNoStateBehind) {
    // The inversion's marginal, target and cache, and the memo setting, are
    // those from before the fit after it, also when it throws: no pointer
    // outlives the marginal. A beta law has no quantile, so the first
    // integral throws; an empty order range throws after the inversion.
    tarvex::Exponential before(2.0);
    tarvex::artafit_compute_ac_dist = &before;
    tarvex::artafit_compute_ac_main_ac = 0.125;
    {
        std::unique_ptr<tarvex::Beta> b(new tarvex::Beta(2.0, 3.0));
        ARTAFit fit(List{0.2}, b.get(), 1, 0);
        const tarvex::ARTAMemoSetting off(false);
        expectError([&] { fit.fit_arta_model(); }, "dist", "Not implemented.");
    }
    {
        std::unique_ptr<tarvex::Exponential> e(new tarvex::Exponential(1.0));
        ARTAFit fit(List{0.2}, e.get(), 2, 1, 0, 0);
        std::string out;
        testutil::capturing(&out, [&] {
            expectError([&] { fit.fit_arta_model(); }, "artafit", "No stationary ARMA model has been found.");
        });
    }
    EXPECT_EQ(tarvex::artafit_compute_ac_dist, &before);
    EXPECT_EQ(tarvex::artafit_compute_ac_main_ac, 0.125);
    EXPECT_TRUE(tarvex::artafit_autocorrelation_cache.empty());
    EXPECT_TRUE(tarvex::arta_marginal_memo_enabled);
    tarvex::artafit_compute_ac_dist = nullptr;
}

// ---------------------------------------------------------------------------
// Candidates and ranking

TEST(ARTAFit, DebugLinesInCandidateOrder) {
    // AR(1) autocorrelations 0.5, 0.25 under a normal marginal.
    tarvex::Normal* n = new tarvex::Normal(0, 1);
    ARTAFit fit(List{0.5, 0.25}, n, 0, 1, 0, 1);
    std::string out;
    std::unique_ptr<ARTA> m = fitCapturing(fit, &out);
    EXPECT_EQ(debugOrders(out), (std::vector<std::string>{"ARMA(0, 0)", "ARMA(0, 1)", "ARMA(1, 0)", "ARMA(1, 1)"}));
    // Whichever of the exact fits wins, it reproduces the targets.
    const List ac = m->getAutocorrelations(1, 2);
    EXPECT_NEAR(ac[0], 0.5, 1e-5);
    EXPECT_NEAR(ac[1], 0.25, 1e-5);
    EXPECT_EQ(m->getDistribution(), n);

    // Single orders: one candidate, one line.
    ARTAFit single(List{0.5, 0.25}, new tarvex::Normal(0, 1), 2, 1);
    std::unique_ptr<ARTA> s = fitCapturing(single, &out);
    EXPECT_EQ(debugOrders(out), std::vector<std::string>{"ARMA(2, 1)"});
    EXPECT_EQ(s->getOrder(), (std::vector<unsigned>{2, 1}));
}

TEST(ARTAFit, EmptyOrderRange) {
    std::unique_ptr<tarvex::Normal> n(new tarvex::Normal(0, 1));
    struct Case {
        unsigned pmin, pmax, qmin, qmax;
    };
    for (const Case& c : {Case{2, 1, 0, 0}, Case{0, 0, 3, 2}}) {
        ARTAFit fit(List{0.5}, n.get(), c.pmin, c.pmax, c.qmin, c.qmax);
        std::string out;
        expectError([&] { fitCapturing(fit, &out); }, "artafit", "No stationary ARMA model has been found.");
        EXPECT_TRUE(debugOrders(out).empty());
    }
    // The marginal is still the caller's (freed by the unique_ptr).
    EXPECT_EQ(n->getMean(), 0.0);
}

TEST(ARTAFit, RankingOfCandidates) {
    // Candidates built here, each with its own marginal, ranked against the
    // targets of the ARMA fit's state; the caller deletes them.
    auto candidate = [](List ar) { return new ARTA(new tarvex::Normal(0, 1), ar, 0.0, 1.0); };
    auto select = [](List targets, std::vector<ARTA*> cs) {
        tarvex::ARIMAFit::libtarvex_arimafit_desired_ac = targets;
        ARTAFit fit(targets, nullptr, 0, 0);
        ARTA* best = fit.select_best_arta_model(cs);
        int index = -1;
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i] == best) index = static_cast<int>(i);
        for (ARTA* c : cs) delete c;
        return index;
    };
    // A target of exactly 0 counts with the absolute error: the AR(1) 0.5
    // scores 0.25 + 0 and white noise 0 + 1, so the AR(1) wins. A relative
    // error would score white noise NaN and keep it.
    EXPECT_EQ(select({0.0, 0.25}, {candidate({}), candidate({0.5})}), 1);
    // Equal errors: the earlier candidate.
    EXPECT_EQ(select({0.4, 0.2}, {candidate({0.5}), candidate({0.5})}), 0);
    // The better candidate is chosen wherever it stands.
    EXPECT_EQ(select({0.5, 0.25}, {candidate({0.3}), candidate({0.5}), candidate({0.8})}), 1);
    // A candidate without a stationary base process is never chosen, even a
    // perfect one (its autocorrelations 1.2^k by the recursion).
    EXPECT_EQ(select({1.2, 1.44}, {candidate({1.2}), candidate({0.5})}), 1);
    EXPECT_EQ(select({1.2, 1.44}, {candidate({1.2})}), -1);
    EXPECT_EQ(select({0.5}, {}), -1);
}

TEST(ARTAFit, UnchosenCandidatesLeaveTheSharedMarginal) {
    // Six candidates share the marginal; five are freed. Using the result
    // afterwards reads the marginal (the sanitizer build sees any use after
    // free), and deleting it frees the marginal once.
    tarvex::Uniform* u = new tarvex::Uniform(0, 1);
    ARTAFit fit(List{0.5, 0.3}, u, 0, 2, 0, 1);
    std::string out;
    std::unique_ptr<ARTA> m = fitCapturing(fit, &out);
    EXPECT_EQ(debugOrders(out).size(), 6u);
    ASSERT_EQ(m->getDistribution(), u);
    EXPECT_EQ(m->getMoments(1, 1), List{0.5});
    EXPECT_EQ(m->getAutocorrelations(0, 1).size(), 2u);
}

TEST(ARTAFit, TraceTargets) {
    // Lag-1 autocorrelation of the trace by its defining sums:
    // sum_j (x_j - m)(x_(j+1) - m) / ((N - 2) s^2), s^2 = sum (x - m)^2 / (N - 1).
    const List x = {1.0, 3.0, 2.0, 5.0, 4.0, 6.0, 8.0, 7.0, 9.0, 10.0};
    const double N = static_cast<double>(x.size());
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= N;
    double ss = 0.0, c1 = 0.0;
    for (double v : x) ss += (v - mean) * (v - mean);
    for (std::size_t j = 0; j + 1 < x.size(); ++j) c1 += (x[j] - mean) * (x[j + 1] - mean);
    const double r1 = c1 / ((N - 2.0) * (ss / (N - 1.0)));
    ASSERT_LT(r1, 1.0);

    tarvex::Trace trace(x);
    // Single orders and ranges; a normal marginal keeps the target.
    ARTAFit single(&trace, new tarvex::Normal(0, 1), 1, 1, 0);
    ARTAFit ranged(&trace, new tarvex::Normal(0, 1), 1, 1, 1, 0, 0);
    for (ARTAFit* fit : {&single, &ranged}) {
        std::string out;
        std::unique_ptr<ARTA> m = fitCapturing(*fit, &out);
        EXPECT_EQ(debugOrders(out), std::vector<std::string>{"ARMA(1, 0)"});
        EXPECT_NEAR(m->getBaseProcess()->getARCoefficients()[0], r1, 1e-6);
    }
}

TEST(ARTAFit, Failures) {
    ARTAFit none(List{0.5}, nullptr, 1, 0);
    expectError([&] { none.fit_arta_model(); }, "artafit", "No marginal distribution.");
    // A failure of the marginal ends the fit; the marginal stays the caller's.
    // A beta law of shapes 2 and 3 (variance 0.04) has no quantile function.
    std::unique_ptr<tarvex::Beta> b(new tarvex::Beta(2.0, 3.0));
    ARTAFit fit(List{0.5}, b.get(), 1, 0);
    expectError([&] { fit.fit_arta_model(); }, "dist", "Not implemented.");
    EXPECT_EQ(b->getAlpha1(), 2.0);
}

TEST(ARTAFit, MarginalWithoutAPositiveFiniteVarianceIsRefusedBeforeFitting) {
    // The map divides by the marginal's variance: a law of a single value
    // (variance 0) would give 0 / 0 everywhere, one whose variance overflows
    // (e^1000 - 1 for a lognormal of sigma^2 1000, Gamma(1 + 2 / 0.001) for
    // a Weibull of shape 0.001) no number either. Refused before anything is
    // inverted or printed; the marginal stays the caller's.
    struct Case {
        const char* name;
        std::shared_ptr<tarvex::Dist> marginal;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"deterministic", std::make_shared<tarvex::Deterministic>(1.0), tarvex::kMsgMarginalVarianceZero},
        {"lognormal sigma 0", std::make_shared<tarvex::Lognormal>(0.0, 0.0), tarvex::kMsgMarginalVarianceZero},
        {"uniform on [1, 1]", std::make_shared<tarvex::Uniform>(1.0, 1.0), tarvex::kMsgMarginalVarianceZero},
        {"normal sd 0", std::make_shared<tarvex::Normal>(2.0, 0.0), tarvex::kMsgMarginalVarianceZero},
        {"geometric p 1", std::make_shared<tarvex::Geometric>(1.0), tarvex::kMsgMarginalVarianceZero},
        {"Johnson SB scale 0", std::make_shared<tarvex::Johnson>(0.0, 1.0, 0.0, 1.0, tarvex::JOHNSON_SB),
         tarvex::kMsgMarginalVarianceZero},
        {"Johnson SU scale 0", std::make_shared<tarvex::Johnson>(0.0, 1.0, 0.0, 1.0, tarvex::JOHNSON_SU),
         tarvex::kMsgMarginalVarianceZero},
        // Variances below the smallest double (about 4e-342 and 3e-400):
        // their skewness was 0 / 0 and decided "no finite variance".
        {"Johnson SB scale 1e-170", std::make_shared<tarvex::Johnson>(0.0, 1.0, 1e-170, 1.0, tarvex::JOHNSON_SB),
         tarvex::kMsgMarginalVarianceZero},
        {"Johnson SU scale 1e-200", std::make_shared<tarvex::Johnson>(0.0, 1.0, 1e-200, 1.0, tarvex::JOHNSON_SU),
         tarvex::kMsgMarginalVarianceZero},
        {"lognormal sigma^2 1000", std::make_shared<tarvex::Lognormal>(0.0, std::sqrt(1000.0)),
         tarvex::kMsgMarginalVarianceNotFinite},
        {"Weibull shape 0.001", std::make_shared<tarvex::Weibull>(0.001, 1.0), tarvex::kMsgMarginalVarianceNotFinite},
        {"exponential rate 1e-200", std::make_shared<tarvex::Exponential>(1e-200),
         tarvex::kMsgMarginalVarianceNotFinite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ARTAFit fit(List{0.5}, c.marginal.get(), 1, 0);
        std::string out;
        testutil::capturing(&out, [&] { expectError([&] { fit.fit_arta_model(); }, "artafit", c.message); });
        EXPECT_EQ(out, "");
    }
}
