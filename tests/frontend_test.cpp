// Tests of the front-end plumbing shared by the library programs: when usage
// and help are wanted, what a caught error prints and returns, and that a run
// whose output cannot be written does not end as a success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend.h"
#include "libtarvex_settings.h"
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
    const std::vector<Case> cases = {
        {{}, true}, {{"--help"}, true}, {{"-trace=t"}, false}, {{"--help", "-trace=t"}, false}, {{"-help"}, false}};
    for (const Case& c : cases) {
        std::vector<std::string> words = {"prog"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        EXPECT_EQ(c.help, frontend::helpWanted(static_cast<int>(words.size()), argv.data())) << c.args.size();
    }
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
