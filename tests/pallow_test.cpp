// pallow end to end: the built program run in a temporary folder on small XML
// CPH files; the exact output file, standard output and exit status.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::fileExists;
using testutil::kPlainTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::sameTextNear;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// An XML model file of a CPH in the system's written form; d0 and pi are the
// matrix texts (every entry followed by a blank, every row by a newline).
std::string phFile(unsigned states, const std::string& d0, const std::string& pi) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>" + std::to_string(states) + "</states>\n<d0>" + d0 +
           "</d0>\n<pi>" + pi + "</pi>\n</ph>\n</tarvex>\n";
}

const char* const kUsage = "\npallow <input> <output>\n\n";

// How far the computed entries may stand from the hand-derived fractions: a
// few units in the last place of numbers below 1.
const double kRounding = 1e-15;

// A dense upper-triangular APH of order n with uniform start: phase i leaves
// at rate 1 + 9 i / (n - 1), 80 % of it spread evenly over the later phases.
std::string denseAphFile(unsigned n) {
    std::string d0, pi;
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 9.0 * i / (n - 1);
        for (unsigned j = 0; j < n; ++j) {
            const double v = j == i ? -rate : (j > i ? 0.8 * rate / (n - 1 - i) : 0.0);
            d0 += std::to_string(v) + " ";
        }
        d0 += "\n";
        pi += std::to_string(1.0 / n) + " ";
    }
    return phFile(n, d0, pi + "\n");
}

}  // namespace

struct ConvertCase {
    const char* name;
    std::string input;
    std::string expected;
};

class PallowConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(PallowConvert, WritesSeriesCanonicalForm) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("in.xml"), c.input);
    // An older, longer output file is replaced, not appended to or overlaid.
    writeFile(dir.file("out.xml"), std::string(2000, 'x'));
    const testutil::RunResult r = runProgram("pallow", {"in.xml", "out.xml"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sameTextNear(readFile(dir.file("out.xml")), c.expected, kRounding));
    EXPECT_EQ(readFile(dir.file("in.xml")), c.input);
}

// Expected forms derived by hand (ascending rates on the chain; the mass of a
// path of k phases, after splitting it over the largest k rates, starts in
// phase n - k); the fractions are written to 17 digits, and the file holds
// every entry as it was computed, within kRounding of them (10 significant
// digits would miss 1/6 by 3e-11).
INSTANTIATE_TEST_SUITE_P(
    HandDerived, PallowConvert,
    ::testing::Values(
        // Already canonical: written back with the same T and tau.
        ConvertCase{"already_canonical", phFile(2, "-1 1 \n0 -2 \n", "0.25 0.75 \n"),
                    phFile(2, "-1 1 \n0 -2 \n", "0.25 0.75 \n")},
        // Paths (1/2, [3]) and (1/2, [1]); [1] splits against 3 into 1/6 on [3]
        // and 1/3 on [1, 3]: tau' = (1/3, 2/3).
        ConvertCase{"two_exponentials", phFile(2, "-3 0 \n0 -1 \n", "0.5 0.5 \n"),
                    phFile(2, "-1 1 \n0 -3 \n", "0.33333333333333333 0.66666666666666667 \n")},
        // Paths (1/2, [2]) and (1/2, [2, 3, 1]); [2] splits against 3 into 1/3 on
        // [3] and 1/6 on [2, 3]: tau' = (1/2, 1/6, 1/3).
        ConvertCase{"three_phases", phFile(3, "-2 1 0 \n0 -3 3 \n0 0 -1 \n", "1 0 0 \n"),
                    phFile(3, "-1 1 0 \n0 -2 2 \n0 0 -3 \n", "0.5 0.16666666666666667 0.33333333333333333 \n")},
        // Lower triangular; paths [4], [2, 4], [1, 4], [1, 2, 4] of 1/4 each, and
        // [1, 4] splits against 2 into halves: tau' = (3/8, 3/8, 1/4).
        ConvertCase{"lower_triangular", phFile(3, "-1 0 0 \n2 -4 0 \n0 2 -2 \n", "0 0.5 0.5 \n"),
                    phFile(3, "-1 1 0 \n0 -2 2 \n0 0 -4 \n", "0.375 0.375 0.25 \n")}),
    testutil::CaseName());

