// Tests of the MMAP fit by moment matching: the moment realisation, the
// representation built from it, the objective and validity test of the
// transformation, and the fit on traces whose statistics are checked against
// the fitted matrices.
//
// Background used by the expected values: the realisation X of the reduced
// moments r_i = m_i / i! satisfies e_1 X^i 1 = r_i, so (e_1, -X^-1) is a
// matrix-exponential representation of the intervals; any Y with Y 1 = 1
// carries it to (e_1 Y, Y^-1 (-X^-1) Y) with the same moments, and the class
// matrices D_c to representations with the same joint moments
//   J_c(i, j) = i! j! pi (-D0)^-i (-D0)^-1 D_c (-D0)^-j 1,  pi = e_1 Y.
#include "mapfit/mketrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/mmep.h"
#include "process/trace_mc.h"

using tarvex::MCTElement;
using tarvex::MCTrace;
using tarvex::MMAP;
using tarvex::Matrix;
using testutil::expectError;
using testutil::expectNear;
namespace mn = tarvex::mnordace;

namespace {

typedef std::map<std::string, std::vector<std::vector<double> > > JointMap;

// The matrices of an MMAP, read back from its text form "D0: <rows>D1: ..."
// (10 significant digits).
std::vector<Matrix> matricesOf(MMAP& mmap) {
    const std::string text = mmap.toString(tarvex::FORMAT_INI);
    std::vector<Matrix> result;
    std::size_t pos = 0;
    for (unsigned i = 0;; ++i) {
        const std::string tag = "D" + std::to_string(i) + ": ";
        if (text.compare(pos, tag.size(), tag) != 0) break;
        const std::string nextTag = "D" + std::to_string(i + 1) + ": ";
        std::size_t end = text.find(nextTag, pos);
        if (end == std::string::npos) end = text.size();
        std::string body = text.substr(pos + tag.size(), end - pos - tag.size());
        if (!body.empty() && body.back() == '\n') body.pop_back();
        result.push_back(Matrix(body));
        pos = end;
    }
    return result;
}

MCTrace traceOf(const std::vector<std::pair<double, std::string> >& values) {
    MCTrace t;
    for (const auto& v : values) {
        MCTElement e;
        e.value = v.first;
        e.label = v.second;
        t.addElement(e);
    }
    return t;
}

// A two-class trace of a simple marked process, drawn with a generator of the
// test's own (splitmix64) so that it is the same everywhere: in state 0 the
// interval is exponential with rate 1 and has class "a", in state 1 rate 3 and
// class "b"; after each interval the state changes with probability 0.3.
MCTrace markedTrace(unsigned count) {
    std::uint64_t s = 12345;
    auto uniform = [&s]() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z = z ^ (z >> 31);
        return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
    };
    MCTrace t;
    int state = 0;
    for (unsigned k = 0; k < count; ++k) {
        MCTElement e;
        e.value = -std::log(uniform()) / (state == 0 ? 1.0 : 3.0);
        e.label = state == 0 ? "a" : "b";
        t.addElement(e);
        if (uniform() < 0.3) state = 1 - state;
    }
    return t;
}

// The trace statistics computed here directly from their definitions: raw
// moments over the first N - 1 values, joint moments of the pairs k = 0 .. N - 3
// by the class of their first element, divided by N - 2.
std::vector<double> rawMoments(const MCTrace& t, unsigned order) {
    std::vector<double> m(order + 1, 0.0);
    const unsigned N = t.getSize();
    for (unsigned k = 0; k + 1 < N; ++k)
        for (unsigned p = 0; p <= order; ++p) m[p] += std::pow(t.getElement(k).value, p);
    for (double& v : m) v /= N - 1;
    return m;
}

Matrix classJointMoments(const MCTrace& t, const std::string& label, unsigned order) {
    Matrix J(order + 1, order + 1);
    const unsigned N = t.getSize();
    for (unsigned k = 0; k + 2 < N; ++k) {
        const MCTElement a = t.getElement(k), b = t.getElement(k + 1);
        if (a.label != label) continue;
        for (unsigned i = 0; i <= order; ++i)
            for (unsigned j = 0; j <= order; ++j) J(i, j) += std::pow(a.value, i) * std::pow(b.value, j);
    }
    return J / (N - 2);
}

double factorial(unsigned k) { return k <= 1 ? 1.0 : k * factorial(k - 1); }

// The Erlang case: two phases of rate 2 in series, reduced moments (1, 1,
// 0.75, 0.5). Its realisation (derived in MrpRealisation below) after the
// similarity is X = [[0, 1], [-0.25, 1]]; W has the rows e_1 = (1, 0) and
// e_1 X = (0, 1), so W = I; U has the columns 1 and X 1 = (1, 0.75). The
// renewal process has the joint moments E[X0^i X1^j] = m_i m_j = 1 for
// i, j <= 1: J = all ones.
std::vector<Matrix> erlangRenewal() {
    return {Matrix({{0, 1}, {-0.25, 1}}), Matrix({{1, 0}, {0, 1}}), Matrix({{1, 1}, {1, 0.75}}),
            Matrix({{1, 1}, {1, 1}})};
}

