// quillon end to end: the built program run in a temporary folder on the
// trace 1, 2, 3, 4, whose statistics are worked out by hand below; the
// statistic files, the summary, the names of the files and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::filesIn;
using testutil::kHintTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const char* const kValues = "1\n2\n3\n4\n";
const char* const kValuesWithCount = "4\n1\n2\n3\n4\n";

// x^p for small integers, exactly.
long long ipow(long long x, unsigned p) {
    long long r = 1;
    for (unsigned i = 0; i < p; ++i) r *= x;
    return r;
}

// A number as the programs write it: the stream's default notation with the
// given significant digits.
std::string num(double x, int digits = 6) {
    std::ostringstream out;
    out.precision(digits);
    out << x;
    return out.str();
}

// The statistic files of 1, 2, 3, 4 with n orders or lags, from exact sums:
//   m_k = (1 + 2^k + 3^k + 4^k) / 4,
//   joint (i, j) = (1^i 2^j + 2^i 3^j + 3^i 4^j) / 3   (N - 1 = 3 pairs),
// and their reciprocals as weights.
std::string momentsFile(unsigned n, bool weights) {
    std::string s = std::to_string(n) + "\n";
    for (unsigned k = 1; k <= n; ++k) {
        const double m = (1 + ipow(2, k) + ipow(3, k) + ipow(4, k)) / 4.0;
        s += num(weights ? 1.0 / m : m) + "\n";
    }
    return s;
}

std::string jointFile(unsigned n, bool weights) {
    std::string s = std::to_string(n) + "\n" + std::to_string(n) + "\n";
    for (unsigned i = 1; i <= n; ++i) {
        for (unsigned j = 1; j <= n; ++j) {
            const double e = (ipow(1, i) * ipow(2, j) + ipow(2, i) * ipow(3, j) + ipow(3, i) * ipow(4, j)) / 3.0;
            s += (weights ? num(1.0 / e) : num(e, 10)) + " ";
        }
        s += "\n";
    }
    return s;
}

// The six files of "BASE" for n orders, the autocorrelations given by hand
// below for n = 2.
void expectStatisticFiles(const TempDir& dir, const std::string& base, unsigned n, const std::string& acorr) {
    EXPECT_EQ(readFile(dir.file(base + ".moments")), momentsFile(n, false));
    EXPECT_EQ(readFile(dir.file(base + ".weights")), momentsFile(n, true));
    EXPECT_EQ(readFile(dir.file(base + ".jmoments")), jointFile(n, false));
    EXPECT_EQ(readFile(dir.file(base + ".jweights")), jointFile(n, true));
    EXPECT_EQ(readFile(dir.file(base + ".acorr")), acorr);
    std::string ones = std::to_string(n) + "\n";
    for (unsigned k = 0; k < n; ++k) ones += "1\n";
    EXPECT_EQ(readFile(dir.file(base + ".aweights")), ones);
}

// Autocorrelations of 1, 2, 3, 4: mean 2.5, deviations -1.5, -0.5, 0.5, 1.5,
// variance 5/3. Lag 1: (0.75 - 0.25 + 0.75) / ((4 - 1 - 1) 5/3) = 0.375; lag 2:
// (-0.75 - 0.75) / ((4 - 2 - 1) 5/3) = -0.9.
const char* const kAcorr2 = "2\n0.375\n-0.9\n";

const std::vector<std::string> kSmallCounts = {"-moments=2", "-jointmoments=2", "-autocorrelation=2"};

std::vector<std::string> withArgs(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

struct CountLineCase {
    const char* name;
    const char* content;
    std::vector<std::string> args;
};

class QuillonCountLine : public ::testing::TestWithParam<CountLineCase> {};

// The same statistics whether the trace file has a count line (read with
// "-traceFormat=1") or none.
TEST_P(QuillonCountLine, WritesTheSixStatisticFiles) {
    const CountLineCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("run.txt"), c.content);
    const testutil::RunResult r =
        runProgram("quillon", withArgs(withArgs({"-trace=run.txt", "-output=1"}, c.args), kSmallCounts), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Hand check of the generated texts: m = 2.5, 7.5; joint (1, 1) = 20/3,
    // (1, 2) = 70/3, (2, 1) = 50/3, (2, 2) = 184/3.
    EXPECT_EQ(momentsFile(2, false), "2\n2.5\n7.5\n");
    EXPECT_EQ(momentsFile(2, true), "2\n0.4\n0.133333\n");
    EXPECT_EQ(jointFile(2, false), "2\n2\n6.666666667 23.33333333 \n16.66666667 61.33333333 \n");
    EXPECT_EQ(jointFile(2, true), "2\n2\n0.15 0.0428571 \n0.06 0.0163043 \n");
    expectStatisticFiles(dir, "run", 2, kAcorr2);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt", "run.moments", "run.weights", "run.jmoments",
                                                           "run.jweights", "run.acorr", "run.aweights"}));
}

