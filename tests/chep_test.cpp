// Tests of the CHEP process: branch order, the type encodings of both written
// forms and their readers, the autocorrelations of both types, the joint
// moments and summary, and the variates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arta.h"
#include "correlated/capp.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical.h"
#include "library_test_util.h"
#include "models/load_process.h"
#include "normal_pair_quadrature.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/process.h"
#include "process/trace.h"
#include "test_util.h"

using tarvex::ARIMA;
using tarvex::capp;
using tarvex::chep;
using tarvex::Config;
using tarvex::HyperErlang;
using tarvex::XMLConfig;
using testutil::erlangQuantileFromTail;
using testutil::expectError;
using testutil::meanAndLag1;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const double kPi = 3.14159265358979323846;

ARIMA* ar1(double phi) { return new ARIMA({phi}, {}, 0.0, 0.0, 1.0, 0.0, ""); }

std::string document(const std::string& root, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<" + root + ">\n" + body + "</" + root + ">\n";
}

// Branches given in descending order of mean: (3 phases, rate 1, mean 3)
// before (1 phase, rate 2, mean 0.5).
HyperErlang* descending() { return new HyperErlang({3, 1}, {1.0, 2.0}, {0.4, 0.6}); }

// The same distribution with its branches in ascending order of mean.
const char* const kSortedText =
    "model = chep\n"
    "distribution = hypererlang\n"
    "branches = 2\n"
    "phases = 1 3 \n"
    "rates = 2.000000 1.000000 \n"
    "prob = 0.600000 0.400000 \n"
    "order = 0, 0\n"
    "arma_mean = 0\n"
    "arma_variance = 1\n"
    "\n";

TEST(Chep, BranchesAreSortedByMean) {
    chep model(descending(), new ARIMA(), tarvex::CHEP_TYPE_1);
    EXPECT_EQ(model.getProcessType(), tarvex::PROCESS_CHEP);
    EXPECT_EQ(model.getProcessTypeString(), "CHEP");
    // n is the total number of phases.
    EXPECT_EQ(model.getProcessDescription(), "CHEP(4,0,0)");
    EXPECT_EQ(model.getType(), tarvex::CHEP_TYPE_1);
    EXPECT_EQ(model.toString(tarvex::FORMAT_INI), kSortedText);

    // The paths follow the sorted order: the rho = 1 autocorrelation is
    // (sum p_b m_b^2 - mean^2) / variance only when probabilities and means
    // stay paired; here mean 0.6 * 0.5 + 0.4 * 3 = 1.5, E[X^2] = 0.6 * 2/4 +
    // 0.4 * 12 = 5.1 (Erlang: k (k + 1) / r^2), variance 2.85, and
    // sum p_b m_b^2 = 0.15 + 3.6 = 3.75.
    std::unique_ptr<HyperErlang> sorted(new HyperErlang({1, 3}, {2.0, 1.0}, {0.6, 0.4}));
    std::vector<std::pair<double, tarvex::HypoExponential*> > paths = {
        {0.6, new tarvex::HypoExponential({2.0})}, {0.4, new tarvex::HypoExponential({1.0, 1.0, 1.0})}};
    EXPECT_NEAR(capp::compute_autocorrelation(1.5, 2.85, {1.0}, paths, {0.5, 3.0})[0], (3.75 - 2.25) / 2.85, 1e-12);
    for (auto& p : paths) delete p.second;

    // Loads sort as well.
    TempDir dir;
    writeFile(dir.file("m"), "model = chep\ndistribution = hypererlang\nbranches = 2\nphases = 3 1\n"
                             "rates = 1 2\nprob = 0.4 0.6\n");
    chep loaded(dir.file("m"), tarvex::FORMAT_INI);
    EXPECT_EQ(loaded.toString(tarvex::FORMAT_INI), kSortedText);
}

