// The filters of scripts/common.sh that the set-up scripts show a build's
// and apt-get's output through: they pass each line on as it comes,
// before its writer has ended, whether they write to a terminal or a pipe.
// Each case runs a piece of bash that sources common.sh, with a writer that
// waits until its reader has seen a line before it goes on: a filter that
// holds lines back until its input ends makes the writer wait in vain (ten
// seconds at most) and say so.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "output_text_util.h"
#include "test_util.h"

using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;

namespace {

const std::string kProject = std::string(TARVEX_EXAMPLES) + "/..";

// Runs `body` in bash in `dir` after sourcing scripts/common.sh, with
// `wait_for FILE [SECONDS]` (waits until FILE exists, SECONDS at most, 10
// by default; its status says whether it came) defined.
testutil::RunResult runWithCommon(const TempDir& dir, const std::string& body) {
    const std::string script = R"sh(set -uo pipefail
source "$1/scripts/common.sh" || exit 99
wait_for() {
  local i
  for ((i = 0; i < ${2:-10} * 20; ++i)); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
)sh" + body;
    return runProgram("/bin/bash", {"-c", script, "bash", kProject}, dir.path());
}

}  // namespace

TEST(ScriptFilters, BuildShowsItsFirstProgressLineBeforeTheBuildEnds) {
    // tarvex_build with TARVEX_PROGRESS=1, over a stand-in for cmake that
    // writes a progress line and a compiler line, waits for the reader to
    // have the progress line, and then writes the last one: the lines shown
    // are the progress lines, indented, and the log holds all of them.
    TempDir dir;
    const testutil::RunResult r = runWithCommon(dir, R"sh(
cmake() {
  echo "[ 10%] Building CXX object library/CMakeFiles/tarvex.dir/foundation/matrix.cpp.o"
  echo "library/foundation/matrix.cpp:1:1: warning: a compiler line"
  if wait_for seen; then echo "[100%] Linking CXX executable bin/quillon (after the first line was seen)"
  else echo "[100%] Linking CXX executable bin/quillon (the first line was held back)"; fi
}
TARVEX_PROGRESS=1 tarvex_build build build.log | {
  IFS= read -r first && printf '%s\n' "$first" && touch seen
  cat
}
)sh");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "  [ 10%] Building CXX object library/CMakeFiles/tarvex.dir/foundation/matrix.cpp.o\n"
              "  [100%] Linking CXX executable bin/quillon (after the first line was seen)\n");
    EXPECT_EQ(readFile(dir.file("build.log")),
              "[ 10%] Building CXX object library/CMakeFiles/tarvex.dir/foundation/matrix.cpp.o\n"
              "library/foundation/matrix.cpp:1:1: warning: a compiler line\n"
              "[100%] Linking CXX executable bin/quillon (after the first line was seen)\n");
}

TEST(ScriptFilters, FailedBuildPrintsTheCompilerLinesAndFails) {
    // Without TARVEX_PROGRESS nothing is shown while it builds; a failed
    // build prints its log but the progress and scanning lines.
    TempDir dir;
    const testutil::RunResult r = runWithCommon(dir, R"sh(
cmake() {
  echo "Scanning dependencies of target tarvex"
  echo "[ 10%] Building CXX object a.o"
  echo "a.cpp:3:5: error: 'x' was not declared in this scope"
  echo "make[2]: *** [a.o] Error 1"
  return 2
}
tarvex_build build build.log quillon
echo "status $?"
)sh");
    EXPECT_EQ(r.out,
              "a.cpp:3:5: error: 'x' was not declared in this scope\n"
              "make[2]: *** [a.o] Error 1\n"
              "status 1\n");
}

TEST(ScriptFilters, ShowLinesKeepsTheMatchingLinesWhole) {
    // apt-get's "Setting up" lines, as install-deps.sh shows them: blanks,
    // backslashes and a last line without its newline are kept; the status
    // is 0 whatever the last line was.
    TempDir dir;
    const testutil::RunResult r = runWithCommon(dir, R"sh(
printf 'Reading package lists...\nSetting up  gnuplot-nox (5.4.4) \\ ...\nUnpacking x\nSetting up last' |
  tarvex_show_lines '^Setting up '
echo "status $?"
printf 'Setting up one\nnot this one' | tarvex_show_lines '^Setting up '
echo "status $?"
)sh");
    EXPECT_EQ(r.out,
              "  Setting up  gnuplot-nox (5.4.4) \\ ...\n"
              "  Setting up last\n"
              "status 0\n"
              "  Setting up one\n"
              "status 0\n");
}
