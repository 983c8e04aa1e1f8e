#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build,
# and a build under AddressSanitizer with UndefinedBehaviorSanitizer; warnings
# of our own code fail both builds. Then fuzzes (scripts/fuzz.sh, FUZZ_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON -DTARVEX_BUILD_BENCH=OFF \
  -DTARVEX_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

# The libFuzzer targets (the XML and parameter-file readers), FUZZ_SECONDS each
# (default 60), side by side.
bash scripts/fuzz.sh
