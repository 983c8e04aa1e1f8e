// The main job: the shell scripts around it refuse arguments that would
// remove what they must keep or run what they were not asked to (each such
// run ends before any program of the chain starts); the job itself, run once
// into a temporary folder, prints its comparison tables from the summaries
// and bears out every figure that the README and scripts/main-job.sh state
// about its inputs and results.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output_text_util.h"
#include "program_test_util.h"
#include "test_util.h"

using testutil::elementText;
using testutil::fileExists;
using testutil::filesIn;
using testutil::linesOf;
using testutil::numbersIn;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const std::string kProject = std::string(TARVEX_EXAMPLES) + "/..";

testutil::RunResult runScript(const std::string& script, const std::vector<std::string>& args,
                              const std::string& cwd) {
    std::vector<std::string> words = {kProject + "/" + script};
    words.insert(words.end(), args.begin(), args.end());
    return runProgram("/bin/bash", words, cwd);
}

}  // namespace

TEST(MainJobScript, KeepsAnOutputFolderThatHoldsTheProgramFolder) {
    // OUTPUT_DIR is removed and made anew; one that holds BIN_DIR would take
    // the programs with it, so it is refused before anything is removed.
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("out/bin").c_str(), 0755), 0);
    writeFile(dir.file("out/bin/quillon"), "kept\n");
    writeFile(dir.file("out/notes.txt"), "kept\n");
    for (const std::string& out : {std::string("out"), std::string("out/bin"), std::string("./out/")}) {
        SCOPED_TRACE(out);
        const testutil::RunResult r = runScript("scripts/main-job.sh", {"out/bin", out}, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("is not removed"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(filesIn(dir.file("out")), (std::set<std::string>{"bin", "notes.txt"}));
        EXPECT_TRUE(fileExists(dir.file("out/bin/quillon")));
    }
}

TEST(MainJobScript, RefusesAnEmptyOutputFolderOrMissingArguments) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    const std::vector<std::vector<std::string>> calls = {{"bin", ""}, {"bin"}, {}, {"bin", "out", "more"}};
    for (const std::vector<std::string>& args : calls) {
        SCOPED_TRACE(args.size());
        const testutil::RunResult r = runScript("scripts/main-job.sh", args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err, "");
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"bin"}));
    }
}

TEST(MainJobBenchScript, TakesOnlyAWholeNumberOfRuns) {
    // RUNS is counted in shell arithmetic, where a text would be evaluated:
    // an array index in it runs a command. It is refused unless it is a whole
    // number of at least 1, before the build folder is even looked at.
    TempDir dir;
    for (const char* runs : {"0", "-1", "two", "1.5", "a[$(touch ran)]"}) {
        SCOPED_TRACE(runs);
        const testutil::RunResult r =
            runScript("bench/main_job_bench.sh", {dir.file("nobuild"), runs}, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("RUNS must be a whole number of at least 1"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir.file("ran")));
    }
}

