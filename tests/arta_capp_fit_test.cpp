// Tests of the fitting dispatcher: the model class chosen by the marginal,
// the refusals, and who owns what afterwards (the sanitizer build reports
// every object left behind or freed twice).
//
// Oracles by hand, with the bounds of the reachable range
//   hi = (sum_i p_i m_i^2 - mean^2) / variance   (base autocorrelation 1),
//   lo = (sum_(i,j) m_i m_j |I_i n (1 - I_j)| - mean^2) / variance   (-1),
// paths by ascending mean m_i with probabilities p_i on the intervals I_i.
// Hyper-exponential rates (1, 2), probabilities (0.3, 0.7): mean 0.65,
// E[X^2] = 0.3 2 + 0.7 2 / 4 = 0.95, variance 0.5275.
// - As a hyper-Erlang: paths Exp(2) (0.7, on [0, 0.7]) and Exp(1) (0.3):
//   hi = (0.7 / 4 + 0.3 - 0.4225) / 0.5275 = 0.0995261,
//   lo = (0.4 / 4 + 2 0.3 0.5 + 0 - 0.4225) / 0.5275 = -0.042654.
// - In series canonical form, rates 1 and 2: since Exp(1) is Exp(2) or
//   Exp(1) + Exp(2) in halves, the paths are Exp(2) with 0.85 (mean 0.5) and
//   Exp(1) + Exp(2) with 0.15 (mean 1.5):
//   hi = (0.85 / 4 + 0.15 2.25 - 0.4225) / 0.5275 = 0.241706,
//   lo = (0.7 / 4 + 2 0.15 0.5 1.5 - 0.4225) / 0.5275 = -0.042654.
// Uniform marginal: the ARTA map is (6 / pi) asin(rho / 2), so a target r
// has the base coefficient 2 sin(pi r / 6).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arta.h"
#include "correlated/arta_capp_fit.h"
#include "correlated/capp.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/process.h"
#include "process/trace.h"

using tarvex::ARTA;
using tarvex::CPH;
using tarvex::Dist;
using tarvex::Matrix;
using tarvex::Process;
using tarvex::Vector;
using testutil::capturing;
using testutil::expectError;

namespace {

typedef std::vector<double> List;

const double kPi = 3.14159265358979323846;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TEST(FitDispatcher, OnePhaseCphGivesAnArtaWithAnExponentialMarginal) {
    // T = (-2): an ARTA over its own exponential law of rate 2; the caller's
    // CPH is untouched and still the caller's. A target of 0 has the base
    // target 0, so no correlation integral is needed.
    std::unique_ptr<CPH> m(new CPH(Matrix({{-2}}), Vector(List{1}, true)));
    std::unique_ptr<Process> fitted;
    std::string out;
    capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(m.get(), List{0.0}, 1, 0)); });
    ASSERT_EQ(fitted->getProcessType(), tarvex::PROCESS_ARTA);
    ARTA* arta = static_cast<ARTA*>(fitted.get());
    const tarvex::Exponential* e = dynamic_cast<const tarvex::Exponential*>(arta->getDistribution());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getRate(), 2.0);
    EXPECT_EQ(m->getOrder(), 1u);
    EXPECT_EQ(m->getMoments(1, 1)[0], 0.5);
    fitted.reset();
    // Still usable after the model is gone.
    EXPECT_EQ(m->getT()(0, 0), -2.0);
}

TEST(FitDispatcher, PhaseTypeRefusals) {
    // A cyclic chain that is a valid representation, a start vector that
    // sums to 1/2, and no marginal at all.
    std::unique_ptr<CPH> cyclic(new CPH(Matrix({{-2, 1}, {1, -2}}), Vector(List{1, 0}, true)));
    expectError([&] { tarvex::fit_arta_chep_capp(cyclic.get(), List{0.1}, 1, 0); }, "arta_capp_fit",
                "Not an acyclic PH distribution!");
    std::unique_ptr<CPH> invalid(new CPH(Matrix({{-1, 1}, {0, -2}}), Vector(List{0.25, 0.25}, true)));
    expectError([&] { tarvex::fit_arta_chep_capp(invalid.get(), List{0.1}, 1, 0); }, "arta_capp_fit",
                "Not a valid PH distribution!");
    expectError([] { tarvex::fit_arta_chep_capp(static_cast<CPH*>(nullptr), List{0.1}, 1, 0); }, "arta_capp_fit",
                "No marginal distribution.");
    expectError([] { tarvex::fit_arta_chep_capp(static_cast<Dist*>(nullptr), List{0.1}, 1, 0); }, "arta_capp_fit",
                "No marginal distribution.");
}

