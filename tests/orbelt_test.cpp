// Tests of the CAPP and CHEP fit: the range loop with its enlargements and
// printed lines, the inversion, the candidate loop and its ranking, the
// CHEP-to-CAPP fallback and the ownership of the marginal.
//
// Oracles.
// - The marginal T = [[-1, 1], [0, -2]], tau = (0.5, 0.5) is exactly Exp(1)
//   (transform 1/2 2/(2+s) + 1/2 2/((1+s)(2+s)) = 1/(1+s)): two paths of
//   probability 1/2, means 0.5 and 1.5, owning U < 1/2 and U > 1/2, i.e.
//   Z < 0 and Z > 0. By Sheppard's orthant formula the model autocorrelation
//   for base autocorrelation rho is asin(rho) / (2 pi) (m1 - m0)^2 / variance
//   = asin(rho) / (2 pi): the range is [-1/4, 1/4], a target t has the base
//   target sin(2 pi t), and an AR(1) base phi gives asin(phi^k) / (2 pi) at
//   lag k.
// - With rho = 1 the two values of a pair take the same path, with rho = -1
//   the paths of U and 1 - U: the range bounds are
//     hi = (sum_i p_i m_i^2 - mean^2) / variance,
//     lo = (sum_(i,j) m_i m_j |I_i n (1 - I_j)| - mean^2) / variance,
//   I_i the interval of cumulative probabilities of path i (paths by
//   ascending mean). rangeOf below evaluates them for a series canonical
//   form, whose path from start phase i has the probability tau_i and the
//   mean sum_(j >= i) 1 / l_j.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "correlated/arima.h"
#include "correlated/capp.h"
#include "correlated/orbelt.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/trace.h"

using tarvex::ARIMA;
using tarvex::capp;
using tarvex::chep;
using tarvex::CPH;
using tarvex::HyperErlang;
using tarvex::HypoExponential;
using tarvex::Matrix;
using tarvex::Vector;
using testutil::capturing;
using testutil::expectError;
namespace orbelt = tarvex::orbelt;

namespace {

typedef std::vector<double> List;

const double kPi = 3.14159265358979323846;

CPH* twoPhase(double tau0, double tau1) {
    return new CPH(Matrix({{-1, 1}, {0, -2}}), Vector(List{tau0, tau1}, true));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The reachable range of a representation in series canonical form.
std::pair<double, double> rangeOf(const CPH& c) {
    const Matrix T = c.getT();
    const Vector tau = c.getTau();
    const unsigned n = c.getOrder();
    std::vector<std::pair<double, double> > paths;  // (mean, probability)
    for (unsigned i = 0; i < n; ++i) {
        double m = 0.0;
        for (unsigned j = i; j < n; ++j) m += -1.0 / T(j, j);
        paths.emplace_back(m, tau[i]);
    }
    std::sort(paths.begin(), paths.end());
    double mean = 0.0, second = 0.0;
    std::vector<double> a(n), b(n);
    double cumulative = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        mean += paths[i].second * paths[i].first;
        second += paths[i].second * paths[i].first * paths[i].first;
        a[i] = cumulative;
        cumulative += paths[i].second;
        b[i] = cumulative;
    }
    const double variance = c.getVariance();
    double antithetic = 0.0;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            const double overlap = std::min(b[i], 1.0 - a[j]) - std::max(a[i], 1.0 - b[j]);
            if (overlap > 0) antithetic += paths[i].first * paths[j].first * overlap;
        }
    return std::make_pair((antithetic - mean * mean) / variance, (second - mean * mean) / variance);
}

}  // namespace

// ---------------------------------------------------------------------------
// The range loop