// The figures that the README and the comments of scripts/main-job.sh state
// about the main job's inputs and results, each checked against the files:
// a fit that changes so far that a figure is no longer true fails here. The
// figures are stated rounded; each check asks that the value computed here
// rounds to the stated figure (or lies on the stated side of a bound), so
// the tolerance of each is half a unit of the figure's last digit.
namespace {

const std::string kExamples = TARVEX_EXAMPLES;

// The main job's outputs: the job runs once per test program, into a
// temporary folder, when a test first asks for them.
class MainJob {
public:
    static const MainJob& get() {
        static const MainJob job;
        return job;
    }
    std::string file(const std::string& name) const { return dir_.file("out/" + name); }
    const testutil::RunResult& result() const { return result_; }

private:
    MainJob() : result_(runScript("scripts/main-job.sh", {TARVEX_BIN_DIR, dir_.file("out")}, dir_.path())) {}
    TempDir dir_;
    testutil::RunResult result_;
};

#define REQUIRE_MAIN_JOB(job)                                                                   \
    const MainJob& job = MainJob::get();                                                        \
    ASSERT_EQ(job.result().status, 0) << job.result().out << job.result().err

// The values of a trace text file without count line (one number a line).
std::vector<double> traceValues(const std::string& path) {
    std::vector<double> values;
    for (const std::string& line : linesOf(readFile(path)))
        if (!line.empty()) values.push_back(std::strtod(line.c_str(), nullptr));
    return values;
}

// The values of a vector file: a count line, then that many values.
std::vector<double> vectorFile(const std::string& path) {
    std::istringstream in(readFile(path));
    std::size_t n = 0;
    in >> n;
    std::vector<double> values(n);
    for (double& v : values) in >> v;
    EXPECT_TRUE(static_cast<bool>(in)) << path;
    return values;
}

// A labelled number of the summary in file `path`.
double summaryValue(const std::string& path, const std::string& label, const std::string& section = "") {
    return testutil::labelledValue(readFile(path), label, section);
}

std::vector<double> summaryAutocorrelations(const std::string& path, unsigned lags,
                                            const std::string& section = "") {
    std::vector<double> r;
    for (unsigned k = 1; k <= lags; ++k)
        r.push_back(summaryValue(path, "Autocorrelation at lag " + std::to_string(k), section));
    return r;
}

double meanOf(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
}

// The sample autocorrelation at lag k as quillon defines it: the lag sum of
// the deviations from the mean, divided by (N - k - 1) times the sample
// variance (divisor N - 1).
double sampleAutocorrelation(const std::vector<double>& x, std::size_t k) {
    const double n = static_cast<double>(x.size());
    const double mean = meanOf(x);
    double squares = 0;
    for (double v : x) squares += (v - mean) * (v - mean);
    const double variance = squares / (n - 1);
    double lagSum = 0;
    for (std::size_t j = 0; j + k < x.size(); ++j) lagSum += (x[j] - mean) * (x[j + k] - mean);
    return lagSum / ((n - static_cast<double>(k) - 1) * variance);
}

// Whether v shown with `decimals` decimals is `figure`.
::testing::AssertionResult roundsTo(double v, double figure, int decimals) {
    const double half = 0.5 * std::pow(10.0, -decimals);
    if (std::fabs(v - figure) <= half * (1 + 1e-9)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " does not round to " << figure << " (" << decimals
                                         << " decimals)";
}

// The raw moments of orders 0 to `orders` of Keldrun's APH: the chain starts
// in phase i with probability pi_i, leaves phase i at rate lambda_i for
// phase i + 1, and the last phase for absorption. The time from phase i is
// an exponential sojourn E_i plus the time from phase i + 1, so its moments
// are E[(E_i + T_{i+1})^k] = sum_j C(k, j) j! / lambda_i^j E[T_{i+1}^(k-j)],
// taken backwards from the absorbed state (T = 0). No matrix is inverted.
std::vector<double> aphMoments(const std::vector<double>& pi, const std::vector<double>& lambda, int orders) {
    const std::size_t n = lambda.size();
    std::vector<std::vector<double>> from(n + 1, std::vector<double>(orders + 1, 0.0));
    from[n][0] = 1;
    for (std::size_t i = n; i-- > 0;) {
        for (int k = 0; k <= orders; ++k) {
            double binomial = 1, factorial = 1, s = 0;
            for (int j = 0; j <= k; ++j) {
                if (j > 0) {
                    binomial = binomial * (k - j + 1) / j;
                    factorial *= j;
                }
                s += binomial * factorial / std::pow(lambda[i], j) * from[i + 1][k - j];
            }
            from[i][k] = s;
        }
    }
    std::vector<double> m(orders + 1, 0.0);
    for (int k = 0; k <= orders; ++k)
        for (std::size_t i = 0; i < n; ++i) m[k] += pi[i] * from[i][k];
    return m;
}

// The lines of a gnuplot data file as (x, y...) rows.
std::vector<std::vector<double>> dataRows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : linesOf(readFile(path)))
        if (!line.empty()) rows.push_back(numbersIn(line));
    return rows;
}

bool onSearchPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

