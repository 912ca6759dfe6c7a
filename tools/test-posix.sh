#!/usr/bin/env bash
# Runs the unit and end-to-end tests on this system twice: a plain build, and
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/apt-install.sh build-essential cmake libgtest-dev faketime 7zip zip locales perl tzdata
if [ "$(id -u)" = 0 ] && [ -e /etc/locale.gen ]; then
  # A 12-hour locale for the run log's time of day.
  grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >>/etc/locale.gen
  locale -a | grep -qi '^en_US.utf8$' || locale-gen >/dev/null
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
