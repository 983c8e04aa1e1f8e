#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (every NAME_fuzz.cpp) against the
# library with clang, in build-fuzz/ (the build's output in
# build-fuzz/fuzz-build.log), and runs each for FUZZ_SECONDS (default 60) on
# a copy of its seed corpus tests/fuzz/NAME_corpus, at most TARVEX_JOBS
# targets at once (one per processor by default).
# FUZZ_SECONDS=0 only runs every seed input once (no fuzzing); libFuzzer's own
# meaning of 0, no time limit, is never passed on.
#
# Prints a line when the build starts (with TARVEX_PROGRESS=1 also the
# build's progress lines), one naming the targets, the seconds and how many
# run at once, then a line per target with its result as it ends, and every
# 14 s (tarvex_progress_every) while they run how many are done. Fails when
# a target finds a crash, a leak, undefined behaviour or a hang, and then
# prints that target's log whole but for libFuzzer's progress lines.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
seconds="${FUZZ_SECONDS:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
root="$PWD"
work="$(mktemp -d /tmp/tarvex_fuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

targets=()
for src in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done

echo "fuzzing (build-fuzz/): building the fuzz targets (the whole output goes to build-fuzz/fuzz-build.log)"
tarvex_configure build-fuzz build-fuzz/fuzz-configure.log -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_FUZZ=ON -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF
tarvex_build build-fuzz build-fuzz/fuzz-build.log tarvex_fuzzers

at_once=$((tarvex_jobs < ${#targets[@]} ? tarvex_jobs : ${#targets[@]}))
if [ "$seconds" -eq 0 ]; then
  echo "fuzzing: ${#targets[@]} targets (${targets[*]}), the seed inputs only, $at_once at a time"
  limit=(-runs=0)
else
  echo "fuzzing: ${#targets[@]} targets (${targets[*]}), $seconds s each, $at_once at a time"
  limit=(-max_total_time="$seconds")
fi

# run TARGET: starts the target in the background on a copy of its corpus;
# when it ends, its exit status is in $work/TARGET.status.
run() {
  local target=$1
  local corpus="tests/fuzz/${target%_fuzz}_corpus"
  mkdir -p "$work/$target.corpus" "$work/$target.artifacts"
  cp "$corpus"/* "$work/$target.corpus/"
  (
    status=0
    cd "$work" && "$root/build-fuzz/bin/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target.artifacts/" "$work/$target.corpus" >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status.new" && mv "$work/$target.status.new" "$work/$target.status"
  ) &
}

waiting=("${targets[@]}")
running=()
failed=()
finished=0
tarvex_clock
start=$tarvex_now
every=$((tarvex_progress_every * 1000000))
next=$((start + every))
while [ ${#waiting[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
  while [ ${#waiting[@]} -gt 0 ] && [ ${#running[@]} -lt "$tarvex_jobs" ]; do
    run "${waiting[0]}"
    running+=("${waiting[0]}")
    waiting=("${waiting[@]:1}")
  done
  # A second's wait, or less when the next progress line is due sooner.
  tarvex_wait_until "$next" 1000000
  sleep "$tarvex_wait"
  still=()
  for target in "${running[@]}"; do
    if [ ! -f "$work/$target.status" ]; then
      still+=("$target")
      continue
    fi
    finished=$((finished + 1))
    if [ "$(cat "$work/$target.status")" -eq 0 ]; then
      done_line=$(grep -E '^Done [0-9]+ runs' "$work/$target.log" || true)
      echo "  $target: ok (${done_line:-finished})"
    else
      echo "  $target: FAILED"
      failed+=("$target")
    fi
  done
  running=("${still[@]}")
  tarvex_clock
  if [ "$tarvex_now" -ge "$next" ] && [ ${#running[@]} -gt 0 ]; then
    echo "  fuzzing: $finished of ${#targets[@]} targets done, ${#failed[@]} failed," \
      "$(((tarvex_now - start) / 1000000)) s"
    next=$((tarvex_now + every))
  fi
done
wait

for target in "${failed[@]}"; do
  echo "---- $target"
  grep -Ev '^#[0-9]+[[:space:]]' "$work/$target.log" || true
done
[ ${#failed[@]} -eq 0 ]