TEST(MainJobInputs, TraceFiguresHold) {
    // The trace in milliseconds: 1,000 values, mean 2.62 ms, 94.8 % of them
    // below the 5 ms end of the pictures.
    const std::vector<double> ms = traceValues(kExamples + "/BCpAug89ms.txt");
    ASSERT_EQ(ms.size(), 1000u);
    EXPECT_TRUE(roundsTo(meanOf(ms), 2.62, 2));
    EXPECT_EQ(std::count_if(ms.begin(), ms.end(), [](double v) { return v < 5; }), 948);

    // In seconds: mean 0.0026, largest value 0.0525 (1.1 % of the pictures'
    // range [0, 5]), and 72.4 % of the values below 0.003, the first three
    // steps of the 0.001 grid.
    const std::vector<double> s = traceValues(kExamples + "/BCpAug89.txt");
    ASSERT_EQ(s.size(), 1000u);
    EXPECT_TRUE(roundsTo(meanOf(s), 0.0026, 4));
    const double largest = *std::max_element(s.begin(), s.end());
    EXPECT_TRUE(roundsTo(largest, 0.0525, 4));
    EXPECT_TRUE(roundsTo(100 * largest / 5, 1.1, 1));
    EXPECT_EQ(std::count_if(s.begin(), s.end(), [](double v) { return v < 0.003; }), 724);

    // The file in milliseconds is the one in seconds times 1000 with three
    // decimals, and these keep every digit: no value of the published file
    // has more than six decimals.
    const std::vector<std::string> secondsText = linesOf(readFile(kExamples + "/BCpAug89.txt"));
    const std::vector<std::string> msText = linesOf(readFile(kExamples + "/BCpAug89ms.txt"));
    ASSERT_EQ(secondsText.size(), msText.size());
    for (std::size_t i = 0; i < msText.size(); ++i) {
        SCOPED_TRACE(secondsText[i]);
        const double v = std::strtod(secondsText[i].c_str(), nullptr);
        EXPECT_EQ(testutil::fmt("%.3f", v * 1000), msText[i]);
        EXPECT_NEAR(v * 1e6, std::round(v * 1e6), 1e-6);
    }
}

TEST(MainJobInputs, ClassTraceFollowsItsLabellingRule) {
    // The first 500 values, each labelled "a" when its arrival time (the sum
    // of the values up to and including it) falls in an even 100 ms period,
    // "b" in an odd one, after a count line.
    const std::vector<std::string> msText = linesOf(readFile(kExamples + "/BCpAug89ms.txt"));
    ASSERT_GE(msText.size(), 500u);
    std::string expected = "500\n";
    double arrival = 0;
    for (std::size_t i = 0; i < 500; ++i) {
        arrival += std::strtod(msText[i].c_str(), nullptr);
        expected += (static_cast<long>(arrival / 100) % 2 ? "b " : "a ") + msText[i] + "\n";
    }
    EXPECT_EQ(readFile(kExamples + "/BCpAug89ms_classes.txt"), expected);
}

TEST(MainJobResults, KeldrunMatchesTheMomentsAsStated) {
    REQUIRE_MAIN_JOB(job);
    const std::vector<double> pi = vectorFile(job.file("BCpAug89ms.pi_out"));
    const std::vector<double> lambda = vectorFile(job.file("BCpAug89ms.lambda_out"));
    ASSERT_EQ(pi.size(), 4u);
    ASSERT_EQ(lambda.size(), 4u);
    const std::vector<double> aph = aphMoments(pi, lambda, 4);
    const std::vector<std::string> required = linesOf(readFile(job.file("BCpAug89ms.moments")));
    ASSERT_EQ(required.size(), 6u);
    ASSERT_EQ(required[0], "5");

    // The first two moments to the six digits quillon writes.
    EXPECT_EQ(testutil::fmt("%.6g", aph[1]), required[1]);
    EXPECT_EQ(testutil::fmt("%.6g", aph[2]), required[2]);
    // The third 1.2e-4 low, 474.631 against 474.686.
    const double m3 = std::strtod(required[3].c_str(), nullptr);
    EXPECT_EQ(required[3], "474.686");
    EXPECT_EQ(testutil::fmt("%.6g", aph[3]), "474.631");
    EXPECT_TRUE(roundsTo(1e4 * (m3 - aph[3]) / m3, 1.2, 1));
    // The fourth 9.8 % high.
    const double m4 = std::strtod(required[4].c_str(), nullptr);
    EXPECT_TRUE(roundsTo(100 * (aph[4] - m4) / m4, 9.8, 1));

    // The trace's squared coefficient of variation is 2.0.
    const std::vector<double> ms = traceValues(kExamples + "/BCpAug89ms.txt");
    double squares = 0;
    const double mean = meanOf(ms);
    for (double v : ms) squares += (v - mean) * (v - mean);
    EXPECT_TRUE(roundsTo(squares / (ms.size() - 1) / (mean * mean), 2.0, 1));

    // The first random start's weighted error, 0.012, lies below Keldrun's
    // default threshold 0.1.
    const std::string out = job.result().out;
    const std::string::size_type at = out.find("Initial evaluation of function ");
    ASSERT_NE(at, std::string::npos) << out;
    const double initial = std::strtod(out.c_str() + at + 30, nullptr);
    EXPECT_TRUE(roundsTo(initial, 0.012, 3));
    EXPECT_LT(initial, 0.1);
}

