// Tests of the CAPP process: paths, autocorrelations with their exact cases,
// joint moments, both written forms, distribution grid and variates.
//
// The main example: T = [[-1, 1], [0, -2]], tau = (0.5, 0.5). Its absorption
// paths are phase 1 alone (Exp(2), mean 0.5) and phases 0, 1 (Exp(1) + Exp(2),
// mean 1.5), probability 1/2 each, sorted by mean. The marginal is Exp(1):
// its transform 0.5 * 2/(2+s) + 0.5 * 2/((1+s)(2+s)) = 1/(1+s); mean 1,
// variance 1.
//
// Two equiprobable paths own the intervals [0, 1/2] and [1/2, 1] of U = Phi(Z),
// i.e. Z < 0 and Z > 0. For a standard bivariate normal pair of correlation
// rho, P(X < 0, Y < 0) = P(X > 0, Y > 0) = 1/4 + asin(rho)/(2 pi) and the
// mixed quadrants 1/4 - asin(rho)/(2 pi) (Sheppard). With path means m0, m1:
//   E[X_t X_(t+k)] = (m0 + m1)^2 / 4 + asin(rho) / (2 pi) (m1 - m0)^2,
// and the mean is (m0 + m1) / 2, so the autocorrelation is
//   asin(rho) / (2 pi) * (m1 - m0)^2 / variance,
// with factor (1.5 - 0.5)^2 / 1 = 1 for the example.
//
// The bounds 0 and 1 are clamped to 1e-10 and 1 - 1e-10 before the normal
// quantiles are taken, which takes about 1e-10 off each joint probability; the
// tolerances of the normal-orthant comparisons below (a few 1e-9) cover that.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "correlated/arima.h"
#include "correlated/capp.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/process.h"
#include "process/trace.h"
#include "test_util.h"

using tarvex::ARIMA;
using tarvex::capp;
using tarvex::Config;
using tarvex::CPH;
using tarvex::HypoExponential;
using tarvex::Matrix;
using tarvex::Vector;
using tarvex::XMLConfig;
using testutil::expectError;
using testutil::meanAndLag1;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const double kPi = 3.14159265358979323846;

// Independent standard normal distribution function.
double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

CPH* exponentialMarginal() {
    Matrix T(2, 2, tarvex::MATRIX_ZERO);
    T(0, 0) = -1;
    T(0, 1) = 1;
    T(1, 1) = -2;
    Vector tau(2, true, tarvex::VECTOR_ZERO);
    tau[0u] = 0.5;
    tau[1u] = 0.5;
    return new CPH(T, tau);
}

ARIMA* ar1(double phi, double mean = 0.0) {
    return new ARIMA({phi}, {}, 0.0, mean, 1.0, 0.0, "");
}

// A hand-made path list: the probabilities are what the autocorrelation
// uses, the distributions only have to exist.
class Paths {
public:
    explicit Paths(const std::vector<double>& probabilities) {
        for (double p : probabilities) list.emplace_back(p, new HypoExponential({1.0}));
    }
    ~Paths() {
        for (auto& p : list) delete p.second;
    }
    Paths(const Paths&) = delete;
    Paths& operator=(const Paths&) = delete;
    std::vector<std::pair<double, HypoExponential*> > list;
};

// The autocorrelation straight from its definition: the sum over the pairs of
// paths of solveIntegral, the exact cases left out.
std::vector<double> referenceAutocorrelation(double mean, double variance, const std::vector<double>& rhos,
                                             const std::vector<std::pair<double, HypoExponential*> >& paths,
                                             const std::vector<double>& means) {
    std::vector<double> result;
    const unsigned n = static_cast<unsigned>(paths.size());
    for (double rho : rhos) {
        double E = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = i + 1; j < n; ++j) E = E + 2 * capp::solveIntegral(paths, rho, i, j) * means[i] * means[j];
            E = E + means[i] * capp::solveIntegral(paths, rho, i, i) * means[i];
        }
        result.push_back((E - mean * mean) / variance);
    }
    return result;
}

