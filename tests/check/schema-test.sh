#!/usr/bin/env bash
# The model description schema against what authors start from and against
# what it must catch: xmllint accepts every bundled example and the complete
# example of orvend-models(5) (which orvend-check also finds clean), and
# rejects each broken copy of an example in the table below.
# Usage: schema-test.sh SOURCE_DIR ORVEND_CHECK WORK_DIR
set -uo pipefail
src=$1 check=$2 work=$3
schema=$src/examples/orvend-model.rng
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! command -v xmllint >/dev/null; then
  echo "schema-test: xmllint is missing (bash tools/install-deps test)" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"

validate() { timeout 30 xmllint --noout --relaxng "$schema" "$1" >"$work/out" 2>&1; }

for example in "$src"/examples/*.xml; do
  validate "$example" || fail "the schema rejects $(basename "$example"): $(cat "$work/out")"
done

# The man page's example, as a reader copies it from the rendered page.
page=$src/doc/man/orvend-models.5
sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$page" | sed -n '/^\.EX/,/^\.EE/p' |
  sed '1d;/^\.EE/,$d' | sed 's/\\-/-/g; s/\\e/\\/g' >"$work/man-example.xml"
grep -q '</linLogModel>' "$work/man-example.xml" ||
  fail "no complete model found in the EXAMPLES of $page"
validate "$work/man-example.xml" ||
  fail "the schema rejects the example of orvend-models(5): $(cat "$work/out")"
timeout 30 "$check" --strict "$work/man-example.xml" >"$work/check.out" 2>&1 ||
  fail "orvend-check finds faults in the example of orvend-models(5): $(cat "$work/check.out")"

# Broken copies of ponv.xml: name | sed script. Each is a fault the reader
# meets in silence, so the schema must reject it.
while IFS='|' read -r name script; do
  [ -n "$name" ] || continue
  sed "$script" "$src/examples/ponv.xml" >"$work/$name.xml"
  if cmp -s "$work/$name.xml" "$src/examples/ponv.xml"; then
    fail "$name: the sed script changed nothing"
  elif validate "$work/$name.xml"; then
    fail "$name: the schema accepts it"
  fi
done <<'TABLE'
typo_element|0,/<var>/s/<var>/<varr>/; 0,/<\/var>/s/<\/var>/<\/varr>/
type_word_in_another_case|0,/categorical/s/categorical/Categorical/
page_outside_pages|s/<\/pages>/<\/pages><page number="2">Extra<\/page>/
field_as_attribute|0,/<var>/s/<var>/<var name="x">/
beta_decimal_comma|s/<beta>1.27</<beta>1,27</
beta_word|s/<beta>1.27</<beta>abc</
beta_empty|s/<beta>1.27<\/beta>/<beta term="smoker"><\/beta>/
beta_blank_inside|s/<beta>1.27</<beta>1. 27</
mse_decimal_comma|s/<MSE>0.2064</<MSE>0,2064</
mse_thousands|s/<MSE>0.2064</<MSE>1,000.5</
row_decimal_comma|s/<\/betas>/<\/betas><matrix><row n="1">0.1;0,2<\/row><\/matrix>/
row_empty_item|s/<\/betas>/<\/betas><matrix><row n="1">0.1;;0.2<\/row><\/matrix>/
TABLE

# The same numbers written as C reads them pass.
sed 's/<beta>1.27</<beta>-.5</; s/<MSE>0.2064</<MSE>2.064e-1</; s/<\/betas>/<\/betas><matrix><row n="1">0.1; 2.5E-3<\/row><\/matrix>/' \
  "$src/examples/ponv.xml" >"$work/numbers.xml"
validate "$work/numbers.xml" || fail "the schema rejects numbers C reads: $(cat "$work/out")"

[ "$failures" -eq 0 ] || exit 1
echo "schema-test: passed"
