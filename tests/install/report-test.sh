#!/usr/bin/env bash
# The sync's report through the installed programs: colour under a
# pseudo-terminal and none into a pipe (NO_COLOR, --color), repeated entries
# collapsed on the terminal beside a complete HotSync.log, and -q.
# Usage: report-test.sh BUILD_DIR WORK_DIR
set -uo pipefail
# shellcheck source=installed.sh
source "$(dirname "$0")/installed.sh" "$1" "$2"
examples="$prefix/share/doc/orvend/examples"
export HOTSYNC_HOME="$work/home" HOTSYNC_USER=tester ASAN_OPTIONS=detect_leaks=0 TERM=xterm
unset NO_COLOR
failures=0
failed() { echo "FAIL: $*"; failures=$((failures + 1)); }

# on_terminal CMD...: runs CMD with a pseudo-terminal as its standard output
# (and error), printing what it wrote; bounded by 30 seconds.
on_terminal() {
  python3 - "$@" <<'PY'
import os, pty, select, subprocess, sys, time
leader, follower = pty.openpty()
p = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=follower, stderr=follower)
os.close(follower)
out, deadline = b"", time.time() + 30
while time.time() < deadline:
    ready, _, _ = select.select([leader], [], [], 0.5)
    if ready:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    elif p.poll() is not None:
        break
p.wait(timeout=5)
sys.stdout.buffer.write(out)
PY
}
ESC=$'\033'
# A colour (SGR) sequence; the progress line's erasing ones are no colour.
SGR="${ESC}\[[0-9;]*m"

printf 'Path=%s\n' "$prefix/lib/orvend/liborvendsync.so" >"$work/InstallWin.ini"
(cd "$work" && "$bin/orvendreg") >/dev/null 2>&1 || failed "orvendreg failed"
"$bin/hotsync" configure Orvd --choose desktop-overwrites-handheld --set-default >/dev/null
list="$work/home/tester/Orvend/XMLFiles.txt"
mkdir -p "$(dirname "$list")"
printf '<linLogModel title="w"><Date>1</Date></linLogModel>\n' >"$work/warned.xml"
{
  printf '%s\n' "$examples"/*.xml "$work/warned.xml"
  for i in $(seq 1 12); do printf '%s/missing-%s.xml\n' "$work" "$i"; done
} >"$list"

# Colour: on a terminal by default; never into a pipe, with NO_COLOR or
# --color=never; into a pipe with --color=always.
on_terminal "$bin/hotsync" sync >"$work/tty.out"
grep -q "${ESC}\[1;31m\[error\]${ESC}\[0m Error reading XML file: " "$work/tty.out" ||
  failed "an error entry is not red on a terminal: $(head -c 300 "$work/tty.out" | od -c | head)"
grep -q "${ESC}\[33mwarning:${ESC}\[0m unknown element 'Date'" "$work/tty.out" ||
  failed "a warning finding is not yellow on a terminal"
grep -q "(Orvend.Models): ${ESC}\[1;31mlogged 12 errors${ESC}\[0m; " "$work/tty.out" ||
  failed "the outcome's verdict is not red on a terminal"
for run in "env NO_COLOR=1 $bin/hotsync sync" "$bin/hotsync --color=never sync" \
           "env TERM=dumb $bin/hotsync sync" "env NO_COLOR=1 $bin/orvend-check --list $list"; do
  # shellcheck disable=SC2086
  on_terminal $run >"$work/plain.out"
  ! grep -q "$SGR" "$work/plain.out" || failed "'$run' coloured its output"
done
"$bin/hotsync" sync >"$work/pipe.out" 2>&1
! grep -q "$SGR" "$work/pipe.out" || failed "the report is coloured into a pipe"
"$bin/hotsync" sync --color=always >"$work/always.out" 2>&1
grep -q "${ESC}\[1;31m\[error\]" "$work/always.out" || failed "--color=always does not colour a pipe"
on_terminal "$bin/orvend-check" --list "$list" >"$work/check-tty.out"
grep -q "missing-1.xml: ${ESC}\[1;31merror:${ESC}\[0m " "$work/check-tty.out" ||
  failed "orvend-check's error is not red on a terminal"
"$bin/orvend-check" --list "$list" >"$work/check-pipe.out"
! grep -q "$SGR" "$work/check-pipe.out" || failed "orvend-check colours a pipe"
"$bin/hotsync" --color=sometimes sync >/dev/null 2>"$work/err"
[ $? -eq 2 ] && grep -q 'is not one of auto, always, never' "$work/err" ||
  failed "--color=sometimes is not refused: $(cat "$work/err")"

# Collapsing: five entries of a kind, then how many more; HotSync.log, the
# record and hotsync log --all keep each.
"$bin/hotsync" sync >"$work/sync.out" 2>/dev/null
[ "$(grep -c '^\[error\] Error reading XML file: ' "$work/sync.out")" -eq 5 ] ||
  failed "the report shows $(grep -c '^\[error\] Error reading' "$work/sync.out") of the 12 alike"
grep -q '^\[error\] \.\.\. and 7 more like "Error reading XML file: PATH": HotSync.log has each' \
  "$work/sync.out" || failed "no line counts the 7 left out: $(cat "$work/sync.out")"
log="$work/home/tester/HotSync.log"
[ "$(awk '/^=== HotSync of/ {n = 0} /Error reading XML file: / {n++} END {print n}' "$log")" -eq 12 ] ||
  failed "HotSync.log does not hold each of the 12 entries"
"$bin/hotsync" log >"$work/log.out"
cmp -s <(grep -v '^\[outcome\]' "$work/log.out") <(grep -v '^\[outcome\]' "$work/sync.out") ||
  failed "hotsync log does not collapse as the sync did"
[ "$(hotsync_all=$("$bin/hotsync" log --all); grep -c 'Error reading XML file: ' <<<"$hotsync_all")" -eq 12 ] ||
  failed "hotsync log --all does not show each entry"
[ "$("$bin/hotsync" log --json | grep -c '"text": "Error reading XML file: ')" -eq 12 ] ||
  failed "the record does not keep each entry"

# -q: the error entries and the outcome line only.
"$bin/hotsync" sync -q >"$work/quiet.out" 2>/dev/null
! grep -Eq '^\[(start|end)\]|warning:' "$work/quiet.out" && grep -q '^\[outcome\]' "$work/quiet.out" &&
  [ "$(grep -c '^\[error\]' "$work/quiet.out")" -eq 6 ] || failed "sync -q shows $(cat "$work/quiet.out")"

[ $failures -eq 0 ] || exit 1
echo "the report as expected"
