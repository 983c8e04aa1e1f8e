// orbelt end to end: the built program run in a temporary folder on the
// trace 1, 2, 4, 3, with marginals whose fits have closed forms, in each of
// the four marginal formats; the printed lines, the model printed or saved,
// the plot files, the refusals and the errors.
//
// The trace 1, 2, 4, 3 has the mean 2.5, the deviations -1.5, -0.5, 1.5, 0.5
// and the variance 5 / 3; its lag-1 autocorrelation is
// (0.75 - 0.75 + 0.75) / ((4 - 1 - 1) 5 / 3) = 0.225. With one lag and the
// single order pair (1, 0) every fit inverts that one target r to a base
// correlation and fits an AR(1) base to it, whose coefficient is that base
// correlation (to the Nelder-Mead tolerance) and whose white-noise variance
// is 1 - phi^2 after the rescaling to unit variance. The inversions:
// - uniform marginal (ARTA): the correlation of F^-1(Phi(Z)) for base rho is
//   (6 / pi) asin(rho / 2), so rho = 2 sin(pi r / 6);
// - T = [[-1, 1], [0, -2]], tau = (1/2, 1/2), which is exactly Exp(1), two
//   paths of probability 1/2 and means 0.5 and 1.5 (CAPP): by Sheppard's
//   orthant formula the correlation is asin(rho) / (2 pi) (m1 - m0)^2 /
//   variance = asin(rho) / (2 pi), the range is [-1/4, 1/4] and
//   rho = sin(2 pi r);
// - hyper-Erlang of two branches Erlang(4, 8) and Erlang(4, 8/3) with
//   probability 1/2 each (CHEP): means 0.5 and 1.5, variance
//   (1/16 + 9/16) / 2 + 1/4 = 0.5625, so the correlation is
//   asin(rho) / (2 pi 0.5625), the range +-1 / (4 0.5625) = +-0.444444, and
//   rho = sin(2 pi 0.5625 r).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometric_map_reference.h"
#include "normal_pair_quadrature.h"
#include "program_test_util.h"
#include "test_util.h"

using testutil::fileExists;
using testutil::filesIn;
using testutil::kHintTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::sameTextNear;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const double kPi = 3.14159265358979323846;

const char* const kTrace = "4\n1\n2\n4\n3\n";
const char* const kTraceWithoutCount = "1\n2\n4\n3\n";
const double kR = 0.225;

// The base correlations of the three closed forms above.
const double kUniformRho = 2 * std::sin(kPi * kR / 6);
const double kExpRho = std::sin(2 * kPi * kR);
const double kHyperErlangRho = std::sin(2 * kPi * 0.5625 * kR);

const char* const kUniformXml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n</uniformdist>\n</dist>\n"
    "</tarvex>\n";
const char* const kExpPhXml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1\n0 -2\n</d0>\n<pi>0.5 0.5</pi>\n</ph>\n"
    "</tarvex>\n";
const char* const kUniformIni = "model = distribution\ndistribution = uniform\na = 0\nb = 1\n";
const char* const kExpPhIni = "model = cph\nT = -1 1\n0 -2\ntau = 0.5 0.5\n";
const char* const kHyperErlangTolvane =
    "# number of different Erlang branches, m\n2\n"
    "# number of phases of i-th Erlang branch, i = 1,...,m\n4\n4\n"
    "# lambda values of i-th Erlang branch, i = 1,...,m\n2.6666666666666667\n8\n"
    "# initial probabilities of i-th Erlang branch, i = 1,...,m\n0.5\n0.5\n";

// The lines every successful fit prints before and after its own progress
// lines; the elapsed time in whole seconds.
const std::regex kLoadLines("^Load trace data\\.\\.\\.\nLoad distribution\\.\\.\\.\nStart fitting\\.\\.\\.\n");
const std::regex kElapsed("\nElapsed time: [0-9]+ sec\\.\n");

// The printed AR coefficients and white-noise variance of the first "arima"
// element of a model text.
struct Base {
    std::vector<double> ar;
    double variance = -1;
};

Base firstBase(const std::string& text) {
    Base b;
    std::smatch m;
    if (std::regex_search(text, m, std::regex("<ar>([^<]*)</ar>"))) {
        std::istringstream in(m[1].str());
        for (double v; in >> v;) b.ar.push_back(v);
    }
    if (std::regex_search(text, m, std::regex("<variance>([^<]*)</variance>")))
        b.variance = std::strtod(m[1].str().c_str(), nullptr);
    return b;
}

// The AR(1) base of coefficient rho: the written coefficient agrees with rho
// within the search and simplex tolerances, far below 1e-6; the variance
// likewise.
void expectAr1Base(const std::string& text, double rho) {
    const Base b = firstBase(text);
    ASSERT_EQ(b.ar.size(), 1u) << text;
    EXPECT_NEAR(b.ar[0], rho, 2e-6) << text;
    EXPECT_NEAR(b.variance, 1 - rho * rho, 4e-6) << text;
}

// The model text after the elapsed time.
std::string modelText(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(out, m, kElapsed)) return std::string();
    return out.substr(m.position(0) + m.length(0));
}

bool gnuplotOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/gnuplot").c_str(), X_OK) == 0) return true;
    return false;
}

// The XML element of an ARTA over uniform(0, 1) with an AR(1) base.
std::string uniformArta(double rho) {
    return "<arta>\n<arima>\n<arcount>1</arcount>\n<ar>" + std::to_string(rho) +
           " </ar>\n<macount>0</macount>\n<ma></ma>\n<d>0</d>\n<mean>0</mean>\n<variance>" +
           std::to_string(1 - rho * rho) +
           "</variance>\n</arima>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n</uniformdist>\n</dist>\n</arta>\n";
}

// The files of the plots of prefix NAME with a model of kind KIND.
std::set<std::string> plotFiles(const std::string& name, const std::string& kind, bool pictures) {
    std::set<std::string> files;
    for (const char* plot : {".plot.ac", ".plot.pdf", ".plot.cdf"}) {
        files.insert(name + plot);
        if (pictures) files.insert(name + plot + ".pdf");
    }
    files.insert(name + ".plot.ac.dat");
    for (const char* plot : {".plot.pdf", ".plot.cdf"}) {
        files.insert(name + plot + "_Trace_0.dat");
        files.insert(name + plot + "_" + kind + "_1.dat");
    }
    return files;
}

std::set<std::string> unite(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

}  // namespace

// ---- the fits of each marginal format ----

struct FitCase {
    const char* name;
    std::map<std::string, std::string> files;  // written before the run
    std::vector<std::string> args;
    const char* element;          // the first line of the model
    double rho;                   // the AR(1) coefficient, NaN when not checked
    std::vector<std::string> lines;  // printed lines expected among the progress lines
};

class OrbeltFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(OrbeltFit, PrintsTheFittedModel) {
    const FitCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    for (const auto& f : c.files) writeFile(dir.file(f.first), f.second);
    const std::set<std::string> before = filesIn(dir.path());
    std::vector<std::string> args = {"-trace=t.txt", "-plot=0", "-ac=1", "-p=1", "-q=0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testutil::RunResult r = runProgram("orbelt", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, kLoadLines)) << r.out;
    const std::string model = modelText(r.out);
    EXPECT_EQ(model.substr(0, model.find('\n')), c.element) << r.out;
    // The element and the newline after it: the output ends in an empty line.
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    if (!std::isnan(c.rho)) expectAr1Base(model, c.rho);
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << r.out;
    // Without "-output" and with "-plot=0" nothing is written.
    EXPECT_EQ(filesIn(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OrbeltFit,
    ::testing::Values(
        FitCase{"xml_dist", {{"u.xml", kUniformXml}}, {"-dist=u.xml"}, "<arta>", kUniformRho, {}},
        FitCase{"xml_dist_format_given", {{"u.xml", kUniformXml}}, {"-dist=u.xml", "-format=xml"}, "<arta>",
                kUniformRho, {}},
        FitCase{"xml_ph",
                {{"ph.xml", kExpPhXml}},
                {"-dist=ph.xml"},
                "<capp>",
                kExpRho,
                {"possible autocorrelation for ACPH: [-0.25, 0.25]", "desired autocorrelation: [0.225, 0.225]"}},
        FitCase{"ini_distribution", {{"u.ini", kUniformIni}}, {"-dist=u.ini", "-format=ini"}, "<arta>", kUniformRho,
                {}},
        FitCase{"ini_cph",
                {{"ph.ini", kExpPhIni}},
                {"-dist=ph.ini", "-format=ini"},
                "<capp>",
                kExpRho,
                {"possible autocorrelation for ACPH: [-0.25, 0.25]"}},
        FitCase{"tolvane",
                {{"he.txt", kHyperErlangTolvane}},
                {"-dist=he.txt", "-format=tolvane"},
                "<chep>",
                kHyperErlangRho,
                {"possible autocorrelation for HErD: [-0.444444, 0.444444]"}},
        // Hyper-exponential with rates 2 and 2/3, probability 1/2 each: as a
        // hyper-Erlang its range is +-1 / (4 1.5) = +-1/6, which 0.225 leaves,
        // so the fit falls back to a CAPP on the series canonical form
        // T = [[-2/3, 2/3], [0, -2]], tau = (1/3, 2/3): paths of means 0.5
        // (probability 2/3) and 2 (1/3), whose range is
        // [(1/3 0.25 + 2/3 1 - 1) / 1.5, (2/3 0.25 + 1/3 4 - 1) / 1.5] = [-1/6, 1/3].
        FitCase{"ini_hyperexponential_falls_back_to_a_capp",
                {{"h.ini", "model = distribution\ndistribution = hyperexponential\nphases = 2\nprob = 0.5 0.5\n"
                           "rates = 2 0.6666666666666666\n"}},
                {"-dist=h.ini", "-format=ini"},
                "<capp>",
                std::nan(""),
                {"possible autocorrelation for HErD: [-0.166667, 0.166667]",
                 "possible autocorrelation for ACPH: [-0.166667, 0.333333]"}},
        // Rates 1 and 1.5: one path, no correlation; the enlargements widen
        // the range until it holds 0.225.
        FitCase{"ini_hypoexponential",
                {{"h.ini", "model = distribution\ndistribution = hypoexponential\nrates = 1 1.5\n"}},
                {"-dist=h.ini", "-format=ini"},
                "<capp>",
                std::nan(""),
                {}},
        // One phase: an ARTA over an exponential law of rate 3.
        FitCase{"xml_one_phase_ph",
                {{"e.xml", "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>1</states>\n<d0>-3\n</d0>\n<pi>1</pi>\n"
                           "</ph>\n</tarvex>\n"}},
                {"-dist=e.xml"},
                "<arta>",
                std::nan(""),
                {}}),
    testutil::CaseName());

TEST(Orbelt, SparseMarginalFromKeldrunsFiles) {
    // Keldrun with no step to make (iter 0) writes its start as the best APH:
    // the rates 1, 2 and the initial probabilities 1/2, 1/2 of ".lambda_in"
    // and ".pi_in" give the series T = [[-1, 1], [0, -2]], tau = (1/2, 1/2),
    // the Exp(1) case above, in ".d0_out" and ".pi_out".
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("aph.moments"), "1\n1\n");
    writeFile(dir.file("aph.lambda_in"), "2\n1\n2\n");
    writeFile(dir.file("aph.pi_in"), "2\n0.5\n0.5\n");
    ASSERT_EQ(runProgram("Keldrun", {"aph", "2", "0"}, dir.path()).status, 0);
    ASSERT_TRUE(fileExists(dir.file("aph.d0_out")));
    ASSERT_TRUE(fileExists(dir.file("aph.pi_out")));
    const testutil::RunResult r = runProgram(
        "orbelt", {"-trace=t.txt", "-dist=aph", "-format=sparse", "-plot=0", "-ac=1", "-p=1", "-q=0"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\npossible autocorrelation for ACPH: [-0.25, 0.25]\n"), std::string::npos) << r.out;
    const std::string model = modelText(r.out);
    EXPECT_EQ(model.substr(0, 12), "<capp>\n<ph>\n");
    EXPECT_NE(model.find("<d0>-1 1 \n0 -2 \n</d0>\n<pi>0.5 0.5 \n</pi>"), std::string::npos) << model;
    expectAr1Base(model, kExpRho);
}

TEST(Orbelt, WholeOutputOfAnArtaFit) {
    // The uniform case line by line; "-p" and "-q" override the ranges given
    // before them, so only ARMA(1, 0) is fitted (one debug line).
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    const testutil::RunResult r = runProgram(
        "orbelt", {"-pmin=0", "-pmax=5", "-qmin=2", "-qmax=3", "-trace=t.txt", "-dist=u.xml", "-plot=0", "-ac=1", "-p=1", "-q=0"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string expected = "Load trace data...\nLoad distribution...\nStart fitting...\n"
                                 "DEBUG (artafit, line 0): ARMA(1, 0)\nElapsed time: 0 sec.\n" +
                                 uniformArta(kUniformRho) + "\n";
    // Numbers may differ: the line of the debug message, the elapsed seconds
    // and the last digits of the coefficients.
    std::string out = std::regex_replace(r.out, std::regex("line [0-9]+\\)"), "line 0)");
    out = std::regex_replace(out, std::regex("Elapsed time: [0-9]+ sec"), "Elapsed time: 0 sec");
    EXPECT_TRUE(sameTextNear(out, expected, 4e-6));
}

TEST(Orbelt, ArtaFitWithHeavyTailedAndManyPhaseMarginals) {
    // The lag-1 correlation kR of the trace with a lognormal(0, sigma^2)
    // marginal: the map (e^(sigma^2 rho) - 1) / (e^(sigma^2) - 1) inverts to
    // rho = ln(1 + kR (e^(sigma^2) - 1)) / sigma^2. Heavy tails used to end in
    // a base of 1 after minutes; a gamma of shape 15 failed in its quantile.
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    for (double s2 : {4.0, 10.0}) {
        SCOPED_TRACE(s2);
        writeFile(dir.file("ln.ini"),
                  "model = distribution\ndistribution = lognormal\nmu = 0\nsigma2 = " + std::to_string(s2) + "\n");
        const testutil::RunResult r = runProgram(
            "orbelt", {"-trace=t.txt", "-dist=ln.ini", "-format=ini", "-plot=0", "-ac=1", "-p=1", "-q=0"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        expectAr1Base(modelText(r.out), std::log1p(kR * std::expm1(s2)) / s2);
    }
    writeFile(dir.file("g.ini"), "model = distribution\ndistribution = gamma\nalpha = 15\nbeta = 1\n");
    const testutil::RunResult r = runProgram(
        "orbelt", {"-trace=t.txt", "-dist=g.ini", "-format=ini", "-plot=0", "-ac=1", "-p=1", "-q=0"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // A marginal near the normal (skewness 0.52) keeps the correlation
    // nearly as it is: the base lies a little above kR.
    const Base b = firstBase(modelText(r.out));
    ASSERT_EQ(b.ar.size(), 1u) << r.out;
    EXPECT_GT(b.ar[0], kR);
    EXPECT_LT(b.ar[0], kR + 0.02);
}

TEST(Orbelt, ArtaFitOfAMarginalOfAnyShapeEnds) {
    // A gamma law of shape 1e13 took 92 s and of larger shapes did not end;
    // from shape 1e6 its map is rho + 2 / (9 a) (rho^2 - rho), so the base
    // of one lag solves that for kR (for a = 1e13 and more: kR itself). A
    // Weibull law of shape 1e7 took seconds; from 1e6 on its map is
    // integrated through a (E^(1/a) - 1), which keeps its digits, and it
    // keeps the Weibull's base a little above kR (the map lies below the
    // identity); a Weibull law whose spread rounds to 0 has no variance.
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    const auto fit = [&](const std::string& family) {
        writeFile(dir.file("m.ini"), "model = distribution\ndistribution = " + family);
        return runProgram("orbelt", {"-trace=t.txt", "-dist=m.ini", "-format=ini", "-ac=1", "-p=1", "-q=0", "-plot=0"},
                          dir.path());
    };
    struct Case {
        const char* family;
        double shape;
    };
    for (const Case& c : {Case{"gamma\nalpha = 1e6\nbeta = 1\n", 1e6}, Case{"gamma\nalpha = 1e13\nbeta = 1\n", 1e13},
                          Case{"gamma\nalpha = 1e300\nbeta = 1\n", 1e300},
                          Case{"erlang\nphases = 2000000000\nrate = 1\n", 2e9}}) {
        SCOPED_TRACE(c.family);
        const testutil::RunResult r = fit(c.family);
        ASSERT_EQ(r.status, 0) << r.out;
        // rho + e (rho^2 - rho) = kR, e = 2 / (9 a): the root near kR, in
        // the form without cancellation.
        const double e = 2.0 / (9.0 * c.shape);
        expectAr1Base(modelText(r.out), 2.0 * kR / ((1.0 - e) + std::sqrt((1.0 - e) * (1.0 - e) + 4.0 * e * kR)));
    }
    const testutil::RunResult w = fit("weibull\nalpha = 1e7\nbeta = 1\n");
    ASSERT_EQ(w.status, 0) << w.out;
    const Base b = firstBase(modelText(w.out));
    ASSERT_EQ(b.ar.size(), 1u) << w.out;
    EXPECT_GT(b.ar[0], kR);
    EXPECT_LT(b.ar[0], kR + 0.05);
    const testutil::RunResult none = fit("weibull\nalpha = 1e300\nbeta = 1\n");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("The marginal distribution has variance 0"), std::string::npos) << none.out;
}

namespace {

// orbelt's ARTA fit of kTrace (one lag, AR(1)) with the Johnson marginal of
// the given parameters, saved to m.xml: the base, after checking that the
// run succeeded and the marginal reads back in its unit.
Base johnsonFit(const TempDir& dir, const std::string& family, double gamma, double delta, double lambda, double xi) {
    std::ostringstream law;
    law.precision(17);
    law << "model = distribution\ndistribution = johnson\njohnson = " << family << "\ngamma = " << gamma
        << "\ndelta = " << delta << "\nlambda = " << lambda << "\nxi = " << xi << "\n";
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("m.ini"), law.str());
    std::remove(dir.file("m.xml").c_str());
    const testutil::RunResult r = runProgram(
        "orbelt", {"-trace=t.txt", "-dist=m.ini", "-format=ini", "-ac=1", "-p=1", "-q=0", "-plot=0", "-output=m.xml"},
        dir.path());
    EXPECT_EQ(r.status, 0) << law.str() << r.out;
    const std::string model = readFile(dir.file("m.xml"));
    std::smatch m;
    if (std::regex_search(model, m, std::regex("<scale>([^<]*)</scale>"))) {
        EXPECT_EQ(std::strtod(m[1].str().c_str(), nullptr), lambda) << model;
    } else {
        ADD_FAILURE() << "no scale in " << model;
    }
    return firstBase(model);
}

}  // namespace

TEST(Orbelt, ArtaFitOfAJohnsonSbLawIsThatOfItsMirrorImageAndOfEveryUnit) {
    // The ARTA map is the same for a law, its mirror image (SB(-gamma)) and
    // its affine images, so each group fits one base to the last digit. The
    // SB(-9, 0.5) law was refused ("its value at base correlation 1 is
    // 1.22669, not 1") where SB(9, 0.5) fitted, and SB(0, 1) of scale 1e-160
    // (whose products in the map were subnormal numbers) fitted another
    // base. Reference for SB(9, 0.5): the 100-point Gauss-Hermite product
    // rule over its logistic transform written here, at the fitted base,
    // taken back onto the target kR within the integrated map's 1e-4.
    TempDir dir;
    const Base sb = johnsonFit(dir, "SB", 9.0, 0.5, 1.0, 0.0);
    ASSERT_EQ(sb.ar.size(), 1u);
    for (const Base& other : {johnsonFit(dir, "SB", -9.0, 0.5, 1.0, 0.0), johnsonFit(dir, "SB", -9.0, 0.5, 2.0, 3.0),
                              johnsonFit(dir, "SB", 9.0, 0.5, -1e6, 1e6)}) {
        EXPECT_EQ(other.ar, sb.ar);
        EXPECT_EQ(other.variance, sb.variance);
    }
    const testutil::NormalRule rule = testutil::normalRule(100);
    const auto g = [](double z) { return 1.0 / (1.0 + std::exp(-(z - 9.0) / 0.5)); };
    const double mean = testutil::pairExpectation(rule, g, [](double) { return 1.0; }, 0.0);
    const double second = testutil::pairExpectation(rule, g, g, 1.0);
    EXPECT_NEAR((testutil::pairExpectation(rule, g, g, sb.ar[0]) - mean * mean) / (second - mean * mean), kR, 2e-4);

    const Base unit = johnsonFit(dir, "SB", 0.0, 1.0, 1.0, 0.0);
    for (const Base& other : {johnsonFit(dir, "SB", 0.0, 1.0, 1e-160, 0.0), johnsonFit(dir, "SB", 0.0, 1.0, 1e150, -1.0)}) {
        EXPECT_EQ(other.ar, unit.ar);
        EXPECT_EQ(other.variance, unit.variance);
    }
}

TEST(Orbelt, ArtaFitOfAJohnsonSuLawOfEveryScale) {
    // The SU law of scale 1e78 was refused as of no finite variance: its
    // fourth central moment overflows, its variance (about 3.5e155) does
    // not. Its map does not depend on the scale: every scale fits the base
    // of scale 1, whose map, from E[cosh(Y)] = cosh(mu) e^(s^2 / 2) for Y
    // normal (mu, s^2), takes it back onto the target kR.
    TempDir dir;
    const Base su = johnsonFit(dir, "SU", 0.5, 2.0, 1.0, -1.0);
    ASSERT_EQ(su.ar.size(), 1u);
    for (const Base& other : {johnsonFit(dir, "SU", 0.5, 2.0, 1e77, -1.0), johnsonFit(dir, "SU", 0.5, 2.0, 1e78, -1.0),
                              johnsonFit(dir, "SU", 0.5, 2.0, -1e78, 5.0)}) {
        EXPECT_EQ(other.ar, su.ar);
        EXPECT_EQ(other.variance, su.variance);
    }
    // sinh(W) for W = (Z - 0.5) / 2: mean mu = -0.25, s^2 = 0.25;
    // E[sinh W1 sinh W2] = (cosh(2 mu) e^(s^2 (1 + r)) - e^(s^2 (1 - r))) / 2.
    const auto covariance = [](double r) {
        const double mu = -0.25, s2 = 0.25;
        return (std::cosh(2 * mu) * std::exp(s2 * (1 + r)) - std::exp(s2 * (1 - r))) / 2 -
               std::pow(std::sinh(mu), 2) * std::exp(s2);
    };
    EXPECT_NEAR(covariance(su.ar[0]) / covariance(1.0), kR, 1e-6);
}

TEST(Orbelt, ArtaFitOfAJohnsonLawOfLargeDeltaIsThatOfTheNormalLaw) {
    // A large delta makes the SB, SU and SL laws all but normal (their
    // quantiles are affine in z within a relative 1 / delta), and the ARTA
    // map of a normal marginal is the identity: every law here fits the
    // base of the normal law, AR(1) kR with variance 1 - kR^2, within the
    // fit's 1e-9. SB(0, 1e160) of scale 1e160 and SL(0, 1e200) of scale
    // 1e200 were refused as of no finite variance (lambda^2 overflowed),
    // SU(0, 1e8) as of variance 0 (w - 1 taken from the rounded w); with
    // their variances right, the SU map (differences of exponentials near
    // 1) fitted a base of 0.4449 for SU(0, 1e8) and the SL map (0 / 0 at
    // 1 / delta^2 = 0) one of -7e-16 for SL(0, 1e200).
    struct Case { const char* family; double gamma, delta; };
    TempDir dir;
    for (const Case& c : {Case{"SB", 0.0, 1e160}, Case{"SU", 0.0, 1e8}, Case{"SU", 1.0, 1e8}, Case{"SL", 0.0, 1e200}}) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.gamma));
        const Base b = johnsonFit(dir, c.family, c.gamma, c.delta, c.delta, 0.0);
        ASSERT_EQ(b.ar.size(), 1u);
        EXPECT_NEAR(b.ar[0], kR, 1e-9);
        EXPECT_NEAR(b.variance, 1.0 - kR * kR, 1e-9);
    }
}

TEST(Orbelt, ArtaFitRefusesAMarginalWhoseMapCannotBeIntegrated) {
    // A Weibull law of shape 0.05 took 1000 s and one of 0.03 did not end; a
    // gamma law of shape 1e-8 had a map of 0 at base correlation 1 and gave
    // a junk model with status 0; a Johnson SB law of gamma 9 and delta 0.1
    // did not end in 400 s. All now end with status 1 and write nothing; the
    // Weibull law at the bound, 0.15, fits.
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    const auto fit = [&](const std::string& family) {
        writeFile(dir.file("m.ini"), "model = distribution\ndistribution = " + family);
        return runProgram("orbelt",
                          {"-trace=t.txt", "-dist=m.ini", "-format=ini", "-ac=1", "-p=1", "-q=0", "-plot=0", "-output=m.xml"},
                          dir.path());
    };
    struct Case {
        const char* family;
        const char* message;
    };
    for (const Case& c :
         {Case{"weibull\nalpha = 0.05\nbeta = 1\n",
               "The ARTA map takes a Weibull marginal of shape 0.15 or more: the integrals of a heavier tail do not "
               "settle."},
          Case{"gamma\nalpha = 1e-8\nbeta = 1\n",
               "The ARTA map of the gamma marginal cannot be integrated: its value at base correlation 1 is 0, not 1."},
          Case{"johnson\njohnson = SB\ngamma = 9\ndelta = 0.1\nlambda = 1\nxi = 0\n",
               "The ARTA map of the johnson marginal cannot be integrated: its integrals do not settle within 30000000 "
               "evaluations."},
          // A law on [0, 1] of variance 2.7e-7, whose step lies in the tail
          // as well (it was refused as of no finite variance).
          Case{"johnson\njohnson = SB\ngamma = 5\ndelta = 0.01\nlambda = 1\nxi = 0\n",
               "The ARTA map of the johnson marginal cannot be integrated: its integrals do not settle within 30000000 "
               "evaluations."}}) {
        SCOPED_TRACE(c.family);
        const testutil::RunResult r = fit(c.family);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Error in: arta, line "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.ini", "t.txt"}));
    }
    const testutil::RunResult r = fit("weibull\nalpha = 0.15\nbeta = 1\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const Base b = firstBase(readFile(dir.file("m.xml")));
    ASSERT_EQ(b.ar.size(), 1u) << r.out;
    // The map lies below the identity: the base lies above the target.
    EXPECT_GT(b.ar[0], kR);
    EXPECT_LT(b.ar[0], 1.0);
}

TEST(Orbelt, ArtaFitWithAGeometricMarginal) {
    // The first 200 values of examples/BCpAug89ms.txt with a geometric
    // marginal of p = 1/2, one lag and an AR(1) base: a run that took more
    // than ten minutes while the map was integrated over the steps of the
    // quantile. The base coefficient is the base target of the trace's lag-1
    // autocorrelation r (by its defining sums), and the map computed in the
    // test from orthant probabilities takes it back onto r (within the map's
    // 1.1e-6 and the fit's tolerances: 1e-5).
    const std::string all = readFile(std::string(TARVEX_EXAMPLES) + "/BCpAug89ms.txt");
    std::istringstream lines(all);
    std::string first, line;
    std::vector<double> x;
    while (x.size() < 200 && std::getline(lines, line)) {
        first += line + "\n";
        x.push_back(std::strtod(line.c_str(), nullptr));
    }
    ASSERT_EQ(x.size(), 200u);
    const double n = static_cast<double>(x.size());
    double mean = 0.0;
    for (double v : x) mean += v / n;
    double ss = 0.0, c1 = 0.0;
    for (double v : x) ss += (v - mean) * (v - mean);
    for (std::size_t j = 0; j + 1 < x.size(); ++j) c1 += (x[j] - mean) * (x[j + 1] - mean);
    const double r = c1 / ((n - 2.0) * (ss / (n - 1.0)));

    TempDir dir;
    writeFile(dir.file("t200.txt"), first);
    writeFile(dir.file("g.txt"), "model = distribution\ndistribution = geometric\np = 0.5\n");
    const testutil::RunResult run = runProgram(
        "orbelt", {"-trace=t200.txt", "-traceFormat=0", "-dist=g.txt", "-format=ini", "-ac=1", "-p=1", "-q=0", "-plot=0"},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, kLoadLines)) << run.out;
    const std::string model = modelText(run.out);
    EXPECT_EQ(model.substr(0, 14), "<arta>\n<arima>") << model;
    EXPECT_NE(model.find("<dist>\n<geometric>\n<p>0.500000</p>\n</geometric>\n</dist>\n</arta>\n"), std::string::npos)
        << model;
    const Base b = firstBase(model);
    ASSERT_EQ(b.ar.size(), 1u) << model;
    EXPECT_GT(b.ar[0], r);  // the steps lose correlation
    EXPECT_NEAR(testutil::geometricCorrelation(0.5, b.ar[0]), r, 1e-5) << model;
    EXPECT_NEAR(b.variance, 1 - b.ar[0] * b.ar[0], 4e-6) << model;
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"t200.txt", "g.txt"}));
}

