#!/usr/bin/env bash
# The main job on the shipped example: installs what is missing, builds, and runs the
# tool chain on examples/ in the folder example-output/ (made anew on every run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
bin="$PWD/build/bin"

rm -rf example-output
mkdir example-output
cp examples/* example-output/
cd example-output

echo "== Keldrun: APH of order 4 fitted to the first five moments of the trace"
"$bin/Keldrun" BCpAug89 4 3000 1e-6 10 7

if [ -x "$bin/Varnholt" ]; then
  echo "== Varnholt: the fitted APH as an upper-triangular representation"
  "$bin/Varnholt" BCpAug89
fi

echo "== pallow: the three-phase acyclic CPH aph3.xml in series canonical form"
"$bin/pallow" aph3.xml aph3.canonical.xml

echo "== Files written in example-output/:"
ls -1