TEST(OrbeltFit, UnreachableTargetEnlargesTenTimesThenFails) {
    // tau = (1, 0): Exp(1) + Exp(2), mean 1.5, variance 1 + 1/4. One path at
    // first, so the range is [0, 0]; after the first enlargement (series form
    // of rates 1, 2, 4 with tau (3/4, 1/4, 0), see rangeOf) it is
    // [-0.05, 0.15] by hand:
    //   paths (2, 4) mean 0.75 on [0, 1/4], (1, 2, 4) mean 1.75 on [1/4, 1];
    //   hi = (0.75^2 / 4 + 3 1.75^2 / 4 - 2.25) / 1.25 = 0.15,
    //   lo = (2 (1/4) 0.75 1.75 + (1/2) 1.75^2 - 2.25) / 1.25 = -0.05.
    // A target of 0.9 stays out of reach.
    std::unique_ptr<CPH> m(twoPhase(1, 0));
    std::string out;
    capturing(&out, [&] {
        expectError([&] { orbelt::fit_capp(m.get(), List{0.9}, 1, 0); }, "orbelt", "AC not possible.");
    });
    const std::vector<std::string> l = lines(out);
    ASSERT_EQ(l.size(), 22u) << out;
    const std::regex range("possible autocorrelation for ACPH: \\[(\\S+), (\\S+)\\]");
    std::vector<std::pair<double, double> > ranges;
    for (unsigned i = 0; i < 11; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(l[2 * i], match, range)) << l[2 * i];
        ranges.emplace_back(std::stod(match[1]), std::stod(match[2]));
        EXPECT_EQ(l[2 * i + 1], "desired autocorrelation: [0.9, 0.9]");
    }
    // Printed with six significant digits.
    EXPECT_NEAR(ranges[0].first, 0.0, 1e-12);
    EXPECT_NEAR(ranges[0].second, 0.0, 1e-12);
    EXPECT_NEAR(ranges[1].first, -0.05, 1e-6);
    EXPECT_NEAR(ranges[1].second, 0.15, 1e-6);
    for (const auto& r : ranges) {
        EXPECT_LE(r.first, r.second);
        EXPECT_LT(r.second, 0.9);
    }

    // The caller's object has grown by one phase per enlargement and is back
    // in series form after each; its distribution is the same (1e-10: ten
    // canonical-form rewrites).
    EXPECT_EQ(m->getOrder(), 12u);
    EXPECT_TRUE(m->hasSeriesCF());
    EXPECT_NEAR(m->getMoments(1, 1)[0], 1.5, 1e-10);
    EXPECT_NEAR(m->getVariance(), 1.25, 1e-10);
    // The last range printed is that of the final representation.
    const std::pair<double, double> last = rangeOf(*m);
    EXPECT_NEAR(ranges[10].first, last.first, 1e-5 * std::fabs(last.first));
    EXPECT_NEAR(ranges[10].second, last.second, 1e-5 * std::fabs(last.second));
}

TEST(OrbeltFit, ReachableTargetNeedsNoEnlargement) {
    // Exactly Exp(1): range [-1/4, 1/4] (see the top), so 0.05 is reached at
    // once; its base target is sin(0.1 pi), which the AR(1) fit takes as its
    // coefficient.
    CPH* m = twoPhase(0.5, 0.5);
    std::string out;
    std::unique_ptr<capp> fitted;
    capturing(&out, [&] { fitted.reset(orbelt::fit_capp(m, List{0.05}, 1, 0)); });
    EXPECT_EQ(out,
              "possible autocorrelation for ACPH: [-0.25, 0.25]\n"
              "desired autocorrelation: [0.05, 0.05]\n"
              "Compute base process autocorrelation...\n"
              "Fit ARMA model...\n"
              "ARMA(1,0)...\n");
    // The capp holds the caller's object, not enlarged.
    EXPECT_EQ(fitted->getOrder(), List({2, 1, 0}));
    EXPECT_EQ(m->getOrder(), 2u);
    // Lag 1 is the target; lag 2 is asin(phi^2) / (2 pi) with phi =
    // sin(0.1 pi). The search ends at an interval of 1e-10, the clamped path
    // bounds put phi off by a few 1e-9 (see BaseProcessOfTheExponentialExample),
    // which moves lag 2 by a tenth of that, and the simplex of the AR(1) fit
    // converges far below 1e-8 on its quadratic goal.
    const double phi = std::sin(0.1 * kPi);
    const List ac = fitted->getAutocorrelations(1, 2);
    EXPECT_NEAR(ac[0], 0.05, 1e-8);
    EXPECT_NEAR(ac[1], std::asin(phi * phi) / (2 * kPi), 1e-8);
}

