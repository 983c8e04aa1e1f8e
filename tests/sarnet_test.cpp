// sarnet end to end: the built program run in a temporary folder on small XML
// distribution files; the drawn values are recomputed here from the reference
// MT19937 sequence (std::mt19937 seeded like init_genrand) and the variates'
// formulas, the settings block and the stop modes checked, the refusals, and
// the peak memory of a long run.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"
#include "tools_test_util.h"

using testutil::filesIn;
using testutil::kHintTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

std::string distFile(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n" + body + "</dist>\n</tarvex>\n";
}

std::string uniformFile(double a, double b) {
    std::ostringstream s;
    s << "<uniformdist>\n<a>" << a << "</a>\n<b>" << b << "</b>\n</uniformdist>\n";
    return distFile(s.str());
}

// The generator's uniforms: the 32-bit output divided by 2^32 - 1.
double uniform01(std::mt19937& g) { return static_cast<double>(g()) / 4294967295.0; }

// uniform(a, b): a + (b - a) U.
std::vector<double> uniformDraws(unsigned seed, unsigned n, double a, double b) {
    std::mt19937 g(seed);
    std::vector<double> x;
    for (unsigned i = 0; i < n; ++i) x.push_back(a + (b - a) * uniform01(g));
    return x;
}

// Exponential with the given mean: -mean ln U, drawing again for U = 0;
// drawn until the running sum reaches `time`, and at least `count` values.
std::vector<double> exponentialDraws(unsigned seed, double mean, unsigned count, double time) {
    std::mt19937 g(seed);
    std::vector<double> x;
    double sum = 0;
    while (x.size() < count || sum < time) {
        double u;
        do u = uniform01(g);
        while (u == 0.0);
        x.push_back((-1.0 / (1.0 / mean)) * std::log(u));
        sum += x.back();
    }
    return x;
}

// The trace file of the values: one per line in the stream's default notation.
std::string traceText(const std::vector<double>& x, bool countLine) {
    std::ostringstream s;
    if (countLine) s << x.size() << "\n";
    for (double v : x) s << v << "\n";
    return s.str();
}

std::string settings(unsigned seed, int stop, const std::string& time, unsigned observations, int traceFormat,
                     const std::string& trace) {
    return "Parameter file loaded.\nSeed: " + std::to_string(seed) + "\nstop: " + std::to_string(stop) +
           "\ntime: " + time + "\nobservations: " + std::to_string(observations) +
           "\ntraceFormat: " + std::to_string(traceFormat) + "\ntrace: " + trace + "\n\n";
}

bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace

TEST(SarnetReference, FirstOutputsOfTheGenerator) {
    // The first outputs of MT19937 after init_genrand(5489), as published
    // with the reference implementation, pin std::mt19937 to that sequence.
    std::mt19937 g(5489u);
    EXPECT_EQ(g(), 3499211612u);
    EXPECT_EQ(g(), 581869302u);
    EXPECT_EQ(g(), 3890346734u);
}

