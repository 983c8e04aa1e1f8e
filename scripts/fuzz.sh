#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (every NAME_fuzz.cpp) against the
# library with clang, in build-fuzz/ (the build's output in
# build-fuzz/fuzz-build.log), and runs each for FUZZ_SECONDS (default 60) on
# a copy of its seed corpus tests/fuzz/NAME_corpus, side by side.
# FUZZ_SECONDS=0 only runs every seed input once (no fuzzing); libFuzzer's own
# meaning of 0, no time limit, is never passed on.
#
# Prints a line naming the targets and the seconds, then one line per target
# with its result. Fails when a target finds a crash, a leak, undefined
# behaviour or a hang, and then prints that target's log whole but for
# libFuzzer's progress lines.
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
if [ "$seconds" -eq 0 ]; then
  echo "${#targets[@]} targets (${targets[*]}), the seed inputs only"
  limit=(-runs=0)
else
  echo "${#targets[@]} targets (${targets[*]}), $seconds s each, side by side"
  limit=(-max_total_time="$seconds")
fi

tarvex_configure build-fuzz build-fuzz/fuzz-configure.log -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_FUZZ=ON -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF
tarvex_build build-fuzz build-fuzz/fuzz-build.log tarvex_fuzzers

pids=()
for target in "${targets[@]}"; do
  corpus="tests/fuzz/${target%_fuzz}_corpus"
  mkdir -p "$work/$target.corpus" "$work/$target.artifacts"
  cp "$corpus"/* "$work/$target.corpus/"
  ( cd "$work" && "$root/build-fuzz/bin/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target.artifacts/" "$work/$target.corpus" >"$work/$target.log" 2>&1 ) &
  pids+=($!)
done

status=0
failed=()
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    failed+=("${targets[$i]}")
  fi
done
for target in "${targets[@]}"; do
  done_line=$(grep -E '^Done [0-9]+ runs' "$work/$target.log" || true)
  if [[ " ${failed[*]} " == *" $target "* ]]; then
    echo "  $target: FAILED"
  else
    echo "  $target: ok (${done_line:-finished})"
  fi
done
for target in "${failed[@]}"; do
  echo "---- $target"
  grep -Ev '^#[0-9]+[[:space:]]' "$work/$target.log" || true
done
exit "$status"