TEST(OrbeltFit, BaseProcessOfTheExponentialExample) {
    // The paths of the example by hand: Exp(2) and Exp(1) + Exp(2), 1/2 each.
    HypoExponential shortPath({2});
    HypoExponential longPath({1, 2});
    const std::vector<std::pair<double, HypoExponential*> > paths = {{0.5, &shortPath}, {0.5, &longPath}};
    const List means = {0.5, 1.5};

    const List base = orbelt::compute_base_process_autocorrelation(1.0, 1.0, paths, means, {0.05, -0.1, 0.0});
    ASSERT_EQ(base.size(), 3u);
    // The path bounds 0 and 1 are clamped by 1e-10, which moves the model
    // autocorrelation by about 1e-9; the inverse map has the slope
    // 2 pi cos(2 pi t) < 6, so the base targets are off by a few 1e-9.
    EXPECT_NEAR(base[0], std::sin(0.1 * kPi), 1e-8);
    EXPECT_NEAR(base[1], std::sin(-0.2 * kPi), 1e-8);
    EXPECT_EQ(base[2], 0.0);
    EXPECT_TRUE(orbelt::orbelt_autocorrelation_cache.empty());

    // The search objective under the state of that inversion, set by hand:
    // the inversion itself leaves the state as it found it.
    EXPECT_TRUE(orbelt::compute_ac_hypo_exp_path.empty());
    orbelt::compute_ac_acph_mean = 1.0;
    orbelt::compute_ac_acph_var = 1.0;
    orbelt::compute_ac_hypo_exp_path = paths;
    orbelt::compute_ac_hypo_exp_path_mean = means;
    orbelt::compute_ac_main_ac = 0.1;
    EXPECT_NEAR(orbelt::eval_autocorrelation(0.5), std::pow(0.1 - std::asin(0.5) / (2 * kPi), 2), 1e-9);
    orbelt::orbelt_autocorrelation_cache.clear();
    orbelt::compute_ac_hypo_exp_path.clear();
    orbelt::compute_ac_hypo_exp_path_mean.clear();

    std::string out;
    std::unique_ptr<ARIMA> arma;
    capturing(&out, [&] { arma.reset(orbelt::fit_baseprocess(1.0, 1.0, paths, means, {0.05}, 1, 1, 0, 0)); });
    ASSERT_EQ(arma->getARCoefficients().size(), 1u);
    EXPECT_NEAR(arma->getARCoefficients()[0], std::sin(0.1 * kPi), 1e-8);
    EXPECT_TRUE(arma->getMACoefficients().empty());
}