// An upper-triangular CPH with many absorption paths: phase i moves to every
// later phase and to absorption; start in every phase. One path has a
// probability below the clamping bound 1e-10 (its clamped bounds are reversed).
CPH manyPaths() {
    const unsigned n = 5;
    Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + i;
        T(i, i) = -rate;
        for (unsigned j = i + 1; j < n; ++j) T(i, j) = 0.7 * rate / (n - i);
    }
    Vector tau(n, true, tarvex::VECTOR_ZERO);
    tau[0u] = 0.4;
    tau[1u] = 0.3;
    tau[2u] = 0.2;
    tau[3u] = 0.1 - 1e-12;
    tau[4u] = 1e-12;
    return CPH(T, tau);
}

TEST(Capp, DescriptionOrderAndMoments) {
    capp model(exponentialMarginal(), new ARIMA({0.6, 0.1}, {0.3}, 0.0, 0.0, 1.0, 0.0, ""));
    EXPECT_EQ(model.getProcessType(), tarvex::PROCESS_CAPP);
    EXPECT_EQ(model.getProcessTypeString(), "CAPP");
    EXPECT_EQ(model.getProcessDescription(), "CAPP(2,2,1)");
    EXPECT_EQ(model.getOrder(), (std::vector<double>{2, 2, 1}));
    // Exp(1): E[X] = 1, E[X^2] = 2.
    const std::vector<double> m = model.getMoments(1, 2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NEAR(m[0], 1.0, 1e-12);
    EXPECT_NEAR(m[1], 2.0, 1e-12);
    EXPECT_EQ(model.getAutocorrelations(0, 0), std::vector<double>{1.0});
    EXPECT_TRUE(model.getAutocorrelations(3, 2).empty());
    expectError([&] { model.computeLikelihood(nullptr); }, "capp", "Not implemented.");
}

TEST(Capp, AutocorrelationOfTwoEquiprobablePaths) {
    // AR(1) base: rho_k = phi^k. Expected asin(phi^k) / (2 pi) (factor 1).
    for (double phi : {0.6, -0.5, 0.95}) {
        SCOPED_TRACE(phi);
        capp model(exponentialMarginal(), ar1(phi));
        const std::vector<double> ac = model.getAutocorrelations(0, 4);
        ASSERT_EQ(ac.size(), 5u);
        EXPECT_EQ(ac[0], 1.0);
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(ac[k], std::asin(std::pow(phi, k)) / (2 * kPi), 5e-9) << k;
    }

    // Unequal means: factor (m1 - m0)^2 / variance, here with mean 2 and
    // variance 3 given directly.
    Paths two({0.5, 0.5});
    const std::vector<double> ac = capp::compute_autocorrelation(2.0, 3.0, {0.3, -0.8}, two.list, {1.0, 3.0});
    ASSERT_EQ(ac.size(), 2u);
    EXPECT_NEAR(ac[0], std::asin(0.3) / (2 * kPi) * 4.0 / 3.0, 1e-8);
    EXPECT_NEAR(ac[1], std::asin(-0.8) / (2 * kPi) * 4.0 / 3.0, 1e-8);
}

// Length of the intersection of two intervals.
double overlap(double a0, double b0, double a1, double b1) {
    return std::max(0.0, std::min(b0, b1) - std::max(a0, a1));
}

TEST(Capp, ExactCasesAreIntervalIntersections) {
    // With mean 0 and variance 1 the result is E = sum_(i,j) P_ij m_i m_j;
    // means 1, 10, 100 keep the contributions apart. rho = 1: U_(t+k) = U_t,
    // P_ij = |I_i ∩ I_j|; rho = -1: U_(t+k) = 1 - U_t, P_ij = |I_i ∩ (1 - I_j)|.
    // The probability lists reach every branch of the antithetic formulas.
    const std::vector<std::vector<double> > cases = {
        {0.5, 0.5}, {0.2, 0.3, 0.5}, {0.3, 0.5, 0.2}, {0.6, 0.2, 0.2}, {0.4, 0.2, 0.4}, {1.0}};
    const std::vector<double> means = {1.0, 10.0, 100.0};
    for (const std::vector<double>& probs : cases) {
        SCOPED_TRACE(testing::PrintToString(probs));
        Paths paths(probs);
        const std::vector<double> m(means.begin(), means.begin() + probs.size());
        std::vector<double> a, b;
        double sum = 0.0;
        for (double p : probs) {
            a.push_back(sum);
            sum += p;
            b.push_back(sum);
        }
        double same = 0.0, antithetic = 0.0;
        for (std::size_t i = 0; i < probs.size(); ++i) {
            for (std::size_t j = 0; j < probs.size(); ++j) {
                same += overlap(a[i], b[i], a[j], b[j]) * m[i] * m[j];
                antithetic += overlap(a[i], b[i], 1 - b[j], 1 - a[j]) * m[i] * m[j];
            }
        }
        const std::vector<double> ac = capp::compute_autocorrelation(0.0, 1.0, {1.0, -1.0}, paths.list, m);
        ASSERT_EQ(ac.size(), 2u);
        EXPECT_NEAR(ac[0], same, 1e-10);
        EXPECT_NEAR(ac[1], antithetic, 1e-10);
    }

    // The example at rho = +-1: (sum p_i m_i^2 - 1) / 1 = (0.125 + 1.125) - 1
    // = 1/4, and with P_00 = P_11 = 0, P_01 = 1/2: 2 * 0.5 * 0.5 * 1.5 - 1 = -1/4,
    // both asin(+-1) / (2 pi); all numbers are binary fractions, so exact.
    Paths two({0.5, 0.5});
    EXPECT_EQ(capp::compute_autocorrelation(1.0, 1.0, {1.0, -1.0}, two.list, {0.5, 1.5}),
              (std::vector<double>{0.25, -0.25}));

    // One path: no correlation at any lag, exactly for +-1.
    Paths one({1.0});
    EXPECT_EQ(capp::compute_autocorrelation(2.0, 1.0, {1.0, -1.0}, one.list, {2.0}), (std::vector<double>{0.0, 0.0}));
    EXPECT_NEAR(capp::compute_autocorrelation(2.0, 1.0, {0.5}, one.list, {2.0})[0], 0.0, 1e-8);
}

TEST(Capp, BoundsAccumulateFromTheFirstPath) {
    Paths paths({0.25, 0.5, 0.25});
    double lo = -1, hi = -1;
    capp::computeIntegrationBounds(paths.list, 0, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.25);
    capp::computeIntegrationBounds(paths.list, 2, &lo, &hi);
    EXPECT_EQ(lo, 0.75);
    EXPECT_EQ(hi, 1.0);
    // Two halves: P(Z < 0, Z' > 0) = 1/4 - asin(rho) / (2 pi).
    Paths two({0.5, 0.5});
    EXPECT_NEAR(capp::solveIntegral(two.list, 0.4, 0, 1), 0.25 - std::asin(0.4) / (2 * kPi), 1e-9);
    EXPECT_NEAR(capp::solveIntegral(two.list, 0.4, 1, 1), 0.25 + std::asin(0.4) / (2 * kPi), 1e-9);
}

TEST(Capp, TabulatedAutocorrelationIsBitIdentical) {
    // The quantiles formed once and the shared corner probabilities give
    // exactly the sums over solveIntegral; the marginal has many paths and a
    // path with reversed clamped bounds.
    const CPH marginal = manyPaths();
    std::vector<std::pair<double, HypoExponential*> > paths = marginal.generatePaths();
    ASSERT_GT(paths.size(), 10u);
    std::vector<double> means;
    for (const auto& p : paths) means.push_back(p.second->getProperties(0).mean);
    const double mean = marginal.getMoments(1, 1)[0];
    const double variance = marginal.getVariance();
    const std::vector<double> rhos = {0.0, 0.3, -0.7, 0.99, -0.999, 1e-5};
    EXPECT_EQ(capp::compute_autocorrelation(mean, variance, rhos, paths, means),
              referenceAutocorrelation(mean, variance, rhos, paths, means));

    // The path of probability 1e-12 (phase 4 alone, mean 0.2) has the
    // smallest mean: its bounds 0 and 1e-12 become 1e-10 and 1e-12, reversed.
    // Its rectangle with itself is tiny; with another path (proper bounds)
    // the inclusion-exclusion gives minus the probability of the thin strip
    // between the two quantiles, at most Phi(q(1e-10)) = 1e-10 in size.
    ASSERT_EQ(paths[0].first, 1e-12);
    EXPECT_LE(std::fabs(capp::solveIntegral(paths, 0.5, 0, 0)), 1e-10);
    const double mixed = capp::solveIntegral(paths, 0.5, 0, 1);
    EXPECT_LT(mixed, 0.0);
    EXPECT_GE(mixed, -1e-10);
    for (auto& p : paths) delete p.second;
}

TEST(Capp, JointMoments) {
    // Entry (i, j) = sum_(k,l) P_kl E[path k^i] E[path l^j] with rho = phi.
    // Path moments: Exp(2): i! / 2^i; Exp(1) + Exp(2): i! sum_(r=0..i) 2^-(i-r)
    // (the coefficient of s^i in 1/((1-s)(1-s/2))).
    const double phi = 0.45;
    capp model(exponentialMarginal(), ar1(phi));
    const double a = std::asin(phi) / (2 * kPi);
    const double P[2][2] = {{0.25 + a, 0.25 - a}, {0.25 - a, 0.25 + a}};
    auto moment = [](int path, int i) {
        double fact = 1;
        for (int r = 2; r <= i; ++r) fact *= r;
        if (path == 0) return fact / std::pow(2.0, i);
        double s = 0;
        for (int r = 0; r <= i; ++r) s += std::pow(2.0, -(i - r));
        return fact * s;
    };
    const Matrix jm = model.getJointMoments(0, 3);
    ASSERT_EQ(jm.getNumberRows(), 4u);
    ASSERT_EQ(jm.getNumberCols(), 4u);
    for (int i = 0; i <= 3; ++i) {
        for (int j = 0; j <= 3; ++j) {
            double expected = 0;
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l) expected += P[k][l] * moment(k, i) * moment(l, j);
            // Clamping error about 1e-10 per probability times moments up to 11.25^2.
            EXPECT_NEAR(jm(i, j), expected, 1e-7) << i << "," << j;
        }
    }
    // Lag-1 product moment: 1 + autocorrelation (mean 1, variance 1).
    EXPECT_NEAR(jm(1, 1), 1.0 + a, 1e-8);

    const Matrix part = model.getJointMoments(2, 3);
    ASSERT_EQ(part.getNumberRows(), 2u);
    EXPECT_EQ(part(1, 0), jm(3, 2));
    EXPECT_EQ(model.getJointMoments(3, 2).getNumberRows(), 0u);
}

