# shellcheck shell=bash
# Sourced by check-deb.sh and check-zip.sh, run from the source folder.

# The script's message on standard error, then it stops.
fail() { echo "$(basename "$0" .sh): $*" >&2; exit 1; }

# make_package PRESET GENERATOR PATTERN: configures and builds PRESET in
# build/PRESET, makes its package with cpack -G GENERATOR there, and sets
# package to the one file PATTERN (a glob in that folder) names.
make_package() {
  local build="$PWD/build/$1" log
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" >/dev/null
  # shellcheck disable=SC2086 # the pattern is a glob
  rm -f "$build"/$3
  log="$build/cpack-$2.log"
  (cd "$build" && cpack -G "$2" >"$log" 2>&1) || { cat "$log" >&2; fail "cpack failed"; }
  # shellcheck disable=SC2206
  local made=("$build"/$3)
  [[ -f ${made[0]} && ${#made[@]} -eq 1 ]] || fail "expected one $3 in $build"
  package=${made[0]}
  echo "Package: $package"
}
