#!/usr/bin/env bash
# Carries mail between two nodes through the programs their sysops run:
# crashmail as 2:463/1 packs a netmail and an echomail for its link 2:463/52
# through quillox, binkd calls 2:463/52 over loopback and sends the filebox,
# and crashmail as 2:463/52 tosses what arrived.
#
# Usage: tests/peers/crashmail_binkd.sh QUILLOX-EXECUTABLE
set -euo pipefail

[ $# = 1 ] && [ -x "$1" ] || { echo "usage: $0 QUILLOX-EXECUTABLE" >&2; exit 2; }
quillox_executable=$(realpath "$1")
export PATH=$PATH:/usr/sbin  # binkd

# Every outside program gets this long, a whole mail exchange included.
step_seconds=60
# The tosser's clock for its two runs; 18 October 2000 is a Wednesday, day 292.
first_run_time='2000-10-18 12:00:00'
second_run_time='2000-10-18 12:10:00'
bundle=1241FFCC.we0

work=$(mktemp -d "${TMPDIR:-/tmp}/quillox-peers.XXXXXX")
started_pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

show_logs() {
  local log
  find "$work" -name '*.log' | sort | while read -r log; do
    echo "---- $log" >&2
    case $log in
      */quillox.log) iconv -f CP866 -t UTF-8 "$log" >&2 || true ;;
      *) cat "$log" >&2 ;;
    esac
  done
}

stop_started() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started_pids=()
}

