// quillon end to end: the built program run in a temporary folder on the
// trace 1, 2, 3, 4, whose statistics are worked out by hand below; the
// statistic files, the summary, the names of the files and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "geometric_map_reference.h"
#include "normal_pair_quadrature.h"
#include "program_test_util.h"
#include "sb_moment_reference.h"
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
    // Three lags: the five values leave a pair of deviations at each.
    const testutil::RunResult r =
        runProgram("quillon", {"-trace=run.txt", "-output=1", "-moments=2", "-autocorrelation=3"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("run.moments")), "2\n2.8\n9.2\n");
}

TEST(Quillon, TenOrdersByDefault) {
    // The four values leave autocorrelations at lags 1 and 2 only (the lag
    // count below); the moments and joint moments come with ten orders.
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const testutil::RunResult r = runProgram("quillon", {"-trace=run.txt", "-output=1", "-autocorrelation=2"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir.file("run.moments")), momentsFile(10, false));
    EXPECT_EQ(readFile(dir.file("run.weights")), momentsFile(10, true));
    EXPECT_EQ(readFile(dir.file("run.jmoments")), jointFile(10, false));
    EXPECT_EQ(readFile(dir.file("run.jweights")), jointFile(10, true));
    EXPECT_EQ(readFile(dir.file("run.acorr")), kAcorr2);
}