TEST(Sarnet, ThousandValuesWithSeed13ByDefault) {
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(2, 5));
    const testutil::RunResult r = runProgram("sarnet", {"-paramfile=u.xml", "-trace=out.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(startsWith(r.out, settings(13, 1, "10000", 1000, 0, "out.txt"))) << r.out.substr(0, 300);
    // No count line; 1000 values of 2 + 3 U.
    EXPECT_EQ(readFile(dir.file("out.txt")), traceText(uniformDraws(13, 1000, 2, 5), false));
    // Then the model's summary and the drawn trace's.
    EXPECT_NE(r.out.find("distribution = uniform\n"), std::string::npos);
    EXPECT_NE(r.out.find("Trace statistics: \n"), std::string::npos);
    EXPECT_NE(r.out.find("Number of elements: 1000\n"), std::string::npos);
}

struct CountCase {
    const char* name;
    std::vector<std::string> args;
    unsigned seed;
    bool countLine;
};

class SarnetCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(SarnetCount, DrawsTheObservationsFromTheSeed) {
    const CountCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(0, 1));
    const testutil::RunResult r = runProgram("sarnet", c.args, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("t.txt")), traceText(uniformDraws(c.seed, 5, 0, 1), c.countLine));
    EXPECT_TRUE(startsWith(r.out, settings(c.seed, 1, "10000", 5, c.countLine ? 1 : 0, "t.txt"))) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SarnetCount,
    ::testing::Values(
        CountCase{"seed_7", {"-paramfile=u.xml", "-trace=t.txt", "-seed=7", "-observations=5"}, 7, false},
        // "model" names the file when "paramfile" is absent.
        CountCase{"model_key", {"-model=u.xml", "-trace=t.txt", "-observations=5"}, 13, false},
        // The seeds of the generator reach 2^32 - 1 (not clamped to the
        // largest int), and 0.
        CountCase{"largest_seed", {"-paramfile=u.xml", "-trace=t.txt", "-seed=4294967295", "-observations=5"},
                  4294967295u, false},
        CountCase{"seed_0", {"-paramfile=u.xml", "-trace=t.txt", "-seed=0", "-observations=5"}, 0, false},
        CountCase{"count_line", {"-paramfile=u.xml", "-trace=t.txt", "-observations=5", "-traceFormat=1"}, 13, true},
        // 0 leaves the count line out, as no "traceFormat" does.
        CountCase{"trace_format_0", {"-paramfile=u.xml", "-trace=t.txt", "-observations=5", "-traceFormat=0"}, 13,
                  false}),
    testutil::CaseName());

struct TimeCase {
    const char* name;
    std::vector<std::string> args;
    int stop;
    const char* time;
    unsigned observations;
    double horizon;
};

class SarnetTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SarnetTime, DrawsUntilTheLimitsAreReached) {
    const TimeCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("e.xml"), distFile("<expodist>\n<mean>2</mean>\n</expodist>\n"));
    const testutil::RunResult r = runProgram("sarnet", c.args, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(startsWith(r.out, settings(3, c.stop, c.time, c.observations, 0, "t.txt"))) << r.out;
    const unsigned count = c.stop == 2 ? 0 : c.observations;
    const std::vector<double> x = exponentialDraws(3, 2.0, count, c.horizon);
    EXPECT_EQ(readFile(dir.file("t.txt")), traceText(x, false));
    if (c.stop == 2) {
        // The last value brings the sum to the time, the ones before do not.
        double sum = 0;
        for (std::size_t i = 0; i + 1 < x.size(); ++i) sum += x[i];
        EXPECT_LT(sum, c.horizon);
        EXPECT_GE(sum + x.back(), c.horizon);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SarnetTime,
    ::testing::Values(TimeCase{"time_only", {"-paramfile=e.xml", "-trace=t.txt", "-seed=3", "-time=50"}, 2, "50",
                               1000, 50},
                      // Both limits: the count decides here (100 values of mean 2
                      // pass 50 long before) ...
                      TimeCase{"both_count_longer",
                               {"-paramfile=e.xml", "-trace=t.txt", "-seed=3", "-time=50", "-observations=100"},
                               0,
                               "50",
                               100,
                               50},
                      // A time of 0 beside a count leaves the count to decide.
                      TimeCase{"both_time_zero",
                               {"-paramfile=e.xml", "-trace=t.txt", "-seed=3", "-time=0", "-observations=4"},
                               0,
                               "0",
                               4,
                               0},
                      // ... and the time here.
                      TimeCase{"both_time_longer",
                               {"-paramfile=e.xml", "-trace=t.txt", "-seed=3", "-time=60.5", "-observations=2"},
                               0,
                               "60.5",
                               2,
                               60.5}),
    testutil::CaseName());

TEST(Sarnet, WithoutTraceNamePrintsTheSettingsAndTheHelp) {
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(0, 1));
    const testutil::RunResult help = runProgram("sarnet", {"--help"}, dir.path());
    const testutil::RunResult r = runProgram("sarnet", {"-paramfile=u.xml", "-observations=5"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, settings(13, 1, "10000", 5, 0, "") + help.out);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"u.xml"}));
    // The model file is read all the same: a missing one fails.
    const testutil::RunResult missing = runProgram("sarnet", {"-paramfile=none.xml"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(printedError(missing.out, "conf", "Cannot open file.", kHintTail));
}

TEST(Sarnet, Help) {
    testutil::expectHelp("sarnet", {{}, {"--help"}, {"-h"}, {"-paramfile=none.xml", "-trace=t.txt", "-h"}},
                         {"-paramfile=", "-model=", "-trace=", "-observations=", "-time=", "-seed=", "-traceFormat=",
                          "100000000", "4294967295"});
}

TEST(Sarnet, UnknownOptionsAreNamedAndTheRunGoesOn) {
    // "-map" is no key of sarnet (the model comes from -paramfile or -model).
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(0, 1));
    const testutil::RunResult r =
        runProgram("sarnet", {"-paramfile=u.xml", "-map=u.xml", "-trace=t.txt", "-observatons=9", "-observations=5"},
                   dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(startsWith(r.out, "Warning: Ignoring the unknown option -map.\n"
                                  "Warning: Ignoring the unknown option -observatons.\n" +
                                      settings(13, 1, "10000", 5, 0, "t.txt")))
        << r.out;
    EXPECT_EQ(readFile(dir.file("t.txt")), traceText(uniformDraws(13, 5, 0, 1), false));
}

TEST(Sarnet, ARepeatedOptionKeepsItsFirstValueAndEveryValueIsChecked) {
    // The first -observations decides (10 values drawn, not 7), and a warning
    // line says so before the settings.
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(0, 1));
    const testutil::RunResult r =
        runProgram("sarnet", {"-paramfile=u.xml", "-trace=t.txt", "-observations=10", "-Observations=7"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(startsWith(r.out, "Warning: The option -observations is given twice; the first value, '10', is used.\n" +
                                      settings(13, 1, "10000", 10, 0, "t.txt")))
        << r.out;
    EXPECT_EQ(readFile(dir.file("t.txt")), traceText(uniformDraws(13, 10, 0, 1), false));

    // A malformed value that is not used is refused all the same, before
    // anything is drawn.
    TempDir other;
    writeFile(other.file("u.xml"), uniformFile(0, 1));
    const testutil::RunResult bad =
        runProgram("sarnet", {"-paramfile=u.xml", "-trace=t.txt", "-observations=10", "-observations=1e5"}, other.path());
    EXPECT_EQ(bad.status, 1);
    const std::string warning = "Warning: The option -observations is given twice; the first value, '10', is used.\n";
    ASSERT_TRUE(startsWith(bad.out, warning)) << bad.out;
    EXPECT_TRUE(printedError(bad.out.substr(warning.size()), "frontend",
                             "-observations must be a whole number, not '1e5'.", kHintTail));
    EXPECT_EQ(filesIn(other.path()), (std::set<std::string>{"u.xml"}));
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* module;
    const char* message;
    bool settingsFirst;       // whether the settings block stands before the error
    const char* before = "";  // the lines before the error (or before the settings block)
};

class SarnetFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SarnetFailure, PrintsErrorWithHintWritesNothingAndFails) {
    const FailureCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(0, 1));
    writeFile(dir.file("zero.xml"), uniformFile(0, 0));
    writeFile(dir.file("normal.xml"), distFile("<normaldist>\n<mean>0</mean>\n<std>1</std>\n</normaldist>\n"));
    writeFile(dir.file("text.txt"), "model = distribution\ndistribution = uniform\n");
    // An ARTA model whose Weibull marginal (shape 0.1) the correlation map
    // refuses: its summary cannot be formed.
    writeFile(dir.file("arta.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<arta>\n<arima>\n<arcount>1</arcount>\n<ar>0.5</ar>\n"
              "<macount>0</macount>\n<d>0</d>\n<mean>0</mean>\n<variance>0.75</variance>\n</arima>\n<dist>\n"
              "<weibulldist>\n<shape>0.1</shape>\n<scale>1</scale>\n</weibulldist>\n</dist>\n</arta>\n</tarvex>\n");
    // A phase-type distribution whose initial probabilities sum to 2.7, and
    // a MAP whose row of D0 + D1 sums to -0.5: neither is what it claims.
    writeFile(dir.file("bad_ph.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1\n0 -2\n</d0>\n<pi>1.7 1</pi>\n"
              "</ph>\n</tarvex>\n");
    writeFile(dir.file("bad_map.xml"),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>1</states>\n<d0>-2\n</d0>\n<d1>1.5\n</d1>\n</map>\n"
              "</tarvex>\n");
    const std::set<std::string> before = filesIn(dir.path());
    const testutil::RunResult r = runProgram("sarnet", c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string head = c.before;
    ASSERT_TRUE(startsWith(r.out, head)) << r.out;
    const std::string rest = r.out.substr(head.size());
    EXPECT_TRUE(printedError(rest, c.module, c.message, kHintTail, !c.settingsFirst));
    EXPECT_EQ(startsWith(rest, "Parameter file loaded.\n"), c.settingsFirst);
    EXPECT_EQ(filesIn(dir.path()), before);
}

const char* const kTimeNotPositive = "The time to draw must be greater than 0.";
const char* const kNoProgress = "Simulation does not advance towards the time horizon.";

INSTANTIATE_TEST_SUITE_P(
    Errors, SarnetFailure,
    ::testing::Values(
        // Other kind keys are not looked at (and named as unknown options).
        FailureCase{"no_model", {"-map=u.xml", "-trace=t.txt"}, "main_sarnet", "Unknown model type.", false,
                    "Warning: Ignoring the unknown option -map.\n"},
        FailureCase{"zero_observations", {"-paramfile=u.xml", "-trace=t.txt", "-observations=0"}, "frontend",
                    "-observations must be from 1 to 100000000, not '0'.", false},
        FailureCase{"negative_observations", {"-paramfile=u.xml", "-trace=t.txt", "-observations=-3"},
                    "frontend", "-observations must be from 1 to 100000000, not '-3'.", false},
        FailureCase{"text_observations", {"-paramfile=u.xml", "-trace=t.txt", "-observations=all"}, "frontend",
                    "-observations must be a whole number, not 'all'.", false},
        FailureCase{"observations_with_letters", {"-paramfile=u.xml", "-trace=t.txt", "-observations=12x"},
                    "frontend", "-observations must be a whole number, not '12x'.", false},
        FailureCase{"observations_beyond_the_bound", {"-paramfile=u.xml", "-trace=t.txt", "-observations=100000001"},
                    "frontend", "-observations must be from 1 to 100000000, not '100000001'.", false},
        FailureCase{"text_seed", {"-paramfile=u.xml", "-trace=t.txt", "-seed=abc"}, "frontend",
                    "-seed must be a whole number, not 'abc'.", false},
        FailureCase{"fractional_seed", {"-paramfile=u.xml", "-trace=t.txt", "-seed=1.5"}, "frontend",
                    "-seed must be a whole number, not '1.5'.", false},
        FailureCase{"negative_seed", {"-paramfile=u.xml", "-trace=t.txt", "-seed=-1"}, "frontend",
                    "-seed must be from 0 to 4294967295, not '-1'.", false},
        FailureCase{"seed_beyond_the_generator", {"-paramfile=u.xml", "-trace=t.txt", "-seed=4294967296"}, "frontend",
                    "-seed must be from 0 to 4294967295, not '4294967296'.", false},
        FailureCase{"text_time", {"-paramfile=u.xml", "-trace=t.txt", "-time=soon"}, "frontend",
                    "-time must be a number, not 'soon'.", false},
        FailureCase{"infinite_time", {"-paramfile=u.xml", "-trace=t.txt", "-time=inf"}, "frontend",
                    "-time must be a number, not 'inf'.", false},
        FailureCase{"time_beyond_double", {"-paramfile=u.xml", "-trace=t.txt", "-time=1e999"}, "frontend",
                    "-time must be a finite number, not '1e999'.", false},
        // "traceFormat" is a switch: 0 or 1 only, refused before the model is
        // read.
        FailureCase{"text_trace_format", {"-paramfile=u.xml", "-trace=t.txt", "-traceFormat=yes"}, "frontend",
                    "-traceFormat must be 0 or 1, not 'yes'.", false},
        FailureCase{"trace_format_2", {"-paramfile=none.xml", "-trace=t.txt", "-traceFormat=2"}, "frontend",
                    "-traceFormat must be 0 or 1, not '2'.", false},
        FailureCase{"trace_format_7", {"-paramfile=none.xml", "-trace=t.txt", "-traceFormat=7"}, "frontend",
                    "-traceFormat must be 0 or 1, not '7'.", false},
        FailureCase{"trace_format_plus_1", {"-paramfile=u.xml", "-trace=t.txt", "-traceFormat=+1"}, "frontend",
                    "-traceFormat must be 0 or 1, not '+1'.", false},
        // A model that fails its own validity test draws nothing.
        FailureCase{"invalid_ph", {"-paramfile=bad_ph.xml", "-trace=t.txt"}, "main_sarnet",
                    "The model is not a valid phase-type distribution; no trace is drawn from it.", false},
        FailureCase{"invalid_map", {"-model=bad_map.xml", "-trace=t.txt", "-observations=5"}, "main_sarnet",
                    "The model is not a valid MAP; no trace is drawn from it.", false},
        // Refused before the model is read: the missing file is not reported.
        FailureCase{"refused_before_reading", {"-paramfile=none.xml", "-trace=t.txt", "-observations=0"},
                    "frontend", "-observations must be from 1 to 100000000, not '0'.", false},
        // A time alone that is reached before the first value (an empty
        // trace) is refused before the model is read.
        FailureCase{"time_zero_alone", {"-paramfile=none.xml", "-trace=t.txt", "-time=0"}, "main_sarnet",
                    kTimeNotPositive, false},
        FailureCase{"time_negative_alone", {"-paramfile=u.xml", "-trace=t.txt", "-time=-5"}, "main_sarnet",
                    kTimeNotPositive, false},
        FailureCase{"text_model", {"-paramfile=text.txt", "-trace=t.txt"}, "conf", "XML parse error.", false},
        // Values that never bring the running sum to the time: zeros, and
        // zero-mean values that swing it up and down.
        FailureCase{"uniform_zero_time", {"-paramfile=zero.xml", "-trace=t.txt", "-time=1"}, "process", kNoProgress,
                    true},
        FailureCase{"zero_mean_normal_time", {"-paramfile=normal.xml", "-trace=t.txt", "-time=10000"}, "process",
                    kNoProgress, true},
        FailureCase{"zero_mean_normal_both", {"-paramfile=normal.xml", "-trace=t.txt", "-time=10000", "-observations=5"},
                    "process", kNoProgress, true},
        // A model whose summary cannot be formed writes no trace.
        FailureCase{"arta_marginal_the_map_refuses", {"-paramfile=arta.xml", "-trace=t.txt", "-observations=5"}, "arta",
                    "The ARTA map takes a Weibull marginal of shape 0.15 or more: the integrals of a heavier tail do "
                    "not settle.",
                    true},
        FailureCase{"unwritable_trace", {"-paramfile=u.xml", "-trace=nofolder/t.txt"}, "misc_file",
                    "Cannot write the file \"nofolder/t.txt\": the folder does not exist.", false}),
    testutil::CaseName());

TEST(Sarnet, ATraceNamedAfterStandardOutputFollowsWhatWasPrinted) {
    // Standard output on all.txt (as "> all.txt"): a trace file that is the
    // file behind standard output, by any of its names, is written into it
    // in place, after the settings block and before the summaries, so that
    // all.txt holds what a run with a trace file of its own prints, with the
    // trace where it was drawn. Nothing is renamed over all.txt, and no other
    // file is left.
    TempDir reference;
    writeFile(reference.file("u.xml"), uniformFile(0, 1));
    const testutil::RunResult own =
        runProgram("sarnet", {"-paramfile=u.xml", "-trace=t.txt", "-observations=5"}, reference.path());
    ASSERT_EQ(own.status, 0);
    const std::string trace = readFile(reference.file("t.txt"));
    ASSERT_EQ(trace, traceText(uniformDraws(13, 5, 0, 1), false));
    const std::string blockEnd = "trace: t.txt\n\n";
    const std::string::size_type at = own.out.find(blockEnd);
    ASSERT_NE(at, std::string::npos) << own.out;
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "all.txt"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeFile(dir.file("u.xml"), uniformFile(0, 1));
        const testutil::RunResult r = testutil::runProgramWithStdout(
            "sarnet", {"-paramfile=u.xml", "-trace=" + name, "-observations=5"}, dir.path(), dir.file("all.txt"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(dir.file("all.txt")),
                  own.out.substr(0, at) + "trace: " + name + "\n\n" + trace + own.out.substr(at + blockEnd.size()));
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"u.xml", "all.txt"}));
    }
}

