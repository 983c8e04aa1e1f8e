// dunmere end to end: the built program run in a temporary folder on the
// two-phase case D0 = diag(-1, -2), pi = (1/2, 1/2), whose feasible MAPs form
// one segment with known autocorrelations; the printed text, the two written
// files, the weights file and the errors.
//
// The feasible set: D1 >= 0 with the rows of D0 + D1 summing to 0 and
// pi (-D0)^-1 D1 = pi, where pi (-D0)^-1 = (1/2, 1/4), is the segment
//   D1(t) = [[1 - t, t], [2t, 2 - 2t]],  0 <= t <= 1.
// (-D0)^-1 D1(t) = [[1 - t, t], [t, 1 - t]] has the eigenvalues 1 and 1 - 2t;
// the intervals are exponential of rate 1 or 2 with probability 1/2 each, so
// Var X = 11/16 and the variance of the phase means (1 and 1/2) is 1/16: the
// lag-k autocorrelation is (1/11) (1 - 2t)^k. The vertices of the start
// simplex are the renewal matrix (t = 1/2) and the maximisers of each entry
// of D1 on the segment (t = 0 for the diagonal, t = 1 off it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"
#include "tools_test_util.h"

using testutil::fileExists;
using testutil::filesIn;
using testutil::kPlainTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::sameTextNear;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// The fit is a Nelder-Mead search over a piecewise linear objective whose
// minimum lies on the segment; it ends far closer than this, which still
// tells the fitted t apart from any other.
const double kFitTolerance = 1e-6;

// D0 = diag(-1, -2) as Varnholt writes it (header 1, 1, 0, the order, the
// diagonal on the count lines, two empty lines at the end).
const char* const kD0 = "1\n1\n0\n2\n0 -1.000000000000000e+00\n0 -2.000000000000000e+00\n\n\n";
const char* const kPi = "1\n2\n5.000000000000e-01\n5.000000000000e-01\n";

// A vector file of the values, written with 17 significant digits so that
// the targets are the exact autocorrelations.
std::string vectorFile(const std::vector<double>& v) {
    std::ostringstream s;
    s.precision(17);
    s << v.size() << "\n";
    for (double x : v) s << x << "\n";
    return s.str();
}

// Lags 1 to k of the segment's point t.
std::vector<double> autocorrelations(double t, unsigned k) {
    std::vector<double> r;
    for (unsigned j = 1; j <= k; ++j) r.push_back(std::pow(1 - 2 * t, j) / 11.0);
    return r;
}

std::string matrixText(double a, double b, double c, double d) {
    std::ostringstream s;
    s.precision(10);
    s << a << " " << b << " \n" << c << " " << d << " \n";
    return s.str();
}

std::string mapModel(double t) { return "model = map\nD0 = -1 0 \n0 -2 \n\nD1 = " + matrixText(1 - t, t, 2 * t, 2 - 2 * t) + "\n"; }

// The ".map_acorr" text of (D0, D1(t)) for 0 < t < 1 (all four entries of D1
// listed), six significant digits.
std::string mapAcorr(double t) {
    std::ostringstream s;
    s << "2\n1\n0\n2\n0\n0 -1\n0 -2\n1\n2\n0 " << 1 - t << "\n1 " << t << "\n2\n0 " << 2 * t << "\n1 " << 2 - 2 * t
      << "\n\n";
    return s.str();
}

void writeInputs(const TempDir& dir, const std::vector<double>& acs) {
    writeFile(dir.file("m.d0_vok"), kD0);
    writeFile(dir.file("m.pi_vok"), kPi);
    writeFile(dir.file("m.acorr"), vectorFile(acs));
}

const char* const kNames =
    "D0: m.d0_vok\npi: m.pi_vok\nautocorr: m.acorr\nweights: m.aweights\noutput: m.map_acorr\n";

}  // namespace