TEST(MainJobResults, MapKeepsTheMomentsAndLosesTheCorrelationsEarly) {
    REQUIRE_MAIN_JOB(job);
    const std::string trace = job.file("BCpAug89ms.summary.txt");
    const std::string map = job.file("BCpAug89ms.map_summary.txt");
    // The MAP's inter-arrival law is Keldrun's APH: its moments are the
    // APH's (to the six digits of the summary).
    const std::vector<double> aph =
        aphMoments(vectorFile(job.file("BCpAug89ms.pi_out")), vectorFile(job.file("BCpAug89ms.lambda_out")), 3);
    // A MAP of order 4: D0 and D1 of 16 entries each in the text model.
    const std::string model = readFile(job.file("BCpAug89ms.map_model"));
    const std::string::size_type d0 = model.find("D0 = "), d1 = model.find("D1 = ");
    ASSERT_NE(d0, std::string::npos);
    ASSERT_NE(d1, std::string::npos);
    EXPECT_EQ(numbersIn(model.substr(d0 + 5, d1 - d0 - 5)).size(), 16u);
    EXPECT_EQ(numbersIn(model.substr(d1 + 5)).size(), 16u);
    for (int k = 1; k <= 3; ++k) {
        const double m = summaryValue(map, "Moment " + std::to_string(k));
        EXPECT_NEAR(m, aph[k], 5e-6 * aph[k]) << k;
    }
    // At lag 1 the MAP is near the trace (0.233 against 0.238); at lag 10
    // it has lost its correlation (0.019 against 0.176).
    EXPECT_TRUE(roundsTo(summaryValue(map, "Autocorrelation at lag 1"), 0.233, 3));
    EXPECT_TRUE(roundsTo(summaryValue(trace, "Autocorrelation at lag 1"), 0.238, 3));
    EXPECT_TRUE(roundsTo(summaryValue(map, "Autocorrelation at lag 10"), 0.019, 3));
    EXPECT_TRUE(roundsTo(summaryValue(trace, "Autocorrelation at lag 10"), 0.176, 3));
}