TEST(FitDispatcher, HyperExponentialWithinItsRangeGivesAChep) {
    std::unique_ptr<tarvex::HyperExponential> h(new tarvex::HyperExponential({1, 2}, {0.3, 0.7}));
    std::unique_ptr<Process> fitted;
    std::string out;
    capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(h.get(), List{0.05}, 1, 0)); });
    EXPECT_EQ(firstLine(out), "possible autocorrelation for HErD: [-0.042654, 0.0995261]");
    ASSERT_EQ(fitted->getProcessType(), tarvex::PROCESS_CHEP);
    // The chep's own hyper-Erlang: one phase per branch, branches sorted by
    // ascending mean.
    const std::string text = fitted->toString(tarvex::FORMAT_INI);
    EXPECT_NE(text.find("distribution = hypererlang\nbranches = 2\nphases = 1 1 \n"
                        "rates = 2.000000 1.000000 \nprob = 0.700000 0.300000 \n"),
              std::string::npos)
        << text;
    EXPECT_NEAR(fitted->getAutocorrelations(1, 1)[0], 0.05, 1e-8);
    // The caller's distribution is its own and unchanged.
    EXPECT_EQ(h->getRates(), List({1, 2}));
}

TEST(FitDispatcher, HyperExponentialOutsideItsRangeGivesACapp) {
    // 0.15 is beyond the hyper-Erlang's 0.0995 but within the series form's
    // 0.2417: a CAPP without enlargement. The hyper-Erlang built for the fit
    // is gone (the sanitizer build would report it).
    std::unique_ptr<tarvex::HyperExponential> h(new tarvex::HyperExponential({1, 2}, {0.3, 0.7}));
    std::unique_ptr<Process> fitted;
    std::string out;
    capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(h.get(), List{0.15}, 1, 0)); });
    std::istringstream in(out);
    std::string l0, l1, l2, l3;
    std::getline(in, l0);
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    EXPECT_EQ(l0, "possible autocorrelation for HErD: [-0.042654, 0.0995261]");
    EXPECT_EQ(l1, "desired autocorrelation: [0.15, 0.15]");
    EXPECT_EQ(l2, "possible autocorrelation for ACPH: [-0.042654, 0.241706]");
    EXPECT_EQ(l3, "desired autocorrelation: [0.15, 0.15]");
    ASSERT_EQ(fitted->getProcessType(), tarvex::PROCESS_CAPP);
    EXPECT_EQ(static_cast<tarvex::capp*>(fitted.get())->getOrder()[0], 2.0);
    EXPECT_NEAR(fitted->getAutocorrelations(1, 1)[0], 0.15, 1e-8);
}

TEST(FitDispatcher, FailingChepFitLeavesNothingBehind) {
    // A zero rate passes the hyper-exponential family, but its branch has an
    // infinite mean and the marginal no finite variance: the fit fails, and
    // the hyper-Erlang built for it is deleted once.
    std::unique_ptr<tarvex::HyperExponential> h(new tarvex::HyperExponential({0, 1}, {0.5, 0.5}));
    std::string out;
    capturing(&out, [&] {
        expectError([&] { tarvex::fit_arta_chep_capp(h.get(), List{0.1}, 1, 0); }, "orbelt",
                    tarvex::kMsgMarginalVarianceNotFinite);
    });
}