// Restores the objective's data after a test that sets it.
struct GoalScope {
    explicit GoalScope(const std::vector<Matrix>& mmep, double r) {
        mn::mmep_to_mmap_nm_goalfunc_mmep = mmep;
        mn::mmep_to_mmap_nm_goalfunc_r = r;
    }
    ~GoalScope() {
        mn::mmep_to_mmap_nm_goalfunc_mmep.clear();
        mn::mmep_to_mmap_nm_goalfunc_r = 10.0;
    }
};

MMAP* fitQuietly(MCTrace& t, unsigned n, std::string* out) {
    MMAP* m = nullptr;
    testutil::capturing(out, [&] { m = mn::moments_matching(&t, n); });
    return m;
}

}  // namespace

// Realisations worked through the recursion by hand (r_1 = R(0, 1)):
//  - Erlang rate 2, (1, 1, 0.75, 0.5): rho = 1, 1, -0.25, 0 give
//    beta = (1, -0.25), alpha_1 = (1), alpha_2 = (0): [[1, 1], [-0.25, 0]].
//  - Erlang rate 1, (1, 2, 3, 4): rho = 1, 2, -1, 0 give beta = (1, -1 / 2^1),
//    alpha_1 = (2), alpha_2 = (0): [[2, 2], [-0.5, 0]].
//  - Exponential, (1, 1, 1, 1): rho = 0 from step 3 on, one block: [[1]].
//  - (1, 1, 1, 2, 5, 20): rho_3 = r_2 - r_1 = 0 delays the second pivot, which
//    then opens a block of two: rho = 1, 1, 0, 1, r_4 - 3 = 2,
//    r_5 - 4 - 2 alpha - alpha^2 = 8 give beta = (1, 1), alpha_1 = (1),
//    alpha_2 = (2, 8): [[1, 1, 0], [0, 0, 1], [1, 8, 2]].
// Each also satisfies X^i(0, 0) = r_i for every given i (checked below).
TEST(MrpRealisation, SolvedByHand) {
    struct Case {
        const char* name;
        std::vector<double> r;
        Matrix expected;
    };
    const std::vector<Case> cases = {
        {"ErlangRate2", {1, 1, 0.75, 0.5}, Matrix({{1, 1}, {-0.25, 0}})},
        {"ErlangRate1", {1, 2, 3, 4}, Matrix({{2, 2}, {-0.5, 0}})},
        {"Exponential", {1, 1, 1, 1}, Matrix({{1}})},
        {"DegenerateStep", {1, 1, 1, 2, 5, 20}, Matrix({{1, 1, 0}, {0, 0, 1}, {1, 8, 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix X = mn::map_solve_mrp(Matrix(c.r, tarvex::STRUCTURE_ROW));
        // Small integers and binary fractions: exact.
        EXPECT_EQ(X, c.expected) << X.toString(17);
        const unsigned order = X.getNumberRows();
        for (unsigned i = 0; i < c.r.size() && order == c.expected.getNumberRows() && order > 1; ++i)
            EXPECT_EQ((X ^ static_cast<int>(i))(0, 0), c.r[i]) << "moment " << i;
    }
}

// The hypoexponential distribution with rates 1, 2 and 3 has the density
// 3 e^-t - 6 e^-2t + 3 e^-3t (partial fractions of 6 / ((s + 1)(s + 2)(s + 3)));
// with the integral of t^k e^-at being k! / a^(k+1), the reduced moments are
// r_k = 3 - 6 / 2^(k+1) + 3 / 3^(k+1). Every pivot is non-zero: order 3,
// tridiagonal, and the realisation reproduces r_0 .. r_5.
TEST(MrpRealisation, ThreePhasesAreTridiagonal) {
    std::vector<double> r;
    for (int k = 0; k < 6; ++k) r.push_back(3.0 - 6.0 / std::pow(2.0, k + 1) + 3.0 / std::pow(3.0, k + 1));
    ASSERT_NEAR(r[0], 1.0, 1e-15);
    ASSERT_NEAR(r[1], 1.0 + 0.5 + 1.0 / 3.0, 1e-15);  // the mean 1 + 1/2 + 1/3
    const Matrix X = mn::map_solve_mrp(Matrix(r, tarvex::STRUCTURE_ROW));
    ASSERT_EQ(X.getNumberRows(), 3u);
    EXPECT_EQ(X(0, 2), 0.0);
    EXPECT_EQ(X(2, 0), 0.0);
    EXPECT_EQ(X(0, 0), r[1]);
    EXPECT_EQ(X(0, 1), r[1]);
    EXPECT_EQ(X(1, 2), r[1]);
    // Powers of a 3 x 3 matrix with entries near 1: rounding only, 1e-12.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR((X ^ i)(0, 0), r[i], 1e-12) << "moment " << i;
    // After the similarity the start vector is e_1 and the closing vector 1.
    const Matrix T = mn::map_mrp_similarity_transform(X);
    const Matrix ones(3, 1, tarvex::MATRIX_ONE);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(((T ^ i) * ones)(0, 0), r[i], 1e-12) << "moment " << i;
}

// L = [[1, 0], [1, 1]], L^-1 = [[1, 0], [-1, 1]]:
// L [[1, 1], [-0.25, 0]] L^-1 = [[1, 1], [0.75, 1]] L^-1 = [[0, 1], [-0.25, 1]].
TEST(MrpRealisation, SimilarityTransformByHand) {
    EXPECT_EQ(mn::map_mrp_similarity_transform(Matrix({{1, 1}, {-0.25, 0}})), Matrix({{0, 1}, {-0.25, 1}}));
    EXPECT_EQ(mn::map_mrp_similarity_transform(Matrix({{5}})), Matrix({{5}}));
}

// Raw moments (1, 1, 1.5, 3) of the Erlang case; the "ALL" table is left out,
// the classes follow in key order, and entries below 1e-15 become 0.
TEST(MomentRepresentation, ErlangCase) {
    const JointMap joint = {{"b", {{1e-16, 0.5}, {2, 3}}}, {"ALL", {{7, 7}, {7, 7}}}, {"a", {{1, 1}, {1, 1}}}};
    const std::vector<Matrix> mmep = mn::moments_to_mmep({1, 1, 1.5, 3}, joint);
    ASSERT_EQ(mmep.size(), 5u);
    const std::vector<Matrix> expected = erlangRenewal();
    for (int i = 0; i < 3; ++i) expectNear(mmep[i], expected[i], 1e-15);
    EXPECT_EQ(mmep[3], Matrix({{1, 1}, {1, 1}}));
    EXPECT_EQ(mmep[4], Matrix({{0, 0.5}, {2, 3}}));
}

// The exponential moments (1, 1, 2, 6) realise a single block (X = (1)); the
// 2 x 2 class table of an order-2 fit then does not fit the products.
TEST(MomentRepresentation, LowerOrderRealisationDoesNotFitTheClasses) {
    const JointMap joint = {{"a", {{1, 1}, {1, 2}}}};
    const std::vector<Matrix> mmep = mn::moments_to_mmep({1, 1, 2, 6}, joint);
    EXPECT_EQ(mmep[0], Matrix({{1}}));
    std::string out;
    testing::internal::CaptureStdout();
    expectError([&] { delete mn::mmep_to_mmap_nm(mmep); }, "matrix", "These Matrices cannot be multiplied.");
    testing::internal::GetCapturedStdout();
}

// Objective and validity of Y on the Erlang renewal list. With x = (y01, y10)
// and D0x = -X^-1 = [[-4, 4], [-1, 0]], worked by hand:
//  - (0, 0.5): Y = [[1, 0], [0.5, 0.5]] gives the Erlang form D0 = [[-2, 2],
//    [0, -2]] and D_1 = [[0, 0], [2, 0]]: value 0, valid.
//  - (0, 0): Y = I, D0 = D0x with the off-diagonal -1, D_1 = [[0, 0], [1, 0]]:
//    value r, not valid.
//  - (0, 0.25): D0 = [[-3, 3], [-1/3, -1]], D_1 = [[0, 0], [4/3, 0]]: value r/3.
//  - (0.5, 0): D0 = [[-3.5, 4.5], [-0.5, -0.5]], D_1 = (-D0 1)(e_1 Y) =
//    [[-0.5, -0.5], [0.5, 0.5]]: value 0.5 r + 1 r.
// A few inversions of 2 x 2 matrices: rounding of order 1e-15 per entry.
TEST(MmapTransformation, GoalAndValidityByHand) {
    struct Case {
        const char* name;
        std::vector<double> x;
        double value;  // in units of r
        bool valid;
    };
    const std::vector<Case> cases = {
        {"ErlangForm", {0, 0.5}, 0.0, true},
        {"Identity", {0, 0}, 1.0, false},
        {"NegativeOffDiagonal", {0, 0.25}, 1.0 / 3.0, false},
        {"NegativeClassEntries", {0.5, 0}, 1.5, false},
    };
    const double r = 1000.0;
    GoalScope scope(erlangRenewal(), r);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(mn::mmep_to_mmap_nm_goalfunc(c.x), c.value * r, 1e-12 * r);
        std::vector<Matrix> list = erlangRenewal();
        list.push_back(Matrix({{1 - c.x[0], c.x[0]}, {c.x[1], 1 - c.x[1]}}));
        EXPECT_EQ(mn::valid_mmap(list), c.valid);
    }
}

// Order 1: X = (r_1), W = U = Y = (1), so D0 = -1 / X and D_c = J_c / X.
TEST(MmapTransformation, ValidityOfOneState) {
    struct Case {
        const char* name;
        double X;
        double J;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"Valid", 2.0, 0.5, true},
        {"PositiveDiagonal", -2.0, -0.5, false},  // D0 = 0.5, D_1 = 0.25
        {"NegativeClass", 2.0, -0.5, false},
        {"NegativeBelowThreshold", 1.0, -5e-16, true},  // |D_1| < 1e-15 counts as 0
        {"NegativeAboveThreshold", 1.0, -2e-15, false},
        // The bound is 1e-15 of the rate |D0| = 1 / X, in every unit: with a
        // mean of 1e-10 (D0 = -1e10, D_1 = -5e-6) a share of -5e-16 is
        // rounding, with a mean of 1e20 (D0 = -1e-20, D_1 = -2e-35) one of
        // -2e-15 is not.
        {"NegativeBelowThresholdOfLargeRates", 1e-10, -5e-16, true},
        {"NegativeAboveThresholdOfSmallRates", 1e20, -2e-15, false},
        {"NotANumber", 1.0, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix one({{1}});
        EXPECT_EQ(mn::valid_mmap({Matrix({{c.X}}), one, one, Matrix({{c.J}}), one}), c.valid);
    }
    expectError([] { mn::valid_mmap({Matrix({{1}}), Matrix({{1}}), Matrix({{1}})}); }, "mketrel",
                "Invalid moment representation.");
}

TEST(MmapTransformation, ValidityOfTheMatricesOfAnMmap) {
    // The same sign test on D0, D1, ... themselves; with X = 2, J = 0.5 and
    // Y = W = U = 1 the representation gives D0 = -0.5 and D_1 = 0.25, and
    // both sign tests agree. Its row misses 0 by half the diagonal (a class
    // share of 0.5 where the shares add up to 1), so it is no generator.
    const Matrix one({{1}});
    EXPECT_TRUE(mn::valid_mmap({Matrix({{2}}), one, one, Matrix({{0.5}}), one}));
    EXPECT_TRUE(mn::has_mmap_signs(MMAP({Matrix({{-0.5}}), Matrix({{0.25}})})));
    EXPECT_FALSE(mn::valid_mmap(MMAP({Matrix({{-0.5}}), Matrix({{0.25}})})));
    struct Case {
        const char* name;
        std::vector<Matrix> matrices;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"TwoClasses", {Matrix({{-3, 1}, {0, -2}}), Matrix({{1, 0}, {1, 0}}), Matrix({{0, 1}, {0, 1}})}, true},
        {"PositiveDiagonal", {Matrix({{0.5}}), Matrix({{0.25}})}, false},
        {"NegativeOffDiagonal", {Matrix({{-1, -0.5}, {0, -1}}), Matrix({{1.5, 0}, {0, 1}})}, false},
        {"NegativeClass", {Matrix({{-1}}), Matrix({{2}}), Matrix({{-1}})}, false},
        {"NegativeBelowThreshold", {Matrix({{-1, -5e-16}, {0, -1}}), Matrix({{1, 0}, {0, 1}})}, true},
        {"NotANumber", {Matrix({{-1}}), Matrix({{nan}})}, false},
        {"NoMatrices", {}, false},
        // A state that is never left: the fit of order 1 on a mean that
        // overflows gives D0 = -1 / inf = -0 and D_c = 0.
        {"ZeroDiagonal", {Matrix({{-0.0}}), Matrix({{0}}), Matrix({{0}})}, false},
        {"ZeroDiagonalInTheSecondState", {Matrix({{-1, 1}, {0, 0}}), Matrix({{0, 0}, {0, 0}})}, false},
        {"DiagonalNotANumber", {Matrix({{nan}}), Matrix({{1}})}, false},
        // Rates far below the threshold of 1e-15 are rates all the same.
        {"TinyRates", {Matrix({{-1e-20}}), Matrix({{1e-20}})}, true},
        // Every matrix is square of the order of D0.
        {"ClassOfAnotherOrder", {Matrix({{-1}}), Matrix({{0.5, 0.5}})}, false},
        {"NotSquare", {Matrix({{-1, 1}}), Matrix({{0, 0}})}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mn::has_mmap_signs(MMAP(c.matrices)), c.valid);
        // Every row of these that has the signs sums to 0.
        EXPECT_EQ(mn::valid_mmap(MMAP(c.matrices)), c.valid);
    }
}

// The sign test of an MMAP is the same for its matrices in every unit of
// time (all rates times one factor): an entry counts as 0 when it is below
// 1e-15 of the largest rate on the diagonal of D0, here 2.2. In units where
// every rate lies below 1e-15 (the factor 1e-16 gives the D0(0, 1) = -1.3e-16
// beside the diagonal -2.2e-16 of a fit that was once written) a negative rate
// is refused all the same, and in units where the rates are large, rounding
// below 1e-15 of them is no negative rate.
TEST(MmapTransformation, SignsAreTestedRelativeToTheRates) {
    struct Case {
        const char* name;
        std::vector<Matrix> matrices;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Valid", {Matrix({{-2.2, 1.2}, {0.5, -1}}), Matrix({{1, 0}, {0.25, 0.25}})}, true},
        {"NegativeOffDiagonal", {Matrix({{-2.2, -1.3}, {1, -2}}), Matrix({{3.5, 0}, {0.5, 0.5}})}, false},
        {"NegativeClassEntry", {Matrix({{-2.2, 1}, {0, -1}}), Matrix({{1.2, 0}, {1.47, -0.47}})}, false},
        // 2e-15 below 0 is below 2.2e-15, 3e-15 is not.
        {"RoundingBelowTheBound", {Matrix({{-2.2, -2e-15}, {1, -1}}), Matrix({{2.2, 0}, {0, 0}})}, true},
        {"BeyondTheBound", {Matrix({{-2.2, -3e-15}, {1, -1}}), Matrix({{2.2, 0}, {0, 0}})}, false},
    };
    for (const Case& c : cases) {
        for (const double factor : {1e-40, 1e-16, 1.0, 1e16, 1e40}) {
            SCOPED_TRACE(std::string(c.name) + " times " + std::to_string(factor));
            std::vector<Matrix> scaled;
            for (const Matrix& m : c.matrices) scaled.push_back(m * factor);
            EXPECT_EQ(mn::has_mmap_signs(MMAP(scaled)), c.valid);
        }
    }
}

// The rows of D0 + D_1 + ... against the tolerance of 5 % of the diagonal:
// exactly at it (1 / 20, the double nearest 0.05 both ways) a generator,
// just beyond it none, from either side of 0, in any row and over several
// classes; every sign is that of an MMAP, so the row sums alone decide.
TEST(MmapTransformation, RowSumsWithinFivePerCentOfTheDiagonal) {
    EXPECT_EQ(mn::kRowSumTolerance, 0.05);
    struct Case {
        const char* name;
        std::vector<Matrix> matrices;
        double miss;
        unsigned row;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Closed", {Matrix({{-2, 1}, {0, -4}}), Matrix({{1, 0}, {4, 0}})}, 0.0, 0, true},
        // Row sums -1 and +1 on a diagonal of 20: 1 / 20 each.
        {"ShortAtTheBound", {Matrix({{-20}}), Matrix({{19}})}, 0.05, 0, true},
        {"OverAtTheBound", {Matrix({{-20}}), Matrix({{21}})}, 0.05, 0, true},
        // 1.001 / 20 and 0.999 / 20.
        {"ShortBeyond", {Matrix({{-20}}), Matrix({{18.999}})}, 1.001 / 20, 0, false},
        {"OverBeyond", {Matrix({{-20}}), Matrix({{21.001}})}, 1.001 / 20, 0, false},
        {"ShortWithin", {Matrix({{-20}}), Matrix({{19.001}})}, 0.999 / 20, 0, true},
        // The second row of two classes: -4 + 1 + 1.5 + 1.3 = -0.2, 1 / 20
        // of 4; then -0.3, 3 / 40, the row named.
        {"SecondRowAtTheBound",
         {Matrix({{-2, 1}, {1, -4}}), Matrix({{0.5, 0}, {0, 1.5}}), Matrix({{0, 0.5}, {1.3, 0}})}, 0.05, 1, true},
        {"SecondRowBeyond",
         {Matrix({{-2, 1}, {1, -4}}), Matrix({{0.5, 0}, {0, 1.5}}), Matrix({{0, 0.5}, {1.2, 0}})}, 0.075, 1, false},
        // The largest miss wins: 0.1 in the first row before 0.5 / 4 in the second.
        {"LargestRow", {Matrix({{-1, 0}, {0, -4}}), Matrix({{0.9, 0}, {0, 4.5}})}, 0.125, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MMAP mmap(c.matrices);
        EXPECT_TRUE(mn::has_mmap_signs(mmap));
        const mn::RowSumMiss miss = mn::row_sum_miss(mmap);
        EXPECT_NEAR(miss.miss, c.miss, 1e-15);
        EXPECT_EQ(miss.row, c.row);
        EXPECT_EQ(mn::valid_mmap(mmap), c.valid);
    }
    // Not square of one order: no rows to sum.
    EXPECT_TRUE(std::isnan(mn::row_sum_miss(MMAP(std::vector<Matrix>())).miss));
    EXPECT_TRUE(std::isnan(mn::row_sum_miss(MMAP({Matrix({{-1}}), Matrix({{0.5, 0.5}})})).miss));
    // A diagonal of 0 gives no ratio: no generator.
    EXPECT_TRUE(std::isnan(mn::row_sum_miss(MMAP({Matrix({{0.0}}), Matrix({{0.0}})})).miss));
}

// Why the fit's rows miss 0: its moments are those of the first N - 1
// values, its joint moments of orders (i, 0), which the rows of the class
// matrices add up to, those of the first N - 2. At order 2 the rows of D0 +
// sum D_c are D0 Y^-1 W^-1 (0, m_1 - J(1, 0)) with
// m_1 - J(1, 0) = (x_(N-2) - m_1) / (N - 2): a trace whose second-to-last
// value is the mean of the values before it, so that m_1 = J(1, 0), has rows
// that close to 0 (up to rounding of its ten-digit matrices), and the
// same trace with four times that value there misses by about 1 %.
TEST(MomentsMatching, RowsMissZeroByTheDifferenceOfTheMomentCounts) {
    MCTrace t = markedTrace(500);
    const unsigned N = t.getSize();
    double before = 0.0;  // the sum of the first N - 2 values
    for (unsigned k = 0; k + 2 < N; ++k) before += t.getElement(k).value;
    const MCTElement last = t.getElement(N - 1);
    MCTrace closed, open;
    for (unsigned k = 0; k + 2 < N; ++k) {
        closed.addElement(t.getElement(k));
        open.addElement(t.getElement(k));
    }
    MCTElement mean = t.getElement(N - 2);
    mean.value = before / (N - 2);
    closed.addElement(mean);
    MCTElement other = mean;
    other.value = 4.0 * mean.value;
    open.addElement(other);
    closed.addElement(last);
    open.addElement(last);
    std::string out;
    const std::vector<double> moments = rawMoments(closed, 1);
    EXPECT_NEAR(moments[1], classJointMoments(closed, "a", 1)(1, 0) + classJointMoments(closed, "b", 1)(1, 0),
                1e-12 * moments[1]);
    std::unique_ptr<MMAP> exact(fitQuietly(closed, 2, &out));
    std::unique_ptr<MMAP> off(fitQuietly(open, 2, &out));
    EXPECT_LT(mn::row_sum_miss(MMAP(matricesOf(*exact))).miss, 1e-8);
    const double miss = mn::row_sum_miss(MMAP(matricesOf(*off))).miss;
    EXPECT_GT(miss, 1e-3);
    EXPECT_LT(miss, mn::kRowSumTolerance);
}

// The search on the Erlang renewal list ends in a valid MMAP; whatever Y it
// finds, the similarity keeps the trace -4 and the determinant 4 of D0 (the
// eigenvalues of -X^-1 are -2 and -2), and D_1 = (-D0 1)(e_1 Y) closes every
// row of D0 + D_1 to 0 because J U^-1 = 1 e_1 and Y 1 = 1.
TEST(MmapSearch, ErlangRenewalBecomesAValidMmap) {
    testing::internal::CaptureStdout();
    std::unique_ptr<MMAP> fit(mn::mmep_to_mmap_nm(erlangRenewal()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    const std::vector<Matrix> m = matricesOf(*fit);
    ASSERT_EQ(m.size(), 2u);
    const Matrix& D0 = m[0];
    const Matrix& D1 = m[1];
    // Ten significant digits in the text form: 1e-8 on values of order 4.
    EXPECT_NEAR(D0(0, 0) + D0(1, 1), -4.0, 1e-8);
    EXPECT_NEAR(D0(0, 0) * D0(1, 1) - D0(0, 1) * D0(1, 0), 4.0, 1e-8);
    for (unsigned a = 0; a < 2; ++a) {
        EXPECT_NEAR(D0.getRowSum(a) + D1.getRowSum(a), 0.0, 1e-8);
        EXPECT_LE(D0(a, a), 0.0);
        EXPECT_GE(D0(a, 1 - a), -1e-9);
        for (unsigned b = 0; b < 2; ++b) EXPECT_GE(D1(a, b), -1e-9);
    }
}

// The penalty factor starts at 10 in every fit and grows by 10 per check: a
// fit whose first check passes leaves 100, also after a fit before it, and a
// factor left at infinity (which would make every feasible value inf * 0)
// does not change the result.
TEST(MmapSearch, PenaltyFactorStartsAfreshInEveryFit) {
    testing::internal::CaptureStdout();
    std::unique_ptr<MMAP> first(mn::mmep_to_mmap_nm(erlangRenewal()));
    EXPECT_EQ(mn::mmep_to_mmap_nm_goalfunc_r, 100.0);
    std::unique_ptr<MMAP> second(mn::mmep_to_mmap_nm(erlangRenewal()));
    EXPECT_EQ(mn::mmep_to_mmap_nm_goalfunc_r, 100.0);
    mn::mmep_to_mmap_nm_goalfunc_r = std::numeric_limits<double>::infinity();
    std::unique_ptr<MMAP> third(mn::mmep_to_mmap_nm(erlangRenewal()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first->toString(tarvex::FORMAT_XML), second->toString(tarvex::FORMAT_XML));
    EXPECT_EQ(first->toString(tarvex::FORMAT_XML), third->toString(tarvex::FORMAT_XML));
}

// Order 1 from a trace: the values 1, 2, 3, 4 (the last value 6 is left out of
// the moments) have the mean 2.5; the pairs k = 0 .. 2 start with the classes
// write, read, write, so p_read = 1/3 and p_write = 2/3. D0 = -1/2.5 = -0.4,
// D_read = (1/3)/2.5 = 2/15, D_write = (2/3)/2.5 = 4/15, classes in key order.
TEST(MomentsMatching, OrderOneIsExact) {
    MCTrace t = traceOf({{1, "write"}, {2, "read"}, {3, "write"}, {4, "read"}, {6, "write"}});
    std::string out;
    std::unique_ptr<MMAP> fit(fitQuietly(t, 1, &out));
    EXPECT_EQ(out, "");
    const std::vector<Matrix> m = matricesOf(*fit);
    ASSERT_EQ(m.size(), 3u);
    // Ten significant digits in the text form.
    EXPECT_NEAR(m[0](0, 0), -0.4, 1e-10);
    EXPECT_NEAR(m[1](0, 0), 2.0 / 15.0, 1e-10);
    EXPECT_NEAR(m[2](0, 0), 4.0 / 15.0, 1e-10);
}

// Orders 2 and 3 on a 20,000-value trace: whatever Y the search ends with, the
// fitted (D0, D_c) reproduce the moments of orders 0 .. 2n - 1 and every class
// joint moment of orders 0 .. n - 1 with the start vector pi = e_1 Y, which is
// found here from the first n moments (pi C = (r_0 .. r_{n-1}) with the
// columns C_i = (-D0)^-i 1). The statistics are computed here from their
// definitions. The matrices pass through 10 significant digits and a few
// inversions of a moderately conditioned n x n matrix: relative 1e-6.
TEST(MomentsMatching, FitReproducesMomentsAndJointMoments) {
    MCTrace t = markedTrace(20000);
    for (unsigned n : {2u, 3u}) {
        SCOPED_TRACE("order " + std::to_string(n));
        std::string out;
        std::unique_ptr<MMAP> fit(fitQuietly(t, n, &out));
        const std::vector<Matrix> m = matricesOf(*fit);
        ASSERT_EQ(m.size(), 3u);
        const Matrix& D0 = m[0];
        ASSERT_EQ(D0.getNumberRows(), n);
        const Matrix Linv = (-D0).inverse();  // (-D0)^-1
        const Matrix ones(n, 1, tarvex::MATRIX_ONE);

        const std::vector<double> moments = rawMoments(t, 2 * n - 1);
        Matrix C(n, n);
        Matrix column = ones;
        std::vector<Matrix> powers;  // (-D0)^-i 1
        for (unsigned i = 0; i < 2 * n; ++i) {
            powers.push_back(column);
            if (i < n) C.setCol(i, column);
            column = Linv * column;
        }
        Matrix reduced(1, n);
        for (unsigned i = 0; i < n; ++i) reduced(0, i) = moments[i] / factorial(i);
        const Matrix pi = reduced * C.inverse();

        for (unsigned i = n; i < 2 * n; ++i) {
            const double fitted = factorial(i) * (pi * powers[i])(0, 0);
            EXPECT_NEAR(fitted, moments[i], 1e-6 * moments[i]) << "moment " << i;
        }
        const char* labels[] = {"a", "b"};
        for (unsigned c = 0; c < 2; ++c) {
            const Matrix J = classJointMoments(t, labels[c], n - 1);
            Matrix row = pi;
            for (unsigned i = 0; i < n; ++i) {
                const Matrix left = row * Linv * m[1 + c];
                for (unsigned j = 0; j < n; ++j) {
                    const double fitted = factorial(i) * factorial(j) * (left * powers[j])(0, 0);
                    EXPECT_NEAR(fitted, J(i, j), 1e-6 * std::fabs(J(i, j)))
                        << "class " << labels[c] << " joint moment (" << i << ", " << j << ")";
                }
                row = row * Linv;
            }
        }
    }
}

// The fit takes the statistics in a unit of its own near the mean, a power
// of two, and brings the rates back: a trace in a unit that differs by a
// power of two (every value times 2^e, exact) gets the same fit with every
// rate times 2^-e exactly, also where the raw moments of order 3 (2^1200
// times those of the values) lie beyond the range of double. In a unit that
// differs by a power of ten the statistics differ by rounding, and so do the
// rates, up to the search's tolerance.
TEST(MomentsMatching, AChangeOfUnitScalesTheRatesOnly) {
    const MCTrace t = markedTrace(2000);
    struct Unit {
        double factor;
        bool exact;
    };
    const Unit units[] = {{std::ldexp(1.0, 400), true}, {std::ldexp(1.0, 30), true}, {std::ldexp(1.0, -30), true},
                          {std::ldexp(1.0, -400), true}, {1e40, false}, {1e15, false}, {1e-15, false},
                          {1e-40, false}};
    std::string out;
    MCTrace base = t;
    std::unique_ptr<MMAP> expected(fitQuietly(base, 2, &out));
    EXPECT_TRUE(mn::valid_mmap(*expected));
    for (const Unit& u : units) {
        SCOPED_TRACE("values times " + std::to_string(u.factor));
        MCTrace scaled;
        for (unsigned k = 0; k < t.getSize(); ++k) {
            MCTElement e = t.getElement(k);
            e.value *= u.factor;
            scaled.addElement(e);
        }
        std::unique_ptr<MMAP> fit(fitQuietly(scaled, 2, &out));
        EXPECT_TRUE(mn::valid_mmap(*fit));
        const std::vector<Matrix>& got = fit->getMatrices();
        const std::vector<Matrix>& want = expected->getMatrices();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            for (unsigned a = 0; a < 2; ++a)
                for (unsigned b = 0; b < 2; ++b) {
                    const double rate = got[k](a, b) * u.factor;
                    if (u.exact) {
                        EXPECT_EQ(rate, want[k](a, b)) << "matrix " << k << " (" << a << ", " << b << ")";
                    } else {
                        EXPECT_NEAR(rate, want[k](a, b), 1e-9 * std::fabs(want[k](a, b)))
                            << "matrix " << k << " (" << a << ", " << b << ")";
                    }
                }
    }
}

// Prepared statistics in another unit: moment p times c^p, joint moment
// (i, j) times c^(i+j), give the rates of the Erlang case divided by c,
// exactly for c = 8 and up to rounding for c = 1e-30.
TEST(MomentsMatching, PreparedStatisticsInAnotherUnit) {
    const std::vector<double> moments = {1, 1, 1.5, 3};
    const std::vector<std::vector<double> > joint = {{1, 1}, {1, 1}};
    std::string out;
    std::unique_ptr<MMAP> expected;
    testutil::capturing(&out, [&] { expected.reset(mn::moments_matching({{"ALL", moments}}, {{"a", joint}})); });
    EXPECT_EQ(out, "");
    for (const double c : {8.0, 1e-30}) {
        SCOPED_TRACE(c);
        std::vector<double> m = moments;
        for (std::size_t p = 0; p < m.size(); ++p) m[p] *= std::pow(c, static_cast<double>(p));
        std::vector<std::vector<double> > j = joint;
        for (std::size_t a = 0; a < 2; ++a)
            for (std::size_t b = 0; b < 2; ++b) j[a][b] *= std::pow(c, static_cast<double>(a + b));
        std::unique_ptr<MMAP> fit;
        testutil::capturing(&out, [&] { fit.reset(mn::moments_matching({{"ALL", m}}, {{"a", j}})); });
        EXPECT_EQ(out, "");
        for (std::size_t k = 0; k < 2; ++k)
            for (unsigned a = 0; a < 2; ++a)
                for (unsigned b = 0; b < 2; ++b) {
                    const double want = expected->getMatrices()[k](a, b);
                    EXPECT_NEAR(fit->getMatrices()[k](a, b) * c, want, c == 8.0 ? 0.0 : 1e-6 * std::fabs(want) + 1e-15)
                        << "matrix " << k << " (" << a << ", " << b << ")";
                }
    }
}

TEST(MomentsMatching, TwoFitsInARowAreIdentical) {
    MCTrace t = markedTrace(5000);
    std::string out;
    std::unique_ptr<MMAP> first(fitQuietly(t, 2, &out));
    std::unique_ptr<MMAP> second(fitQuietly(t, 2, &out));
    EXPECT_EQ(first->toString(tarvex::FORMAT_XML), second->toString(tarvex::FORMAT_XML));
}

// Prepared statistics with a negative class share: for order 1 D_1 = -0.5 / 2
// is negative whatever Y (Y = (1)), so every check fails and the result comes
// with a warning.
TEST(MomentsMatching, InvalidResultIsReturnedWithAWarning) {
    const std::map<std::string, std::vector<double> > moments = {{"ALL", {1, 2}}};
    const JointMap joint = {{"a", {{-0.5}}}, {"b", {{1.5}}}};
    testing::internal::CaptureStdout();
    std::unique_ptr<MMAP> fit(mn::moments_matching(moments, joint));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.compare(0, 25, "Warning in mketrel, line "), 0) << out;
    EXPECT_NE(out.find(": The fitted matrices are no valid MMAP.\n"), std::string::npos) << out;
    const std::vector<Matrix> m = matricesOf(*fit);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0](0, 0), -0.5);
    EXPECT_EQ(m[1](0, 0), -0.25);
    EXPECT_EQ(m[2](0, 0), 0.75);
}

TEST(MomentsMatching, Refusals) {
    MCTrace good = traceOf({{1, "a"}, {2, "b"}, {3, "a"}});
    MCTrace two = traceOf({{1, "a"}, {2, "b"}});
    MCTrace all = traceOf({{1, "a"}, {2, "ALL"}, {3, "a"}, {4, "a"}});
    expectError([] { mn::moments_matching(nullptr, 1); }, "mketrel", "No trace given.");
    expectError([&] { mn::moments_matching(&good, 0); }, "mketrel", "The order of the MMAP must be at least 1.");
    expectError([&] { mn::moments_matching(&two, 1); }, "mketrel",
                "The trace is too short for the MMAP fit (at least 3 elements needed).");
    expectError([&] { mn::moments_matching(&all, 1); }, "mketrel",
                "The class label ALL is reserved for the statistics of all classes.");
}
