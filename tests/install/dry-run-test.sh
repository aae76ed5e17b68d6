#!/usr/bin/env bash
# The dry run's itemized changes through the installed programs: for each
# kind of change to a model, the parts the text names under "changed" and
# the "parts" of the JSON.
# Usage: dry-run-test.sh BUILD_DIR WORK_DIR
set -uo pipefail
# shellcheck source=installed.sh
source "$(dirname "$0")/installed.sh" "$1" "$2"
export HOTSYNC_HOME="$work/home" HOTSYNC_USER=tester ASAN_OPTIONS=detect_leaks=0
failures=0
failed() { echo "FAIL: $*"; failures=$((failures + 1)); }
model="$work/model.xml"

# The model the handheld holds; each case changes a copy of it with sed.
cat >"$work/base.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<linLogModel title="Base">
  <description>A model to change</description>
  <author>A. Author</author>
  <date>2026-01-01</date>
  <outcome>Something</outcome>
  <pages><page number="1">First</page></pages>
  <variables>
    <var><name>Age</name><type>continuous</type><input>continuous</input>
      <default>50</default><page>1</page></var>
    <var><name>Smoker</name><type>categorical</type><input>checkbuttons</input>
      <values>no;yes</values><encoding>0;1</encoding><default>0</default><page>1</page></var>
  </variables>
  <betas><beta>-1.5</beta><beta>0.02</beta><beta>0.7</beta></betas>
  <matrix><row number="1">0.1;0.2;0.3</row></matrix>
  <MSE>0.2</MSE>
  <displayCI>No</displayCI>
</linLogModel>
XML
cp "$work/base.xml" "$model"
printf 'Path=%s\n' "$prefix/lib/orvend/liborvendsync.so" >"$work/InstallWin.ini"
(cd "$work" && "$bin/orvendreg") >/dev/null 2>&1 || failed "orvendreg failed"
"$bin/hotsync" configure Orvd --choose desktop-overwrites-handheld --set-default >/dev/null
"$bin/hotsync" models add "$model" >/dev/null || failed "models add failed"
"$bin/hotsync" sync >/dev/null 2>&1 || failed "the first sync failed"

# SED-SCRIPT # the lines under "changed: model 1" (joined by ", ") # the JSON parts
while IFS='#' read -r script lines parts; do
  sed -e "$script" "$work/base.xml" >"$model"
  "$bin/hotsync" sync -n >"$work/out" 2>/dev/null
  got=$(sed -n 's/^\[dry run\]     //p' "$work/out" | paste -sd, - | sed 's/,/, /g')
  [ "$got" = "$lines" ] || failed "'$script' itemizes '$got', not '$lines'"
  "$bin/hotsync" sync -n --json 2>/dev/null >"$work/json"
  got=$(python3 -c '
import json, sys
changed = json.load(open(sys.argv[1]))["changes"]["models"]["changed"]
print(";".join(p["part"] + ("" if p["part"] != "variable" else
      " %d %s %s %s" % (p["variable"], p["name"], p["change"], "+".join(p["fields"])))
      for m in changed for p in m["parts"]))' "$work/json")
  [ "$got" = "$parts" ] || failed "'$script' gives the JSON parts '$got', not '$parts'"
done <<'CASES'
s/title="Base"/title="Renamed"/#title#title
s|<description>A model|<description>The model|;s|A. Author|B. Author|;s|2026-01-01|2026-02-02|#description, author, date#description;author;date
s|<outcome>Something|<outcome>Other|;s|<MSE>0.2|<MSE>0.3|;s|<displayCI>No|<displayCI>Yes|#outcome, mse, showCI#outcome;mse;showCI
s|<beta>0.7</beta>|<beta>0.8</beta>|#coefficients#coefficients
s|number="1">First|number="1">Start|#pages#pages
s|0.1;0.2;0.3|0.1;0.2;0.4|#matrix#matrix
s|<default>50</default>|<default>60</default>|#variable 1 "Age" (default)#variable 1 Age changed default
s|<values>no;yes</values>|<values>nein;ja</values>|#variable 2 "Smoker" (valueList)#variable 2 Smoker changed valueList
s|<name>Age</name>|<name>Years</name>|#variable 1 "Years" (name)#variable 1 Years changed name
s|<var><name>Smoker.*||;s|^      <values>no.*||#variable 2 "Smoker" removed#variable 2 Smoker removed 
CASES

# A model that changes nothing is unchanged; an added file is an added model.
cp "$work/base.xml" "$model"
"$bin/hotsync" sync -n >"$work/out" 2>/dev/null
grep -q '^\[dry run\] models: 0 added, 0 removed, 0 changed, 1 unchanged$' "$work/out" ||
  failed "the model as it is is not unchanged: $(cat "$work/out")"

[ $failures -eq 0 ] || exit 1
echo "the dry run's itemized changes as expected"