TEST(Capp, JointMomentsAreTheSumsOverSolveIntegral) {
    const CPH marginal = manyPaths();
    const double phi = -0.3;
    capp model(new CPH(marginal), ar1(phi));
    std::vector<std::pair<double, HypoExponential*> > paths = marginal.generatePaths();
    const unsigned n = static_cast<unsigned>(paths.size());
    const Matrix jm = model.getJointMoments(1, 2);
    // The base autocorrelation at lag 1 of the AR(1) model, as the model computes it.
    const double rho = ARIMA({phi}, {}, 0, 0, 1, 0, "").getAutocorrelation(1);
    for (unsigned i = 1; i <= 2; ++i) {
        for (unsigned j = 1; j <= 2; ++j) {
            double sum = 0.0;
            for (unsigned k = 0; k < n; ++k)
                for (unsigned l = 0; l < n; ++l)
                    sum += capp::solveIntegral(paths, rho, k, l) * paths[k].second->asCPH().getMoments(i, i)[0] *
                           paths[l].second->asCPH().getMoments(j, j)[0];
            EXPECT_EQ(jm(i - 1, j - 1), sum);
        }
    }
    for (auto& p : paths) delete p.second;
}

TEST(Capp, RefusesBaseCorrelationsOutsideTheUnitInterval) {
    // A correlation outside [-1, 1], or one that is not a number, has no
    // bivariate normal law; the rectangle probabilities would still give
    // numbers, which are no autocorrelations of the model.
    Paths two({0.5, 0.5});
    for (double rho : {1.5, -1.0000001, std::nan("")}) {
        SCOPED_TRACE(rho);
        expectError([&] { capp::compute_autocorrelation(1.0, 1.0, {0.5, rho}, two.list, {0.5, 1.5}); }, "capp",
                    "Invalid base correlation.");
    }

    // Models whose base has such correlations: AR(1) with phi = 2 is not
    // stationary (the AR(1) correlation phi^k is 2 at lag 1), and a base of
    // white-noise variance 0 has the correlations 0 / 0.
    // The base that is not stationary has no correlations at all, and says so.
    struct Case {
        const char* name;
        double phi;
        double variance;
        const char* module;
        const char* message;
    };
    const Case cases[] = {
        {"not stationary", 2.0, 1.0, "arima",
         "Statistics only supported for stationary ARMA models: the AR part is not stationary."},
        {"variance 0", 0.5, 0.0, "capp", "Invalid base correlation."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capp model(exponentialMarginal(), new ARIMA({c.phi}, {}, 0.0, 0.0, c.variance, 0.0, ""));
        expectError([&] { model.getAutocorrelations(1, 2); }, c.module, c.message);
        expectError([&] { model.getJointMoments(1, 2); }, c.module, c.message);
        // Lag 0 alone needs no base correlation.
        EXPECT_EQ(model.getAutocorrelations(0, 0), std::vector<double>{1.0});
    }
}

TEST(Capp, ConstructorRefusesCyclicMarginal) {
    Matrix T(2, 2, tarvex::MATRIX_ZERO);
    T(0, 0) = -2;
    T(0, 1) = 1;
    T(1, 0) = 1;
    T(1, 1) = -2;
    std::unique_ptr<CPH> cyclic(new CPH(T, Vector(2, true, tarvex::VECTOR_ONE) / 2.0));
    std::unique_ptr<ARIMA> base(ar1(0.5));
    // The caller keeps both objects (the leak detector of the sanitizer
    // build checks that nothing else is left).
    expectError([&] { capp(cyclic.get(), base.get()); }, "capp", "CAPP requires acyclic phase-type distribution.");
}

// ---------------------------------------------------------------------------
// Written forms

const char* const kExampleText =
    "model = capp\n"
    "T = -1 1 \n0 -2 \n"
    "tau = 0.5 0.5 \n"
    "order = 1, 0\n"
    "ar = 0.6 \n"
    "arma_mean = 0\n"
    // White-noise variance over gamma(0) = 1 / (1 - 0.36).
    "arma_variance = 0.64\n"
    "\n";

TEST(CappFiles, TextForm) {
    capp model(exponentialMarginal(), ar1(0.6));
    EXPECT_EQ(model.toString(tarvex::FORMAT_INI), kExampleText);

    TempDir dir;
    model.save(dir.file("m.capp"), tarvex::FORMAT_INI);
    EXPECT_EQ(testutil::readFile(dir.file("m.capp")), kExampleText);
    Config config(dir.file("m.capp"));
    capp loaded(&config);
    EXPECT_EQ(loaded.toString(tarvex::FORMAT_INI), kExampleText);
    // The reader hands the parameter set to the phase-type reader.
    EXPECT_EQ(config.getValue("model"), "cph");

    capp fromFile(dir.file("m.capp"), tarvex::FORMAT_INI);
    EXPECT_EQ(fromFile.toString(tarvex::FORMAT_INI), kExampleText);

    // ARMA(1, 1) with MA line; without arma_mean and arma_variance the base
    // starts with mean 0 and variance 1. gamma(0) of ARMA(1,1) is
    // (1 + 2 phi theta + theta^2) / (1 - phi^2) = (1 + 0.2 + 0.04) / 0.75.
    writeFile(dir.file("arma.capp"), "model = capp\nT = -1 1\n0 -2\ntau = 0.5 0.5\nar = 0.5\nma = 0.2\n");
    capp arma(dir.file("arma.capp"), tarvex::FORMAT_INI);
    // The white-noise variance 0.75 / 1.24 is written with every digit it
    // needs to read back (six would miss it by 5e-7).
    const std::string text = arma.toString(tarvex::FORMAT_INI);
    const std::string head =
        "model = capp\nT = -1 1 \n0 -2 \ntau = 0.5 0.5 \norder = 1, 1\nar = 0.5 \nma = 0.2 \n"
        "arma_mean = 0\narma_variance = ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_NEAR(std::stod(text.substr(head.size())), 0.75 / 1.24, 1e-15);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    // "ar = 0" is one coefficient 0; no "model" key is accepted.
    writeFile(dir.file("zero.capp"), "T = -1 1\n0 -2\ntau = 0.5 0.5\nar = 0\narma_mean = 2\n");
    capp zero(dir.file("zero.capp"), tarvex::FORMAT_INI);
    EXPECT_EQ(zero.getProcessDescription(), "CAPP(2,1,0)");
    EXPECT_NE(zero.toString(tarvex::FORMAT_INI).find("ar = 0 \narma_mean = 2\narma_variance = 1\n"),
              std::string::npos);
}

TEST(CappFiles, TextFormErrors) {
    TempDir dir;
    struct Case {
        std::string text;
        std::string module;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"model = cph\nT = -1\ntau = 1\n", "capp", "Not a CAPP model."},
        {"model = capp\nT = -1\n", "conf", "Key tau does not exist."},
        {"model = capp\ntau = 1\n", "conf", "Key T does not exist."},
        {"model = capp\nT = -2 1\n1 -2\ntau = 0.5 0.5\n", "capp", "CAPP requires acyclic phase-type distribution."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("bad"), c.text);
        expectError([&] { capp m(dir.file("bad"), tarvex::FORMAT_INI); }, c.module, c.message);
    }
    // A failed "model" check leaves a loaded model as it was.
    capp model(exponentialMarginal(), ar1(0.6));
    writeFile(dir.file("other"), "model = map\n");
    Config other(dir.file("other"));
    expectError([&] { model.load(&other); }, "capp", "Not a CAPP model.");
    EXPECT_EQ(model.toString(tarvex::FORMAT_INI), kExampleText);
    EXPECT_EQ(other.getValue("model"), "map");
}