TEST(OrbeltFit, AFitLeavesNoStateBehind) {
    // After a CAPP fit, whether it returns or throws, the inversion's state
    // is the one from before it: no pointer to the fit's path distributions
    // (deleted when it ends) remains. The empty order range throws after the
    // inversion.
    HypoExponential before({3.0});
    orbelt::compute_ac_hypo_exp_path = {{1.0, &before}};
    orbelt::compute_ac_hypo_exp_path_mean = {1.0 / 3.0};
    orbelt::compute_ac_acph_mean = 0.25;
    orbelt::compute_ac_acph_var = 0.5;
    orbelt::compute_ac_main_ac = 0.125;
    const auto unchanged = [&] {
        ASSERT_EQ(orbelt::compute_ac_hypo_exp_path.size(), 1u);
        EXPECT_EQ(orbelt::compute_ac_hypo_exp_path[0].second, &before);
        EXPECT_EQ(orbelt::compute_ac_hypo_exp_path_mean, List{1.0 / 3.0});
        EXPECT_EQ(orbelt::compute_ac_acph_mean, 0.25);
        EXPECT_EQ(orbelt::compute_ac_acph_var, 0.5);
        EXPECT_EQ(orbelt::compute_ac_main_ac, 0.125);
        EXPECT_TRUE(orbelt::orbelt_autocorrelation_cache.empty());
    };
    std::string out;
    {
        CPH* marginal = twoPhase(0.5, 0.5);
        std::unique_ptr<capp> fitted;
        capturing(&out, [&] { fitted.reset(orbelt::fit_capp(marginal, List{0.1}, 1, 0)); });
        unchanged();
    }
    {
        std::unique_ptr<CPH> marginal(twoPhase(0.5, 0.5));
        capturing(&out, [&] {
            expectError([&] { orbelt::fit_capp(marginal.get(), List{0.1}, 2, 1, 0, 0); }, "orbelt",
                        "No stationary ARMA model has been found.");
        });
        unchanged();
    }
    orbelt::compute_ac_hypo_exp_path.clear();
    orbelt::compute_ac_hypo_exp_path_mean.clear();
}

TEST(OrbeltFit, RankingCountsTargetsOfZeroByTheirAbsoluteError) {
    // Base targets (sin(0.1 pi), 0, 0): an ARMA(1, 1) meets them (phi = 0
    // and an MA term), an AR(1) cannot (its lag 2 is phi^2). With relative
    // errors every error would be infinite or undefined and the first
    // candidate, the AR(1), would stay.
    HypoExponential shortPath({2});
    HypoExponential longPath({1, 2});
    const std::vector<std::pair<double, HypoExponential*> > paths = {{0.5, &shortPath}, {0.5, &longPath}};
    std::string out;
    std::unique_ptr<ARIMA> arma;
    capturing(&out, [&] {
        arma.reset(orbelt::fit_baseprocess(1.0, 1.0, paths, {0.5, 1.5}, {0.05, 0.0, 0.0}, 1, 1, 0, 1));
    });
    EXPECT_EQ(arma->getMACoefficients().size(), 1u);
    const List a = arma->getAutocorrelations(1, 3);
    // The base target within a few 1e-9 (see above), the simplex far closer.
    EXPECT_NEAR(a[0], std::sin(0.1 * kPi), 1e-8);
    EXPECT_NEAR(a[1], 0.0, 1e-8);
    EXPECT_NEAR(a[2], 0.0, 1e-8);
}

TEST(OrbeltFit, ZeroTargetsGiveAnUncorrelatedBase) {
    // No range is computed, and with the absolute error for targets of 0
    // both the ARMA goal and the ranking drive the base towards white noise
    // (with relative errors every candidate would keep the simplex start,
    // AR sum 0.8). The model autocorrelation is asin(rho_k) / (2 pi), below
    // 1e-4 for |rho_k| below 6e-4.
    CPH* m = twoPhase(0.5, 0.5);
    std::string out;
    std::unique_ptr<capp> fitted;
    capturing(&out, [&] { fitted.reset(orbelt::fit_capp(m, List{0.0, 0.0, 0.0}, 1, 2, 0, 1)); });
    EXPECT_EQ(out,
              "Compute base process autocorrelation...\n"
              "Fit ARMA model...\n"
              "ARMA(1,0)...\n"
              "ARMA(1,1)...\n"
              "ARMA(2,0)...\n"
              "ARMA(2,1)...\n");
    for (double a : fitted->getAutocorrelations(1, 3)) EXPECT_LT(std::fabs(a), 1e-4);
}

