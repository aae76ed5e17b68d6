# Sourced by the tests that run the installed programs: installs BUILD_DIR
# into WORK_DIR/prefix, in a WORK_DIR made anew, and sets work, prefix and
# bin. Usage: source installed.sh BUILD_DIR WORK_DIR
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/home"
cmake --install "$1" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }
prefix="$work/prefix"
bin="$prefix/bin"