std::string document(const std::string& root, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<" + root + ">\n" + body + "</" + root + ">\n";
}

TEST(CappFiles, XmlForm) {
    capp model(exponentialMarginal(), ar1(0.6));
    std::unique_ptr<CPH> ph(exponentialMarginal());
    std::unique_ptr<ARIMA> base(new ARIMA({0.6}, {}, 0.0, 0.0, 0.64, 0.0, ""));
    const std::string element =
        "<capp>\n" + ph->toString(tarvex::FORMAT_XML) + base->toString(tarvex::FORMAT_XML) + "</capp>\n";
    EXPECT_EQ(model.toString(tarvex::FORMAT_XML), element);

    TempDir dir;
    model.save(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(testutil::readFile(dir.file("m.xml")), document("tarvex", element));
    capp loaded(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(loaded.toString(tarvex::FORMAT_XML), element);
    EXPECT_EQ(loaded.getAutocorrelations(1, 2), model.getAutocorrelations(1, 2));
}

TEST(CappFiles, XmlFormErrors) {
    std::unique_ptr<CPH> ph(exponentialMarginal());
    std::unique_ptr<ARIMA> base(ar1(0.6));
    const std::string phText = ph->toString(tarvex::FORMAT_XML);
    const std::string arimaText = base->toString(tarvex::FORMAT_XML);
    const std::string cyclicPh = "<ph>\n<states>2</states>\n<d0>-2 1 1 -2</d0>\n<pi>0.5 0.5</pi>\n</ph>\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {document("model", "<capp>\n" + phText + arimaText + "</capp>\n"), "Not a CAPP."},
        {document("tarvex", phText), "Not a CAPP."},
        {document("tarvex", "<capp>\n" + phText + "</capp>\n"), "Invalid CAPP."},
        {document("tarvex", "<capp>\n" + arimaText + "</capp>\n"), "Invalid CAPP."},
        {document("tarvex", "<capp>\n" + cyclicPh + arimaText + "</capp>\n"),
         "CAPP requires acyclic phase-type distribution."},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("bad.xml"), c.text);
        XMLConfig xml(dir.file("bad.xml"));
        expectError([&] { capp m(&xml); }, "capp", c.message);
    }
    // An element of another tag handed to the element reader.
    writeFile(dir.file("chep.xml"), document("tarvex", "<chep>\n" + phText + arimaText + "</chep>\n"));
    XMLConfig xml(dir.file("chep.xml"));
    capp model(exponentialMarginal(), ar1(0.6));
    expectError([&] { model.load(xml.getDocumentRoot()->getChildElement("chep")); }, "capp", "Not a CAPP.");
}