TEST(ChepFiles, TypeEncodingsWritten) {
    chep model(descending(), ar1(0.5), tarvex::CHEP_TYPE_1);
    std::unique_ptr<HyperErlang> sorted(new HyperErlang({1, 3}, {2.0, 1.0}, {0.6, 0.4}));
    // The base after rescaling: 1 - 0.25 = 0.75.
    std::unique_ptr<ARIMA> base(new ARIMA({0.5}, {}, 0.0, 0.0, 0.75, 0.0, ""));
    const std::string dist = sorted->toString(tarvex::FORMAT_XML);
    const std::string arima = base->toString(tarvex::FORMAT_XML);
    const std::string ph = sorted->asCPH().toString(tarvex::FORMAT_XML);

    EXPECT_EQ(model.toString(tarvex::FORMAT_XML),
              "<chep>\n" + dist + arima + "</chep>\n<capp>\n" + ph + arima + "</capp>\n");
    const std::string text = model.toString(tarvex::FORMAT_INI);
    EXPECT_EQ(text, "model = chep\n" + sorted->toString(tarvex::FORMAT_INI) +
                        "order = 1, 0\nar = 0.5 \narma_mean = 0\narma_variance = 0.75\n\n");
    model.setType(tarvex::CHEP_TYPE_2);
    EXPECT_EQ(model.getType(), tarvex::CHEP_TYPE_2);
    EXPECT_EQ(model.toString(tarvex::FORMAT_XML), "<chep>\n" + dist + arima + "<type>2</type>\n</chep>\n");
    EXPECT_EQ(model.toString(tarvex::FORMAT_INI), text + "type = type2\n");

    expectError([&] { model.toString(static_cast<tarvex::format>(2)); }, "capp",
                "Output format not supported for CHEPs.");
    TempDir dir;
    writeFile(dir.file("keep"), "keep\n");
    expectError([&] { model.save(dir.file("keep"), static_cast<tarvex::format>(2)); }, "capp",
                "Output format not supported for CHEPs.");
    EXPECT_EQ(testutil::readFile(dir.file("keep")), "keep\n");
}

TEST(ChepFiles, TypeEncodingsRead) {
    const std::string he = "distribution = hypererlang\nbranches = 1\nphases = 2\nrates = 1\nprob = 1\n";
    struct TextCase {
        std::string extra;
        tarvex::chep_type type;
    };
    const std::vector<TextCase> text = {{"", tarvex::CHEP_TYPE_1},
                                        {"type = type2\n", tarvex::CHEP_TYPE_2},
                                        {"type = 2\n", tarvex::CHEP_TYPE_1},
                                        {"type = Type2\n", tarvex::CHEP_TYPE_1}};
    TempDir dir;
    for (const TextCase& c : text) {
        SCOPED_TRACE(c.extra);
        writeFile(dir.file("m"), "model = chep\n" + he + c.extra);
        Config config(dir.file("m"));
        chep model(&config);
        EXPECT_EQ(model.getType(), c.type);
        // The parameter set is not changed.
        EXPECT_EQ(config.getValue("model"), "chep");
    }

    std::unique_ptr<HyperErlang> d(new HyperErlang({2}, {1.0}, {1.0}));
    const std::string body = "<chep>\n" + d->toString(tarvex::FORMAT_XML) + ARIMA().toString(tarvex::FORMAT_XML);
    struct XmlCase {
        std::string extra;
        tarvex::chep_type type;
    };
    const std::vector<XmlCase> xml = {{"", tarvex::CHEP_TYPE_1},
                                      {"<type>2</type>\n", tarvex::CHEP_TYPE_2},
                                      // The number 2 in another spelling is 2.
                                      {"<type>02</type>\n", tarvex::CHEP_TYPE_2},
                                      {"<type>+2</type>\n", tarvex::CHEP_TYPE_2},
                                      {"<type>1</type>\n", tarvex::CHEP_TYPE_1},
                                      {"<type>3</type>\n", tarvex::CHEP_TYPE_1}};
    for (const XmlCase& c : xml) {
        SCOPED_TRACE(c.extra);
        writeFile(dir.file("m.xml"), document("tarvex", body + c.extra + "</chep>\n"));
        chep model(dir.file("m.xml"), tarvex::FORMAT_XML);
        EXPECT_EQ(model.getType(), c.type);
    }
    // The type element holds a whole number: a word there is refused, not
    // read as type 1.
    for (const char* word : {"type2", "2x", "2.0"}) {
        SCOPED_TRACE(word);
        writeFile(dir.file("m.xml"), document("tarvex", body + "<type>" + word + "</type>\n</chep>\n"));
        expectError([&] { chep model(dir.file("m.xml"), tarvex::FORMAT_XML); }, "process",
                    std::string("The entry '") + word + "' of type is not a whole number.");
    }
}