TEST(FitDispatcher, HypoExponentialGivesACapp) {
    // Exp(1) + Exp(2) as a CPH of its own: one path, then after one
    // enlargement the range [-0.05, 0.15] (worked out in orbelt_test), which
    // holds 0.1. The caller keeps its distribution; a target beyond reach
    // fails and leaves no CPH behind.
    std::unique_ptr<tarvex::HypoExponential> h(new tarvex::HypoExponential({1, 2}));
    std::unique_ptr<Process> fitted;
    std::string out;
    capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(h.get(), List{0.1}, 1, 0)); });
    ASSERT_EQ(fitted->getProcessType(), tarvex::PROCESS_CAPP);
    EXPECT_EQ(static_cast<tarvex::capp*>(fitted.get())->getOrder()[0], 3.0);
    EXPECT_NEAR(fitted->getAutocorrelations(1, 1)[0], 0.1, 1e-8);
    EXPECT_NEAR(fitted->getMoments(1, 1)[0], 1.5, 1e-12);
    capturing(&out, [&] {
        expectError([&] { tarvex::fit_arta_chep_capp(h.get(), List{0.9}, 1, 0); }, "orbelt", "AC not possible.");
    });
}

TEST(FitDispatcher, FamiliesWithoutQuantileAreRefusedAtOnce) {
    // Refused before any fit, also for targets that need no quantile; the
    // caller keeps the distribution.
    struct Case {
        std::unique_ptr<Dist> dist;
        std::string keyword;
    };
    Case cases[] = {
        {std::unique_ptr<Dist>(new tarvex::Deterministic(1.0)), "deterministic"},
        {std::unique_ptr<Dist>(new tarvex::Beta(2, 3)), "beta"},
        {std::unique_ptr<Dist>(new tarvex::PearsonV(3, 1)), "pearsonV"},
        {std::unique_ptr<Dist>(new tarvex::PearsonVI(2, 3, 1)), "pearsonVI"},
        {std::unique_ptr<Dist>(new tarvex::HypoGeometric({0.5, 0.25})), "hypogeometric"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        for (const List& targets : {List{0.1}, List{0.0}}) {
            std::string out;
            capturing(&out, [&] {
                expectError([&] { tarvex::fit_arta_chep_capp(c.dist.get(), targets, 1, 0); }, "arta_capp_fit",
                            "No ARTA fit for a " + c.keyword + " marginal: the family has no quantile function.");
            });
            EXPECT_EQ(out, "");
        }
    }
}

TEST(FitDispatcher, OtherFamiliesGiveAnArtaOwningTheMarginal) {
    tarvex::Uniform* u = new tarvex::Uniform(0, 1);
    std::unique_ptr<Process> fitted;
    std::string out;
    capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(u, List{0.3}, 1, 0)); });
    ASSERT_EQ(fitted->getProcessType(), tarvex::PROCESS_ARTA);
    ARTA* arta = static_cast<ARTA*>(fitted.get());
    EXPECT_EQ(arta->getDistribution(), u);
    // The search ends at 1e-10, the simplex far below 1e-6.
    EXPECT_NEAR(arta->getBaseProcess()->getARCoefficients()[0], 2 * std::sin(kPi * 0.3 / 6), 1e-6);
}

TEST(FitDispatcher, TraceFormsWithSingleOrdersFitOneCandidate) {
    // The trace's own lag-1 autocorrelation as the target, and exactly one
    // ARMA(1, 0) candidate, for both marginal kinds.
    std::vector<double> values;
    for (unsigned i = 0; i < 300; ++i) values.push_back(1.0 + ((i * 7919) % 13) / 13.0 + 0.2 * ((i / 3) % 2));
    tarvex::Trace trace(values);
    const double target = trace.getAutocorrelations(1, 1)[0];
    {
        std::unique_ptr<CPH> m(new CPH(Matrix({{-1, 1}, {0, -2}}), Vector(List{0.5, 0.5}, true)));
        ASSERT_LT(std::fabs(target), 0.25);
        std::unique_ptr<Process> fitted;
        std::string out;
        capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(m.get(), &trace, 1, 1, 0)); });
        m.release();  // the capp's now
        EXPECT_EQ(out.find("ARMA("), out.rfind("ARMA(")) << out;
        EXPECT_NE(out.find("ARMA(1,0)..."), std::string::npos);
        EXPECT_NEAR(fitted->getAutocorrelations(1, 1)[0], target, 1e-8);
    }
    {
        std::unique_ptr<Process> fitted;
        std::string out;
        capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(new tarvex::Normal(0, 1), &trace, 1, 1, 0)); });
        ASSERT_EQ(fitted->getProcessType(), tarvex::PROCESS_ARTA);
        EXPECT_EQ(out.find("ARMA("), out.rfind("ARMA(")) << out;
        // A normal marginal maps the base autocorrelation to itself.
        EXPECT_NEAR(static_cast<ARTA*>(fitted.get())->getBaseProcess()->getARCoefficients()[0], target, 1e-6);
    }
}

