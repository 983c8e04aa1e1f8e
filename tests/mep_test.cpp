// Tests of the matrix-exponential arrival process: readers, written forms,
// stationary vectors, moments, joint moments with their block rules,
// autocorrelations and the summary.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "maps_test_oracle.h"
#include "process/mep.h"
#include "test_util.h"

using tarvex::Exception;
using tarvex::Matrix;
using tarvex::MEP;
using testutil::expectError;

namespace {

// The two-state process that alternates between rates 1 and 2: every
// interval is Exp(1) or Exp(2), in turn. By hand: pi_e = (1/2, 1/2),
// m1 = 3/4, m2 = 5/4, variance 11/16, rho_k = (-1)^k / 11.
Matrix alternatingD0() { return Matrix({{-1, 0}, {0, -2}}); }
Matrix alternatingD1() { return Matrix({{0, 1}, {2, 0}}); }

// A proper three-state MAP with strongly correlated intervals (mostly the
// same state after an arrival), checked against the independent reference.
oracle::Mat threeD0() { return {{-3, 0.1, 0.1}, {0.1, -0.5, 0.1}, {0.1, 0.1, -10}}; }
oracle::Mat threeD1() { return {{2.6, 0.1, 0.1}, {0.05, 0.2, 0.05}, {0.2, 0.2, 9.4}}; }

Matrix toMatrix(const oracle::Mat& m) { return Matrix(m); }

MEP threeState() { return MEP(toMatrix(threeD0()), toMatrix(threeD1())); }

}  // namespace

TEST(MEP, KindNameAndDescription) {
    MEP mep(alternatingD0(), alternatingD1());
    EXPECT_EQ(mep.getProcessType(), tarvex::PROCESS_MEP);
    EXPECT_EQ(mep.getProcessTypeString(), "MEP");
    EXPECT_EQ(mep.getProcessDescription(), "MEP(2)");
    EXPECT_EQ(mep.getOrder(), 2u);
}