TEST(ChepFiles, RoundTripsAndSixDecimalProbabilities) {
    // Probabilities written with six decimals (0.333333 three times sums to
    // 0.999999) read back through the hyper-Erlang XML reader, which accepts
    // sums within 1e-5 of 1; the model factory reads the chep element of the
    // document, the CAPP reader its capp element.
    const std::vector<std::vector<double> > probabilities = {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.7, 0.2, 0.1}};
    TempDir dir;
    for (const std::vector<double>& p : probabilities) {
        SCOPED_TRACE(testing::PrintToString(p));
        chep model(new HyperErlang({1, 2, 3}, {4.0, 2.0, 1.0}, p), ar1(0.4), tarvex::CHEP_TYPE_1);
        model.save(dir.file("m.xml"), tarvex::FORMAT_XML);
        chep loaded(dir.file("m.xml"), tarvex::FORMAT_XML);
        // Written again, the six-decimal form reads back unchanged.
        loaded.save(dir.file("again.xml"), tarvex::FORMAT_XML);
        EXPECT_EQ(chep(dir.file("again.xml"), tarvex::FORMAT_XML).toString(tarvex::FORMAT_XML),
                  loaded.toString(tarvex::FORMAT_XML));
        // The probabilities moved by at most 5e-7: so do the autocorrelations,
        // by a few times that.
        const std::vector<double> original = model.getAutocorrelations(1, 3);
        const std::vector<double> reread = loaded.getAutocorrelations(1, 3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(reread[k], original[k], 1e-5);

        XMLConfig xml(dir.file("m.xml"));
        std::unique_ptr<tarvex::Process> any(tarvex::load_process(&xml));
        EXPECT_EQ(any->getProcessType(), tarvex::PROCESS_CHEP);

        capp asCapp(dir.file("m.xml"), tarvex::FORMAT_XML);
        EXPECT_EQ(asCapp.getProcessDescription(), "CAPP(6,1,0)");
        // The same paths (probabilities with ten digits, Erlang branches): the
        // same autocorrelations up to the rounding to ten digits.
        const std::vector<double> a = asCapp.getAutocorrelations(1, 3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], original[k], 1e-9);

        model.save(dir.file("m.chep"), tarvex::FORMAT_INI);
        chep text(dir.file("m.chep"), tarvex::FORMAT_INI);
        EXPECT_EQ(text.toString(tarvex::FORMAT_INI), model.toString(tarvex::FORMAT_INI));
    }
}

TEST(ChepFiles, ReadErrors) {
    const std::string he = "distribution = hypererlang\nbranches = 1\nphases = 2\nrates = 1\nprob = 1\n";
    struct TextCase {
        std::string text;
        std::string module;
        std::string message;
    };
    const std::vector<TextCase> text = {
        {"model = chep\n", "capp", "CHEP requires Hyper-Erlang distribution."},
        {"model = chep\ndistribution = exponential\nrate = 2\n", "capp", "CHEP requires Hyper-Erlang distribution."},
        {"model = capp\n" + he, "capp", "Not an CHEP model."},
        {"model = chep\ndistribution = nonsense\n", "dist", "Unknown distribution"},
    };
    TempDir dir;
    for (const TextCase& c : text) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("m"), c.text);
        expectError([&] { chep m(dir.file("m"), tarvex::FORMAT_INI); }, c.module, c.message);
    }

    std::unique_ptr<HyperErlang> d(new HyperErlang({2}, {1.0}, {1.0}));
    const std::string dist = d->toString(tarvex::FORMAT_XML);
    const std::string arima = ARIMA().toString(tarvex::FORMAT_XML);
    const std::string expo = "<dist>\n<expodist>\n<mean>0.5</mean>\n</expodist>\n</dist>\n";
    struct XmlCase {
        std::string text;
        std::string message;
    };
    const std::vector<XmlCase> xml = {
        {document("model", "<chep>\n" + dist + arima + "</chep>\n"), "Not a CHEP."},
        {document("tarvex", "<capp>\n</capp>\n"), "Not a CHEP."},
        {document("tarvex", "<chep>\n" + dist + "</chep>\n"), "Invalid CHEP."},
        {document("tarvex", "<chep>\n" + arima + "</chep>\n"), "Invalid CHEP."},
        {document("tarvex", "<chep>\n" + expo + arima + "</chep>\n"), "Invalid CHEP."},
    };
    for (const XmlCase& c : xml) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("m.xml"), c.text);
        XMLConfig config(dir.file("m.xml"));
        expectError([&] { chep m(&config); }, "capp", c.message);
    }
}

// ---------------------------------------------------------------------------
// Statistics