TEST(MainJobResults, CappMarginalReachesTheTraceCorrelations) {
    REQUIRE_MAIN_JOB(job);
    const std::vector<double> pi = vectorFile(job.file("BCpAug89ms.pi_out"));
    const std::vector<double> lambda = vectorFile(job.file("BCpAug89ms.lambda_out"));
    ASSERT_EQ(pi.size(), 4u);

    // The CAPP's marginal is Keldrun's APH itself (four phases, not
    // enlarged): T holds -lambda_i on the diagonal and lambda_i beside it.
    const std::string capp = readFile(job.file("BCpAug89ms.capp"));
    EXPECT_EQ(elementText(capp, "states"), "4");
    const std::vector<double> t = numbersIn(elementText(capp, "d0"));
    const std::vector<double> tau = numbersIn(elementText(capp, "pi"));
    ASSERT_EQ(t.size(), 16u);
    ASSERT_EQ(tau.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(tau[i], pi[i], 1e-9) << i;
        EXPECT_NEAR(t[5 * i], -lambda[i], 1e-9 * lambda[i]) << i;
        if (i < 3) {
            EXPECT_NEAR(t[5 * i + 1], lambda[i], 1e-9 * lambda[i]) << i;
        }
    }

    // The range of autocorrelations a CAPP on this APH reaches, [-0.14,
    // 0.47]. A CAPP picks an absorption path (start phase i, probability
    // pi_i, mean m_i = the sum of 1 / lambda_j for j >= i) by where U =
    // Phi(Z) falls among the paths' intervals, sorted by mean; its values
    // given the paths are independent. With base correlation 1 both values
    // come from the same path, so E[X X'] = sum pi_i m_i^2; with -1 the second
    // U is 1 - U, so E[X X'] = sum over i, j of m_i m_j times the length of
    // interval i meeting interval j mirrored.
    std::vector<double> pathMean(4, 0.0);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i; j < 4; ++j) pathMean[i] += 1 / lambda[j];
    std::vector<std::size_t> order = {0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pathMean[a] < pathMean[b]; });
    std::vector<double> lo(4), hi(4);
    double cumulative = 0;
    for (std::size_t i : order) {
        lo[i] = cumulative;
        cumulative += pi[i];
        hi[i] = cumulative;
    }
    const std::vector<double> m = aphMoments(pi, lambda, 2);
    const double variance = m[2] - m[1] * m[1];
    double same = 0, mirrored = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        same += pi[i] * pathMean[i] * pathMean[i];
        for (std::size_t j = 0; j < 4; ++j)
            mirrored += pathMean[i] * pathMean[j] *
                        std::max(0.0, std::min(hi[i], 1 - lo[j]) - std::max(lo[i], 1 - hi[j]));
    }
    const double lowest = (mirrored - m[1] * m[1]) / variance;
    const double highest = (same - m[1] * m[1]) / variance;
    EXPECT_TRUE(roundsTo(lowest, -0.14, 2));
    EXPECT_TRUE(roundsTo(highest, 0.47, 2));
    // orbelt says the same range.
    EXPECT_NE(job.result().out.find("possible autocorrelation for ACPH: [" + testutil::fmt("%g", lowest) + ", " +
                                    testutil::fmt("%g", highest) + "]"),
              std::string::npos)
        << job.result().out;

    // The trace's autocorrelations at lags 1 to 30 (the 30 of the .acorr
    // file that dunmere and orbelt fit) run from 0.03 (0.032 at
    // lag 26) to 0.34, inside that range.
    const std::vector<double> r = summaryAutocorrelations(job.file("BCpAug89ms.summary.txt"), 30);
    const std::vector<double> acorr = vectorFile(job.file("BCpAug89ms.acorr"));
    ASSERT_EQ(acorr.size(), 30u);
    for (std::size_t k = 0; k < 30; ++k) EXPECT_NEAR(acorr[k], r[k], 5e-6 * std::fabs(r[k])) << k + 1;
    const auto smallest = std::min_element(r.begin(), r.end());
    const auto largest = std::max_element(r.begin(), r.end());
    EXPECT_TRUE(roundsTo(*smallest, 0.032, 3));
    EXPECT_EQ(smallest - r.begin() + 1, 26);
    EXPECT_TRUE(roundsTo(*largest, 0.34, 2));
    EXPECT_GT(*smallest, lowest);
    EXPECT_LT(*largest, highest);

    // orbelt warns that two coefficients cannot follow the base process's
    // targets at every lag.
    EXPECT_NE(job.result().out.find("Warning in arimafit, line "), std::string::npos) << job.result().out;
    EXPECT_NE(job.result().out.find("The ARMA(1,1) fit to 30 autocorrelations is doubtful"), std::string::npos);

    // The base's AR coefficient is 0.96; the CAPP's autocorrelations fall
    // from 0.28 at lag 1 to 0.05 at lag 30.
    const std::vector<double> ar = numbersIn(elementText(capp, "ar"));
    ASSERT_EQ(ar.size(), 1u);
    EXPECT_TRUE(roundsTo(ar[0], 0.96, 2));
    const std::vector<double> model =
        summaryAutocorrelations(job.file("BCpAug89ms.capp_summary.txt"), 30, "CAPP Autocorrelation:");
    EXPECT_TRUE(roundsTo(model[0], 0.28, 2));
    EXPECT_TRUE(roundsTo(model[29], 0.05, 2));
}

