#!/usr/bin/env bash
# Installs quillox the ways a user does and checks what lands where: the man
# page, `cmake --install` into a staging directory, and the Debian package,
# which is installed before the user ftn is there and after, run with its own
# sample configuration and 7-Zip, its logs rotated, removed, purged and
# installed again; then a sysop's week with README.Debian's lines as they
# stand in the file: an edit that survives a reinstall, crashmail and
# Debian's binkd carrying mail to a second binkd, a link that never calls
# warned before the purge and reported after it, and a purge at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "the package stage installs a Debian package: run it as root"
tools/apt-install.sh build-essential cmake 7zip groff-base logrotate lintian binkd crashmail
export PATH=$PATH:/usr/sbin  # binkd, dpkg-statoverride
dpkg -s quillox >/dev/null 2>&1 && fail "a quillox package is installed already; purge it first"
log_dir=/var/log/quillox
spool=/var/spool/quillox
box=$spool/boxes
for path in "$log_dir" "$spool"; do
  [ ! -e "$path" ] || fail "$path is there already, from another installation; remove it first"
done
# The directories that the package gives to the tosser's user, ftn, whom
# Debian's binkd makes.
tosser=ftn
tosser_dirs=("$log_dir" "$box" "$spool/flags")
for dir in "${tosser_dirs[@]}"; do
  ! dpkg-statoverride --list "$dir" >/dev/null || fail "$dir has an owner override already; remove it"
done
id "$tosser" >/dev/null 2>&1 || fail "binkd's package made no user $tosser"
ftn_home=$(getent passwd "$tosser" | cut -d: -f6)

apt=(apt-get -qq -o DPkg::Lock::Timeout=600)
build=build/package
work=$(mktemp -d "${TMPDIR:-/tmp}/quillox-package.XXXXXX")
# What the week changes of binkd's and crashmail's set-up is put back as it
# was: binkd's configuration, and what appears in ftn's home and binkd's log
# directory.
for file in /etc/binkd/binkd.cfg /etc/binkd/binkd.inc; do
  cp -p "$file" "$work/$(basename "$file").orig"
done
find "$ftn_home" /var/log/binkd -mindepth 1 | sort >"$work/ftn-before"
started_pids=()
finish() {
  local status=$? dir pid file
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if dpkg -s quillox >/dev/null 2>&1; then
    "${apt[@]}" purge -y quillox >/dev/null 2>&1 || status=1
  fi
  for dir in "${tosser_dirs[@]}"; do
    if dpkg-statoverride --list "$dir" >/dev/null; then
      dpkg-statoverride --remove "$dir" || status=1
    fi
  done
  for file in /etc/binkd/binkd.cfg /etc/binkd/binkd.inc; do
    cp -p "$work/$(basename "$file").orig" "$file" || status=1
  done
  find "$ftn_home" /var/log/binkd -mindepth 1 | sort | comm -13 "$work/ftn-before" - |
    sort -r | while read -r file; do rm -rf "$file"; done
  # The bundles a purge keeps are this stage's own.
  rm -rf "$work" "$log_dir" "$spool"
  [ -z "$made_outbound" ] || rm -rf "$made_outbound"
  exit "$status"
}
made_outbound=
trap finish EXIT

check_link() {
  [ "$(readlink "$1")" = "$2" ] || fail "$1 should link to $2, not '$(readlink "$1")'"
}

# Runs apt-get quietly; its warnings are shown only when it fails.
apt_get() {
  "${apt[@]}" "$@" >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; fail "apt-get $* failed"; }
}

# Checks that the executables at the paths hold no .comment section.
check_no_comment() {
  local program
  for program; do
    ! readelf -S "$program" | grep -qF ' .comment ' || fail "$program keeps its .comment section"
  done
}

# Checks that each path belongs to the user and group given.
check_owner() {
  local owner=$1 path
  shift
  for path; do
    [ "$(stat -c %U:%G "$path")" = "$owner" ] || fail "$path is $(stat -c %U:%G "$path")'s, not $owner's"
  done
}

echo "== man pages"
for page in doc/quillox.1 doc/quillox-check.1; do
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
done

echo "== package build"
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLOX_WERROR=ON -DQUILLOX_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "== cmake --install"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
for program in quillox quillox-check; do
  [ -x "$stage/usr/lib/quillox/$program" ] || fail "no $program in /usr/lib/quillox"
  check_link "$stage/usr/bin/$program" "../lib/quillox/$program"
  cmp -s "doc/$program.1" <(zcat "$stage/usr/share/man/man1/$program.1.gz") ||
    fail "the man page of $program is not installed, gzipped"
done
check_no_comment "$stage/usr/lib/quillox/quillox" "$stage/usr/lib/quillox/quillox-check"
check_link "$stage/usr/lib/quillox/Quillox.cfg" /etc/quillox/Quillox.cfg
[ -f LICENSE ] && grep -qx 'MIT License' LICENSE || fail "the top of the tree has no MIT LICENSE"
cmp -s doc/Quillox.cfg "$stage/etc/quillox/Quillox.cfg" || fail "the sample Quillox.cfg is not installed"
cmp -s doc/quillox.logrotate "$stage/etc/logrotate.d/quillox" || fail "the logrotate file is not installed"
cmp -s cmake/debian/changelog <(zcat "$stage/usr/share/doc/quillox/changelog.gz") ||
  fail "the changelog is not installed, gzipped"
