#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time,
# FUZZ_SECONDS (30 by default). Any crash, leak, hang, sanitizer report or
# broken check fails the stage; the input that did it is left in
# build/fuzz/artifacts. Then the dry run's differential trials
# (tools/fuzz-dry-run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# llvm brings llvm-symbolizer, for reports with file names and lines.
tools/apt-install.sh clang libclang-rt-14-dev llvm cmake

build=build/fuzz
seconds=${FUZZ_SECONDS:-30}
echo "== fuzz build"
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLOX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/artifacts"
for target in profile integer template packet command_words names check busy_flag filebox_pattern zip output_lines delete_log; do
  echo "== fuzz $target for ${seconds} s"
  # New inputs go to the build's corpus; the seeds in fuzz/corpus stay as they are.
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  if ! "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=5 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" "fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log"
    echo "fuzz $target failed: see $build/$target.log and $build/artifacts" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" || true
done

tools/fuzz-dry-run.sh
