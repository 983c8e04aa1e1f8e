# Sourced by example.sh, test.sh, fuzz.sh and install-deps.sh (not run by
# itself): the settings of the builds they share, the build step with its
# progress lines, the filters that show the lines of a build, of apt-get and
# of CTest as they come, and the lines that say a long step still runs.
#
# Both configure build/ with the same options, so that running one after the
# other compiles nothing that is up to date: example.sh builds only the
# library and the eight programs there, test.sh everything.

# Parallel jobs of the builds and of CTest, and the fuzz targets that run at
# once: TARVEX_JOBS, or one per processor.
tarvex_jobs=${TARVEX_JOBS:-$(nproc)}
if ! [[ "$tarvex_jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "TARVEX_JOBS must be a whole number of at least 1, not '$tarvex_jobs'" >&2
  exit 2
fi

# The plain build: optimised with debug information, warnings of our own code
# as errors (the tests' setting; the main job's results do not depend on it).
tarvex_plain_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_WERROR=ON)

# The sanitizer build of the tests.
tarvex_asan_options=(-DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON -DTARVEX_BUILD_BENCH=OFF -DTARVEX_WERROR=ON)

# What the main job runs.
tarvex_programs=(quillon Keldrun Varnholt dunmere orbelt sarnet pallow ketrel)

# tarvex_configure DIR LOG OPTION...: configures DIR with the options, CMake's
# lines into LOG, and says every 14 s that it still runs; on failure prints
# CMake's lines and returns 1.
tarvex_configure() {
  local dir=$1 log=$2
  shift 2
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" "$@" 2>&1 | tee "$log" | tarvex_ticking CMake "configuring $dir/"; then
    cat "$log"
    return 1
  fi
}

# tarvex_show_lines PATTERN: prints the lines of its input that match the
# extended regular expression PATTERN, each indented by two blanks, one by
# one as they arrive, whether the output is a terminal or a pipe (a line is
# shown as soon as its writer has written it: bash's read takes a pipe a byte
# at a time, where mawk, Debian's awk, waits for a whole block). A last line
# without its newline is shown too. Returns 0.
tarvex_show_lines() {
  local pattern=$1 line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ $pattern ]]; then
      printf '  %s\n' "$line"
    fi
  done
  return 0
}

# tarvex_build DIR LOG [TARGET...]: builds the targets (all without any) in
# DIR, the build's whole output into LOG. With TARVEX_PROGRESS=1 the build's
# own progress lines ("[ 42%] Building CXX object ...") are printed as they
# come. A failed build prints the compiler's messages (the log without the
# progress lines) and returns 1.
tarvex_build() {
  local dir=$1 log=$2
  shift 2
  local build=(cmake --build "$dir" -j"$tarvex_jobs")
  [ $# -eq 0 ] || build+=(--target "$@")
  local status=0
  if [ "${TARVEX_PROGRESS:-0}" = 1 ]; then
    "${build[@]}" 2>&1 | tee "$log" | tarvex_show_lines '^\[ *[0-9]+%\] (Building|Linking)' || status=1
  else
    "${build[@]}" >"$log" 2>&1 || status=1
  fi
  if [ "$status" -ne 0 ]; then
    grep -Ev '^\[ *[0-9]+%\] |^(Scanning|Consolidate compiler)' "$log" || true
    return 1
  fi
}

# The seconds between two progress lines of a test stage: 14, so that with
# the time a line takes to be printed no stage is silent for 15 s.
tarvex_progress_every=14

# The clock of the progress lines, in microseconds: tarvex_clock sets
# tarvex_now to the time (the digits of bash's EPOCHREALTIME without its
# decimal point, whatever the locale), tarvex_wait_until NEXT [MOST] sets
# tarvex_wait to the time until NEXT in seconds with six decimals, for read
# -t and sleep: at most MOST and at least a millisecond (a read with a time
# of 0 would read nothing).
tarvex_clock() { tarvex_now=${EPOCHREALTIME//[!0-9]/}; }
tarvex_wait_until() {
  tarvex_clock
  local left=$(($1 - tarvex_now))
  [ $# -lt 2 ] || [ "$left" -le "$2" ] || left=$2
  [ "$left" -ge 1000 ] || left=1000
  printf -v tarvex_wait '%d.%06d' $((left / 1000000)) $((left % 1000000))
}

# tarvex_read_ticking ON_LINE ON_TICK [SECONDS]: reads its input as it comes,
# calling the command ON_LINE with each line, and every SECONDS
# (tarvex_progress_every by default) until the input ends the command
# ON_TICK with the whole seconds since it began. Returns 0.
tarvex_read_ticking() {
  local on_line=$1 on_tick=$2 every=$((${3:-$tarvex_progress_every} * 1000000))
  local line="" part="" status
  tarvex_clock
  local start=$tarvex_now
  local next=$((start + every))
  while :; do
    # The read waits for the next line until the next tick is due; one that
    # times out keeps the part of a line it has read so far.
    tarvex_wait_until "$next"
    if IFS= read -r -t "$tarvex_wait" part; then
      "$on_line" "$line$part"
      line=""
    else
      status=$?
      line+=$part
      [ "$status" -gt 128 ] || break
    fi
    tarvex_clock
    if [ "$tarvex_now" -ge "$next" ]; then
      "$on_tick" $(((tarvex_now - start) / 1000000))
      next=$((tarvex_now + every))
    fi
  done
  [ -z "$line" ] || "$on_line" "$line"
  return 0
}

# tarvex_ticking NAME WHAT [SECONDS]: reads its input to its end and prints
# "  NAME: WHAT, 14 s" every SECONDS meanwhile. Returns 0.
tarvex_ticking() {
  local name=$1 what=$2
  tarvex_read_ticking : tarvex_print_ticking "${3:-}"
}
tarvex_print_ticking() { printf '  %s: %s, %d s\n' "$name" "$what" "$1"; }

# tarvex_test_progress NAME TOTAL [SECONDS]: reads CTest's output as it
# comes, one line per test done ("  7/1334 Test   #7: NAME ...   Passed
# 0.02 sec"), and every SECONDS (tarvex_progress_every by default) until it
# ends prints how many of the TOTAL tests are done and how many failed so
# far: "  NAME: 412 of 1334 tests done, 0 failed, 42 s". A test that passed,
# was skipped or is disabled is no failure. Returns 0.
tarvex_test_progress() {
  local name=$1 total=$2 done=0 failed=0
  tarvex_read_ticking tarvex_count_test tarvex_print_tests "${3:-}"
}
tarvex_count_test() {
  local result='^ *[0-9]+/[0-9]+ +Test +#[0-9]+: '
  local good='(   Passed|\*\*\*Skipped|\*\*\*Not Run \(Disabled\)) +[0-9.]+ sec$'
  if [[ $1 =~ $result ]]; then
    done=$((done + 1))
    [[ $1 =~ $good ]] || failed=$((failed + 1))
  fi
}
tarvex_print_tests() {
  printf '  %s: %d of %s tests done, %d failed, %d s\n' "$name" "$done" "$total" "$failed" "$1"
}

# tarvex_built_nothing LOG: whether the build whose output is in LOG compiled
# and linked nothing (all was up to date).
tarvex_built_nothing() {
  ! grep -Eq '^\[ *[0-9]+%\] (Building|Linking)' "$1"
}
