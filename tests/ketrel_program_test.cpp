// ketrel end to end: the built program run in a temporary folder on small
// multi-class traces; the MMAP of order 1, known in closed form, the usage
// text, the refusals of the order and the exit statuses.
//
// Order 1: the realisation of the first moment is X = (m_1), W = U = (1) and
// the transformation is the 1 x 1 matrix (1), so D0 = (-1 / m_1) and
// D_c = (p_c / m_1), where m_1 is the mean of the first N - 1 values and p_c
// the share of class c among the first N - 2 elements (the joint moment of
// orders (0, 0) of the class).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::fileExists;
using testutil::kPlainTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// The XML document of an MMAP of order 1 with the given matrix texts.
std::string mmapFile(const std::vector<std::string>& matrices) {
    std::string s = "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>1</states>\n";
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        const std::string tag = "d" + std::to_string(i);
        s += "<" + tag + ">" + matrices[i] + " \n</" + tag + ">\n";
    }
    return s + "</map>\n</tarvex>\n";
}

const char* const kUsage = "\nketrel <trace> <order> <output>\n\n";

// The file holds every entry as it was computed: within a few units in the
// last place of the hand-derived fractions (10 significant digits would miss
// 4/15 by 3e-11).
const double kRounding = 1e-15;

// a 1, b 2, a 3, b 4, a 5 after the count line.
const char* const kTwoClasses = "5\na 1\nb 2\na 3\nb 4\na 5\n";

// The numbers of each matrix element <dK>...</dK> of an MMAP file, row by row.
std::vector<std::vector<double> > matricesIn(const std::string& xml) {
    std::vector<std::vector<double> > result;
    for (std::size_t k = 0;; ++k) {
        const std::string open = "<d" + std::to_string(k) + ">", close = "</d" + std::to_string(k) + ">";
        const std::size_t from = xml.find(open), to = xml.find(close);
        if (from == std::string::npos || to == std::string::npos) break;
        std::istringstream body(xml.substr(from + open.size(), to - from - open.size()));
        result.emplace_back();
        for (double v; body >> v;) result.back().push_back(v);
    }
    return result;
}

}  // namespace

struct OrderOneCase {
    const char* name;
    const char* trace;
    std::string expected;
    std::string out = "";  // what ketrel prints
};

class KetrelOrderOne : public ::testing::TestWithParam<OrderOneCase> {};