TEST(CappFiles, FormatsAndFiles) {
    capp model(exponentialMarginal(), ar1(0.6));
    TempDir dir;
    // A refused format leaves an existing file as it was.
    writeFile(dir.file("keep"), "keep\n");
    expectError([&] { model.save(dir.file("keep"), static_cast<tarvex::format>(2)); }, "capp",
                "Output format not supported for CAPPs.");
    EXPECT_EQ(testutil::readFile(dir.file("keep")), "keep\n");
    expectError([&] { model.toString(static_cast<tarvex::format>(2)); }, "capp",
                "Output format not supported for CAPPs.");
    expectError([&] { model.load(dir.file("keep"), static_cast<tarvex::format>(2)); }, "capp",
                "Unsupported file format.");
    expectError([&] { model.save(dir.file("no/such/dir"), tarvex::FORMAT_INI); }, "capp",
                "Cannot write the file \"" + dir.file("no/such/dir") + "\": the folder does not exist.");
}

TEST(Capp, ComputeDistribution) {
    capp model(exponentialMarginal(), ar1(0.6));
    expectError([&] { model.computeDistribution(2, 1); }, "capp", "Invalid range for distribution.");

    // Exp(1): F(x) = 1 - e^-x. The phase-type functions are evaluated at x
    // rounded up to their grid of 0.001, which moves them by at most 0.001.
    const tarvex::Distribution d = model.computeDistribution(0, 2);
    ASSERT_GE(d.cdf.size(), 100u);
    ASSERT_LE(d.cdf.size(), 101u);
    ASSERT_EQ(d.pdf.size(), d.cdf.size());
    ASSERT_EQ(d.ccdf.size(), d.cdf.size());
    EXPECT_EQ(d.cdf[0].first, 0.0);
    for (std::size_t i = 0; i < d.cdf.size(); ++i) {
        const double x = d.cdf[i].first;
        EXPECT_NEAR(d.cdf[i].second, 1 - std::exp(-x), 1e-3) << x;
        EXPECT_NEAR(d.ccdf[i].second, std::exp(-x), 1e-3) << x;
        if (x > 0) {
            EXPECT_NEAR(d.pdf[i].second, std::exp(-x), 1e-3) << x;
        }
    }

    // Each point is formed from its index, x_i = lo + i * s. 100 * fl(0.02)
    // rounds to 2 exactly, so all 101 points are there; fl(0.02) added one
    // by one drifts from i * fl(0.02) (first at i = 6) and ends above 2.
    const double s = 2.0 / 100;
    ASSERT_EQ(d.cdf.size(), 101u);
    for (std::size_t i = 1; i < d.cdf.size(); ++i) EXPECT_EQ(d.cdf[i].first, static_cast<double>(i) * s) << i;

    // A degenerate grid ends: lo = hi gives the single point.
    const tarvex::Distribution one = model.computeDistribution(1, 1);
    ASSERT_EQ(one.cdf.size(), 1u);
    EXPECT_EQ(one.cdf[0].first, 1.0);
    // 1 + 1e-14 is 1 + 45 u (u = 2^-52, the spacing of doubles above 1), so
    // s = 0.45 u: the points 1 + i s round to 1 + round(0.45 i) u, which
    // passes through every multiple 0 .. 45 of u once the repeats are left
    // out (the rounded multiple grows by 0 or 1 per step).
    const double u = std::ldexp(1.0, -52);
    const tarvex::Distribution tiny = model.computeDistribution(1, 1 + 1e-14);
    ASSERT_EQ(tiny.cdf.size(), 46u);
    for (std::size_t j = 0; j < tiny.cdf.size(); ++j) EXPECT_EQ(tiny.cdf[j].first, 1.0 + j * u) << j;
}