TEST(Dunmere, CrlfInputsGiveTheResultsOfLfOnes) {
    // The four inputs saved with CRLF line ends give the output and files of
    // the LF inputs, with no warning.
    const std::vector<double> acs = autocorrelations(0.25, 3);
    const std::vector<std::pair<std::string, std::string> > inputs = {
        {".d0_vok", kD0}, {".pi_vok", kPi}, {".acorr", vectorFile(acs)}, {".aweights", "3\n1\n# c\n1\n0.5\n"}};
    TempDir dir;
    for (const auto& in : inputs) {
        writeFile(dir.file("lf" + in.first), in.second);
        writeFile(dir.file("crlf" + in.first), testutil::withCrlf(in.second));
    }
    const testutil::RunResult lf = runProgram("dunmere", {"lf"}, dir.path());
    const testutil::RunResult crlf = runProgram("dunmere", {"crlf"}, dir.path());
    ASSERT_EQ(lf.status, 0) << lf.out;
    EXPECT_EQ(crlf.status, 0) << crlf.out;
    EXPECT_EQ(crlf.out.find("Warning"), std::string::npos) << crlf.out;
    // The output names its files: compare with the names set alike.
    auto renamed = [](std::string text) {
        for (std::size_t at; (at = text.find("crlf.")) != std::string::npos;) text.replace(at, 5, "lf.");
        return text;
    };
    EXPECT_EQ(renamed(crlf.out), lf.out);
    EXPECT_EQ(readFile(dir.file("crlf.map_acorr")), readFile(dir.file("lf.map_acorr")));
    EXPECT_EQ(readFile(dir.file("crlf.map_model")), readFile(dir.file("lf.map_model")));
}