cmp -s cmake/debian/README.Debian "$stage/usr/share/doc/quillox/README.Debian" ||
  fail "README.Debian is not installed"
for dir in "$log_dir" "$box" "$spool/flags"; do
  [ -d "$stage$dir" ] || fail "the installation does not create $dir"
done
for file in etc/quillox/Quillox.cfg etc/logrotate.d/quillox; do
  echo "# the sysop's own" >>"$stage/$file"
done
DESTDIR=$stage cmake --install "$build" >/dev/null
for file in etc/quillox/Quillox.cfg etc/logrotate.d/quillox; do
  grep -q "the sysop's own" "$stage/$file" || fail "installing again replaced /$file"
done

echo "== cpack -G DEB"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillox_*.deb)
contents=$(dpkg-deb -c "$deb")
for entry in ./usr/lib/quillox/quillox ./usr/bin/quillox ./usr/lib/quillox/Quillox.cfg \
  ./usr/lib/quillox/quillox-check ./usr/bin/quillox-check \
  ./etc/quillox/Quillox.cfg ./etc/logrotate.d/quillox ./usr/share/man/man1/quillox.1.gz \
  ./usr/share/man/man1/quillox-check.1.gz ./usr/share/doc/quillox/copyright \
  ./usr/share/doc/quillox/changelog.gz ./usr/share/doc/quillox/README.Debian \
  ./usr/share/lintian/overrides/quillox \
  ./var/log/quillox/ ./var/spool/quillox/boxes/ ./var/spool/quillox/flags/; do
  grep -q " $entry\( \|$\)" <<<"$contents" || fail "the package lacks $entry"
done
echo "== lintian, pedantic too"
# Every tag fails the stage, pedantic ones too; what stays by choice is
# overridden in the package, each override with its reason.
status=0
lintian --pedantic --display-info --info --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.out" 2>&1 ||
  status=$?
if [ "$status" != 0 ] || grep -q '^[EWIP]: ' "$work/lintian.out"; then
  grep -v '^running with root privileges' "$work/lintian.out" >&2
  fail "lintian reports tags on the package (exit code $status)"
fi
[ "$(dpkg-deb -f "$deb" Package)" = quillox ] || fail "the package is not named quillox"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$(dpkg-deb -f "$deb" Suggests)" = "binkd, crashmail" ] ||
  fail "the package suggests '$(dpkg-deb -f "$deb" Suggests)', not binkd and crashmail"