TEST(Capp, Summary) {
    capp model(exponentialMarginal(), ar1(0.6));
    const std::string s = model.getSummary();
    EXPECT_EQ(s.find("CAPP statistics:\n" + std::string(24, '=') + "\nACPH Distribution:\n" + std::string(22, '-') +
                     "\nmodel = cph\n"),
              0u);
    EXPECT_NE(s.find("mean: 1\nvariance: 1\n\nBase ARMA Process:\n" + std::string(16, '-') + "\nARIMA statistics:"),
              std::string::npos);
    EXPECT_NE(s.find("\nCAPP Autocorrelation:\n" + std::string(21, '-') + "\nAutocorrelation at lag 0: 1\n"),
              std::string::npos);
    EXPECT_NE(s.find("Autocorrelation at lag 10: "), std::string::npos);
    EXPECT_EQ(s.find("Autocorrelation at lag 11: "), std::string::npos);
    EXPECT_NE(s.find("\n\nCAPP Joint Moments:\n" + std::string(25, '-') + "\nJM(0, 0): "), std::string::npos);
    EXPECT_NE(s.find("JM(3, 3): "), std::string::npos);
    EXPECT_EQ(s.find("JM(4, "), std::string::npos);
}

// ---------------------------------------------------------------------------
// Variates