TEST(FitDispatcher, HyperExponentialProbabilitiesOutsideTheHyperErlangTolerance) {
    // Probabilities (0.3, 0.701) sum to 1.001: within the hyper-exponential
    // family's sum tolerance of 0.005, beyond the hyper-Erlang's 1e-5. The
    // hyper-Erlang marginal is refused when it is built, before any range is
    // computed, and the caller keeps its distribution.
    std::unique_ptr<tarvex::HyperExponential> h(new tarvex::HyperExponential({1, 2}, {0.3, 0.701}));
    std::string out;
    capturing(&out, [&] {
        expectError([&] { tarvex::fit_arta_chep_capp(h.get(), List{0.05}, 1, 0); }, "dist",
                    "Invalid parameters for Hyper-Erlang distribution.");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(h->getProbabilities(), List({0.3, 0.701}));
}

TEST(FitDispatcher, TargetsThatAreNotNumbersAreRefused) {
    // A trace of N values has autocorrelations up to lag N - 2 (the divisor
    // N - k - 1 is 0 at lag N - 1), and a constant trace none at all (its
    // variance is 0). Either is refused before a fit, and the caller keeps
    // its marginal.
    tarvex::Trace four(List{1, 2, 3, 4});
    tarvex::Trace constant(List{2, 2, 2, 2, 2});
    std::unique_ptr<CPH> cph(new CPH(Matrix({{-1, 1}, {0, -2}}), Vector(List{0.5, 0.5}, true)));
    std::unique_ptr<Dist> uniform(new tarvex::Uniform(0, 1));
    const char* const tooShort = "The trace is too short for the number of autocorrelation lags.";
    const char* const notFinite = "The target autocorrelations must be finite numbers.";
    std::string out;
    capturing(&out, [&] {
        expectError([&] { tarvex::fit_arta_chep_capp(cph.get(), &four, 3, 1, 0); }, "arta_capp_fit", tooShort);
        expectError([&] { tarvex::fit_arta_chep_capp(uniform.get(), &four, 30, 1, 0); }, "arta_capp_fit", tooShort);
        expectError([&] { tarvex::fit_arta_chep_capp(cph.get(), &constant, 1, 1, 0); }, "arta_capp_fit", notFinite);
        expectError([&] { tarvex::fit_arta_chep_capp(uniform.get(), &constant, 1, 1, 0); }, "arta_capp_fit",
                    notFinite);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        expectError([&] { tarvex::fit_arta_chep_capp(uniform.get(), List{0.1, nan}, 1, 0); }, "arta_capp_fit",
                    notFinite);
        expectError([&] { tarvex::fit_arta_chep_capp(cph.get(), List{std::numeric_limits<double>::infinity()}, 1, 0); },
                    "arta_capp_fit", notFinite);
        // No targets at all: from an empty list or from 0 lags of a trace.
        const char* const none = "At least one autocorrelation to fit is needed.";
        expectError([&] { tarvex::fit_arta_chep_capp(cph.get(), List{}, 1, 0); }, "arta_capp_fit", none);
        expectError([&] { tarvex::fit_arta_chep_capp(uniform.get(), List{}, 1, 0); }, "arta_capp_fit", none);
        expectError([&] { tarvex::fit_arta_chep_capp(uniform.get(), &four, 0, 1, 0); }, "arta_capp_fit", none);
    });
    EXPECT_EQ(out, "");
    // Lag 2 of four values is the last one there is: a fit runs.
    std::unique_ptr<Process> fitted;
    capturing(&out, [&] { fitted.reset(tarvex::fit_arta_chep_capp(uniform.get(), &four, 2, 1, 0)); });
    uniform.release();  // the ARTA's now
    EXPECT_EQ(fitted->getProcessType(), tarvex::PROCESS_ARTA);
}
