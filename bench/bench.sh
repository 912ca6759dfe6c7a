#!/usr/bin/env bash
# Builds Quillox for release, as it ships, with the floor programs beside it,
# and measures what a run costs against its floor (see bench.cpp).
# Not a test: it prints figures and passes or fails nothing. Arguments go on
# to the benchmark: the rounds of the quick figures (300 by default), of the
# purges of 100,000 files (15) and of adding to bundles of 0.1 to 50 MiB (31).
# As root it also measures on a loop-mounted xfs (or btrfs) image, whose
# copies share blocks; elsewhere those rows are skipped with a note.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/apt-install.sh build-essential cmake 7zip xfsprogs btrfs-progs

cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null
build/bench/bench "$@"
