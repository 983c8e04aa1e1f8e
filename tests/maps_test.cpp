// Tests of the Markovian arrival process (validity, generator, distribution
// functions, likelihood, variates, summary table) and of the phase-type
// operations that go through the equivalent MAP (asMAP, joint moments,
// likelihood).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "maps_test_oracle.h"
#include "process/cph.h"
#include "process/maps.h"
#include "process/mep.h"
#include "process/random.h"
#include "process/trace.h"
#include "test_util.h"

using tarvex::CPH;
using tarvex::Exception;
using tarvex::MAP;
using tarvex::Matrix;
using tarvex::Trace;
using tarvex::Vector;
using testutil::expectError;

namespace {

// Alternates between the rates 1 and 2: intervals Exp(1), Exp(2), Exp(1), ...
// By hand: pi_e = (1/2, 1/2), the stationary interval is the mixture
// (Exp(1) + Exp(2)) / 2, density (e^-x + 2 e^-2x) / 2.
Matrix alternatingD0() { return Matrix({{-1, 0}, {0, -2}}); }
Matrix alternatingD1() { return Matrix({{0, 1}, {2, 0}}); }
MAP alternating() { return MAP(alternatingD0(), alternatingD1()); }

double f1(double x) { return std::exp(-x); }
double f2(double x) { return 2.0 * std::exp(-2.0 * x); }

// A proper three-state MAP with strongly correlated intervals.
oracle::Mat threeD0() { return {{-3, 0.1, 0.1}, {0.1, -0.5, 0.1}, {0.1, 0.1, -10}}; }
oracle::Mat threeD1() { return {{2.6, 0.1, 0.1}, {0.05, 0.2, 0.05}, {0.2, 0.2, 9.4}}; }
MAP threeState() { return MAP(Matrix(threeD0()), Matrix(threeD1())); }

// Ten times the smallest normal double: the floor of the likelihood's
// scaling sums.
const double kFloor = 2.2250738585072014e-307;

}  // namespace

TEST(MAP, KindNameAndKeyword) {
    testutil::TempDir dir;
    const std::string file = dir.file("m.txt");
    // A text model that names "mep" still gives a MAP, which writes "map".
    testutil::writeFile(file, "model = mep\nD0 = -1 0\n0 -2\nD1 = 0 1\n2 0\n");
    MAP map(file, tarvex::FORMAT_INI);
    EXPECT_EQ(map.getProcessType(), tarvex::PROCESS_MAP);
    EXPECT_EQ(map.getProcessTypeString(), "MAP");
    EXPECT_EQ(map.getProcessDescription(), "MAP(2)");
    EXPECT_EQ(map.toString(tarvex::FORMAT_INI), "model = map\nD0 = -1 0 \n0 -2 \n\nD1 = 0 1 \n2 0 \n\n");
}

