#!/usr/bin/env bash
# Builds Quillox and runs the whole test suite twice: a normal build, and a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. Run as root on
# Debian, it first installs what the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends \
    build-essential cmake libgtest-dev faketime 7zip locales >/dev/null
  # A 12-hour locale for the run log's time of day.
  grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

jobs=$(nproc)
for variant in plain sanitize; do
  build=build/$variant
  sanitize=OFF
  [ "$variant" = sanitize ] && sanitize=ON
  echo "== $variant build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOX_WERROR=ON \
    -DQUILLOX_SANITIZE="$sanitize" >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
done
