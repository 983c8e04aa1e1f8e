#!/usr/bin/env bash
# Builds the libFuzzer targets of the XML reader and of the parameter-file reader
# with clang and runs each for FUZZ_SECONDS (default 60) on a copy of its seed corpus.
# Fails when a target finds a crash, a leak, undefined behaviour or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
work="$(mktemp -d /tmp/tarvex_fuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

srcs=(library/conf.cpp library/matrix.cpp library/misc_linalg.cpp library/misc_string.cpp
      library/libtarvex_settings.cpp)
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I library)

pids=()
for target in conf_xml_fuzz conf_file_fuzz; do
  corpus="tests/fuzz/${target%_fuzz}_corpus"
  clang++ "${flags[@]}" "tests/fuzz/$target.cpp" "${srcs[@]}" -o "$work/$target"
  mkdir -p "$work/$target.corpus" "$work/$target.artifacts"
  cp "$corpus"/* "$work/$target.corpus/"
  ( cd "$work" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target.artifacts/" "$work/$target.corpus" >"$work/$target.log" 2>&1 ) &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
  fi
done
for target in conf_xml_fuzz conf_file_fuzz; do
  if [ "$status" -ne 0 ]; then tail -40 "$work/$target.log"; fi
  echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || echo 'did not finish')"
done
exit "$status"