TEST(Pallow, ShippedExample) {
    // examples/aph3.xml is the three-phase case above.
    TempDir dir;
    const testutil::RunResult r =
        runProgram("pallow", {std::string(TARVEX_EXAMPLES) + "/aph3.xml", "aph3.scf.xml", "ignored"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sameTextNear(readFile(dir.file("aph3.scf.xml")),
                             phFile(3, "-1 1 0 \n0 -2 2 \n0 0 -3 \n", "0.5 0.16666666666666667 0.33333333333333333 \n"),
                             kRounding));
}

TEST(Pallow, UsageWithTooFewArguments) {
    // The input is not read: its absence is not reported.
    testutil::expectRunsPrint("pallow", {{}, {"missing.xml"}}, kUsage);
}

TEST(Pallow, HelpIsNoFileName) {
    // "--help" and "-h" print the help wherever they stand: nothing is read
    // and no output file is written.
    testutil::expectHelp("pallow", {{"--help"}, {"-h"}, {"missing.xml", "out.xml", "-h"}, {"--help", "out.xml"}},
                         {"<input>", "<output>", "\"ph\""});
}

struct FailureCase {
    const char* name;
    std::string input;  // content of in.xml; empty: no input file
    const char* output;
    const char* module;
    const char* message;
};

class PallowFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PallowFailure, PrintsErrorWritesNothingAndFails) {
    const FailureCase& c = GetParam();
    TempDir dir;
    if (!c.input.empty()) writeFile(dir.file("in.xml"), c.input);
    const testutil::RunResult r = runProgram("pallow", {"in.xml", c.output}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, c.module, c.message, kPlainTail));
    EXPECT_FALSE(fileExists(dir.file(c.output)));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PallowFailure,
    ::testing::Values(
        // Neither lower nor upper triangular.
        FailureCase{"cyclic", phFile(2, "-2 1 \n1 -2 \n", "1 0 \n"), "out.xml", "cph",
                    "Only acyclic PHs can be transformed into canonical form!"},
        // A start phase that is never left: its mass would vanish from the result.
        FailureCase{"zero_rate_start", phFile(2, "0 0 \n0 -1 \n", "0.5 0.5 \n"), "out.xml", "main_pallow",
                    "Phases with rate 0 cannot be transformed into canonical form!"},
        // A phase of rate 0 reached from the start: no path is absorbed at all.
        FailureCase{"zero_rate_reached", phFile(2, "-1 1 \n0 0 \n", "1 0 \n"), "out.xml", "main_pallow",
                    "Phases with rate 0 cannot be transformed into canonical form!"},
        FailureCase{"not_a_ph", "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n</dist>\n</tarvex>\n", "out.xml", "cph",
                    "Not a PH distribution."},
        FailureCase{"missing_input", "", "out.xml", "conf", "Cannot open file."},
        // Order 24 has 2^24 - 1 paths and some 5e12 entries in the rewrite: refused
        // before the work starts, not after hours.
        FailureCase{"too_many_paths", denseAphFile(24), "out.xml", "cph", "Too many absorption paths to hold in memory."},
        // The output folder does not exist.
        FailureCase{"unwritable_output", phFile(2, "-1 1 \n0 -2 \n", "1 0 \n"), "nofolder/out.xml", "misc_file",
                    "Cannot write the file \"nofolder/out.xml\": the folder does not exist."}),
    testutil::CaseName());

TEST(Pallow, AFailedWriteKeepsThePreviousOutput) {
    // Under a file-size limit of 40 bytes the canonical form's XML file (well
    // over 100 bytes) cannot be written, as on a full disk: the run fails with
    // the save's error, the old output stays whole and no temporary file is left.
    TempDir dir;
    writeFile(dir.file("in.xml"), phFile(2, "-1 1 \n0 -2 \n", "1 0 \n"));
    const std::string previous(3000, 'p');
    writeFile(dir.file("out.xml"), previous);
    const testutil::RunResult r = testutil::runProgramWithFileSizeLimit("pallow", {"in.xml", "out.xml"}, dir.path(), 40);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "ph", "Cannot write the file \"out.xml\": file too large.", kPlainTail));
    EXPECT_EQ(readFile(dir.file("out.xml")), previous);
    EXPECT_EQ(testutil::filesIn(dir.path()), (std::set<std::string>{"in.xml", "out.xml"}));
}
