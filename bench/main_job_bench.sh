#!/usr/bin/env bash
# Wall-clock time of the main job (scripts/main-job.sh: the whole tool chain on
# examples/), without installing or building anything:
#
#   bash bench/main_job_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build, where scripts/example.sh builds) must hold the
# built programs in bin/, for example a release build from
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j4
# Each of the RUNS runs (default 5) writes into a fresh temporary folder with
# its output discarded; the times of the runs and their median are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "RUNS must be a whole number of at least 1, not '$runs'" >&2
  exit 2
fi
for prog in quillon Keldrun Varnholt dunmere orbelt sarnet pallow ketrel; do
  if [ ! -x "$build/bin/$prog" ]; then
    echo "$build/bin/$prog is missing: build the project first (see the head of this script)." >&2
    exit 1
  fi
done
command -v gnuplot >/dev/null || echo "note: gnuplot is not on the search path, so no pictures are drawn" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
for ((i = 1; i <= runs; ++i)); do
  start=$(date +%s.%N)
  bash scripts/main-job.sh "$build/bin" "$work/run" >/dev/null 2>&1
  end=$(date +%s.%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  times+=("$t")
  echo "run $i: $t s"
done
median=$(printf "%s\n" "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "main job: median $median s over $runs runs ($build)"
