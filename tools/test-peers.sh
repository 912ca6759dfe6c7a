#!/usr/bin/env bash
# Runs quillox between the real peers Debian carries: crashmail packs mail
# through it and binkd sends its fileboxes over loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/apt-install.sh build-essential cmake crashmail binkd 7zip zip faketime

build=build/peers
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
echo "== peers build"
# Dynamic: faketime sets the tosser's clock and quillox's with it, which only
# the dynamic loader can do.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOX_WERROR=ON \
  -DQUILLOX_TESTS=OFF -DQUILLOX_STATIC=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
tests/peers/crashmail_binkd.sh "$build/quillox/quillox"
