// End-to-end tests of Keldrun, the fit of an acyclic phase-type distribution
// (APH) in series form to moments: the built program runs in a temporary
// folder; its standard output, exit status and files are compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>
#include <sys/stat.h>

#include "program_test_util.h"
#include "test_util.h"
#include "basic_io.h"
#include "tools_test_util.h"
#include "vok_fit.h"

namespace {

using testutil::fmt;
using testutil::readFile;
using testutil::runProgram;
using testutil::seriesMoments;
using testutil::TempDir;
using testutil::writeFile;

const char* const kProgram = "Keldrun";

std::string runLine(const std::string& prefix, int n, int iter, const char* eps, const char* time,
                    int seed) {
    return "Run Keldrun for model " + prefix + " with " + std::to_string(n) + " states " +
           std::to_string(iter) + " iter " + eps + " epsilon " + time + " time " +
           std::to_string(seed) + " seed\n";
}

const std::string kStop = "STOP EXECUTION\n";
const std::string kGenerator = "Initialized generator type: mt19937\n";
const std::string kMethods = "Used the optimization methods: global pi+lambda one step lambda + nnls pi \n";
const std::string kRule74 = std::string(74, '=') + "\n";

// The processor time used is not reproducible; it is blanked out.
std::string blankTime(const std::string& out) {
    return std::regex_replace(out, std::regex("\\(time used [^ ]+ sec\\)"), "(time used T sec)");
}

// A written vector file: a count, then that many values.
std::vector<double> readVector(const std::string& path) {
    std::istringstream in(readFile(path));
    int n = 0;
    in >> n;
    std::vector<double> v(n > 0 ? n : 0);
    for (double& x : v) in >> x;
    return v;
}

TEST(Keldrun, UsageWithoutArguments) {
    TempDir dir;
    auto r = runProgram(kProgram, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Call: Keldrun <pr\xc3\xa4" "fix> [states] [iter] [eps] [time] [seed]\n");
}

TEST(Keldrun, ExponentialAsThreePhasesNeedsNoFitting) {
    // Exp(1) has moments 1, 2, 6. One rate 1 completed by doubling gives rates
    // 1, 2, 4 with probabilities 0.375, 0.375, 0.25, an exact representation in
    // binary arithmetic, so the error is exactly 0 and no step runs (iter 0).
    TempDir dir;
    writeFile(dir.file("e.moments"), "# moments of Exp(1)\n3\n1\n2\n6\n");
    writeFile(dir.file("e.pi_in"), "1\n1.0\n");
    writeFile(dir.file("e.lambda_in"), "1 # one rate\n1.0\n");
    auto r = runProgram(kProgram, {"e", "3", "0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string expected =
        runLine("e", 3, 0, "1.000e-01", "1.000e+01", 7) + kGenerator +
        "No weights available choose unit vector\n"
        "Read vector pi from file\n"
        "Read vector lambda from file\n"
        "Initial evaluation of function 0.00000e+00\n"
        "Iteration 0 best val 0.000e+00 (time used T sec)\n"
        "\nParameters of the fitted APH distribution of order 3\n"
        "================================\n"
        "      pi       |   lambda\n"
        "================================\n"
        "3.75000000e-01 | 1.00000000e+00\n"
        "3.75000000e-01 | 2.00000000e+00\n"
        "2.50000000e-01 | 4.00000000e+00\n"
        "================================\n\n"
        "Moments Required | Moments Reached  | Weighted Squared Difference | Ratio\n" +
        kRule74 +
        " 1.00000000e+00  |  1.00000000e+00  | (0.000e+00) | 1.000e+00\n"
        " 2.00000000e+00  |  2.00000000e+00  | (0.000e+00) | 1.000e+00\n"
        " 6.00000000e+00  |  6.00000000e+00  | (0.000e+00) | 1.000e+00\n" +
        kRule74 + "\n" + kMethods;
    EXPECT_EQ(blankTime(r.out), expected);
    EXPECT_EQ(readFile(dir.file("e.lambda_out")),
              "3\n1.000000000000e+00\n2.000000000000e+00\n4.000000000000e+00\n");
    EXPECT_EQ(readFile(dir.file("e.pi_out")),
              "3\n3.750000000000e-01\n3.750000000000e-01\n2.500000000000e-01\n");
    EXPECT_EQ(readFile(dir.file("e.d0_out")),
              "1\n\n0\n3\n\n"
              "1  -1.000000000000e+00\n1 1.000000000000e+00\n"
              "1  -2.000000000000e+00\n2 2.000000000000e+00\n"
              "0  -4.000000000000e+00\n");
}

TEST(Keldrun, CrlfInputFilesReadAsLfOnes) {
    // The moments, weights and start vectors with comments, saved with CRLF
    // line ends, give the output and the files of the same files with LF
    // ends (a comment after a CRLF line end used to stop the reading).
    const std::vector<std::pair<std::string, std::string> > inputs = {
        {".moments", "# moments of Exp(1)\n3\n# first\n1\n2\n6\n"},
        {".weights", "3\n1\n# second\n1\n1\n"},
        {".pi_in", "1\n# start\n1.0\n"},
        {".lambda_in", "1 # one rate\n1.0\n"},
    };
    TempDir dir;
    for (const auto& in : inputs) {
        writeFile(dir.file("lf" + in.first), in.second);
        writeFile(dir.file("crlf" + in.first), testutil::withCrlf(in.second));
    }
    auto lf = runProgram(kProgram, {"lf", "3", "0"}, dir.path());
    auto crlf = runProgram(kProgram, {"crlf", "3", "0"}, dir.path());
    ASSERT_EQ(lf.status, 0) << lf.out;
    EXPECT_EQ(crlf.status, 0) << crlf.out;
    EXPECT_NE(crlf.out.find("Read weights from file\n"), std::string::npos);
    EXPECT_EQ(blankTime(crlf.out), std::regex_replace(blankTime(lf.out), std::regex("model lf "), "model crlf "));
    for (const char* out : {".lambda_out", ".pi_out", ".d0_out"})
        EXPECT_EQ(readFile(dir.file(std::string("crlf") + out)), readFile(dir.file(std::string("lf") + out))) << out;
}

TEST(Keldrun, OnePhaseMatrixAndWeightsFromFile) {
    // Rate 0.5, moments 2 and 8 of Exp(1/2); weights file read; time limit 0
    // means no cycle runs.
    TempDir dir;
    writeFile(dir.file("o.moments"), "2 2 8");
    writeFile(dir.file("o.weights"), "2\n1 3\n");
    writeFile(dir.file("o.pi_in"), "1 1");
    writeFile(dir.file("o.lambda_in"), "1 0.5");
    auto r = runProgram(kProgram, {"o", "1", "100", "0.1", "0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Read weights from file\n"), std::string::npos);
    EXPECT_NE(r.out.find("Iteration 0 best val 0.000e+00"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("o.d0_out")), "1\n\n0\n1\n\n0  -5.000000000000e-01\n");
}

TEST(Keldrun, WeightsAreDividedByTheirMomentsInTheErrorAndTable) {
    // One phase of rate 1 reaches the moments 1 and 2. Targets 2 and 4 with
    // weights 3 and 5 give w = 3/2 and 5/4, so the terms are
    // ((2 - 1) 3/2)^2 = 2.25 and ((4 - 2) 5/4)^2 = 6.25, sum 8.5; ratios 1/2.
    TempDir dir;
    writeFile(dir.file("w.moments"), "2 2 4");
    writeFile(dir.file("w.weights"), "2 3 5");
    writeFile(dir.file("w.pi_in"), "1 1");
    writeFile(dir.file("w.lambda_in"), "1 1");
    auto r = runProgram(kProgram, {"w", "1", "0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string expected =
        runLine("w", 1, 0, "1.000e-01", "1.000e+01", 7) + kGenerator +
        "Read weights from file\n"
        "Read vector pi from file\n"
        "Read vector lambda from file\n"
        "Initial evaluation of function 8.50000e+00\n"
        "Iteration 0 best val 8.500e+00 (time used T sec)\n"
        "\nParameters of the fitted APH distribution of order 1\n"
        "================================\n"
        "      pi       |   lambda\n"
        "================================\n"
        "1.00000000e+00 | 1.00000000e+00\n"
        "================================\n\n"
        "Moments Required | Moments Reached  | Weighted Squared Difference | Ratio\n" +
        kRule74 +
        " 2.00000000e+00  |  1.00000000e+00  | (2.250e+00) | 5.000e-01\n"
        " 4.00000000e+00  |  2.00000000e+00  | (6.250e+00) | 5.000e-01\n" +
        kRule74 + "\n" + kMethods;
    EXPECT_EQ(blankTime(r.out), expected);
}

TEST(Keldrun, StartVectorsLongerOrShorterThanTheOrder) {
    // pi_in holds 3 values for n = 2: the first two (0.5, 0.25) are kept and
    // scaled to sum 1, giving 2/3 and 1/3. A short pi_in (0.5 for n = 2) is
    // filled with 0 and scaled to (1, 0).
    TempDir dir;
    writeFile(dir.file("p.moments"), "1 1");
    writeFile(dir.file("p.pi_in"), "3 0.5 0.25 0.25");
    writeFile(dir.file("p.lambda_in"), "2 1 3 7");
    auto r = runProgram(kProgram, {"p", "2", "0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("p.pi_out")), "2\n" + fmt("%.12e\n", 0.5 / 0.75) + fmt("%.12e\n", 0.25 / 0.75));
    EXPECT_EQ(readFile(dir.file("p.lambda_out")), "2\n1.000000000000e+00\n3.000000000000e+00\n");
    writeFile(dir.file("p.pi_in"), "1 0.5");
    r = runProgram(kProgram, {"p", "2", "0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("p.pi_out")), "2\n1.000000000000e+00\n0.000000000000e+00\n");
}

TEST(Keldrun, RandomStartFollowsTheSeedInDrawOrder) {
    // Expected start from the same generator: pi_0..pi_{n-1} drawn first, then
    // lambda_{n-1} = u n / mu_1 and lambda_i = u lambda_{i+1} downwards; pi is
    // then scaled to sum 1. GSL_RNG_SEED must not change the draws.
    const int n = 3, seed = 11;
    const double mu1 = 2.0;
    gsl_rng* rng = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(rng, seed);
    std::vector<double> pi(n), lambda(n);
    double sum = 0.0;
    for (double& p : pi) sum += (p = gsl_rng_uniform_pos(rng));
    lambda[n - 1] = gsl_rng_uniform_pos(rng) * n / mu1;
    for (int i = n - 2; i >= 0; --i) lambda[i] = gsl_rng_uniform_pos(rng) * lambda[i + 1];
    gsl_rng_free(rng);
    std::string piText = "3\n", lambdaText = "3\n";
    for (int i = 0; i < n; ++i) {
        piText += fmt("%.12e\n", pi[i] / sum);
        lambdaText += fmt("%.12e\n", lambda[i]);
    }
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{}, std::vector<std::string>{"GSL_RNG_SEED=12345"}}) {
        TempDir dir;
        writeFile(dir.file("r.moments"), "2 2 6");
        auto r = runProgram(kProgram, {"r", "3", "0", "0.1", "10", "11"}, dir.path(), env);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("No weights available choose unit vector\nSet random values for pi\n"
                             "Set random values for lambda\n"),
                  std::string::npos);
        EXPECT_EQ(readFile(dir.file("r.pi_out")), piText);
        EXPECT_EQ(readFile(dir.file("r.lambda_out")), lambdaText);
    }
}

TEST(Keldrun, GeneratorTypeFromEnvironment) {
    TempDir dir;
    writeFile(dir.file("g.moments"), "1 1");
    auto r = runProgram(kProgram, {"g", "1", "0"}, dir.path(), {"GSL_RNG_TYPE=taus2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Initialized generator type: taus2\n"), std::string::npos);
    // An unknown type is a clear stop, not a crash.
    std::remove(dir.file("g.lambda_out").c_str());
    r = runProgram(kProgram, {"g", "1", "0"}, dir.path(), {"GSL_RNG_TYPE=nosuchtype"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, runLine("g", 1, 0, "1.000e-01", "1.000e+01", 7) +
                         "Unknown generator type in GSL_RNG_TYPE\n" + kStop);
    EXPECT_FALSE(testutil::fileExists(dir.file("g.lambda_out")));
}

// Fits from random starts; the weights 1/mu_k make each term a relative error,
// so every reached moment must lie within sqrt(best value) of its target.
struct FitCase {
    const char* name;
    const char* moments;   // file text
    std::vector<double> mu;
};

TEST(Keldrun, FitsExponentialAndErlangTwoMoments) {
    const FitCase cases[] = {
        // Exp(1): k!
        {"exponential", "3\n1\n2\n6\n", {1, 2, 6}},
        // Erlang-2 of rate 1: E[X^k] = (k+1)! / 1^k = 2, 6, 24
        {"erlang2", "3\n2\n6\n24\n", {2, 6, 24}},
        // Erlang-2 of rate 4: 2/4, 6/16, 24/64
        {"erlang2fast", "3\n0.5\n0.375\n0.375\n", {0.5, 0.375, 0.375}},
    };
    for (const FitCase& c : cases) {
        TempDir dir;
        writeFile(dir.file("f.moments"), c.moments);
        // eps 1e-300: restarts only when a cycle gains nothing.
        auto r = runProgram(kProgram, {"f", "2", "60", "1e-300", "20"}, dir.path());
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_NE(r.out.find("Iteration 60 best val "), std::string::npos) << c.name;
        const std::vector<double> lambda = readVector(dir.file("f.lambda_out"));
        const std::vector<double> pi = readVector(dir.file("f.pi_out"));
        ASSERT_EQ(lambda.size(), 2u) << c.name;
        ASSERT_EQ(pi.size(), 2u) << c.name;
        EXPECT_LE(lambda[0], lambda[1]) << c.name;  // series canonical form
        EXPECT_NEAR(pi[0] + pi[1], 1.0, 1e-9) << c.name;
        const std::vector<double> reached = seriesMoments(pi, lambda, 3);
        for (int k = 0; k < 3; ++k)
            // Relative error 1e-3 is a loose bound on what 60 steps reach (~1e-4).
            EXPECT_NEAR(reached[k] / c.mu[k], 1.0, 1e-3) << c.name << " moment " << k + 1;
    }
}

TEST(Keldrun, LargeEpsEndsAtTheFirstRestart) {
    // Every gain is below 1e300, so the first cycle is followed by a restart,
    // and the best value is below 1e300, so the run ends there at step 3.
    TempDir dir;
    writeFile(dir.file("l.moments"), "2 1 2");
    auto r = runProgram(kProgram, {"l", "2", "100", "1e300"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nIteration 3 best val "), std::string::npos);
}

TEST(Keldrun, ProgressLineEvery334Cycles) {
    // With eps 0 no best value can end the run at a restart (the error is
    // never negative), so 1000 steps run 334 cycles (1002 steps), and the
    // progress counter passes 999 exactly once.
    TempDir dir;
    writeFile(dir.file("q.moments"), "1 1");
    auto r = runProgram(kProgram, {"q", "1", "1000", "0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nIteration 1002 new value of evaluation function "
                                                    "[-+.e0-9]+ \\(diff [-+.e0-9]+\\) \\(best val "
                                                    "[-+.e0-9]+\\)\nIteration 1002 best val ")))
        << r.out;
}

struct StopCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int status;
    std::string tail;  // expected end of standard output
};

TEST(Keldrun, StopsWithMessagesAndStatuses) {
    const std::string input = "Error reading input file\nstop execution!!!\n\n";
    const StopCase cases[] = {
        {"no moments file", {}, {"x"}, 255, "Can not open input file with the moments\n"},
        {"weight count", {{"x.moments", "2 1 2"}, {"x.weights", "3 1 1 1"}}, {"x"}, 255,
         kGenerator + "Number of weights does not match number of moments\n" + kStop},
        {"pi sum zero", {{"x.moments", "2 1 2"}, {"x.pi_in", "2 0 0"}}, {"x"}, 255,
         "Read vector pi from file\nRead initial vector with norm 0.000e+00\n" + kStop},
        {"pi sum tiny", {{"x.moments", "2 1 2"}, {"x.pi_in", "2 1e-13 0"}}, {"x"}, 255,
         "Read vector pi from file\nRead initial vector with norm 1.000e-13\n" + kStop},
        {"no rates", {{"x.moments", "2 1 2"}, {"x.lambda_in", "0"}}, {"x"}, 255,
         "Set random values for pi\nError can not add a phase to an APH of length 0\n" + kStop},
        {"moments file ends early", {{"x.moments", "3 1 2 # the third is missing\n"}}, {"x"}, 1, input},
        {"moment not a number", {{"x.moments", "2 1 two"}}, {"x"}, 1, input},
        {"weights end early", {{"x.moments", "2 1 2"}, {"x.weights", "2 1"}}, {"x"}, 1, input},
        {"weights all 0", {{"x.moments", "2 1 2"}, {"x.weights", "2 0 0"}}, {"x"}, 255,
         kGenerator + "All weights in x.weights are 0: every APH would fit the moments\n" + kStop},
        {"states below 1", {{"x.moments", "2 1 2"}}, {"x", "0"}, 1,
         "Argument states must be a whole number from 1 to 1000, not '0'\n" + kStop},
        {"no moments", {{"x.moments", "0"}}, {"x"}, 255, "Number of moments 0 must be at least 1\n" + kStop},
        {"moment not positive", {{"x.moments", "2 1 -2"}}, {"x"}, 255,
         "Value 2 of x.moments is -2.000e+00 but must be finite and positive\n" + kStop},
        {"argument not a number", {}, {"x", "two"}, 1,
         "Argument states must be a whole number from 1 to 1000, not 'two'\n" + kStop},
        // Each input file may end before a count or a value it promises.
        {"pi_in without count", {{"x.moments", "2 1 2"}, {"x.pi_in", "# nothing\n"}}, {"x"}, 1, input},
        {"pi_in ends early", {{"x.moments", "2 1 2"}, {"x.pi_in", "2 0.5"}}, {"x"}, 1, input},
        {"lambda_in ends early", {{"x.moments", "2 1 2"}, {"x.lambda_in", "2 1"}}, {"x"}, 1, input},
        {"weights without count", {{"x.moments", "2 1 2"}, {"x.weights", ""}}, {"x"}, 1, input},
        {"moments without count", {{"x.moments", "# none"}}, {"x"}, 1, input},
        // A number with text right after it is no number: a count of 3.5
        // would be read as 3 and its ".5" as the first moment, a decimal
        // comma as the number before it, a unit after the last value as
        // nothing at all.
        {"count with a fraction", {{"x.moments", "3.5\n1\n2\n6\n"}}, {"x"}, 1, input},
        {"moment with a decimal comma", {{"x.moments", "3\n1\n2,5\n6\n"}}, {"x"}, 1, input},
        {"last moment with a unit", {{"x.moments", "3\n1\n2\n6x"}}, {"x"}, 1, input},
        {"weight with a word after it", {{"x.moments", "2 1 2"}, {"x.weights", "2 1 1abc"}}, {"x"}, 1, input},
        {"pi_in count with a fraction", {{"x.moments", "2 1 2"}, {"x.pi_in", "2.0 0.5 0.5"}}, {"x"}, 1, input},
        // A number beyond the range of double is no number either, in every
        // file (the conversion would give infinity).
        {"moment beyond double", {{"x.moments", "2 1 1e999"}}, {"x"}, 1, input},
        {"negative weight beyond double", {{"x.moments", "2 1 2"}, {"x.weights", "2 -2e308 1"}}, {"x"}, 1, input},
        {"pi_in value beyond double", {{"x.moments", "2 1 2"}, {"x.pi_in", "2 1e400 0.5"}}, {"x"}, 1, input},
        {"lambda_in value beyond double", {{"x.moments", "2 1 2"}, {"x.lambda_in", "2 1 1.8e308"}}, {"x"}, 1,
         input},
    };
    for (const StopCase& c : cases) {
        TempDir dir;
        for (const auto& f : c.files) writeFile(dir.file(f.first), f.second);
        auto r = runProgram(kProgram, c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.name;
        ASSERT_GE(r.out.size(), c.tail.size()) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << c.name << ": " << r.out;
        EXPECT_FALSE(testutil::fileExists(dir.file("x.lambda_out"))) << c.name;
    }
}

TEST(Keldrun, WeightsThatAreAll0AreRefused) {
    // With every weight 0 the weighted error of every APH is 0: nothing is
    // fitted, so the run stops before the fit (status 255) and writes
    // nothing. 0 in any spelling counts; one weight that is not 0 is enough
    // for a fit (here the third moment alone, matched exactly by two phases
    // from the start the seed draws).
    struct Case {
        const char* weights;
        bool refused;
    };
    const Case cases[] = {
        {"3\n0\n0\n0\n", true},
        {"3 -0 0.0 0x0p3  # all three are 0\n", true},
        {"3 0 0 1", false},
        {"3 0 -1e-3 0", false},
    };
    const std::string message = "All weights in d.weights are 0: every APH would fit the moments\n" + kStop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weights);
        TempDir dir;
        writeFile(dir.file("d.moments"), "3\n1\n2.5\n9\n");
        writeFile(dir.file("d.weights"), c.weights);
        const auto before = testutil::folderSnapshot(dir.path());
        auto r = runProgram(kProgram, {"d", "2"}, dir.path());
        if (c.refused) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, runLine("d", 2, 100, "1.000e-01", "1.000e+01", 7) + kGenerator + message);
            EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("Read weights from file\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(message), std::string::npos) << r.out;
            EXPECT_EQ(readVector(dir.file("d.lambda_out")).size(), 2u);
        }
    }
}

// Every number Keldrun reads must be finite, and moments, start rates and
// start probabilities of the right sign; anything else stops the run before
// the fit, with the file and the value named (values counted from 1 after
// the count), and no output is written.
struct EntryCase {
    const char* file;     // the file holding the entry (the others are valid or absent)
    const char* content;
    const char* message;  // the expected last line before "STOP EXECUTION"
};

TEST(Keldrun, RefusesNonFiniteAndOutOfRangeEntries) {
    const EntryCase cases[] = {
        {"x.moments", "2 1 nan", "Value 2 of x.moments is nan but must be finite and positive"},
        {"x.moments", "2 inf 2", "Value 1 of x.moments is inf but must be finite and positive"},
        {"x.moments", "2 0 2", "Value 1 of x.moments is 0.000e+00 but must be finite and positive"},
        {"x.moments", "3 1 2 -6", "Value 3 of x.moments is -6.000e+00 but must be finite and positive"},
        {"x.weights", "2 1 nan", "Value 2 of x.weights is nan but must be finite"},
        {"x.weights", "2 -inf 1", "Value 1 of x.weights is -inf but must be finite"},
        {"x.pi_in", "2 0.5 nan", "Value 2 of x.pi_in is nan but must be finite and not negative"},
        {"x.pi_in", "2 inf 0.5", "Value 1 of x.pi_in is inf but must be finite and not negative"},
        {"x.pi_in", "2 -0.5 1.5", "Value 1 of x.pi_in is -5.000e-01 but must be finite and not negative"},
        {"x.lambda_in", "2 1 nan", "Value 2 of x.lambda_in is nan but must be finite and positive"},
        {"x.lambda_in", "1 infinity", "Value 1 of x.lambda_in is inf but must be finite and positive"},
        {"x.lambda_in", "2 1 0", "Value 2 of x.lambda_in is 0.000e+00 but must be finite and positive"},
        {"x.lambda_in", "2 -1 1", "Value 1 of x.lambda_in is -1.000e+00 but must be finite and positive"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        TempDir dir;
        writeFile(dir.file("x.moments"), "2 1 2");
        writeFile(dir.file(c.file), c.content);
        auto r = runProgram(kProgram, {"x", "2", "50"}, dir.path());
        EXPECT_EQ(r.status, 255);
        const std::string tail = std::string(c.message) + "\n" + kStop;
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_EQ(r.out.find("Initial evaluation"), std::string::npos) << r.out;
        for (const char* out : {"x.lambda_out", "x.pi_out", "x.d0_out"})
            EXPECT_FALSE(testutil::fileExists(dir.file(out))) << out;
    }
}

TEST(Keldrun, StopsBeforeFittingPrintTheRunLineFirst) {
    TempDir dir;
    auto r = runProgram(kProgram, {"none", "4", "50", "0.5", "2.5", "3"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, runLine("none", 4, 50, "5.000e-01", "2.500e+00", 3) +
                         "Can not open input file with the moments\n");
}

TEST(Keldrun, UnwritableOutputIsReportedBeforeTheFitAndNothingIsWritten) {
    // A folder in place of the ".pi_out" file cannot be written: found once
    // the inputs are read, before the fit, so that the other outputs are not
    // written either and no table is printed.
    TempDir dir;
    writeFile(dir.file("u.moments"), "1 1");
    writeFile(dir.file("u.pi_in"), "1 1");
    writeFile(dir.file("u.lambda_in"), "1 1");
    ASSERT_EQ(mkdir(dir.file("u.pi_out").c_str(), 0700), 0);
    auto r = runProgram(kProgram, {"u", "1", "0"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot write the file \"u.pi_out\": it is a folder.\n");
    EXPECT_EQ(r.out, runLine("u", 1, 0, "1.000e-01", "1.000e+01", 7) + kGenerator +
                         "No weights available choose unit vector\n"
                         "Read vector pi from file\n"
                         "Read vector lambda from file\n");
    EXPECT_EQ(testutil::filesIn(dir.path()),
              (std::set<std::string>{"u.moments", "u.pi_in", "u.lambda_in", "u.pi_out"}));
}

// A processor-time reading that advances by 0.4 s every time it is read, so
// that a limit of 1 s passes at the fourth reading: the start reading (0),
// the check before the first cycle (0.4), the check as the first step starts
// (0.8) and the one as the second step starts (1.2).
int fakeReadings = 0;
double fakeClock() { return 0.4 * fakeReadings++; }

TEST(Keldrun, TimeLimitStopsACycleThatIsUnderWay) {
    // Two phases fitted to the Erlang(2, rate 2) moments 1, 1.5, 3 from the
    // start rates (1, 3) and probabilities (0.5, 0.5). With readings only
    // between cycles, the first cycle would run to its end (its closing check
    // reads 0.8) and the run would report step counter 3. Read inside the
    // cycle, the limit stops it part way; the interrupted cycle does not
    // count, so the best APH is the start and the step counter is 0.
    TempDir dir;
    writeFile(dir.file("t.moments"), "3 1 1.5 3");
    writeFile(dir.file("t.pi_in"), "2 0.5 0.5");
    writeFile(dir.file("t.lambda_in"), "2 1 3");
    const std::string prefix = dir.file("t");
    auto r = testutil::runInChild([&] {
        fakeReadings = 0;
        vok_set_clock(&fakeClock);
        testutil::ArgVector args({"Keldrun", prefix, "2", "100", "0.1", "1"});
        const int status = keldrun_main(args.argc(), args.argv());
        std::fflush(stdout);
        _exit(status);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    // The start's error, sum_k ((M_k - mu_k) / mu_k)^2 with unit weights, from
    // the moments of the start (rates 1 and 3, probabilities 0.5 each) by the
    // independent recursion of tools_test_util.h.
    const std::vector<double> mu = {1.0, 1.5, 3.0};
    const std::vector<double> m = seriesMoments({0.5, 0.5}, {1.0, 3.0}, 3);
    double f0 = 0.0;
    for (int k = 0; k < 3; ++k) f0 += std::pow((m[k] - mu[k]) / mu[k], 2.0);
    EXPECT_NE(r.out.find("Iteration 0 best val " + fmt("%.3e", f0) + " (time used 1.600e+00 sec)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(dir.file("t.lambda_out")), "2\n1.000000000000e+00\n3.000000000000e+00\n");
    EXPECT_EQ(readFile(dir.file("t.pi_out")), "2\n5.000000000000e-01\n5.000000000000e-01\n");
}

TEST(Keldrun, UnusableResultIsAFailedFitWithoutFiles) {
    const std::string failed =
        "Fit failed: the best APH has a rate that is not positive or a moment that is not finite\n" + kStop;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        // The random start chain multiplies 800 uniforms (mean logarithm -1
        // each): lambda_0 is about e^-800, below the smallest double, so it is
        // exactly 0 and the moments are infinite. No cycle runs (iter 0).
        {"rate underflows to 0", {{"x.moments", "2 1 2"}}, {"x", "800", "0"}},
        // One rate 1e-200: M_2 = 2 / rate^2 = 2e400 overflows.
        {"moment overflows", {{"x.moments", "2 1 2"}, {"x.pi_in", "1 1"}, {"x.lambda_in", "1 1e-200"}},
         {"x", "1", "0"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& f : c.files) writeFile(dir.file(f.first), f.second);
        auto r = runProgram(kProgram, c.args, dir.path());
        EXPECT_EQ(r.status, 255) << c.name;
        ASSERT_GE(r.out.size(), failed.size()) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - failed.size()), failed) << c.name;
        for (const char* suffix : {".lambda_out", ".pi_out", ".d0_out"})
            EXPECT_FALSE(testutil::fileExists(dir.file(std::string("x") + suffix))) << c.name << suffix;
    }
}

TEST(Keldrun, MomentCountBeyondTheFileEndsAsTheFileEnds) {
    // The count claims 2^31 - 1 moments (16 GiB of values) but the file holds
    // two. Under a 256 MiB address space the run must end where the file
    // ends, as any file that ends early, and not on memory it never needed.
    if (testutil::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    TempDir dir;
    writeFile(dir.file("x.moments"), "2147483647 1 2");
    auto r = testutil::runProgramWithAddressLimit(kProgram, {"x"}, dir.path(), 256);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, runLine("x", 2, 100, "1.000e-01", "1.000e+01", 7) +
                         "Error reading input file\nstop execution!!!\n\n");
}

}  // namespace

TEST(Keldrun, AFailedWriteIsReportedAndKeepsThePreviousOutput) {
    // A file-size limit makes writes fail part way, as a full disk does. With
    // n = 1 the rate and probability files hold 21 bytes and ".d0_out" 29:
    // under a limit of 24 only ".d0_out" fails; under 0 all three do. A file
    // that fails keeps its previous content, and no temporary file is left.
    struct LimitCase {
        rlim_t limit;
        std::string err;
        bool vectorsWritten;
    };
    const LimitCase cases[] = {
        {24, "Cannot write the file \"u.d0_out\": file too large.\n", true},
        {0,
         "Cannot write the file \"u.lambda_out\": file too large.\n"
         "Cannot write the file \"u.pi_out\": file too large.\n"
         "Cannot write the file \"u.d0_out\": file too large.\n",
         false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        writeFile(dir.file("u.moments"), "1 1");
        writeFile(dir.file("u.pi_in"), "1 1");
        writeFile(dir.file("u.lambda_in"), "1 1");
        for (const char* out : {"u.lambda_out", "u.pi_out", "u.d0_out"}) writeFile(dir.file(out), "previous\n");
        const std::set<std::string> before = testutil::filesIn(dir.path());
        auto r = testutil::runProgramWithFileSizeLimit(kProgram, {"u", "1", "0"}, dir.path(), c.limit);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
        ASSERT_GE(r.out.size(), kMethods.size());
        EXPECT_EQ(r.out.substr(r.out.size() - kMethods.size()), kMethods);
        EXPECT_EQ(readFile(dir.file("u.lambda_out")), c.vectorsWritten ? "1\n1.000000000000e+00\n" : "previous\n");
        EXPECT_EQ(readFile(dir.file("u.pi_out")), c.vectorsWritten ? "1\n1.000000000000e+00\n" : "previous\n");
        EXPECT_EQ(readFile(dir.file("u.d0_out")), "previous\n");
        EXPECT_EQ(testutil::filesIn(dir.path()), before);
    }
}

namespace {

const std::string kKeldrunCall = "Call: Keldrun <pr\xc3\xa4" "fix> [states] [iter] [eps] [time] [seed]\n";

using testutil::folderSnapshot;

TEST(Keldrun, HelpPrintsTheUsageAndTouchesNothing) {
    // Files named after "--help" and "-h" as prefixes would be fitted if the
    // words were taken for a prefix; they are not read and nothing is written.
    std::string first;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"x", "--help"}, {"x", "4", "100", "-h"}, {"-h", "2"}}) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        TempDir dir;
        for (const char* prefix : {"--help", "-h", "x"}) writeFile(dir.file(std::string(prefix) + ".moments"), "2 1 2");
        const auto before = folderSnapshot(dir.path());
        auto r = runProgram(kProgram, args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(folderSnapshot(dir.path()), before);
        // The usage line first, then what the program does, every argument
        // with its default, every file it reads and writes, one example.
        ASSERT_EQ(r.out.compare(0, kKeldrunCall.size(), kKeldrunCall), 0) << r.out;
        for (const char* part : {"phase-type", "states  ", "(default 2)", "iter    ", "(default 100)", "eps     ",
                                 "(default 0.1)", "time    ", "(default 10)", "seed    ", "(default 7)",
                                 "from 1 to 1000", "from 0 to 2147483647", "from -2147483648 to\n          2147483647",
                                 "eps     a finite number of 0 or more", "seconds, a finite number of 0\n          or more", ".moments ", ".weights ", ".pi_in ", ".lambda_in ",
                                 ".lambda_out ", ".pi_out ", ".d0_out ", "\nExample: Keldrun "})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        EXPECT_EQ(r.out.find(".exe"), std::string::npos);
        EXPECT_EQ(r.out.find("Run Keldrun"), std::string::npos);
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first);
    }
}

// Arguments that are not wholly a number of their kind, or lie outside their
// range, are refused before any work: no run line, no file read or written.
struct ArgumentCase {
    std::vector<std::string> args;
    std::string message;  // the line before "STOP EXECUTION"
};

std::string wholeNumber(const std::string& name, const std::string& range, const std::string& text) {
    return "Argument " + name + " must be a whole number from " + range + ", not '" + text + "'";
}
std::string finiteNumber(const std::string& name, const std::string& text) {
    return "Argument " + name + " must be a finite number of 0 or more, not '" + text + "'";
}

TEST(Keldrun, RefusesArgumentsBeforeAnyWork) {
    // The order is 1 to 1000 (the bound); the step limit iter is 0 to
    // INT_MAX = 2^31 - 1 (a negative limit means nothing), the seed every
    // int from INT_MIN = -2^31; eps and time are thresholds and limits, 0 or
    // more.
    const std::string states = "1 to 1000", ints = "-2147483648 to 2147483647", steps = "0 to 2147483647";
    const ArgumentCase cases[] = {
        {{"x", "3x"}, wholeNumber("states", states, "3x")},
        {{"x", "abc"}, wholeNumber("states", states, "abc")},
        {{"x", "2.5"}, wholeNumber("states", states, "2.5")},
        {{"x", ""}, wholeNumber("states", states, "")},
        {{"x", " 3"}, wholeNumber("states", states, " 3")},
        {{"x", "3 "}, wholeNumber("states", states, "3 ")},
        {{"x", "0x"}, wholeNumber("states", states, "0x")},
        {{"x", "08"}, wholeNumber("states", states, "08")},  // 0 starts an octal number
        {{"x", "-1"}, wholeNumber("states", states, "-1")},
        {{"x", "1001"}, wholeNumber("states", states, "1001")},
        {{"x", "0x3E9"}, wholeNumber("states", states, "0x3E9")},  // 1001
        {{"x", "1000000"}, wholeNumber("states", states, "1000000")},
        {{"x", "4294967298"}, wholeNumber("states", states, "4294967298")},  // 2^32 + 2, not 2
        {{"x", "2", "100x"}, wholeNumber("iter", steps, "100x")},
        {{"x", "2", "2147483648"}, wholeNumber("iter", steps, "2147483648")},
        {{"x", "2", "-2147483649"}, wholeNumber("iter", steps, "-2147483649")},
        {{"x", "2", "99999999999"}, wholeNumber("iter", steps, "99999999999")},
        {{"x", "2", "-5"}, wholeNumber("iter", steps, "-5")},
        {{"x", "2", "-1"}, wholeNumber("iter", steps, "-1")},
        {{"x", "2", "-2147483648"}, wholeNumber("iter", steps, "-2147483648")},
        {{"x", "2", "-0x1"}, wholeNumber("iter", steps, "-0x1")},
        {{"x", "2", "100", "-1"}, finiteNumber("eps", "-1")},
        {{"x", "2", "100", "-1e-300"}, finiteNumber("eps", "-1e-300")},
        {{"x", "2", "100", "0.1", "-1"}, finiteNumber("time", "-1")},
        {{"x", "2", "100", "0.1", "-0x1p-4"}, finiteNumber("time", "-0x1p-4")},
        {{"x", "2", "100", "0.1x"}, finiteNumber("eps", "0.1x")},
        {{"x", "2", "100", "nan"}, finiteNumber("eps", "nan")},
        {{"x", "2", "100", "-inf"}, finiteNumber("eps", "-inf")},
        {{"x", "2", "100", "1e999"}, finiteNumber("eps", "1e999")},  // beyond double
        {{"x", "2", "100", "0.1", "ten"}, finiteNumber("time", "ten")},
        {{"x", "2", "100", "0.1", "inf"}, finiteNumber("time", "inf")},
        {{"x", "2", "100", "0.1", "10", "7.5"}, wholeNumber("seed", ints, "7.5")},
        {{"x", "2", "100", "0.1", "10", "seven"}, wholeNumber("seed", ints, "seven")},
        // The first argument refused is named.
        {{"x", "two", "many"}, wholeNumber("states", states, "two")},
    };
    for (const ArgumentCase& c : cases) {
        std::string words;
        for (const std::string& a : c.args) words += "[" + a + "]";
        SCOPED_TRACE(words);
        TempDir dir;
        writeFile(dir.file("x.moments"), "2 1 2");
        for (const char* out : {"x.lambda_out", "x.pi_out", "x.d0_out"}) writeFile(dir.file(out), "previous\n");
        const auto before = folderSnapshot(dir.path());
        auto r = runProgram(kProgram, c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.message + "\n" + kStop);
        EXPECT_EQ(folderSnapshot(dir.path()), before);
    }
}

TEST(Keldrun, TakesEveryFormOfTheConversions) {
    // "%i" forms: 0x3 is 3, 010 is octal 8, +5 and -5 are signed; "%le"
    // forms: 1e-1, a hexadecimal 0x1.4p3 (1.25 * 8 = 10). iter 8 with time 0
    // runs no cycle.
    TempDir dir;
    writeFile(dir.file("x.moments"), "2 1 2");
    auto r = runProgram(kProgram, {"x", "0x3", "010", "1e-1", "0", "-5"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), runLine("x", 3, 8, "1.000e-01", "0.000e+00", -5));
    // eps and time take 0 itself, the lower end of their range.
    r = runProgram(kProgram, {"x", "+2", "0", "+0", "0x1.4p3", "2147483647"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), runLine("x", 2, 0, "0.000e+00", "1.000e+01", 2147483647));
    // Arguments after the sixth are ignored.
    r = runProgram(kProgram, {"x", "1", "0", "0.1", "10", "7", "anything"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Keldrun, RunsAtTheBoundOfTheOrder) {
    // 1000 phases of rate 1000 in series, started in the first: the Erlang
    // distribution of order 1000 and rate 1000, with moments
    // E[X] = 1000 / 1000 = 1 and E[X^2] = 1000 * 1001 / 1000^2 = 1.001, an
    // exact representation (error 0 up to rounding). A cycle of 1000 phases
    // takes seconds; the time limit of 0.5 s ends the run within it, and
    // the start is kept unless a whole cycle did better.
    TempDir dir;
    writeFile(dir.file("b.moments"), "2 1 1.001");
    std::string pi = "1000\n1\n", rates = "1000\n";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) pi += "0\n";
        rates += "1000\n";
    }
    writeFile(dir.file("b.pi_in"), pi);
    writeFile(dir.file("b.lambda_in"), rates);
    auto r = runProgram(kProgram, {"b", "1000", "3", "0.1", "0.5"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nIteration [03] best val "))) << r.out.substr(0, 2000);
    const std::vector<double> lambda = readVector(dir.file("b.lambda_out"));
    const std::vector<double> p = readVector(dir.file("b.pi_out"));
    ASSERT_EQ(lambda.size(), 1000u);
    ASSERT_EQ(p.size(), 1000u);
    const std::vector<double> reached = seriesMoments(p, lambda, 2);
    // Either way the relative errors stay far below 1e-6 (the start's error
    // is the rounding of sums of 1000 terms, about 1e-13).
    EXPECT_NEAR(reached[0], 1.0, 1e-6);
    EXPECT_NEAR(reached[1], 1.001, 1.001e-6);
}

TEST(Keldrun, TimeLimitCountsFromTheStartOfTheRun) {
    // A processor-time reading that notes how much the run had printed when
    // it was read. The first reading is the start of the limit: it must come
    // before the run line, so that reading the inputs and the first
    // evaluation count towards the limit.
    TempDir dir;
    writeFile(dir.file("s.moments"), "2 1 2");
    writeFile(dir.file("s.pi_in"), "1 1");
    writeFile(dir.file("s.lambda_in"), "1 1");
    const std::string prefix = dir.file("s");
    static std::vector<long> printedAtReading;
    auto r = testutil::runInChild([&] {
        printedAtReading.clear();
        vok_set_clock([] {
            std::fflush(stdout);
            printedAtReading.push_back(std::ftell(stdout));
            return 0.0;
        });
        testutil::ArgVector args({"Keldrun", prefix, "1", "0"});
        const int status = keldrun_main(args.argc(), args.argv());
        std::printf("first reading after %ld bytes\n", printedAtReading.empty() ? -1L : printedAtReading[0]);
        std::fflush(stdout);
        _exit(status);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), runLine(prefix, 1, 0, "1.000e-01", "1.000e+01", 7));
    EXPECT_NE(r.out.find("first reading after 0 bytes\n"), std::string::npos) << r.out;
}

// Moments that belong to no distribution, and a best APH whose weighted
// error is not finite, are failures: status 255, the message, and the
// previous outputs left as they were.
struct FailureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string message;  // the line before "STOP EXECUTION"
};

TEST(Keldrun, FailsOnMomentsOfNoDistributionAndOnAnInfiniteError) {
    // The moments of the main job's trace (as quillon writes them), for a
    // run of 100 phases whose random start has rates near e^-100, so mean
    // holding times near 1e43: the moments stay finite, their weighted
    // squared differences do not.
    const std::string trace = "5\n2.62072\n20.7181\n474.686\n17125\n724780\n";
    const std::string infinite = "Fit failed: the weighted error of the best APH is not finite";
    const FailureCase cases[] = {
        // m1 = 2.6, m2 = 1: the variance 1 - 2.6^2 = -5.76 is negative.
        {"variance below zero", {{"x.moments", "3 2.6 1 474"}}, {"x"},
         "Moments 1 and 2 belong to no distribution: the second moment 1.000e+00 is below the square "
         "6.760e+00 of the first"},
        // m2 / m1^2 = 0.9999: further below 1 than six-digit rounding reaches.
        {"variance slightly below zero", {{"x.moments", "2 1 0.9999"}}, {"x"},
         "Moments 1 and 2 belong to no distribution: the second moment 9.999e-01 is below the square "
         "1.000e+00 of the first"},
        // One phase of rate 1e-100: M1 = 1e100, M2 = 2e200 and M3 = 6e300 are
        // finite, but ((M2 - 2) / 2)^2 = 1e400 is not. No cycle (iter 0).
        {"one slow phase", {{"x.moments", "3 1 2 6"}, {"x.pi_in", "1 1"}, {"x.lambda_in", "1 1e-100"}},
         {"x", "1", "0"}, infinite},
        {"main job moments, 100 phases", {{"x.moments", trace}}, {"x", "100", "100000", "1e-14", "0.5", "7"},
         infinite},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& f : c.files) writeFile(dir.file(f.first), f.second);
        for (const char* out : {"x.lambda_out", "x.pi_out", "x.d0_out"}) writeFile(dir.file(out), "previous\n");
        const auto before = folderSnapshot(dir.path());
        auto r = runProgram(kProgram, c.args, dir.path());
        EXPECT_EQ(r.status, 255);
        const std::string tail = c.message + "\n" + kStop;
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_EQ(folderSnapshot(dir.path()), before);
    }
}

TEST(Keldrun, MomentsOfADistributionWithoutVarianceAreFitted) {
    // m2 = m1^2 belongs to a point mass; written with six significant digits
    // (1.23456 and 1.23456^2 = 1.5241383936 as 1.52413) m2 / m1^2 is
    // 1 - 2.8e-6, within the rounding, and is fitted too.
    for (const char* moments : {"2 1 1", "2 1.23456 1.52413", "1 5"}) {
        SCOPED_TRACE(moments);
        TempDir dir;
        writeFile(dir.file("x.moments"), moments);
        auto r = runProgram(kProgram, {"x", "2", "0"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(testutil::fileExists(dir.file("x.d0_out")));
    }
}

}  // namespace

namespace {

// Standard output that cannot be written: a full device (/dev/full, where
// every write fails as on a full disk) or a closed descriptor.
struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    int status;   // with standard output on /dev/full
    bool writes;  // whether the fit's three files are written then
};

TEST(Keldrun, StandardOutputThatCannotBeWrittenIsAFailure) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    const std::string failed = BG_OUTPUT_FAILED_MESSAGE;
    // A run that would end 0 ends 1; the statuses of a refused argument (1)
    // and of a stopped run (255) stay. The fit's files are written as
    // always: only the printed report was lost.
    const OutputCase cases[] = {
        {"fit", {"u", "1", "0"}, 1, true},
        {"help", {"--help"}, 1, false},
        {"usage", {}, 1, false},
        {"argument refused", {"u", "1", "-5"}, 1, false},
        {"stopped run", {"none"}, 255, false},
    };
    // One phase of rate 1 fitted to the moment 1: exact from the start.
    const auto writeInputs = [](const TempDir& d) {
        writeFile(d.file("u.moments"), "1 1");
        writeFile(d.file("u.pi_in"), "1 1");
        writeFile(d.file("u.lambda_in"), "1 1");
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeInputs(dir);
        const auto before = folderSnapshot(dir.path());
        auto r = testutil::runProgramWithStdout(kProgram, c.args, dir.path(), "/dev/full");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, failed);
        if (c.writes) {
            EXPECT_EQ(readFile(dir.file("u.lambda_out")), "1\n1.000000000000e+00\n");
            EXPECT_EQ(readFile(dir.file("u.pi_out")), "1\n1.000000000000e+00\n");
            EXPECT_EQ(readFile(dir.file("u.d0_out")), "1\n\n0\n1\n\n0  -1.000000000000e+00\n");
        } else {
            EXPECT_EQ(folderSnapshot(dir.path()), before);
        }
        // With standard output closed the run ends 1 before any work, in a
        // folder without outputs: a file opened then would take the
        // descriptor of standard output.
        TempDir closedDir;
        writeInputs(closedDir);
        const auto closedBefore = folderSnapshot(closedDir.path());
        r = testutil::runProgramWithClosedStdout(kProgram, c.args, closedDir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, failed);
        EXPECT_EQ(folderSnapshot(closedDir.path()), closedBefore);
    }
}

TEST(Keldrun, StandardOutputOnAFileOfLimitedSizeIsAFailedWrite) {
    // Standard output on a file that may not grow beyond 4096 bytes (the
    // shell's ulimit -f 4), the signal of the limit at its default action:
    // the table of 90 moments passes the limit, the write fails and the run
    // ends 1 with the message instead of being ended by the signal (-1).
    // The fit's files, written before the tables, are complete.
    TempDir dir;
    std::string moments = "90\n";
    for (int k = 0; k < 90; ++k) moments += "1\n";
    writeFile(dir.file("p.moments"), moments);
    writeFile(dir.file("p.lambda_in"), "1\n1\n");
    writeFile(dir.file("p.pi_in"), "1\n1\n");
    const std::string log = dir.file("log.txt");
    auto r = testutil::runProgramWithLimitedStdout(kProgram, {"p", "1", "0", "0.1", "10", "7"}, dir.path(), log,
                                                   4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, BG_OUTPUT_FAILED_MESSAGE);
    const std::string printed = readFile(log);
    EXPECT_EQ(printed.size(), 4096u);
    EXPECT_EQ(printed.rfind(runLine("p", 1, 0, "1.000e-01", "1.000e+01", 7), 0), 0u) << printed;
    EXPECT_EQ(readFile(dir.file("p.lambda_out")), "1\n1.000000000000e+00\n");
    EXPECT_EQ(readFile(dir.file("p.pi_out")), "1\n1.000000000000e+00\n");
    EXPECT_EQ(readFile(dir.file("p.d0_out")), "1\n\n0\n1\n\n0  -1.000000000000e+00\n");
}

}  // namespace

namespace {

// A fit is of use only when its weighted error lies below that of moments
// that are all 0, sum_k (mu_k w_k)^2 = sum_k weight_k^2: the moments reached
// are then closer to the targets than 0 is. Runs that end above it are
// failures (status 255, the message, the previous outputs kept).
std::string missedMessageTail(const std::string& bound) {
    return " of the best APH is not below " + bound + ", the error of moments that are all 0\n" + kStop;
}
const std::string kMissedHead = "Fit failed: the weighted error ";

TEST(Keldrun, AFitThatMissesTheMomentsByOrdersOfMagnitudeFails) {
    // The main job's trace moments and weights as quillon writes them. From
    // the random starts of 30 and 50 phases (first rates near e^-30 n / 2.6
    // and e^-50 n / 2.6) the search keeps mean times of 1e5 to 1e12 against
    // the required 2.62: finite errors far above the bound.
    const std::string moments = "5\n2.62072\n20.7181\n474.686\n17125\n724780\n";
    const double weights[] = {0.381575, 0.0482669, 0.00210665, 5.83943e-05, 1.37973e-06};
    std::string weightText = "5\n";
    double bound = 0.0;
    for (double w : weights) {
        weightText += fmt("%.6g\n", w);
        bound += w * w;  // mu_k w_k = weight_k: each moment times its weight divided by it
    }
    const std::string tail = missedMessageTail(fmt("%.3e", bound));
    for (const char* states : {"30", "50"}) {
        SCOPED_TRACE(states);
        TempDir dir;
        writeFile(dir.file("x.moments"), moments);
        writeFile(dir.file("x.weights"), weightText);
        for (const char* out : {"x.lambda_out", "x.pi_out", "x.d0_out"}) writeFile(dir.file(out), "previous\n");
        const auto before = folderSnapshot(dir.path());
        auto r = runProgram(kProgram, {"x", states, "300", "1e-14", "3"}, dir.path());
        EXPECT_EQ(r.status, 255);
        const std::string::size_type at = r.out.rfind(kMissedHead);
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        // The error named is the one the closing line reports, above the bound.
        const double error = std::strtod(r.out.c_str() + at + kMissedHead.size(), nullptr);
        EXPECT_GT(error, bound);
        EXPECT_NE(r.out.find("best val " + fmt("%.3e", error) + " "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Parameters of the fitted APH"), std::string::npos);
        EXPECT_EQ(folderSnapshot(dir.path()), before);
    }
}

TEST(Keldrun, TheBoundOnTheErrorIsThatOfMomentsAllZero) {
    // One phase of rate r against the single moment 1 with unit weight
    // (w = 1 / 1): the error is (1/r - 1)^2, the bound (1 * 1)^2 = 1. The
    // fake clock ends the first cycle part way (see TimeLimitStopsACycle
    // ThatIsUnderWay), so the best APH is the start and its error is exact:
    // r = 1/4 gives 9, r = 1/2 gives 1 (not below the bound), r = 0.6 gives
    // (2/3)^2 = 0.444. With iter 0 or time 0 no cycle may run: the start is
    // written as asked, whatever its error.
    struct Case {
        const char* rate;
        std::vector<std::string> limits;  // iter, eps, time
        std::string message;              // empty: a fit of use, written
    };
    const Case cases[] = {
        {"0.25", {"100", "0.1", "1"}, "9.000e+00"},
        {"0.5", {"100", "0.1", "1"}, "1.000e+00"},
        {"0.6", {"100", "0.1", "1"}, ""},
        {"0.25", {"0", "0.1", "1"}, ""},
        {"0.25", {"100", "0.1", "0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.limits[0] + " " + c.limits[2]);
        TempDir dir;
        writeFile(dir.file("b.moments"), "1 1");
        writeFile(dir.file("b.pi_in"), "1 1");
        writeFile(dir.file("b.lambda_in"), std::string("1 ") + c.rate);
        for (const char* out : {"b.lambda_out", "b.pi_out", "b.d0_out"}) writeFile(dir.file(out), "previous\n");
        const auto before = folderSnapshot(dir.path());
        const std::string prefix = dir.file("b");
        auto r = testutil::runInChild([&] {
            fakeReadings = 0;
            vok_set_clock(&fakeClock);
            testutil::ArgVector args({"Keldrun", prefix, "1", c.limits[0], c.limits[1], c.limits[2]});
            const int status = keldrun_main(args.argc(), args.argv());
            std::fflush(stdout);
            _exit(status);
        });
        EXPECT_NE(r.out.find("\nIteration 0 best val "), std::string::npos) << r.out;
        if (!c.message.empty()) {
            EXPECT_EQ(r.status, 255);
            const std::string tail = kMissedHead + c.message + missedMessageTail("1.000e+00");
            ASSERT_GE(r.out.size(), tail.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
            EXPECT_EQ(folderSnapshot(dir.path()), before);
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(readFile(dir.file("b.lambda_out")), "1\n" + fmt("%.12e\n", std::stod(c.rate)));
            EXPECT_EQ(readFile(dir.file("b.pi_out")), "1\n1.000000000000e+00\n");
        }
    }
}

}  // namespace

TEST(Keldrun, AnOutputLinkedToStandardOutputFollowsWhatWasPrinted) {
    // u.d0_out a link to /dev/stdout, standard output on all.txt: the D0
    // file is written into all.txt in place, once, among the printed lines,
    // which all stay (a rename would put the D0 file alone under the name
    // all.txt); the link stays a link. The reference is a run with files of
    // its own; the time used is no part of the comparison.
    const auto writeInputs = [](const TempDir& d) {
        writeFile(d.file("u.moments"), "1 1");
        writeFile(d.file("u.pi_in"), "1 1");
        writeFile(d.file("u.lambda_in"), "1 1");
    };
    const std::regex timeUsed("time used [^ ]+ sec");
    TempDir reference;
    writeInputs(reference);
    const testutil::RunResult own = runProgram(kProgram, {"u", "1", "0"}, reference.path());
    ASSERT_EQ(own.status, 0);
    const std::string d0 = readFile(reference.file("u.d0_out"));
    ASSERT_EQ(d0, "1\n\n0\n1\n\n0  -1.000000000000e+00\n");

    TempDir dir;
    writeInputs(dir);
    ASSERT_EQ(symlink("/dev/stdout", dir.file("u.d0_out").c_str()), 0);
    const testutil::RunResult r =
        testutil::runProgramWithStdout(kProgram, {"u", "1", "0"}, dir.path(), dir.file("all.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string all = readFile(dir.file("all.txt"));
    const std::string::size_type at = all.find(d0);
    ASSERT_NE(at, std::string::npos) << all;
    all.erase(at, d0.size());
    EXPECT_EQ(all.find(d0), std::string::npos) << all;
    EXPECT_EQ(std::regex_replace(all, timeUsed, "time used #"), std::regex_replace(own.out, timeUsed, "time used #"));
    struct stat st;
    ASSERT_EQ(lstat(dir.file("u.d0_out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(dir.file("u.pi_out")), readFile(reference.file("u.pi_out")));
    EXPECT_EQ(readFile(dir.file("u.lambda_out")), readFile(reference.file("u.lambda_out")));
}
