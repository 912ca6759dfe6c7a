#!/usr/bin/env bash
# Cross-builds quillox.exe and the test suite with MinGW and runs the unit and
# end-to-end tests under Wine. Run as root on Debian, it first installs what
# it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  # A new architecture's packages are known only after a fresh apt-get update.
  apt-cache show wine32:i386 >/dev/null 2>&1 || rm -f /var/lib/apt/lists/.quillox-updated
fi
tools/apt-install.sh build-essential cmake g++-mingw-w64-i686 wine wine32:i386 libfaketime:i386 tzdata

# A real Windows 7-Zip for the real bundles: the 32-bit console 7za.exe of the
# npm package 7zip-bin, fetched without running anything of the package.
seven_zip=$PWD/build/wine/7zip-bin-5.2.0/7za.exe
if ! echo "31fd52f8996986623cf52c3b4d0f7ac74a9dec63fc16c902cef673eed550c435  $seven_zip" |
  sha256sum -c --status 2>/dev/null; then
  command -v npm >/dev/null || tools/apt-install.sh npm
  fetch=$(mktemp -d)
  (cd "$fetch" && npm pack --silent 7zip-bin@5.2.0 >/dev/null && tar -xzf 7zip-bin-5.2.0.tgz package/win/ia32/7za.exe)
  mkdir -p "$(dirname "$seven_zip")"
  mv "$fetch/package/win/ia32/7za.exe" "$seven_zip"
  rm -rf "$fetch"
  echo "31fd52f8996986623cf52c3b4d0f7ac74a9dec63fc16c902cef673eed550c435  $seven_zip" | sha256sum -c --quiet
fi

build=build/win32
mkdir -p build/wine
export WINEPREFIX=$PWD/build/wine/prefix
# No display, no debugger dump on a crash, no .NET or Gecko installers.
unset DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES='winedbg.exe=d;mscoree,mshtml='
export TZ=UTC0 LC_ALL=C

echo "== wine build"
start=$SECONDS
# libfaketime leaves the shared memory of a Wine process behind: Wine ends its
# processes without running their exit handlers. A process that Wine left
# half started, its starter killed meanwhile, is none that the server knows
# of, nor ends: it waits for good on a pipe of its own.
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  for proc in /proc/[0-9]*; do
    case $(readlink "$proc/exe" 2>/dev/null) in /usr/lib/wine/*) ;; *) continue ;; esac
    if tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      kill -9 "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  for shm in /dev/shm/faketime_shm_*; do
    pid=${shm##*_}
    [ -e "$shm" ] && ! kill -0 "$pid" 2>/dev/null && rm -f "$shm" "/dev/shm/sem.faketime_sem_$pid"
  done
  return 0
}
trap cleanup EXIT
# A fresh prefix, after what ran in an old one is gone.
[ -d "$WINEPREFIX" ] && cleanup
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Wine's own processes keep the standard input and output that they start
# with: on a captured pipe they would keep its reader waiting for its end.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
# The formats of the C locale, which the tests expect, as the user's settings.
for setting in sShortDate=MM/dd/yy sTimeFormat=HH:mm:ss iTime=1 iTLZero=1; do
  wine reg add 'HKCU\Control Panel\International' /v "${setting%%=*}" /d "${setting#*=}" /f \
    </dev/null >/dev/null 2>&1
done

# libfaketime for the Wine processes: each one that the tests start in a run
# directory with a fake time reads it from the file named here.
gcc -m32 -shared -fPIC -O2 -nostdlib -o build/wine/faketime_win32.so tests/support/faketime_win32.c
preload="$PWD/build/wine/faketime_win32.so /usr/lib/i386-linux-gnu/faketime/libfaketime.so.1"
export FAKETIME_TIMESTAMP_FILE=faketime.rc FAKETIME_DONT_FAKE_MONOTONIC=1

# Wine gives a process the standard error of the Linux side of the one that
# started it, and one that it leaves half started keeps it for good: the
# console host that an archiver was starting when a test killed its run, which
# the run's job could not end yet and no Windows call finds. On ctest's pipe
# it would keep ctest waiting long after the test; each test's standard error
# goes to a file instead, which ctest gets once the test has ended.
runner=$PWD/build/wine/run-test.sh
cat >"$runner" <<'RUNNER'
#!/bin/sh
errors=$(mktemp) || exit 1
"$@" 2>"$errors"
status=$?
cat "$errors" >&2
rm -f "$errors"
exit $status
RUNNER
chmod +x "$runner"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLOX_WERROR=ON "-DCMAKE_CROSSCOMPILING_EMULATOR=$runner;env;LD_PRELOAD=$preload;/usr/lib/wine/wine" \
  -DQUILLOX_TEST_7ZIP="$seven_zip" >/dev/null
jobs=$(($(nproc) < 6 ? $(nproc) : 6))
# One process of the prefix lives through the stage, in a console of its own
# as the archivers get theirs: Wine's desktop and RPC processes, which the
# first console starts, start on /dev/null and never stop and start again on
# a test's output.
cmake --build "$build" -j "$jobs" --target stand_in_archiver
wine start /min /unix "$PWD/$build/tests/stand_in_archiver.exe" --sleep 86400 </dev/null >/dev/null 2>&1
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "== wine stage: $((SECONDS - start)) s"