TEST(Chep, Type1AutocorrelationIsThatOfTheCapp) {
    // One Exp branch of rate 2 (mean 0.5) and one of rate 2/3 (mean 1.5),
    // probability 1/2 each: mean 1, E[X^2] = 0.5 * 2/4 + 0.5 * 2 * 9/4 = 2.5,
    // variance 1.5. Two equiprobable paths (see capp_test.cpp):
    // asin(rho)/(2 pi) (m1 - m0)^2 / variance = asin(rho) / (2 pi) / 1.5;
    // the clamping of the outermost bounds moves it by about 1e-9.
    const double phi = 0.7;
    chep model(new HyperErlang({1, 1}, {2.0, 2.0 / 3.0}, {0.5, 0.5}), ar1(phi), tarvex::CHEP_TYPE_1);
    const std::vector<double> ac = model.getAutocorrelations(0, 3);
    ASSERT_EQ(ac.size(), 4u);
    EXPECT_EQ(ac[0], 1.0);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(ac[k], std::asin(std::pow(phi, k)) / (2 * kPi) / 1.5, 5e-9) << k;

    // One branch: no correlation (up to the clamping).
    chep single(new HyperErlang({3}, {2.0}, {1.0}), ar1(0.9), tarvex::CHEP_TYPE_1);
    for (double r : single.getAutocorrelations(1, 3)) EXPECT_NEAR(r, 0.0, 1e-8);

    // Joint moments of type 1 over the Erlang paths: E[X_t X_(t+1)] =
    // mean^2 + variance * rho_X(1).
    const tarvex::Matrix jm = model.getJointMoments(1, 1);
    EXPECT_NEAR(jm(0, 0), 1.0 + 1.5 * ac[1], 1e-8);
}

// The type-2 autocorrelation by an independent quadrature: the trapezoid rule
// with step 0.02 on [-10, 10]^2 (for these smooth, rapidly decaying
// integrands far more accurate than the Romberg tolerance).
double type2Reference(const std::vector<unsigned>& phases, const std::vector<double>& rates,
                      const std::vector<double>& probs, double rho) {
    const int n = 1000;
    const double h = 20.0 / n;
    const std::size_t branches = phases.size();
    std::vector<std::vector<double> > q(branches, std::vector<double>(n + 1));
    std::vector<double> x(n + 1), w(n + 1);
    for (int i = 0; i <= n; ++i) {
        x[i] = -10 + i * h;
        w[i] = (i == 0 || i == n) ? 0.5 * h : h;
        const double tail = 0.5 * std::erfc(x[i] / std::sqrt(2.0));
        for (std::size_t b = 0; b < branches; ++b) q[b][i] = erlangQuantileFromTail(tail, phases[b], rates[b]);
    }
    double mean = 0, second = 0;
    for (std::size_t b = 0; b < branches; ++b) {
        mean += probs[b] * phases[b] / rates[b];
        second += probs[b] * phases[b] * (phases[b] + 1.0) / (rates[b] * rates[b]);
    }
    const double variance = second - mean * mean;
    const double c = 1.0 / (2 * kPi * std::sqrt(1 - rho * rho));
    double E = 0;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const double density =
                c * std::exp(-(x[i] * x[i] - 2 * rho * x[i] * x[j] + x[j] * x[j]) / (2 * (1 - rho * rho)));
            double pair = 0;
            for (std::size_t b = 0; b < branches; ++b)
                for (std::size_t d = 0; d < branches; ++d) pair += probs[b] * probs[d] * q[b][i] * q[d][j];
            E += w[i] * w[j] * density * pair;
        }
    }
    return (E - mean * mean) / variance;
}

TEST(Chep, Type2AutocorrelationIsTheCorrelationIntegral) {
    // Branches Exp(1) and Erlang(2, 2), probability 1/2 each; AR(1) base
    // 0.5, so rho = 0.5, 0.25 at lags 1 and 2. Each Romberg level stops at a
    // relative change of 1e-4, so E (about 1.3) is within a few 1e-4 and the
    // autocorrelation (variance 0.75) within 1e-3.
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), ar1(0.5), tarvex::CHEP_TYPE_2);
    const std::vector<double> ac = model.getAutocorrelations(0, 2);
    ASSERT_EQ(ac.size(), 3u);
    EXPECT_EQ(ac[0], 1.0);
    EXPECT_NEAR(ac[1], type2Reference({1, 2}, {1.0, 2.0}, {0.5, 0.5}, 0.5), 1e-3);
    EXPECT_NEAR(ac[2], type2Reference({1, 2}, {1.0, 2.0}, {0.5, 0.5}, 0.25), 1e-3);

    // White-noise base: I(b, c, 0) = m_b m_c, no correlation.
    chep white(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), new ARIMA(), tarvex::CHEP_TYPE_2);
    EXPECT_NEAR(white.getAutocorrelations(1, 1)[0], 0.0, 1e-3);
}