namespace {

// The mean of y and its standard error from the means of `batches` equal
// batches (the values are correlated, so the spread of whole batches is
// taken rather than that of the values).
std::pair<double, double> batchMean(const std::vector<double>& y, std::size_t batches) {
    const std::size_t size = y.size() / batches;
    std::vector<double> means(batches, 0.0);
    double total = 0.0;
    for (std::size_t b = 0; b < batches; ++b) {
        for (std::size_t i = b * size; i < (b + 1) * size; ++i) means[b] += y[i];
        means[b] /= static_cast<double>(size);
        total += means[b];
    }
    const double mean = total / static_cast<double>(batches);
    double squares = 0.0;
    for (double m : means) squares += (m - mean) * (m - mean);
    return std::make_pair(mean, std::sqrt(squares / static_cast<double>(batches - 1) / static_cast<double>(batches)));
}

// A run of sarnet with the largest resident set it had (in bytes), as the
// kernel reports it for that child alone when it is reaped (wait4).
struct PeakRun {
    int status = -1;  // exit status 0..255, -1 when it did not exit normally
    double peakBytes = 0;
};

// Runs sarnet in `cwd` with standard input from /dev/null and standard output
// and error discarded.
PeakRun runForPeak(const std::vector<std::string>& args, const std::string& cwd) {
    const pid_t pid = testutil::detail::forkFlushed();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr) ||
            !std::freopen("/dev/null", "r", stdin))
            _exit(127);
        testutil::detail::execProgram(testutil::detail::programPath("sarnet"), args);
    }
    PeakRun r;
    int wstatus = 0;
    struct rusage usage = {};
    if (wait4(pid, &wstatus, 0, &usage) != pid) return r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.peakBytes = 1024.0 * static_cast<double>(usage.ru_maxrss);  // kilobytes on Linux
    return r;
}

}  // namespace