TEST(CappVariates, RequireInitialisation) {
    capp model(exponentialMarginal(), ar1(0.6));
    expectError([&] { model.getNextRandomVariate(); }, "capp", "Initialize Random Number Generation first.");
    expectError([&] { model.computePathNextRandomVariate(); }, "capp", "Initialize Random Number Generation first.");
}

TEST(CappVariates, PathSelectionUsesTheAccurateNormalDistribution) {
    // A base with the same coefficients and seed draws the same Z_t; the path
    // is the one whose interval holds Phi(Z_t), here path 0 for Z < 0. The
    // four-decimal table would put Z in (0, 0.005) on path 0 (about 0.2 % of
    // the draws).
    const unsigned seed = 12345;
    capp model(exponentialMarginal(), ar1(0.6));
    model.initRandomNumberGeneration(seed);
    ARIMA twin({0.6}, {}, 0.0, 0.0, 0.64, 0.0, "");
    twin.initRandomNumberGeneration(seed);
    unsigned mismatches = 0;
    for (int k = 0; k < 20000; ++k) {
        const double u = Phi(twin.getNextRandomVariate());
        const unsigned expected = u <= 0.5 ? 0u : 1u;
        if (model.computePathNextRandomVariate() != expected) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);

    // A new seed starts the sequence again.
    model.initRandomNumberGeneration(seed);
    twin.initRandomNumberGeneration(seed);
    EXPECT_EQ(model.computePathNextRandomVariate(), Phi(twin.getNextRandomVariate()) <= 0.5 ? 0u : 1u);
}