TEST(MAP, ValidityTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Matrix d0, d1;
        bool valid;
    };
    const Case cases[] = {
        {"row sum 2e-7", Matrix({{-1}}), Matrix({{1.0000002}}), false},
        {"row sum 5e-8", Matrix({{-1}}), Matrix({{1.00000005}}), true},
        {"alternating", alternatingD0(), alternatingD1(), true},
        {"three states", Matrix(threeD0()), Matrix(threeD1()), true},
        {"negative D1 diagonal", Matrix({{-1, 0.5}, {0, -1}}), Matrix({{-0.1, 0.6}, {0.5, 0.5}}), false},
        {"negative D0 off-diagonal", Matrix({{-1, -0.5}, {0, -1}}), Matrix({{1.5, 0}, {1, 0}}), false},
        {"positive D0 diagonal", Matrix({{0.5, 0}, {0, -1}}), Matrix({{0, 0}, {1, 0}}), false},
        {"zero outflow is allowed", Matrix({{0, 0}, {0, -1}}), Matrix({{0, 0}, {1, 0}}), true},
        {"different shapes", Matrix({{-1, 0}, {0, -1}}), Matrix({{1}}), false},
        {"D0 not square", Matrix({{-1, 1}}), Matrix({{0, 0}}), false},
        {"no rows", Matrix(), Matrix(), false},
        {"entry not a number", Matrix({{-1}}), Matrix({{nan}}), false},
        {"diagonal not finite", Matrix({{-inf}}), Matrix({{1}}), false},
        {"diagonal not finite, two states", Matrix({{-inf, 1}, {1, -2}}), Matrix({{0, 0}, {1, 0}}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(MAP::valid_map(c.d0, c.d1), c.valid) << c.what;
    // A change of the unit of time scales every rate by one factor and leaves
    // the verdict as it is: the row sums are measured against the diagonal.
    for (const double unit : {1e-40, 1e-15, 1e-3, 1e3, 1e15, 1e40}) {
        for (const Case& c : cases) {
            if (c.d0.getNumberRows() == 0) continue;
            EXPECT_EQ(MAP::valid_map(c.d0 * unit, c.d1 * unit), c.valid) << c.what << ", rates times " << unit;
        }
    }
    EXPECT_TRUE(alternating().valid_map());
    EXPECT_TRUE(MAP::valid_map(Matrix({{-1}})));
    EXPECT_FALSE(MAP::valid_map(Matrix({{1}})));
}

TEST(MAP, GeneratorMatrix) {
    EXPECT_TRUE(alternating().get_generator_matrix() == Matrix({{-1, 1}, {2, -2}}));
    MAP bad(Matrix({{-1}}), Matrix({{2}}));
    expectError([&] { bad.get_generator_matrix(); }, "maps", "Not a valid MAP!");
}

TEST(MAP, LikelihoodByHand) {
    // Poisson process of rate 2: ln(2 e^-1 * 2 e^-2) = 2 ln 2 - 3. The
    // uniformisation drops a tail below 1e-12 per value, hence 1e-10.
    MAP poisson(Matrix({{-2}}), Matrix({{2}}));
    Trace two({0.5, 1.0});
    EXPECT_NEAR(poisson.computeLikelihood(&two), 2.0 * std::log(2.0) - 3.0, 1e-10);

    // Alternating rates: start in either state with probability 1/2.
    MAP alt = alternating();
    const std::vector<double> xs = {0.3, 1.7, 0.8};
    Trace three(xs);
    const double expected =
        std::log(0.5 * (f1(xs[0]) * f2(xs[1]) * f1(xs[2]) + f2(xs[0]) * f1(xs[1]) * f2(xs[2])));
    EXPECT_NEAR(alt.computeLikelihood(&three), expected, 1e-10);

    // No value: ln of the sum of pi_e, which is 1 (SVD rounding, 1e-9).
    Trace empty;
    EXPECT_NEAR(alt.computeLikelihood(&empty), 0.0, 1e-9);
}

TEST(MAP, LikelihoodAgreesWithMatrixExponentialProduct) {
    const oracle::Process ref(threeD0(), threeD1());
    MAP map = threeState();
    std::vector<double> xs;
    // A fixed trace spread over short and long intervals.
    for (int i = 0; i < 60; ++i) xs.push_back(0.02 + std::fmod(i * 0.37, 2.5));
    Trace trace(xs);
    // Per value a truncation error below 1e-12 relative and the stationary
    // vector good to ~1e-12: 1e-8 absolute over 60 values is ample.
    EXPECT_NEAR(map.computeLikelihood(&trace), ref.logLikelihood(xs), 1e-8);
}

TEST(MAP, LikelihoodFloorsAnUnderflowInsteadOfGivingNaN) {
    // Rate 1: the first value contributes ln e^-0.5; e^-800 underflows to 0,
    // so that value and the empty vector left after it each count as the
    // floor (clamped before the division, so no 0 / 0).
    MAP poisson(Matrix({{-1}}), Matrix({{1}}));
    Trace trace({0.5, 800.0});
    const double ll = poisson.computeLikelihood(&trace);
    EXPECT_TRUE(std::isfinite(ll));
    EXPECT_NEAR(ll, -0.5 + 2.0 * std::log(kFloor), 1e-9);
}

TEST(MAP, LikelihoodRefusals) {
    MAP map = alternating();
    expectError([&] { map.computeLikelihood(nullptr); }, "maps", "No trace data given.");
    Trace negative({0.5, -1.0});
    expectError([&] { map.computeLikelihood(&negative); }, "cph", "Time must not be negative.");
    // A nonsingular D0 with a zero diagonal has no uniformisation rate.
    MAP noRate(Matrix({{0, 1}, {1, 0}}), Matrix({{0, 0}, {0, 0}}));
    Trace one({1.0});
    expectError([&] { noRate.computeLikelihood(&one); }, "maps", "Invalid diagonal of D0.");
}

TEST(MAP, DistributionFunctionsOfTheStationaryInterval) {
    MAP alt = alternating();
    // Grid point 1.000; 1000 steps with a truncation below 1e-12 each.
    EXPECT_NEAR(alt.evalCDF(1.0), 1.0 - 0.5 * std::exp(-1.0) - 0.5 * std::exp(-2.0), 1e-9);
    EXPECT_NEAR(alt.evalCCDF(1.0), 0.5 * std::exp(-1.0) + 0.5 * std::exp(-2.0), 1e-9);
    EXPECT_NEAR(alt.evalPDF(1.0), 0.5 * (f1(1.0) + f2(1.0)), 1e-9);
    // At 0 the density is pi_e D1 1 = (1 + 2) / 2.
    EXPECT_NEAR(alt.evalPDF(0.0), 1.5, 1e-9);
    EXPECT_EQ(alt.evalCDF(0.0), 0.0);
    const tarvex::Distribution d = alt.computeDistribution(0, 0.003);
    ASSERT_EQ(d.cdf.size(), 5u);  // 0, then four grid steps
    EXPECT_NEAR(d.cdf.back().first, 0.004, 1e-15);
}

TEST(MAP, KeptGridGivesTheValuesOfAFreshGrid) {
    // The point values are by definition the first points of
    // computeDistribution(x, x); the MAP keeps the grid it has walked and
    // must still give exactly these, in any order of x, and after it has been
    // assigned another model.
    const Matrix D0({{-3.0, 1.0}, {0.5, -1.5}});
    const Matrix D1({{1.5, 0.5}, {0.25, 0.75}});
    MAP m(D0, D1);
    const std::vector<double> xs = {0.5, 0.25, 0.5, 1.7, 0.0015, 0.002, 1.0, 0.001, 0.0, -0.0005, -2.0, 2.3, 0.999};
    auto check = [&xs](MAP& model, const Matrix& d0, const Matrix& d1, const char* what) {
        for (double x : xs) {
            const tarvex::Distribution d = MAP(d0, d1).computeDistribution(x, x);
            const double cdf = model.evalCDF(x), pdf = model.evalPDF(x);
            EXPECT_EQ(0, std::memcmp(&d.cdf.front().second, &cdf, sizeof cdf)) << what << ", cdf at " << x;
            EXPECT_EQ(0, std::memcmp(&d.pdf.front().second, &pdf, sizeof pdf)) << what << ", pdf at " << x;
        }
    };
    check(m, D0, D1, "first model");
    m = alternating();
    const MAP alt = alternating();
    check(m, alt.getD0(), alt.getD1(), "after assignment");
}

TEST(MAP, SummaryAddsTheDensityTable) {
    MAP alt = alternating();
    const std::string text = alt.getSummary();
    const std::string mepText = tarvex::MEP(alternatingD0(), alternatingD1()).getSummary(5, 2, 10);
    const std::string head = mepText + "\n\nt\t\tpdf\t\tcdf\n=\t\t===\t\t===\n";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;

    std::istringstream rows(text.substr(head.size()));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(rows, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "0.00000\t\t1.50000\t\t0.00000");
    const char* ts[] = {"0.00000", "0.20000", "0.40000", "0.60000", "0.80000", "1.00000"};
    for (int i = 0; i < 6; ++i) {
        const double t = 0.2 * i;
        std::istringstream in(lines[i]);
        std::string tText;
        double pdf = 0, cdf = 0;
        in >> tText >> pdf >> cdf;
        EXPECT_EQ(tText, ts[i]);
        // Values at t rounded up to the grid of 0.001: |f'| <= 2.5 and
        // |F'| <= 1.5 move them by less than 0.0025, plus printing rounding.
        EXPECT_NEAR(pdf, 0.5 * (f1(t) + f2(t)), 3e-3) << lines[i];
        EXPECT_NEAR(cdf, 1.0 - 0.5 * std::exp(-t) - 0.5 * std::exp(-2.0 * t), 2e-3) << lines[i];
    }
}

TEST(MAP, VariatesFollowTheChainAndItsGenerator) {
    // Without transitions in D0 every variate is one sojourn, and the chain
    // moves to the D1 column: the rates alternate. Replayed with an
    // independent generator of the same seed: the start uniform, then per
    // variate one exponential and one uniform for the jump.
    MAP alt = alternating();
    expectError([&] { alt.getNextRandomVariate(); }, "maps", "Initialize Random Number Generation first.");
    const unsigned seed = 1234;
    alt.initRandomNumberGeneration(seed);
    tarvex::Rand replay(seed);
    unsigned state = replay.uniform(0, 1) <= 0.5 ? 0 : 1;
    for (int i = 0; i < 20; ++i) {
        const double expected = replay.exponential(state == 0 ? 1.0 : 2.0);
        replay.uniform(0, 1);
        state = 1 - state;
        EXPECT_DOUBLE_EQ(alt.getNextRandomVariate(), expected) << i;
    }
}

TEST(MAP, VariatesScanTheD0JumpsThenTheD1ColumnsOnOneRunningSum) {
    // D0 = [[-3, 1], [0.5, -2]], D1 = [[1, 1], [0.5, 1]]: rows of D0 + D1 sum
    // to 0. By hand (-D0)^-1 = [[2, 1], [0.5, 3]] / 5.5, so
    // P = [[2.5, 3], [2, 3.5]] / 5.5 and pi_e = (0.4, 0.6) (3 pi_0 = 2 pi_1).
    // The replay follows the chain with its own generator of the same seed:
    // the start uniform against pi_e, then per sojourn one exponential of the
    // outflow and one uniform, compared with the cumulated jump
    // probabilities, D0 columns other than s first, then all D1 columns.
    const double d0[2][2] = {{-3, 1}, {0.5, -2}};
    const double d1[2][2] = {{1, 1}, {0.5, 1}};
    MAP map(Matrix({{-3, 1}, {0.5, -2}}), Matrix({{1, 1}, {0.5, 1}}));
    const unsigned seed = 77;
    map.initRandomNumberGeneration(seed);
    tarvex::Rand replay(seed);
    unsigned state = replay.uniform(0, 1) <= 0.4 ? 0 : 1;
    unsigned silentJumps = 0;
    for (int i = 0; i < 200; ++i) {
        double t = 0.0;
        for (;;) {
            const double outflow = -d0[state][state];
            t += replay.exponential(outflow);
            const double u = replay.uniform(0, 1);
            double sum = 0.0;
            int next = -1;
            bool arrival = false;
            for (unsigned j = 0; j < 2 && next < 0; ++j)
                if (j != state && (sum += d0[state][j] / outflow) >= u) next = static_cast<int>(j);
            for (unsigned j = 0; j < 2 && next < 0; ++j)
                if ((sum += d1[state][j] / outflow) >= u) {
                    next = static_cast<int>(j);
                    arrival = true;
                }
            if (next >= 0) state = static_cast<unsigned>(next);
            if (arrival) break;
            if (next >= 0) ++silentJumps;
        }
        ASSERT_DOUBLE_EQ(map.getNextRandomVariate(), t) << i;
    }
    // The sequence did take jumps without an arrival (probability 1/3 or 1/4
    // per sojourn), so both scans were exercised.
    EXPECT_GT(silentJumps, 20u);
}

TEST(MAP, CopyHasNoGeneratorOfItsOwn) {
    MAP map = threeState();
    map.initRandomNumberGeneration(5);
    MAP copy(map);
    expectError([&] { copy.getNextRandomVariate(); }, "maps", "Initialize Random Number Generation first.");
    MAP assigned = alternating();
    assigned = map;
    expectError([&] { assigned.getNextRandomVariate(); }, "maps", "Initialize Random Number Generation first.");
    // Once seeded alike, copy and original draw the same sequence.
    copy.initRandomNumberGeneration(9);
    map.initRandomNumberGeneration(9);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(copy.getNextRandomVariate(), map.getNextRandomVariate());
}

TEST(MAP, SampledMeanAndLagOneCorrelation) {
    const oracle::Process ref(threeD0(), threeD1());
    MAP map = threeState();
    std::unique_ptr<Trace> trace(map.simulate(1, 200000, 0, 11));
    ASSERT_EQ(trace->getSize(), 200000u);
    const double m1 = ref.moment(1), var = ref.moment(2) - m1 * m1;
    // Standard error of a mean of correlated values: var (1 + 2 sum rho_k) / N.
    double rhoSum = 0.0;
    for (unsigned k = 1; k <= 200; ++k) rhoSum += ref.autocorrelation(k);
    const double se = std::sqrt(var * (1.0 + 2.0 * rhoSum) / 200000.0);
    EXPECT_NEAR(trace->getMoments(1, 1)[0], m1, 5.0 * se);
    // The sample autocorrelation of 200,000 correlated values scatters by
    // well under 0.02 around rho_1 = 0.18.
    EXPECT_NEAR(trace->getAutocorrelations(1, 1)[0], ref.autocorrelation(1), 0.02);
}

TEST(MAP, ChainWithoutArrivalsIsRefused) {
    // No arrival rates at all, and a D0 that can still be inverted (so the
    // start vector exists): the chain jumps between its states for ever.
    MAP map(Matrix({{-1, 2}, {2, -1}}), Matrix({{0, 0}, {0, 0}}));
    map.initRandomNumberGeneration(3);
    expectError([&] { map.getNextRandomVariate(); }, "maps", "Arrival is not reached.");
}

TEST(MAP, ReachableStatesWithoutPathToAnArrivalAreRefused) {
    // A closed class without arrivals in a valid MAP leaves -D0 singular, so
    // the start vector already fails; these D0 rows give states 1 and 2 more
    // silent rate (2) than outflow (1), so every jump uniform moves between
    // them and no arrival ever follows, while -D0 stays invertible.
    // State 0 has arrivals back to itself and a silent move into the class;
    // pi_e is (1, 0, 0).
    MAP silentMove(Matrix({{-3, 1, 0}, {0, -1, 2}, {0, 2, -1}}), Matrix({{2, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    silentMove.initRandomNumberGeneration(1);
    expectError([&] { silentMove.getNextRandomVariate(); }, "maps", "Arrival is not reached.");
    // The same class entered through an arrival (D1 from state 0 to 1).
    MAP afterArrival(Matrix({{-3, 0, 0}, {0, -1, 2}, {0, 2, -1}}), Matrix({{2, 1, 0}, {0, 0, 0}, {0, 0, 0}}));
    afterArrival.initRandomNumberGeneration(1);
    expectError([&] { afterArrival.getNextRandomVariate(); }, "maps", "Arrival is not reached.");
}

TEST(MAP, ClosedClassThatCannotBeReachedDoesNotStopDrawing) {
    // The same class of states 1 and 2, which state 0 never enters: the
    // intervals are Exp(2) (mean 1/2).
    MAP map(Matrix({{-2, 0, 0}, {0, -1, 2}, {0, 2, -1}}), Matrix({{2, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    map.initRandomNumberGeneration(4);
    const int n = 20000;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += map.getNextRandomVariate();
    // Four standard errors of the mean, 0.5 / sqrt(n) each.
    EXPECT_NEAR(sum / n, 0.5, 4 * 0.5 / std::sqrt(double(n)));
}

TEST(MAP, SlowArrivalChainIsDrawnWithoutACap) {
    // State 0 moves to state 1 at rate 1; state 1 returns silently at rate
    // 1 - e and arrives (back in state 0) at rate e: each visit of state 1
    // ends the interval with probability e. With e = 1e-7 an interval takes
    // about 2 / e = 2e7 transitions (more than ten million with probability
    // about e^-0.5 = 0.61). The interval from state 0 has mean 2 / e (as for
    // the phase-type chain with the same D0: (-D0)^-1 1 = (2, 2 - e) / e) and
    // is nearly exponential, so a value lies within (0.001, 10) times its mean
    // with probability above 0.99.
    const double e = 1e-7;
    MAP map(Matrix({{-1, 1}, {1 - e, -1}}), Matrix({{0, 0}, {e, 0}}));
    map.initRandomNumberGeneration(6);
    for (int i = 0; i < 2; ++i) {
        const double x = map.getNextRandomVariate();
        EXPECT_GT(x, 0.001 * 2 / e) << i;
        EXPECT_LT(x, 10 * 2 / e) << i;
    }
}

TEST(CPHThroughMAP, EquivalentMapRestartsThePhaseTypeChain) {
    CPH one(Matrix({{-2}}), Vector(std::vector<double>{1.0}, true));
    const MAP map = one.asMAP();
    EXPECT_TRUE(map.getD0() == Matrix({{-2}}));
    EXPECT_TRUE(map.getD1() == Matrix({{2}}));
    // Independent Exp(2) intervals: E[X_0 X_1] = (1/2)^2.
    EXPECT_NEAR(one.getJointMoments(1, 1)(0, 0), 0.25, 1e-12);

    // Exit rates (0, 2) times tau (0.3, 0.7).
    CPH two(Matrix({{-1, 1}, {0, -2}}), Vector({0.3, 0.7}, true));
    EXPECT_TRUE(two.asMAP().getD1() == Matrix({{0, 0}, {0.6, 1.4}}));
    EXPECT_TRUE(two.asMAP().valid_map());
}

TEST(CPHThroughMAP, JointMomentsAndLikelihoodOfARenewalProcess) {
    // Hypo-exponential with rates 1 and 2: m1 = 3/2, m2 = 2 (1 + 1/2 + 1/4)
    // = 7/2, density 2 (e^-x - e^-2x). Renewal: E[X_0^i X_1^k] = m_i m_k.
    CPH hypo(Matrix({{-1, 1}, {0, -2}}), Vector({1.0, 0.0}, true));
    const Matrix jm = hypo.getJointMoments(1, 2);
    const double m[] = {1.5, 3.5};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(jm(i, k), m[i] * m[k], 1e-9 * m[i] * m[k]);  // SVD-based pi_e
    const std::vector<double> xs = {0.5, 1.0, 2.0};
    Trace trace(xs);
    double expected = 0.0;
    for (double x : xs) expected += std::log(2.0 * (std::exp(-x) - std::exp(-2.0 * x)));
    EXPECT_NEAR(hypo.computeLikelihood(&trace), expected, 1e-9);
}

TEST(CPHThroughMAP, DefectiveTauIsComputedWithoutCheck) {
    CPH defective(Matrix({{-1, 1}, {0, -2}}), Vector({0.9, 0.0}, true));
    EXPECT_FALSE(defective.asMAP().valid_map());
    const Matrix jm = defective.getJointMoments(1, 2);
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned k = 0; k < 2; ++k) EXPECT_TRUE(std::isfinite(jm(i, k)));
}

TEST(CPHThroughMAP, FailuresPassThrough) {
    CPH singular(Matrix({{0, 0}, {0, -1}}), Vector({0.5, 0.5}, true));
    expectError([&] { singular.getJointMoments(1, 2); }, "misc_linalg", "Singular matrix.");
    Trace trace({1.0});
    expectError([&] { singular.computeLikelihood(&trace); }, "misc_linalg", "Singular matrix.");
}

TEST(MAP, LoadingNewMatricesChecksAgainFromTheCurrentState) {
    // Exp(1) intervals first; then matrices are loaded in which state 0 moves
    // silently into states 1 and 2, which feed each other with more rate
    // than outflow and have no arrivals. The chain goes on from state 0, so
    // the next draw is refused.
    testutil::TempDir dir;
    const std::string file = dir.file("closed.map");
    testutil::writeFile(file, "model = map\nD0 = -3 1 0\n0 -1 2\n0 2 -1\nD1 = 2 0 0\n0 0 0\n0 0 0\n");
    MAP map(Matrix({{-1}}), Matrix({{1}}));
    map.initRandomNumberGeneration(8);
    EXPECT_GT(map.getNextRandomVariate(), 0.0);
    map.load(file, tarvex::FORMAT_INI);
    expectError([&] { map.getNextRandomVariate(); }, "maps", "Arrival is not reached.");
}
