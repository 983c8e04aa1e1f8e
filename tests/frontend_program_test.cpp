// What every library program does alike, run end to end: an output file that
// is one of the program's inputs (by its name or through a link) is refused
// before any work, leaving every file as it was; and a usage line or help
// that cannot be written ends with status 1, as a run does.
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

}  // namespace