struct ReadBackCase {
    const char* name;
    const char* marginal;  // the marginal's file in examples/, or "" for the geometric law below
    std::vector<std::string> fit;
    const char* kind;  // quillon's key of the model
};

class OrbeltReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// Fits of the shipped trace whose models six digits turned into other ones:
// an AR coefficient 0.99999968 written as 1 (a unit root, "Singular matrix."
// in quillon and sarnet), an AR pair written as 1.31111 -0.311107, which sums
// past 1 (sarnet refused it, quillon printed a lag-1 autocorrelation of 0.0419
// for a model of 0.2322), and an ARTA model with a geometric marginal whose
// XML element no reader took ("Unsupported distribution."). The model file
// holds every digit: its AR coefficients sum below 1, quillon prints the
// fitted model's lag-1 autocorrelation (the one orbelt plotted from the
// model in memory, with six decimals; quillon prints six digits), and sarnet
// draws from it.
TEST_P(OrbeltReadBack, QuillonAndSarnetTakeTheFittedModelBack) {
    const ReadBackCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("BCpAug89ms.txt"), readFile(std::string(TARVEX_EXAMPLES) + "/BCpAug89ms.txt"));
    std::string marginal = "g.ini";
    if (*c.marginal) {
        marginal = c.marginal;
        writeFile(dir.file(marginal), readFile(std::string(TARVEX_EXAMPLES) + "/" + marginal));
    } else {
        writeFile(dir.file(marginal), "model = distribution\ndistribution = geometric\np = 0.3\n");
    }
    std::vector<std::string> args = {"-trace=BCpAug89ms.txt", "-traceFormat=0", "-dist=" + marginal, "-output=m"};
    args.insert(args.end(), c.fit.begin(), c.fit.end());
    const testutil::RunResult fit = runProgram("orbelt", args, dir.path());
    ASSERT_EQ(fit.status, 0) << fit.out;
    const std::string model = readFile(dir.file("m"));
    const Base b = firstBase(model);
    ASSERT_FALSE(b.ar.empty()) << model;
    double sum = 0.0;
    for (double phi : b.ar) sum += phi;
    EXPECT_LT(sum, 1.0) << model;

    // The fitted model's lag-1 autocorrelation: the third column of the
    // first line of the plotted data.
    std::istringstream plotted(readFile(dir.file("m.plot.ac.dat")));
    double lag = 0, traceValue = 0, fitted = 0;
    ASSERT_TRUE(static_cast<bool>(plotted >> lag >> traceValue >> fitted));
    ASSERT_EQ(lag, 1.0);

    const testutil::RunResult summary =
        runProgram("quillon", {std::string("-") + c.kind + "=m", "-autocorrelation=2"}, dir.path());
    ASSERT_EQ(summary.status, 0) << summary.out;
    const std::string title = std::string(c.kind == std::string("capp") ? "CAPP" : "ARTA") +
                              " Autocorrelation:\n---------------------\nAutocorrelation at lag 0: 1\n"
                              "Autocorrelation at lag 1: ";
    const std::string::size_type at = summary.out.find(title);
    ASSERT_NE(at, std::string::npos) << summary.out;
    EXPECT_NEAR(std::strtod(summary.out.c_str() + at + title.size(), nullptr), fitted, 2e-6) << summary.out;

    const testutil::RunResult draw =
        runProgram("sarnet", {"-paramfile=m", "-trace=s.txt", "-observations=100"}, dir.path());
    EXPECT_EQ(draw.status, 0) << draw.out;
    const std::string drawn = readFile(dir.file("s.txt"));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 100) << draw.out;
}

