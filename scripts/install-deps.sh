#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the plots need, when they are missing.
set -euo pipefail
pkgs=(g++ gcc cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libgsl-dev gnuplot-nox
      clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