TEST(OrbeltFit, ZeroTargetsWithTooManyPathsFailAfterTheBaseFit) {
    // 40 phases, each leading to every later one at rate 1 and absorbed at
    // rate 1: phase i starts 2^(39 - i) paths (one absorption or any later
    // phase), so from phase 0 there are 2^39, more than any path list may
    // hold. With targets of 0 no range is computed; the base process is
    // fitted first (its progress lines), and only the model built on the
    // marginal needs the paths. The failure leaves the marginal with the
    // caller, who deletes it once here.
    const unsigned n = 40;
    Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        T(i, i) = -static_cast<double>(n - i);
        for (unsigned j = i + 1; j < n; ++j) T(i, j) = 1.0;
    }
    List tau(n, 0.0);
    tau[0] = 1.0;
    std::unique_ptr<CPH> m(new CPH(T, Vector(tau, true)));
    std::string out;
    capturing(&out, [&] {
        expectError([&] { orbelt::fit_capp(m.get(), List{0.0, 0.0}, 1, 0); }, "cph",
                    "Too many absorption paths to hold in memory.");
    });
    EXPECT_EQ(out,
              "Compute base process autocorrelation...\n"
              "Fit ARMA model...\n"
              "ARMA(1,0)...\n");
    EXPECT_EQ(m->getOrder(), n);
}

TEST(OrbeltFit, Refusals) {
    // Not acyclic.
    {
        std::unique_ptr<CPH> cyclic(new CPH(Matrix({{-2, 1}, {1, -2}}), Vector(List{1, 0}, true)));
        expectError([&] { orbelt::fit_capp(cyclic.get(), List{0.1}, 1, 0); }, "orbelt",
                    "Acyclic Phase-type distribution expected.");
    }
    // An empty range of orders: the two progress lines, no candidate; the
    // marginal stays the caller's.
    {
        std::unique_ptr<CPH> m(twoPhase(0.5, 0.5));
        std::string out;
        capturing(&out, [&] {
            expectError([&] { orbelt::fit_capp(m.get(), List{0.05}, 2, 1, 0, 0); }, "orbelt",
                        "No stationary ARMA model has been found.");
        });
        EXPECT_EQ(out,
                  "possible autocorrelation for ACPH: [-0.25, 0.25]\n"
                  "desired autocorrelation: [0.05, 0.05]\n"
                  "Compute base process autocorrelation...\n"
                  "Fit ARMA model...\n");
    }
}

TEST(OrbeltFit, TraceOverloadFitsItsAutocorrelations) {
    // Scattered values on a slow cycle: the trace's own lag-1
    // autocorrelation, inside the range [-1/4, 1/4] of the exponential example.
    std::vector<double> values;
    for (unsigned i = 0; i < 400; ++i) values.push_back(1.0 + 0.05 * std::sin(0.3 * i) + ((i * 7919) % 13) / 13.0);
    tarvex::Trace trace(values);
    const List targets = trace.getAutocorrelations(1, 1);
    ASSERT_LT(std::fabs(targets[0]), 0.25);
    CPH* m = twoPhase(0.5, 0.5);
    std::string out;
    std::unique_ptr<capp> fitted;
    capturing(&out, [&] { fitted.reset(orbelt::fit_capp(m, &trace, 1, 1, 0)); });
    EXPECT_EQ(std::count(out.begin(), out.end(), '('), 1) << out;
    EXPECT_NE(out.find("ARMA(1,0)...\n"), std::string::npos);
    EXPECT_NEAR(fitted->getAutocorrelations(1, 1)[0], targets[0], 1e-8);
}

// ---------------------------------------------------------------------------
// CHEP