TEST(Dunmere, WarnsOfTextAfterNumbersInItsD0AndPiFiles) {
    // A word after the diagonal of row 0 (line 5 of m.d0_vok) and a decimal
    // comma in pi (line 3 of m.pi_vok, read as 0) are read as their leading
    // numbers, with a warning each; a word where a number belongs is read as 0,
    // with the warning of values that are no numbers.
    TempDir dir;
    writeFile(dir.file("m.d0_vok"), "1\n1\n0\n2\n0 -1 rate\n0 -2\n");
    writeFile(dir.file("m.pi_vok"), "1\n2\n0,5\nhalf\n");
    writeFile(dir.file("m.acorr"), vectorFile(autocorrelations(0.25, 3)));
    const testutil::RunResult r = runProgram("dunmere", {"m"}, dir.path());
    EXPECT_NE(r.out.find("Warning: 1 line in m.d0_vok holds text after its number; only the number was read (line "
                         "5).\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Warning: 1 value in m.pi_vok is not a number and was read as 0 (line 4).\n"
                         "Warning: 1 line in m.pi_vok holds text after its number; only the number was read (line "
                         "3).\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("pi: 0 0 \n"), std::string::npos) << r.out;
}

TEST(Dunmere, FitsTheAutocorrelationsOfAPointOfTheSegment) {
    // Targets of t = 1/4: (1/11) (1/2)^k for k = 1, 2, 3; no weights file.
    TempDir dir;
    const std::vector<double> acs = autocorrelations(0.25, 3);
    writeInputs(dir, acs);
    const testutil::RunResult r = runProgram("dunmere", {"m", "ignored"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::ostringstream acsText;
    acsText.precision(10);
    for (double a : acs) acsText << a << " \n";
    const std::string expected = std::string(kNames) + "D0: -1 0 \n0 -2 \n\npi: 0.5 0.5 \n\nacorr: " + acsText.str() +
                                 "\n"
                                 // The start simplex, one row per entry of D1,
                                 // one column per vertex (renewal, then t = 0,
                                 // 1, 1, 0), then the work row and column.
                                 "DEBUG (ketrel, line #): Matrix pm:\n"
                                 "DEBUG (ketrel, line #): 0.5 1 0 0 1 0 \n0.5 0 1 1 0 0 \n1 0 2 2 0 0 \n"
                                 "1 2 0 0 2 0 \n0 0 0 0 0 0 \n\n" +
                                 mapModel(0.25) + "\n";
    // The debug lines carry source line numbers; any number fits "#" there.
    std::string out = r.out;
    for (std::string::size_type at = out.find("line "); at != std::string::npos; at = out.find("line ", at + 1)) {
        std::string::size_type end = at + 5;
        while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
        out.replace(at + 5, end - at - 5, "#");
    }
    EXPECT_TRUE(sameTextNear(out, expected, kFitTolerance));
    EXPECT_TRUE(sameTextNear(readFile(dir.file("m.map_model")), mapModel(0.25) + "\n", kFitTolerance));
    EXPECT_TRUE(sameTextNear(readFile(dir.file("m.map_acorr")), mapAcorr(0.25), kFitTolerance));

    // A weights file of ones gives the same result.
    writeFile(dir.file("m.aweights"), "3\n1\n1\n1\n");
    const testutil::RunResult ones = runProgram("dunmere", {"m"}, dir.path());
    EXPECT_EQ(ones.status, 0);
    EXPECT_EQ(ones.out, r.out);
    EXPECT_TRUE(sameTextNear(readFile(dir.file("m.map_model")), mapModel(0.25) + "\n", kFitTolerance));
}

TEST(Dunmere, WeightsDecideBetweenConflictingTargets) {
    // Lag 1 asks for t = 1/4, lag 2 for 0.5, above the largest reachable 1/11.
    // Weights (1, 0): only lag 1 counts, t = 1/4. Unit weights: on
    // 0 <= t <= 1/4 the objective (rho_1 - 1/22) + (0.5 - rho_2) is concave,
    // 0.4545 at t = 0 against 0.4773 at t = 1/4, it rises for t > 1/4 and is
    // larger still for t > 1/2, so t = 0: D1 = diag(1, 2).
    TempDir dir;
    writeInputs(dir, {1.0 / 22.0, 0.5});
    writeFile(dir.file("m.aweights"), "2\n1\n0\n");
    ASSERT_EQ(runProgram("dunmere", {"m"}, dir.path()).status, 0);
    EXPECT_TRUE(sameTextNear(readFile(dir.file("m.map_model")), mapModel(0.25) + "\n", kFitTolerance));

    ASSERT_EQ(unlink(dir.file("m.aweights").c_str()), 0);
    ASSERT_EQ(runProgram("dunmere", {"m"}, dir.path()).status, 0);
    EXPECT_TRUE(sameTextNear(readFile(dir.file("m.map_model")), mapModel(0.0) + "\n", kFitTolerance));
}

TEST(Dunmere, MissingD0StopsRightAfterTheNames) {
    // The five name lines, then the error text and one empty line: nothing of
    // the inputs is printed and no output file is written.
    TempDir dir;
    writeFile(dir.file("m.pi_vok"), kPi);
    writeFile(dir.file("m.acorr"), vectorFile(autocorrelations(0.25, 3)));
    const testutil::RunResult r = runProgram("dunmere", {"m"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string names = kNames;
    ASSERT_EQ(r.out.compare(0, names.size(), names), 0) << r.out;
    EXPECT_TRUE(printedError(r.out.substr(names.size()), "import_export", "Cannot open file.", kPlainTail));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.pi_vok", "m.acorr"}));
}

TEST(Dunmere, UsageWithoutArguments) {
    testutil::expectRunsPrint("dunmere", {std::vector<std::string>{}}, "\ndunmere <prefix>\n\n");
}

TEST(Dunmere, HelpIsNoPrefix) {
    // "--help" and "-h" print the help: no "--help.d0_vok" is looked for.
    testutil::expectHelp("dunmere", {{"--help"}, {"-h"}, {"m", "--help"}},
                         {".d0_vok", ".pi_vok", ".acorr", ".aweights", ".map_acorr", ".map_model"});
}

struct InputCase {
    const char* name;
    const char* acorr;    // content of m.acorr
    const char* weights;  // content of m.aweights, "" for none
    const char* module;   // of the error
    const char* refusal;  // the error, or "" when the fit runs
    const char* warning;  // the warning line expected before the fit, or ""
};

class DunmereInput : public ::testing::TestWithParam<InputCase> {};

// A target or a weight that is not finite (refused by the reader of the
// files, naming the line) and a negative weight are refused before the fit,
// writing no MAP; other values that are not numbers are named on a warning
// line and read as 0, and the fit runs.
TEST_P(DunmereInput, RefusesOrWarns) {
    const InputCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("m.d0_vok"), kD0);
    writeFile(dir.file("m.pi_vok"), kPi);
    writeFile(dir.file("m.acorr"), c.acorr);
    if (*c.weights) writeFile(dir.file("m.aweights"), c.weights);
    const testutil::RunResult r = runProgram("dunmere", {"m"}, dir.path());
    if (*c.refusal) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(printedError(r.out, c.module, c.refusal, kPlainTail, false));
        EXPECT_FALSE(fileExists(dir.file("m.map_acorr")));
        EXPECT_FALSE(fileExists(dir.file("m.map_model")));
    } else {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fileExists(dir.file("m.map_model")));
    }
    if (*c.warning) {
        EXPECT_NE(r.out.find(std::string("\n") + c.warning + "\n"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DunmereInput,
    ::testing::Values(
        // quillon once wrote "nan" and "-nan" for lags a trace is too short for.
        InputCase{"nan_target", "3\n0.05\nnan\n0.01\n", "", "import_export",
                  "The entry 'nan' on line 3 of m.acorr is not a number.", ""},
        InputCase{"negative_nan_target", "2\n0.05\n# lag 2\n-nan\n", "", "import_export",
                  "The entry '-nan' on line 4 of m.acorr is not a number.", ""},
        InputCase{"infinite_target", "2\ninf\n0.01\n", "", "import_export",
                  "The entry 'inf' on line 2 of m.acorr is not a number.", ""},
        // Beyond the largest double (about 1.8e308) a number overflows: it is
        // no finite target.
        InputCase{"overflowing_target", "2\n0.05\n1e400\n", "", "import_export",
                  "The entry '1e400' on line 3 of m.acorr is not within the range of numbers.", ""},
        InputCase{"overflowing_negative_target", "2\n-1e400\n0.05\n", "", "import_export",
                  "The entry '-1e400' on line 2 of m.acorr is not within the range of numbers.", ""},
        InputCase{"negative_weight", "2\n0.05\n0.01\n", "2\n1\n-0.5\n", "main_dunmere",
                  "The weight of lag 2 in m.aweights is negative; no MAP is fitted.", ""},
        // A weight that is not finite is refused as a target is, before the
        // warning about other values that are not numbers.
        InputCase{"nan_weight", "2\n0.05\n0.01\n", "2\n1\nNaN\n", "import_export",
                  "The entry 'NaN' on line 3 of m.aweights is not a number.", ""},
        InputCase{"infinite_weight", "2\n0.05\n0.01\n", "2\nx\n# lag 2\n-inf\n", "import_export",
                  "The entry '-inf' on line 4 of m.aweights is not a number.", ""},
        InputCase{"overflowing_weight", "2\n0.05\n0.01\n", "2\n1e400\n1\n", "import_export",
                  "The entry '1e400' on line 2 of m.aweights is not within the range of numbers.", ""},
        InputCase{"overflowing_negative_weight", "2\n0.05\n0.01\n", "2\n1\n-1e999\n", "import_export",
                  "The entry '-1e999' on line 3 of m.aweights is not within the range of numbers.", ""},
        // A word that only begins like "inf" is no number, not a value that
        // is not finite: it reads as 0 with a warning, and the fit runs.
        InputCase{"word_target", "2\n0.05\ninformation\n", "", "", "",
                  "Warning: 1 value in m.acorr is not a number and was read as 0 (line 3)."},
        InputCase{"text_target", "2\n0.05\nabc\n", "", "", "",
                  "Warning: 1 value in m.acorr is not a number and was read as 0 (line 3)."},
        InputCase{"text_weights", "2\n0.05\n0.01\n", "2\none\ntwo\n", "", "",
                  "Warning: 2 values in m.aweights are not numbers and were read as 0 (the first on line 2)."},
        // A decimal comma reads the leading whole number, with a warning:
        // "0,05" is the target 0.
        InputCase{"decimal_comma_target", "2\n0,05\n0.01\n", "", "", "",
                  "Warning: 1 line in m.acorr holds text after its number; only the number was read (line 2)."},
        InputCase{"text_after_weights", "2\n0.05\n0.01\n", "2\n1 for lag 1\n# c\n0.5 0.5\n", "", "",
                  "Warning: 2 lines in m.aweights hold text after their numbers; only the numbers were read (the "
                  "first on line 2)."},
        InputCase{"clean", "2\n0.05\n0.01\n", "2\n1\n0\n", "", "", ""}),
    testutil::CaseName());

struct FailureCase {
    const char* name;
    const char* missing;   // input left out, or ""
    const char* weights;   // content of m.aweights, "" for none, "DIR" a folder, "LINK" a dangling link
    bool blockMapAcorr;    // m.map_acorr is a folder
    const char* module;
    const char* message;
};

class DunmereFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DunmereFailure, PrintsErrorWritesNoMapAndFails) {
    const FailureCase& c = GetParam();
    TempDir dir;
    writeInputs(dir, autocorrelations(0.25, 3));
    if (*c.missing) {
        ASSERT_EQ(unlink(dir.file(c.missing).c_str()), 0);
    }
    const std::string weights = c.weights;
    if (weights == "DIR") {
        ASSERT_EQ(mkdir(dir.file("m.aweights").c_str(), 0755), 0);
    } else if (weights == "LINK") {
        ASSERT_EQ(symlink("nowhere", dir.file("m.aweights").c_str()), 0);
    } else if (!weights.empty()) {
        writeFile(dir.file("m.aweights"), weights);
    }
    if (c.blockMapAcorr) {
        ASSERT_EQ(mkdir(dir.file("m.map_acorr").c_str(), 0755), 0);
    }
    const testutil::RunResult r = runProgram("dunmere", {"m"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.compare(0, std::string(kNames).size(), kNames), 0) << r.out;
    EXPECT_TRUE(printedError(r.out, c.module, c.message, kPlainTail, false));
    if (!c.blockMapAcorr) {
        EXPECT_FALSE(fileExists(dir.file("m.map_acorr")));
    }
    EXPECT_FALSE(fileExists(dir.file("m.map_model")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DunmereFailure,
    ::testing::Values(
        FailureCase{"missing_d0", "m.d0_vok", "", false, "import_export", "Cannot open file."},
        FailureCase{"missing_pi", "m.pi_vok", "", false, "import_export", "Cannot open file."},
        FailureCase{"missing_acorr", "m.acorr", "", false, "import_export", "Cannot open file."},
        // A weights file that exists is read; failing to read it is an error,
        // not a reason to weigh every lag 1.
        FailureCase{"short_weights", "", "3\n1\n1\n", false, "import_export", "Parse error."},
        FailureCase{"weights_folder", "", "DIR", false, "import_export", "Cannot open file."},
        FailureCase{"weights_dangling_link", "", "LINK", false, "import_export", "Cannot open file."},
        FailureCase{"weights_length", "", "2\n1\n1\n", false, "ketrel", "Different dimensions for weights and lags."},
        // Refused before the inputs are read.
        FailureCase{"unwritable_map_acorr", "", "", true, "misc_file",
                    "Cannot write the file \"m.map_acorr\": it is a folder."}),
    testutil::CaseName());

TEST(Dunmere, AFailedWriteOfTheMapFilesKeepsTheirPreviousContent) {
    // Under a file-size limit of 20 bytes the ".map_acorr" text (some 40
    // bytes) cannot be written: the run fails naming the file and the cause
    // (EFBIG), both earlier results stay as they were, and no temporary file
    // is left.
    TempDir dir;
    writeInputs(dir, autocorrelations(0.25, 3));
    writeFile(dir.file("m.map_acorr"), "previous acorr\n");
    writeFile(dir.file("m.map_model"), "previous model\n");
    const std::set<std::string> before = filesIn(dir.path());
    const testutil::RunResult r = testutil::runProgramWithFileSizeLimit("dunmere", {"m"}, dir.path(), 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "main_dunmere", "Cannot write the file \"m.map_acorr\": file too large.",
                             kPlainTail, false));
    EXPECT_EQ(readFile(dir.file("m.map_acorr")), "previous acorr\n");
    EXPECT_EQ(readFile(dir.file("m.map_model")), "previous model\n");
    EXPECT_EQ(filesIn(dir.path()), before);
}

namespace {

// The acyclic phase-type distribution of order n of a chain whose phase i
// (from 0) has the rate 1 + i / 10 and passes half of it on to phase i + 1,
// entered at every phase with probability 1 / n, as Varnholt writes its
// files; and 30 target autocorrelations 0.3 0.9^k.
void writeChain(const TempDir& dir, unsigned n) {
    std::ostringstream d0, pi, acorr;
    d0.precision(15);
    pi.precision(12);
    d0 << "1\n1\n0\n" << n << "\n";
    for (unsigned i = 0; i < n; ++i) {
        const double r = 1 + i * 0.1;
        if (i + 1 < n)
            d0 << "1 " << -r << "\n" << i + 1 << " " << r / 2 << "\n";
        else
            d0 << "0 " << -r << "\n";
    }
    d0 << "\n\n";
    pi << "1\n" << n << "\n";
    for (unsigned i = 0; i < n; ++i) pi << 1.0 / n << "\n";
    acorr << "30\n";
    for (int k = 1; k <= 30; ++k) acorr << 0.3 * std::pow(0.9, k) << "\n";
    writeFile(dir.file("b.d0_vok"), d0.str());
    writeFile(dir.file("b.pi_vok"), pi.str());
    writeFile(dir.file("b.acorr"), acorr.str());
}

}  // namespace

TEST(Dunmere, AnOrderBeyondTheBoundIsRefusedBeforeTheFit) {
    // Order 33: the simplex over the 33^2 entries of D1 would run for
    // minutes; the refusal comes right after D0 is read, naming the bound.
    TempDir dir;
    writeChain(dir, 33);
    const testutil::RunResult r = runProgram("dunmere", {"b"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "main_dunmere",
                             "The order of D0 in b.d0_vok is 33; dunmere fits orders up to 32 (the search over the "
                             "order^2 entries of D1 takes a minute at order 32).",
                             kPlainTail, false));
    EXPECT_EQ(r.out.find("pi: 0."), std::string::npos) << r.out;
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"b.d0_vok", "b.pi_vok", "b.acorr"}));
    // The help names the bound.
    EXPECT_NE(runProgram("dunmere", {"--help"}, dir.path()).out.find("up to 32"), std::string::npos);
}

TEST(Dunmere, NotEnoughMemoryIsSaidInTheSystemsWords) {
    if (testutil::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    // In 16 MiB of address space the two-phase fit runs, while the start
    // simplex of order 32, (32^2 + 1) x (32^2 + 2) doubles (8.4 MB) beside
    // the search's own copies, cannot be had.
    TempDir dir;
    writeInputs(dir, autocorrelations(0.25, 3));
    EXPECT_EQ(testutil::runProgramWithAddressLimit("dunmere", {"m"}, dir.path(), 16).status, 0);
    writeChain(dir, 32);
    const testutil::RunResult r = testutil::runProgramWithAddressLimit("dunmere", {"b"}, dir.path(), 16);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "frontend", "Not enough memory for this run.", kPlainTail, false));
    EXPECT_FALSE(fileExists(dir.file("b.map_acorr")));
    EXPECT_FALSE(fileExists(dir.file("b.map_model")));
}

namespace {

// The four-phase distribution that Varnholt makes of the example trace and
// the trace's first three autocorrelations.
const char* const kExampleD0 =
    "1\n1\n0\n4\n3 -9.528594863629000e-02\n1 1.881780931856879e-02\n2 7.470309182511265e-04\n"
    "3 2.500841558503658e-03\n2 -7.428835375824000e-01\n2 2.811625704013381e-01\n3 8.670541439075245e-02\n"
    "1 -7.554397372173000e-01\n3 7.346705268235542e-01\n0 -1.392732988953000e+00\n\n\n";
const char* const kExamplePi = "1\n4\n6.063097556513e-02\n3.344587976910e-01\n6.039095782834e-01\n1.000648460390e-03\n";
const char* const kExampleAcorr = "3\n0.238352\n0.204349\n0.214811\n";

}  // namespace

TEST(Dunmere, AFitThatIsNoValidMapWritesNoFileAndFails) {
    // With unit weights the fit is a valid MAP; a weight of 1e6 on lag 1
    // drives the search out of the feasible set (D1 gets negative entries):
    // the fit's warning stays, the run fails, and no file is written, not
    // even over the results of the valid run.
    TempDir dir;
    writeFile(dir.file("e.d0_vok"), kExampleD0);
    writeFile(dir.file("e.pi_vok"), kExamplePi);
    writeFile(dir.file("e.acorr"), kExampleAcorr);
    writeFile(dir.file("e.aweights"), "3\n1\n1\n1\n");
    const testutil::RunResult valid = runProgram("dunmere", {"e"}, dir.path());
    ASSERT_EQ(valid.status, 0) << valid.out;
    EXPECT_EQ(valid.out.find("Warning"), std::string::npos) << valid.out;
    const std::string model = readFile(dir.file("e.map_model")), acorr = readFile(dir.file("e.map_acorr"));

    writeFile(dir.file("e.aweights"), "3\n1e6\n1\n1\n");
    const testutil::RunResult r = runProgram("dunmere", {"e"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nWarning in ketrel, line "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": The fitted matrices are no valid MAP.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(printedError(r.out, "main_dunmere", "The fitted MAP of order 4 is no valid MAP; no file is written.",
                             kPlainTail, false));
    EXPECT_EQ(r.out.find("model = map"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir.file("e.map_model")), model);
    EXPECT_EQ(readFile(dir.file("e.map_acorr")), acorr);
}

TEST(Dunmere, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
    // m.map_model is a link to the targets: writing the model would replace them.
    TempDir dir;
    writeInputs(dir, autocorrelations(0.25, 3));
    ASSERT_EQ(symlink("m.acorr", dir.file("m.map_model").c_str()), 0);
    const std::string targets = readFile(dir.file("m.acorr"));
    const testutil::RunResult r = runProgram("dunmere", {"m"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The names, then the error: nothing of the inputs is read.
    const std::string names = kNames;
    ASSERT_EQ(r.out.compare(0, names.size(), names), 0) << r.out;
    EXPECT_TRUE(printedError(r.out.substr(names.size()), "frontend",
                             "The output file m.map_model would overwrite the input file m.acorr.", kPlainTail));
    EXPECT_EQ(readFile(dir.file("m.acorr")), targets);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.d0_vok", "m.pi_vok", "m.acorr", "m.map_model"}));
}

namespace {

// Varnholt's form of the order-6 APH that Keldrun fits to the example
// trace's five moments (Keldrun BCpAug89ms 6 10000 1e-14 10 7): phases 1 to
// 5 pass all they leave with on to later phases (phase 1's entries sum to
// its rate in doubles), so intervals end from phase 6 only.
const char* const kOrderSixD0 =
    "1\n1\n0\n6\n2 -1.281644969983000e-01\n1 5.887869620662869e-02\n2 6.928580079167129e-02\n"
    "1 -1.732584274000000e-01\n2 1.732584274000000e-01\n1 -2.573033176983000e-01\n3 2.573033176983000e-01\n"
    "1 -2.648500461447000e-01\n4 2.648500461447000e-01\n1 -8.738789783221000e-01\n5 8.738789783221000e-01\n"
    "0 -9.740647681758000e-01\n\n\n";
const char* const kOrderSixPi =
    "1\n6\n2.581352883790e-02\n1.146977086728e-03\n0.000000000000e+00\n0.000000000000e+00\n"
    "9.439567639130e-01\n2.908273016237e-02\n";
const std::vector<double> kOrderSixPiValues = {2.581352883790e-02, 1.146977086728e-03, 0.0, 0.0,
                                               9.439567639130e-01, 2.908273016237e-02};

struct RenewalCase {
    const char* name;
    const char* d0;
    const char* pi;
    const char* why;  // what the warning says of the distribution
    std::vector<std::vector<double> > D1;  // e pi
};

class DunmereRenewalOnly : public ::testing::TestWithParam<RenewalCase> {};

// The numbers of the matrix after "D1 = " in a ".map_model" text.
std::vector<double> d1Of(const std::string& model) {
    std::istringstream in(model.substr(model.find("D1 = ") + 5));
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

}  // namespace

// A distribution whose intervals end from one phase only, or start in one
// phase only, leaves room for one D1, e pi with the exit rates e: the renewal
// process, autocorrelation 0 at every lag. dunmere says so on a warning line
// before the fit and writes that MAP; quillon finds its autocorrelations 0
// (to rounding) where the targets ask for 0.24.
TEST_P(DunmereRenewalOnly, WarnsAndWritesTheRenewalProcess) {
    const RenewalCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("r.d0_vok"), c.d0);
    writeFile(dir.file("r.pi_vok"), c.pi);
    writeFile(dir.file("r.acorr"), kExampleAcorr);
    const testutil::RunResult r = runProgram("dunmere", {"r"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string warning = std::string("\nWarning: the distribution of r.d0_vok and r.pi_vok ") + c.why +
                                ", so every MAP with it is its renewal process (D1 = the exit rates times pi): the "
                                "fitted MAP has autocorrelation 0 at every lag.\n";
    const std::size_t at = r.out.find(warning);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_LT(at, r.out.find("DEBUG (ketrel")) << "the warning comes before the fit";
    EXPECT_EQ(r.out.find("Warning", at + 2), std::string::npos) << r.out;

    const std::vector<double> d1 = d1Of(readFile(dir.file("r.map_model")));
    std::vector<double> expected;
    for (const auto& row : c.D1) expected.insert(expected.end(), row.begin(), row.end());
    ASSERT_EQ(d1.size(), expected.size());
    // Ten significant digits in the model file.
    for (std::size_t i = 0; i < d1.size(); ++i) EXPECT_NEAR(d1[i], expected[i], 1e-10) << "entry " << i;

    const testutil::RunResult q =
        runProgram("quillon", {"-trace=r.acorr", "-map=r.map_model", "-moments=1", "-autocorrelation=3"}, dir.path());
    EXPECT_EQ(q.status, 0) << q.out;
    for (int lag = 1; lag <= 3; ++lag) {
        const std::string label = "Autocorrelation at lag " + std::to_string(lag) + ": ";
        const std::size_t from = q.out.find(label);
        ASSERT_NE(from, std::string::npos) << q.out;
        EXPECT_NEAR(std::stod(q.out.substr(from + label.size())), 0.0, 1e-12) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, DunmereRenewalOnly,
    ::testing::Values(
        // e = (0, 0, 0, 0, 0, 0.9740647681758): D1 is pi times that rate in
        // the last row, 0 elsewhere.
        RenewalCase{"order_six_aph_of_the_example", kOrderSixD0, kOrderSixPi, "ends its intervals from phase 6 only",
                    [] {
                        std::vector<std::vector<double> > d1(6, std::vector<double>(6, 0.0));
                        for (int b = 0; b < 6; ++b) d1[5][b] = 9.740647681758000e-01 * kOrderSixPiValues[b];
                        return d1;
                    }()},
        // D0 = [[-1, 0.5], [0, -2]], e = (0.5, 2), every interval starting
        // in phase 1: D1 = [[0.5, 0], [2, 0]].
        RenewalCase{"one_start", "1\n1\n0\n2\n1 -1\n1 0.5\n0 -2\n\n\n", "1\n2\n1\n0\n",
                    "starts its intervals in phase 1 only", {{0.5, 0}, {2, 0}}}),
    testutil::CaseName());