TEST(MainJobResults, PicturesShowTheRangeAndSharesStated) {
    REQUIRE_MAIN_JOB(job);
    // The three gnuplot scripts are the files without .pdf at the end but
    // the density's, BCpAug89ms.capp.plot.pdf; each draws one picture (named
    // "./NAME" in the script, so that gnuplot takes it for a plain file).
    const std::vector<std::pair<std::string, std::string>> scripts = {
        {"BCpAug89ms.capp.plot.ac", "BCpAug89ms.capp.plot.ac.pdf"},
        {"BCpAug89ms.capp.plot.pdf", "BCpAug89ms.capp.plot.pdf.pdf"},
        {"BCpAug89ms.capp.plot.cdf", "BCpAug89ms.capp.plot.cdf.pdf"}};
    const bool gnuplot = onSearchPath("gnuplot");
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.first);
        const std::string script = readFile(job.file(s.first));
        EXPECT_EQ(script.compare(0, 10, "set title "), 0) << script;
        EXPECT_NE(script.find("set output \"./" + s.second + "\"\n"), std::string::npos) << script;
        if (gnuplot) {
            EXPECT_EQ(readFile(job.file(s.second)).compare(0, 4, "%PDF"), 0);
        }
    }

    // The autocorrelation picture: lags 1 to 30, the trace's and the model's.
    const std::vector<std::vector<double>> ac = dataRows(job.file("BCpAug89ms.capp.plot.ac.dat"));
    ASSERT_EQ(ac.size(), 30u);
    EXPECT_EQ(ac.front()[0], 1);
    EXPECT_EQ(ac.back()[0], 30);

    // The density and distribution pictures span [0, 5] ms. The trace's
    // distribution function reaches 0.948 there, the share of its values
    // below 5 ms; the model's reaches 0.902.
    for (const char* name : {"BCpAug89ms.capp.plot.pdf_CAPP_1.dat", "BCpAug89ms.capp.plot.cdf_CAPP_1.dat",
                             "BCpAug89ms.capp.plot.pdf_Trace_0.dat", "BCpAug89ms.capp.plot.cdf_Trace_0.dat"}) {
        SCOPED_TRACE(name);
        const std::vector<std::vector<double>> rows = dataRows(job.file(name));
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front()[0], 0);
        EXPECT_LE(rows.front()[0], 0.1);
        EXPECT_EQ(rows.back()[0], 5);
    }
    const std::vector<double> ms = traceValues(kExamples + "/BCpAug89ms.txt");
    const double share = static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double v) { return v < 5; })) /
                         static_cast<double>(ms.size());
    EXPECT_EQ(share, 0.948);
    EXPECT_NEAR(dataRows(job.file("BCpAug89ms.capp.plot.cdf_Trace_0.dat")).back()[1], share, 1e-12);
    EXPECT_TRUE(roundsTo(dataRows(job.file("BCpAug89ms.capp.plot.cdf_CAPP_1.dat")).back()[1], 0.902, 3));
}

TEST(MainJobResults, SyntheticTraceLiesAsCloseAsStated) {
    REQUIRE_MAIN_JOB(job);
    // 100,000 values drawn with seed 13.
    const std::string settings = readFile(job.file("BCpAug89ms.sarnet.log"));
    EXPECT_NE(settings.find("Seed: 13\n"), std::string::npos) << settings.substr(0, 200);
    EXPECT_NE(settings.find("observations: 100000\n"), std::string::npos) << settings.substr(0, 200);
    const std::vector<double> drawn = traceValues(job.file("BCpAug89ms.synthetic.txt"));
    ASSERT_EQ(drawn.size(), 100000u);
    const std::vector<double> model =
        summaryAutocorrelations(job.file("BCpAug89ms.capp_summary.txt"), 30, "CAPP Autocorrelation:");
    // The first 10,000 values miss the model's autocorrelations at lags 1 to
    // 30 by up to 0.042; all 100,000 by up to 0.023, and by less than 0.005
    // at lags 1 to 5.
    const std::vector<double> first(drawn.begin(), drawn.begin() + 10000);
    double missFirst = 0, missAll = 0, missEarly = 0;
    for (std::size_t k = 1; k <= 30; ++k) {
        missFirst = std::max(missFirst, std::fabs(sampleAutocorrelation(first, k) - model[k - 1]));
        const double miss = std::fabs(sampleAutocorrelation(drawn, k) - model[k - 1]);
        missAll = std::max(missAll, miss);
        if (k <= 5) missEarly = std::max(missEarly, miss);
    }
    EXPECT_TRUE(roundsTo(missFirst, 0.042, 3));
    EXPECT_TRUE(roundsTo(missAll, 0.023, 3));
    EXPECT_LT(missEarly, 0.005);
    // Their mean is 2.635 against the model's 2.621.
    EXPECT_TRUE(roundsTo(meanOf(drawn), 2.635, 3));
    EXPECT_TRUE(roundsTo(summaryValue(job.file("BCpAug89ms.capp_summary.txt"), "mean"), 2.621, 3));
}

