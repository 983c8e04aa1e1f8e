#!/usr/bin/env bash
# Installs the packages that are missing, then builds and runs every test
# twice, in a plain build (build/, configured as scripts/example.sh does, so
# neither recompiles what the other built) and in a build under
# AddressSanitizer with UndefinedBehaviorSanitizer (build-asan/); warnings of
# our own code fail both builds. Then fuzzes the readers of outside input
# (scripts/fuzz.sh: FUZZ_SECONDS per target, default 60; 0 only replays the
# seed inputs; at most TARVEX_JOBS targets at once).
#
# It prints a line when a stage starts and one when it ends, with its result
# and time (a test stage with how many tests passed and how many were
# skipped, whose names the stage's log lists), the builds' own progress lines
# while they compile, while the tests and the fuzz targets run a line at
# least every 15 s with how many are done and how many failed so far, and
# every failure in full: the compiler's messages of a failed build, the whole
# output of each failed test, the log of a failed fuzz target. Every stage
# runs (the tests of a build that failed are skipped); the full logs stay in
# the build folders:
#   build/test-build.log, build/test-ctest.log, build/Testing/Temporary/LastTest.log
#   build-asan/test-build.log, build-asan/test-ctest.log, build-asan/Testing/...
#   build-fuzz/fuzz-build.log
# The status is 0 when every stage passed, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

failures=0
stage_start=0

started() { stage_start=$(date +%s); }
elapsed() { echo "$(($(date +%s) - stage_start)) s"; }
failed() { failures=$((failures + 1)); }

# build_stage NAME DIR OPTION...: configures and builds everything in DIR.
build_stage() {
  local name=$1 dir=$2
  shift 2
  started
  echo "$name ($dir/): building (the whole output goes to $dir/test-build.log)"
  if tarvex_configure "$dir" "$dir/test-configure.log" "$@" &&
     TARVEX_PROGRESS=1 tarvex_build "$dir" "$dir/test-build.log"; then
    local what="built"
    tarvex_built_nothing "$dir/test-build.log" && what="up to date"
    echo "$name ($dir/): ok, $what, $(elapsed)"
    return 0
  fi
  echo "$name ($dir/): FAILED, $(elapsed) (log: $dir/test-build.log)"
  failed
  return 1
}

# The output of each failed test of the last CTest run in DIR, whole, from
# CTest's own log.
print_failed_tests() {
  local dir=$1
  local list="$dir/Testing/Temporary/LastTestsFailed.log"
  [ -f "$list" ] || return 0
  while IFS= read -r entry; do
    local name=${entry#*:}
    echo "---- $name"
    awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name) }
      inside { print }' "$dir/Testing/Temporary/LastTest.log"
  done <"$list"
}

# The counts of the CTest run whose output is in LOG: "N tests: P passed,
# S skipped" (a skipped test passed nothing; CTest counts it as passed and
# lists it under "The following tests did not run:"), and the failed ones
# when there are any. Empty when the log holds no summary.
test_counts() {
  local log=$1
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      failed = $4; total = $NF; summary = 1
    }
    /^The following tests did not run:/ { notrun = 1; next }
    notrun && /^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$/ { skipped++; next }
    notrun { notrun = 0 }
    END {
      if (!summary) exit
      passed = total - failed - skipped
      line = total " tests: " passed " passed, " skipped + 0 " skipped"
      if (failed > 0) line = line ", " failed " failed"
      print line
    }' "$log"
}

# test_stage NAME DIR [VAR=VALUE...]: runs every test of DIR, with the
# environment entries given.
test_stage() {
  local name=$1 dir=$2
  shift 2
  started
  local log="$dir/test-ctest.log"
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  # CTest's list counts the tests. Each test program names its cases first
  # (the run then reuses the lists), which under the sanitizers takes a while.
  local list total
  list=$(mktemp)
  (cd "$dir" && env "$@" ctest -N) 2>&1 | tee "$list" | tarvex_ticking "$name" "listing the tests"
  total=$(sed -n 's/^Total Tests: \([0-9][0-9]*\)$/\1/p' "$list")
  rm -f "$list"
  [ -n "$total" ] || total="?"
  echo "$name ($dir/): running $total tests, $tarvex_jobs at a time (the whole output goes to $log)"
  (cd "$dir" && env "$@" ctest -j"$tarvex_jobs" --no-tests=error) 2>&1 | tee "$log" |
    tarvex_test_progress "$name" "$total"
  local status=${PIPESTATUS[0]}
  local counts
  counts=$(test_counts "$log")
  local named=""
  case "$counts" in
    *" 0 skipped"*|"") ;;
    *) named=" (the skipped ones are named at the end of $log)" ;;
  esac
  if [ "$status" -eq 0 ]; then
    echo "$name: ok, ${counts:-see $log}$named, $(elapsed)"
    return 0
  fi
  echo "$name: FAILED, ${counts:-CTest ended with status $status}$named, $(elapsed) (log: $log)"
  if [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
    print_failed_tests "$dir"
  else
    cat "$log"
  fi
  failed
}

started
if ! bash scripts/install-deps.sh build fuzz; then
  echo "packages: FAILED, $(elapsed); nothing else was run"
  exit 1
fi

if build_stage "plain build" build "${tarvex_plain_options[@]}"; then
  test_stage "plain tests" build
else
  echo "plain tests: skipped (the build failed)"
fi

if build_stage "sanitizer build" build-asan "${tarvex_asan_options[@]}"; then
  test_stage "sanitizer tests" build-asan ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  echo "sanitizer tests: skipped (the build failed)"
fi

started
# fuzz.sh says what it does as it goes: the build with its progress lines,
# the targets, each target's result as it ends, its progress.
TARVEX_PROGRESS=1 bash scripts/fuzz.sh 2>&1
if [ $? -eq 0 ]; then
  echo "fuzzing: ok, $(elapsed)"
else
  echo "fuzzing: FAILED, $(elapsed)"
  failed
fi

if [ "$failures" -ne 0 ]; then
  echo "test.sh: $failures stage(s) failed"
  exit 1
fi
echo "test.sh: every stage passed"
