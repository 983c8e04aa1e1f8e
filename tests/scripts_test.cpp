// The filters of scripts/common.sh that the set-up scripts show a build's,
// apt-get's and CTest's output through: they pass each line on as it comes,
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

TEST(ScriptFilters, TestProgressCountsTheTestsDoneAndFailedAsTheyCome) {
    // CTest's lines, one per test done: passed, skipped and disabled tests
    // are no failures; a failed, timed-out or crashed one is. The progress
    // line comes every second here (14 in test.sh) while CTest still runs:
    // the writer goes on only once the reader has seen the counts so far,
    // and its last test's line is split by a wait.
    TempDir dir;
    const testutil::RunResult r = runWithCommon(dir, R"sh(
ctest_lines() {
  printf '%s\n' "Test project /tmp/build" "      Start   1: a.Passes" \
    "  1/9 Test   #1: a.Passes .........................   Passed    0.02 sec" \
    "  2/9 Test   #2: a.Fails ..........................***Failed    0.10 sec" \
    "  3/9 Test   #3: a.IsSkipped ......................***Skipped   0.00 sec" \
    "  4/9 Test   #4: a.IsOff ..........................***Not Run (Disabled)   0.00 sec" \
    "  5/9 Test   #5: a.Passed_Slowly ..................***Timeout 600.01 sec"
  printf '  6/9 Test   #6: a.Crashes ........................***Exception: SegFault'
  if wait_for first; then echo "first seen" >>writer.log; fi
  printf '  0.20 sec\n'
  if wait_for second; then echo "second seen" >>writer.log; fi
}
# Reads progress lines until one holds TEXT; prints it.
expect_line() {
  local line
  while IFS= read -r line; do
    [[ $line == *"$1"* ]] && printf '%s\n' "$line" && return 0
  done
  return 1
}
ctest_lines | tarvex_test_progress "plain tests" 9 1 | {
  expect_line "5 of 9 tests done, 2 failed" && touch first &&
    expect_line "6 of 9 tests done, 3 failed" && touch second
  cat >/dev/null
}
echo "status $?"
)sh");
    EXPECT_EQ(readFile(dir.file("writer.log")), "first seen\nsecond seen\n") << r.out << r.err;
    const std::vector<std::string> lines = testutil::linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("  plain tests: 5 of 9 tests done, 2 failed, [0-9]+ s")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("  plain tests: 6 of 9 tests done, 3 failed, [0-9]+ s")))
        << lines[1];
    EXPECT_EQ(lines[2], "status 0");
}

TEST(ScriptFilters, TestProgressComesWithinFifteenSecondsByDefault) {
    // The README's figure: without an interval a progress line comes within
    // 15 s, after 14 (as it says itself), while CTest still runs.
    TempDir dir;
    const testutil::RunResult r = runWithCommon(dir, R"sh(
ctest_lines() {
  echo "  1/2 Test   #1: a.Passes .........................   Passed    0.02 sec"
  if wait_for seen 20; then echo "seen" >writer.log; fi
}
ctest_lines | tarvex_test_progress "sanitizer tests" 2 | {
  IFS= read -r line && printf '%s\n' "$line" && touch seen
  cat >/dev/null
}
)sh");
    EXPECT_EQ(r.out, "  sanitizer tests: 1 of 2 tests done, 0 failed, 14 s\n") << r.err;
    EXPECT_EQ(readFile(dir.file("writer.log")), "seen\n");
}

TEST(ScriptFilters, TickingSaysWhatIsGoingOnUntilItsInputEnds) {
    // While CTest lists the tests, which prints nothing until it is done,
    // the stage says what it waits for; the lines it reads are not shown.
    TempDir dir;
    const testutil::RunResult r = runWithCommon(dir, R"sh(
listing() {
  echo "Test project /tmp/build-asan"
  if wait_for seen; then echo "seen" >writer.log; fi
  echo "Total Tests: 2"
}
listing | tarvex_ticking "sanitizer tests" "listing the tests" 1 | {
  IFS= read -r line && printf '%s\n' "$line" && touch seen
  cat >/dev/null
}
echo "status $?"
)sh");
    EXPECT_EQ(r.out, "  sanitizer tests: listing the tests, 1 s\nstatus 0\n") << r.err;
    EXPECT_EQ(readFile(dir.file("writer.log")), "seen\n");
}
