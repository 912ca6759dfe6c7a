#!/usr/bin/env bash
# Installs quillox the ways a user does and checks what lands where: the man
# page, `cmake --install` into a staging directory, and the Debian package,
# which is installed, run with its own sample configuration and 7-Zip, its
# logs rotated, and then removed, purged, installed again and purged.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "the package stage installs a Debian package: run it as root"
tools/apt-install.sh build-essential cmake 7zip groff-base logrotate lintian
dpkg -s quillox >/dev/null 2>&1 && fail "a quillox package is installed already; purge it first"
log_dir=/var/log/quillox
spool=/var/spool/quillox
box=$spool/boxes
for path in "$log_dir" "$spool"; do
  [ ! -e "$path" ] || fail "$path is there already, from another installation; remove it first"
done

# The user of a tosser that does not run as root.
tosser=quillox-tosser
id "$tosser" >/dev/null 2>&1 && fail "a user $tosser is there already; remove it first"
tosser_dirs=("$log_dir" "$box" "$spool/flags")

apt=(apt-get -qq -o DPkg::Lock::Timeout=600)
build=build/package
work=$(mktemp -d "${TMPDIR:-/tmp}/quillox-package.XXXXXX")
finish() {
  local status=$? dir
  if dpkg -s quillox >/dev/null 2>&1; then
    "${apt[@]}" purge -y quillox >/dev/null 2>&1 || status=1
  fi
  for dir in "${tosser_dirs[@]}"; do
    if dpkg-statoverride --list "$dir" >/dev/null; then
      dpkg-statoverride --remove "$dir" || status=1
    fi
  done
  if id "$tosser" >/dev/null 2>&1; then
    userdel "$tosser" || status=1
  fi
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
check_link "$stage/usr/lib/quillox/Quillox.cfg" /etc/quillox/Quillox.cfg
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
echo "== lintian"
# Errors and warnings fail the stage; what stays by choice is overridden in
# the package, each override with its reason.
status=0
lintian --fail-on error,warning --info "$deb" >"$work/lintian.out" 2>&1 || status=$?
if [ "$status" != 0 ] || grep -q '^[EW]: ' "$work/lintian.out"; then
  grep -v '^running with root privileges' "$work/lintian.out" >&2
  fail "lintian reports errors or warnings on the package (exit code $status)"
fi
[ "$(dpkg-deb -f "$deb" Package)" = quillox ] || fail "the package is not named quillox"
recommends=$(dpkg-deb -f "$deb" Recommends)
dpkg-deb -e "$deb" "$work/control"
[ -x "$work/control/postrm" ] || fail "the package has no executable postrm"

echo "== the installed package"
apt_get install -y --no-install-recommends "$PWD/$deb"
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
cmp -s doc/Quillox.cfg /etc/quillox/Quillox.cfg || fail "/etc/quillox/Quillox.cfg is not the sample"
# Checks the installed configuration, the sample as it is ("as installed")
# or with its examples uncommented.
check_sample() {
  # The installed configuration needs no word from the checker, which finds it
  # through its own link in /usr/bin as the run does.
  check=$(/usr/bin/quillox-check) || fail "quillox-check finds fault with the sample $1: $check"
  grep -qx '/usr/lib/quillox/Quillox.cfg: 0 errors, 0 warnings, 0 notes' <<<"$check" ||
    fail "quillox-check did not check /usr/lib/quillox/Quillox.cfg: $check"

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
queue=$(/usr/bin/quillox-check --queue) || fail "quillox-check --queue warns of fresh boxes: $queue"
# The purge's run packed its packet again: not into the bundle that holds a
# packet of that name already, but into a second one.
for line in "$box/020EF01K.00: 2:463/52.0, [2:463/52.0]: 1 bundle, " \
  "$box/1.105.42.0: 1:105/42.0, GENERAL: 1 bundle, " "$box/2.463.60.0: 2:463/60.0, [2:463/*.*]: 2 bundles, " \
  "4 fileboxes, 5 bundles, "; do
  grep -qF -e "$line" <<<"$queue" || fail "quillox-check --queue lacks '$line': $queue"
done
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

echo "== installing again over the mail that was kept"
apt_get install -y --no-install-recommends "$PWD/$deb"
md5sum --status -c <<<"$sums" || fail "installing again changed or took a bundle"
[ -d "$spool/flags" ] && [ -d "$log_dir" ] || fail "installing again did not make the directories again"

echo "== a tosser that runs as a user of its own"
useradd --system --no-create-home --shell /usr/sbin/nologin "$tosser"
for dir in "${tosser_dirs[@]}"; do
  dpkg-statoverride --update --add "$tosser" "$tosser" 0755 "$dir"
done
chmod 755 "$work" "$work/out"
# The mailer's outbound, where the tosser's runs take the links' busy flags,
# is the tosser's to write, as binkd's is where they share a user.
mkdir "$spool/outb"
chown "$tosser:$tosser" "$spool/outb"
sed -i "s|^Outbound=.*|Outbound=$spool/outb|" /etc/quillox/Quillox.cfg
check=$(runuser -u "$tosser" -- /usr/bin/quillox-check) ||
  fail "quillox-check as $tosser, as README.Debian has it, finds fault: $check"
# A sysop's run by hand as root first: what it creates is the tosser's, so
# the tosser's own run after it adds to the same box and log.
packet_to "$work/out/2.463.61.0.pkt" 2:463/61.0
packet_to "$work/out/second-61.pkt" 2:463/61.0
run_quillox "$work/out/2.463.61.0.pkt" || fail "the run as root ended with code $?"
for path in "$log" "$box/2.463.61.0"; do
  [ "$(stat -c %U:%G "$path")" = "$tosser:$tosser" ] || fail "the run as root left $path not $tosser's"
done
run_quillox "$work/out/second-61.pkt" "$tosser" || fail "the run as $tosser ended with code $?"
check_bundle "$box/2.463.61.0/${day}1FFC3.we0" "$work/out/2.463.61.0.pkt" "$work/out/second-61.pkt"
check_log "$log" "Пакет для адреса: 2:463/61.0" "   код завершения архиватора - 0."
check_count "$log" "   код завершения архиватора - 0." 2
for path in "$log" "$box/2.463.61.0/${day}1FFC3.we0"; do
  [ "$(stat -c %U "$path")" = "$tosser" ] || fail "$path does not belong to $tosser"
done
logrotate -d /etc/logrotate.d/quillox >"$work/logrotate.out" 2>&1 &&
  ! grep -qi 'error' "$work/logrotate.out" ||
  { cat "$work/logrotate.out" >&2; fail "logrotate -d does not accept the logs of $tosser"; }
rotate
[ -f "$log_dir/quillox.log.1" ] || fail "the rotation of the logs of $tosser made no quillox.log.1"

echo "== purging once every bundle is sent"
find "$box" -type f -delete
apt_get purge -y quillox
! grep -q "unsent mail" "$work/apt.out" || fail "the purge says it kept mail where there was none"
for path in /usr/bin/quillox /usr/bin/quillox-check /usr/lib/quillox /usr/share/man/man1/quillox.1.gz \
  /usr/share/doc/quillox /etc/quillox /etc/logrotate.d/quillox "$log_dir" "$spool"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the package was purged"
done
echo "the package installs, runs, rotates its logs, keeps unsent mail and goes again"
