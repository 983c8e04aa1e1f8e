#!/usr/bin/env bash
# Installs the Debian packages of the given groups that are missing, and says
# in one line what it found:
#
#   bash scripts/install-deps.sh GROUP...
#
# build: compilers, CMake, GSL (Keldrun), GoogleTest, Google Benchmark and
#        gnuplot (the pictures); what the main job and the tests need.
# fuzz:  clang with its runtime libraries, for the libFuzzer targets.
# While it installs it prints a line per package set up; apt-get's own lines
# are kept in LOG_DIR/install.log (LOG_DIR defaults to build/). A failed
# installation prints them all and ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
if [ $# -eq 0 ]; then
  echo "usage: bash scripts/install-deps.sh build|fuzz..." >&2
  exit 2
fi
pkgs=()
for group in "$@"; do
  case "$group" in
    build) pkgs+=(g++ gcc cmake make libgtest-dev libgmock-dev libbenchmark-dev libgsl-dev gnuplot-nox) ;;
    fuzz) pkgs+=(clang libclang-rt-14-dev) ;;
    *) echo "install-deps.sh: unknown group '$group' (build or fuzz)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "packages ($*): all installed"
  exit 0
fi
log_dir=${LOG_DIR:-build}
mkdir -p "$log_dir"
log="$log_dir/install.log"
echo "packages ($*): installing ${missing[*]} (apt-get's lines in $log)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# One line per package set up, as apt-get goes.
if ! { $SUDO apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"; } 2>&1 |
     tee "$log" | tarvex_show_lines '^Setting up '; then
  cat "$log"
  echo "packages ($*): installation failed" >&2
  exit 1
fi
echo "packages ($*): installed"
