// What every library program does alike, run end to end: an output file that
// is one of the program's inputs (by its name or through a link) is refused
// before any work, leaving every file as it was; a usage line or help that
// cannot be written ends with status 1, as a run does; and a standard output
// on a pipe whose reader has gone is a failed write in every program, not
// the end of the program by SIGPIPE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"
#include "tools_test_util.h"

using testutil::kHintTail;
using testutil::kPlainTail;
using testutil::printedError;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const char* const kPh =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1\n0 -2\n</d0>\n<pi>1 0</pi>\n</ph>\n"
    "</tarvex>\n";

struct KeptCase {
    const char* name;
    const char* prog;
    std::vector<std::string> args;
    const char* message;
    const char* tail;
    const char* printedBefore;  // what the program prints before the error
};

class InputKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(InputKept, AnOutputThatIsAnInputIsRefused) {
    const KeptCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("t.txt"), "5\na 1\nb 2\na 3\nb 4\na 5\n");
    writeFile(dir.file("ph.xml"), kPh);
    ASSERT_EQ(symlink("ph.xml", dir.file("link.xml").c_str()), 0);
    const std::map<std::string, std::string> before = testutil::folderSnapshot(dir.path());
    const testutil::RunResult r = runProgram(c.prog, c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string head = c.printedBefore;
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    EXPECT_TRUE(printedError(r.out.substr(head.size()), "frontend", c.message, c.tail));
    EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InputKept,
    ::testing::Values(
        KeptCase{"ketrel", "ketrel", {"t.txt", "2", "t.txt"}, "The output file t.txt would overwrite the trace file.",
                 kPlainTail, ""},
        KeptCase{"ketrel_other_spelling", "ketrel", {"t.txt", "2", "./t.txt"},
                 "The output file ./t.txt would overwrite the trace file.", kPlainTail, ""},
        KeptCase{"pallow", "pallow", {"ph.xml", "ph.xml"}, "The output file ph.xml would overwrite the input file.",
                 kPlainTail, ""},
        KeptCase{"pallow_link", "pallow", {"ph.xml", "link.xml"},
                 "The output file link.xml would overwrite the input file.", kPlainTail, ""},
        KeptCase{"sarnet", "sarnet", {"-paramfile=ph.xml", "-trace=ph.xml"},
                 "The trace file ph.xml would overwrite the model file.", kHintTail, ""},
        KeptCase{"sarnet_model_key_link", "sarnet", {"-model=ph.xml", "-trace=link.xml", "-observations=5"},
                 "The trace file link.xml would overwrite the model file.", kHintTail, ""}),
    testutil::CaseName());

TEST(OutputFailure, UsageAndHelpThatCannotBeWrittenEndWithStatusOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    TempDir dir;
    struct Case {
        const char* prog;
        std::vector<std::string> args;
    };
    // The help of each program, the help of the "-key=value" programs asked
    // for by no argument, and the usage line of the positional ones.
    const std::vector<Case> cases = {
        {"quillon", {"--help"}}, {"orbelt", {"-h"}},   {"sarnet", {"--help"}}, {"dunmere", {"--help"}},
        {"ketrel", {"--help"}},  {"pallow", {"-h"}},   {"quillon", {}},        {"sarnet", {}},
        {"dunmere", {}},         {"ketrel", {"t.txt"}}, {"pallow", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prog) + (c.args.empty() ? "" : " " + c.args[0]));
        const testutil::RunResult r = testutil::runProgramWithStdout(c.prog, c.args, dir.path(), "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing to standard output.\n");
        EXPECT_EQ(runProgram(c.prog, c.args, dir.path()).status, 0);
    }
    EXPECT_EQ(testutil::filesIn(dir.path()), std::set<std::string>());
}

TEST(OutputFailure, APipeWhoseReaderHasGoneIsAFailedWriteInEveryProgram) {
    // Each run prints and ends with status 0 on a file; on a pipe without a
    // reader (`prog ... | head -c1` once head has ended) the first write
    // fails, and the program says so on standard error and ends with status
    // 1 instead of dying by the signal (status 141 in a shell). ketrel and
    // pallow print nothing on success: their help and usage line are used.
    struct Case {
        const char* name;
        const char* prog;
        std::map<std::string, std::string> inputs;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"quillon", "quillon", {{"t.txt", "1\n2\n4\n3\n"}}, {"-trace=t.txt", "-autocorrelation=1"}},
        {"orbelt", "orbelt",
         {{"t.txt", "1\n2\n4\n3\n"},
          {"u.xml", "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n"
                    "</uniformdist>\n</dist>\n</tarvex>\n"}},
         {"-trace=t.txt", "-traceFormat=0", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-plot=0"}},
        {"sarnet", "sarnet", {{"ph.xml", kPh}}, {"-paramfile=ph.xml", "-trace=out.txt", "-observations=5"}},
        {"dunmere", "dunmere",
         {{"m.d0_vok", "1\n1\n0\n2\n0 -1.0e+00\n0 -2.0e+00\n\n\n"},
          {"m.pi_vok", "1\n2\n0.5\n0.5\n"},
          {"m.acorr", "1\n0.045454545454545456\n"}},
         {"m"}},
        {"ketrel help", "ketrel", {}, {"--help"}},
        {"ketrel usage", "ketrel", {}, {"t.txt"}},
        {"pallow help", "pallow", {}, {"-h"}},
        {"pallow usage", "pallow", {}, {}},
        {"Keldrun", "Keldrun", {{"u.moments", "1 1"}, {"u.pi_in", "1 1"}, {"u.lambda_in", "1 1"}}, {"u", "1", "0"}},
        {"Varnholt", "Varnholt",
         {{"aph.pi_out", "2\n5.000000000000e-01\n5.000000000000e-01\n"},
          {"aph.d0_out", "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n"}},
         {"aph"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& input : c.inputs) writeFile(dir.file(input.first), input.second);
        const testutil::RunResult printed = runProgram(c.prog, c.args, dir.path());
        EXPECT_EQ(printed.status, 0) << printed.out;
        EXPECT_FALSE(printed.out.empty());
        const testutil::RunResult r = testutil::runProgramWithClosedPipe(c.prog, c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing to standard output.\n");
    }
}

}  // namespace