finish() {
  local status=$?
  stop_started
  [ "$status" = 0 ] || show_logs
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

bounded() { timeout --kill-after=5 "$step_seconds" "$@"; }

# Starts a program in the background, bounded as well, and keeps its PID.
start_bounded() {
  timeout --kill-after=5 "$step_seconds" "$@" &
  started_pids+=($!)
}

need_program() {
  command -v "$1" >/dev/null || fail "$1 is not installed"
}

# Waits until the command succeeds, at most $step_seconds.
wait_for() {
  local what=$1
  shift
  local tries=$((step_seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "gave up waiting for $what"
    sleep 0.1
  done
}

. "$(dirname "$0")/../support/free_port.sh"

# The names of the files in a directory, on one line.
names_in() { ls -A "$1" | paste -sd ' '; }
# The names in a filebox but its stamp, which runs leave there and binkd
# neither sends nor removes.
bundles_in() { { ls -A "$1" | grep -vx '\.quillox-stamp' || true; } | paste -sd ' '; }

# quillox beside its own Quillox.cfg, as a sysop installs it, packing with
# the archiver $arc of its [compress] section.
write_quillox() {
  local dir=$1 filebox=$2 arc=$3
  mkdir -p "$dir"
  cp "$quillox_executable" "$dir/quillox"
  cat >"$dir/Quillox.cfg" <<CFG
[general]
LogFile=$dir/quillox.log
[compress]
7Z=$(command -v 7zz) a -tzip -bd -y
ZIP=$(command -v zip) -9 -j -q
MISSING=/usr/bin/missing-archiver
[2:463/*.*]
FileBox=$filebox
arc=$arc
ARCsize=512
CFG
}

# crashmail for the node $aka, with its one link $link, packing for it with
# the packer $packer, and an echo area.
write_crashmail() {
  local node=$1 aka=$2 link=$3 packer=$4 pack_command=$5 before_pack=$6
  local command
  for command in "$pack_command" "$before_pack"; do
    [ "${#command}" -le 79 ] || fail "crashmail would cut this command at 79 characters: $command"
  done
  mkdir -p "$node"/{inbound,outbound,temp,packets,mail,new}
  cat >"$node/crashmail.prefs" <<PREFS
SYSOP "Sysop of $aka"
LOGFILE "$node/crashmail.log"
LOGLEVEL 5
DUPEFILE "$node/dupes" 200
DUPEMODE BAD
INBOUND "$node/inbound"
OUTBOUND "$node/outbound"
TEMPDIR "$node/temp"
CREATEPKTDIR "$node/temp"
PACKETDIR "$node/packets"
STATSFILE "$node/stats"
BEFOREPACK "$before_pack"
WEEKDAYNAMING
PACKER "$packer" "$pack_command" "$(command -v 7zz) e -y %a" "PK"
AKA $aka
DOMAIN "FidoNet"
NODE $link "$packer" "" PACKNETMAIL
ROUTE "*:*/*.*" "*:*/*.*" $aka
NETMAIL "NETMAIL" $aka MSG "$node/mail/netmail"
AREA "BAD" $aka MSG "$node/mail/bad"
AREA "QUILLOX.TEST" $aka MSG "$node/mail/echo"
EXPORT $link
PREFS
}

# binkd for the node $aka and its one link. Its outbound is crashmail's, so
# that the two share the links' busy flags.
write_binkd() {
  local node=$1 aka=$2 node_line=$3 extra=$4
  mkdir -p "$node/inbound/insecure"
  cat >"$node/binkd.cfg" <<CFG
log $node/binkd.log
loglevel 4
sysname "Node $aka"
sysop "Sysop of $aka"
location "Loopback"
nodeinfo TCP,BINKP
domain fidonet $node/outbound 2
address $aka@fidonet
inbound $node/inbound
inbound-nonsecure $node/inbound/insecure
$node_line
$extra
CFG
}

toss() {
  local node=$1 clock=$2
  shift 2
  bounded env LD_PRELOAD="$faketime_library" FAKETIME="@$clock" crashmail SETTINGS "$node/crashmail.prefs" "$@" \
    >>"$node/crashmail-console.log" 2>&1 || fail "crashmail in $node ended with code $?"
}

# A message written with crashwrite into $node/new.
write_message() {
  local node=$1 subject=$2 text=$3
  shift 3
  printf '%s\n' "$text" >"$node/message.txt"
  bounded crashwrite DIR "$node/new" FROMNAME "Sysop of 2:463/1" FROMADDR 2:463/1 \
    SUBJECT "$subject" TEXT "$node/message.txt" "$@" >>"$node/crashmail-console.log" 2>&1 ||
    fail "crashwrite could not write \"$subject\""
}

# Checks that a message base holds exactly one message with this subject and text.
expect_message() {
  local base=$1 subject=$2 text=$3
  [ -d "$base" ] || fail "no message base $base"
  local message found=0
  for message in "$base"/*.msg; do
    if grep -q -a -F "$subject" "$message" && grep -q -a -F "$text" "$message"; then
      found=$((found + 1))
    fi
  done
  [ "$found" = 1 ] || fail "$base holds $found messages \"$subject\" with \"$text\", not 1"
}

# The two nodes: 2:463/1 packs through quillox (after the hook before-pack in
# $1) into the filebox root $4, which its binkd sends to 2:463/52 on port $5;
# 2:463/52 tosses with 7-Zip.
write_nodes() {
  local dir=$1 sender=$2 receiver=$3 boxes=$4 port=$5
  write_crashmail "$sender" 2:463/1 2:463/52 QUILLOX "$dir/quillox/quillox %a %f" \
    "$dir/before-pack %f"
  write_crashmail "$receiver" 2:463/52 2:463/1 7Z "$(command -v 7zz) a -tzip %a %f" true
  write_binkd "$sender" 2:463/1 "node 2:463/52@fidonet 127.0.0.1:$port secret" "filebox $boxes"
  write_binkd "$receiver" 2:463/52 "node 2:463/1@fidonet - secret" "iport $port
listen 127.0.0.1"
}

# One exchange of mail, with the filebox named by $template and packed by
# the archiver $arc.
run_exchange() {
  local name=$1 template=$2 box_name=$3 arc=$4
  echo "== $name: FileBox $template, arc $arc"
  local dir=$work/$name
  local sender=$dir/node1 receiver=$dir/node52 sent=$dir/sent
  local boxes=$sender/boxes box=$sender/boxes/$box_name
  mkdir -p "$sent" "$boxes"
  local port
  port=$(free_port)

  write_quillox "$dir/quillox" "$boxes/$template" MISSING
  # Just before every packer call: a copy of the packet, and what the outbound holds.
  printf '#!/bin/sh\ncp "$1" %s/ && ls %s >>%s\n' "$sent" "$sender/outbound" \
    "$dir/outbound-when-packing" >"$dir/before-pack"
  chmod +x "$dir/before-pack"
  write_nodes "$dir" "$sender" "$receiver" "$boxes" "$port"

  echo "-- a netmail, packed while the archiver is missing: crashmail keeps the packet"
  write_message "$sender" "Netmail through the filebox" "Hello by netmail." \
    TONAME "Sysop of 2:463/52" TOADDR 2:463/52
  toss "$sender" "$first_run_time" TOSSDIR "$sender/new" NOSECURITY
  [ -n "$(find "$sender/packets" -name '*.pkttmp')" ] ||
    fail "crashmail dropped the packet that quillox could not pack"
  [ -z "$(bundles_in "$box" 2>/dev/null)" ] || fail "a bundle appeared without an archiver"

  echo "-- an echomail, with the archiver in place: both packets go into one bundle"
  write_quillox "$dir/quillox" "$boxes/$template" "$arc"
  write_message "$sender" "Echomail through the filebox" "Hello by echomail." \
    AREA QUILLOX.TEST ORIGIN "Node 2:463/1"
  toss "$sender" "$second_run_time" TOSSDIR "$sender/new" NOSECURITY
  [ -z "$(find "$sender/packets" -name '*.pkttmp')" ] || fail "crashmail kept packets back"
  [ "$(bundles_in "$box")" = "$bundle" ] || fail "$box holds '$(bundles_in "$box")', not $bundle"
  [ "$(names_in "$sent" | wc -w)" = 2 ] || fail "crashmail packed '$(names_in "$sent")'"
  # The busy flag that keeps binkd from sending a bundle still being written.
  grep -qx 01cf0034.bsy "$dir/outbound-when-packing" ||
    fail "crashmail packed without the link's busy flag in its outbound"

  echo "-- binkd for 2:463/52 listens on 127.0.0.1:$port"
  start_bounded binkd -s "$receiver/binkd.cfg" >"$receiver/binkd-console.log" 2>&1
  wait_for "binkd to listen on port $port" \
    grep -qs "listen on 127.0.0.1:$port" "$receiver/binkd.log"

  echo "-- binkd for 2:463/1 makes no call while the link is busy"
  touch "$sender/outbound/01cf0034.bsy"
  bounded binkd -p "$sender/binkd.cfg" >"$sender/binkd-console.log" 2>&1 ||
    fail "the calling binkd ended with code $?"
  grep -q 'call to 2:463/52' "$sender/binkd.log" && fail "binkd called a busy link"
  [ "$(bundles_in "$box")" = "$bundle" ] || fail "binkd took the bundle of a busy link"
  rm "$sender/outbound/01cf0034.bsy"

  echo "-- binkd for 2:463/1 calls 2:463/52 and sends the filebox"
  bounded binkd -p "$sender/binkd.cfg" >>"$sender/binkd-console.log" 2>&1 ||
    fail "the calling binkd ended with code $?"
  wait_for "the session to end on 2:463/52" \
    grep -qs 'done (from 2:463/1@fidonet, OK' "$receiver/binkd.log"
  stop_started
  [ -z "$(bundles_in "$box")" ] || fail "binkd left '$(bundles_in "$box")' in the filebox"
  [ -z "$(find "$sender/outbound" -type f)" ] || fail "binkd left crashmail's flow files"
  [ "$(find "$receiver/inbound" -maxdepth 1 -type f -printf '%f\n')" = "$bundle" ] ||
    fail "2:463/52 received '$(names_in "$receiver/inbound")', not $bundle"

  echo "-- the bundle holds crashmail's packets byte for byte"
  mkdir "$dir/unpacked"
  bounded 7zz e -y -bd -o"$dir/unpacked" "$receiver/inbound/$bundle" >/dev/null ||
    fail "7zz cannot unpack the bundle that arrived"
  diff -r "$sent" "$dir/unpacked" || fail "the bundle's packets differ from crashmail's"

  echo "-- crashmail for 2:463/52 tosses the bundle"
  toss "$receiver" "$second_run_time" TOSS
  [ -z "$(find "$receiver/inbound" -maxdepth 1 -type f)" ] || fail "the bundle was not tossed"
  expect_message "$receiver/mail/netmail" "Netmail through the filebox" "Hello by netmail."
  expect_message "$receiver/mail/echo" "Echomail through the filebox" "Hello by echomail."
  [ ! -d "$receiver/mail/bad" ] || fail "crashmail for 2:463/52 put messages in BAD"
}

# The subjects of the messages in packets and message bases, one a line, sorted.
subjects_in() { cat "$@" 2>/dev/null | grep -a -o 'Busy message [0-9]*' | sort; }

# The other node tosses what has come, as it would after every session.
# binkd receives into "received"; a whole bundle is moved to crashmail's
# inbound unless one of its name waits there still, so that crashmail never
# deletes a bundle that arrived while it tossed another of that name.
toss_received() {
  local node=$1 bundle
  find "$node/received" -maxdepth 1 -type f -iname '*.[mtwfs][ouehra][0-9a-z]' | while read -r bundle; do
    mv -n "$bundle" "$node/inbound/"
  done
  bounded crashmail SETTINGS "$node/crashmail.prefs" TOSS >>"$node/crashmail-console.log" 2>&1 ||
    fail "crashmail in $node ended with code $?"
}

# Rounds of $2 tosser runs, one right after the other, pack messages
# through quillox while binkd polls the link again and again and sends the
# filebox as the packing goes on; quillox holds the link's busy flag in the
# outbound that crashmail and binkd share. Every message that reached quillox
# arrives at 2:463/52 exactly once. Two runs in one second hand quillox two
# packets of one name (crashmail names them by the second) for one bundle:
# both must arrive, so the bundle that holds the first cannot take the second.
run_busy_exchange() {
  local name=$1 runs_per_round=$2 rounds=${BUSY_ROUNDS:-20} per_run=3
  echo "== $name: $rounds rounds of $runs_per_round tosser runs while binkd polls, quillox holding the link's busy flag"
  local dir=$work/$name
  local sender=$dir/node1 receiver=$dir/node52 sent=$dir/sent
  local boxes=$sender/boxes
  mkdir -p "$sent" "$boxes"
  local port
  port=$(free_port)

  write_quillox "$dir/quillox" "$boxes/@LTMAIL" 7Z
  sed -i "s|^\[general\]\$|[general]\nOutbound=$sender/outbound\nOutboundZone=2|; s|^ARCsize=512\$|ARCsize=16|" \
    "$dir/quillox/Quillox.cfg"
  # A copy of every packet that crashmail hands to quillox, under a name of its own:
  # crashmail names its packets by the second.
  printf '#!/bin/sh\ncp "$1" "%s/$(date +%%s%%N)-$(basename "$1")"\n' "$sent" >"$dir/before-pack"
  chmod +x "$dir/before-pack"
  write_nodes "$dir" "$sender" "$receiver" "$boxes" "$port"
  # binkd receives beside crashmail's inbound (see toss_received).
  mkdir -p "$receiver/received"
  sed -i "s|^inbound .*|inbound $receiver/received|" "$receiver/binkd.cfg"

  start_bounded binkd -s "$receiver/binkd.cfg" >"$receiver/binkd-console.log" 2>&1
  wait_for "binkd to listen on port $port" \
    grep -qs "listen on 127.0.0.1:$port" "$receiver/binkd.log"
  # binkd for 2:463/1 polls the link until told to stop.
  start_bounded bash -c "until [ -e '$dir/stop' ]; do binkd -p -P 2:463/52 '$sender/binkd.cfg'; sleep 0.05; done" \
    >"$sender/binkd-console.log" 2>&1

  local round message text
  text=$(head -c 6000 /dev/zero | tr '\0' 'x' | fold -w 70)
  for round in $(seq "$rounds"); do
    local run
    for run in $(seq "$runs_per_round"); do
      mkdir -p "$sender/new-$run"
      for message in $(seq "$per_run"); do
        write_message "$sender" "Busy message $((round * 1000 + run * 100 + message))" "$text" \
          AREA QUILLOX.TEST ORIGIN "Node 2:463/1" NOMSGID
      done
      mv "$sender/new/"* "$sender/new-$run/"
    done
    # The runs of a round one right after the other, most often in one second.
    for run in $(seq "$runs_per_round"); do
      bounded crashmail SETTINGS "$sender/crashmail.prefs" TOSSDIR "$sender/new-$run" NOSECURITY \
        >>"$sender/crashmail-console.log" 2>&1 || fail "crashmail in $sender ended with code $?"
    done
    # The receiver tosses what a session brought before the next one, as a
    # tosser that binkd starts after each session does: binkd takes a bundle
    # of a name and size that its inbound still holds for one it already has,
    # and the sender deletes it. Bundle names come round again within a day.
    wait_for "the round's bundles to be sent" bash -c "[ -z \"\$(find '$boxes' -type f ! -name '.*')\" ]"
    toss_received "$receiver"
    # A run that found the link busy keeps its packet under a name of the
    # second, which the next run of that second would overwrite.
    if [ -n "$(find "$sender/packets" -type f)" ]; then
      sleep 1
    else
      sleep 0.2
    fi
  done
  # The packets kept for a busy link, packed a second later.
  local flush
  for flush in 1 2 3; do
    [ -z "$(find "$sender/packets" -type f)" ] && break
    sleep 1
    bounded crashmail SETTINGS "$sender/crashmail.prefs" SCAN >>"$sender/crashmail-console.log" 2>&1 ||
      fail "crashmail in $sender ended with code $?"
  done
  touch "$dir/stop"
  wait "${started_pids[1]}" 2>/dev/null || true
  # What is left goes in one more call.
  bounded binkd -p -P 2:463/52 "$sender/binkd.cfg" >>"$sender/binkd-console.log" 2>&1 || true
  wait_for "the filebox to empty" bash -c "[ -z \"\$(find '$boxes' -type f ! -name .quillox-stamp)\" ]"
  sleep 1
  stop_started

  toss_received "$receiver"
  [ -z "$(find "$receiver/received" -maxdepth 1 -type f)" ] || fail "bundles were left in $receiver/received"
  local reached arrived
  reached=$(subjects_in "$sent"/* | uniq)
  arrived=$(subjects_in "$receiver"/mail/echo/*.msg)
  local written=$((rounds * runs_per_round * per_run)) reached_count arrived_count
  reached_count=$(printf '%s\n' "$reached" | grep -c . || true)
  arrived_count=$(printf '%s\n' "$arrived" | grep -c . || true)
  echo "-- $written messages written, $reached_count reached quillox, $arrived_count arrived"
  [ "$reached_count" -gt $((written / 2)) ] || fail "only $reached_count of $written messages reached quillox"
  [ "$arrived" = "$reached" ] || {
    diff <(printf '%s\n' "$reached") <(printf '%s\n' "$arrived") >&2 || true
    fail "the messages that arrived are not those that reached quillox, each once"
  }
  [ ! -d "$receiver/mail/bad" ] || fail "crashmail for 2:463/52 put messages in BAD (duplicates)"
}

for program in crashmail crashwrite binkd 7zz zip iconv; do need_program "$program"; done
# libfaketime itself rather than its wrapper, whose semaphore, named by its
# process number, collides with one that a killed process left behind.
faketime_library=/usr/lib/$(gcc -print-multiarch)/faketime/libfaketime.so.1
[ -f "$faketime_library" ] || fail "libfaketime is not installed ($faketime_library)"

run_exchange long-box @LTMAIL 2.463.52.0 7Z
run_exchange short-box @STMAIL 020EF01K.00 ZIP
run_busy_exchange busy 1
run_busy_exchange busy-same-second 2
echo "crashmail and binkd exchanged mail through quillox's fileboxes"