INSTANTIATE_TEST_SUITE_P(Traces, QuillonCountLine,
                         ::testing::Values(CountLineCase{"no_count_line", kValues, {}},
                                           CountLineCase{"count_line", kValuesWithCount, {"-traceFormat=1"}}),
                         testutil::CaseName());

TEST(Quillon, CountLineReadAsAValueWithoutTraceFormat) {
    // Without "-traceFormat=1" the count 4 is the first of five values:
    // m_1 = (4 + 1 + 2 + 3 + 4) / 5 = 2.8, m_2 = (16 + 1 + 4 + 9 + 16) / 5 = 9.2.
    TempDir dir;
    writeFile(dir.file("run.txt"), kValuesWithCount);
    const testutil::RunResult r = runProgram("quillon", {"-trace=run.txt", "-output=1", "-moments=2"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("run.moments")), "2\n2.8\n9.2\n");
}

TEST(Quillon, TenOrdersAndLagsByDefault) {
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const testutil::RunResult r = runProgram("quillon", {"-trace=run.txt", "-output=1"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir.file("run.moments")), momentsFile(10, false));
    EXPECT_EQ(readFile(dir.file("run.weights")), momentsFile(10, true));
    EXPECT_EQ(readFile(dir.file("run.jmoments")), jointFile(10, false));
    EXPECT_EQ(readFile(dir.file("run.jweights")), jointFile(10, true));
    // Lags 3 and beyond leave no pair of deviations beside the divisor
    // (N - k - 1 <= 0 for N = 4): they are not numbers.
    std::istringstream acorr(readFile(dir.file("run.acorr")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(acorr, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "10");
    EXPECT_EQ(lines[1], "0.375");
    EXPECT_EQ(lines[2], "-0.9");
    for (std::size_t k = 3; k < lines.size(); ++k) EXPECT_TRUE(lines[k] == "nan" || lines[k] == "-nan") << lines[k];
    EXPECT_EQ(readFile(dir.file("run.aweights")), "10\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n");
}

TEST(Quillon, PrintsTheTraceSummary) {
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const testutil::RunResult r =
        runProgram("quillon", {"-trace=run.txt", "-moments=2", "-jointmoments=1", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // By hand: moments 1, 2.5, 7.5; variance 5/3; joint moments of orders 0..1
    // over the three pairs: (0,0) 1, (0,1) (2+3+4)/3 = 3, (1,0) (1+2+3)/3 = 2,
    // (1,1) 20/3; autocovariances with divisor N: lag 0 5/4, lag 1 1.25/4;
    // autocorrelation at lag 1 0.375 (above).
    const std::string head =
        "Trace statistics: \n===========================\n"
        "Number of elements: 4\nSmallest value: 1\nLargest value: 4\n"
        "Moment 0: 1\nMoment 1: 2.5\nMoment 2: 7.5\nVariance: 1.66667\n"
        "Joint moment 0, 0: 1\nJoint moment 0, 1: 3\nJoint moment 1, 0: 2\nJoint moment 1, 1: 6.66667\n"
        "Autocovariance at lag 0: 1.25\nAutocovariance at lag 1: 0.3125\n"
        "Autocorrelation at lag 0: 1\nAutocorrelation at lag 1: 0.375\n"
        "\nt\t\tpdf\t\tcdf\n=\t\t===\t\t===\n1.00000\t\t";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // The summary ends with its last table row; quillon adds a line break.
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    // Without "-output=1" nothing is written.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt"}));
}

TEST(Quillon, SummaryHasTenOrdersAndLagsByDefault) {
    // Without counts the trace summary lists the moments of orders 0 to 10,
    // the joint moments of orders 0 to 10 (an 11 x 11 table) and the
    // autocovariances and autocorrelations of lags 0 to 10.
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const testutil::RunResult r = runProgram("quillon", {"-trace=run.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::istringstream text(r.out);
    unsigned moments = 0, joint = 0, acov = 0, acorr = 0;
    for (std::string line; std::getline(text, line);) {
        moments += line.compare(0, 7, "Moment ") == 0;
        joint += line.compare(0, 13, "Joint moment ") == 0;
        acov += line.compare(0, 22, "Autocovariance at lag ") == 0;
        acorr += line.compare(0, 23, "Autocorrelation at lag ") == 0;
    }
    EXPECT_EQ(moments, 11u);
    EXPECT_EQ(joint, 121u);
    EXPECT_EQ(acov, 11u);
    EXPECT_EQ(acorr, 11u);
    // The last entries by hand: m_10 = (1 + 2^10 + 3^10 + 4^10) / 4; the joint
    // moment of orders (10, 10) over the three pairs is (2^10 + 6^10 + 12^10) / 3;
    // the lag-3 autocovariance is (-1.5)(1.5) / 4 = -0.5625.
    const double m10 = (1 + ipow(2, 10) + ipow(3, 10) + ipow(4, 10)) / 4.0;
    const double j10 = (ipow(2, 10) + ipow(6, 10) + ipow(12, 10)) / 3.0;
    EXPECT_NE(r.out.find("\nMoment 10: " + num(m10) + "\nVariance: 1.66667\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nJoint moment 10, 10: " + num(j10) + "\nAutocovariance at lag 0: 1.25\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\nAutocovariance at lag 3: -0.5625\n"), std::string::npos);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt"}));
}

TEST(Quillon, PrintsTheSummaryOfAnXmlModelAlsoWithOutput) {
    // A uniform distribution on [0, 1]: mean 1/2, variance 1/12. "-output=1"
    // writes files only for a trace.
    TempDir dir;
    writeFile(dir.file("u.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n</uniformdist>\n</dist>\n"
              "</tarvex>\n");
    for (const char* key : {"-distribution=u.xml", "-paramfile=u.xml", "-capp=u.xml"}) {
        const testutil::RunResult r = runProgram("quillon", {key, "-output=1", "-moments=2"}, dir.path());
        EXPECT_EQ(r.status, 0) << key;
        EXPECT_NE(r.out.find("distribution = uniform\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("mean = 0.500000\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("variance = 0.083333\n"), std::string::npos) << r.out;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"u.xml"}));
    }
}

struct BaseCase {
    const char* name;
    std::vector<std::string> folders;  // created first
    const char* trace;
    const char* base;  // the expected name of the statistic files
};

class QuillonBaseName : public ::testing::TestWithParam<BaseCase> {};

// The extension is cut from the last component of the trace's path only.
TEST_P(QuillonBaseName, NamesTheFilesBesideTheTrace) {
    const BaseCase& c = GetParam();
    TempDir dir;
    for (const std::string& f : c.folders) ASSERT_EQ(mkdir(dir.file(f).c_str(), 0755), 0);
    writeFile(dir.file(c.trace), kValues);
    const std::set<std::string> before = filesIn(dir.path());
    const testutil::RunResult r =
        runProgram("quillon", withArgs({std::string("-trace=") + c.trace, "-output=1"}, kSmallCounts), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    expectStatisticFiles(dir, c.base, 2, kAcorr2);
    // The trace's folder holds the trace and the six files, and nothing else
    // was written anywhere.
    const std::string trace = c.trace, base = c.base;
    const std::string::size_type slash = trace.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : trace.substr(0, slash);
    const std::string baseName = base.substr(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
    std::set<std::string> expected = {trace.substr(slash == std::string::npos ? 0 : slash + 1)};
    for (const char* suffix : {".moments", ".weights", ".jmoments", ".jweights", ".acorr", ".aweights"})
        expected.insert(baseName + suffix);
    EXPECT_EQ(filesIn(dir.file(folder)), expected);
    if (folder != ".") {
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QuillonBaseName,
    ::testing::Values(BaseCase{"extension", {"data"}, "data/run1.txt", "data/run1"},
                      BaseCase{"no_extension", {}, "run", "run"},
                      BaseCase{"dotted_folder", {"data.v2"}, "data.v2/run", "data.v2/run"},
                      BaseCase{"dot_folder", {}, "./data", "./data"},
                      BaseCase{"dotted_folder_and_extension", {"run.old"}, "run.old/data.csv", "run.old/data"},
                      BaseCase{"dot_only_in_folder", {"run.old"}, "run.old/data", "run.old/data"},
                      BaseCase{"hidden_trace", {}, ".trace", ".trace"},
                      BaseCase{"two_extensions", {}, "run.v1.txt", "run.v1"}),
    testutil::CaseName());

TEST(Quillon, HelpWithoutArguments) { testutil::expectRunsPrint("quillon", {{}, {"--help"}}, ""); }

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* module;
    const char* message;
};

class QuillonFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(QuillonFailure, PrintsErrorWithHintWritesNothingAndFails) {
    const FailureCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    writeFile(dir.file("model.txt"), "model = map\nD0 = -1\nD1 = 1\n");
    const testutil::RunResult r = runProgram("quillon", c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, c.module, c.message, kHintTail));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt", "model.txt"}));
}

const char* const kMoments = "The number of moments must be at least 1.";
const char* const kJoint = "The order of the joint moments must be at least 1.";
const char* const kLags = "The number of autocorrelation lags must be at least 1.";

INSTANTIATE_TEST_SUITE_P(
    Errors, QuillonFailure,
    ::testing::Values(
        FailureCase{"no_model", {"-moments=3"}, "main_quillon", "Unknown model type."},
        FailureCase{"zero_moments", {"-trace=run.txt", "-output=1", "-moments=0"}, "main_quillon", kMoments},
        FailureCase{"negative_moments", {"-trace=run.txt", "-moments=-2"}, "main_quillon", kMoments},
        FailureCase{"text_moments", {"-trace=run.txt", "-moments=many"}, "main_quillon", kMoments},
        FailureCase{"zero_joint_order", {"-trace=run.txt", "-output=1", "-jointmoments=0"}, "main_quillon", kJoint},
        FailureCase{"negative_lags", {"-trace=run.txt", "-output=1", "-autocorrelation=-1"}, "main_quillon", kLags},
        // Refused before the trace is read: the missing file is not reported.
        FailureCase{"refused_before_reading", {"-trace=missing.txt", "-autocorrelation=0"}, "main_quillon", kLags},
        FailureCase{"missing_trace", {"-trace=missing.txt", "-output=1"}, "trace", "Cannot open file."},
        // A kind key names an XML model file; a text model fails in the XML reader.
        FailureCase{"text_model_as_xml", {"-map=model.txt"}, "conf", "XML parse error."},
        FailureCase{"missing_model_file", {"-arta=none.xml"}, "conf", "Cannot open file."}),
    testutil::CaseName());

struct EmptyTraceCase {
    const char* name;
    const char* content;
    std::vector<std::string> args;
};

class QuillonEmptyTrace : public ::testing::TestWithParam<EmptyTraceCase> {};

// A trace without values has no statistics (every one would be 0 / 0): no
// statistic file is written and the run fails, as the summary of that trace
// does.
TEST_P(QuillonEmptyTrace, WritesNoStatisticFiles) {
    const EmptyTraceCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("run.txt"), c.content);
    const testutil::RunResult r =
        runProgram("quillon", withArgs({"-trace=run.txt", "-output=1"}, c.args), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "main_quillon", "The trace holds no values.", kHintTail));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Traces, QuillonEmptyTrace,
    ::testing::Values(EmptyTraceCase{"empty_file", "", {}},
                      EmptyTraceCase{"comments_and_empty_lines", "# nothing\n\n# measured\n", {}},
                      // The one line is the count line, dropped unread.
                      EmptyTraceCase{"count_line_only", "4\n", {"-traceFormat=1"}}),
    testutil::CaseName());

struct SelfOverwriteCase {
    const char* name;
    const char* trace;     // the name given to quillon
    const char* linkName;  // made a link to "run.txt" first, unless empty
    bool symbolic;
    const char* refused;  // the statistic file named in the message
};

class QuillonKeepsTheTrace : public ::testing::TestWithParam<SelfOverwriteCase> {};

// A statistic file that would be the trace itself, by its name or through a
// link, is refused before any file is written; the trace stays as it was.
TEST_P(QuillonKeepsTheTrace, RefusesToWriteOverTheTrace) {
    const SelfOverwriteCase& c = GetParam();
    TempDir dir;
    const std::string traceFile = std::string(c.linkName).empty() ? c.trace : "run.txt";
    writeFile(dir.file(traceFile), kValues);
    if (std::string(c.linkName).size() > 0) {
        const std::string link = dir.file(c.linkName);
        ASSERT_EQ(c.symbolic ? symlink("run.txt", link.c_str()) : ::link(dir.file("run.txt").c_str(), link.c_str()),
                  0);
    }
    const std::set<std::string> before = filesIn(dir.path());
    const testutil::RunResult r = runProgram("quillon", {std::string("-trace=") + c.trace, "-output=1"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "main_quillon",
                             std::string("The statistic file ") + c.refused + " would overwrite the trace file.",
                             kHintTail));
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(readFile(dir.file(traceFile)), kValues);
}

INSTANTIATE_TEST_SUITE_P(
    Names, QuillonKeepsTheTrace,
    ::testing::Values(SelfOverwriteCase{"acorr_trace", "run.acorr", "", false, "run.acorr"},
                      SelfOverwriteCase{"moments_trace_in_dot_folder", "./run.moments", "", false, "./run.moments"},
                      // run.txt gives the base "run"; run.jweights is a link to it.
                      SelfOverwriteCase{"symbolic_link", "run.txt", "run.jweights", true, "run.jweights"},
                      SelfOverwriteCase{"hard_link", "run.txt", "run.aweights", false, "run.aweights"}),
    testutil::CaseName());