TEST(MEP, StationaryVectorsOfTheAlternatingProcess) {
    MEP mep(alternatingD0(), alternatingD1());
    // P = [[0, 1], [1, 0]], so pi_e = (1/2, 1/2); the generator
    // [[-1, 1], [2, -2]] gives (2/3, 1/3). 1e-12: SVD rounding.
    const Matrix pe = mep.steady_state_vector_embedded_dtmc();
    EXPECT_NEAR(pe(0, 0), 0.5, 1e-12);
    EXPECT_NEAR(pe(0, 1), 0.5, 1e-12);
    const Matrix pt = mep.steady_state_vector();
    EXPECT_NEAR(pt(0, 0), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(pt(0, 1), 1.0 / 3.0, 1e-12);
    EXPECT_TRUE(mep.getP() == Matrix({{0, 1}, {1, 0}}));
}

TEST(MEP, MomentsAndVarianceByHand) {
    MEP mep(alternatingD0(), alternatingD1());
    // Mixture of Exp(1) and Exp(2) with weights 1/2: m_i = (i! + i!/2^i) / 2.
    const std::vector<double> m = mep.getMoments(0, 3);
    ASSERT_EQ(m.size(), 4u);
    const double expected[] = {1.0, 0.75, 1.25, 3.375};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << i;  // 1e-12: rounding
    EXPECT_NEAR(mep.getVariance(), 11.0 / 16.0, 1e-12);
    EXPECT_TRUE(mep.getMoments(3, 2).empty());
}

TEST(MEP, StatisticsAgreeWithIndependentReference) {
    const oracle::Process ref(threeD0(), threeD1());
    MEP mep = threeState();
    // The library's stationary vector comes from a singular value
    // decomposition that stops at the relative precision 1.5e-8 of the
    // published procedure; its entries are good to about 1e-12 here, and 1e-9
    // leaves room for that (relative for the moments, absolute for the
    // autocorrelations, whose denominators are of order 1).
    const Matrix pe = mep.steady_state_vector_embedded_dtmc();
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(pe(0u, j), ref.pi[j], 1e-9);
    const std::vector<double> m = mep.getMoments(1, 5);
    for (unsigned i = 1; i <= 5; ++i) EXPECT_NEAR(m[i - 1], ref.moment(i), 1e-9 * ref.moment(i));
    const Matrix jm = mep.getJointMoments(1, 3);
    ASSERT_EQ(jm.getNumberRows(), 3u);
    for (unsigned i = 1; i <= 3; ++i)
        for (unsigned k = 1; k <= 3; ++k)
            EXPECT_NEAR(jm(i - 1, k - 1), ref.jointMoment(i, k), 1e-9 * ref.jointMoment(i, k)) << i << "," << k;
    // The lag loop advances one product per lag; the reference forms P^k
    // from scratch.
    const std::vector<double> ac = mep.getAutocorrelations(1, 40);
    ASSERT_EQ(ac.size(), 40u);
    for (unsigned k = 1; k <= 40; ++k) EXPECT_NEAR(ac[k - 1], ref.autocorrelation(k), 1e-9) << k;
    // The process is clearly correlated, so the comparison means something.
    EXPECT_GT(ref.autocorrelation(1), 0.1);
}

TEST(MEP, JointMomentsByHand) {
    MEP mep(alternatingD0(), alternatingD1());
    // E[X_0^i X_1^k] = (i! k!/2^k + i!/2^i k!) / 2 for the alternating rates.
    const Matrix jm = mep.getJointMoments(1, 2);
    EXPECT_NEAR(jm(0, 0), 0.5, 1e-12);
    EXPECT_NEAR(jm(0, 1), 0.75, 1e-12);
    EXPECT_NEAR(jm(1, 0), 0.75, 1e-12);
    EXPECT_NEAR(jm(1, 1), 1.0, 1e-12);
}

TEST(MEP, JointMomentBlockRules) {
    MEP mep = threeState();
    const Matrix full = mep.getJointMoments(1, 3);
    const std::vector<double> m = mep.getMoments(0, 2);

    const Matrix withZero = mep.getJointMoments(0, 2);
    ASSERT_EQ(withZero.getNumberRows(), 3u);
    ASSERT_EQ(withZero.getNumberCols(), 3u);
    for (unsigned i = 0; i <= 2; ++i) {
        EXPECT_DOUBLE_EQ(withZero(0u, i), m[i]);
        EXPECT_DOUBLE_EQ(withZero(i, 0u), m[i]);
    }
    for (unsigned i = 1; i <= 2; ++i)
        for (unsigned k = 1; k <= 2; ++k) EXPECT_DOUBLE_EQ(withZero(i, k), full(i - 1, k - 1));

    const Matrix block = mep.getJointMoments(2, 3);
    ASSERT_EQ(block.getNumberRows(), 2u);
    ASSERT_EQ(block.getNumberCols(), 2u);
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(block(i, k), full(i + 1, k + 1));

    const Matrix single = mep.getJointMoments(2, 2);
    ASSERT_EQ(single.getNumberRows(), 1u);
    EXPECT_DOUBLE_EQ(single(0, 0), full(1, 1));

    expectError([&] { mep.getJointMoments(0, 0); }, "matrix", "Invalid value for number of rows or cols.");
    expectError([&] { mep.getJointMoments(3, 2); }, "mep", "Invalid range for joint moments.");
}

TEST(MEP, AutocorrelationsOfTheAlternatingProcessAreMinusOneToTheLagOver11) {
    MEP mep(alternatingD0(), alternatingD1());
    const std::vector<double> ac = mep.getAutocorrelations(0, 25);
    ASSERT_EQ(ac.size(), 26u);
    EXPECT_EQ(ac[0], 1.0);
    for (unsigned k = 1; k <= 25; ++k)
        EXPECT_NEAR(ac[k], (k % 2 ? -1.0 : 1.0) / 11.0, 1e-12) << k;  // 1e-12: rounding of exact halves
    // A window starts at its first lag.
    const std::vector<double> window = mep.getAutocorrelations(4, 6);
    ASSERT_EQ(window.size(), 3u);
    EXPECT_NEAR(window[0], 1.0 / 11.0, 1e-12);
    EXPECT_NEAR(window[1], -1.0 / 11.0, 1e-12);
    EXPECT_TRUE(mep.getAutocorrelations(3, 2).empty());
    EXPECT_EQ(mep.getAutocorrelations(0, 0), std::vector<double>{1.0});
}

TEST(MEP, PoissonProcessIsUncorrelated) {
    MEP mep(Matrix({{-3}}), Matrix({{3}}));
    const std::vector<double> ac = mep.getAutocorrelations(0, 5);
    EXPECT_EQ(ac[0], 1.0);
    for (unsigned k = 1; k <= 5; ++k) EXPECT_NEAR(ac[k], 0.0, 1e-14);
}

TEST(MEP, TextModelReader) {
    testutil::TempDir dir;
    struct Case {
        const char* text;
        const char* error;  // nullptr: loads
        const char* module;
    };
    const Case cases[] = {
        {"model = map\nD0 = -1 0\n0 -2\nD1 = 0 1\n2 0\n", nullptr, ""},
        {"model = mep\nD0 = -1 0\n0 -2\nD1 = 0 1\n2 0\n", nullptr, ""},
        {"D0 = -1 0\n0 -2\nD1 = 0 1\n2 0\n", nullptr, ""},
        {"model = cph\nD0 = -1 0\n0 -2\nD1 = 0 1\n2 0\n", "Not a MEP or MAP.", "mep"},
        {"model = map\nD0 = -1 0\n0 -2\n", "Key d1 does not exist.", "conf"},
        {"model = map\nD0 = -1 0\n0 -2\nD1 = 1\n", "Invalid dimensions of D0 and D1.", "mep"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("model.txt");
        testutil::writeFile(file, c.text);
        if (c.error == nullptr) {
            MEP mep(file, tarvex::FORMAT_INI);
            EXPECT_TRUE(mep.getD0() == alternatingD0()) << c.text;
            EXPECT_TRUE(mep.getD1() == alternatingD1()) << c.text;
        } else {
            SCOPED_TRACE(c.text);
            expectError([&] { MEP mep(file, tarvex::FORMAT_INI); }, c.module, c.error);
        }
    }
}

TEST(MEP, XmlModelReader) {
    testutil::TempDir dir;
    const std::string head = "<?xml version=\"1.0\"?>\n";
    struct Case {
        std::string text;
        const char* error;  // nullptr: loads
        const char* module;
    };
    const Case cases[] = {
        {head + "<tarvex>\n<map>\n<states>2</states>\n<d0>-1 0\n0 -2\n</d0>\n<d1>0 1\n2 0\n</d1>\n</map>\n</tarvex>\n",
         nullptr, ""},
        {head + "<other>\n<map>\n<d0>-1</d0>\n<d1>1</d1>\n</map>\n</other>\n", "Not a MAP/MEP.", "mep"},
        {head + "<tarvex>\n<ph>\n<d0>-1</d0>\n<pi>1</pi>\n</ph>\n</tarvex>\n", "Not a MAP/MEP.", "mep"},
        {head + "<tarvex>\n<map>\n<d0>-1</d0>\n</map>\n</tarvex>\n", "Not a valid MAP/MEP description.", "mep"},
        {head + "<tarvex>\n<map>\n<d0>-1 0 0 -2</d0>\n<d1>0 1 2 0 0 0</d1>\n</map>\n</tarvex>\n",
         "Invalid matrix dimensions.", "matrix"},
        {head + "<tarvex>\n<map>\n<d0>-1 0 0 -2</d0>\n<d1>1</d1>\n</map>\n</tarvex>\n",
         "Invalid dimensions of D0 and D1.", "mep"},
        // A marked MAP is not read as the improper MAP of its first class.
        {head + "<tarvex>\n<map>\n<d0>-2</d0>\n<d1>1</d1>\n<d2>1</d2>\n</map>\n</tarvex>\n",
         "A marked MAP cannot be read as a MAP/MEP.", "mep"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("model.xml");
        testutil::writeFile(file, c.text);
        if (c.error == nullptr) {
            MEP mep(file, tarvex::FORMAT_XML);
            EXPECT_TRUE(mep.getD0() == alternatingD0());
            EXPECT_TRUE(mep.getD1() == alternatingD1());
        } else {
            SCOPED_TRACE(c.text);
            expectError([&] { MEP mep(file, tarvex::FORMAT_XML); }, c.module, c.error);
        }
    }
    expectError([&] { MEP mep(dir.file("model.xml"), static_cast<tarvex::format>(2)); }, "mep",
                "Unsupported format!");
    expectError([&] { MEP mep(dir.file("missing.xml"), tarvex::FORMAT_XML); }, "conf", "Cannot open file.");
}

TEST(MEP, WrittenFormsExactBytes) {
    // Entries 1/3 and 2/3 are held by no ten significant digits.
    MEP mep(Matrix({{-1.0 / 3.0, 0}, {0.25, -2}}), Matrix({{0.125, 2.0 / 3.0}, {1.75, 0}}));
    // Matrices with 10 significant digits where they read back, else in the
    // shortest exact text (16 digits of 1/3 and 2/3), a blank after every
    // entry and a newline after every row.
    EXPECT_EQ(mep.toString(tarvex::FORMAT_INI),
              "model = mep\n"
              "D0 = -0.3333333333333333 0 \n0.25 -2 \n\n"
              "D1 = 0.125 0.6666666666666666 \n1.75 0 \n\n");
    EXPECT_EQ(mep.toString(tarvex::FORMAT_XML),
              "<map>\n<states>2</states>\n"
              "<d0>-0.3333333333333333 0 \n0.25 -2 \n\n</d0>\n"
              "<d1>0.125 0.6666666666666666 \n1.75 0 \n\n</d1>\n"
              "</map>\n");
    expectError([&] { mep.toString(static_cast<tarvex::format>(2)); }, "mep", "Output format not supported by MEPs.");

    testutil::TempDir dir;
    mep.save(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(testutil::readFile(dir.file("m.xml")),
              "<?xml version=\"1.0\"?>\n<tarvex>\n" + mep.toString(tarvex::FORMAT_XML) + "</tarvex>\n");
    expectError([&] { mep.save(dir.file("no/such/dir/m.txt"), tarvex::FORMAT_INI); }, "mep",
                "Cannot write the file \"" + dir.file("no/such/dir/m.txt") + "\": the folder does not exist.");
}

TEST(MEP, RoundTripGivesTheSameBytes) {
    testutil::TempDir dir;
    MEP mep = threeState();
    for (tarvex::format f : {tarvex::FORMAT_INI, tarvex::FORMAT_XML}) {
        const std::string a = dir.file("a"), b = dir.file("b");
        mep.save(a, f);
        MEP again(a, f);
        again.save(b, f);
        EXPECT_EQ(testutil::readFile(a), testutil::readFile(b)) << f;
        EXPECT_TRUE(again.getD0() == mep.getD0());
        EXPECT_TRUE(again.getD1() == mep.getD1());
    }
}

TEST(MEP, OperationsOfAMapOnlyAreRefused) {
    MEP mep(alternatingD0(), alternatingD1());
    expectError([&] { mep.computeDistribution(0, 1); }, "mep", "Not implemented!");
    expectError([&] { mep.evalCDF(1); }, "mep", "Not implemented!");
    expectError([&] { mep.evalCCDF(1); }, "mep", "Not implemented!");
    expectError([&] { mep.evalPDF(1); }, "mep", "Not implemented!");
    expectError([&] { mep.computeLikelihood(nullptr); }, "mep", "Not implemented.");
    expectError([&] { mep.initRandomNumberGeneration(1); }, "mep", "Not implemented.");
    expectError([&] { mep.getNextRandomVariate(); }, "mep", "Not implemented.");
    expectError([&] { mep.simulate(1, 3, 0, 1); }, "mep", "Not implemented.");
}

TEST(MEP, SummaryOfThePoissonProcess) {
    // D0 = (-2), D1 = (2): Exp(2) intervals, m_i = i! / 2^i, variance 1/4,
    // joint moments m_i m_k = 1/4 for orders 1 and 2, no correlation.
    MEP mep(Matrix({{-2}}), Matrix({{2}}));
    std::string expected =
        "Summary:\n=========================\n\n"
        "D0 = -2 \n\nD1 = 2 \n\nMatrix P = 1 \n\nSteady-state vector: 1 \n\nSteady-state vector of P: 1 \n\n"
        "Moment 0: 1\nMoment 1: 0.5\nMoment 2: 0.5\nMoment 3: 0.75\nMoment 4: 1.5\nMoment 5: 3.75\n"
        "Variance: 0.25\n"
        "Joint moment 1, 1: 0.25\nJoint moment 1, 2: 0.25\nJoint moment 2, 1: 0.25\nJoint moment 2, 2: 0.25\n";
    for (int k = 1; k <= 10; ++k) expected += "Autocorrelation at lag " + std::to_string(k) + ": 0\n";
    EXPECT_EQ(mep.getSummary(), expected);
}

TEST(MEP, SummaryWithJointOrderZeroListsNoJointMoments) {
    MEP mep(Matrix({{-2}}), Matrix({{2}}));
    EXPECT_EQ(mep.getSummary(1, 0, 1),
              "Summary:\n=========================\n\n"
              "D0 = -2 \n\nD1 = 2 \n\nMatrix P = 1 \n\nSteady-state vector: 1 \n\nSteady-state vector of P: 1 \n\n"
              "Moment 0: 1\nMoment 1: 0.5\nVariance: 0.25\nAutocorrelation at lag 1: 0\n");
}

TEST(MEP, EmbeddedMatrixOfANonSquareD0IsRefusedByThePower) {
    // P = (-D0)^-1 D1 through the matrix power, which refuses a non-square
    // matrix before any inversion is tried.
    MEP mep(Matrix({{-1, 1}}), Matrix({{0, 0}}));
    expectError([&] { mep.getP(); }, "matrix", "Operation not permitted.");
}

TEST(MEP, SingularD0IsRefused) {
    MEP mep(Matrix({{0, 0}, {0, -1}}), Matrix({{0, 0}, {1, 0}}));
    expectError([&] { mep.getMoments(1, 2); }, "misc_linalg", "Singular matrix.");
    expectError([&] { mep.getAutocorrelations(1, 2); }, "misc_linalg", "Singular matrix.");
}
