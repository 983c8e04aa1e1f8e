// quillon and sarnet end to end on models of every kind with an ARMA part
// (ARMA alone, and as the base of ARTA, CAPP and CHEP models) whose AR part
// has a root on the unit circle, simple or multiple, real or complex: each
// run is refused with the stationarity message, status 1, nothing written.
// AR parts near the circle but outside it keep working, with the rescaled
// white-noise variance and the autocovariances of their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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

const char* const kNotStationary =
    "Statistics only supported for stationary ARMA models: the AR part is not stationary.";

// What sarnet prints before it draws, with its defaults and the trace t.txt.
const char* const kSettings =
    "Parameter file loaded.\nSeed: 13\nstop: 1\ntime: 10000\nobservations: 1000\ntraceFormat: 0\ntrace: t.txt\n\n";

struct Kind {
    const char* name;
    const char* key;     // quillon's key of the model file
    const char* before;  // the model element up to its arima element
    const char* after;   // and after it
    bool isBase;         // the ARMA part is a base process, rescaled to unit variance
};

const Kind kKinds[] = {
    {"arma", "f-arima", "", "", false},
    {"arta", "arta", "<arta>\n",
     "<dist>\n<normaldist>\n<mean>0</mean>\n<std>1</std>\n</normaldist>\n</dist>\n</arta>\n", true},
    {"capp", "capp", "<capp>\n<ph>\n<d0>-3 1\n0 -2</d0>\n<pi>1 0</pi>\n</ph>\n", "</capp>\n", true},
    {"chep", "chep",
     "<chep>\n<dist>\n<hypererlangdist>\n<prob>0.25 0.75</prob>\n<phases>1 2</phases>\n<rates>0.5 4</rates>\n"
     "</hypererlangdist>\n</dist>\n",
     "</chep>\n", true},
};

std::string modelFile(const Kind& kind, const std::string& ar) {
    return std::string("<?xml version=\"1.0\"?>\n<tarvex>\n") + kind.before + "<arima>\n<ar>" + ar +
           "</ar>\n</arima>\n" + kind.after + "</tarvex>\n";
}

// A number as the programs print it: six significant digits.
std::string num(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The name of a case: the kind's and the AR part's, joined by "_".
struct PairName {
    template <class Pair>
    std::string operator()(const ::testing::TestParamInfo<Pair>& param) const {
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    }
};

struct UnitRoot {
    const char* name;
    const char* ar;
};

// 1 - z; (1 - z)(1 + z / 2); 1 + z; (1 - z)^2; 1 + z^2, whose roots are +-i.
const UnitRoot kUnitRoots[] = {
    {"one", "1"}, {"half_half", "0.5 0.5"}, {"minus_one", "-1"}, {"double_root", "2 -1"}, {"plus_minus_i", "0 -1"}};

class UnitRootRefused : public ::testing::TestWithParam<std::tuple<Kind, UnitRoot> > {};

TEST_P(UnitRootRefused, ByQuillon) {
    const Kind& kind = std::get<0>(GetParam());
    TempDir dir;
    writeFile(dir.file("m.xml"), modelFile(kind, std::get<1>(GetParam()).ar));
    const testutil::RunResult r =
        runProgram("quillon", {std::string("-") + kind.key + "=m.xml", "-autocorrelation=2"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "arima", kNotStationary, kHintTail));
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"m.xml"});
}

TEST_P(UnitRootRefused, BySarnet) {
    const Kind& kind = std::get<0>(GetParam());
    TempDir dir;
    writeFile(dir.file("m.xml"), modelFile(kind, std::get<1>(GetParam()).ar));
    const testutil::RunResult r = runProgram("sarnet", {"-paramfile=m.xml", "-trace=t.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // A base process is refused as the model is read; the ARMA model alone
    // is read, and refused as its summary is formed, before it draws.
    const std::string head = kind.isBase ? "" : kSettings;
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    EXPECT_TRUE(printedError(r.out.substr(head.size()), "arima", kNotStationary, kHintTail));
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"m.xml"});
}

INSTANTIATE_TEST_SUITE_P(Models, UnitRootRefused,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kUnitRoots)),
                         PairName());

// AR parts close to the circle, outside it: 0.999 (root 1.001) and 1.8 -0.81
// (the double root 1 / 0.9). Under white-noise variance 1, gamma(0) of AR(2)
// is (1 - phi_2) / ((1 + phi_2) ((1 - phi_2)^2 - phi_1^2)) (AR(1): phi_2 = 0)
// and rho(1) = phi_1 / (1 - phi_2); a base process has the white-noise
// variance 1 / gamma(0), gamma(0) = 1 then.
struct NearRoot {
    const char* name;
    const char* ar;
    double phi1, phi2;
};

const NearRoot kNearRoots[] = {{"ar_0_999", "0.999", 0.999, 0.0}, {"ar_1_8_minus_0_81", "1.8 -0.81", 1.8, -0.81}};

class NearUnitRootWorks : public ::testing::TestWithParam<std::tuple<Kind, NearRoot> > {};

TEST_P(NearUnitRootWorks, InQuillonAndSarnet) {
    const Kind& kind = std::get<0>(GetParam());
    const NearRoot& root = std::get<1>(GetParam());
    const double a = root.phi1, b = root.phi2;
    const double gamma0 = (1 - b) / ((1 + b) * ((1 - b) * (1 - b) - a * a));
    const std::string rho1 = "Autocorrelation at lag 1: " + num(a / (1 - b)) + "\n";
    const std::string noise = "Variance of white noise: " + num(kind.isBase ? 1 / gamma0 : 1.0) + "\n";
    const std::string lag0 = "Autocovariance at lag 0: " + num(kind.isBase ? 1.0 : gamma0) + "\n";
    TempDir dir;
    writeFile(dir.file("m.xml"), modelFile(kind, root.ar));

    const testutil::RunResult q = runProgram(
        "quillon", {std::string("-") + kind.key + "=m.xml", "-jointmoments=1", "-autocorrelation=2"}, dir.path());
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_TRUE(contains(q.out, noise)) << q.out;
    EXPECT_TRUE(contains(q.out, lag0)) << q.out;
    EXPECT_TRUE(contains(q.out, rho1)) << q.out;

    const testutil::RunResult s = runProgram("sarnet", {"-paramfile=m.xml", "-trace=t.txt"}, dir.path());
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out.compare(0, std::string(kSettings).size(), kSettings), 0) << s.out;
    EXPECT_TRUE(contains(s.out, rho1)) << s.out;
    std::istringstream trace(readFile(dir.file("t.txt")));
    std::string line;
    unsigned count = 0;
    while (std::getline(trace, line)) {
        ++count;
        std::size_t used = 0;
        const double v = std::stod(line, &used);
        EXPECT_EQ(used, line.size()) << line;
        EXPECT_TRUE(std::isfinite(v)) << line;
    }
    EXPECT_EQ(count, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Models, NearUnitRootWorks,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kNearRoots)),
                         PairName());

}  // namespace