TEST(OrbeltFit, ChepWithinItsRange) {
    // Branches given in the wrong order: Erlang(3, 1) with 0.4, Exp(1) with
    // 0.6; sorted, the paths are means 1 (0.6, on [0, 0.6]) and 3 (0.4).
    // mean 1.8, E[X^2] = 0.6 2 + 0.4 12 = 6, variance 2.76;
    //   hi = (0.6 + 0.4 9 - 3.24) / 2.76 = 0.347826...,
    //   lo = (0.2 1 + 2 0.4 3 + 0 - 3.24) / 2.76 = -0.231884...
    HyperErlang* h = new HyperErlang({3, 1}, {1, 1}, {0.4, 0.6});
    std::string out;
    std::unique_ptr<capp> fitted;
    capturing(&out, [&] { fitted.reset(orbelt::fit_chep(h, List{0.1}, 1, 0)); });
    EXPECT_EQ(out,
              "possible autocorrelation for HErD: [-0.231884, 0.347826]\n"
              "desired autocorrelation: [0.1, 0.1]\n"
              "Compute base process autocorrelation...\n"
              "Fit ARMA model...\n"
              "ARMA(1,0)...\n");
    chep* c = dynamic_cast<chep*>(fitted.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getType(), tarvex::CHEP_TYPE_1);
    // It holds the caller's hyper-Erlang, sorted.
    EXPECT_EQ(h->getPhases(), std::vector<unsigned>({1, 3}));
    EXPECT_NEAR(c->getAutocorrelations(1, 1)[0], 0.1, 1e-8);
}

TEST(OrbeltFit, ChepFallsBackToACappOutsideItsRange) {
    // 0.4 lies beyond the hyper-Erlang's 0.347826: a CAPP on the series
    // canonical form, whose first range is the same; one enlargement of that
    // form reaches 0.4.
    std::unique_ptr<HyperErlang> h(new HyperErlang({3, 1}, {1, 1}, {0.4, 0.6}));
    std::string out;
    std::unique_ptr<capp> fitted;
    capturing(&out, [&] { fitted.reset(orbelt::fit_chep(h.get(), List{0.4}, 1, 0)); });
    const std::vector<std::string> l = lines(out);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0], "possible autocorrelation for HErD: [-0.231884, 0.347826]");
    EXPECT_EQ(l[1], "desired autocorrelation: [0.4, 0.4]");
    EXPECT_EQ(l[2], "possible autocorrelation for ACPH: [-0.231884, 0.347826]");
    EXPECT_EQ(l[3], "desired autocorrelation: [0.4, 0.4]");
    EXPECT_EQ(l[4].rfind("possible autocorrelation for ACPH: [", 0), 0u);
    EXPECT_EQ(fitted->getProcessType(), tarvex::PROCESS_CAPP);
    EXPECT_EQ(dynamic_cast<chep*>(fitted.get()), nullptr);
    EXPECT_NEAR(fitted->getAutocorrelations(1, 1)[0], 0.4, 1e-8);
    // Its marginal is the hyper-Erlang's law, mean 1.8 and variance 2.76.
    EXPECT_NEAR(fitted->getMoments(1, 1)[0], 1.8, 1e-12);
    // The hyper-Erlang stays with the caller (deleted here).
    EXPECT_EQ(h->getBranches(), 2u);
}

TEST(OrbeltFit, ChepOfAZeroRateBranchLeavesTheMarginalWithTheCaller) {
    // The hyper-Erlang family accepts a zero rate, whose branch has an
    // infinite mean: the marginal has no finite variance, which the fit
    // refuses before anything else; the refusal comes before the chep would
    // own (and on failure free) the hyper-Erlang, so the caller's object
    // survives it, and nothing is printed.
    std::unique_ptr<HyperErlang> h(new HyperErlang({1, 1}, {0, 1}, {0.5, 0.5}));
    std::string out;
    capturing(&out, [&] {
        expectError([&] { orbelt::fit_chep(h.get(), List{0.1}, 1, 0); }, "orbelt",
                    tarvex::kMsgMarginalVarianceNotFinite);
    });
    EXPECT_EQ(h->getRates().size(), 2u);
    EXPECT_EQ(out, "");
}