TEST_P(KetrelOrderOne, WritesTheClosedForm) {
    const OrderOneCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("trace.txt"), c.trace);
    // An older, longer output file is replaced.
    writeFile(dir.file("out.xml"), std::string(3000, 'x'));
    const testutil::RunResult r = runProgram("ketrel", {"trace.txt", "1", "out.xml", "ignored"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(testutil::sameTextNear(readFile(dir.file("out.xml")), c.expected, kRounding));
}

INSTANTIATE_TEST_SUITE_P(
    HandDerived, KetrelOrderOne,
    ::testing::Values(
        // m_1 = (1 + 2 + 3 + 4) / 4 = 2.5; among a, b, a: p_a = 2/3, p_b = 1/3.
        // D0 = -0.4, D_a = (2/3) / 2.5 = 4/15, D_b = 2/15 (to 17 digits).
        OrderOneCase{"two_classes", kTwoClasses, mmapFile({"-0.4", "0.26666666666666667", "0.13333333333333333"})},
        // One number per line: the single class "class1"; m_1 = 2, p = 1.
        OrderOneCase{"one_class", "4\n2\n2\n2\n2\n", mmapFile({"-0.5", "0.5"})},
        // Comment and empty lines are skipped; words after the value are
        // ignored, with a warning naming the first such line.
        OrderOneCase{"comments", "x\n# a comment\n\nb 4 extra\nb 4\nb 4\n", mmapFile({"-0.25", "0.25"}),
                     "Warning: 1 line in trace.txt holds text after its number; only the number was read (line 4).\n"},
        // Windows line ends read as LF ones: the two-class case again.
        OrderOneCase{"crlf", "5\r\na 1\r\nb 2\r\na 3\r\nb 4\r\na 5\r\n",
                     mmapFile({"-0.4", "0.26666666666666667", "0.13333333333333333"})}),
    testutil::CaseName());

TEST(KetrelProgram, UsageWithTooFewArguments) {
    testutil::expectRunsPrint("ketrel", {{}, {"trace.txt"}, {"trace.txt", "1"}}, kUsage);
}

TEST(KetrelProgram, HelpIsNoFileName) {
    testutil::expectHelp("ketrel", {{"--help"}, {"-h"}, {"trace.txt", "--help", "out.xml"}},
                         {"<trace>", "<order>", "<output>", "1 to 32"});
}

struct BadOrderCase {
    const char* name;
    const char* order;
    const char* message;
};

class KetrelBadOrder : public ::testing::TestWithParam<BadOrderCase> {};

// Refused before the trace is read: the trace file does not even exist,
// which would otherwise end the program with status 255.
TEST_P(KetrelBadOrder, IsRefusedBeforeReading) {
    TempDir dir;
    const testutil::RunResult r = runProgram("ketrel", {"missing.txt", GetParam().order, "out.xml"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "frontend", GetParam().message, kPlainTail));
    EXPECT_FALSE(fileExists(dir.file("out.xml")));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, KetrelBadOrder,
    ::testing::Values(BadOrderCase{"zero", "0", "The order must be from 1 to 32, not '0'."},
                      BadOrderCase{"negative", "-1", "The order must be from 1 to 32, not '-1'."},
                      BadOrderCase{"word", "two", "The order must be a whole number, not 'two'."},
                      BadOrderCase{"empty", "", "The order must be a whole number, not ''."},
                      BadOrderCase{"letters", "2x", "The order must be a whole number, not '2x'."},
                      BadOrderCase{"fraction", "1.5", "The order must be a whole number, not '1.5'."},
                      BadOrderCase{"blank_before", " 2", "The order must be a whole number, not ' 2'."},
                      // One more than the bound, and beyond the range of int.
                      BadOrderCase{"beyond_the_bound", "33", "The order must be from 1 to 32, not '33'."},
                      BadOrderCase{"beyond_int", "99999999999", "The order must be from 1 to 32, not '99999999999'."}),
    testutil::CaseName());

TEST(KetrelProgram, UnreadableTraceEndsWith255) {
    TempDir dir;
    const testutil::RunResult r = runProgram("ketrel", {"missing.txt", "1", "out.xml"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "error: couldn't open missing.txt\n");
    EXPECT_FALSE(fileExists(dir.file("out.xml")));
}

struct FailureCase {
    const char* name;
    const char* trace;
    const char* output;
    const char* module;
    const char* message;
};

class KetrelFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KetrelFailure, PrintsErrorWritesNothingAndFails) {
    const FailureCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("trace.txt"), c.trace);
    const testutil::RunResult r = runProgram("ketrel", {"trace.txt", "1", c.output}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, c.module, c.message, kPlainTail));
    EXPECT_FALSE(fileExists(dir.file(c.output)));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KetrelFailure,
    ::testing::Values(
        // Two elements leave no pair for the joint moments (divisor N - 2).
        FailureCase{"two_elements", "2\na 1\nb 2\n", "out.xml", "mketrel",
                    "The trace is too short for the MMAP fit (at least 3 elements needed)."},
        FailureCase{"count_line_only", "0\n", "out.xml", "mketrel",
                    "The trace is too short for the MMAP fit (at least 3 elements needed)."},
        FailureCase{"unwritable_output", kTwoClasses, "nofolder/out.xml", "misc_file",
                    "Cannot write the file \"nofolder/out.xml\": the folder does not exist."}),
    testutil::CaseName());

struct InvalidResultCase {
    const char* name;
    const char* trace;
    const char* order;
    const char* message;
};

class KetrelInvalidResult : public ::testing::TestWithParam<InvalidResultCase> {};