// The lag-1 joint moment E[X_t X_(t+1)] of a type-2 CHEP by the independent
// Gauss-Hermite rule: E[A(Z1) A(Z2)] with A = sum_b p_b F_b^-1(Phi(.)) and
// (Z1, Z2) of the base's lag-1 correlation rho; 100 points per variable.
double type2LagOneJointMoment(const std::vector<unsigned>& phases, const std::vector<double>& rates,
                              const std::vector<double>& probs, double rho) {
    static const testutil::NormalRule rule = testutil::normalRule(100);
    const auto mixture = [&](double z) {
        const double tail = 0.5 * std::erfc(z / std::sqrt(2.0));
        double a = 0;
        for (std::size_t b = 0; b < phases.size(); ++b) a += probs[b] * erlangQuantileFromTail(tail, phases[b], rates[b]);
        return a;
    };
    return testutil::pairExpectation(rule, mixture, mixture, rho);
}

// The type-2 autocorrelation by the same rule in the conditional form
// (normal_pair_quadrature.h): the joint moment above, whose pairs of
// branches are the sum over b, c of p_b p_c I(b, c, rho), less the square of
// the mean, over the variance.
double type2GaussHermite(const std::vector<unsigned>& phases, const std::vector<double>& rates,
                         const std::vector<double>& probs, double rho) {
    double mean = 0, second = 0;
    for (std::size_t b = 0; b < phases.size(); ++b) {
        mean += probs[b] * phases[b] / rates[b];
        second += probs[b] * phases[b] * (phases[b] + 1.0) / (rates[b] * rates[b]);
    }
    return (type2LagOneJointMoment(phases, rates, probs, rho) - mean * mean) / (second - mean * mean);
}

TEST(Chep, Type2NearTheEndsOfTheBaseRange) {
    // An AR(1) base of coefficient phi has base correlation phi at lag 1. As
    // |phi| nears 1 the bivariate density is a ridge narrower than any
    // Romberg row; the conditional form integrates the same shape for every
    // phi. Branches Exp(1) and Erlang(2, 2), probability 1/2 each (variance
    // 0.75). 1e-4: each level stops at relative changes below 1e-4 of the
    // covariance.
    const std::vector<unsigned> phases = {1, 2};
    const std::vector<double> rates = {1.0, 2.0}, probs = {0.5, 0.5};
    std::vector<double> values;
    for (double phi : {1 - 1e-6, 1 - 1e-9, 1 - 1e-12, -(1 - 1e-6), -(1 - 1e-9), -(1 - 1e-12)}) {
        SCOPED_TRACE(phi);
        chep model(new HyperErlang(phases, rates, probs), ar1(phi), tarvex::CHEP_TYPE_2);
        const double rho = ARIMA({phi}, {}, 0, 0, 1, 0, "").getAutocorrelations(1, 1)[0];
        const double c = model.getAutocorrelations(1, 1)[0];
        EXPECT_NEAR(c, type2GaussHermite(phases, rates, probs, rho), 1e-4);
        EXPECT_LE(c, 1.0);
        values.push_back(c);
    }
    // The values near -1 are the smallest the map reaches: they agree with
    // each other to the tolerance and lie above the limit at -1.
    const double limit = type2GaussHermite(phases, rates, probs, -1.0);
    for (std::size_t i = 3; i < values.size(); ++i) EXPECT_GE(values[i], limit - 1e-4);
}

TEST(Chep, Type2IntegralsAtTheEndsAreTheLimits) {
    // I(b, c, 1) = E[F_b^-1(Phi(Z)) F_c^-1(Phi(Z))] and I(b, c, -1) =
    // E[F_b^-1(Phi(-Z)) F_c^-1(Phi(Z))], through the integrand functions
    // themselves; the one-dimensional references by Gauss-Hermite with the
    // quantiles from the tail.
    HyperErlang dist({1, 3}, {1.0, 2.0}, {0.3, 0.7});
    const std::vector<unsigned> phases = {1, 3};
    const std::vector<double> rates = {1.0, 2.0};
    const testutil::NormalRule rule = testutil::normalRule(100);
    tarvex::chep_compute_autocorrelation_double_integral_dist = &dist;
    for (double rho : {1.0, -1.0}) {
        for (unsigned b = 0; b < 2; ++b) {
            for (unsigned c = 0; c < 2; ++c) {
                SCOPED_TRACE(std::to_string(rho) + " " + std::to_string(b) + std::to_string(c));
                tarvex::chep_compute_autocorrelation_double_integral_acorr = rho;
                tarvex::chep_compute_autocorrelation_double_integral_branch1 = b;
                tarvex::chep_compute_autocorrelation_double_integral_branch2 = c;
                const double got =
                    tarvex::RombergIteration(-10, 10, tarvex::chep_compute_autocorrelation_outer_integral, {}, 1e-4);
                const auto quantile = [&](unsigned branch) {
                    return [&, branch](double z) {
                        return erlangQuantileFromTail(0.5 * std::erfc(z / std::sqrt(2.0)), phases[branch],
                                                      rates[branch]);
                    };
                };
                // (X, Y) = (rho Z, Z): branch1 takes X, branch2 Y.
                const double want = testutil::pairExpectation(rule, quantile(c), quantile(b), rho);
                // 3e-4 relative: one Romberg pass stops at changes below 1e-4.
                EXPECT_NEAR(got, want, 3e-4 * want);
            }
        }
    }
}

