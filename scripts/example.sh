#!/usr/bin/env bash
# The main job on the shipped example: installs what is missing, builds, and runs the
# tool chain on examples/ in the folder example-output/ (made anew on every run):
# scripts/main-job.sh tells the steps and why their orders and lags are what they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
bash scripts/main-job.sh build/bin example-output
