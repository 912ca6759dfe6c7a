#!/usr/bin/env bash
# Installs quillox the ways a user does and checks what lands where: the man
# page, `cmake --install` into a staging directory, and the Debian package,
# which is installed, run on a packet and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "the package stage installs a Debian package: run it as root"
tools/apt-install.sh build-essential cmake 7zip groff-base
dpkg -s quillox >/dev/null 2>&1 && fail "a quillox package is installed already; remove it first"

apt=(apt-get -qq -o DPkg::Lock::Timeout=600)
build=build/package
work=$(mktemp -d "${TMPDIR:-/tmp}/quillox-package.XXXXXX")
finish() {
  local status=$?
  if dpkg -s quillox >/dev/null 2>&1; then
    "${apt[@]}" purge -y quillox >/dev/null || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

check_link() {
  [ "$(readlink "$1")" = "$2" ] || fail "$1 should link to $2, not '$(readlink "$1")'"
}

echo "== man page"
warnings=$(groff -man -ww -z -Tutf8 doc/quillox.1 2>&1)
[ -z "$warnings" ] || fail "groff warns about doc/quillox.1: $warnings"

echo "== package build"
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLOX_WERROR=ON -DQUILLOX_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "== cmake --install"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
[ -x "$stage/usr/lib/quillox/quillox" ] || fail "no executable in /usr/lib/quillox"
check_link "$stage/usr/bin/quillox" ../lib/quillox/quillox
check_link "$stage/usr/lib/quillox/Quillox.cfg" /etc/quillox/Quillox.cfg
cmp -s doc/Quillox.cfg "$stage/etc/quillox/Quillox.cfg" || fail "the sample Quillox.cfg is not installed"
cmp -s doc/quillox.1 "$stage/usr/share/man/man1/quillox.1" || fail "the man page is not installed"
echo "; the sysop's own" >>"$stage/etc/quillox/Quillox.cfg"
DESTDIR=$stage cmake --install "$build" >/dev/null
grep -q "the sysop's own" "$stage/etc/quillox/Quillox.cfg" ||
  fail "installing again replaced the configuration in place"

echo "== cpack -G DEB"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillox_*.deb)
contents=$(dpkg-deb -c "$deb")
for entry in ./usr/lib/quillox/quillox ./usr/bin/quillox ./usr/lib/quillox/Quillox.cfg \
  ./etc/quillox/Quillox.cfg ./usr/share/man/man1/quillox.1; do
  grep -q " $entry\( \|$\)" <<<"$contents" || fail "the package lacks $entry"
done
[ "$(dpkg-deb -f "$deb" Package)" = quillox ] || fail "the package is not named quillox"

echo "== the installed package"
"${apt[@]}" install -y --no-install-recommends "$PWD/$deb" >/dev/null
[ "$(dpkg-query -W -f='${Conffiles}' quillox | awk '{print $1}')" = /etc/quillox/Quillox.cfg ] ||
  fail "/etc/quillox/Quillox.cfg is not a conffile"
[ "$(readlink -f /usr/bin/quillox)" = /usr/lib/quillox/quillox ] ||
  fail "/usr/bin/quillox does not lead to /usr/lib/quillox/quillox"
check_link /usr/lib/quillox/Quillox.cfg /etc/quillox/Quillox.cfg
# What ships is static: a run leaves the dynamic loader nothing to do.
program_headers=$(readelf -l /usr/lib/quillox/quillox)
if grep -q 'program interpreter' <<<"$program_headers"; then
  fail "/usr/lib/quillox/quillox is linked dynamically"
fi

# The sysop's configuration, with an absolute log path as the package needs.
mkdir -p "$work/outbound"
cp tests/data/netmail-to-2.463.52.0.pkt "$work/outbound/0001a2b3.pkt"
cat >/etc/quillox/Quillox.cfg <<CFG
[general]
LogFile=$work/quillox.log
DefaultFileBox=$work/boxes/@LTMAIL
DefaultARC=7Z
[compress]
7Z=/usr/bin/7zz a -tzip -bd -y
CFG
mkdir "$work/boxes"
# On the real clock (no preloaded clock reaches a static executable): the
# bundle's name begins with the day of the year, that before or after the run.
export TZ=UTC0
day_before=$(date +%j)
status=0
(cd "$work" && timeout 60 /usr/bin/quillox 00000000.we0 "$work/outbound/0001a2b3.pkt" >/dev/null) ||
  status=$?
day_after=$(date +%j)
[ "$status" = 0 ] || fail "the installed quillox ended with code $status"
bundle=
for day in "$day_before" "$day_after"; do
  name=$(printf '%03X1FFCC.we0' $((10#$day)))
  [ -f "$work/boxes/2.463.52.0/$name" ] && bundle=$work/boxes/2.463.52.0/$name
done
[ -n "$bundle" ] || fail "no bundle of day $day_before in $work/boxes/2.463.52.0: $(ls -A "$work/boxes/2.463.52.0")"
cmp -s "$work/outbound/0001a2b3.pkt" <(timeout 60 7zz e -so "$bundle" 0001a2b3.pkt) ||
  fail "the bundle does not hold the packet"
iconv -f CP866 -t UTF-8 "$work/quillox.log" | grep -q 'код завершения архиватора - 0\.' ||
  fail "the run log at $work/quillox.log lacks the archiver's exit code"

echo "== removing the package"
"${apt[@]}" purge -y quillox >/dev/null
for path in /usr/bin/quillox /usr/lib/quillox /etc/quillox; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the package was purged"
done
echo "the package installs, runs and goes again"
