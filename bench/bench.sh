#!/usr/bin/env bash
# Builds Quillox for release and measures what a run costs (see bench.cpp).
# Not a test: it prints figures and passes or fails nothing. Arguments go on
# to the benchmark: the number of rounds of whole runs (200 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/apt-install.sh build-essential cmake time

cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null
build/bench/bench "$@"