// A type-2 CHEP read from a file (the shipped CHEP example with
// <type>2</type>): sarnet draws from it and prints its summary, whose lag-1
// joint moment E[X_t X_(t+1)] the drawn values bear out: the sample means of
// X_t and of X_t X_(t+1) lie within five standard errors of the printed mean
// (0.875: 0.25 * 2 + 0.75 * 0.5) and JM(1, 1).
TEST(Sarnet, DrawsFromAType2Chep) {
    std::string model = readFile(std::string(TARVEX_EXAMPLES) + "/formats/chep.xml");
    model.insert(model.find("</chep>"), "<type>2</type>\n");
    TempDir dir;
    writeFile(dir.file("chep2.xml"), model);
    const testutil::RunResult r =
        runProgram("sarnet", {"-paramfile=chep2.xml", "-trace=t.txt", "-observations=50000"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string head = settings(13, 1, "10000", 50000, 0, "t.txt") + "CHEP statistics:\nType: 2\n";
    EXPECT_TRUE(startsWith(r.out, head)) << r.out;
    const std::string jmHead = "\nJM(0, 0): 1\nJM(0, 1): 0.875\nJM(1, 0): 0.875\nJM(1, 1): ";
    const std::string::size_type jm = r.out.find(jmHead);
    ASSERT_NE(jm, std::string::npos) << r.out;
    const double printed = std::stod(r.out.substr(jm + jmHead.size()));
    EXPECT_NE(r.out.find("JM(i, j) of orders above 1: not available for a type-2 CHEP.\n"), std::string::npos);

    std::istringstream lines(readFile(dir.file("t.txt")));
    std::vector<double> x;
    for (std::string line; std::getline(lines, line);) x.push_back(std::stod(line));
    ASSERT_EQ(x.size(), 50000u);
    for (double v : x) ASSERT_GT(v, 0.0);
    std::vector<double> products(x.size() - 1);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) products[i] = x[i] * x[i + 1];
    const std::pair<double, double> mean = batchMean(x, 50);
    const std::pair<double, double> joint = batchMean(products, 50);
    EXPECT_NEAR(mean.first, 0.875, 5 * mean.second);
    EXPECT_NEAR(joint.first, printed, 5 * joint.second);
    // The uncorrelated value mean^2 lies far outside.
    EXPECT_GT(std::fabs(joint.first - 0.875 * 0.875), 10 * joint.second);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"chep2.xml", "t.txt"}));
}