# The version is the changelog's newest entry.
version=$(sed -n '1s/^quillox (\([^)]*\)).*/\1/p' cmake/debian/changelog)
[ -n "$version" ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "the package's version is '$(dpkg-deb -f "$deb" Version)', not the changelog's '$version'"
# Installed-Size as dpkg-gencontrol reckons it: each file and link in KiB,
# rounded up, and 1 for every directory.
size=$(dpkg-deb -c "$deb" | awk '
  { kind = substr($1, 1, 1) }
  kind == "d" { kib += 1; next }
  kind == "l" { target = $0; sub(/.* -> /, "", target); kib += int((length(target) + 1023) / 1024); next }
  { kib += int(($3 + 1023) / 1024) }
  END { print kib }')
[ "$(dpkg-deb -f "$deb" Installed-Size)" = "$size" ] ||
  fail "the package's Installed-Size is $(dpkg-deb -f "$deb" Installed-Size), not $size KiB"
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no executable $script"
done
grep -qx 'interest-noawait /usr/sbin/binkd' "$work/control/triggers" ||
  fail "the package does not wait for binkd's package, which brings $tosser"

echo "== installed where there is no user ftn yet"
# In a mount namespace of its own, where /etc/passwd and /etc/group lack
# ftn, as on a system without binkd; the rest of the system sees them whole.
grep -v "^$tosser:" /etc/passwd >"$work/passwd"
grep -v "^$tosser:" /etc/group >"$work/group"
without_ftn() {
  unshare --mount -- sh -c 'mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/group &&
    shift 2 && exec "$@"' sh "$work/passwd" "$work/group" "$@"
}
without_ftn true || fail "cannot hide $tosser in a mount namespace (unshare --mount)"
without_ftn "${apt[@]}" install -y --no-install-recommends "$PWD/$deb" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out" >&2; fail "installing the package without $tosser failed"; }
grep -qF "quillox: no user $tosser yet" "$work/apt.out" ||
  fail "the postinst does not say that it waits for $tosser: $(cat "$work/apt.out")"
for dir in "${tosser_dirs[@]}"; do
  ! dpkg-statoverride --list "$dir" >/dev/null || fail "without $tosser, $dir got an owner override"
done
check_owner root:root "${tosser_dirs[@]}"
conffiles=$(dpkg-query -W -f='${Conffiles}\n' quillox | awk 'NF {print $1}' | sort | tr '\n' ' ')
[ "$conffiles" = "/etc/logrotate.d/quillox /etc/quillox/Quillox.cfg " ] ||
  fail "the conffiles are '$conffiles', not the configuration and the logrotate file"
[ "$(readlink -f /usr/bin/quillox)" = /usr/lib/quillox/quillox ] ||
  fail "/usr/bin/quillox does not lead to /usr/lib/quillox/quillox"
check_link /usr/lib/quillox/Quillox.cfg /etc/quillox/Quillox.cfg
# What ships is static: a run leaves the dynamic loader nothing to do.
for program in quillox quillox-check; do
  if readelf -l "/usr/lib/quillox/$program" | grep -q 'program interpreter'; then
    fail "/usr/lib/quillox/$program is linked dynamically"
  fi
done
check_no_comment /usr/lib/quillox/quillox /usr/lib/quillox/quillox-check
readme=/usr/share/doc/quillox/README.Debian
cmp -s cmake/debian/README.Debian "$readme" || fail "$readme is not README.Debian"
cmp -s doc/Quillox.cfg /etc/quillox/Quillox.cfg || fail "/etc/quillox/Quillox.cfg is not the sample"
# Checks the installed configuration, the sample as it is ("as installed")
# or with its examples uncommented.
check_sample() {
  # The installed configuration needs no word from the checker, which finds it
  # through its own link in /usr/bin as the run does.
  # It names the file to edit, which the link beside the program leads to.
  check=$(/usr/bin/quillox-check) || fail "quillox-check finds fault with the sample $1: $check"
  grep -qx '/etc/quillox/Quillox.cfg: 0 errors, 0 warnings, 0 notes' <<<"$check" ||
    fail "quillox-check did not check /etc/quillox/Quillox.cfg: $check"

  # Every directory that the sample names is the package's, there before the
  # first run: the logs', the flag's, and the one above each filebox, which a
  # run does not create.
  while IFS='=' read -r key value; do
    case ${key,,} in
      logfile | deletelogfile | defaultrepackflag | repackflag | defaultfilebox | filebox) ;;
      *) continue ;;
    esac
    [ "$value" != "no log" ] && [ "$value" != "no flag" ] || continue
    dir=$(dirname "$value")
    dpkg -S "$dir" 2>/dev/null | grep -q "quillox.*: $dir\$" ||
      fail "$key=$value: the package does not create $dir"
    [ -d "$dir" ] || fail "$key=$value: there is no $dir"
  done < <(grep -v '^;' /etc/quillox/Quillox.cfg)

  # Every archiver that a link of the sample can get (a link's arc, else
  # DefaultARC, else PKZIP) has a command whose program comes with the
  # recommended package.
  archivers=$(awk '
    /^[ \t]*;/ || !/=|^\[/ { next }
    /^\[/ { section = tolower($0); next }
    {
      key = tolower(substr($0, 1, index($0, "=") - 1))
      value = substr($0, index($0, "=") + 1)
    }
    section == "[compress]" { command[key] = value; next }
    key == "defaultarc" && section == "[general]" { has_default = 1 }
    key == "defaultarc" || key == "arc" { used[tolower(value)] = 1 }
    END {
      if (!has_default) used["pkzip"] = 1
      for (name in used) print name "=" (name in command ? command[name] : "")
    }' /etc/quillox/Quillox.cfg)
  while IFS='=' read -r name command; do
    [ -n "$command" ] || fail "the sample's archiver $name has no command in [compress]"
    program=${command%% *}
    owner=$(dpkg -S "$(readlink -f "$program")" 2>/dev/null | cut -d: -f1)
    [ "$owner" = "$recommends" ] ||
      fail "the sample's archiver $name runs $program, which is not from $recommends"
  done <<<"$archivers"
}
check_sample "as installed"

# A copy of the test packet addressed to ZONE:NET/NODE.POINT, written into
# the 16-bit little-endian fields at offsets 48, 22, 2 and 52 of its header.
packet_to() {
  local file=$1 address=$2 offset value
  [[ $address =~ ^([0-9]+):([0-9]+)/([0-9]+)\.([0-9]+)$ ]] || fail "not an address: $address"
  cp tests/data/netmail-to-2.463.52.0.pkt "$file"
  for offset in 48:1 22:2 2:3 52:4; do
    value=${BASH_REMATCH[${offset#*:}]}
    printf "$(printf '\\%03o\\%03o' $((value & 255)) $((value >> 8)))" |
      dd of="$file" bs=1 seek="${offset%:*}" conv=notrunc status=none
  done
}

# The static program takes the real clock, which no preloaded library can
# set: the stage's time zone puts the local time near noon, so that every run
# of the stage falls on one day, whose number begins each bundle's name.
export TZ="NOON$((10#$(date -u +%H) - 12))"
day=$(printf '%03X' $((10#$(date +%j))))

# Runs the installed quillox as a tosser does, as root or, after the packet,
# as the user given.
run_quillox() {
  local as=()
  [ $# -lt 2 ] || as=(runuser -u "$2" --)
  (cd "$work" && timeout 60 "${as[@]}" /usr/bin/quillox 00000000.we0 "$1" >/dev/null)
}

# The packets in a bundle must be those that were packed.
check_bundle() {
  local bundle=$1 packet
  shift
  [ -f "$bundle" ] || fail "no bundle $bundle"
  for packet; do
    cmp -s "$packet" <(timeout 60 7zz e -so "$bundle" "$(basename "$packet")") ||
      fail "$bundle does not hold $(basename "$packet")"
  done
}

# Checks that a log is UTF-8 with CR LF line ends, and holds each line given.
check_log() {
  local log=$1 line
  shift
  [ -f "$log" ] || fail "no log $log"
  iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || fail "$log is not valid UTF-8"
  ! grep -q -v $'\r$' "$log" || fail "$log has lines that do not end in CR LF"
  for line; do
    grep -q -F -e "$line" "$log" || fail "$log lacks the line '$line'"
  done
}

# Checks how many lines of a log hold a text.
check_count() {
  local count
  count=$(grep -c -F -e "$2" "$1" || true)
  [ "$count" = "$3" ] || fail "$1 holds '$2' $count times, not $3"
}

echo "== a fresh install packs every link by [general]"
# The mailer's outbound that the sample names, as Debian's binkd makes it:
# without it every run would take the link for busy and make a new bundle.
outbound=$(sed -n 's/^Outbound=//p' /etc/quillox/Quillox.cfg)
if [ -n "$outbound" ] && [ ! -d "$outbound" ]; then
  made_outbound=$outbound
  [ -d "$(dirname "$outbound")" ] || made_outbound=$(dirname "$outbound")
  mkdir -p "$outbound"
fi
mkdir "$work/out"
log=$log_dir/quillox.log
packet_to "$work/out/fresh.pkt" 2:463/52.0
run_quillox "$work/out/fresh.pkt" || fail "the run with the sample as installed ended with code $?"
[ "$(ls "$box")" = 2.463.52.0 ] || fail "the sample as installed made the boxes $(ls "$box"), not 2.463.52.0"
check_bundle "$box/2.463.52.0/${day}1FFCC.we0" "$work/out/fresh.pkt"
check_log "$log" "   параметры секции: GENERAL" "Создаем файлбокс $box/2.463.52.0"
check_count "$log" "Создаем флаг для перепаковки почтовой очереди." 0
[ -z "$(ls "$spool/flags")" ] || fail "the sample as installed wrote a flag: $(ls "$spool/flags")"
check_owner root:root "$box/2.463.52.0" "$log"

echo "== binkd's package brings ftn: the spool becomes ftn's"
# Installing binkd (here again) triggers the postinst, which now finds ftn:
# the directories are ftn's to keep, and so is what the run as root made.
apt_get install -y --reinstall --no-install-recommends binkd
group=$(id -gn "$tosser")
for dir in "${tosser_dirs[@]}"; do
  [ "$(dpkg-statoverride --list "$dir")" = "$tosser $group 755 $dir" ] ||
    fail "binkd's package did not get $dir an override for $tosser: '$(dpkg-statoverride --list "$dir")'"
done
check_owner "$tosser:$group" "${tosser_dirs[@]}" "$box/2.463.52.0" "$box/2.463.52.0/${day}1FFCC.we0" "$log"
# The stage's own runs start from an empty spool and log.
rm -r "$box/2.463.52.0" "$log"

echo "== runs with the sample's examples"
# Uncommented, the example link sections are live.
sed -i '/^; The sections below are examples/,$ s/^;\([^ ;]\)/\1/' /etc/quillox/Quillox.cfg
grep -qx '\[2:463/52.0\]' /etc/quillox/Quillox.cfg || fail "the sample has no example [2:463/52.0] to uncomment"
check_sample "with its examples"
# One link of every kind that the sample has: the exact address, a node of
# its net, a net of its zone, and another zone, which falls to [general] and
# whose tosser passes a list.
runs=(
  "2:463/52.0 2:463/52.0 020EF01K.00 ${day}1FFCC.we0"
  "2:463/60.0 2:463/*.* 2.463.60.0 ${day}1FFC4.we0"
  "2:5020/1.0 2:*/*.* 2.5020.1.0 ${day}1FFFF.we0"
  "1:105/42.0 GENERAL 1.105.42.0 ${day}1FFD6.we0"
)
for entry in "${runs[@]}"; do
  read -r address section filebox bundle <<<"$entry"
  packet=$work/out/${filebox}.pkt
  packet_to "$packet" "$address"
  packets=("$packet")
  argument=$packet
  if [ "$section" = GENERAL ]; then
    packets+=("$work/out/second.pkt")
    packet_to "${packets[1]}" 1:105/43.0
    printf '%s\n' "${packets[@]}" >"$work/out/packets.lst"
    argument=@$work/out/packets.lst
  fi
  status=0
  run_quillox "$argument" || status=$?
  [ "$status" = 0 ] || fail "the run for $address ended with code $status"
  [ "$(ls "$box/$filebox")" = "$bundle" ] || fail "$box/$filebox should hold $bundle alone"
  check_bundle "$box/$filebox/$bundle" "${packets[@]}"
  check_log "$log" "Пакет для адреса: $address" "   параметры секции: $section" \
    "Создаем файлбокс $box/$filebox" "Генерируем имя бандла для $address -> $bundle"
done
check_log "$log" "Quillox  v1.3b/w32. Открытие лога. " "Читаем параметры секции GENERAL." \
  "Запускаем архиватор:" "Quillox  v1.3b/w32. Закрытие лога. "
check_count "$log" "Открытие лога" 4
check_count "$log" "   код завершения архиватора - 0." 4
check_count "$log" "Закрытие лога" 4
check_count "$log" "Создаем флаг для перепаковки почтовой очереди." 1
check_count "$log" "Aварийное завершение работы." 0
[ -f "$spool/flags/repack.flg" ] || fail "the run for 2:463/52.0 left no repack flag"

echo "== a purge with the delete log"
aged=$box/2.463.60.0/11C1FFC4.tu0
printf 'aged\n' >"$aged"
touch -d '2000-10-10 12:00:00' "$aged"
run_quillox "$work/out/2.463.60.0.pkt" || fail "the run that purges ended with code $?"
[ ! -e "$aged" ] || fail "the purge left $aged, older than MaxAge=7"
check_bundle "$box/2.463.60.0/${day}1FFC4.we0" "$work/out/2.463.60.0.pkt"
check_log "$log" "Файлбокс существует, проверка отложенных файлов:" "   удаляем бандл 11C1FFC4.tu0 созданый "
check_log "$log_dir/deleted.log" ",2:463/60.0,11C1FFC4.tu0,5,"
check_count "$log_dir/deleted.log" "" 1

echo "== the queue"
# The boxes are fresh, but the purge deleted a bundle today: the report says
# who lost mail, and ends with 1.
status=0
queue=$(/usr/bin/quillox-check --queue) || status=$?
[ "$status" = 1 ] || fail "quillox-check --queue ended with $status, not 1, after a purge today: $queue"
# The purge's run packed its packet again: not into the bundle that holds a
# packet of that name already, but into a second one.
for line in "$box/020EF01K.00: 2:463/52.0, [2:463/52.0]: 1 bundle, " \
  "$box/1.105.42.0: 1:105/42.0, GENERAL: 1 bundle, " "$box/2.463.60.0: 2:463/60.0, [2:463/*.*]: 2 bundles, " \
  "$log_dir/deleted.log:1: warning: 2:463/60.0 lost mail: the purge deleted 11C1FFC4.tu0 on " \
  "4 fileboxes, 5 bundles, "; do
  grep -qF -e "$line" <<<"$queue" || fail "quillox-check --queue lacks '$line': $queue"
done
! grep -q ': warning: the oldest bundle' <<<"$queue" || fail "quillox-check --queue warns of fresh boxes: $queue"
waiting=$box/2.5020.1.0/11C1FFFF.tu0
printf 'waiting\n' >"$waiting"
touch -d '2000-10-10 12:00:00' "$waiting"
status=0
queue=$(/usr/bin/quillox-check --queue) || status=$?
[ "$status" = 1 ] || fail "quillox-check --queue ended with $status, not 1, for a bundle of 2000: $queue"
grep -qF "$box/2.5020.1.0: warning: the oldest bundle has waited " <<<"$queue" ||
  fail "quillox-check --queue does not warn of the bundle of 2000: $queue"
rm "$waiting"

echo "== logrotate"
logrotate -d /etc/logrotate.d/quillox >"$work/logrotate.out" 2>&1 ||
  { cat "$work/logrotate.out" >&2; fail "logrotate -d does not accept /etc/logrotate.d/quillox"; }
! grep -qi 'error' "$work/logrotate.out" ||
  { cat "$work/logrotate.out" >&2; fail "logrotate -d reports errors in /etc/logrotate.d/quillox"; }
rotate() {
  logrotate -f -s "$work/logrotate.status" /etc/logrotate.d/quillox ||
    fail "logrotate could not rotate the logs"
}
rotate
for file in quillox.log.1 deleted.log.1; do
  [ -f "$log_dir/$file" ] || fail "the rotation made no $log_dir/$file"
done
[ ! -e "$log" ] || fail "the rotation left a $log"
run_quillox "$work/out/2.5020.1.0.pkt" || fail "the run after the rotation ended with code $?"
check_log "$log" "Пакет для адреса: 2:5020/1.0"
check_count "$log" "Открытие лога" 1
rotate
gzip -t "$log_dir/quillox.log.2.gz" || fail "the second rotation did not compress the older log"
check_count <(zcat "$log_dir/quillox.log.2.gz") "Открытие лога" 5
check_count "$log_dir/quillox.log.1" "Открытие лога" 1

echo "== removing the package"
bundles=("$box/020EF01K.00/${day}1FFCC.we0" "$box/2.463.60.0/${day}1FFC4.we0" "$box/2.5020.1.0/${day}1FFFF.we0"
  "$box/1.105.42.0/${day}1FFD6.we0")
sums=$(md5sum "${bundles[@]}")
apt_get remove -y quillox
[ "$(dpkg-query -W -f='${db:Status-Status}' quillox)" = config-files ] ||
  fail "the removed package is not left with its configuration files"
for path in /usr/bin/quillox /usr/bin/quillox-check /usr/lib/quillox; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the package was removed"
done
for path in /etc/quillox/Quillox.cfg /etc/logrotate.d/quillox "$log_dir/quillox.log.1" \
  "$spool/flags/repack.flg"; do
  [ -e "$path" ] || fail "removing the package, not purging it, took $path"
done
md5sum --status -c <<<"$sums" || fail "removing the package changed or took a bundle"
for dir in "${tosser_dirs[@]}"; do
  dpkg-statoverride --list "$dir" >/dev/null || fail "removing the package, not purging it, took the override of $dir"
done

echo "== purging it"
# The mailer has sent one link's bundles (the run after the rotation packed
# its packet again, into a second one): its filebox is empty.
rm "$box/2.5020.1.0/${day}1FFFF.we0" "$box/2.5020.1.0/${day}1FFFF.we1"
apt_get purge -y quillox
dpkg -s quillox >/dev/null 2>&1 && fail "the purged package is still known to dpkg"
sums=$(grep -v /2.5020.1.0/ <<<"$sums")
md5sum --status -c <<<"$sums" || fail "purging the package changed or took a bundle not yet sent"
for path in /etc/quillox /etc/logrotate.d/quillox "$log_dir" "$spool/flags" "$box/2.5020.1.0"; do
  [ ! -e "$path" ] || fail "$path is left after the package was purged"
done
grep -q "unsent mail is kept in $box" "$work/apt.out" || fail "the purge does not say that it kept mail"
for dir in "${tosser_dirs[@]}"; do
  ! dpkg-statoverride --list "$dir" >/dev/null || fail "the purge left the override of $dir"
done
id "$tosser" >/dev/null 2>&1 || fail "the purge took the user $tosser, which is binkd's"

echo "== installing again over the mail that was kept"
apt_get install -y --no-install-recommends "$PWD/$deb"
md5sum --status -c <<<"$sums" || fail "installing again changed or took a bundle"
[ -d "$spool/flags" ] && [ -d "$log_dir" ] || fail "installing again did not make the directories again"
# With ftn there, the postinst gives it the directories at once.
check_owner "$tosser:$group" "${tosser_dirs[@]}"
! grep -qF "no user $tosser" "$work/apt.out" || fail "the postinst does not find $tosser"

# The mail that the purge kept has been sent meanwhile: the week starts
# from empty boxes.
find "$box" -mindepth 1 -delete

echo "== a week with README.Debian's lines as they stand"
# The indented block that follows the first line of README.Debian holding
# the text given, without its two leading blanks: what a sysop types.
readme_block() {
  local block
  block=$(awk -v text="$1" '
    !found { if (index($0, text)) found = 1; next }
    found == 1 && /^  / { found = 2 }
    found == 2 { if (/^  /) { print substr($0, 3); next } else exit }' "$readme")
  [ -n "$block" ] || fail "README.Debian has no lines after '$1'"
  printf '%s\n' "$block"
}
# Runs each line of a block as a sysop types it, as root.
run_lines() {
  local line
  while IFS= read -r line; do
    bash -c "$line" >>"$work/typed.out" 2>&1 || { cat "$work/typed.out" >&2; fail "'$line' ended with $?"; }
  done
}
chmod 755 "$work" "$work/out"

echo "-- the version"
version_line=$(readme_block "To see which version is installed:")
[ "$(bash -c "$version_line")" = "quillox-check (Quillox) $(dpkg-query -W -f='${Version}' quillox)" ] ||
  fail "'$version_line' prints '$(bash -c "$version_line")', not the package's version"

echo "-- an edit through the file that quillox-check names survives a reinstall"
named=$(/usr/bin/quillox-check | tail -n 1)
named=${named%%: *}
[ "$named" = /etc/quillox/Quillox.cfg ] || fail "quillox-check names $named, not /etc/quillox/Quillox.cfg"
link_section=$(readme_block "a section for the nodes of the net:")
printf '\n%s\n' "$link_section" >>"$named"
sed -i 's/^ARCsize=512$/ARCsize=500/' "$named"
apt_get install -y --reinstall --no-install-recommends "$PWD/$deb"
check_link /usr/lib/quillox/Quillox.cfg /etc/quillox/Quillox.cfg
grep -qx 'ARCsize=500' "$named" || fail "the reinstall took the edit of $named"
sed -i 's/^ARCsize=500$/ARCsize=512/' "$named"
dry=$(runuser -u "$tosser" -- /usr/bin/quillox-check 2:463/60) || fail "the dry run for 2:463/60 fails: $dry"
grep -qF '  MaxAge = 14 (from [2:463/*.*] MaxAge)' <<<"$dry" || fail "the runs do not read the edit: $dry"

echo "-- crashmail as README.Debian sets it up"
prefs=$ftn_home/crashmail.prefs
readme_block "$prefs:" >"$prefs"
chown "$tosser:$group" "$prefs"
readme_block "and make the directories that it names, as ftn:" | run_lines
# The lines that README.Debian says are there already.
grep -qxF "$(readme_block "domain line that crashmail's OUTBOUND goes with")" /etc/binkd/binkd.cfg ||
  fail "Debian's binkd.cfg lacks README.Debian's domain line"
while IFS= read -r line; do
  grep -qxF "$line" /etc/quillox/Quillox.cfg || fail "the sample lacks README.Debian's '$line'"
done < <(readme_block "gives quillox the same outbound and")
crontab_line=$(readme_block "crontab (\"crontab -u ftn -e\"):")
crashmail_command=$(cut -d' ' -f6- <<<"$crontab_line")

echo "-- binkd as README.Debian sets it up"
while IFS= read -r line; do
  case $line in
    address\ *) sed -i "s|^address .*|$line|" /etc/binkd/binkd.cfg ;;
    *) echo "$line" >>/etc/binkd/binkd.cfg ;;
  esac
done < <(readme_block "one, and the filebox directory:")
grep -qx 'address 2:463/1@fidonet' /etc/binkd/binkd.cfg || fail "binkd.cfg did not take README.Debian's address"
node_line=$(readme_block "binkd.cfg includes and only ftn can read:")
read -r _ link_address link_host password <<<"$node_line"
[ "$link_address" = 2:463/52@fidonet ] && [ -n "$password" ] ||
  fail "README.Debian's node line '$node_line' gives no password for 2:463/52"

# The link's binkd, on loopback: the one word of README.Debian's lines that
# the stage sets itself is the link's host.
. tests/support/free_port.sh
port=$(free_port)
echo "${node_line/$link_host/127.0.0.1:$port}" >>/etc/binkd/binkd.inc
link=$work/link
mkdir -p "$link/inbound/insecure" "$link/outbound"
cat >"$link/binkd.cfg" <<CFG
log $link/binkd.log
sysname "Node 2:463/52"
sysop "Sysop of 2:463/52"
location "Loopback"
nodeinfo TCP,BINKP
domain fidonet $link/outbound 2
address 2:463/52@fidonet
inbound $link/inbound
inbound-nonsecure $link/inbound/insecure
node 2:463/1@fidonet - $password
iport $port
listen 127.0.0.1
CFG

echo "-- checking as ftn, as README.Debian has it"
readme_block "directories as a run does:" | while IFS= read -r line; do
  out=$(bash -c "$line") || fail "'$line' ended with $?: $out"
done

echo "-- a netmail for 2:463/52 goes through crashmail and quillox into the box"
mkdir "$work/new"
printf 'Hello by netmail.\n' >"$work/message.txt"
chown -R "$tosser:$group" "$work/new"
timeout 60 runuser -u "$tosser" -- crashwrite DIR "$work/new" FROMNAME "Sysop of 2:463/1" \
  FROMADDR 2:463/1 TONAME "Sysop of 2:463/52" TOADDR 2:463/52 SUBJECT "Netmail as README.Debian has it" \
  TEXT "$work/message.txt" >>"$work/typed.out" 2>&1 || fail "crashwrite ended with $?"
# The message arrives as a packet to toss; crashmail routes it to 2:463/52
# and packs it through quillox.
(cd "$ftn_home" && timeout 60 runuser -u "$tosser" -- crashmail SETTINGS "$prefs" TOSSDIR "$work/new" \
  NOSECURITY >>"$work/typed.out" 2>&1) || fail "crashmail ended with $?"
(cd "$ftn_home" && timeout 60 runuser -u "$tosser" -- bash -c "$crashmail_command" >>"$work/typed.out" 2>&1) ||
  fail "the crontab's '$crashmail_command' ended with $?"
bundle=$(find "$box/2.463.52.0" -type f -name "${day}1FFCC.*" -printf '%f\n')
[ "$(wc -l <<<"$bundle")" = 1 ] && [ -n "$bundle" ] ||
  fail "$box/2.463.52.0 holds '$(ls -A "$box/2.463.52.0" 2>&1)', not one bundle: $(cat "$work/typed.out")"
check_owner "$tosser:$group" "$box/2.463.52.0/$bundle" "$log"
check_log "$log" "Пакет для адреса: 2:463/52.0" "   параметры секции: 2:463/*.*"

echo "-- Debian's binkd, as ftn, sends the box to the link's binkd"
timeout --kill-after=5 60 binkd -s "$link/binkd.cfg" >"$link/console.log" 2>&1 &
started_pids+=($!)
for try in $(seq 100); do
  grep -qs "listen on 127.0.0.1:$port" "$link/binkd.log" && break
  [ "$try" -lt 100 ] || fail "the link's binkd does not listen on port $port"
  sleep 0.1
done
(cd "$ftn_home" && timeout 60 runuser -u "$tosser" -- binkd -p -P 2:463/52 /etc/binkd/binkd.cfg) \
  >"$work/binkd.out" 2>&1 || { cat "$work/binkd.out" >&2; fail "Debian's binkd ended with $?"; }
for try in $(seq 100); do
  grep -qs 'done (from 2:463/1@fidonet, OK' "$link/binkd.log" && break
  [ "$try" -lt 100 ] || { cat "$work/binkd.out" "$link/binkd.log" >&2; fail "no session reached the link"; }
  sleep 0.1
done
[ -f "$link/inbound/$bundle" ] || { cat "$link/binkd.log" >&2; fail "the link did not receive $bundle"; }
# The filebox's stamp is a dot-name, which binkd neither sends nor removes.
[ -z "$(find "$link/inbound" -name '.quillox*')" ] || fail "the link received $(find "$link/inbound" -name '.quillox*')"
[ "$(ls -A "$box/2.463.52.0")" = .quillox-stamp ] ||
  fail "binkd left '$(ls -A "$box/2.463.52.0")' in the box, not the stamp alone"
mkdir "$work/unpacked"
timeout 60 7zz e -y -bd -o"$work/unpacked" "$link/inbound/$bundle" >/dev/null || fail "7zz cannot unpack $bundle"
grep -qaF "Netmail as README.Debian has it" "$work/unpacked"/*.pkt || fail "$bundle does not hold the netmail"

echo "-- a link that never calls: warned before the purge, and told after it"
queue_line=$(readme_block "mail the report only")
queue_command=$(cut -d' ' -f6- <<<"$queue_line")
queue_as_cron() { (cd "$ftn_home" && runuser -u "$tosser" -- bash -c "$queue_command"); }
[ -z "$(queue_as_cron)" ] || fail "the crontab's report speaks of boxes that are well: $(queue_as_cron)"
packet_to "$work/out/60.pkt" 2:463/60.0
run_quillox "$work/out/60.pkt" "$tosser" || fail "the run for 2:463/60 ended with $?"
never=$box/2.463.60.0/${day}1FFC4.we0
# 12 days and 12 hours old: MaxAge 14 deletes it within two days.
touch -d "@$(($(date +%s) - 12 * 86400 - 12 * 3600))" "$never"
report=$(queue_as_cron)
grep -qF "$box/2.463.60.0: warning: the oldest bundle has waited 12 days, and the purge deletes it in 1 day (MaxAge 14): is 2:463/60.0 collecting its mail?" <<<"$report" ||
  fail "the crontab's report does not warn before the purge: '$report'"
# Two days later, still not collected: the tosser's next run for it purges
# it, written in the first hour of the day 14 days before the stage's.
touch -d "@$(($(date +%s) - 14 * 86400 - 12 * 3600))" "$never"
packet_to "$work/out/60-later.pkt" 2:463/60.0
run_quillox "$work/out/60-later.pkt" "$tosser" || fail "the run that purges ended with $?"
check_log "$log_dir/deleted.log" ",2:463/60.0,${day}1FFC4.we0,"
report=$(queue_as_cron)
grep -qE "^$log_dir/deleted.log:[0-9]+: warning: 2:463/60.0 lost mail: the purge deleted ${day}1FFC4.we0 on [^,]*, [0-9]+ bytes, 14 days old, written " <<<"$report" ||
  fail "the crontab's report does not say what the purge deleted: '$report'"

echo "-- logrotate with ftn's logs"
logrotate -d /etc/logrotate.d/quillox >"$work/logrotate.out" 2>&1 &&
  ! grep -qi 'error' "$work/logrotate.out" ||
  { cat "$work/logrotate.out" >&2; fail "logrotate -d does not accept the logs of $tosser"; }
rotate
[ -f "$log_dir/quillox.log.1" ] || fail "the rotation of the logs of $tosser made no quillox.log.1"
# The deletion of today is in the rotated delete log now, and still reported.
grep -qF "$log_dir/deleted.log.1:" <<<"$(queue_as_cron)" || fail "the report does not read deleted.log.1"

echo "== purging once every bundle is sent"
find "$box" -type f -delete
apt_get purge -y quillox
! grep -q "unsent mail" "$work/apt.out" || fail "the purge says it kept mail where there was none"
for path in /usr/bin/quillox /usr/bin/quillox-check /usr/lib/quillox /usr/share/man/man1/quillox.1.gz \
  /usr/share/doc/quillox /etc/quillox /etc/logrotate.d/quillox "$log_dir" "$spool"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the package was purged"
done
for dir in "${tosser_dirs[@]}"; do
  ! dpkg-statoverride --list "$dir" >/dev/null || fail "the purge left the override of $dir"
done
echo "the package sets itself up, runs, warns, rotates its logs, keeps unsent mail and goes again"
