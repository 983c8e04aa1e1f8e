// Tests of the front-end plumbing shared by the library programs: when usage
// and help are wanted, the checked reading of numbers and options, the
// warnings about the input, what a caught error prints and returns, and that
// a run whose output cannot be written does not end as a success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "frontend.h"
#include "process/cph.h"
#include "process/maps.h"
#include "test_util.h"

namespace {

// Standard output written while f runs.
template <class F>
std::string coutOf(F f) {
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    f();
    std::cout.rdbuf(saved);
    return captured.str();
}

TEST(FrontendArguments, UsageAndHelpWanted) {
    // Two positional arguments needed: argc counts the program name.
    EXPECT_TRUE(frontend::usageWanted(1, 2));
    EXPECT_TRUE(frontend::usageWanted(2, 2));
    EXPECT_FALSE(frontend::usageWanted(3, 2));
    EXPECT_FALSE(frontend::usageWanted(4, 2));

    struct Case {
        std::vector<std::string> args;  // after the program name
        bool help;
    };
    // "--help" or "-h" anywhere asks for the help; no argument at all asks
    // a "-key=value" program for it (helpWanted) but not a positional one
    // (helpAsked, beside usageWanted).
    struct HelpCase {
        std::vector<std::string> args;  // after the program name
        bool asked;
        bool wanted;
    };
    const std::vector<HelpCase> cases = {
        {{}, false, true},
        {{"--help"}, true, true},
        {{"-h"}, true, true},
        {{"-trace=t"}, false, false},
        {{"--help", "-trace=t"}, true, true},
        {{"in.xml", "-h"}, true, true},
        {{"-help"}, false, false},
        {{"--HELP"}, false, false},
        {{"-h=1"}, false, false},
        {{"--help.d0_vok"}, false, false},
    };
    for (const HelpCase& c : cases) {
        std::vector<std::string> words = {"prog"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        const int argc = static_cast<int>(words.size());
        const std::string shown = c.args.empty() ? std::string("(none)") : c.args[0];
        EXPECT_EQ(c.asked, frontend::helpAsked(argc, argv.data())) << shown;
        EXPECT_EQ(c.wanted, frontend::helpWanted(argc, argv.data())) << shown;
    }
}

// The message of the error that f throws (empty when it throws none).
template <class F>
std::string messageOf(F f) {
    try {
        f();
    } catch (const tarvex::Exception& e) {
        return e.message;
    }
    return "";
}

TEST(FrontendNumbers, WholeNumbersInARange) {
    struct Case {
        const char* text;
        long long value;      // when accepted
        const char* refusal;  // the message, or "" when accepted
    };
    const char* const kKind = "-n must be a whole number, not '";
    const char* const kRange = "-n must be from 1 to 10, not '";
    const Case cases[] = {
        {"1", 1, ""},
        {"10", 10, ""},
        {"+7", 7, ""},
        {"007", 7, ""},
        {"abc", 0, kKind},
        {"12x", 0, kKind},
        {"2.5", 0, kKind},
        {"1e1", 0, kKind},
        {"", 0, kKind},
        {"+", 0, kKind},
        {"-", 0, kKind},
        {" 3", 0, kKind},
        {"3 ", 0, kKind},
        {"0x5", 0, kKind},
        {"0", 0, kRange},
        {"-1", 0, kRange},
        {"11", 0, kRange},
        // Beyond the range of long long: refused, not clamped into the range.
        {"99999999999999999999", 0, kRange},
        {"-99999999999999999999", 0, kRange},
    };
    for (const Case& c : cases) {
        long long got = -1;
        const std::string message = messageOf([&] { got = frontend::wholeNumber("-n", c.text, 1, 10); });
        if (*c.refusal == '\0') {
            EXPECT_EQ(message, "") << c.text;
            EXPECT_EQ(got, c.value) << c.text;
        } else {
            EXPECT_EQ(message, std::string(c.refusal) + c.text + "'.") << c.text;
        }
    }
    // The bound's origin, when given, stands in brackets.
    EXPECT_EQ(messageOf([] { frontend::wholeNumber("-p", "31", 0, 30, "the number of lags, -ac"); }),
              "-p must be from 0 to 30 (the number of lags, -ac), not '31'.");
}

TEST(FrontendNumbers, FiniteNumbers) {
    struct Case {
        const char* text;
        double value;
        const char* refusal;
    };
    const char* const kKind = "-t must be a number, not '";
    const char* const kFinite = "-t must be a finite number, not '";
    // The accepted values are exact in binary or the literal's own rounding.
    const Case cases[] = {
        {"2.5", 2.5, ""},     {".5", 0.5, ""},      {"5.", 5.0, ""},        {"-3e-2", -3e-2, ""},
        {"1E+2", 100.0, ""},  {"+0", 0.0, ""},      {"1e-400", 0.0, ""},    {"abc", 0, kKind},
        {"", 0, kKind},       {".", 0, kKind},      {"1e", 0, kKind},       {"1e+", 0, kKind},
        {"12x", 0, kKind},    {" 2", 0, kKind},     {"inf", 0, kKind},      {"nan", 0, kKind},
        {"0x1p3", 0, kKind},  {"1,5", 0, kKind},    {"1e999", 0, kFinite},  {"-1e999", 0, kFinite},
    };
    for (const Case& c : cases) {
        double got = -1;
        const std::string message = messageOf([&] { got = frontend::realNumber("-t", c.text); });
        if (*c.refusal == '\0') {
            EXPECT_EQ(message, "") << c.text;
            EXPECT_EQ(got, c.value) << c.text;
        } else {
            EXPECT_EQ(message, std::string(c.refusal) + c.text + "'.") << c.text;
        }
    }
}

TEST(FrontendNumbers, AValueAboveABoundIsPrintedAboveIt) {
    // Six significant digits, and more until the text reads back above the
    // bound: 0.0500001 is "0.05" in six digits, "0.0500001" in seven;
    // 0.0500000049 is "0.05" in six and seven, "0.050000005" in eight; the
    // double right after 0.05 (0.05 + 6.9e-18) needs sixteen. Values already
    // shown above the bound in six digits, and those that are not above it or
    // not finite, keep six.
    struct Case {
        double value;
        const char* text;
    };
    const double bound = 0.05;
    const Case cases[] = {
        {0.0500001, "0.0500001"},
        {0.0500000049, "0.050000005"},
        {std::nextafter(0.05, 1.0), "0.05000000000000001"},
        {0.0612345678, "0.0612346"},
        {5.12345e13, "5.12345e+13"},
        {0.05, "0.05"},
        {0.01, "0.01"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        const std::string text = frontend::textAboveBound(c.value, bound);
        EXPECT_EQ(text, c.text) << c.value;
        if (std::isfinite(c.value) && c.value > bound) {
            EXPECT_GT(std::strtod(text.c_str(), nullptr), bound) << text;
        }
    }
}

TEST(FrontendNumbers, LagsThatATraceHas) {
    // The estimate at lag k of N values divides by N - k - 1: lags 1 to N - 2.
    EXPECT_EQ(messageOf([] { frontend::requireLagsOfTrace("-ac", 2, 4); }), "");
    EXPECT_EQ(messageOf([] { frontend::requireLagsOfTrace("-ac", 1, 3); }), "");
    EXPECT_EQ(messageOf([] { frontend::requireLagsOfTrace("-ac", 3, 4); }),
              "-ac must be from 1 to 2 (2 fewer than the 4 values of the trace), not '3'.");
    EXPECT_EQ(messageOf([] { frontend::requireLagsOfTrace("-ac", 10, 4, false); }),
              "-ac must be from 1 to 2 (2 fewer than the 4 values of the trace), not '10' (the default).");
    for (std::size_t values : {0, 1, 2})
        EXPECT_EQ(messageOf([&] { frontend::requireLagsOfTrace("-ac", 1, values); }),
                  "-ac needs a trace of at least 3 values, not " + std::to_string(values) +
                      " (the autocorrelation at lag k divides by the number of values less k + 1).");
}

TEST(FrontendFiles, AnOutputThatIsAnInputIsRefused) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("in.txt"), "1\n");
    ASSERT_EQ(symlink("in.txt", dir.file("link.txt").c_str()), 0);
    ASSERT_EQ(link(dir.file("in.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    const std::string in = dir.file("in.txt");
    // The same text (also of a file not yet there), a link of either kind,
    // another spelling of the path.
    for (const std::string& out : {in, dir.file("link.txt"), dir.file("hard.txt"), dir.path() + "/./in.txt"})
        EXPECT_EQ(messageOf([&] { frontend::requireInputKept("model file", out, "trace file", in); }),
                  "The model file " + out + " would overwrite the trace file " + in + ".")
            << out;
    EXPECT_EQ(messageOf([&] { frontend::requireInputKept("model file", "none", "trace file", "none"); }),
              "The model file none would overwrite the trace file none.");
    // Another file, and one that does not exist yet, are fine.
    testutil::writeFile(dir.file("other.txt"), "1\n");
    EXPECT_EQ(messageOf([&] { frontend::requireInputKept("model file", dir.file("other.txt"), "trace file", in); }),
              "");
    EXPECT_EQ(messageOf([&] { frontend::requireInputKept("model file", dir.file("new.txt"), "trace file", in); }), "");
}

TEST(FrontendOptions, ARepeatedOptionKeepsItsFirstValueWithAWarning) {
    std::vector<std::string> words = {"prog",       "-n=10", "-N=1e5", "-trace=a", "-x=1", "-x=2",
                                      "-trace=b", "-n=3",  "-t=1.5", "-t=inf"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const frontend::Options options(static_cast<int>(words.size()), argv.data(), {"n", "trace", "t"});
    // One line per option read, as first written; the unknown -x is only
    // named as unknown.
    EXPECT_EQ(coutOf([&] { options.warnRepeated(); }),
              "Warning: The option -n is given 3 times; the first value, '10', is used.\n"
              "Warning: The option -trace is given twice; the first value, 'a', is used.\n"
              "Warning: The option -t is given twice; the first value, '1.5', is used.\n");
    EXPECT_EQ(options.text("trace"), "a");
    EXPECT_EQ(options.values("N"), (std::vector<std::string>{"10", "1e5", "3"}));
    // Every value is checked: the malformed second one, and one out of range.
    EXPECT_EQ(messageOf([&] { options.whole("n", 1, 100); }), "-n must be a whole number, not '1e5'.");
    EXPECT_EQ(messageOf([&] { options.real("t"); }), "-t must be a number, not 'inf'.");
}

TEST(FrontendOptions, ChecksValuesAndNamesUnknownOptionsOnce) {
    std::vector<std::string> words = {"prog", "-trace=t.txt", "-Momets=3", "-moments=12x", "-momets=4", "-x=1"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const frontend::Options options(static_cast<int>(words.size()), argv.data(), {"trace", "moments"});
    // Each unknown option once, in its first spelling, in the order given.
    EXPECT_EQ(coutOf([&] { options.warnUnknown(); }),
              "Warning: Ignoring the unknown option -Momets.\nWarning: Ignoring the unknown option -x.\n");
    EXPECT_TRUE(options.has("TRACE"));
    EXPECT_EQ(options.text("trace"), "t.txt");
    EXPECT_EQ(messageOf([&] { options.whole("moments", 1, 1024); }), "-moments must be a whole number, not '12x'.");
    // A malformed argument is the parameter store's error.
    std::vector<std::string> bad = {"prog", "moments=3"};
    std::vector<char*> badArgv = {&bad[0][0], &bad[1][0], nullptr};
    EXPECT_EQ(messageOf([&] { frontend::Options(2, badArgv.data(), {"moments"}); }), "Invalid command line parameter.");
}

TEST(FrontendWarnings, ValuesThatWereNoNumbers) {
    tarvex::NonNumbers none, one, three;
    one.count = 1;
    one.firstLine = 7;
    three.count = 3;
    three.firstLine = 2;
    EXPECT_EQ(coutOf([&] { frontend::warnNonNumbers("t.txt", none); }), "");
    EXPECT_EQ(coutOf([&] { frontend::warnNonNumbers("t.txt", one); }),
              "Warning: 1 value in t.txt is not a number and was read as 0 (line 7).\n");
    EXPECT_EQ(coutOf([&] { frontend::warnNonNumbers("t.txt", three); }),
              "Warning: 3 values in t.txt are not numbers and were read as 0 (the first on line 2).\n");
    // Lines with text after their number: one line more, after that of the
    // values that are no numbers.
    tarvex::NonNumbers after, both;
    after.addTextAfter(4);
    both = three;
    for (std::size_t line : {5, 5, 9}) both.addTextAfter(line);
    EXPECT_EQ(coutOf([&] { frontend::warnNonNumbers("t.txt", after); }),
              "Warning: 1 line in t.txt holds text after its number; only the number was read (line 4).\n");
    EXPECT_EQ(coutOf([&] { frontend::warnNonNumbers("t.txt", both); }),
              "Warning: 3 values in t.txt are not numbers and were read as 0 (the first on line 2).\n"
              "Warning: 2 lines in t.txt hold text after their numbers; only the numbers were read (the first on "
              "line 5).\n");
}

TEST(FrontendWarnings, ModelsThatFailTheirOwnValidityTest) {
    // Exp(1) as a CPH; tau summing to 1.7, and a positive diagonal, fail.
    const tarvex::Matrix T({{-1}});
    EXPECT_EQ(frontend::modelDefect(tarvex::CPH(T, tarvex::Vector(std::vector<double>{1.0}, true))), "");
    EXPECT_EQ(frontend::modelDefect(tarvex::CPH(T, tarvex::Vector(std::vector<double>{1.7}, true))),
              "not a valid phase-type distribution");
    EXPECT_EQ(frontend::modelDefect(tarvex::CPH(tarvex::Matrix({{1}}), tarvex::Vector(std::vector<double>{1.0}, true))),
              "not a valid phase-type distribution");
    // A MAP whose rows of D0 + D1 sum to 0, and one whose rows sum to 0.5.
    EXPECT_EQ(frontend::modelDefect(tarvex::MAP(tarvex::Matrix({{-2}}), tarvex::Matrix({{2}}))), "");
    EXPECT_EQ(frontend::modelDefect(tarvex::MAP(tarvex::Matrix({{-2}}), tarvex::Matrix({{1.5}}))), "not a valid MAP");
}

TEST(FrontendArguments, UsageLineBetweenEmptyLines) {
    int status = -1;
    EXPECT_EQ("\n./x.exe <a>\n\n", coutOf([&] { status = frontend::printUsage("./x.exe <a>"); }));
    EXPECT_EQ(0, status);
}

TEST(FrontendRun, ErrorsPrintTheirTextAndTheTailAndEndWithStatusOne) {
    int status = -1;
    EXPECT_EQ("", coutOf([&] { status = frontend::run(frontend::kErrorTail, [] {}); }));
    EXPECT_EQ(0, status);

    EXPECT_EQ("Error in: m, line 7: bad.\n\n", coutOf([&] {
                  status = frontend::run(frontend::kErrorTail, [] { throw tarvex::Exception("m", 7, "bad."); });
              }));
    EXPECT_EQ(1, status);

    EXPECT_EQ("Error in: m, line 7: bad.\n\n\nUse parameter --help for usage information.\n", coutOf([&] {
                  status = frontend::run(frontend::kErrorTailWithHint,
                                         [] { throw tarvex::Exception("m", 7, "bad."); });
              }));
    EXPECT_EQ(1, status);

    // A failed allocation is said in the system's words.
    const std::string noMemory = coutOf([&] {
        status = frontend::run(frontend::kErrorTail, [] { throw std::bad_alloc(); });
    });
    EXPECT_EQ(noMemory.compare(0, 19, "Error in: frontend,"), 0) << noMemory;
    const std::string noMemoryEnd = ": Not enough memory for this run.\n\n";
    ASSERT_GE(noMemory.size(), noMemoryEnd.size());
    EXPECT_EQ(noMemory.substr(noMemory.size() - noMemoryEnd.size()), noMemoryEnd);
    EXPECT_EQ(1, status);

    // Another standard exception is printed as an error without file and line.
    EXPECT_EQ("Error: oops\n\n", coutOf([&] {
                  status = frontend::run(frontend::kErrorTail, [] { throw std::runtime_error("oops"); });
              }));
    EXPECT_EQ(1, status);
}

TEST(FrontendRun, OutputThatCannotBeWrittenEndsWithStatusOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    testutil::TempDir dir;
    testutil::writeFile(dir.file("t.txt"), "1\n2\n3\n4\n");
    testutil::writeFile(dir.file("u.xml"),
                        "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n"
                        "</uniformdist>\n</dist>\n</tarvex>\n");
    struct Case {
        const char* prog;
        std::vector<std::string> args;
    };
    // A summary, the settings block of sarnet, and an error text: each is
    // lost on the full device, and the run must say so.
    const Case cases[] = {
        {"quillon", {"-trace=t.txt", "-traceFormat=0", "-moments=2"}},
        {"sarnet", {"-paramfile=u.xml", "-observations=5"}},
        {"pallow", {"missing.xml", "out.xml"}},
    };
    for (const Case& c : cases) {
        // Standard output on /dev/full, where every write fails with ENOSPC
        // as on a full disk.
        const testutil::RunResult r = testutil::runProgramWithStdout(c.prog, c.args, dir.path(), "/dev/full");
        EXPECT_EQ(r.status, 1) << c.prog;
        EXPECT_EQ(r.err, "Error writing to standard output.\n") << c.prog;
        // The same run with a working standard output succeeds or fails as
        // it did (quillon and sarnet succeed, pallow fails on its input).
        const testutil::RunResult ok = testutil::runProgram(c.prog, c.args, dir.path());
        EXPECT_EQ(ok.status, std::string(c.prog) == "pallow" ? 1 : 0) << c.prog;
        EXPECT_EQ(ok.err, "") << c.prog;
    }
}

}  // namespace
