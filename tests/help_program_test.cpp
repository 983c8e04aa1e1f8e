// The example calls that the help texts of the six library programs give
// must run: in a folder with the shipped examples, the chain of the examples
// (with Keldrun and Varnholt between quillon and dunmere, which the helps of
// those tools do not cover) ends with status 0 at every step and writes the
// files the examples name.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::fileExists;
using testutil::runProgram;
using testutil::TempDir;

namespace {

// The words of the example call at the end of a help text: the lines after
// "Example:", indented by two blanks, a line ending in " \" continued on the
// next.
std::vector<std::string> exampleCall(const std::string& help) {
    const std::string::size_type at = help.rfind("Example:\n");
    if (at == std::string::npos) return {};
    std::istringstream lines(help.substr(at + 9));
    std::string call;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 2, "  ") != 0) break;
        const bool continued = line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0;
        call += " " + (continued ? line.substr(0, line.size() - 2) : line);
        if (!continued) break;
    }
    std::istringstream in(call);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

TEST(HelpExamples, TheChainOfTheExamplesRuns) {
    TempDir dir;
    // The files of examples/, as the main job copies them (not its folders).
    for (const auto& entry : std::filesystem::directory_iterator(TARVEX_EXAMPLES))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));

    struct Step {
        std::string program;
        std::vector<std::string> args;  // empty: the example of its help
        std::vector<std::string> writes;
    };
    const std::vector<Step> steps = {
        {"quillon", {}, {"BCpAug89ms.moments", "BCpAug89ms.acorr", "BCpAug89ms.aweights"}},
        {"Keldrun", {"BCpAug89ms", "4", "10000", "1e-14", "10", "7"}, {"BCpAug89ms.d0_out", "BCpAug89ms.pi_out"}},
        {"Varnholt", {"BCpAug89ms"}, {"BCpAug89ms.d0_vok", "BCpAug89ms.pi_vok"}},
        {"dunmere", {}, {"BCpAug89ms.map_acorr", "BCpAug89ms.map_model"}},
        {"orbelt", {}, {"BCpAug89ms.capp"}},
        {"sarnet", {}, {"BCpAug89ms.synthetic.txt"}},
        {"pallow", {}, {"aph3.canonical.xml"}},
        {"ketrel", {}, {"BCpAug89ms_classes.mmap.xml"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.program);
        std::vector<std::string> args = step.args;
        if (args.empty()) {
            const std::vector<std::string> call = exampleCall(runProgram(step.program, {"--help"}, dir.path()).out);
            ASSERT_GE(call.size(), 2u);
            ASSERT_EQ(call[0], step.program);
            args.assign(call.begin() + 1, call.end());
        }
        const testutil::RunResult r = runProgram(step.program, args, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        for (const std::string& file : step.writes) EXPECT_TRUE(fileExists(dir.file(file))) << file;
    }
}