TEST(Chep, Type2RefusesBaseCorrelationsWithoutADensity) {
    // A base of white-noise variance 0 has gamma(0) = 0: the rescaled
    // variance and every autocorrelation are 0 / 0, where the bivariate
    // normal density has no value.
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), new ARIMA({0.5}, {}, 0.0, 0.0, 0.0, 0.0, ""),
               tarvex::CHEP_TYPE_2);
    expectError([&] { model.getAutocorrelations(1, 2); }, "capp", "Invalid base correlation.");
    // Lag 0 alone needs no base correlation.
    EXPECT_EQ(model.getAutocorrelations(0, 0), std::vector<double>{1.0});
}

TEST(Chep, Type1RefusesBaseCorrelationsOfABaseWithoutVariance) {
    // The type-1 statistics take the CAPP's path: the correlations 0 / 0 of a
    // base of white-noise variance 0 have no bivariate normal law.
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), new ARIMA({0.5}, {}, 0.0, 0.0, 0.0, 0.0, ""),
               tarvex::CHEP_TYPE_1);
    expectError([&] { model.getAutocorrelations(1, 2); }, "capp", "Invalid base correlation.");
    expectError([&] { model.getJointMoments(0, 1); }, "capp", "Invalid base correlation.");
}

TEST(Chep, Type2MemoIsBitIdentical) {
    // The memo of the branch quantiles and of the inner integrals returns
    // exactly what the integrands compute without it.
    const std::vector<double> rhos = {-0.4, 0.16, -0.064};
    std::vector<double> with, without;
    {
        chep model(new HyperErlang({1, 3}, {1.0, 2.0}, {0.3, 0.7}), ar1(-0.4), tarvex::CHEP_TYPE_2);
        with = model.getAutocorrelations(1, 3);
    }
    {
        const tarvex::ARTAMemoSetting off(false);
        chep model(new HyperErlang({1, 3}, {1.0, 2.0}, {0.3, 0.7}), ar1(-0.4), tarvex::CHEP_TYPE_2);
        without = model.getAutocorrelations(1, 3);
    }
    ASSERT_EQ(with.size(), 3u);
    for (std::size_t k = 0; k < with.size(); ++k) EXPECT_EQ(with[k], without[k]) << rhos[k];
}

