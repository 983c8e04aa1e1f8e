// The shell scripts around the main job refuse arguments that would remove
// what they must keep or run what they were not asked to. Only the refusals
// are run here: each ends before any program of the chain starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::fileExists;
using testutil::filesIn;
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
