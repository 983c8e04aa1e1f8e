#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (every NAME_fuzz.cpp) against the
# library with clang, in build-fuzz/, and runs each for FUZZ_SECONDS (default
# 60) on a copy of its seed corpus tests/fuzz/NAME_corpus, side by side.
# FUZZ_SECONDS=0 only runs every seed input once (no fuzzing); libFuzzer's own
# meaning of 0, no time limit, is never passed on.
# Fails when a target finds a crash, a leak, undefined behaviour or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
root="$PWD"
jobs=$(nproc)
work="$(mktemp -d /tmp/tarvex_fuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_FUZZ=ON -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target tarvex_fuzzers

if [ "$seconds" -eq 0 ]; then
  limit=(-runs=0)
else
  limit=(-max_total_time="$seconds")
fi

targets=()
for src in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done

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
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
  fi
done
for target in "${targets[@]}"; do
  if [ "$status" -ne 0 ]; then tail -40 "$work/$target.log"; fi
  echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || echo 'did not finish')"
done
exit "$status"