TEST(Chep, Type2JointMomentsOfOrdersZeroAndOne) {
    // Branches Exp(1) and Erlang(2, 2), probability 1/2 each: mean 1,
    // E[X^2] = 0.5 * 2 + 0.5 * 6/4 = 1.75, variance 0.75. AR(1) base 0.3: the
    // lag-1 base correlation is 0.3. Row and column 0 hold the moments of
    // orders 0 and 1 exactly; E[X_t X_(t+1)] is within the 1e-4 relative
    // tolerance of the integrals (times the variance) of the reference.
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), ar1(0.3), tarvex::CHEP_TYPE_2);
    const double e11 = type2LagOneJointMoment({1, 2}, {1.0, 2.0}, {0.5, 0.5}, 0.3);
    // Far from the uncorrelated mean^2 = 1 and from E[X^2] = 1.75.
    ASSERT_GT(e11, 1.05);
    ASSERT_LT(e11, 1.5);
    const tarvex::Matrix jm = model.getJointMoments(0, 1);
    ASSERT_EQ(jm.getNumberRows(), 2u);
    ASSERT_EQ(jm.getNumberCols(), 2u);
    EXPECT_EQ(jm(0, 0), 1.0);
    EXPECT_EQ(jm(0, 1), 1.0);
    EXPECT_EQ(jm(1, 0), 1.0);
    EXPECT_NEAR(jm(1, 1), e11, 1e-3);
    const tarvex::Matrix one = model.getJointMoments(1, 1);
    ASSERT_EQ(one.getNumberRows(), 1u);
    EXPECT_EQ(one(0, 0), jm(1, 1));
    const tarvex::Matrix zero = model.getJointMoments(0, 0);
    ASSERT_EQ(zero.getNumberRows(), 1u);
    EXPECT_EQ(zero(0, 0), 1.0);
    EXPECT_EQ(model.getJointMoments(2, 1).getNumberRows(), 0u);
    // Orders above 1 would need integrals of powers of the quantiles.
    for (const std::pair<unsigned, unsigned>& orders :
         std::vector<std::pair<unsigned, unsigned> >{{0, 2}, {1, 2}, {2, 2}, {0, 10}}) {
        SCOPED_TRACE(std::to_string(orders.first) + " " + std::to_string(orders.second));
        expectError([&] { model.getJointMoments(orders.first, orders.second); }, "capp",
                    "Joint moments of orders above 1 are not available for a type-2 CHEP.");
    }
    expectError([&] { model.computeLikelihood(nullptr); }, "capp", "Not implemented.");
}

TEST(Chep, Type2SummaryShowsTheJointMomentsItHas) {
    // The model of the test above: E[X_t X_(t+1)] from the lag-1
    // autocorrelation printed (when the summary has that lag) or computed.
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), ar1(0.3), tarvex::CHEP_TYPE_2);
    const double e11 = type2LagOneJointMoment({1, 2}, {1.0, 2.0}, {0.5, 0.5}, 0.3);
    const std::string line = "JM(i, j) of orders above 1: not available for a type-2 CHEP.\n";
    const std::string head = "\n\nCHEP Joint Moments:\n" + std::string(25, '-') + "\n";
    struct Case {
        unsigned jointOrder, lags;
        bool lagOneShown;  // JM(1, 1) and the rest
        bool notAvailableLine;
    };
    const Case cases[] = {{3, 2, true, true}, {1, 1, true, false}, {2, 0, true, true}, {0, 2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jointOrder) + " " + std::to_string(c.lags));
        const std::string s = model.getSummary(5, c.jointOrder, c.lags);
        EXPECT_EQ(s.find("CHEP statistics:\nType: 2\n" + std::string(24, '=') + "\n"), 0u);
        EXPECT_NE(s.find("Autocorrelation at lag " + std::to_string(c.lags) + ": "), std::string::npos);
        const std::string::size_type at = s.find(head);
        ASSERT_NE(at, std::string::npos) << s;
        std::string joint = s.substr(at + head.size());
        if (!c.lagOneShown) {
            EXPECT_EQ(joint, "JM(0, 0): 1\n");
            continue;
        }
        const std::string first = "JM(0, 0): 1\nJM(0, 1): 1\nJM(1, 0): 1\nJM(1, 1): ";
        ASSERT_EQ(joint.compare(0, first.size(), first), 0) << joint;
        joint = joint.substr(first.size());
        const std::string::size_type end = joint.find('\n');
        EXPECT_NEAR(std::stod(joint.substr(0, end)), e11, 1e-3);
        EXPECT_EQ(joint.substr(end + 1), c.notAvailableLine ? line : "");
    }

    model.setType(tarvex::CHEP_TYPE_1);
    const std::string s = model.getSummary();
    EXPECT_EQ(s.find("CHEP statistics:\n" + std::string(24, '=') + "\nMarginal Distribution:\n" +
                     std::string(22, '-') + "\ndistribution = hypererlang\n"),
              0u);
    EXPECT_EQ(s.find("Type: 2"), std::string::npos);
    // Mean 0.5 * 1 + 0.5 * 1 = 1; E[X^2] = 0.5 * 2 + 0.5 * 6/4 = 1.75.
    EXPECT_NE(s.find("mean: 1\nvariance: 0.75\n\nBase ARMA Process:\n" + std::string(16, '-') + "\n"),
              std::string::npos);
    EXPECT_NE(s.find("\nCHEP Autocorrelation:\n" + std::string(21, '-') + "\nAutocorrelation at lag 0: 1\n"),
              std::string::npos);
    EXPECT_NE(s.find("Autocorrelation at lag 10: "), std::string::npos);
    EXPECT_NE(s.find("\n\nCHEP Joint Moments:\n" + std::string(25, '-') + "\nJM(0, 0): "), std::string::npos);
    EXPECT_NE(s.find("JM(3, 3): "), std::string::npos);
}

