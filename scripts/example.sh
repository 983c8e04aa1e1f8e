#!/usr/bin/env bash
# The main job on the shipped example: installs the packages that are
# missing, builds the library and the eight programs in build/ (the tests and
# benchmarks are left to scripts/test.sh), and runs the tool chain on
# examples/ in the folder example-output/, made anew on every run.
# scripts/main-job.sh tells the steps and why their orders and lags are what
# they are.
#
# It prints a line per step, the build's own progress lines as it prints
# them (to a terminal or a pipe alike), and what each program of the chain
# prints. The build's whole output stays in build/example-build.log. A second
# run compiles nothing. The output folder's README.md
# (scripts/example-output-README.md) tells what each of its files is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

echo "example.sh: 1/4 packages"
bash scripts/install-deps.sh build

echo "example.sh: 2/4 configuring build/ (CMake's lines in build/example-configure.log)"
tarvex_configure build build/example-configure.log "${tarvex_plain_options[@]}"

echo "example.sh: 3/4 building the library and the programs ${tarvex_programs[*]} in build/"
TARVEX_PROGRESS=1 tarvex_build build build/example-build.log "${tarvex_programs[@]}"
if tarvex_built_nothing build/example-build.log; then
  echo "  (all up to date; the build's output is in build/example-build.log)"
else
  echo "  (the build's whole output is in build/example-build.log)"
fi

echo "example.sh: 4/4 running the tool chain in example-output/ (scripts/main-job.sh)"
bash scripts/main-job.sh build/bin example-output

echo
echo "example.sh: done. Everything the chain wrote is in example-output/; the pictures are"
for picture in ac pdf cdf; do
  echo "  example-output/BCpAug89ms.capp.plot.$picture.pdf"
done
echo "(the autocorrelations at lags 1 to 30, the densities and the distribution functions of the"
echo "trace and the fitted CAPP; the README's section on the main job tells what is in each file)."
