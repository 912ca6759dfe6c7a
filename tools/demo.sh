#!/usr/bin/env bash
# Builds Quillox and runs its main job once on a sample: two real packets,
# named in a list file, packed by 7-Zip into the filebox of their link.
# Run as root on Debian, it first installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/apt-install.sh build-essential cmake 7zip

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DQUILLOX_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" >/dev/null

sample=build/demo/sample
rm -rf "$sample"
mkdir -p "$sample/outbound" "$sample/boxes"
sample=$(cd "$sample" && pwd)
cp build/demo/quillox/quillox build/demo/check/quillox-check "$sample/"
cp tests/data/netmail-to-2.463.52.0.pkt "$sample/outbound/0001a2b3.pkt"
cp tests/data/echomail-to-2.463.52.0.pkt "$sample/outbound/0001a2b4.pkt"
printf '%s\r\n' "$sample/outbound/0001a2b3.pkt" "$sample/outbound/0001a2b4.pkt" \
  >"$sample/outbound/packets.lst"
cat >"$sample/Quillox.cfg" <<CFG
[general]
LogFile=quillox.log
LogCharset=UTF-8
DefaultARC=7Z
DefaultFileBox=$sample/boxes/@LTMAIL
[compress]
7Z=$(command -v 7zz) a -tzip -bd -y
[2:463/*.*]
repackflag=$sample/repack.flg
CFG

echo "\$ quillox-check"
"$sample/quillox-check"
echo

# A tosser names the bundle with today's day of the week: .MO0, .TU0 and so on.
bundle=00000000.$(LC_ALL=C date +%a | cut -c1-2 | tr a-z A-Z)0
echo "\$ quillox $bundle @$sample/outbound/packets.lst"
set +e
(cd "$sample" && LC_ALL=C.UTF-8 ./quillox "$bundle" "@$sample/outbound/packets.lst")
status=$?
set -e
echo "exit code: $status"
echo
echo "The filebox $sample/boxes/2.463.52.0 now holds:"
for bundle in "$sample"/boxes/2.463.52.0/*; do
  7zz l -ba "$bundle" | sed "s|^|  $(basename "$bundle"): |"
done
echo
echo "The run log (LogCharset=UTF-8):"
cat "$sample/quillox.log"
exit "$status"
