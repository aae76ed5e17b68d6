#!/usr/bin/env bash
# Completes command lines of every program through the installed completion
# scripts with bash-completion loaded, and compares what they offer with what
# they should. (That they offer the options --help lists is checked with the
# man pages.)
# Usage: completion-test.sh BUILD_DIR WORK_DIR
set -uo pipefail

framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
  echo "SKIP: bash-completion is not installed (tools/install-deps test installs it)"
  exit 77
fi
# shellcheck source=installed.sh
source "$(dirname "$0")/installed.sh" "$1" "$2"
mkdir -p "$work/home/alice" "$work/home/bob" "$work/other" "$work/hh" "$work/models"
: >"$work/hh/Orvend-Th01.pdb"
: >"$work/hh/notes.txt"
: >"$work/models/a.xml"
: >"$work/models/list.txt"
cat >"$work/home/conduits.json" <<'JSON'
{
  "format": 1,
  "conduits": [
    {"creator": "Orvd", "type": 1, "library": "/x/liborvendsync.so", "name": "Orvend",
     "folder": "Orvend", "priority": 2},
    {"creator": "memo", "type": 0, "library": "/x/libmemo.so", "name": "Memo Pad",
     "folder": "MemoPad", "priority": 1}
  ]
}
JSON
echo '{"format": 1, "conduits": [{"creator": "Xxxx"}]}' >"$work/other/conduits.json"

# shellcheck disable=SC1090
source "$framework"
for program in hotsync orvend-check orvend-inspect orvend-export orvendreg; do
  # shellcheck disable=SC1090
  source "$work/prefix/share/bash-completion/completions/$program" ||
    { echo "FAIL: no completion installed for $program"; exit 1; }
done
cd "$work"
export HOTSYNC_HOME="$work/home"

failures=0
# expect "command line, the last word being completed" "offers, sorted"
expect() {
  local line=$1 want=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' offers '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

expect "hotsync " "configure list log models show sync"
expect "hotsync s" "show sync"
expect "hotsync --" "--color --help --home --user --version"
expect "hotsync --color a" "always auto"
expect "hotsync -" "--color --help --home --user --version -V -h"
expect "hotsync --user " "alice bob"
expect "hotsync --home $work/other --user x configure " "Xxxx"
expect "hotsync configure " "Orvd memo"
expect "hotsync configure O" "Orvd"
expect "hotsync configure Orvd --choose " \
  "0 1 2 3 desktop-overwrites-handheld do-nothing handheld-overwrites-desktop synchronize"
expect "hotsync configure Orvd --choose d" "desktop-overwrites-handheld do-nothing"
expect "hotsync configure Orvd --" "--choose --help --no-strict --set-default --strict"
expect "hotsync sync --sync-type s" "slow-synchronize synchronize"
expect "hotsync sync --" "--discard-interrupted --dry-run --fail --handheld --help --json --no-strict --quiet --set-aside-damaged --strict --sync-type --trace"
expect "hotsync list --" "--help --json"
expect "hotsync sync --fail o" "open:"
expect "hotsync log --" "--all --help --json --last"
expect "hotsync log --last " ""
expect "hotsync sync -" "--discard-interrupted --dry-run --fail --handheld --help --json --no-strict --quiet --set-aside-damaged --strict --sync-type --trace -h -n -q"
expect "hotsync show hh/" "hh/Orvend-Th01.pdb"

expect "hotsync models " "add check list remove"
expect "hotsync models add -" "--force --help -f -h"
expect "hotsync models add models/" "models/a.xml"
mkdir -p "$work/home/carol/Orvend"
printf '/m/one.xml\n/m/with blank.xml\n' >"$work/home/carol/Orvend/XMLFiles.txt"
expect "hotsync --user carol models remove /m/w" "/m/with blank.xml"
expect "orvend-check --color n" "never"
expect "orvend-check --" "--color --help --html --json --list --quiet --strict --version"
expect "orvend-check models/" "models/a.xml"
expect "orvend-check --list models/" "models/a.xml models/list.txt"
expect "orvend-check -l models/l" "models/list.txt"
expect "orvend-inspect --" "--help --html --json --version"
expect "orvend-inspect hh/" "hh/Orvend-Th01.pdb"
expect "orvend-export -" "--force --help --json --quiet --version -V -f -h -q"
expect "orvend-export hh/" "hh/Orvend-Th01.pdb"
expect "orvend-export -- -" ""
# Any word unregisters: none is offered.
expect "orvendreg " ""
expect "orvendreg --" "--help --home --version"
expect "orvendreg --home o" "other"
[ $failures -eq 0 ] || exit 1
echo "all completions as expected"