INSTANTIATE_TEST_SUITE_P(
    ShippedTrace, OrbeltReadBack,
    ::testing::Values(ReadBackCase{"ar_near_one", "aph3.xml", {"-ac=5", "-p=1", "-q=1"}, "capp"},
                      ReadBackCase{"ar_pair", "aph3.xml", {"-ac=3", "-p=2", "-q=1"}, "capp"},
                      ReadBackCase{"geometric_marginal", "", {"-format=ini", "-ac=5", "-p=1", "-q=1"}, "arta"}),
    testutil::CaseName());

struct TraceFormatCase {
    const char* name;
    const char* content;
    std::vector<std::string> args;
};

class OrbeltTraceFormat : public ::testing::TestWithParam<TraceFormatCase> {};

// The count line is dropped unless "-traceFormat=0"; "-traceFormat=1" keeps
// the default.
TEST_P(OrbeltTraceFormat, FitsTheSameTrace) {
    const TraceFormatCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("t.txt"), c.content);
    writeFile(dir.file("u.xml"), kUniformXml);
    std::vector<std::string> args = {"-trace=t.txt", "-dist=u.xml", "-plot=0", "-ac=1", "-p=1", "-q=0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testutil::RunResult r = runProgram("orbelt", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    expectAr1Base(modelText(r.out), kUniformRho);
}

INSTANTIATE_TEST_SUITE_P(Traces, OrbeltTraceFormat,
                         ::testing::Values(TraceFormatCase{"count_line", kTrace, {}},
                                           TraceFormatCase{"count_line_format_1", kTrace, {"-traceFormat=1"}},
                                           TraceFormatCase{"no_count_line", kTraceWithoutCount, {"-traceFormat=0"}}),
                         testutil::CaseName());