TEST(Quillon, TenLagsByDefault) {
    // The trace 1, 2, ..., 12: mean 6.5, deviations d_j = j - 6.5, the sum of
    // their squares 143, so the variance is 143 / 11 = 13. The lag-k sum
    // s_k = sum_{j=1}^{12-k} d_j d_(j+k) is computed here in exact integers
    // (2 d_j are odd integers, so 4 s_k is an integer), and the
    // autocorrelation is s_k / ((12 - k - 1) 13), written with 6 digits.
    TempDir dir;
    std::string values;
    for (int j = 1; j <= 12; ++j) values += std::to_string(j) + "\n";
    writeFile(dir.file("run.txt"), values);
    const testutil::RunResult r = runProgram("quillon", {"-trace=run.txt", "-output=1"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string acorr = "10\n";
    for (int k = 1; k <= 10; ++k) {
        long long four = 0;  // 4 s_k
        for (int j = 1; j + k <= 12; ++j) four += (2 * j - 13) * (2 * (j + k) - 13);
        acorr += num(four / 4.0 / ((12 - k - 1) * 13.0)) + "\n";
    }
    EXPECT_EQ(readFile(dir.file("run.acorr")), acorr);
    EXPECT_EQ(readFile(dir.file("run.aweights")), "10\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n");
    EXPECT_EQ(readFile(dir.file("run.moments")).substr(0, 3), "10\n");
    EXPECT_EQ(readFile(dir.file("run.jmoments")).substr(0, 6), "10\n10\n");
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

namespace {

std::string johnsonXml(const char* family, double gamma, double delta, double lambda, double xi) {
    std::ostringstream out;
    out.precision(17);
    out << "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<johnsondist>\n<type>" << family << "</type>\n<shape1>" << gamma
        << "</shape1>\n<shape2>" << delta << "</shape2>\n<location>" << xi << "</location>\n<scale>" << lambda
        << "</scale>\n</johnsondist>\n</dist>\n</tarvex>\n";
    return out.str();
}

// The number after "KEY = " in a summary, or NaN.
double summaryValue(const std::string& out, const std::string& key) {
    const std::string head = "\n" + key + " = ";
    const std::string::size_type at = out.find(head);
    return at == std::string::npos ? std::nan("") : std::strtod(out.c_str() + at + head.size(), nullptr);
}

}  // namespace

TEST(Quillon, SummaryOfAJohnsonSbLawHoldsTheWholeLaw) {
    // The SB mean and variance are those of the whole law (the 0.2 % beyond
    // the quantiles of 0.001 and 0.999 was left out: SB(0, 1) printed mean
    // 0.499000 and variance 0.042946), against the Gauss-Legendre rule of
    // sb_moment_reference.h, to the six decimals printed. SB(0, 1) is
    // symmetric about 1/2.
    TempDir dir;
    writeFile(dir.file("sb.xml"), johnsonXml("SB", 0.0, 1.0, 1.0, 0.0));
    const testutil::RunResult r = runProgram("quillon", {"-distribution=sb.xml"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nmean = 0.500000\nvariance = 0.043379\n"), std::string::npos) << r.out;
    struct Case { double gamma, delta, lambda, xi; };
    for (const Case& c : {Case{0.0, 0.01, 1.0, 0.0}, Case{1.0, 0.1, 2.0, -1.0}, Case{-0.8, 1.2, 3.0, -2.0},
                          Case{2.0, 0.5, 1e3, 5.0}}) {
        SCOPED_TRACE(c.gamma);
        writeFile(dir.file("sb.xml"), johnsonXml("SB", c.gamma, c.delta, c.lambda, c.xi));
        const testutil::RunResult run = runProgram("quillon", {"-distribution=sb.xml"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        const testutil::SbMoments ref = testutil::sbReference(c.gamma, c.delta, c.lambda, c.xi);
        EXPECT_NEAR(summaryValue(run.out, "mean"), ref.mean, 5e-7) << run.out;
        EXPECT_NEAR(summaryValue(run.out, "variance"), ref.variance, 5e-7) << run.out;
    }
}

TEST(Quillon, SummaryOfAJohnsonSuLawOfLargeScale) {
    // SU(0.5, 2) of scale 1e78: mean xi - lambda sqrt(w) sinh(O) and variance
    // (lambda^2 / 2) (w - 1) (w cosh(2 O) + 1), w = e^(1/4), O = 1/4, about
    // 3.5e155 (its fourth central moment, about 1e311, would overflow; the
    // summary was "Invalid parameter for Johnson distribution").
    TempDir dir;
    writeFile(dir.file("su.xml"), johnsonXml("SU", 0.5, 2.0, 1e78, -1.0));
    const testutil::RunResult r = runProgram("quillon", {"-distribution=su.xml"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const double w = std::exp(0.25), o = 0.25, lambda = 1e78;
    const double mean = -1.0 - lambda * std::sqrt(w) * std::sinh(o);
    const double variance = lambda * lambda / 2.0 * (w - 1.0) * (w * std::cosh(2.0 * o) + 1.0);
    EXPECT_NEAR(summaryValue(r.out, "mean"), mean, 1e-12 * std::fabs(mean)) << r.out;
    EXPECT_NEAR(summaryValue(r.out, "variance"), variance, 1e-12 * variance) << r.out;
    EXPECT_NEAR(variance, 3.5e155, 0.05e155);
}

TEST(Quillon, SummariesOfJohnsonLawsOfLargeDeltaOrScale) {
    // Laws whose variance is a number while lambda^2 overflows, the
    // deviations in the unit of lambda underflow, or w = e^(1 / delta^2)
    // rounds away all of w - 1: the summary was "Invalid parameter for
    // Johnson distribution" (status 1) for the SB and SL laws, variance
    // 0.000000 for SU(0, 1e8) and 0.976996 for SU(0, 2e7). Closed forms: a
    // large delta makes the law all but normal, SB(0, d) of scale lambda
    // with variance (lambda / (4 d))^2 (s'(0) = 1/4) and SU(0, d) of scale d
    // with variance 1 + 1 / d^2; SL(200, 1) of scale 1e160 has variance
    // lambda^2 e^-400 e (e - 1), here in long double. Printed in fixed
    // notation, six decimals.
    const long double e = std::exp(1.0L);
    struct Case { const char* family; double gamma, delta, lambda, variance; };
    const Case cases[] = {{"SB", 0.0, 1e160, 1e160, 0.0625},
                          {"SB", 0.0, 1e10, 1e160, 6.25e298},
                          {"SU", 0.0, 1e8, 1e8, 1.0},
                          {"SU", 0.0, 2e7, 2e7, 1.0},
                          {"SL", 200.0, 1.0, 1e160, double(1e320L * std::exp(-400.0L) * e * (e - 1))}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.delta));
        writeFile(dir.file("j.xml"), johnsonXml(c.family, c.gamma, c.delta, c.lambda, 0.0));
        const testutil::RunResult r = runProgram("quillon", {"-distribution=j.xml"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NEAR(summaryValue(r.out, "variance"), c.variance, std::max(5e-7, 1e-13 * c.variance)) << r.out;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"j.xml"}));
    }
}

TEST(Quillon, SummaryOfAnArtaWithAGeometricMarginal) {
    // A text model beside a trace: an AR(1) base of 0.95 and a geometric
    // marginal of p = 0.3, whose lags 0.95^k map through the sums over the
    // jumps of its quantile (computed in the test from orthant
    // probabilities); six printed digits.
    TempDir dir;
    writeFile(dir.file("t.txt"), "1\n2\n4\n3\n");
    writeFile(dir.file("a.txt"), "model = arta\ndistribution = geometric\np = 0.3\nar = 0.95\n");
    const testutil::RunResult r =
        runProgram("quillon", {"-trace=t.txt", "-paramfile=a.txt", "-autocorrelation=4"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string title = "\nARTA Autocorrelation:\n---------------------\n";
    const std::string::size_type section = r.out.find(title);
    ASSERT_NE(section, std::string::npos) << r.out;
    std::istringstream lines(r.out.substr(section + title.size()));
    std::string line;
    for (int k = 0; k <= 4; ++k) {
        ASSERT_TRUE(std::getline(lines, line)) << r.out;
        const std::string head = "Autocorrelation at lag " + std::to_string(k) + ": ";
        ASSERT_EQ(line.substr(0, head.size()), head) << r.out;
        const double want = (k == 0) ? 1.0 : testutil::geometricCorrelation(0.3, std::pow(0.95, k));
        EXPECT_NEAR(std::strtod(line.c_str() + head.size(), nullptr), want, 1e-5) << line;
    }
    // The summary ends with an empty line.
    EXPECT_TRUE(std::getline(lines, line) && line.empty()) << r.out;
    EXPECT_FALSE(std::getline(lines, line)) << r.out;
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

TEST(Quillon, Help) {
    // Also beside other arguments: the help is printed, nothing is read.
    testutil::expectHelp("quillon", {{}, {"--help"}, {"-h"}, {"-trace=missing.txt", "-output=1", "--help"}},
                         {"-trace=", "-traceFormat=", "-moments=", "-jointmoments=", "-autocorrelation=", "-output=1",
                          "paramfile", "f-arima", "1024", "512", "1000000"});
}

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
    writeFile(dir.file("switch.ini"), "model = trace\ntraceFormat = 7\n");
    const testutil::RunResult r = runProgram("quillon", c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, c.module, c.message, kHintTail));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt", "model.txt", "switch.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, QuillonFailure,
    ::testing::Values(
        FailureCase{"no_model", {"-moments=3"}, "main_quillon", "Unknown model type."},
        FailureCase{"zero_moments", {"-trace=run.txt", "-output=1", "-moments=0"}, "frontend",
                    "-moments must be from 1 to 1024, not '0'."},
        FailureCase{"negative_moments", {"-trace=run.txt", "-moments=-2"}, "frontend",
                    "-moments must be from 1 to 1024, not '-2'."},
        FailureCase{"text_moments", {"-trace=run.txt", "-moments=many"}, "frontend",
                    "-moments must be a whole number, not 'many'."},
        FailureCase{"moments_with_letters", {"-trace=run.txt", "-moments=12x"}, "frontend",
                    "-moments must be a whole number, not '12x'."},
        FailureCase{"fractional_moments", {"-trace=run.txt", "-moments=2.5"}, "frontend",
                    "-moments must be a whole number, not '2.5'."},
        // Beyond the range of int: refused, not clamped.
        FailureCase{"moments_beyond_int", {"-trace=run.txt", "-moments=99999999999"}, "frontend",
                    "-moments must be from 1 to 1024, not '99999999999'."},
        FailureCase{"moments_beyond_the_bound", {"-trace=run.txt", "-moments=1025"}, "frontend",
                    "-moments must be from 1 to 1024, not '1025'."},
        FailureCase{"zero_joint_order", {"-trace=run.txt", "-output=1", "-jointmoments=0"}, "frontend",
                    "-jointmoments must be from 1 to 512, not '0'."},
        FailureCase{"joint_order_beyond_the_bound", {"-trace=run.txt", "-jointmoments=100000"}, "frontend",
                    "-jointmoments must be from 1 to 512, not '100000'."},
        FailureCase{"negative_lags", {"-trace=run.txt", "-output=1", "-autocorrelation=-1"}, "frontend",
                    "-autocorrelation must be from 1 to 1000000, not '-1'."},
        FailureCase{"lags_beyond_the_bound", {"-trace=run.txt", "-autocorrelation=4000000000"}, "frontend",
                    "-autocorrelation must be from 1 to 1000000, not '4000000000'."},
        // The four values leave lags 1 and 2: the estimate at lag k divides
        // by N - k - 1, which is 0 at lag 3.
        FailureCase{"lags_one_fewer_than_values", {"-trace=run.txt", "-autocorrelation=3"}, "frontend",
                    "-autocorrelation must be from 1 to 2 (2 fewer than the 4 values of the trace), not '3'."},
        FailureCase{"lags_beyond_the_values_for_output", {"-trace=run.txt", "-output=1", "-autocorrelation=9"},
                    "frontend",
                    "-autocorrelation must be from 1 to 2 (2 fewer than the 4 values of the trace), not '9'."},
        // The statistic files take the default ten lags only from a trace
        // that has them (the summary shows what a short trace lacks).
        FailureCase{"default_lags_for_output", {"-trace=run.txt", "-output=1", "-moments=2", "-jointmoments=2"},
                    "frontend",
                    "-autocorrelation must be from 1 to 2 (2 fewer than the 4 values of the trace), not '10' (the "
                    "default)."},
        // The switches are 0 or 1: "1x" would otherwise read the count line
        // as a value, and "yes" would print a summary and write no file.
        FailureCase{"count_line_switch_with_letters", {"-trace=run.txt", "-traceFormat=1x"}, "frontend",
                    "-traceFormat must be 0 or 1, not '1x'."},
        FailureCase{"output_switch_as_a_word", {"-trace=run.txt", "-output=yes"}, "frontend",
                    "-output must be 0 or 1, not 'yes'."},
        FailureCase{"output_switch_beyond_one", {"-trace=run.txt", "-output=2"}, "frontend",
                    "-output must be 0 or 1, not '2'."},
        // A switch from a parameter file merged into the options is checked
        // as one on the command line.
        FailureCase{"count_line_switch_of_a_parameter_file", {"-trace=run.txt", "-paramfile=switch.ini"}, "frontend",
                    "-traceFormat must be 0 or 1, not '7'."},
        // Refused before the trace is read: the missing file is not reported.
        FailureCase{"refused_before_reading", {"-trace=missing.txt", "-autocorrelation=0"}, "frontend",
                    "-autocorrelation must be from 1 to 1000000, not '0'."},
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
    EXPECT_TRUE(printedError(r.out, "frontend",
                             std::string("The statistic file ") + c.refused + " would overwrite the trace file " +
                                 c.trace + ".",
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

TEST(Quillon, AStatisticFileThatIsTheParameterFileMergedBesideTheTraceIsRefused) {
    // -paramfile=run.moments names the trace as the model: its statistic
    // file run.moments would replace the parameter file just read.
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const std::string parameters = "model = trace\ntrace = run.txt\n";
    writeFile(dir.file("run.moments"), parameters);
    const testutil::RunResult r =
        runProgram("quillon", {"-trace=run.txt", "-paramfile=run.moments", "-output=1", "-autocorrelation=2"},
                   dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "frontend",
                             "The statistic file run.moments would overwrite the parameter file run.moments.",
                             kHintTail));
    EXPECT_EQ(readFile(dir.file("run.moments")), parameters);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt", "run.moments"}));
}

struct NonFiniteCase {
    const char* name;
    const char* content;
    std::vector<std::string> args;
    const char* message;
};

class QuillonNonFiniteStatistic : public ::testing::TestWithParam<NonFiniteCase> {};

// A statistic that would be written as "inf" or "nan" is refused before any
// file is written; the trace stays alone in its folder.
TEST_P(QuillonNonFiniteStatistic, WritesNoStatisticFiles) {
    const NonFiniteCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("run.txt"), c.content);
    const testutil::RunResult r = runProgram("quillon", withArgs({"-trace=run.txt", "-output=1"}, c.args), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "main_quillon", c.message, kHintTail));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Traces, QuillonNonFiniteStatistic,
    ::testing::Values(
        // 1e308 squared exceeds the largest double: m_2 is infinite.
        NonFiniteCase{"moment_overflows", "1\n2\n1e308\n3\n", {"-moments=3", "-autocorrelation=1"},
                      "The moment of order 2 of the trace is not a finite number; no statistic file is written."},
        // m_1 = 5e199 is finite, but 1e200 times the next 1e200 is not.
        NonFiniteCase{"joint_moment_overflows", "1e200\n1e200\n1\n2\n",
                      {"-moments=1", "-jointmoments=1", "-autocorrelation=1"},
                      "The joint moment of orders (1, 1) of the trace is not a finite number; no statistic file is "
                      "written."},
        // A weight is the reciprocal of its moment: inf for a moment of 0,
        // which no fit takes. m_1 of -1, 1, -1, 1 is 0.
        NonFiniteCase{"zero_first_moment", "-1\n1\n-1\n1\n", {"-moments=2", "-jointmoments=1", "-autocorrelation=1"},
                      "The weight of the moment of order 1 of the trace is not a finite number; no statistic file "
                      "is written."},
        // m_2 = 4.25e-240 has a finite reciprocal; m_3 = 1.0525e-359 lies
        // below the smallest double (4.9e-324) and is 0.
        NonFiniteCase{"moment_below_the_doubles", "1e-120\n2e-120\n3e-120\n1e-120\n2.5e-120\n",
                      {"-moments=4", "-jointmoments=2", "-autocorrelation=2"},
                      "The weight of the moment of order 3 of the trace is not a finite number; no statistic file "
                      "is written."},
        // Every moment of 0, 1, 0, 1, 0 is 2/5, but each product of
        // neighbours is 0: the joint moment (1, 1) is 0.
        NonFiniteCase{"zero_joint_moment", "0\n1\n0\n1\n0\n", {"-moments=3", "-jointmoments=1", "-autocorrelation=1"},
                      "The weight of the joint moment of orders (1, 1) of the trace is not a finite number; no "
                      "statistic file is written."},
        // (1e80)^4 exceeds the largest double, (1e80)^3 does not: order 4 is
        // the first that is refused (order 3 is written, below).
        NonFiniteCase{"fourth_moment_overflows", "1e80\n1\n1e80\n2\n",
                      {"-moments=4", "-jointmoments=1", "-autocorrelation=1"},
                      "The moment of order 4 of the trace is not a finite number; no statistic file is written."},
        // Equal values have no variance: every autocorrelation is 0 / 0.
        NonFiniteCase{"constant_trace", "2\n2\n2\n2\n", {"-moments=2", "-jointmoments=2", "-autocorrelation=2"},
                      "The autocorrelation at lag 1 of the trace is not a finite number; no statistic file is "
                      "written."}),
    testutil::CaseName());

TEST(Quillon, LargeButFiniteStatisticsAreWritten) {
    // 1e80, 1, 1e80, 2: m_3 = (2e240 + 9) / 4 = 5e239 to double precision, and
    // the joint moment (1, 1) = (1e80 + 1e80 + 2e80) / 3, both finite.
    TempDir dir;
    writeFile(dir.file("run.txt"), "1e80\n1\n1e80\n2\n");
    const testutil::RunResult r = runProgram(
        "quillon", {"-trace=run.txt", "-output=1", "-moments=3", "-jointmoments=1", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("run.moments")), "3\n5e+79\n5e+159\n5e+239\n");
    EXPECT_EQ(readFile(dir.file("run.jmoments")), "1\n1\n" + num(4e80 / 3, 10) + " \n");
}

TEST(Quillon, SummaryStillShowsWhatAShortTraceLacks) {
    // The summary of four values with the default ten lags is printed as
    // before, with the lags beyond the values as not-a-number.
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const testutil::RunResult r = runProgram("quillon", {"-trace=run.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nAutocorrelation at lag 10: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

TEST(Quillon, ARepeatedOptionKeepsItsFirstValueAndEveryValueIsChecked) {
    // 1, 2, 3, 4: m_2 = 30 / 4 = 7.5, m_3 = 100 / 4 = 25.
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    const testutil::RunResult used =
        runProgram("quillon", {"-trace=run.txt", "-moments=2", "-moments=3", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(used.status, 0);
    EXPECT_NE(used.out.find("\nMoment 2: 7.5\n"), std::string::npos) << used.out;
    EXPECT_EQ(used.out.find("Moment 3"), std::string::npos) << used.out;

    const std::string warning = "Warning: The option -moments is given 3 times; the first value, '2', is used.\n";
    const testutil::RunResult malformed = runProgram(
        "quillon", {"-trace=run.txt", "-output=1", "-moments=2", "-moments=3", "-moments=1e5"}, dir.path());
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.out.substr(0, warning.size()), warning);
    EXPECT_TRUE(printedError(malformed.out.substr(warning.size()), "frontend",
                             "-moments must be a whole number, not '1e5'.", kHintTail));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.txt"}));
}

struct WarningCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> warnings;  // the lines expected first, in order
    const char* summaryLine;            // a line of the summary that follows
};

class QuillonWarning : public ::testing::TestWithParam<WarningCase> {};

// Unknown options are named, one line each, and the run goes on; keys that
// the model factory reads from the same parameter set are no unknown
// options.
TEST_P(QuillonWarning, NamesWhatItIgnoresAndGoesOn) {
    const WarningCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("run.txt"), kValues);
    writeFile(dir.file("arima.ini"), "model = f-arima\nar = 0.5\n");
    const testutil::RunResult r = runProgram("quillon", c.args, dir.path());
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (const std::string& w : c.warnings) expected += w + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
    // Nothing else warns, and the summary follows.
    EXPECT_EQ(r.out.find("Warning", expected.size()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\n") + c.summaryLine + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, QuillonWarning,
    ::testing::Values(
        WarningCase{"typo",
                    {"-trace=run.txt", "-momets=3", "-moments=2"},
                    {"Warning: Ignoring the unknown option -momets."},
                    "Moment 2: 7.5"},
        // Each unknown option once, as first written; keys compare without case.
        WarningCase{"two_unknown",
                    {"-trace=run.txt", "-Lags=3", "-moments=2", "-lags=4", "-out=1"},
                    {"Warning: Ignoring the unknown option -Lags.", "Warning: Ignoring the unknown option -out."},
                    "Moment 2: 7.5"},
        WarningCase{"trace_keys", {"-trace=run.txt", "-traceFormat=0", "-Moments=2"}, {}, "Moment 2: 7.5"},
        // An option given twice keeps its first value, and says so; the
        // second value is checked as well (and is fine here).
        WarningCase{"repeated",
                    {"-trace=run.txt", "-Moments=2", "-moments=3", "-autocorrelation=1"},
                    {"Warning: The option -Moments is given twice; the first value, '2', is used."},
                    "Moment 2: 7.5"},
        // The ARIMA of the parameter file takes its white-noise variance from
        // the command line (with -paramfile the command line's keys win).
        WarningCase{"model_keys_of_the_factory",
                    {"-trace=run.txt", "-paramfile=arima.ini", "-variance=4", "-mean=1", "-moments=2"},
                    {},
                    "Variance of white noise: 4"}),
    testutil::CaseName());

TEST(Quillon, ValuesThatAreNoNumbersAreCountedAndReadAsZero) {
    // Line 3 "abc" reads as 0: the trace is 1, 2, 0, 4 with m_1 = 7/4 and
    // m_2 = (1 + 4 + 0 + 16) / 4 = 21/4.
    TempDir dir;
    writeFile(dir.file("run.txt"), "1\n2\nabc\n4\n");
    const testutil::RunResult r = runProgram(
        "quillon", {"-trace=run.txt", "-output=1", "-moments=2", "-jointmoments=1", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Warning: 1 value in run.txt is not a number and was read as 0 (line 3).\n");
    EXPECT_EQ(readFile(dir.file("run.moments")), "2\n1.75\n5.25\n");

    // A count line read with "-traceFormat=1" is dropped unread, never counted;
    // "nan" and "x" are counted like any text without a number, a line of
    // blanks and tabs is skipped as an empty line is.
    writeFile(dir.file("counted.txt"), "count\n1\nnan\n \t \nx\n2\n");
    const testutil::RunResult summary =
        runProgram("quillon", {"-trace=counted.txt", "-traceFormat=1", "-moments=1", "-jointmoments=1",
                               "-autocorrelation=1"},
                   dir.path());
    EXPECT_EQ(summary.status, 0);
    const std::string warning =
        "Warning: 2 values in counted.txt are not numbers and were read as 0 (the first on line 3).\n";
    EXPECT_EQ(summary.out.substr(0, warning.size()), warning);
    EXPECT_NE(summary.out.find("\nNumber of elements: 4\n"), std::string::npos) << summary.out;
}

TEST(Quillon, LinesWithTextAfterTheirNumberAreNamedAndReadAsTheNumber) {
    // Decimal commas, a word and a second number after the first: the values
    // stay the leading numbers, 1, 2, 3, 2.5, 4 (a trailing tab and a CR are
    // white space), with m_1 = 12.5/5 = 2.5 and m_2 = (1 + 4 + 9 + 6.25 +
    // 16) / 5 = 7.25, and one warning line names how many lines held more
    // (lines 1, 3 and 4) and the first of them.
    TempDir dir;
    writeFile(dir.file("run.txt"), "1,5\n2\t\n3 x\n2.5 7\n4\r\n");
    const testutil::RunResult r = runProgram(
        "quillon", {"-trace=run.txt", "-output=1", "-moments=2", "-jointmoments=1", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Warning: 3 lines in run.txt hold text after their numbers; only the numbers were read (the first on "
              "line 1).\n");
    EXPECT_EQ(readFile(dir.file("run.moments")), "2\n2.5\n7.25\n");

    // Both warnings, each once: a word alone on line 2, text after the number
    // on line 3.
    writeFile(dir.file("both.txt"), "1\nabc\n2 apples\n");
    const testutil::RunResult both = runProgram("quillon", {"-trace=both.txt", "-moments=1"}, dir.path());
    EXPECT_EQ(both.status, 0);
    const std::string warnings =
        "Warning: 1 value in both.txt is not a number and was read as 0 (line 2).\n"
        "Warning: 1 line in both.txt holds text after its number; only the number was read (line 3).\n";
    EXPECT_EQ(both.out.substr(0, warnings.size()), warnings) << both.out;
}

TEST(Quillon, TraceWithCrlfLineEndsGivesTheFilesOfTheLfTrace) {
    // Empty lines and comments included: with CRLF line ends the values, and
    // so every statistic file, are those of the LF trace, with no warning.
    const std::string lf = "# trace\n1\n\n2.5\n4\n# end\n0.5\n";
    TempDir dir;
    writeFile(dir.file("lf.txt"), lf);
    writeFile(dir.file("crlf.txt"), testutil::withCrlf(lf));
    for (const char* base : {"lf", "crlf"}) {
        const testutil::RunResult r = runProgram(
            "quillon",
            {std::string("-trace=") + base + ".txt", "-output=1", "-moments=3", "-jointmoments=1", "-autocorrelation=2"},
            dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << base;
    }
    for (const char* suffix : {".moments", ".weights", ".jmoments", ".jweights", ".acorr", ".aweights"})
        EXPECT_EQ(readFile(dir.file(std::string("crlf") + suffix)), readFile(dir.file(std::string("lf") + suffix)))
            << suffix;
    // m_1 = (1 + 2.5 + 4 + 0.5) / 4 = 2.
    EXPECT_EQ(readFile(dir.file("crlf.moments")).substr(0, 4), "3\n2\n");
}

struct ValidityCase {
    const char* name;
    const char* key;
    const char* model;
    const char* warning;  // the first line, or "" for none
};

class QuillonValidity : public ::testing::TestWithParam<ValidityCase> {};

// A model that fails its own validity test is summarised under a warning.
TEST_P(QuillonValidity, WarnsAboveTheSummary) {
    const ValidityCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("m.xml"), c.model);
    const testutil::RunResult r =
        runProgram("quillon", {std::string("-") + c.key + "=m.xml", "-moments=2", "-jointmoments=1",
                               "-autocorrelation=1"},
                   dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string first = r.out.substr(0, r.out.find('\n'));
    if (*c.warning) {
        EXPECT_EQ(first, c.warning);
    } else {
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    }
    EXPECT_GT(r.out.size(), first.size() + 1);  // the summary follows
}

const char* const kPhWarning =
    "Warning: The model is not a valid phase-type distribution; its summary below need not describe any model.";
const char* const kMapWarning = "Warning: The model is not a valid MAP; its summary below need not describe any model.";

INSTANTIATE_TEST_SUITE_P(
    Models, QuillonValidity,
    ::testing::Values(
        ValidityCase{"valid_ph", "cph",
                     "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1\n0 -2\n</d0>\n<pi>0.5 0.5</pi>\n"
                     "</ph>\n</tarvex>\n",
                     ""},
        // The initial probabilities sum to 2.7.
        ValidityCase{"ph_probabilities_beyond_one", "cph",
                     "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1\n0 -2\n</d0>\n<pi>1.7 1</pi>\n"
                     "</ph>\n</tarvex>\n",
                     kPhWarning},
        // A positive diagonal: no subgenerator.
        ValidityCase{"ph_positive_diagonal", "cph",
                     "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>1</states>\n<d0>2\n</d0>\n<pi>1</pi>\n</ph>\n"
                     "</tarvex>\n",
                     kPhWarning},
        ValidityCase{"valid_map", "map",
                     "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>1</states>\n<d0>-2\n</d0>\n<d1>2\n</d1>\n</map>\n"
                     "</tarvex>\n",
                     ""},
        // The row of D0 + D1 sums to -0.5, not 0.
        ValidityCase{"map_rows_not_summing_to_zero", "map",
                     "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>1</states>\n<d0>-2\n</d0>\n<d1>1.5\n</d1>\n"
                     "</map>\n</tarvex>\n",
                     kMapWarning}),
    testutil::CaseName());

struct NotStationaryCase {
    const char* name;
    const char* key;
    std::string model;  // the model element under the root
};

class QuillonNotStationary : public ::testing::TestWithParam<NotStationaryCase> {};

// An ARMA model whose AR part is not stationary has no statistics, alone or
// as the base of an ARTA, CAPP or CHEP model: the summary is refused (status
// 1), as drawing from it is.
TEST_P(QuillonNotStationary, RefusesTheSummary) {
    const NotStationaryCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("m.xml"), "<?xml version=\"1.0\"?>\n<tarvex>\n" + c.model + "</tarvex>\n");
    const testutil::RunResult r =
        runProgram("quillon", {std::string("-") + c.key + "=m.xml", "-autocorrelation=2"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "arima",
                             "Statistics only supported for stationary ARMA models: the AR part is not stationary.",
                             kHintTail));
}

// The AR pair 1.31111 -0.311107 sums past 1 (a root of 1 - 1.31111 z +
// 0.311107 z^2 lies in (0, 1)); AR(1) 1.5 has the root 2/3.
const char* const kArimaPair = "<arima>\n<ar>1.31111 -0.311107 </ar>\n<ma>-0.5 </ma>\n</arima>\n";

INSTANTIATE_TEST_SUITE_P(
    Models, QuillonNotStationary,
    ::testing::Values(
        NotStationaryCase{"arima", "f-arima", kArimaPair},
        NotStationaryCase{"arima_ar1", "f-arima", "<arima>\n<ar>1.5 </ar>\n</arima>\n"},
        NotStationaryCase{"arta_base", "arta",
                          std::string("<arta>\n") + kArimaPair +
                              "<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n</uniformdist>\n</dist>\n</arta>\n"},
        NotStationaryCase{"capp_base", "capp",
                          std::string("<capp>\n<ph>\n<d0>-3 1\n0 -2</d0>\n<pi>1 0</pi>\n</ph>\n") + kArimaPair +
                              "</capp>\n"},
        NotStationaryCase{"chep_base", "chep",
                          std::string("<chep>\n<dist>\n<hypererlangdist>\n<prob>0.25 0.75</prob>\n<phases>1 2</phases>\n"
                                      "<rates>0.5 4</rates>\n</hypererlangdist>\n</dist>\n") +
                              kArimaPair + "</chep>\n"}),
    testutil::CaseName());

// The shipped CHEP example (examples/formats/chep.xml) as a type-2 CHEP: the
// branch drawn independently, the correlation inside the branches.
std::string type2ChepExample() {
    std::string model = readFile(std::string(TARVEX_EXAMPLES) + "/formats/chep.xml");
    const std::string::size_type end = model.find("</chep>");
    return model.insert(end, "<type>2</type>\n");
}

struct Type2SummaryCase {
    const char* name;
    std::vector<std::string> options;
    bool notAvailableLine;  // joint moments of orders above 1 were asked for
};

class QuillonType2Chep : public ::testing::TestWithParam<Type2SummaryCase> {};

// Its summary shows the moments, the autocorrelations and the joint moments
// of orders 0 and 1, and says in one line that the others are not available.
// Branches Exp(0.5) and Erlang(2, 4) with probabilities 0.25 and 0.75: mean
// 0.25 * 2 + 0.75 * 0.5 = 0.875, E[X^2] = 0.25 * 8 + 0.75 * 6 / 16 = 2.28125.
// The base AR(1) 0.5 has the lag-1 correlation 0.5, and E[X_t X_(t+1)] is
// E[A(Z1) A(Z2)] for A = 0.25 F_1^-1(Phi) + 0.75 F_2^-1(Phi) and a normal
// pair of correlation 0.5, by the independent Gauss-Hermite rule.
TEST_P(QuillonType2Chep, PrintsTheMomentsAndAutocorrelations) {
    const Type2SummaryCase& c = GetParam();
    const double mean = 0.875, variance = 2.28125 - 0.875 * 0.875;
    const testutil::NormalRule rule = testutil::normalRule(100);
    const auto mixture = [](double z) {
        const double tail = 0.5 * std::erfc(z / std::sqrt(2.0));
        return 0.25 * testutil::erlangQuantileFromTail(tail, 1, 0.5) +
               0.75 * testutil::erlangQuantileFromTail(tail, 2, 4.0);
    };
    const double e11 = testutil::pairExpectation(rule, mixture, mixture, 0.5);

    TempDir dir;
    writeFile(dir.file("chep2.xml"), type2ChepExample());
    std::vector<std::string> args = {"-chep=chep2.xml"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testutil::RunResult r = runProgram("quillon", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.compare(0, 25, "CHEP statistics:\nType: 2\n"), 0) << r.out;
    EXPECT_NE(r.out.find("mean: " + num(mean) + "\nvariance: " + num(variance) + "\n"), std::string::npos) << r.out;

    const std::string acHead = "Autocorrelation at lag 1: ";
    const std::string::size_type ac = r.out.find(acHead, r.out.find("CHEP Autocorrelation:"));
    ASSERT_NE(ac, std::string::npos) << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(ac + acHead.size())), (e11 - mean * mean) / variance, 1e-3);

    const std::string jmHead = "CHEP Joint Moments:\n" + std::string(25, '-') + "\nJM(0, 0): 1\nJM(0, 1): 0.875\n"
                               "JM(1, 0): 0.875\nJM(1, 1): ";
    const std::string::size_type jm = r.out.find(jmHead);
    ASSERT_NE(jm, std::string::npos) << r.out;
    const std::string rest = r.out.substr(jm + jmHead.size());
    const std::string::size_type lineEnd = rest.find('\n');
    EXPECT_NEAR(std::stod(rest.substr(0, lineEnd)), e11, 1e-3);
    const std::string tail =
        c.notAvailableLine ? "JM(i, j) of orders above 1: not available for a type-2 CHEP.\n\n" : "\n";
    EXPECT_EQ(rest.substr(lineEnd + 1), tail);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"chep2.xml"});
}

INSTANTIATE_TEST_SUITE_P(
    Orders, QuillonType2Chep,
    ::testing::Values(Type2SummaryCase{"defaults", {}, true},
                      Type2SummaryCase{"joint_order_1", {"-jointmoments=1", "-autocorrelation=3"}, false},
                      Type2SummaryCase{"joint_order_2", {"-jointmoments=2", "-autocorrelation=1"}, true}),
    testutil::CaseName());
