// The programs under a file-size limit as `ulimit -f` sets it, SIGXFSZ with
// its default action, which ends a program in the middle of a write that
// passes the limit: every program still reports the failed write in its own
// words and status, keeps the previous outputs whole and leaves no temporary
// file (.NAME.XXXXXX) beside them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::filesIn;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const char* const kPrevious = "previous\n";

struct LimitCase {
    const char* name;
    const char* program;
    std::map<std::string, std::string> inputs;
    std::vector<std::string> outputs;  // set to kPrevious before the run
    std::vector<std::string> args;
    rlim_t limit;
    int status;
    const char* printed;  // on standard output or standard error
};

const char* const kPhXml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1 \n0 -2 \n</d0>\n<pi>1 0 </pi>\n</ph>\n"
    "</tarvex>\n";

const LimitCase kCases[] = {
    // The canonical form's XML file is well over 40 bytes.
    {"pallow", "pallow", {{"in.xml", kPhXml}}, {"out.xml"}, {"in.xml", "out.xml"}, 40, 1,
     "Error in: ph, line "},
    // A thousand drawn values take some 9 kB.
    {"sarnet", "sarnet", {{"m.xml", kPhXml}}, {"out.txt"}, {"-paramfile=m.xml", "-trace=out.txt"}, 100, 1,
     "Error in: trace, line "},
    // The moments 2.5 and 7.5 of the trace take 8 bytes.
    {"quillon", "quillon", {{"t.txt", "1\n2\n4\n3\n"}}, {"t.moments", "t.weights"},
     {"-trace=t.txt", "-output=1", "-moments=2", "-jointmoments=1", "-autocorrelation=1"}, 4, 1,
     "Error in: trace, line "},
    // With n = 1 every output holds more than 4 bytes; the first one reports.
    {"Keldrun", "Keldrun", {{"u.moments", "1 1"}, {"u.pi_in", "1 1"}, {"u.lambda_in", "1 1"}},
     {"u.lambda_out", "u.pi_out", "u.d0_out"}, {"u", "1", "0"}, 4, 255, "u.lambda_out"},
    // The ".d0_vok" text is some 85 bytes.
    {"Varnholt", "Varnholt",
     {{"aph.pi_out", "2\n5.000000000000e-01\n5.000000000000e-01\n"},
      {"aph.d0_out", "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n"}},
     {"aph.d0_vok", "aph.pi_vok"}, {"aph"}, 60, 255, "aph.d0_vok"},
};

}  // namespace

TEST(FileSizeLimit, AWriteThatPassesTheLimitIsAFailedWriteInEveryProgram) {
    for (const LimitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& input : c.inputs) writeFile(dir.file(input.first), input.second);
        for (const std::string& output : c.outputs) writeFile(dir.file(output), kPrevious);
        const std::set<std::string> before = filesIn(dir.path());
        const testutil::RunResult r = testutil::runProgramWithFileSizeLimit(c.program, c.args, dir.path(), c.limit,
                                                                            testutil::FileSizeSignal::Default);
        // Not ended by the signal (-1), but by the program after its message.
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.printed), std::string::npos) << r.out << r.err;
        for (const std::string& output : c.outputs) EXPECT_EQ(readFile(dir.file(output)), kPrevious) << output;
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

TEST(FileSizeLimit, AStandardOutputThatPassesTheLimitIsAFailedWriteInEveryProgram) {
    // Each program prints more than 64 bytes: the summary of a trace, the
    // model and the drawn trace's summary, the help texts, and Keldrun's
    // tables (its outputs, of one phase, stay below the limit).
    struct PrintCase {
        const char* name;
        const char* program;
        std::map<std::string, std::string> inputs;
        std::vector<std::string> args;
    };
    const PrintCase cases[] = {
        {"quillon summary", "quillon", {{"t.txt", "1\n2\n4\n3\n"}}, {"-trace=t.txt", "-autocorrelation=1"}},
        {"sarnet", "sarnet", {{"m.xml", kPhXml}}, {"-paramfile=m.xml", "-trace=out.txt", "-observations=10"}},
        {"orbelt help", "orbelt", {}, {"--help"}},
        {"dunmere help", "dunmere", {}, {"--help"}},
        {"ketrel help", "ketrel", {}, {"--help"}},
        {"pallow help", "pallow", {}, {"--help"}},
        {"Keldrun", "Keldrun", {{"u.moments", "1 1"}, {"u.pi_in", "1 1"}, {"u.lambda_in", "1 1"}}, {"u", "1", "0"}},
        // Varnholt's outputs (some 85 bytes) would pass the limit themselves.
        {"Varnholt help", "Varnholt", {}, {"--help"}},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& input : c.inputs) writeFile(dir.file(input.first), input.second);
        const testutil::RunResult r =
            testutil::runProgramWithLimitedStdout(c.program, c.args, dir.path(), dir.file("log.txt"), 64);
        // Not ended by the signal (-1), but by the program after its message.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Error writing to standard output."), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir.file("log.txt")).size(), 64u);
    }
}