TEST(Sarnet, ACountOfValuesIsHeldOnceInMemory) {
    // 1,000,000 values are 8 MB of doubles. The run may take at most 1.5
    // times that beyond the program's own footprint, measured here as the
    // peak of the same run drawing one value (about 4 MB): so the values are
    // neither copied nor held once more as the text of the file, either of
    // which alone would break the bound.
    if (testutil::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's shadow memory changes the figures";
    TempDir dir;
    writeFile(dir.file("u.xml"), uniformFile(0, 1));
    const unsigned n = 1000000;
    const PeakRun base = runForPeak({"-paramfile=u.xml", "-trace=one.txt", "-observations=1"}, dir.path());
    const PeakRun run = runForPeak({"-paramfile=u.xml", "-trace=t.txt", "-observations=" + std::to_string(n)}, dir.path());
    ASSERT_EQ(base.status, 0);
    ASSERT_EQ(run.status, 0);
    const double valueBytes = 8.0 * n;
    EXPECT_LE(run.peakBytes, base.peakBytes + 1.5 * valueBytes)
        << "peak " << run.peakBytes << " bytes, footprint " << base.peakBytes << " bytes";
    // The file holds every value, one a line: the first and the last are the
    // generator's first and 1,000,000th uniform.
    const std::string text = readFile(dir.file("t.txt"));
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, n);
    std::mt19937 g(13);
    const double first = uniform01(g);
    g.discard(n - 2);
    const double last = uniform01(g);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), traceText({first}, false));
    const std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    EXPECT_EQ(text.substr(lastStart), traceText({last}, false));
}