TEST(Orbelt, OrdersOfZeroGiveWhiteNoise) {
    // ARMA(0, 0) is the white-noise base itself: no coefficients, variance 1.
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    const testutil::RunResult r =
        runProgram("orbelt", {"-trace=t.txt", "-dist=u.xml", "-plot=0", "-ac=1", "-p=0", "-q=0"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ARMA(0, 0)\n"), std::string::npos);
    EXPECT_NE(modelText(r.out).find("<arima>\n<arcount>0</arcount>\n<ar></ar>\n<macount>0</macount>\n<ma></ma>\n"
                                    "<d>0</d>\n<mean>0</mean>\n<variance>1</variance>\n</arima>\n"),
              std::string::npos)
        << r.out;
}

TEST(Orbelt, OutputReceivesTheXmlModelFile) {
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    writeFile(dir.file("fit.xml"), std::string(5000, 'x'));  // replaced
    const testutil::RunResult r = runProgram(
        "orbelt", {"-trace=t.txt", "-dist=u.xml", "-plot=0", "-ac=1", "-p=1", "-q=0", "-output=fit.xml"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // Nothing after the elapsed time: the model went to the file.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nElapsed time: [0-9]+ sec\\.\n$"))) << r.out;
    EXPECT_TRUE(sameTextNear(readFile(dir.file("fit.xml")),
                             "<?xml version=\"1.0\"?>\n<tarvex>\n" + uniformArta(kUniformRho) + "</tarvex>\n", 4e-6));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"t.txt", "u.xml", "fit.xml"}));
}

// ---- plots ----

TEST(Orbelt, PlotsTheTraceAndTheModel) {
    // With "-output" the plots are named after it, without it after "orbelt";
    // a name starting with "-" is handed to gnuplot so that it is no option.
    const bool pictures = gnuplotOnPath();
    for (const char* output : {"", "fit.xml", "-fit"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        writeFile(dir.file("t.txt"), kTrace);
        writeFile(dir.file("u.xml"), kUniformXml);
        std::vector<std::string> args = {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0"};
        if (*output) args.push_back(std::string("-output=") + output);
        const testutil::RunResult r = runProgram("orbelt", args, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string name = *output ? output : "orbelt";
        std::set<std::string> expected = unite({"t.txt", "u.xml"}, plotFiles(name, "ARTA", pictures));
        if (*output) expected.insert(output);
        EXPECT_EQ(filesIn(dir.path()), expected);
        // The autocorrelation data: lag 1, the trace's 0.225 and the model's,
        // which is the target again (the inversion is exact to 1e-10; the
        // correlation integral is numerical, hence the tolerance).
        EXPECT_TRUE(sameTextNear(readFile(dir.file(name + ".plot.ac.dat")), "1\t0.225\t0.225\t\n", 1e-5));
        // gnuplot reads every name as a plain file: "./" before it.
        const std::string script = readFile(dir.file(name + ".plot.ac"));
        EXPECT_NE(script.find("set terminal pdf\nset output \"./" + name + ".plot.ac.pdf\"\n"), std::string::npos)
            << script;
        EXPECT_NE(
            script.find("title \"Trace\" lw 6, \"./" + name + ".plot.ac.dat\" using 1:3 title \"ARTA(1)\" lw 6\n"),
            std::string::npos)
            << script;
        // The uniform density on [0, 5]: 1 from 0 on (the first point).
        EXPECT_EQ(readFile(dir.file(name + ".plot.pdf_ARTA_1.dat")).substr(0, 4), "0\t1\n");
        if (pictures) {
            for (const char* plot : {".plot.ac.pdf", ".plot.pdf.pdf", ".plot.cdf.pdf"})
                EXPECT_EQ(readFile(dir.file(name + plot)).substr(0, 5), "%PDF-") << plot;
        }
    }
}

TEST(Orbelt, PlotNameThatGnuplotWouldRunIsRefusedBeforeTheFit) {
    // The output name goes into the scripts inside double quotes; a quote or
    // a backquote (a command in gnuplot) is refused by the plotter's check
    // right after the options are read: nothing is fitted, printed or saved.
    // Without plots the name is only the model file's and is taken.
    for (const char* output : {"a\"b", "`touch ran`"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        writeFile(dir.file("t.txt"), kTrace);
        writeFile(dir.file("u.xml"), kUniformXml);
        std::vector<std::string> args = {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0",
                                         std::string("-output=") + output};
        testutil::RunResult r = runProgram("orbelt", args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(printedError(r.out, "plotter", "Invalid character in plot name or label.", kHintTail));
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"t.txt", "u.xml"}));

        args.push_back("-plot=0");
        r = runProgram("orbelt", args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"t.txt", "u.xml", output}));
    }
}

TEST(Orbelt, OutputNamesThatMeanSomethingToGnuplotMakeOnlyThePictures) {
    // Names whose first characters gnuplot reads as a pipe to a command
    // ("|"), the output of one ("<"), a datablock ("$"), a shell command
    // ("!"), an option ("-") or the home folder ("~/"): the run ends well and
    // leaves the model file, the scripts, the data files and three drawn
    // pictures, and nothing else (no PWNED, nothing in the home folder).
    if (!gnuplotOnPath()) GTEST_SKIP() << "gnuplot is not on the search path";
    for (const std::string output : {"|touch PWNED #", "<touch PWNED #", "$x", "!touch PWNED", "-x", "~/x"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        TempDir home;
        writeFile(dir.file("t.txt"), kTrace);
        writeFile(dir.file("u.xml"), kUniformXml);
        const bool inFolder = output.compare(0, 2, "~/") == 0;
        if (inFolder) {
            ASSERT_EQ(mkdir(dir.file("~").c_str(), 0755), 0);
        }
        const testutil::RunResult r =
            runProgram("orbelt", {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-output=" + output},
                       dir.path(), {"HOME=" + home.path()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string folder = inFolder ? dir.file("~") : dir.path();
        const std::string name = inFolder ? output.substr(2) : output;
        const std::set<std::string> beside = inFolder ? std::set<std::string>{} : std::set<std::string>{"t.txt", "u.xml"};
        EXPECT_EQ(filesIn(folder), unite(unite(beside, {name}), plotFiles(name, "ARTA", true)));
        if (inFolder) {
            EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"t.txt", "u.xml", "~"}));
        }
        EXPECT_TRUE(filesIn(home.path()).empty());
        for (const char* plot : {".plot.ac.pdf", ".plot.pdf.pdf", ".plot.cdf.pdf"}) {
            const std::string picture = readFile(folder + "/" + name + plot);
            EXPECT_GT(picture.size(), 1000u) << plot;
            EXPECT_EQ(picture.substr(0, 5), "%PDF-") << plot;
        }
    }
}

TEST(Orbelt, GnuplotThatFailsOrDrawsNothingEndsTheRunWithStatusOne) {
    // A gnuplot stand-in alone on the search path. The first plot (the
    // autocorrelations) reports the failure; its script and data file stay,
    // and so does the model file saved before.
    struct Case {
        const char* what;
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"status 2", "exit 2\n", "gnuplot failed on \"fit.plot.ac\": the picture \"fit.plot.ac.pdf\" was not drawn."},
        {"no picture", "exit 0\n", "gnuplot left the picture \"fit.plot.ac.pdf\" empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir bin;
        writeFile(bin.file("gnuplot"), std::string("#!/bin/sh\n") + c.body);
        ASSERT_EQ(chmod(bin.file("gnuplot").c_str(), 0755), 0);
        writeFile(dir.file("t.txt"), kTrace);
        writeFile(dir.file("u.xml"), kUniformXml);
        const testutil::RunResult r =
            runProgram("orbelt", {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-output=fit"},
                       dir.path(), {"PATH=" + bin.path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(printedError(r.out, "plotter", c.message, kHintTail, false));
        EXPECT_EQ(filesIn(dir.path()),
                  (std::set<std::string>{"t.txt", "u.xml", "fit", "fit.plot.ac", "fit.plot.ac.dat"}));
    }
}

namespace {

// A gnuplot stand-in that begins the picture its script names, says its
// process number on descriptor 9 (inherited through orbelt) and then sleeps
// in its place, as a gnuplot in the middle of a long drawing.
const char* const kSleepingGnuplot =
    "#!/bin/sh\n"
    "while IFS= read -r line; do\n"
    "  case \"$line\" in 'set output \"'*) out=${line#set output \\\"}; out=${out%\\\"};; esac\n"
    "done < \"$1\"\n"
    "printf '%%PDF-1.4\\n' > \"$out\"\n"
    "echo $$ >&9\n"
    "exec sleep 60\n";

}  // namespace

namespace {

// Runs orbelt in `dir` on the small uniform fit, with the sleeping gnuplot
// stand-in of `bin` on its search path and its output in `out`, and sends it
// (or its process group) `signals` once gnuplot draws.
testutil::InterruptedEnd signalOrbeltWhileGnuplotDraws(const TempDir& dir, const TempDir& bin, const std::string& out,
                                                       const std::vector<int>& signals,
                                                       testutil::SignalTarget target) {
    writeFile(bin.file("gnuplot"), kSleepingGnuplot);
    if (chmod(bin.file("gnuplot").c_str(), 0755) != 0) ADD_FAILURE() << "chmod failed";
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    const std::string path = "PATH=" + bin.path() + ":/usr/bin:/bin";
    const std::string orbelt = std::string(TARVEX_BIN_DIR) + "/orbelt";
    return testutil::interruptWhenReady(
        [&](int ready) {
            if (dup2(ready, 9) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) _exit(127);
            if (!std::freopen("/dev/null", "r", stdin)) _exit(127);
            putenv(const_cast<char*>(path.c_str()));
            testutil::detail::execProgram(orbelt,
                                          {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-output=fit"});
        },
        signals, target);
}

// Whether the process `pid` has ended within a few seconds; ends it if not.
bool endsSoon(pid_t pid) {
    bool running = testutil::stillRunning(pid);
    for (int i = 0; running && i < 200; ++i) {
        usleep(50000);
        running = testutil::stillRunning(pid);
    }
    if (running) kill(pid, SIGKILL);
    return !running;
}

}  // namespace

TEST(Orbelt, AnInterruptWhileGnuplotDrawsLeavesNoHiddenFile) {
    // SIGINT, SIGTERM or SIGHUP to orbelt alone (kill) or to its process
    // group with gnuplot in it (an interrupt from the terminal) while
    // gnuplot draws the first picture: orbelt ends gnuplot, removes the
    // hidden script copy and picture, and ends by that signal. The old
    // picture stays, and gnuplot is gone, so it draws nothing later.
    const std::pair<const char*, int> interrupts[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& interrupt : interrupts) {
        for (const testutil::SignalTarget target : {testutil::SignalTarget::Child, testutil::SignalTarget::ChildGroup}) {
            SCOPED_TRACE(std::string(interrupt.first) +
                         (target == testutil::SignalTarget::Child ? " to orbelt" : " to the process group"));
            TempDir dir;
            TempDir bin;
            writeFile(dir.file("fit.plot.ac.pdf"), "old picture\n");
            const std::string out = bin.file("out.txt");
            const testutil::InterruptedEnd end = signalOrbeltWhileGnuplotDraws(dir, bin, out, {interrupt.second}, target);
            EXPECT_EQ(end.signal, interrupt.second) << "status " << end.status << ", printed:\n" << readFile(out);
            EXPECT_EQ(filesIn(dir.path()),
                      (std::set<std::string>{"t.txt", "u.xml", "fit", "fit.plot.ac", "fit.plot.ac.dat",
                                             "fit.plot.ac.pdf"}));
            EXPECT_EQ(readFile(dir.file("fit.plot.ac.pdf")), "old picture\n");
            ASSERT_FALSE(end.ready.empty()) << readFile(out);
            // orbelt has reaped gnuplot before it ended.
            const pid_t gnuplot = static_cast<pid_t>(std::stol(end.ready));
            const bool running = testutil::stillRunning(gnuplot);
            EXPECT_FALSE(running) << "gnuplot still runs";
            if (running) kill(gnuplot, SIGKILL);
        }
    }
}

TEST(Orbelt, GnuplotEndsWithAKilledOrbelt) {
    // SIGKILL to orbelt while gnuplot draws the first picture: no handler of
    // orbelt runs, so its hidden files stay behind, but gnuplot must not
    // draw on alone: it ends with orbelt, by its parent-death signal, which
    // comes as orbelt ends (the wait only bounds a slow machine: the
    // stand-in would sleep for 60 s).
    TempDir dir;
    TempDir bin;
    const std::string out = bin.file("out.txt");
    const testutil::InterruptedEnd end =
        signalOrbeltWhileGnuplotDraws(dir, bin, out, {SIGKILL}, testutil::SignalTarget::Child);
    EXPECT_EQ(end.signal, SIGKILL) << "status " << end.status << ", printed:\n" << readFile(out);
    ASSERT_FALSE(end.ready.empty()) << readFile(out);
    EXPECT_TRUE(endsSoon(static_cast<pid_t>(std::stol(end.ready)))) << "gnuplot still runs";
}

namespace {

// The main job's fit: the trace of the examples without its count line, the
// three-phase APH, five lags, ARMA(1, 1); the model file and the plots are
// named "PREFIX" and "PREFIX.plot.*".
std::vector<std::string> mainJobArgs(const std::string& prefix) {
    return {"-trace=BCpAug89ms.txt", "-traceFormat=0", "-dist=aph3.xml", "-ac=5", "-p=1", "-q=1",
            "-output=" + prefix};
}

void copyMainJobInputs(const TempDir& dir) {
    for (const char* input : {"BCpAug89ms.txt", "aph3.xml"})
        writeFile(dir.file(input), readFile(std::string(TARVEX_EXAMPLES) + "/" + input));
}

const char* const kPictures[] = {".plot.ac.pdf", ".plot.pdf.pdf", ".plot.cdf.pdf"};

// What the old picture PICTURE holds before a run that must keep it.
std::string oldPicture(const std::string& picture) { return "old picture " + picture + "\n"; }

// The files a run of the main job leaves when the first picture (the
// autocorrelations) could not be drawn: its inputs (unless `outside`), the
// model file, the first script and its data file, and the old pictures.
std::set<std::string> filesAfterTheFirstPicture(const std::string& prefix, bool outside) {
    std::set<std::string> files = {prefix, prefix + ".plot.ac", prefix + ".plot.ac.dat"};
    for (const char* picture : kPictures) files.insert(prefix + picture);
    if (!outside) files.insert({"BCpAug89ms.txt", "aph3.xml"});
    return files;
}

// Whether `out` ends with the error of the first picture PREFIX.plot.ac.pdf
// not drawn (gnuplot ended by the file-size limit) or left incomplete
// (gnuplot past a failed write), the old picture kept.
::testing::AssertionResult firstPictureNotDrawn(const std::string& out, const std::string& prefix) {
    const std::string picture = "\"" + prefix + ".plot.ac.pdf\"";
    const std::string kept = " The old picture is kept.";
    for (const std::string& message :
         {"gnuplot failed on \"" + prefix + ".plot.ac\": the picture " + picture + " was not drawn." + kept,
          "gnuplot left the picture " + picture + " incomplete." + kept})
        if (printedError(out, "plotter", message, kHintTail, false)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "output was \"" << out << "\"";
}

// Replaces the search path for the life of the object (the programs the
// test starts inherit it).
class SearchPath {
public:
    explicit SearchPath(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~SearchPath() { setenv("PATH", old_.c_str(), 1); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    std::string old_;
};

// The folder on the search path that holds gnuplot, or empty.
std::string gnuplotFolder() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/gnuplot").c_str(), X_OK) == 0) return dir;
    return std::string();
}

}  // namespace

TEST(Orbelt, PicturesPastAFileSizeLimitFailTheRunAndKeepTheOldOnes) {
    // The main job under `ulimit -f 8` (8192 bytes, the signal of the limit
    // at its default action): the model file, the scripts and the data files
    // stay below the limit, the pictures (9 to 12 kB here) do not. gnuplot
    // is ended by the signal; a gnuplot that ignores the signal goes on past
    // its failed writes and ends with status 0, leaving a cut picture that
    // the check of the picture finds. Either way the run ends with status 1
    // naming the first picture, the old pictures stay as they were, and no
    // hidden file is left.
    const std::string gnuplotDir = gnuplotFolder();
    if (gnuplotDir.empty()) GTEST_SKIP() << "gnuplot is not on the search path";
    TempDir ignoringBin;
    writeFile(ignoringBin.file("gnuplot"), "#!/bin/sh\ntrap '' XFSZ\nexec '" + gnuplotDir + "/gnuplot' \"$@\"\n");
    ASSERT_EQ(chmod(ignoringBin.file("gnuplot").c_str(), 0755), 0);
    for (bool gnuplotIgnores : {false, true}) {
        SCOPED_TRACE(gnuplotIgnores ? "gnuplot ignoring the signal" : "gnuplot");
        SearchPath path(gnuplotIgnores ? ignoringBin.path() + ":" + gnuplotDir : gnuplotDir);
        TempDir dir;
        copyMainJobInputs(dir);
        for (const char* picture : kPictures) writeFile(dir.file(std::string("m") + picture), oldPicture(picture));
        const testutil::RunResult r = testutil::runProgramWithFileSizeLimit(
            "orbelt", mainJobArgs("m"), dir.path(), 8192, testutil::FileSizeSignal::Default);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string message =
            gnuplotIgnores ? "gnuplot left the picture \"m.plot.ac.pdf\" incomplete."
                           : "gnuplot failed on \"m.plot.ac\": the picture \"m.plot.ac.pdf\" was not drawn.";
        EXPECT_TRUE(printedError(r.out, "plotter", message + " The old picture is kept.", kHintTail, false));
        EXPECT_EQ(filesIn(dir.path()), filesAfterTheFirstPicture("m", false));
        for (const char* picture : kPictures)
            EXPECT_EQ(readFile(dir.file(std::string("m") + picture)), oldPicture(picture)) << picture;
    }
}

namespace {

// What a run in a full file system left: the run's status and standard
// output, and the files of the file system with their contents.
struct FullRun {
    bool made = false;  // whether such a file system could be made here
    int status = -1;
    std::string out;
    std::map<std::string, std::string> files;
};

bool writeSmallFile(const std::string& file, const std::string& text) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && written;
}

// A mount namespace of the process's own, in which mounts are private: as
// root directly, otherwise inside a user namespace in which the process is
// root.
bool ownMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!writeSmallFile("/proc/self/setgroups", "deny") ||
            !writeSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs orbelt with `args` in `dir`, after a file system of its own (a
// tmpfs) was mounted on the folder `full` in `dir` and `prepare` has put
// its files there; then a filler file leaves `freeBlocks` blocks free. The
// mount lives in a child process and its namespace; the child reports the
// run and the files of the full folder (the filler left out) through files
// in `dir`.
FullRun runOrbeltInFullFileSystem(const TempDir& dir, const std::vector<std::string>& args,
                                  const std::function<void(const std::string&)>& prepare,
                                  unsigned long freeBlocks) {
    const std::string full = dir.file("full");
    const std::string report = dir.file("report");
    if (mkdir(full.c_str(), 0755) != 0 || mkdir(report.c_str(), 0755) != 0) return FullRun();
    const pid_t pid = testutil::detail::forkFlushed();
    if (pid == 0) {
        if (!ownMountNamespace() || mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) _exit(125);
        prepare(full);
        struct statvfs fs;
        if (statvfs(full.c_str(), &fs) != 0 || fs.f_bavail < freeBlocks) _exit(126);
        const std::string filler = std::string((fs.f_bavail - freeBlocks) * fs.f_frsize, 'f');
        if (!writeSmallFile(full + "/filler", filler) || statvfs(full.c_str(), &fs) != 0 ||
            fs.f_bavail != freeBlocks)
            _exit(126);
        const testutil::RunResult r = runProgram("orbelt", args, dir.path());
        writeSmallFile(report + "/.status", std::to_string(r.status));
        writeSmallFile(report + "/.out", r.out);
        for (const std::string& name : filesIn(full))
            if (name != "filler") writeFile(report + "/" + name, readFile(full + "/" + name));
        _exit(0);
    }
    const int status = testutil::detail::exitStatusOf(pid);
    FullRun run;
    if (status == 125) return run;
    run.made = true;
    if (status != 0) {
        run.out = status == 126 ? "(the file system could not be filled as asked)" : "(the child failed)";
        return run;
    }
    run.status = std::stoi(readFile(report + "/.status"));
    run.out = readFile(report + "/.out");
    for (const std::string& name : filesIn(report))
        if (name != ".status" && name != ".out") run.files[name] = readFile(report + "/" + name);
    return run;
}

}  // namespace

TEST(Orbelt, PicturesOnAFullDiskFailTheRunAndKeepTheOldOnes) {
    // The main job's outputs go to a file system with five blocks (pages)
    // free: the model file, the first script, its data file and the hidden
    // copy of the script take one each, which leaves one for the first
    // picture (9 kB here). gnuplot gets "no space left", goes on and ends
    // with status 0; the check of the picture finds it cut. The run ends with
    // status 1 naming the picture, the old pictures stay as they were, and no
    // hidden file is left.
    if (!gnuplotOnPath()) GTEST_SKIP() << "gnuplot is not on the search path";
    TempDir dir;
    copyMainJobInputs(dir);
    const FullRun run = runOrbeltInFullFileSystem(
        dir, mainJobArgs("full/m"),
        [](const std::string& full) {
            for (const char* picture : kPictures) writeSmallFile(full + "/m" + picture, oldPicture(picture));
        },
        5);
    if (!run.made) GTEST_SKIP() << "no file system of a given size can be mounted here (no mount namespace)";
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(firstPictureNotDrawn(run.out, "full/m"));
    std::set<std::string> left;
    for (const auto& file : run.files) left.insert(file.first);
    EXPECT_EQ(left, filesAfterTheFirstPicture("m", true));
    for (const char* picture : kPictures) {
        const auto file = run.files.find(std::string("m") + picture);
        ASSERT_NE(file, run.files.end()) << picture;
        EXPECT_EQ(file->second, oldPicture(picture)) << picture;
    }
}

// ---- usage, refusals and errors ----

TEST(Orbelt, Help) {
    testutil::expectHelp("orbelt", {{}, {"--help"}, {"-h"}, {"-trace=t.txt", "-dist=u.xml", "--help"}},
                         {"-trace=", "-traceFormat=0", "-dist=", "-format=", "xml", "ini", "tolvane", "sparse", "-ac=",
                          "-pmin=", "-pmax=", "-qmin=", "-qmax=", "-p=", "-q=", "-output=", "-plot=0", ".plot.ac",
                          ".plot.pdf", ".plot.cdf"});
}

TEST(Orbelt, UnknownOptionsAreNamedAndTheFitGoesOn) {
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    const testutil::RunResult r = runProgram(
        "orbelt", {"-trace=t.txt", "-dist=u.xml", "-plot=0", "-acc=5", "-ac=1", "-p=1", "-q=0", "-Plots=1"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string head =
        "Warning: Ignoring the unknown option -acc.\nWarning: Ignoring the unknown option -Plots.\nLoad trace data...\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    expectAr1Base(modelText(r.out), kUniformRho);
}

TEST(Orbelt, ValuesOfTheTraceThatAreNoNumbersAreFittedAsZero) {
    // "x" on line 4 (the count line is line 1) reads as 0: the trace is
    // 1, 2, 0, 3 with mean 1.5, deviations -0.5, 0.5, -1.5, 1.5 and variance
    // 5/3; its lag-1 autocorrelation is (-0.25 - 0.75 - 2.25) / (2 5/3) =
    // -0.975, which the uniform ARTA reaches with rho = 2 sin(pi r / 6).
    TempDir dir;
    writeFile(dir.file("t.txt"), "4\n1\n2\nx\n3\n");
    writeFile(dir.file("u.xml"), kUniformXml);
    const testutil::RunResult r =
        runProgram("orbelt", {"-trace=t.txt", "-dist=u.xml", "-plot=0", "-ac=1", "-p=1", "-q=0"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string head =
        "Load trace data...\nWarning: 1 value in t.txt is not a number and was read as 0 (line 4).\nLoad distribution...\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    expectAr1Base(modelText(r.out), 2 * std::sin(kPi * -0.975 / 6));
}

TEST(Orbelt, ValuesOfASparseMarginalThatAreNoNumbersAreNamed) {
    // "abc" on line 2 of the .pi_out reads as 0: tau = (0, 1), and the fit
    // goes on with that marginal; "q" on line 7 of the .d0_out is column 0.
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("aph.d0_out"), "1\n\n0\n2\n\n1  -1\n1 1\n0  -2\n");
    writeFile(dir.file("aph.pi_out"), "2\nabc\n1\n");
    const std::vector<std::string> args = {"-trace=t.txt", "-dist=aph", "-format=sparse", "-plot=0", "-ac=1",
                                           "-p=1", "-q=0"};
    const testutil::RunResult r = runProgram("orbelt", args, dir.path());
    const std::string head = std::string("Load trace data...\nLoad distribution...\n") +
                             "Warning: 1 value in aph.pi_out is not a number and was read as 0 (line 2).\n"
                             "Start fitting...\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_NE(modelText(r.out).find("<pi>0 0.5 0.5 \n</pi>"), std::string::npos) << r.out;

    writeFile(dir.file("aph.d0_out"), "1\n\n0\n2\n\n1  -1\nq 1\n0  -2\n");
    writeFile(dir.file("aph.pi_out"), "2\n0.5\n0.5\n");
    const testutil::RunResult d0 = runProgram("orbelt", args, dir.path());
    const std::string d0Head = std::string("Load trace data...\nLoad distribution...\n") +
                               "Warning: 1 value in aph.d0_out is not a number and was read as 0 (line 7).\n";
    EXPECT_EQ(d0.out.substr(0, d0Head.size()), d0Head) << d0.out;

    // A decimal comma in the .pi_out (line 2, "0,5" read as 0) and in the
    // trace (line 3, "2,5" read as 2) are read as their leading numbers, and
    // named.
    writeFile(dir.file("aph.d0_out"), "1\n\n0\n2\n\n1  -1\n1 1\n0  -2\n");
    writeFile(dir.file("aph.pi_out"), "2\n0,5\n1\n");
    writeFile(dir.file("c.txt"), "4\n1\n2,5\n4\n3\n");
    std::vector<std::string> commaArgs = args;
    commaArgs[0] = "-trace=c.txt";
    const testutil::RunResult comma = runProgram("orbelt", commaArgs, dir.path());
    const std::string commaHead =
        std::string("Load trace data...\n") +
        "Warning: 1 line in c.txt holds text after its number; only the number was read (line 3).\n"
        "Load distribution...\n"
        "Warning: 1 line in aph.pi_out holds text after its number; only the number was read (line 2).\n"
        "Start fitting...\n";
    EXPECT_EQ(comma.out.substr(0, commaHead.size()), commaHead) << comma.out;
    EXPECT_NE(modelText(comma.out).find("<pi>0 0.5 0.5 \n</pi>"), std::string::npos) << comma.out;
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* printedBefore;  // the lines before the error
    const char* module;
    const char* message;
};

class OrbeltFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OrbeltFailure, PrintsErrorWithHintWritesNothingAndFails) {
    const FailureCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    writeFile(dir.file("ph.xml"), kExpPhXml);
    writeFile(dir.file("cyclic.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-2 1\n1 -2\n</d0>\n<pi>1 0</pi>\n"
              "</ph>\n</tarvex>\n");
    writeFile(dir.file("other_root.xml"), "<?xml version=\"1.0\"?>\n<model>\n<dist>\n</dist>\n</model>\n");
    writeFile(dir.file("no_model.xml"), "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n</map>\n</tarvex>\n");
    writeFile(dir.file("no_model.ini"), "distribution = uniform\n");
    writeFile(dir.file("map.ini"), "model = map\nD0 = -1\nD1 = 1\n");
    writeFile(dir.file("no_family.ini"), "model = distribution\na = 0\n");
    // Marginals of a single value (variance 0) and marginals whose variance
    // is no finite number: e^1000 - 1 for a lognormal of sigma^2 1000, some
    // 1e400 for a hyper-Erlang or an exponential law with a rate of 1e-200.
    writeFile(dir.file("ln0.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<lognormaldist>\n<mu>0</mu>\n<sigma>0</sigma>\n"
              "</lognormaldist>\n</dist>\n</tarvex>\n");
    writeFile(dir.file("point_uniform.ini"), "model = distribution\ndistribution = uniform\na = 1\nb = 1\n");
    writeFile(dir.file("point_normal.ini"), "model = distribution\ndistribution = normal\nmean = 2\nvar = 0\n");
    writeFile(dir.file("point_geometric.ini"), "model = distribution\ndistribution = geometric\np = 1\n");
    writeFile(dir.file("point_johnson.ini"),
              "model = distribution\ndistribution = johnson\ngamma = 0\ndelta = 1\nlambda = 0\nxi = 1\n");
    writeFile(dir.file("point.ini"), "model = distribution\ndistribution = deterministic\nval = 1\n");
    writeFile(dir.file("wide_lognormal.ini"), "model = distribution\ndistribution = lognormal\nmu = 0\nsigma2 = 1000\n");
    writeFile(dir.file("wide_hypererlang.ini"),
              "model = distribution\ndistribution = hypererlang\nphases = 1 2\nrates = 1e-200 1\nprob = 0.5 0.5\n");
    writeFile(dir.file("wide_exp.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>1</states>\n<d0>-1e-200\n</d0>\n<pi>1</pi>\n</ph>\n"
              "</tarvex>\n");
    // Two branches with their phases and rates, and probability lines that
    // are empty: no probability for either branch.
    writeFile(dir.file("no_prob.tolvane"),
              "# number of different Erlang branches, m\n2\n"
              "# number of phases of i-th Erlang branch, i = 1,...,m\n1\n3\n"
              "# lambda values of i-th Erlang branch, i = 1,...,m\n2\n0.5\n"
              "# initial probabilities of i-th Erlang branch, i = 1,...,m\n\n\n");
    const std::set<std::string> before = filesIn(dir.path());
    std::vector<std::string> args = c.args;
    args.push_back("-plot=0");
    const testutil::RunResult r = runProgram("orbelt", args, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string before_text = c.printedBefore;
    EXPECT_EQ(r.out.substr(0, before_text.size()), before_text) << r.out;
    EXPECT_TRUE(printedError(r.out.substr(std::min(before_text.size(), r.out.size())), c.module, c.message,
                             kHintTail, false));
    EXPECT_EQ(r.out.find("Error in: "), r.out.rfind("Error in: ")) << r.out;
    // No line of a failed run holds a value that is not a number.
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    EXPECT_EQ(filesIn(dir.path()), before);
}

const char* const kNothing = "";
const char* const kLoaded = "Load trace data...\nLoad distribution...\n";
const char* const kFitting = "Load trace data...\nLoad distribution...\nStart fitting...\n";
const char* const kVarianceZero =
    "The marginal distribution has variance 0 (a single value, or a spread too small to tell from 0): no "
    "correlation can be fitted to it.";
const char* const kVarianceNotFinite =
    "The marginal distribution has no finite variance: no correlation can be fitted to it.";

INSTANTIATE_TEST_SUITE_P(
    Errors, OrbeltFailure,
    ::testing::Values(
        FailureCase{"no_trace", {"-dist=u.xml"}, kNothing, "main_orbelt", "Missing parameters."},
        FailureCase{"no_dist", {"-trace=t.txt"}, kNothing, "main_orbelt", "Missing parameters."},
        // Counts and orders are refused before the trace is read, so the
        // missing trace file is not reported.
        FailureCase{"zero_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=0"}, kNothing, "frontend",
                    "-ac must be from 1 to 2147483647, not '0'."},
        FailureCase{"negative_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=-3"}, kNothing, "frontend",
                    "-ac must be from 1 to 2147483647, not '-3'."},
        FailureCase{"text_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=many"}, kNothing, "frontend",
                    "-ac must be a whole number, not 'many'."},
        FailureCase{"lags_with_letters", {"-trace=none.txt", "-dist=u.xml", "-ac=12x"}, kNothing, "frontend",
                    "-ac must be a whole number, not '12x'."},
        FailureCase{"fractional_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=2.5"}, kNothing, "frontend",
                    "-ac must be a whole number, not '2.5'."},
        FailureCase{"lags_beyond_int", {"-trace=none.txt", "-dist=u.xml", "-ac=99999999999"}, kNothing, "frontend",
                    "-ac must be from 1 to 2147483647, not '99999999999'."},
        FailureCase{"negative_p", {"-trace=none.txt", "-dist=u.xml", "-p=-1"}, kNothing, "frontend",
                    "-p must be from 0 to 30 (the number of lags, -ac), not '-1'."},
        FailureCase{"negative_q", {"-trace=none.txt", "-dist=u.xml", "-q=-1"}, kNothing, "frontend",
                    "-q must be from 0 to 30 (the number of lags, -ac), not '-1'."},
        FailureCase{"negative_pmin", {"-trace=none.txt", "-dist=u.xml", "-pmin=-1"}, kNothing, "frontend",
                    "-pmin must be from 0 to 2147483647, not '-1'."},
        FailureCase{"negative_pmax", {"-trace=none.txt", "-dist=u.xml", "-pmax=-2"}, kNothing, "frontend",
                    "-pmax must be from 0 to 30 (the number of lags, -ac), not '-2'."},
        FailureCase{"negative_qmin", {"-trace=none.txt", "-dist=u.xml", "-qmin=-2"}, kNothing, "frontend",
                    "-qmin must be from 0 to 2147483647, not '-2'."},
        FailureCase{"negative_qmax", {"-trace=none.txt", "-dist=u.xml", "-qmax=-1"}, kNothing, "frontend",
                    "-qmax must be from 0 to 30 (the number of lags, -ac), not '-1'."},
        // "p" overrides "pmin", but a negative "pmin" is refused as well.
        FailureCase{"negative_pmin_beside_p", {"-trace=none.txt", "-dist=u.xml", "-pmin=-1", "-p=2"}, kNothing,
                    "frontend", "-pmin must be from 0 to 2147483647, not '-1'."},
        // The ARMA orders are at most the lags fitted (30 by default).
        FailureCase{"p_beyond_the_default_lags", {"-trace=none.txt", "-dist=u.xml", "-p=1000"}, kNothing, "frontend",
                    "-p must be from 0 to 30 (the number of lags, -ac), not '1000'."},
        FailureCase{"q_beyond_the_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=1", "-q=100000"}, kNothing,
                    "frontend", "-q must be from 0 to 1 (the number of lags, -ac), not '100000'."},
        FailureCase{"pmax_beyond_the_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=3", "-pmax=4"}, kNothing,
                    "frontend", "-pmax must be from 0 to 3 (the number of lags, -ac), not '4'."},
        FailureCase{"qmax_beyond_the_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=3", "-qmax=5"}, kNothing,
                    "frontend", "-qmax must be from 0 to 3 (the number of lags, -ac), not '5'."},
        // The switches take 0 or 1 only, refused before anything is read.
        FailureCase{"text_trace_format", {"-trace=none.txt", "-dist=u.xml", "-traceFormat=none"}, kNothing,
                    "frontend", "-traceFormat must be 0 or 1, not 'none'."},
        FailureCase{"trace_format_2", {"-trace=none.txt", "-dist=u.xml", "-traceFormat=2"}, kNothing, "frontend",
                    "-traceFormat must be 0 or 1, not '2'."},
        FailureCase{"trace_format_7", {"-trace=none.txt", "-dist=u.xml", "-traceFormat=7"}, kNothing, "frontend",
                    "-traceFormat must be 0 or 1, not '7'."},
        FailureCase{"trace_format_yes", {"-trace=none.txt", "-dist=u.xml", "-traceFormat=yes"}, kNothing, "frontend",
                    "-traceFormat must be 0 or 1, not 'yes'."},
        FailureCase{"trace_format_00", {"-trace=none.txt", "-dist=u.xml", "-traceFormat=00"}, kNothing, "frontend",
                    "-traceFormat must be 0 or 1, not '00'."},
        FailureCase{"text_plot", {"-trace=none.txt", "-dist=u.xml", "-plot=no"}, kNothing, "frontend",
                    "-plot must be 0 or 1, not 'no'."},
        FailureCase{"plot_2", {"-trace=none.txt", "-dist=u.xml", "-plot=2"}, kNothing, "frontend",
                    "-plot must be 0 or 1, not '2'."},
        FailureCase{"plot_7", {"-trace=none.txt", "-dist=u.xml", "-plot=7"}, kNothing, "frontend",
                    "-plot must be 0 or 1, not '7'."},
        FailureCase{"plot_yes", {"-trace=none.txt", "-dist=u.xml", "-plot=yes"}, kNothing, "frontend",
                    "-plot must be 0 or 1, not 'yes'."},
        FailureCase{"plot_minus_1", {"-trace=none.txt", "-dist=u.xml", "-plot=-1"}, kNothing, "frontend",
                    "-plot must be 0 or 1, not '-1'."},
        // A repetition is checked as the first value is.
        FailureCase{"trace_format_repeated_2", {"-trace=none.txt", "-dist=u.xml", "-traceFormat=0", "-traceFormat=2"},
                    "Warning: The option -traceFormat is given twice; the first value, '0', is used.\n", "frontend",
                    "-traceFormat must be 0 or 1, not '2'."},
        // The orders that stand by default must lie within the lags too, and
        // an order range must hold an order.
        FailureCase{"default_pmax_beyond_the_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=1"}, kNothing,
                    "main_orbelt", "-pmax must be from 0 to 1 (the number of lags, -ac), not '7' (the default)."},
        FailureCase{"default_qmax_beyond_the_lags", {"-trace=none.txt", "-dist=u.xml", "-ac=1", "-p=1"}, kNothing,
                    "main_orbelt", "-qmax must be from 0 to 1 (the number of lags, -ac), not '2' (the default)."},
        FailureCase{"default_pmin_above_pmax", {"-trace=none.txt", "-dist=u.xml", "-ac=3", "-pmax=3"}, kNothing,
                    "main_orbelt",
                    "-pmin must be at most -pmax (the AR orders run from -pmin to -pmax): -pmin is 7 (the default), "
                    "-pmax is 3."},
        FailureCase{"empty_ar_range", {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-pmin=2", "-pmax=1"}, kNothing,
                    "main_orbelt",
                    "-pmin must be at most -pmax (the AR orders run from -pmin to -pmax): -pmin is 2, -pmax is 1."},
        FailureCase{"empty_ma_range", {"-trace=t.txt", "-dist=ph.xml", "-ac=1", "-p=1", "-qmin=1", "-qmax=0"},
                    kNothing, "main_orbelt",
                    "-qmin must be at most -qmax (the MA orders run from -qmin to -qmax): -qmin is 1, -qmax is 0."},
        // A lag count given must leave the four values an autocorrelation at
        // each lag: the estimate at lag k divides by N - k - 1, 0 at lag 3.
        // It is checked as soon as the trace is read, before the marginal.
        FailureCase{"lags_one_fewer_than_values", {"-trace=t.txt", "-dist=none.xml", "-ac=3", "-p=1", "-q=0"}, "Load trace data...\n",
                    "frontend", "-ac must be from 1 to 2 (2 fewer than the 4 values of the trace), not '3'."},
        FailureCase{"lags_as_many_as_values", {"-trace=t.txt", "-dist=none.xml", "-ac=4", "-p=1", "-q=0"}, "Load trace data...\n",
                    "frontend", "-ac must be from 1 to 2 (2 fewer than the 4 values of the trace), not '4'."},
        // The trace is read before the marginal.
        FailureCase{"missing_trace_file", {"-trace=none.txt", "-dist=none.xml"}, "Load trace data...\n", "trace",
                    "Cannot open file."},
        FailureCase{"missing_marginal_file", {"-trace=t.txt", "-dist=none.xml"}, kLoaded, "conf",
                    "Cannot open file."},
        FailureCase{"unknown_format", {"-trace=t.txt", "-dist=u.xml", "-format=json"}, kNothing, "main_orbelt",
                    "Unknown input format."},
        FailureCase{"xml_other_root", {"-trace=t.txt", "-dist=other_root.xml"}, kLoaded, "main_orbelt",
                    "Invalid input file."},
        FailureCase{"xml_without_ph_or_dist", {"-trace=t.txt", "-dist=no_model.xml"}, kLoaded, "main_orbelt",
                    "Invalid input file."},
        FailureCase{"ini_without_model", {"-trace=t.txt", "-dist=no_model.ini", "-format=ini"}, kLoaded,
                    "main_orbelt", "Unknown input format."},
        FailureCase{"ini_other_model", {"-trace=t.txt", "-dist=map.ini", "-format=ini"}, kLoaded, "main_orbelt",
                    "Invalid input file."},
        FailureCase{"ini_distribution_without_family", {"-trace=t.txt", "-dist=no_family.ini", "-format=ini"},
                    kLoaded, "main_orbelt", "Error loading marginal distribution."},
        // Two branches but no probability: the lists do not match, which is
        // found before the sum of the (missing) probabilities.
        FailureCase{"tolvane_without_probabilities", {"-trace=t.txt", "-dist=no_prob.tolvane", "-format=tolvane"},
                    kLoaded, "dist", "Dimensions for Hyper-Erlang vectors do not match."},
        FailureCase{"sparse_missing_files", {"-trace=t.txt", "-dist=aph", "-format=sparse"}, kLoaded,
                    "import_export", "Cannot open file."},
        FailureCase{"cyclic_ph", {"-trace=t.txt", "-dist=cyclic.xml", "-ac=1", "-p=1", "-q=0"}, kFitting, "arta_capp_fit",
                    "Not an acyclic PH distribution!"},
        // The fits refuse a marginal whose variance is 0 or not finite, which
        // the correlations they match divide by, before fitting anything.
        FailureCase{"lognormal_sigma_0", {"-trace=t.txt", "-dist=ln0.xml", "-ac=1", "-p=1", "-q=0"}, kFitting,
                    "artafit", kVarianceZero},
        FailureCase{"uniform_of_one_value", {"-trace=t.txt", "-dist=point_uniform.ini", "-format=ini", "-ac=1", "-p=1",
                                             "-q=0"},
                    kFitting, "artafit", kVarianceZero},
        FailureCase{"normal_of_variance_0", {"-trace=t.txt", "-dist=point_normal.ini", "-format=ini", "-ac=1", "-p=1",
                                             "-q=0"},
                    kFitting, "artafit", kVarianceZero},
        FailureCase{"geometric_of_p_1", {"-trace=t.txt", "-dist=point_geometric.ini", "-format=ini", "-ac=1", "-p=1",
                                         "-q=0"},
                    kFitting, "artafit", kVarianceZero},
        FailureCase{"johnson_of_scale_0", {"-trace=t.txt", "-dist=point_johnson.ini", "-format=ini", "-ac=1", "-p=1",
                                           "-q=0"},
                    kFitting, "artafit", kVarianceZero},
        // A deterministic marginal has no quantile function: no ARTA fit.
        FailureCase{"deterministic", {"-trace=t.txt", "-dist=point.ini", "-format=ini", "-ac=1", "-p=1", "-q=0"},
                    kFitting, "arta_capp_fit",
                    "No ARTA fit for a deterministic marginal: the family has no quantile function."},
        FailureCase{"lognormal_of_overflowing_variance", {"-trace=t.txt", "-dist=wide_lognormal.ini", "-format=ini",
                                                          "-ac=1", "-p=1", "-q=0"},
                    kFitting, "artafit", kVarianceNotFinite},
        FailureCase{"hyper_erlang_of_overflowing_variance", {"-trace=t.txt", "-dist=wide_hypererlang.ini",
                                                             "-format=ini", "-ac=1", "-p=1", "-q=0"},
                    kFitting, "orbelt", kVarianceNotFinite},
        FailureCase{"one_phase_of_overflowing_variance", {"-trace=t.txt", "-dist=wide_exp.xml", "-ac=1", "-p=1", "-q=0"},
                    kFitting, "artafit", kVarianceNotFinite},
        // The trace of four values has autocorrelations up to lag 2: the
        // default 30 lags are refused before the fit, once the marginal is read.
        FailureCase{"more_default_lags_than_the_trace_has", {"-trace=t.txt", "-dist=u.xml"}, kLoaded, "frontend",
                    "-ac must be from 1 to 2 (2 fewer than the 4 values of the trace), not '30' (the default)."},
        // Every format given is checked, a repeated one too, before any work.
        FailureCase{"unknown_repeated_format", {"-trace=none.txt", "-dist=u.xml", "-format=xml", "-format=bogus"},
                    "Warning: The option -format is given twice; the first value, 'xml', is used.\n", "main_orbelt",
                    "Unknown input format."}),
    testutil::CaseName());

struct KeptInputCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class OrbeltKeepsItsInputs : public ::testing::TestWithParam<KeptInputCase> {};

// An output file (the model, or a file of the plots) that is the trace or a
// file of the marginal is refused before anything is read: every file stays
// as it was and none is added.
TEST_P(OrbeltKeepsItsInputs, RefusesAnOutputThatIsAnInput) {
    const KeptInputCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("t.txt"), kTrace);
    writeFile(dir.file("u.xml"), kUniformXml);
    writeFile(dir.file("aph.d0_out"), "trace-like\n");
    writeFile(dir.file("aph.pi_out"), "2\n0.5\n0.5\n");
    writeFile(dir.file("fit.plot.cdf_Trace_0.dat"), kTrace);
    ASSERT_EQ(symlink("t.txt", dir.file("link.txt").c_str()), 0);
    const std::set<std::string> before = filesIn(dir.path());
    const testutil::RunResult r = runProgram("orbelt", c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printedError(r.out, "frontend", c.message, kHintTail));
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(readFile(dir.file("t.txt")), kTrace);
    EXPECT_EQ(readFile(dir.file("u.xml")), kUniformXml);
    EXPECT_EQ(readFile(dir.file("aph.d0_out")), "trace-like\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, OrbeltKeepsItsInputs,
    ::testing::Values(
        KeptInputCase{"model_is_the_trace", {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-output=t.txt"},
                      "The model file t.txt would overwrite the trace file t.txt."},
        KeptInputCase{"model_is_a_link_to_the_trace",
                      {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-plot=0", "-output=link.txt"},
                      "The model file link.txt would overwrite the trace file t.txt."},
        KeptInputCase{"model_is_the_marginal",
                      {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-plot=0", "-output=./u.xml"},
                      "The model file ./u.xml would overwrite the marginal file u.xml."},
        KeptInputCase{"model_is_a_sparse_marginal_file",
                      {"-trace=t.txt", "-dist=aph", "-format=sparse", "-ac=1", "-p=1", "-q=0", "-plot=0",
                       "-output=aph.d0_out"},
                      "The model file aph.d0_out would overwrite the marginal file aph.d0_out."},
        // fit.plot.cdf_Trace_0.dat is the trace: the data file of the
        // trace's distribution function would replace it.
        KeptInputCase{"plot_data_is_the_trace",
                      {"-trace=fit.plot.cdf_Trace_0.dat", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-output=fit"},
                      "The plot file fit.plot.cdf_Trace_0.dat would overwrite the trace file "
                      "fit.plot.cdf_Trace_0.dat."},
        KeptInputCase{"default_plot_script_is_the_marginal",
                      {"-trace=t.txt", "-dist=orbelt.plot.ac", "-ac=1", "-p=1", "-q=0"},
                      "The plot file orbelt.plot.ac would overwrite the marginal file orbelt.plot.ac."}),
    testutil::CaseName());
