#!/usr/bin/env bash
# The fuzz stage's differential trials of the dry run: DRY_RUN_TRIALS (10000
# by default, from trial DRY_RUN_FIRST_TRIAL, 0) random configurations, trees, busy flags, locks and users, each
# dry run compared with the run that follows it, in shards at once. Each
# trial is seeded by its number; a mismatch names the trial and how to run
# it alone.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/apt-install.sh build-essential cmake libgtest-dev faketime

build=build/plain
trials=${DRY_RUN_TRIALS:-10000}
offset=${DRY_RUN_FIRST_TRIAL:-0}
# A trial waits more than it computes (the run log's pauses, the lock's
# tries, an archiver past its limit): more shards than processors.
shards=$(($(nproc) * 2))
[ "$shards" -ge 8 ] || shards=8
[ "$shards" -le "$trials" ] || shards=$trials
echo "== dry-run trials build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOX_WERROR=ON -DQUILLOX_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillox_tests >/dev/null

logs=$build/dry-run-trials
rm -rf "$logs"
mkdir -p "$logs"
echo "== $trials dry-run trials in $shards shards"
start=$SECONDS
pids=()
for ((shard = 0; shard < shards; shard++)); do
  first=$((offset + trials * shard / shards))
  count=$((offset + trials * (shard + 1) / shards - first))
  QUILLOX_DRY_RUN_FIRST_TRIAL=$first QUILLOX_DRY_RUN_TRIALS=$count \
    "$build/quillox_tests" --gtest_filter=CheckRun.DryRunAgreesWithTheRunOnRandomConfigurationsAndTrees \
    >"$logs/shard-$shard.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((shard = 0; shard < shards; shard++)); do
  if ! wait "${pids[$shard]}"; then
    failed=1
    echo "shard $shard failed:" >&2
    tail -n 80 "$logs/shard-$shard.log" >&2
  fi
done
[ "$failed" = 0 ] || exit 1
echo "$trials trials agreed in $((SECONDS - start)) s; they reached:"
cat "$logs"/shard-*.log | sed -n 's/^reached //p' |
  awk -F': ' '{count[$1] += $2} END {for (what in count) printf "  %s: %d\n", what, count[what]}' | sort