// A result that is no valid MMAP, or holds an entry that is not a finite
// number, is an error: the fit's warning stays, and no file is written.
TEST_P(KetrelInvalidResult, IsAnErrorWithoutOutput) {
    const InvalidResultCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("trace.txt"), c.trace);
    const testutil::RunResult r = runProgram("ketrel", {"trace.txt", c.order, "out.xml"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "main_ketrel", c.message, kPlainTail, false));
    EXPECT_EQ(r.out.rfind("Warning in mketrel, line ", 0), 0u) << r.out;
    EXPECT_EQ(testutil::filesIn(dir.path()), (std::set<std::string>{"trace.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fits, KetrelInvalidResult,
    ::testing::Values(
        // Order 1 (closed form above): the mean of the first two values is
        // -1.5, so D0 = 1 / 1.5 > 0, a negative rate.
        InvalidResultCase{"negative_values", "3\na -1\nb -2\na -3\n", "1",
                          "The fitted MMAP of order 1 is no valid MMAP; no file is written."},
        // Values that are all one give no valid MMAP of order 2, in every
        // unit (ValuesNearTheLargestNumberGetTheVerdictsOfEveryOtherUnit).
        InvalidResultCase{"equal_values", "5\na 1e308\nb 1e308\na 1e308\nb 1e308\na 1e308\n", "2",
                          "The fitted MMAP of order 2 is no valid MMAP; no file is written."}),
    testutil::CaseName());

// 60 exponential values of rate 1 in one class. Of order 2 the fit has
// the signs of an MMAP, but W and Y are nearly singular: its D0 holds 1e13
// below the diagonal, and the second row of D0 + D1 sums to some 1e13 times
// its diagonal entry. That is no generator: status 1, no file.
const char* const kSixtyExponentials =
    "0.975249 1.35397 1.58569 2.855106 1.346684 2.555222 0.029434 0.626653 2.870982 1.046897 2.311631 0.120143 "
    "0.633123 0.283123 0.784738 0.853178 0.013201 0.244278 0.327785 2.481059 1.451262 0.173882 1.595274 0.149391 "
    "0.960903 0.135475 0.001776 2.051085 0.235034 0.242685 4.041056 2.058916 0.341512 3.256525 0.774842 1.132677 "
    "0.229136 2.829811 1.173256 3.398131 2.241882 0.354946 0.448148 0.181469 0.157475 0.067358 0.358618 0.924096 "
    "0.003389 1.133 0.412334 0.371003 1.706599 0.655361 0.379495 0.656272 1.219659 0.05869 3.69287 0.023131";

TEST(KetrelProgram, AFitThatIsNoGeneratorIsAnError) {
    std::string trace = "60\n";
    std::istringstream values(kSixtyExponentials);
    for (std::string v; values >> v;) trace += "a " + v + "\n";
    TempDir dir;
    writeFile(dir.file("oneclass.txt"), trace);
    const testutil::RunResult r = runProgram("ketrel", {"oneclass.txt", "2", "o.xml"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::regex message(
        "Error in: main_ketrel, line [0-9]+: The fitted MMAP of order 2 is no generator: the sum of row 2 of D0 "
        "and the class matrices is ([0-9.e+]+) times its diagonal entry in magnitude, not 0 \\(at most 0.05 is "
        "allowed\\); no file is written.\n\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, message)) << r.out;
    EXPECT_GT(std::stod(m[1].str()), 1e13);
    EXPECT_EQ(testutil::filesIn(dir.path()), (std::set<std::string>{"oneclass.txt"}));
    // The same values in order 1 are an exponential law: D0 + D1 = 0.
    const testutil::RunResult one = runProgram("ketrel", {"oneclass.txt", "1", "o.xml"}, dir.path());
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(fileExists(dir.file("o.xml")));
}

TEST(KetrelProgram, ValuesNearTheLargestNumberGetTheVerdictsOfEveryOtherUnit) {
    // The first line is dropped: b v, a v, b v, a v, all values v. The sum of
    // the first three values of 1e308 lies beyond the largest number, but the
    // fit takes its statistics in a unit near the values. Order 1 (closed
    // form above): D0 = -1 / v and D_a = D_b = 0.5 / v, the shares of a and b
    // among the first two elements being 1/2. Orders 2 and 3 find no valid
    // MMAP for values that are all one, in any unit. Each refused run ends
    // with status 1 and its message, and writes no file: an older output
    // keeps its content.
    for (const char* v : {"1e308", "1", "1e-300"}) {
        SCOPED_TRACE(v);
        std::string trace;
        for (const char* label : {"a", "b", "a", "b", "a"}) trace += std::string(label) + " " + v + "\n";
        const double value = std::stod(v);
        {
            TempDir dir;
            writeFile(dir.file("trace.txt"), trace);
            const testutil::RunResult r = runProgram("ketrel", {"trace.txt", "1", "out.xml"}, dir.path());
            EXPECT_EQ(r.status, 0) << r.out;
            const std::vector<std::vector<double> > d = matricesIn(readFile(dir.file("out.xml")));
            ASSERT_EQ(d.size(), 3u);
            // 1e-308 and 5e-309 lie below the smallest normal number, where
            // fewer digits are kept.
            EXPECT_NEAR(d[0][0] * value, -1.0, 1e-12);
            EXPECT_NEAR(d[1][0] * value, 0.5, 1e-12);
            EXPECT_NEAR(d[2][0] * value, 0.5, 1e-12);
        }
        for (const char* order : {"2", "3"}) {
            SCOPED_TRACE(order);
            for (const bool older : {false, true}) {
                TempDir dir;
                writeFile(dir.file("trace.txt"), trace);
                if (older) writeFile(dir.file("out.xml"), "previous\n");
                const testutil::RunResult r = runProgram("ketrel", {"trace.txt", order, "out.xml"}, dir.path());
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(printedError(r.out, "main_ketrel",
                                         std::string("The fitted MMAP of order ") + order +
                                             " is no valid MMAP; no file is written.",
                                         kPlainTail, false))
                    << r.out;
                if (older) {
                    EXPECT_EQ(readFile(dir.file("out.xml")), "previous\n");
                    EXPECT_EQ(testutil::filesIn(dir.path()), (std::set<std::string>{"trace.txt", "out.xml"}));
                } else {
                    EXPECT_EQ(testutil::filesIn(dir.path()), (std::set<std::string>{"trace.txt"}));
                }
            }
        }
    }
}

TEST(KetrelProgram, ValuesThatAreNoNumbersAreCountedAndReadAsZero) {
    // "abc" on line 3 reads as 0: the elements a 1, b 0, a 3, b 4. Order 1
    // (closed form above): m_1 = (1 + 0 + 3) / 3 = 4/3, so D0 = -0.75; among
    // a, b the shares are 1/2, so D_a = D_b = 0.5 / (4/3) = 0.375.
    TempDir dir;
    writeFile(dir.file("trace.txt"), "4\na 1\nb abc\na 3\nb 4\n");
    const testutil::RunResult r = runProgram("ketrel", {"trace.txt", "1", "out.xml"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Warning: 1 value in trace.txt is not a number and was read as 0 (line 3).\n");
    EXPECT_EQ(readFile(dir.file("out.xml")), mmapFile({"-0.75", "0.375", "0.375"}));
}

namespace {

// The shipped two-class trace with every value written in another unit: its
// text with the exponent appended ("1.340" becomes "1.340e15"), an exact
// change of the decimal exponent.
std::string classesTraceTimes(const std::string& exponent) {
    std::istringstream in(readFile(std::string(TARVEX_EXAMPLES) + "/BCpAug89ms_classes.txt"));
    std::string out, line;
    std::getline(in, line);
    out += line + "\n";
    while (std::getline(in, line)) out += line + exponent + "\n";
    return out;
}

struct UnitCase {
    const char* name;
    const char* exponent;  // appended to every value
    int power;             // the unit's power of ten
};

class KetrelUnits : public ::testing::TestWithParam<UnitCase> {};

}  // namespace

// The shipped classes trace gets the verdict of its own unit in every unit
// from 1e-40 to 1e40 times its values: at order 2 an MMAP whose rates are
// those of the shipped values divided by the factor (the same fit, up to
// rounding of the search), at order 3 no valid MMAP (below).
TEST_P(KetrelUnits, TheClassesTraceGetsAnMmapOfOrderTwoInEveryUnit) {
    const UnitCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("shipped.txt"), classesTraceTimes(""));
    writeFile(dir.file("scaled.txt"), classesTraceTimes(c.exponent));
    const testutil::RunResult base = runProgram("ketrel", {"shipped.txt", "2", "base.xml"}, dir.path());
    ASSERT_EQ(base.status, 0) << base.out;
    const testutil::RunResult two = runProgram("ketrel", {"scaled.txt", "2", "two.xml"}, dir.path());
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, "");
    const std::vector<std::vector<double> > expected = matricesIn(readFile(dir.file("base.xml")));
    const std::vector<std::vector<double> > fitted = matricesIn(readFile(dir.file("two.xml")));
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(fitted.size(), 3u);
    const double factor = std::pow(10.0, c.power);
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(fitted[k].size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // A rate per unit 10^p is 10^-p times the rate per unit 1.
            EXPECT_NEAR(fitted[k][i] * factor, expected[k][i], 1e-9 * std::fabs(expected[k][i]))
                << "matrix " << k << " entry " << i;
            // The signs of an MMAP: a negative diagonal of D0, all else >= 0.
            if (k == 0 && i % 3 == 0) {
                EXPECT_LT(fitted[k][i], 0.0);
            } else {
                EXPECT_GE(fitted[k][i], 0.0);
            }
        }
    }
}

// At order 3 the fit finds no MMAP, in the unit of the shipped values and in
// every other: the fit's warning, the error, no file. (Once an MMAP was
// written here, with negative rates below 1e-15, in units where every rate
// lay below that.)
TEST_P(KetrelUnits, TheClassesTraceGetsNoMmapOfOrderThreeInAnyUnit) {
    TempDir dir;
    writeFile(dir.file("scaled.txt"), classesTraceTimes(GetParam().exponent));
    const testutil::RunResult three = runProgram("ketrel", {"scaled.txt", "3", "three.xml"}, dir.path());
    EXPECT_EQ(three.status, 1);
    EXPECT_EQ(three.out.rfind("Warning in mketrel, line ", 0), 0u) << three.out;
    EXPECT_TRUE(printedError(three.out, "main_ketrel",
                             "The fitted MMAP of order 3 is no valid MMAP; no file is written.", kPlainTail, false));
    EXPECT_EQ(testutil::filesIn(dir.path()), (std::set<std::string>{"scaled.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Traces, KetrelUnits,
                         ::testing::Values(UnitCase{"shipped", "", 0}, UnitCase{"times_1e_minus_40", "e-40", -40},
                                           UnitCase{"times_1e_minus_15", "e-15", -15},
                                           UnitCase{"times_1e15", "e15", 15}, UnitCase{"times_1e40", "e40", 40}),
                         testutil::CaseName());

TEST(KetrelProgram, AOneClassFileIsAMapForQuillonAndSarnet) {
    // A ketrel file of one class holds d0 and d1 only: it is a MAP, which
    // quillon summarises and sarnet draws from when it passes the MAP test.
    // Order 1 (closed form above): 1, 2, 3, 4, 5 give m_1 = 2.5 and the
    // share 1, so D0 = (-0.4) and D1 = (0.4), an exact generator.
    TempDir dir;
    writeFile(dir.file("one.txt"), "5\na 1\na 2\na 3\na 4\na 5\n");
    ASSERT_EQ(runProgram("ketrel", {"one.txt", "1", "one.xml"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir.file("one.xml")), mmapFile({"-0.4", "0.4"}));
    const testutil::RunResult summary = runProgram("quillon", {"-map=one.xml"}, dir.path());
    EXPECT_EQ(summary.status, 0) << summary.out;
    EXPECT_EQ(summary.out.find("Warning"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("\nMoment 1: 2.5\n"), std::string::npos) << summary.out;
    const testutil::RunResult drawn =
        runProgram("sarnet", {"-paramfile=one.xml", "-trace=s.txt", "-observations=100"}, dir.path());
    EXPECT_EQ(drawn.status, 0) << drawn.out;
    const std::string values = readFile(dir.file("s.txt"));
    EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 100);
}

TEST(KetrelProgram, AOneClassFitWhoseRowsMissZeroIsSummarisedWithAWarningAndNotDrawnFrom) {
    // Order 2 on the first 200 values of the shipped trace as one class: the
    // fit's rows of D0 + D1 miss 0 by a part of the order of 1 / N of their
    // diagonal (its moments and joint moments count N - 1 and N - 2 values),
    // far beyond the 1e-7 the MAP test allows. quillon summarises the MAP
    // with its warning; sarnet draws nothing from it.
    TempDir dir;
    std::istringstream shipped(readFile(std::string(TARVEX_EXAMPLES) + "/BCpAug89ms.txt"));
    std::string trace = "200\n", line;
    for (int i = 0; i < 200 && std::getline(shipped, line);) {
        if (line.empty() || line[0] == '#') continue;
        trace += "a " + line + "\n";
        ++i;
    }
    writeFile(dir.file("one.txt"), trace);
    ASSERT_EQ(runProgram("ketrel", {"one.txt", "2", "one.xml"}, dir.path()).status, 0);
    const std::string file = readFile(dir.file("one.xml"));
    ASSERT_EQ(file.find("<d2>"), std::string::npos) << file;
    const std::vector<std::vector<double> > d = matricesIn(file);
    ASSERT_EQ(d.size(), 2u) << file;
    ASSERT_EQ(d[0].size(), 4u);
    ASSERT_EQ(d[1].size(), 4u);
    double worst = 0;
    for (std::size_t i = 0; i < 2; ++i)
        worst = std::max(worst, std::fabs(d[0][2 * i] + d[0][2 * i + 1] + d[1][2 * i] + d[1][2 * i + 1]) /
                                    std::fabs(d[0][3 * i]));
    ASSERT_GT(worst, 1e-5) << file;
    const testutil::RunResult summary = runProgram("quillon", {"-map=one.xml"}, dir.path());
    EXPECT_EQ(summary.status, 0) << summary.out;
    EXPECT_EQ(summary.out.rfind("Warning: The model is not a valid MAP; its summary below need not describe any model.\n",
                                0),
              0u)
        << summary.out;
    const testutil::RunResult drawn =
        runProgram("sarnet", {"-paramfile=one.xml", "-trace=s.txt", "-observations=100"}, dir.path());
    EXPECT_EQ(drawn.status, 1);
    EXPECT_TRUE(printedError(drawn.out, "main_sarnet", "The model is not a valid MAP; no trace is drawn from it.",
                             testutil::kHintTail, false))
        << drawn.out;
    EXPECT_FALSE(fileExists(dir.file("s.txt")));
}

TEST(KetrelProgram, AFileOfSeveralClassesIsReadByNoProgram) {
    // a 1, b 2, a 3, b 4, a 5 at order 1: d0, d1 and d2, a marked MAP that
    // quillon and sarnet refuse.
    TempDir dir;
    writeFile(dir.file("two.txt"), kTwoClasses);
    ASSERT_EQ(runProgram("ketrel", {"two.txt", "1", "two.xml"}, dir.path()).status, 0);
    const testutil::RunResult summary = runProgram("quillon", {"-map=two.xml"}, dir.path());
    const testutil::RunResult drawn =
        runProgram("sarnet", {"-paramfile=two.xml", "-trace=s.txt", "-observations=100"}, dir.path());
    for (const testutil::RunResult* r : {&summary, &drawn}) {
        EXPECT_EQ(r->status, 1);
        EXPECT_NE(r->out.find("A marked MAP cannot be read as a MAP/MEP."), std::string::npos) << r->out;
    }
    EXPECT_FALSE(fileExists(dir.file("s.txt")));
}
