#!/usr/bin/env bash
# Installs the build tree into one prefix, moves the whole prefix elsewhere,
# checks the layout (programs in bin/, our libraries and the conduit in
# lib/orvend/ found through RUNPATH, nothing static, the store linked once,
# the man pages, the completion, the documentation, the schema) and runs the main job
# twice with the moved programs.
# Usage: relocatable-install.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$1 build=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
mv "$work/first" "$work/moved"
p="$work/moved"

expected=(
  bin/hotsync bin/orvendreg bin/orvend-inspect bin/orvend-export bin/orvend-check
  lib/orvend/liborvendsync.so lib/orvend/libcodepage.so lib/orvend/libcondmgr.so
  lib/orvend/libdesktopui.so lib/orvend/libpdbstore.so lib/orvend/libsyncmgr.so
  lib/orvend/libxmldom.so lib/orvend/libposixio.so
  share/bash-completion/completions/hotsync share/bash-completion/completions/orvendreg
  share/bash-completion/completions/orvend-check share/bash-completion/completions/orvend-inspect
  share/bash-completion/completions/orvend-export
  share/doc/orvend/README.md share/doc/orvend/json.md share/doc/orvend/copyright
  share/doc/orvend/changelog.gz share/doc/orvend/changelog.Debian.gz
  share/lintian/overrides/orvend
  share/doc/orvend/examples/README.md share/doc/orvend/examples/ponv.xml
  share/doc/orvend/examples/orvend-model.rng share/orvend/orvend-model.rng
  share/man/man1/hotsync.1.gz share/man/man1/orvendreg.1.gz
  share/man/man1/orvend-inspect.1.gz share/man/man1/orvend-export.1.gz
  share/man/man1/orvend-check.1.gz share/man/man5/orvend-models.5.gz
)
for f in "${expected[@]}"; do
  [ -f "$p/$f" ] || fail "the install has no $f"
done
static=$(find "$p" -name '*.a')
[ -z "$static" ] || fail "static libraries were installed: $static"
stray=$(find "$p/lib" -mindepth 1 -maxdepth 1 ! -name orvend)
[ -z "$stray" ] || fail "lib/ holds more than lib/orvend/: $stray"

runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
for f in "$p"/bin/*; do
  [ "$(runpath "$f")" = '$ORIGIN/../lib/orvend' ] || fail "$f has RUNPATH '$(runpath "$f")'"
done
for f in "$p"/lib/orvend/*.so; do
  [ "$(runpath "$f")" = '$ORIGIN' ] || fail "$f has RUNPATH '$(runpath "$f")'"
done

# The store is linked once, as libpdbstore.so: no other program or library
# holds a copy of its code (its header's inline functions aside).
for f in "$p"/bin/* "$p"/lib/orvend/*.so; do
  [ "$(basename "$f")" != libpdbstore.so ] || continue
  copy=$(nm -C --defined-only "$f" | grep -E ' [Tt] pdbstore::(parsePdb|serializePdb|stageDatabase|commitStaged)\(' || true)
  [ -z "$copy" ] || fail "$f holds its own copy of the store: $copy"
done

# The installed examples are what an author starts from: the check finds
# nothing in them.
"$p/bin/orvend-check" --strict "$p"/share/doc/orvend/examples/*.xml >"$work/check.out" ||
  { cat "$work/check.out" >&2; fail "orvend-check finds faults in the installed examples"; }
if command -v xmllint >/dev/null; then
  xmllint --noout --relaxng "$p/share/orvend/orvend-model.rng" "$p"/share/doc/orvend/examples/*.xml \
    >"$work/schema.out" 2>&1 ||
    { cat "$work/schema.out" >&2; fail "the installed schema rejects the installed examples"; }
fi

export ORVEND_EXAMPLES_DIR="$p/share/doc/orvend/examples"
bash "$src/tests/e2e/main-job-twice.sh" "$src" "$work/main-job" "$p/bin/hotsync" \
  "$p/bin/orvendreg" "$p/bin/orvend-inspect" "$p/lib/orvend/liborvendsync.so"
