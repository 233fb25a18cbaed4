#!/bin/sh
# The Windows tools when their writes fail, under Wine: a file-size limit on
# the process (which Windows itself has not) makes WriteFile fail as a full
# disk does, and each tool must say so, end with status 1 and leave every
# file as it was, with nothing left behind.
#   cut-writes.sh BIN SAMPLES EMULATOR...
set -eu
bin=$1
samples=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$scratch".*' EXIT
fail() { echo "cut-writes: $*" >&2; exit 1; }

# The Wine server, started here without the limit, which it must not have.
"$@" "$bin/korvane.exe" >/dev/null

# Runs a tool with writes cut at 16 KiB: "status|what it showed", the
# progress left out, a CR shown as ^ and a LF as ~.
cut() {
  (
    cd "$scratch"
    trap '' XFSZ # a write past the limit fails instead of ending the process
    ulimit -f 32
    status=0
    "$@" >"$scratch.out" 2>/dev/null || status=$?
    printf '%s|%s' "$status" "$(tr '\r\n' '^~' <"$scratch.out" | sed 's/\^[0-9]*% //g')"
  )
}

check() { # what, expected, got
  [ "$3" = "$2" ] || fail "$1: expected '$2', got '$3'"
  echo "ok: $1"
}

same_files() {
  (cd "$scratch" && find . -type f | sort | xargs cksum) >"$scratch.now"
  cmp -s "$scratch.before" "$scratch.now" || { diff "$scratch.before" "$scratch.now" >&2; fail "$1: files changed"; }
}

cp "$samples/shapes.bmp" "$samples/colour.bmp" "$scratch/"
printf 'earlier' >"$scratch/SHAPES.DIB"
printf 'earlier' >"$scratch/MIX.BMP"
printf 'earlier' >"$scratch/COLOUR.out"
(cd "$scratch" && find . -type f | sort | xargs cksum) >"$scratch.before"

check korvane '1|^~Write error in output file' "$(cut "$@" "$bin/korvane.exe" 4 shapes.bmp)"
same_files korvane
check talven '1|^~ Write error in target file' "$(cut "$@" "$bin/talven.exe" shapes.bmp colour.bmp mix.bmp)"
same_files talven
check mirtok '1|^~Cannot write COLOUR.out^~^~Cannot write SHAPES.out^~' "$(cut "$@" "$bin/mirtok.exe" H '*.bmp' out)"
same_files mirtok
echo "Every cut write was reported, and no file changed."
