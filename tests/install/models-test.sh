#!/usr/bin/env bash
# hotsync models through the installed programs: the list's bytes before and
# after add and remove, its mode, the files refused with their findings, and
# the lists it must not rewrite.
# Usage: models-test.sh BUILD_DIR WORK_DIR
set -uo pipefail
# shellcheck source=installed.sh
source "$(dirname "$0")/installed.sh" "$1" "$2"
examples="$work/prefix/share/doc/orvend/examples"
export HOTSYNC_HOME="$work/home" HOTSYNC_USER=tester ASAN_OPTIONS=detect_leaks=0
list="$work/home/tester/Orvend/XMLFiles.txt"
failures=0
failed() { echo "FAIL: $*"; failures=$((failures + 1)); }

# models ARG...: runs hotsync models in $work, into out and err; sets rc.
models() {
  (cd "$work" && "$bin/hotsync" models "$@") >"$work/out" 2>"$work/err" </dev/null
  rc=$?
}
# expect_list BYTES: the list holds exactly these bytes (printf format).
expect_list() {
  local want
  want=$(printf "$1" | od -c)
  [ "$(od -c <"$list")" = "$want" ] || failed "after '$last': the list holds $(od -c <"$list" | head -5), not $(printf "$1")"
}
run() { last="models $*"; models "$@"; }
expect_rc() { [ "$rc" = "$1" ] || failed "'$last' exited $rc, not $1: $(cat "$work/out" "$work/err")"; }

run list
expect_rc 2
grep -q "no conduit Orvd is registered" "$work/err" || failed "an unregistered conduit is not named: $(cat "$work/err")"

printf 'Path=%s\n' "$work/prefix/lib/orvend/liborvendsync.so" >"$work/InstallWin.ini"
(cd "$work" && "$bin/orvendreg") >/dev/null 2>&1 || failed "orvendreg failed"
run list
expect_rc 0
grep -q "no list yet" "$work/out" || failed "a missing list is not said: $(cat "$work/out")"

# add: absolute paths, in order, once each.
cp "$examples/ponv.xml" "$work/ponv.xml"
run add ponv.xml "$examples/cardiac-risk.xml" ./ponv.xml
expect_rc 0
expect_list "$work/ponv.xml\n$examples/cardiac-risk.xml\n"
grep -q "in the list already" "$work/out" || failed "a second ponv.xml is not said to be there"
[ "$(stat -c %a "$list")" = 644 ] || failed "a new list has mode $(stat -c %a "$list")"

# A file with errors is refused with its findings, unless --force; the mode stays.
chmod 600 "$list"
printf '<linLogModel title="broken">\n<var>' >"$work/broken.xml"
run add "$work/broken.xml"
expect_rc 1
grep -q "^$work/broken.xml:.*error: " "$work/out" || failed "the refused file's findings are not shown: $(cat "$work/out")"
grep -q -- "--force" "$work/err" || failed "the refusal does not name --force"
expect_list "$work/ponv.xml\n$examples/cardiac-risk.xml\n"
run add --force "$work/broken.xml" "$work/missing.xml"
expect_rc 0
expect_list "$work/ponv.xml\n$examples/cardiac-risk.xml\n$work/broken.xml\n$work/missing.xml\n"
[ "$(stat -c %a "$list")" = 600 ] || failed "the list's mode became $(stat -c %a "$list")"

# list: each line with its file's state and its model's title.
run list
expect_rc 0
grep -q "^  1  $work/ponv.xml  found: Postoperative nausea and vomiting$" "$work/out" &&
  grep -q "^  3  $work/broken.xml  found, but not well-formed XML" "$work/out" &&
  grep -q "^  4  $work/missing.xml  missing$" "$work/out" ||
  failed "models list shows $(cat "$work/out")"

# check is orvend-check --list, with its exit status.
run check
expect_rc 1
grep -q "^orvend-check: 5 files, " "$work/out" || failed "models check shows $(cat "$work/out")"

# remove: by number and by path, all or nothing.
run remove 3 "$work/missing.xml"
expect_rc 0
expect_list "$work/ponv.xml\n$examples/cardiac-risk.xml\n"
run remove 1 9
expect_rc 1
expect_list "$work/ponv.xml\n$examples/cardiac-risk.xml\n"
run remove ponv.xml
expect_rc 0
expect_list "$examples/cardiac-risk.xml\n"

# A sync reads what models wrote.
"$bin/hotsync" configure Orvd --choose desktop-overwrites-handheld --set-default >/dev/null
"$bin/hotsync" sync >"$work/sync.out" 2>&1 || failed "the sync failed: $(cat "$work/sync.out")"
grep -q "model files: 1 loaded" "$work/sync.out" || failed "the sync did not load the list: $(cat "$work/sync.out")"

# A last line without its line end is the one thing supplied.
printf '%s' "$examples/cardiac-risk.xml" >"$list"
run add "$examples/schlafapnoe.xml"
expect_rc 0
expect_list "$examples/cardiac-risk.xml\n$examples/schlafapnoe.xml\n"

# Lists it cannot write back exactly are left byte for byte as they were.
while IFS='|' read -r bytes reason; do
  printf "$bytes" >"$list"
  before=$(od -c <"$list")
  for action in "add $examples/ponv.xml" "remove 1"; do
    # shellcheck disable=SC2086
    run $action
    expect_rc 1
    [ "$(od -c <"$list")" = "$before" ] || failed "'$last' rewrote a list with $reason"
    grep -q "$reason" "$work/err" || failed "'$last' on a list with $reason says $(cat "$work/err")"
  done
done <<'CASES'
\357\273\277/a.xml\n|a byte order mark
/a.xml\r\n/b.xml\r\n|line 1 ends with CR LF
/a.xml\n\n/b.xml\n|line 2 is empty, which ends the list
\n/a.xml\n|line 1 is empty
/a.xml\n/b\000.xml\n|line 2 holds a zero byte
CASES

# A link to the list: its target is rewritten, the link stays.
mv "$list" "$work/elsewhere.txt"
printf '/a.xml\n' >"$work/elsewhere.txt"
ln -s "$work/elsewhere.txt" "$list"
run remove 1
expect_rc 0
[ -L "$list" ] && [ ! -s "$work/elsewhere.txt" ] || failed "the link or its target is wrong after remove"

# A path that cannot be a line is refused before anything is checked.
run add "$work/two
lines.xml"
expect_rc 2

# Adds at the same moment lose none of each other's lines: each waits for
# the folder's lock that the one before holds from its read to its write.
rm -f "$list"
for i in $(seq 1 12); do
  (cd "$work" && "$bin/hotsync" models add --force "$work/at-once-$i.xml") >/dev/null 2>&1 </dev/null &
done
wait
[ "$(grep -c at-once "$list")" = 12 ] || failed "adds at once kept $(grep -c at-once "$list") of 12 lines"

# One that holds the lock longer than an add waits: the add says so and
# changes nothing.
before=$(od -c <"$list")
flock "$(dirname "$list")" sleep 12 &
holder=$!
sleep 0.5
run add --force "$work/late.xml"
pkill -P "$holder" 2>/dev/null; kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
expect_rc 1
grep -q 'another "hotsync models" has been changing it' "$work/err" || failed "a held list is not said: $(cat "$work/err")"
[ "$(od -c <"$list")" = "$before" ] || failed "an add that could not lock changed the list"

[ $failures -eq 0 ] || exit 1
echo "hotsync models as expected"