TEST(Chep, DistributionFunctionsAreTheHyperErlangs) {
    // One Exp(1) branch and one Erlang(2, 2) branch: F(x) = 1 - 0.5 e^-x -
    // 0.5 e^-2x (1 + 2x).
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), new ARIMA(), tarvex::CHEP_TYPE_1);
    auto F = [](double x) { return 1 - 0.5 * std::exp(-x) - 0.5 * std::exp(-2 * x) * (1 + 2 * x); };
    EXPECT_NEAR(model.evalCDF(0.7), F(0.7), 1e-14);
    EXPECT_NEAR(model.evalCCDF(0.7), 1 - F(0.7), 1e-14);
    EXPECT_NEAR(model.evalPDF(0.7), 0.5 * std::exp(-0.7) + 0.5 * 4 * 0.7 * std::exp(-1.4), 1e-14);
    const tarvex::Distribution d = model.computeDistribution(0, 5);
    ASSERT_GE(d.cdf.size(), 100u);
    ASSERT_LE(d.cdf.size(), 101u);
    for (const auto& point : d.cdf) EXPECT_NEAR(point.second, F(point.first), 1e-14);
    EXPECT_EQ(model.computeDistribution(2, 2).cdf.size(), 1u);
    expectError([&] { model.computeDistribution(2, 1); }, "capp", "Invalid range for distribution.");
    // The moments are those of the marginal: E[X] = 1.
    EXPECT_NEAR(model.getMoments(1, 1)[0], 1.0, 1e-12);
}

// ---------------------------------------------------------------------------
// Variates

TEST(ChepVariates, RequireInitialisation) {
    for (tarvex::chep_type t : {tarvex::CHEP_TYPE_1, tarvex::CHEP_TYPE_2}) {
        chep model(new HyperErlang({1}, {1.0}, {1.0}), new ARIMA(), t);
        expectError([&] { model.getNextRandomVariate(); }, "capp", "Initialize Random Number Generation first.");
    }
}

TEST(ChepVariates, Type1LongSample) {
    // The hyper-exponential example above (mean 1, variance 1.5) with AR(1)
    // base 0.6: lag-1 autocorrelation asin(0.6) / (2 pi) / 1.5. N = 200000:
    // the sample mean has a standard deviation of about sqrt(1.5 * 1.6 / N)
    // = 0.0035, the lag-1 estimator about sqrt(2 / N) = 0.0032; five of each.
    chep model(new HyperErlang({1, 1}, {2.0, 2.0 / 3.0}, {0.5, 0.5}), ar1(0.6), tarvex::CHEP_TYPE_1);
    std::unique_ptr<tarvex::Trace> trace(model.simulate(1, 200000, 0.0, 99));
    const std::pair<double, double> s = meanAndLag1(trace->getValues());
    EXPECT_NEAR(s.first, 1.0, 0.018);
    EXPECT_NEAR(s.second, std::asin(0.6) / (2 * kPi) / 1.5, 0.016);
}

TEST(ChepVariates, Type2LongSample) {
    // Branches Exp(1) and Erlang(2, 2) (mean 1, variance 0.75), AR(1) base
    // 0.5. The model's lag-1 autocorrelation (about 0.45, checked against an
    // independent quadrature above) is strong, so the sample mean has a
    // standard deviation of about sqrt(0.75 * 3 / N) = 0.0047 for N = 100000;
    // the lag-1 estimator at most sqrt(2 / N) = 0.0045. Five of each.
    chep model(new HyperErlang({1, 2}, {1.0, 2.0}, {0.5, 0.5}), ar1(0.5), tarvex::CHEP_TYPE_2);
    const double rho1 = model.getAutocorrelations(1, 1)[0];
    std::unique_ptr<tarvex::Trace> trace(model.simulate(1, 100000, 0.0, 5));
    const std::pair<double, double> s = meanAndLag1(trace->getValues());
    EXPECT_NEAR(s.first, 1.0, 0.024);
    EXPECT_NEAR(s.second, rho1, 0.023);

    // The values are quantiles of the accurate normal distribution function:
    // not quantised to the few hundred levels of a four-decimal table, and
    // no atom at 0.
    std::set<double> distinct(trace->getValues().begin(), trace->getValues().begin() + 20000);
    EXPECT_GT(distinct.size(), 19900u);
    for (double v : trace->getValues()) ASSERT_GT(v, 0.0);
}

}  // namespace
