// End-to-end tests of Varnholt, the upper-triangular transformation of an APH:
// the program is run in a temporary folder on hand-written ".pi_out" and
// ".d0_out" files, and its standard output, exit status and the ".d0_vok" and
// ".pi_vok" files are compared with values derived by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "basic_io.h"
#include "program_test_util.h"
#include "test_util.h"
#include "tools_test_util.h"

namespace {

using testutil::fmt;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

const char* const kInputError = "Error reading input file\nstop execution!!!\n\n";
const char* const kSeparator = "====================================================\n";

struct VarnholtRun {
    testutil::RunResult result;
    std::string d0vok;
    std::string pivok;
    bool d0vokExists = false;
    bool pivokExists = false;
};

VarnholtRun runVarnholt(const std::string& pi, const std::string& d0) {
    TempDir dir;
    if (!pi.empty()) writeFile(dir.file("aph.pi_out"), pi);
    if (!d0.empty()) writeFile(dir.file("aph.d0_out"), d0);
    VarnholtRun run;
    run.result = runProgram("Varnholt", {"aph"}, dir.path());
    run.d0vokExists = testutil::fileExists(dir.file("aph.d0_vok"));
    run.pivokExists = testutil::fileExists(dir.file("aph.pi_vok"));
    run.d0vok = readFile(dir.file("aph.d0_vok"));
    run.pivok = readFile(dir.file("aph.pi_vok"));
    return run;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Compares a written file with the expected text line by line: the same line
// structure and words, integers exactly, and each real number in the format
// "%.15e" or "%.12e" as expected, with a value within a relative 1e-13 of the
// expected one (the program reaches it through some twenty floating-point
// operations, each off by at most half an ulp, 1.1e-16).
void expectSameNumbers(const std::string& actual, const std::string& expected) {
    ASSERT_EQ(actual.size() > 0, true);
    // Line structure, including the empty lines at the end.
    std::vector<std::string> a = splitLines(actual), e = splitLines(expected);
    ASSERT_EQ(a.size(), e.size()) << actual;
    ASSERT_EQ(actual.back(), '\n');
    const std::regex real15("-?[0-9]\\.[0-9]{15}e[-+][0-9]{2}");
    const std::regex real12("-?[0-9]\\.[0-9]{12}e[-+][0-9]{2}");
    for (size_t i = 0; i < a.size(); ++i) {
        std::vector<std::string> wa = splitWords(a[i]), we = splitWords(e[i]);
        ASSERT_EQ(wa.size(), we.size()) << "line " << i << ": " << a[i];
        std::string joined;
        for (const std::string& w : wa) joined += (joined.empty() ? "" : " ") + w;
        EXPECT_EQ(a[i], joined) << "numbers separated by single blanks";
        for (size_t k = 0; k < wa.size(); ++k) {
            const std::string& x = wa[k];
            const std::string& y = we[k];
            if (y.find('e') == std::string::npos) {
                EXPECT_EQ(x, y) << "line " << i;
                continue;
            }
            if (std::regex_match(y, real15)) {
                EXPECT_TRUE(std::regex_match(x, real15)) << x;
            }
            if (std::regex_match(y, real12)) {
                EXPECT_TRUE(std::regex_match(x, real12)) << x;
            }
            double vx = std::stod(x), vy = std::stod(y);
            EXPECT_NEAR(vx, vy, 1e-13 * std::fabs(vy)) << "line " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Inputs and results derived by hand.

// Two phases in series, rates 1 and 2, initial vector (1/2, 1/2). With
// b = 1/2: delta = 0.9 * min(1/2, b * 1 * (1/2) / (1 - b)) = 0.45, so
// pp = (0.95, 0.05); P01 = (1/2)/(0.95) - (1/2) * 0.45 / (0.5 * 0.95) = 1/19,
// p0_0 = 18/19, and the new D0 has the entry 1/19 in row 0, column 1.
const char* const kTwoPi = "2\n5.000000000000e-01\n5.000000000000e-01\n";
const char* const kTwoD0 = "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n";
const char* const kTwoStdout =
    "\nParameters of the transformed APH distribution of order 2\n"
    "====================================================\n"
    "      pi       |      p0        |   lambda   \n"
    "====================================================\n"
    "9.50000000e-01 | 9.47368421e-01 | 1.00000000e+00 \n"
    "5.00000000e-02 | 1.00000000e+00 | 2.00000000e+00 \n"
    "====================================================\n"
    "Upper triangular Matrix DO\n"
    "-1.000e+00 5.2632e-02 \n"
    "0.0000e+00 -2.000e+00 \n";

std::string twoD0Vok() {
    return "1\n1\n0\n2\n1 -1.000000000000000e+00\n1 " + fmt("%.15e", 1.0 / 19.0) +
           "\n0 -2.000000000000000e+00\n\n\n";
}
const char* const kTwoPiVok = "1\n2\n9.500000000000e-01\n5.000000000000e-02\n";

TEST(Varnholt, CommentAfterACrlfLineEndIsSkipped) {
    // A "#" line after a CRLF line end is a comment as after an LF one (the
    // carriage return used to stop the comment skipping, and the row scan
    // then matched nothing): the transformation is that of the LF file.
    const std::string d0 = "1\n\n0\n2\n1  -1.0\n# row 1\n1 1.0\n0  -2.0\n";
    VarnholtRun lf = runVarnholt(kTwoPi, d0);
    VarnholtRun crlf = runVarnholt(testutil::withCrlf(kTwoPi), testutil::withCrlf(d0));
    ASSERT_EQ(lf.result.status, 0) << lf.result.out;
    EXPECT_EQ(crlf.result.status, 0) << crlf.result.out;
    EXPECT_EQ(crlf.result.out, lf.result.out);
    EXPECT_EQ(crlf.d0vok, lf.d0vok);
    EXPECT_EQ(crlf.pivok, lf.pivok);
}

TEST(Varnholt, OnePhaseIsLeftAsItIs) {
    // Nothing to move: p0_0 = 1, the matrix keeps its diagonal -3.
    VarnholtRun run = runVarnholt("1\n1.0\n", "1\n\n0\n1\n\n0  -3.0\n");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out,
              "\nParameters of the transformed APH distribution of order 1\n" + std::string(kSeparator) +
                  "      pi       |      p0        |   lambda   \n" + kSeparator +
                  "1.00000000e+00 | 1.00000000e+00 | 3.00000000e+00 \n" + kSeparator +
                  "Upper triangular Matrix DO\n-3.000e+00 \n");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.d0vok, "1\n1\n0\n1\n0 -3.000000000000000e+00\n\n\n");
    EXPECT_EQ(run.pivok, "1\n1\n1.000000000000e+00\n");
}

// The same two-phase APH in several spellings of the input, all giving the
// same result.
struct Spelling {
    const char* name;
    const char* pi;
    const char* d0;
};

class VarnholtTwoPhase : public ::testing::TestWithParam<Spelling> {};

TEST_P(VarnholtTwoPhase, GivesTheHandDerivedResult) {
    VarnholtRun run = runVarnholt(GetParam().pi, GetParam().d0);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, kTwoStdout);
    EXPECT_EQ(run.result.err, "");
    expectSameNumbers(run.d0vok, twoD0Vok());
    expectSameNumbers(run.pivok, kTwoPiVok);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VarnholtTwoPhase,
    ::testing::Values(
        Spelling{"FitOutputHeader", kTwoPi, kTwoD0},
        // The header of the files this program writes: 1, 1, 0, n.
        Spelling{"OwnOutputHeader", kTwoPi, "1\n1\n0\n2\n1 -1.0\n1 1.0\n0 -2.0\n\n\n"},
        // Comments on lines of their own and behind numbers, a hex count and
        // octal header numbers, values on the next line, a hex column.
        Spelling{"FreeForm", "# initial vector\n  0x2   # count\n0.5 0.5 # both\n",
                 "# D0\n1 # matrices\n00\n# order in octal\n02\n1\n-1.0\n0x1\n  1.0 # rate\n\n0\t-2.0\n"},
        // Carriage returns before every newline.
        Spelling{"CrLf", "2\r\n0.5\r\n0.5\r\n",
                 "1\r\n\r\n0\r\n2\r\n\r\n1  -1.0\r\n1 1.0\r\n0  -2.0\r\n"}),
    [](const ::testing::TestParamInfo<Spelling>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Varnholt, ThreePhasesInSeries) {
    // Rates (1, 2, 4), initial vector (1/2, 1/4, 1/4), derived by hand in
    // exact fractions:
    //   pair (0,1): b = 1/2, delta = 9/40;  pair (0,2): b = 1/4, delta = 27/200;
    //   pair (1,2): b = 1/2, delta = 0.9 * min(1/40, 9/2200) = 81/22000.
    //   pp = (43/50, 631/22000, 2449/22000), p0 = (27/43, 162/631, 1),
    //   D0 entries: (0,1) 631/1720, (0,2) 9/1720, (1,2) 938/631.
    VarnholtRun run = runVarnholt("3\n0.5\n0.25\n0.25\n",
                          "1\n\n0\n3\n\n1  -1.0\n1 1.0\n1  -2.0\n2 2.0\n0  -4.0\n");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out,
              "\nParameters of the transformed APH distribution of order 3\n" + std::string(kSeparator) +
                  "      pi       |      p0        |   lambda   \n" + kSeparator +
                  "8.60000000e-01 | 6.27906977e-01 | 1.00000000e+00 \n"
                  "2.86818182e-02 | 2.56735341e-01 | 2.00000000e+00 \n"
                  "1.11318182e-01 | 1.00000000e+00 | 4.00000000e+00 \n" +
                  kSeparator +
                  "Upper triangular Matrix DO\n"
                  "-1.000e+00 3.6686e-01 5.2326e-03 \n"
                  "0.0000e+00 -2.000e+00 1.4865e+00 \n"
                  "0.0000e+00 0.0000e+00 -4.000e+00 \n");
    expectSameNumbers(run.d0vok, "1\n1\n0\n3\n2 -1.000000000000000e+00\n1 " + fmt("%.15e", 631.0 / 1720) +
                                     "\n2 " + fmt("%.15e", 9.0 / 1720) +
                                     "\n1 -2.000000000000000e+00\n2 " + fmt("%.15e", 938.0 / 631) +
                                     "\n0 -4.000000000000000e+00\n\n\n");
    expectSameNumbers(run.pivok, "1\n3\n" + fmt("%.12e", 43.0 / 50) + "\n" + fmt("%.12e", 631.0 / 22000) +
                                     "\n" + fmt("%.12e", 2449.0 / 22000) + "\n");
}

TEST(Varnholt, UnnormalisedInitialVectorWarnsAndIsNotRescaled) {
    // pi = (1/4, 1/4) sums to 1/2; the pair (0,1) moves 0.9 * 1/4 = 0.225, so
    // pp = (0.475, 0.025) and P01 = 1/19 as for (1/2, 1/2).
    VarnholtRun run = runVarnholt("2\n0.25\n0.25\n", kTwoD0);
    EXPECT_EQ(run.result.status, 0);
    const std::string out = run.result.out;
    const std::string warning = "Norm of initial vector 5.000e-01 results may become wrong\n";
    ASSERT_EQ(out.substr(0, warning.size()), warning);
    EXPECT_NE(out.find("4.75000000e-01 | 9.47368421e-01 | 1.00000000e+00 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("2.50000000e-02 | 1.00000000e+00 | 2.00000000e+00 \n"), std::string::npos) << out;
}

TEST(Varnholt, AZeroLeftOfTheDiagonalIsAccepted) {
    // Row 1 lists the entry 0 in column 0: it holds no jump, so the APH is
    // the series one of rates 1 and 2 and the result is its hand-derived one.
    VarnholtRun run = runVarnholt(kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n1  -2.0\n0 0.0\n");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, kTwoStdout);
    expectSameNumbers(run.d0vok, twoD0Vok());
}

TEST(Varnholt, AJumpLeftOfTheDiagonalStopsAndKeepsThePreviousOutput) {
    // The transformation and the matrix written keep only the entries right
    // of the diagonal, so a jump left of it would vanish from the result and
    // the distribution written would differ from the one read. The first
    // case holds the jump 2 from phase 1 back to phase 0 (its whole rate);
    // the second lists the jump 0.5 after a 0 in the same row.
    const char* const cases[][2] = {
        {"1\n\n0\n2\n\n0  -1\n1  -2\n0 2\n", "Row 1, column 0 of aph.d0_out is 2.000e+00"},
        {"1\n\n0\n3\n\n1  -1\n1 1\n1  -2\n2 1\n2  -3\n1 0\n0 0.5\n", "Row 2, column 0 of aph.d0_out is 5.000e-01"},
    };
    const char* const pis[] = {kTwoPi, "3\n0.5\n0.25\n0.25\n"};
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(cases[c][1]);
        TempDir dir;
        writeFile(dir.file("aph.pi_out"), pis[c]);
        writeFile(dir.file("aph.d0_out"), cases[c][0]);
        writeFile(dir.file("aph.d0_vok"), "previous d0\n");
        writeFile(dir.file("aph.pi_vok"), "previous pi\n");
        const auto before = testutil::folderSnapshot(dir.path());
        testutil::RunResult r = runProgram("Varnholt", {"aph"}, dir.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string(cases[c][1]) +
                             " but lies below the diagonal, where an upper triangular D0 holds only 0\n"
                             "STOP EXECUTION\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
    }
}

// ---------------------------------------------------------------------------
// Stops and input errors.

struct Failure {
    const char* name;
    const char* pi;   // empty: file absent
    const char* d0;   // empty: file absent
    int status;
    const char* out;
};

class VarnholtFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(VarnholtFailure, StopsWithItsMessage) {
    const Failure& f = GetParam();
    VarnholtRun run = runVarnholt(f.pi, f.d0);
    EXPECT_EQ(run.result.status, f.status);
    EXPECT_EQ(run.result.out, f.out);
    EXPECT_EQ(run.result.err, "");
    EXPECT_FALSE(run.d0vokExists);
    EXPECT_FALSE(run.pivokExists);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VarnholtFailure,
    ::testing::Values(
        Failure{"NoPiFile", "", kTwoD0, 255, "Cannot open aph.pi_out with initial vector\nSTOP EXECUTION\n"},
        Failure{"NoD0File", kTwoPi, "", 255, "Cannot open aph.d0_out with D0\nSTOP EXECUTION\n"},
        Failure{"OrderDiffers", kTwoPi, "1\n\n0\n3\n\n", 255,
                "Matrix diemnsion read 3 required 2\nSTOP EXECUTION\n"},
        // A negative header count is itself taken as the order.
        Failure{"NegativeHeaderCount", kTwoPi, "1\n-4\n", 255,
                "Matrix diemnsion read -4 required 2\nSTOP EXECUTION\n"},
        Failure{"PiTruncated", "2\n0.5\n", kTwoD0, 1, kInputError},
        Failure{"PiCountMissing", "# nothing\n", kTwoD0, 1, kInputError},
        Failure{"HeaderTruncated", kTwoPi, "1\n\n0\n", 1, kInputError},
        Failure{"RowsEndBeforeDiagonal", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n0\n", 1, kInputError},
        Failure{"RowsEndBeforeEntry", kTwoPi, "1\n\n0\n2\n\n2  -1.0\n1 1.0\n", 1, kInputError},
        Failure{"NegativeEntryCount", kTwoPi, "1\n\n0\n2\n\n-1  -1.0\n0  -2.0\n", 1, kInputError},
        Failure{"ColumnOutsideMatrix", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n2 1.0\n0  -2.0\n", 1, kInputError},
        Failure{"WordInsteadOfDiagonal", kTwoPi, "1\n\n0\n2\n\n1  rate\n1 1.0\n0  -2.0\n", 1, kInputError},
        // A number with text right after it is no number: the count 2.7
        // would be read as 2 and its ".7" as the first probability, a
        // decimal comma as the number before it.
        Failure{"PiCountWithAFraction", "2.7\n0.3\n0.7\n", kTwoD0, 1, kInputError},
        Failure{"PiWithADecimalComma", "2\n0,5\n0.5\n", kTwoD0, 1, kInputError},
        Failure{"DiagonalWithADecimalComma", kTwoPi, "1\n\n0\n2\n\n1  -1,0\n1 1.0\n0  -2.0\n", 1, kInputError},
        Failure{"EntryCountWithAFraction", kTwoPi, "1\n\n0\n2\n\n1.5  -1.0\n1 1.0\n0  -2.0\n", 1, kInputError},
        Failure{"ColumnWithAFraction", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1.0 1.0\n0  -2.0\n", 1, kInputError},
        Failure{"LastEntryWithAUnit", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n0  -2.0s", 1, kInputError},
        // No values are read for an order below 1; their sum 0 draws the
        // norm warning before the stop.
        Failure{"OrderZero", "0\n", kTwoD0, 255,
                "Norm of initial vector 0.000e+00 results may become wrong\n"
                "Order 0 of the APH is below 1\nSTOP EXECUTION\n"},
        Failure{"OrderNegative", "-2\n", kTwoD0, 255,
                "Norm of initial vector 0.000e+00 results may become wrong\n"
                "Order -2 of the APH is below 1\nSTOP EXECUTION\n"},
        // Every number read must be finite; probabilities and the rates off
        // the diagonal must not be negative, the diagonal must be negative
        // (a positive rate). The run stops before it transforms or writes.
        Failure{"RateZero", kTwoPi, "1\n\n0\n2\n\n1  0.0\n1 1.0\n0  -2.0\n", 255,
                "Row 0, column 0 of aph.d0_out is 0.000e+00 but must be finite and negative\nSTOP EXECUTION\n"},
        Failure{"RateNegative", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n0  2.0\n", 255,
                "Row 1, column 1 of aph.d0_out is 2.000e+00 but must be finite and negative\nSTOP EXECUTION\n"},
        Failure{"DiagonalInfinite", kTwoPi, "1\n\n0\n2\n\n1  -inf\n1 1.0\n0  -2.0\n", 255,
                "Row 0, column 0 of aph.d0_out is -inf but must be finite and negative\nSTOP EXECUTION\n"},
        Failure{"DiagonalNaN", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n0  nan\n", 255,
                "Row 1, column 1 of aph.d0_out is nan but must be finite and negative\nSTOP EXECUTION\n"},
        Failure{"OffDiagonalNaN", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 nan\n0  -2.0\n", 255,
                "Row 0, column 1 of aph.d0_out is nan but must be finite and not negative\nSTOP EXECUTION\n"},
        // A number beyond the range of double stops the run as a word does,
        // in the matrix and in the vector.
        Failure{"OffDiagonalOverflow", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1e999\n0  -2.0\n", 1, kInputError},
        Failure{"DiagonalOverflow", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n0  -2e308\n", 1, kInputError},
        Failure{"PiOverflow", "2\n1e400\n0\n", kTwoD0, 1, kInputError},
        Failure{"OffDiagonalNegative", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 -0.5\n0  -2.0\n", 255,
                "Row 0, column 1 of aph.d0_out is -5.000e-01 but must be finite and not negative\nSTOP EXECUTION\n"},
        Failure{"BelowDiagonalNegative", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n1  -2.0\n0 -1.0\n", 255,
                "Row 1, column 0 of aph.d0_out is -1.000e+00 but must be finite and not negative\nSTOP EXECUTION\n"},
        // An entry listed on the diagonal is not used, but must still be finite.
        Failure{"ListedDiagonalNaN", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n0 nan\n0  -2.0\n", 255,
                "Row 0, column 0 of aph.d0_out is nan but must be finite\nSTOP EXECUTION\n"},
        // The entries off the diagonal are the row's jump rates: together no
        // more than its rate, or the exit probability would be negative (and
        // with a rate far below them, as 1e-320, the jump probabilities
        // would not even be finite).
        Failure{"JumpsAboveTheRate", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 5.0\n0  -2.0\n", 255,
                "Row 0 of aph.d0_out has entries off the diagonal that sum to 5.000e+00, more than its rate "
                "1.000e+00\nSTOP EXECUTION\n"},
        Failure{"JumpsLeftOfTheDiagonalAboveTheRate", kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0\n1  -2.0\n0 3.0\n",
                255,
                "Row 1 of aph.d0_out has entries off the diagonal that sum to 3.000e+00, more than its rate "
                "2.000e+00\nSTOP EXECUTION\n"},
        Failure{"RateFarBelowItsJump", kTwoPi, "1\n\n0\n2\n\n1  -1e-320\n1 1.0\n0  -2.0\n", 255,
                "Row 0 of aph.d0_out has entries off the diagonal that sum to 1.000e+00, more than its rate "
                "1.000e-320\nSTOP EXECUTION\n"},
        Failure{"PiNaN", "2\n0.5\nnan\n", kTwoD0, 255,
                "Value 2 of aph.pi_out is nan but must be finite and not negative\nSTOP EXECUTION\n"},
        Failure{"PiInfinite", "2\ninf\n0.5\n", kTwoD0, 255,
                "Value 1 of aph.pi_out is inf but must be finite and not negative\nSTOP EXECUTION\n"},
        Failure{"PiMinusInfinite", "2\n0.5\n-infinity\n", kTwoD0, 255,
                "Value 2 of aph.pi_out is -inf but must be finite and not negative\nSTOP EXECUTION\n"},
        Failure{"PiNegative", "2\n1.5\n-0.5\n", kTwoD0, 255,
                "Value 2 of aph.pi_out is -5.000e-01 but must be finite and not negative\nSTOP EXECUTION\n"}),
    [](const ::testing::TestParamInfo<Failure>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Varnholt, JumpsAboveTheRateByRoundingAreAccepted) {
    // Entries printed with a limited number of digits may sum a little above
    // the rate; 1 + 1e-10 against the rate 1 is within the allowance (1e-9).
    VarnholtRun run = runVarnholt(kTwoPi, "1\n\n0\n2\n\n1  -1.0\n1 1.0000000001\n0  -2.0\n");
    EXPECT_EQ(run.result.status, 0) << run.result.out;
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.d0vokExists);
    EXPECT_TRUE(run.pivokExists);
}

TEST(Varnholt, CountsBeyondTheFileEndAsTheFileEnds) {
    // Counts of 2^31 - 1 initial probabilities (16 GiB) and of 4e9 entries of
    // a row (48 GiB) in files that hold two and one: under a 256 MiB address
    // space the run must end where the file ends, as any file that ends
    // early, and not on memory it never needed.
    if (testutil::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    const std::pair<const char*, const char*> cases[] = {
        {"2147483647\n0.5\n0.5\n", kTwoD0},
        {kTwoPi, "1\n\n0\n2\n\n4000000000  -1.0\n1 1.0\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("aph.pi_out"), c.first);
        writeFile(dir.file("aph.d0_out"), c.second);
        testutil::RunResult r = testutil::runProgramWithAddressLimit("Varnholt", {"aph"}, dir.path(), 256);
        EXPECT_EQ(r.status, 1) << c.first << c.second;
        EXPECT_EQ(r.out, kInputError);
        EXPECT_FALSE(testutil::fileExists(dir.file("aph.d0_vok")));
    }
}

TEST(Varnholt, NoArgumentPrintsTheUsage) {
    TempDir dir;
    testutil::RunResult r = runProgram("Varnholt", {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Call: Varnholt <präfix>\n");
    EXPECT_EQ(r.err, "");
}

TEST(Varnholt, HelpPrintsTheUsageAndTouchesNothing) {
    // Valid inputs under the prefixes "--help", "-h" and "aph" would be
    // transformed if the words were taken for a prefix; nothing is read or
    // written.
    const std::string call = "Call: Varnholt <pr\xc3\xa4" "fix>\n";
    std::string first;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"aph", "--help"}, {"-h", "aph"}}) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        for (const char* prefix : {"--help", "-h", "aph"}) {
            writeFile(dir.file(std::string(prefix) + ".pi_out"), kTwoPi);
            writeFile(dir.file(std::string(prefix) + ".d0_out"), kTwoD0);
        }
        const auto before = testutil::folderSnapshot(dir.path());
        testutil::RunResult r = runProgram("Varnholt", args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
        // The usage line, what the program does, the files it reads and
        // writes, one example.
        ASSERT_EQ(r.out.compare(0, call.size(), call), 0) << r.out;
        for (const char* part : {"phase-type", "upper-triangular", ".pi_out ", ".d0_out ", ".d0_vok ", ".pi_vok ",
                                 "\nExample: Varnholt "})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        EXPECT_EQ(r.out.find(".exe"), std::string::npos);
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first);
    }
}

TEST(Varnholt, OutputFileThatCannotBeOpenedStopsOnStandardErrorBeforeTheWork) {
    // A folder of an output's name cannot be written: found once the inputs
    // are read, before the transformation, so that nothing is printed and
    // neither output is written (the later ".pi_vok" stops the run as well).
    for (const char* blocked : {"aph.d0_vok", "aph.pi_vok"}) {
        SCOPED_TRACE(blocked);
        TempDir dir;
        writeFile(dir.file("aph.pi_out"), kTwoPi);
        writeFile(dir.file("aph.d0_out"), kTwoD0);
        ASSERT_EQ(mkdir(dir.file(blocked).c_str(), 0700), 0);
        const std::set<std::string> before = testutil::filesIn(dir.path());
        testutil::RunResult r = runProgram("Varnholt", {"aph"}, dir.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("Cannot write the file \"") + blocked + "\": it is a folder.\nSTOP EXECUTION\n");
        EXPECT_EQ(testutil::filesIn(dir.path()), before);
    }
}

TEST(Varnholt, AFailedWriteStopsAndKeepsThePreviousOutput) {
    // Under a file-size limit of 60 bytes the ".d0_vok" text (some 85 bytes)
    // cannot be written, as on a full disk: the run stops naming the file and
    // the cause (EFBIG), both outputs keep their previous content (".pi_vok"
    // is not reached) and no temporary file is left.
    TempDir dir;
    writeFile(dir.file("aph.pi_out"), kTwoPi);
    writeFile(dir.file("aph.d0_out"), kTwoD0);
    writeFile(dir.file("aph.d0_vok"), "previous d0\n");
    writeFile(dir.file("aph.pi_vok"), "previous pi\n");
    const std::set<std::string> before = testutil::filesIn(dir.path());
    testutil::RunResult r = testutil::runProgramWithFileSizeLimit("Varnholt", {"aph"}, dir.path(), 60);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kTwoStdout);
    EXPECT_EQ(r.err, "Cannot write the file \"aph.d0_vok\": file too large.\nSTOP EXECUTION\n");
    EXPECT_EQ(readFile(dir.file("aph.d0_vok")), "previous d0\n");
    EXPECT_EQ(readFile(dir.file("aph.pi_vok")), "previous pi\n");
    EXPECT_EQ(testutil::filesIn(dir.path()), before);
    // Without the limit both are replaced.
    r = runProgram("Varnholt", {"aph"}, dir.path());
    EXPECT_EQ(r.status, 0);
    expectSameNumbers(readFile(dir.file("aph.d0_vok")), twoD0Vok());
    expectSameNumbers(readFile(dir.file("aph.pi_vok")), kTwoPiVok);
}

TEST(Varnholt, LongPrefixIsNotCutOff) {
    // Names far beyond 99 characters are built in full.
    TempDir dir;
    const std::string prefix(180, 'p');
    writeFile(dir.file(prefix + ".pi_out"), kTwoPi);
    writeFile(dir.file(prefix + ".d0_out"), kTwoD0);
    testutil::RunResult r = runProgram("Varnholt", {prefix}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTwoStdout);
    expectSameNumbers(readFile(dir.file(prefix + ".d0_vok")), twoD0Vok());
    expectSameNumbers(readFile(dir.file(prefix + ".pi_vok")), kTwoPiVok);
}

// ---------------------------------------------------------------------------
// The written APH represents the input's distribution.

// All numbers of a text file, in order.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> v;
    std::istringstream in(text);
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

// Raw moments 1..6 of the APH (pi, D0), D0 upper triangular:
// E[X^k] = k! pi (-D0)^{-k} 1, by repeated back substitution.
std::vector<double> aphMoments(const std::vector<double>& pi, const std::vector<std::vector<double>>& d0) {
    const size_t n = pi.size();
    std::vector<double> x(n, 1.0), m;
    double factorial = 1.0;
    for (int k = 1; k <= 6; ++k) {
        std::vector<double> y(n, 0.0);
        for (size_t i = n; i-- > 0;) {
            double s = x[i];
            for (size_t j = i + 1; j < n; ++j) s -= -d0[i][j] * y[j];
            y[i] = s / -d0[i][i];
        }
        x = y;
        factorial *= k;
        double e = 0.0;
        for (size_t i = 0; i < n; ++i) e += pi[i] * x[i];
        m.push_back(factorial * e);
    }
    return m;
}

// Parses a ".d0_vok" (header 1, 1, 0, n; rows with the diagonal on the count
// line) into a dense matrix, checking that every entry lies right of the
// diagonal.
std::vector<std::vector<double>> parseD0Vok(const std::string& text, size_t n) {
    std::vector<double> v = numbers(text);
    EXPECT_GE(v.size(), 4u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], static_cast<double>(n));
    std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
    size_t p = 4;
    for (size_t i = 0; i < n; ++i) {
        size_t count = static_cast<size_t>(v.at(p++));
        d[i][i] = v.at(p++);
        for (size_t k = 0; k < count; ++k) {
            size_t col = static_cast<size_t>(v.at(p++));
            EXPECT_GT(col, i);
            EXPECT_GT(v.at(p), 0.0);
            d[i].at(col) = v.at(p++);
        }
    }
    EXPECT_EQ(p, v.size());
    return d;
}

// Checks that the written ".pi_vok" and ".d0_vok" describe the distribution
// of the input (pi, d0): raw moments 1 to 6 agree.
void expectSameDistribution(const std::vector<double>& pi, const std::vector<std::vector<double>>& d0,
                            const VarnholtRun& run) {
    const size_t n = pi.size();
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    std::vector<double> pv = numbers(run.pivok);
    ASSERT_EQ(pv.size(), n + 2);
    EXPECT_EQ(pv[0], 1);
    EXPECT_EQ(pv[1], static_cast<double>(n));
    std::vector<double> ppi(pv.begin() + 2, pv.end());
    std::vector<std::vector<double>> out = parseD0Vok(run.d0vok, n);
    std::vector<double> m0 = aphMoments(pi, d0), m1 = aphMoments(ppi, out);
    // 1e-12 relative: the files carry 13 and 16 significant digits and the
    // transformation adds rounding of order 1e-15 per step.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(m1[k], m0[k], 1e-12 * m0[k]) << "moment " << k + 1;
    // Probability really moved to the first phase.
    EXPECT_GT(ppi[0], pi[0]);
}

struct Series {
    const char* name;
    std::vector<double> pi;
    std::vector<double> rates;
};

class VarnholtInvariant : public ::testing::TestWithParam<Series> {};

TEST_P(VarnholtInvariant, KeepsTheMoments) {
    const Series& s = GetParam();
    const size_t n = s.pi.size();
    std::ostringstream pi, d0;
    pi.precision(17);
    d0.precision(17);
    pi << n << "\n";
    for (double p : s.pi) pi << p << "\n";
    d0 << "1\n\n0\n" << n << "\n\n";
    std::vector<std::vector<double>> in(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) {
        in[i][i] = -s.rates[i];
        if (i + 1 < n) {
            in[i][i + 1] = s.rates[i];
            d0 << "1  " << -s.rates[i] << "\n" << i + 1 << " " << s.rates[i] << "\n";
        } else {
            d0 << "0  " << -s.rates[i] << "\n";
        }
    }
    VarnholtRun run = runVarnholt(pi.str(), d0.str());
    expectSameDistribution(s.pi, in, run);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VarnholtInvariant,
    ::testing::Values(Series{"AscendingFive", {0.1, 0.2, 0.3, 0.15, 0.25}, {0.5, 1.0, 1.5, 2.5, 4.0}},
                      Series{"DescendingThree", {0.2, 0.3, 0.5}, {4.0, 2.0, 1.0}},
                      Series{"DescendingFiveUniform", {0.2, 0.2, 0.2, 0.2, 0.2}, {5, 4, 3, 2, 1}},
                      Series{"KeldrunLike", {0.0625, 0.125, 0.3125, 0.5}, {0.8, 1.7, 3.1, 6.3}}),
    [](const ::testing::TestParamInfo<Series>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Varnholt, EmptyPhaseWithoutJumpIntoItGivesFiniteResult) {
    // pi = (1/2, 0, 1/2), rates (1, 2, 1); phase 0 exits, phase 1 jumps to 2.
    // Derived by hand:
    //   pair (0,1): b = 1/2, delta = 0.9 * min(0, ...) = 0: nothing moves;
    //   pair (0,2): b = 1, delta = 0.9 * 1/2 = 0.45: pp = (0.95, 0, 0.05),
    //     row 0 has no jumps to scale, P02 decreases by (1 - b) g = 0;
    //   pair (1,2): b = 2, delta = 0.9 * 0.05 = 0.045 (row 0 has no jump
    //     into phase 1, so no bound from it): pp = (0.95, 0.045, 0.005),
    //     P12 = 1 * 0 / 0.045 - (1 - 2) * 0.045 / (2 * 0.045) = 1/2; row 0
    //     has no jump into phase 1 and stays as it is (0 * delta / pi_1 would
    //     be 0 / 0 here).
    //   p0 = (1, 1/2, 1). Every phase start still gives an Exp(1) time:
    //   Exp(2) followed with probability 1/2 by Exp(1) is Exp(1).
    VarnholtRun run = runVarnholt("3\n0.5\n0\n0.5\n", "1\n\n0\n3\n\n0  -1.0\n1  -2.0\n2 2.0\n0  -1.0\n");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out,
              "\nParameters of the transformed APH distribution of order 3\n" + std::string(kSeparator) +
                  "      pi       |      p0        |   lambda   \n" + kSeparator +
                  "9.50000000e-01 | 1.00000000e+00 | 1.00000000e+00 \n"
                  "4.50000000e-02 | 5.00000000e-01 | 2.00000000e+00 \n"
                  "5.00000000e-03 | 1.00000000e+00 | 1.00000000e+00 \n" +
                  kSeparator +
                  "Upper triangular Matrix DO\n"
                  "-1.000e+00 0.0000e+00 0.0000e+00 \n"
                  "0.0000e+00 -2.000e+00 1.0000e+00 \n"
                  "0.0000e+00 0.0000e+00 -1.000e+00 \n");
    EXPECT_EQ(run.d0vok,
              "1\n1\n0\n3\n0 -1.000000000000000e+00\n1 -2.000000000000000e+00\n2 1.000000000000000e+00\n"
              "0 -1.000000000000000e+00\n\n\n");
    expectSameNumbers(run.pivok, "1\n3\n9.500000000000e-01\n4.500000000000e-02\n5.000000000000e-03\n");
    expectSameDistribution({0.5, 0.0, 0.5}, {{-1, 0, 0}, {0, -2, 2}, {0, 0, -1}}, run);
}

}  // namespace

namespace {

// The tool chain: Keldrun fits an APH to three moments, Varnholt transforms
// its output; the transformed APH keeps the fitted distribution.
TEST(Varnholt, TransformsWhatKeldrunWrites) {
    if (!testutil::fileExists(std::string(TARVEX_BIN_DIR) + "/Keldrun")) GTEST_SKIP() << "Keldrun not built";
    TempDir dir;
    writeFile(dir.file("chain.moments"), "3\n1.0\n3.0\n15.0\n");
    testutil::RunResult fit = runProgram("Keldrun", {"chain", "3", "30"}, dir.path());
    ASSERT_EQ(fit.status, 0) << fit.out;
    const std::string pi = readFile(dir.file("chain.pi_out")), d0 = readFile(dir.file("chain.d0_out"));
    // Keldrun's files: n and the probabilities; header 1, 0, n, then series rows.
    std::vector<double> pv = numbers(pi), dv = numbers(d0);
    ASSERT_EQ(pv.size(), 4u);
    std::vector<double> p(pv.begin() + 1, pv.end());
    std::vector<std::vector<double>> in(3, std::vector<double>(3, 0.0));
    ASSERT_EQ(dv.size(), 3u + 2u * 4u + 2u);  // header, two rows with an entry, the last row
    size_t k = 3;
    for (size_t i = 0; i < 3; ++i) {
        size_t count = static_cast<size_t>(dv[k++]);
        in[i][i] = dv[k++];
        for (size_t c = 0; c < count; ++c) {
            size_t col = static_cast<size_t>(dv[k++]);
            in[i][col] = dv[k++];
        }
    }
    VarnholtRun run = runVarnholt(pi, d0);
    expectSameDistribution(p, in, run);
    // The same files with CRLF line ends and a comment after each header
    // line give the same transformation.
    auto commented = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\n# note\n") : std::string(1, c);
        return testutil::withCrlf(out);
    };
    VarnholtRun fromCrlf = runVarnholt(commented(pi), commented(d0));
    EXPECT_EQ(fromCrlf.result.status, 0) << fromCrlf.result.out;
    EXPECT_EQ(fromCrlf.result.out, run.result.out);
    EXPECT_EQ(fromCrlf.d0vok, run.d0vok);
    EXPECT_EQ(fromCrlf.pivok, run.pivok);
}

}  // namespace

namespace {

TEST(Varnholt, StandardOutputThatCannotBeWrittenIsAFailure) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    const std::string failed = BG_OUTPUT_FAILED_MESSAGE;
    // On /dev/full (every write fails, as on a full disk) a run that would
    // end 0 ends 1, after writing its two files as always: only the printed
    // tables are lost. A stopped run keeps its status 255 and an input that
    // ends early its 1.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* pi;  // empty: no ".pi_out"
        int status;
        bool writes;
    };
    const Case cases[] = {
        {"transformation", {"aph"}, kTwoPi, 1, true},
        {"help", {"--help"}, kTwoPi, 1, false},
        {"usage", {}, kTwoPi, 1, false},
        {"stopped run", {"aph"}, "", 255, false},
        {"input ends early", {"aph"}, "2\n0.5\n", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool closed : {false, true}) {
            TempDir dir;
            if (c.pi[0] != '\0') writeFile(dir.file("aph.pi_out"), c.pi);
            writeFile(dir.file("aph.d0_out"), kTwoD0);
            const auto before = testutil::folderSnapshot(dir.path());
            testutil::RunResult r =
                closed ? testutil::runProgramWithClosedStdout("Varnholt", c.args, dir.path())
                       : testutil::runProgramWithStdout("Varnholt", c.args, dir.path(), "/dev/full");
            EXPECT_EQ(r.err, failed) << closed;
            if (closed) {
                // With standard output closed the run ends 1 before it opens
                // any file: a file opened then would take the descriptor of
                // standard output and receive the tables.
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
            } else {
                EXPECT_EQ(r.status, c.status);
                if (c.writes) {
                    expectSameNumbers(readFile(dir.file("aph.d0_vok")), twoD0Vok());
                    expectSameNumbers(readFile(dir.file("aph.pi_vok")), kTwoPiVok);
                } else {
                    EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
                }
            }
        }
    }
}

}  // namespace

namespace {

TEST(Varnholt, StandardOutputOnAFileOfLimitedSizeIsAFailedWrite) {
    // Standard output on a file that may not grow beyond 200 bytes, the
    // signal of the limit at its default action (as under the shell's
    // ulimit -f): the tables pass the limit, the write fails and the run
    // ends 1 with the message instead of being ended by the signal (-1).
    // The two files (84 and 42 bytes), written after the tables, are whole.
    TempDir dir;
    writeFile(dir.file("aph.pi_out"), kTwoPi);
    writeFile(dir.file("aph.d0_out"), kTwoD0);
    const std::string log = dir.file("log.txt");
    testutil::RunResult r = testutil::runProgramWithLimitedStdout("Varnholt", {"aph"}, dir.path(), log, 200);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, BG_OUTPUT_FAILED_MESSAGE);
    EXPECT_EQ(readFile(log), std::string(kTwoStdout).substr(0, 200));
    expectSameNumbers(readFile(dir.file("aph.d0_vok")), twoD0Vok());
    expectSameNumbers(readFile(dir.file("aph.pi_vok")), kTwoPiVok);
}

}  // namespace
