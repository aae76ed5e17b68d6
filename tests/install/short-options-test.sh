#!/usr/bin/env bash
# The short options and the refused abbreviations, through the installed
# programs: each command line's exit status and the start of what it prints.
# Usage: short-options-test.sh BUILD_DIR WORK_DIR
set -uo pipefail
# shellcheck source=installed.sh
source "$(dirname "$0")/installed.sh" "$1" "$2"
export HOTSYNC_HOME="$work/home" HOTSYNC_USER=tester ASAN_OPTIONS=detect_leaks=0
version=$("$bin/hotsync" --version)
examples="$work/prefix/share/doc/orvend/examples"

failures=0
# expect STATUS "START OF STDOUT" "START OF STDERR" PROGRAM ARG...
expect() {
  local status=$1 out=$2 err=$3
  shift 3
  (cd "$work" && "$bin/$@") >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  if [ "$got" != "$status" ] || [ "$(head -c ${#out} "$work/out")" != "$out" ] ||
     [ "$(head -c ${#err} "$work/err")" != "$err" ]; then
    echo "FAIL: $* exited $got (expected $status)"
    echo "  stdout: $(head -c 300 "$work/out")"
    echo "  stderr: $(head -c 300 "$work/err")"
    failures=$((failures + 1))
  fi
}

# -V is --version and -h is --help for every program but orvendreg, whose
# single-dash arguments unregister (below).
for program in hotsync orvend-check orvend-inspect orvend-export; do
  expect 0 "$program ${version#hotsync }" "" "$program" -V
  expect 0 "" "" "$program" -h
  grep -q "^Usage: $program" "$work/out" || { echo "FAIL: $program -h shows no usage"; failures=$((failures + 1)); }
done
expect 0 "Usage: orvendreg" "" orvendreg -h

# Abbreviations are refused alike, naming what they begin.
not_abbreviated="(options are not abbreviated:"
expect 2 "" "hotsync: unknown option --dry $not_abbreviated --dry-run)" hotsync sync --dry
expect 2 "" "hotsync: unknown option --hom $not_abbreviated --home)" hotsync --hom x list
expect 2 "" "orvend-check: unknown option --stri $not_abbreviated --strict)" orvend-check --stri x.xml
expect 2 "" "orvend-inspect: unknown option --js $not_abbreviated --json)" orvend-inspect --js x
expect 2 "" "orvend-export: unknown option --for $not_abbreviated --force)" orvend-export --for a b
expect 2 "" "orvendreg: unknown option --hom $not_abbreviated --home); nothing was changed" \
  orvendreg --hom x
# No parser's words in help or message.
expect 2 "" 'hotsync: --last: "abc" is not a count of HotSyncs: give a whole number, 1 or more' \
  hotsync log --last abc
expect 2 "" 'hotsync: --last: "0" is not a count' hotsync log --last 0
expect 2 "" 'hotsync: --handheld needs a value (--handheld DIR)' hotsync sync --handheld
expect 2 "" 'orvend-check: --list needs a value (--list XMLFILES)' orvend-check --list
expect 2 "" 'hotsync: models: unknown command "bogus" (its commands: list, add, remove, check)' \
  hotsync models bogus
expect 2 "" 'hotsync: models: give one of its commands: list, add, remove, check' hotsync models
if "$bin/hotsync" log --help | grep -E 'UINT|\[1 - '; then
  echo "FAIL: hotsync log --help shows the parser's type words"
  failures=$((failures + 1))
fi

# orvend-check: -l is --list; -q keeps the findings and drops the counts.
printf '%s\n' "$examples"/*.xml >"$work/list.txt"
expect 0 "$work/list.txt: 0 errors" "" orvend-check -l "$work/list.txt"
expect 0 "" "" orvend-check -q -l "$work/list.txt"
[ ! -s "$work/out" ] || { echo "FAIL: orvend-check -q printed $(cat "$work/out")"; failures=$((failures + 1)); }
expect 1 "/missing.xml: error: the file cannot be opened" "" orvend-check -q /missing.xml
[ "$(wc -l <"$work/out")" -eq 1 ] || { echo "FAIL: orvend-check -q printed counts"; failures=$((failures + 1)); }

# hotsync sync -n is --dry-run: nothing is kept.
printf 'Path=%s\n' "$work/prefix/lib/orvend/liborvendsync.so" >"$work/InstallWin.ini"
expect 0 "Registration failed" "" orvendreg
mkdir -p "$work/home/tester/Orvend"
cp "$work/list.txt" "$work/home/tester/Orvend/XMLFiles.txt"
expect 0 "" "" hotsync configure Orvd --choose desktop-overwrites-handheld --set-default
expect 0 "[start]" "" hotsync sync -n
[ ! -e "$work/home/tester/handheld/Orvend-Th01.pdb" ] && [ ! -e "$work/home/tester/HotSync.log" ] ||
  { echo "FAIL: hotsync sync -n kept what it did"; failures=$((failures + 1)); }
expect 0 "[start]" "" hotsync sync

# orvend-export: -f replaces an earlier export, -q reports problems only.
expect 0 "Handheld folder" "" orvend-export "$work/home/tester/handheld" "$work/exported"
expect 2 "" "orvend-export:" orvend-export "$work/home/tester/handheld" "$work/exported"
expect 0 "" "" orvend-export -f -q "$work/home/tester/handheld" "$work/exported"
[ ! -s "$work/out" ] || { echo "FAIL: orvend-export -q printed $(cat "$work/out")"; failures=$((failures + 1)); }

# orvendreg keeps its argument rules: -V and -home are arguments, so they
# unregister.
expect 0 "Unregistration succeeded for 1 conduits" "" orvendreg -V
expect 0 "Registration failed" "" orvendreg
expect 0 "Unregistration succeeded for 1 conduits" "" orvendreg -home "$work/home"

[ $failures -eq 0 ] || exit 1
echo "all short options as expected"