TEST(CappVariates, MarginalWithoutAbsorptionHasNoPathToSelect) {
    // T = (0): a valid acyclic representation whose chain is never absorbed,
    // so it has no absorption path at all.
    Matrix T(1, 1, tarvex::MATRIX_ZERO);
    Vector tau(1, true, tarvex::VECTOR_ONE);
    capp model(new CPH(T, tau), ar1(0.3));
    model.initRandomNumberGeneration(1);
    expectError([&] { model.getNextRandomVariate(); }, "capp", "Invalid CAPP.");
}

TEST(CappVariates, RoundingBelowUTakesTheLastPath) {
    // tau sums to 0.999995 (a valid representation within 1e-5); a base of
    // mean 10 gives U = Phi(10) = 1 in double, above every cumulative
    // probability: the last path (mean 1.5) is taken. A base of mean -10
    // gives path 0.
    Matrix T(2, 2, tarvex::MATRIX_ZERO);
    T(0, 0) = -1;
    T(0, 1) = 1;
    T(1, 1) = -2;
    Vector tau(2, true, tarvex::VECTOR_ZERO);
    tau[0u] = 0.5;
    tau[1u] = 0.499995;
    for (double mean : {10.0, -10.0}) {
        SCOPED_TRACE(mean);
        capp model(new CPH(T, tau), ar1(0.3, mean));
        model.initRandomNumberGeneration(7);
        const unsigned expected = mean > 0 ? 1u : 0u;
        for (int k = 0; k < 100; ++k) ASSERT_EQ(model.computePathNextRandomVariate(), expected);
    }
}

TEST(CappVariates, LongSampleMatchesTheModel) {
    // N = 200000 values of the Exp(1) CAPP with AR(1) base 0.6. The sum of
    // the model autocorrelations asin(0.6^k)/(2 pi) is below 0.3, so the
    // sample mean has a standard deviation of about sqrt((1 + 0.6) / N) =
    // 0.0028; the lag-1 estimator of a weakly correlated series with
    // E[(X - 1)^2]^2 = 1 about sqrt(2 / N) = 0.0032 at most. The tolerances
    // are five of these.
    capp model(exponentialMarginal(), ar1(0.6));
    std::unique_ptr<tarvex::Trace> trace(model.simulate(1, 200000, 0.0, 2024));
    ASSERT_EQ(trace->getSize(), 200000u);
    const std::pair<double, double> s = meanAndLag1(trace->getValues());
    EXPECT_NEAR(s.first, 1.0, 0.014);
    EXPECT_NEAR(s.second, std::asin(0.6) / (2 * kPi), 0.016);
    for (double v : trace->getValues()) ASSERT_GT(v, 0.0);
}

}  // namespace