TEST(MainJobResults, KetrelFitsAMarkedMapOfOrderTwo) {
    REQUIRE_MAIN_JOB(job);
    // Two states and a matrix per class after D0: d0, d1 and d2.
    const std::string mmap = readFile(job.file("BCpAug89ms_classes.mmap.xml"));
    EXPECT_EQ(elementText(mmap, "states"), "2");
    for (const char* d : {"d0", "d1", "d2"}) EXPECT_EQ(numbersIn(elementText(mmap, d)).size(), 4u) << d;
    EXPECT_EQ(mmap.find("<d3>"), std::string::npos);
    // Its rows of D0 + D1 + D2 miss 0 by 0.61 % and 0.05 % of their
    // diagonal entries, within ketrel's 5 %.
    std::vector<std::vector<double>> d;
    for (const char* name : {"d0", "d1", "d2"}) d.push_back(numbersIn(elementText(mmap, name)));
    const double misses[] = {0.0061, 0.0005};
    for (unsigned row = 0; row < 2; ++row) {
        double sum = 0.0;
        for (const std::vector<double>& m : d) sum += m[2 * row] + m[2 * row + 1];
        EXPECT_TRUE(roundsTo(std::fabs(sum / d[0][3 * row]), misses[row], 4)) << "row " << row;
    }
}

TEST(MainJobResults, OutputReadmeNamesEveryFileOfTheFolder) {
    REQUIRE_MAIN_JOB(job);
    // The folder's README names each file in backquotes (besides a name
    // with a slash, outside the folder, and an option, which begins with
    // "-"): every name is a file there, every file there is named. Without
    // gnuplot the pictures are not drawn.
    const std::string readme = readFile(job.file("README.md"));
    EXPECT_EQ(readme, readFile(kExamples + "/../scripts/example-output-README.md"));
    std::set<std::string> named;
    for (std::string::size_type open = readme.find('`'); open != std::string::npos;
         open = readme.find('`', readme.find('`', open + 1) + 1)) {
        const std::string::size_type close = readme.find('`', open + 1);
        ASSERT_NE(close, std::string::npos) << "unmatched backquote at " << open;
        const std::string name = readme.substr(open + 1, close - open - 1);
        if (name.find('/') == std::string::npos && name[0] != '-') named.insert(name);
    }
    std::set<std::string> present = filesIn(job.file(""));
    if (!onSearchPath("gnuplot"))
        for (const char* picture : {"ac", "pdf", "cdf"})
            present.insert(std::string("BCpAug89ms.capp.plot.") + picture + ".pdf");
    EXPECT_EQ(named, present);
}

TEST(MainJobResults, StatisticFilesHoldWhatTheOutputReadmeSays) {
    REQUIRE_MAIN_JOB(job);
    // The moments of orders 1 to 5 and their reciprocals (each file a count
    // line, then the values).
    const std::vector<double> moments = vectorFile(job.file("BCpAug89ms.moments"));
    const std::vector<double> weights = vectorFile(job.file("BCpAug89ms.weights"));
    ASSERT_EQ(moments.size(), 5u);
    ASSERT_EQ(weights.size(), 5u);
    const std::vector<double> ms = traceValues(kExamples + "/BCpAug89ms.txt");
    for (std::size_t k = 0; k < 5; ++k) {
        double sum = 0;
        for (double v : ms) sum += std::pow(v, static_cast<double>(k + 1));
        const double m = sum / static_cast<double>(ms.size());
        EXPECT_NEAR(moments[k], m, 5e-6 * m) << k + 1;
        EXPECT_NEAR(weights[k], 1 / m, 5e-6 / m) << k + 1;
    }
    // The joint moments of successive values, E[X_t^i X_(t+1)^j] for i and j
    // of 1 to 10, a 10 by 10 matrix after its two counts, and their
    // reciprocals.
    const std::vector<double> joint = numbersIn(readFile(job.file("BCpAug89ms.jmoments")));
    const std::vector<double> jointWeights = numbersIn(readFile(job.file("BCpAug89ms.jweights")));
    ASSERT_EQ(joint.size(), 102u);
    ASSERT_EQ(jointWeights.size(), 102u);
    EXPECT_EQ(joint[0], 10);
    EXPECT_EQ(joint[1], 10);
    for (const auto& ij : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {3, 2}}) {
        SCOPED_TRACE(std::to_string(ij.first) + ", " + std::to_string(ij.second));
        double sum = 0;
        for (std::size_t t = 0; t + 1 < ms.size(); ++t)
            sum += std::pow(ms[t], ij.first) * std::pow(ms[t + 1], ij.second);
        const double m = sum / static_cast<double>(ms.size() - 1);
        const double entry = joint[2 + 10 * (ij.first - 1) + (ij.second - 1)];
        EXPECT_NEAR(entry, m, 5e-9 * m);
        EXPECT_NEAR(jointWeights[2 + 10 * (ij.first - 1) + (ij.second - 1)], 1 / entry, 5e-6 / entry);
    }
    // The autocorrelations' weights: 30, all 1.
    EXPECT_EQ(vectorFile(job.file("BCpAug89ms.aweights")), std::vector<double>(30, 1.0));
    // pallow's input has three phases.
    EXPECT_EQ(elementText(readFile(job.file("aph3.xml")), "states"), "3");
}

