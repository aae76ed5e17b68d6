#!/usr/bin/env bash
# The HTML previews in a real browser: makes the pages of the bundled
# examples (synced by the real host, and checked by orvend-check), of a
# damaged handheld, of a set of model files with findings and of a large
# model; validates them (tidy, xmllint); then browser-test.js loads each in
# Debian's chromium, headless, and checks the page after load. The pages and
# screenshots stay in OUTDIR.
#
#   browser-test.sh OUTDIR     (the programs from ORVEND_HOTSYNC,
#                               ORVEND_ORVENDREG, ORVEND_INSPECT, ORVEND_CHECK,
#                               ORVEND_CONDUIT_LIB, ORVEND_MAKE_HANDHELDS)
#
# Exits 77, saying why, when chromium, Node.js 20 or npm is not there, or
# chromium cannot start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:?usage: browser-test.sh OUTDIR}

skip() {
  echo "preview.browser: skipped: $* (tools/install-deps test installs it)"
  exit 77
}
chromium=${ORVEND_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || skip "no chromium on PATH"
command -v node >/dev/null || skip "no Node.js"
command -v npm >/dev/null || skip "no npm"
major=$(node -p 'process.versions.node.split(".")[0]')
[ "$major" -ge 20 ] || skip "Node.js $major is older than the 20 that playwright-core needs"

rm -rf "$out"
mkdir -p "$out/work"
work=$out/work

# The npm packages of package-lock.json, once per build tree.
node_dir=$(dirname "$out")/node
if ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json" ||
   [ ! -d "$node_dir/node_modules/playwright-core" ]; then
  rm -rf "$node_dir"
  mkdir -p "$node_dir"
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# Each program's exit status is its own business here (1 for problems
# found); a page that is not written fails below.
page() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>&1 || true
  [ -s "$out/$name.html" ] || { echo "preview.browser: no $name.html from: $*"; cat "$work/$name.out"; exit 1; }
}

echo "== the pages"
ORVEND_DEMO_DIR=$work/demo bash "$root/tools/run-demo" >"$work/demo.out" 2>&1 ||
  { cat "$work/demo.out"; exit 1; }
handheld=$work/demo/home/demo/handheld
page examples "$ORVEND_INSPECT" --html "$out/examples.html" "$handheld"
page examples-check "$ORVEND_CHECK" --html "$out/examples-check.html" "$root"/examples/*.xml
"$ORVEND_MAKE_HANDHELDS" "$work"
page damaged "$ORVEND_INSPECT" --html "$out/damaged.html" "$work/damaged"
page large "$ORVEND_INSPECT" --html "$out/large.html" "$work/large"
page problems-check "$ORVEND_CHECK" --html "$out/problems-check.html" \
  "$here/problems/warnings.xml" "$here/problems/not-well-formed.xml"

echo "== valid HTML"
status=0
for f in "$out"/*.html; do
  # tidy knows HTML5; the pages are well-formed XML as well.
  if command -v tidy >/dev/null && ! tidy -q -e "$f"; then
    echo "FAIL tidy: $f"
    status=1
  fi
  xmllint --noout "$f" || { echo "FAIL xmllint: $f"; status=1; }
done
command -v tidy >/dev/null || echo "tidy not found: the pages were checked by xmllint only"

echo "== in chromium ($("$chromium" --version 2>/dev/null | head -1))"
rc=0
NODE_PATH=$node_dir/node_modules node "$here/browser-test.js" "$out" "$chromium" || rc=$?
[ $rc -ne 77 ] || exit 77  # chromium cannot start; the script said why
[ $rc -eq 0 ] || status=1
echo "pages and screenshots: $out"
exit $status
