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

# The first line of each tool's usage screen. The grave accents are part of
# the texts.
# shellcheck disable=SC2016,SC2034 # used by the scripts that source this one
declare -A usage_first_line=(
  [korvane]=' `KORVANE`, version 3, 06/02/05, 03:00:00, size 47727'
  [talven]=' `TALVEN` - mixing of 2 images in 8-bit BMP format;'
  [mirtok]=' MIRTOK.EXE - program for a rotate the image in a 256-colours'
)

# check_samples SCRATCH MASK: one run of each tool on the samples in SCRATCH
# (mirtok from SCRATCH/turned, on MASK), each through the caller's function
# "tool NAME ARGUMENT...", then the outputs' sizes.
check_samples() {
  cp samples/shapes.bmp samples/colour.bmp "$1/"
  mkdir "$1/turned"
  (
    cd "$1" || exit
    run_tool korvane 4 shapes.bmp >/dev/null || fail "korvane failed on the sample"
    run_tool talven shapes.bmp colour.bmp mix.bmp >/dev/null || fail "talven failed on the samples"
    cd turned || exit
    run_tool mirtok r "$2" bmp || fail "mirtok failed on the samples"
  )
  for f in SHAPES.DIB SHAPES.RLE MIX.BMP turned/SHAPES.bmp turned/COLOUR.bmp; do
    [[ $(stat -c %s "$1/$f") -eq 50230 ]] || fail "$f is missing or has the wrong size"
  done
}

# slugs PAGE: the anchors of PAGE's headings, one a line, as Markdown
# viewers make them (lower case, spaces as hyphens, other punctuation
# dropped); lines in fenced code are no headings.
slugs() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# check_links ROOT PAGE...: every relative link of each Markdown PAGE (a
# picture's too) leads to a file inside ROOT, and its #anchor, if any, to a
# heading of the page it names.
check_links() {
  local root page link target file anchor count=0
  root=$(realpath "$1")
  for page in "${@:2}"; do
    while IFS= read -r link; do
      target=${link##*](}
      target=${target%)}
      [[ $target =~ ^[a-z]+: ]] && continue
      file=${target%%#*}
      anchor=${target#"$file"}
      anchor=${anchor#\#}
      if [[ -n $file ]]; then
        file=$(realpath -m "$(dirname "$page")/$file")
        [[ $file == "$root"/* && -f $file ]] || fail "${page#"$root"/} links to $target, which is not in the package"
      else
        file=$page
      fi
      if [[ -n $anchor ]]; then
        [[ $file == *.md ]] || fail "${page#"$root"/} links to $target: an anchor in a page that is not Markdown"
        slugs "$file" | grep -qxF -- "$anchor" || fail "${page#"$root"/} links to $target, which has no such heading"
      fi
      count=$((count + 1))
    done < <(grep -oE '!?\[[^]]*\]\([^)]*\)' "$page")
  done
  echo "ok: the $count links of the $(($# - 1)) pages resolve in the package"
}