TEST(MainJobScript, TablesShowTheSummariesSideBySide) {
    REQUIRE_MAIN_JOB(job);
    // Each table is a header of the column names and one row per statistic,
    // its cells the numbers of the summaries as they print them (a CAPP
    // names its mean, variance and joint moment "mean", "variance" and
    // "JM(1, 1)", and its autocorrelations are those after "CAPP
    // Autocorrelation:"; what a summary lacks is "-").
    struct Column {
        std::string name, file, section;
    };
    // The cell text of a column: the text after "LABEL: " on the first line
    // that starts with one of the labels, tried in order, each looked for
    // after the section first and then from the top.
    const auto cell = [&](const Column& c, const std::vector<std::string>& labels) {
        const std::vector<std::string> lines = linesOf(readFile(job.file(c.file)));
        std::size_t from = 0;
        if (!c.section.empty()) from = std::find(lines.begin(), lines.end(), c.section) - lines.begin();
        for (const std::string& label : labels)
            for (std::size_t start : {from, std::size_t(0)})
                for (std::size_t i = start; i < lines.size(); ++i)
                    if (lines[i].compare(0, label.size() + 2, label + ": ") == 0)
                        return lines[i].substr(label.size() + 2);
        return std::string("-");
    };
    const std::vector<std::vector<std::string>> rows = {
        {"Moment 1", "mean"}, {"Moment 2"}, {"Moment 3"}, {"Variance", "variance"}, {"Joint moment 1, 1", "JM(1, 1)"},
        {"Autocorrelation at lag 1"}, {"Autocorrelation at lag 2"}, {"Autocorrelation at lag 5"},
        {"Autocorrelation at lag 10"}, {"Autocorrelation at lag 20"}, {"Autocorrelation at lag 30"}};
    // A row: its name left-aligned in 26 characters, then each cell after a
    // blank, right-aligned in 14.
    const auto row = [](const std::string& name, const std::vector<std::string>& cells) {
        std::string text = name + std::string(name.size() < 26 ? 26 - name.size() : 0, ' ');
        for (const std::string& v : cells) text += std::string(v.size() < 14 ? 15 - v.size() : 1, ' ') + v;
        return text + "\n";
    };
    const auto table = [&](const std::vector<Column>& columns) {
        std::vector<std::string> names;
        for (const Column& c : columns) names.push_back(c.name);
        std::string text = row("statistic", names);
        for (const std::vector<std::string>& labels : rows) {
            std::vector<std::string> cells;
            for (const Column& c : columns) cells.push_back(cell(c, labels));
            text += row(labels[0], cells);
        }
        return text;
    };
    const std::string mapTable = table({{"trace", "BCpAug89ms.summary.txt", ""}, {"MAP", "BCpAug89ms.map_summary.txt", ""}});
    const std::string cappTable = table({{"trace", "BCpAug89ms.summary.txt", ""},
                                         {"CAPP", "BCpAug89ms.capp_summary.txt", "CAPP Autocorrelation:"},
                                         {"synthetic", "BCpAug89ms.synthetic_summary.txt", ""}});
    const std::string& out = job.result().out;
    EXPECT_NE(out.find("== quillon: the fitted MAP next to the trace\n" + mapTable + "== orbelt"), std::string::npos)
        << out << "\nexpected:\n" << mapTable;
    EXPECT_NE(out.find("\n\n" + cappTable + "== pallow"), std::string::npos) << out << "\nexpected:\n" << cappTable;
    // The CAPP's own lag-1 autocorrelation, not its base process's.
    EXPECT_NE(cell({"CAPP", "BCpAug89ms.capp_summary.txt", "CAPP Autocorrelation:"}, {"Autocorrelation at lag 1"}),
              cell({"CAPP", "BCpAug89ms.capp_summary.txt", ""}, {"Autocorrelation at lag 1"}));
}
