#!/bin/sh
# Runs a Windows program under Wine, for CTest and GoogleTest's discovery:
#   wine-run.sh WINE PREFIX PROGRAM [ARGUMENT...]
# PREFIX, a Windows installation of the build's own, is made on first use,
# by one process while any others wait for it. A Wine server started here
# stays for a minute after the last program ends, so that no program but
# the first waits for Wine's services to start.
set -eu
wine=$1
prefix=$2
shift 2
# Wine reaches every file, C: and Z: alike, through the prefix's real path,
# and Linux takes paths of at most 4096 bytes. So the prefix itself lies in
# /tmp under a short name of its own, and PREFIX is a link to it: the
# programs keep the same room for their paths wherever the build lies.
if [ ! -e "$prefix" ] && [ ! -L "$prefix" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Another program started at the same time may have made it first.
  ln -s "/tmp/bmptools-wine-$(id -u)-$(printf '%s' "$prefix" | cksum | cut -d' ' -f1)" "$prefix" 2>/dev/null || true
fi
# The link outlives /tmp's contents across a restart: the folder is made again.
[ -L "$prefix" ] && mkdir -p "$(readlink "$prefix")"
prefix=$(readlink -f "$prefix")
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No dialogs offering to install Wine's .NET and HTML engines.
export WINEDLLOVERRIDES="mscoree,mshtml="

server=
for candidate in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver"; do
  if [ -x "$candidate" ]; then server=$candidate; break; fi
done
[ -n "$server" ] || server=$(command -v wineserver || true)

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # shellcheck disable=SC2016
  flock "$prefix.lock" sh -c '[ -f "$1/system.reg" ] || "$2" wineboot --init >"$1.log" 2>&1' \
    sh "$prefix" "$wine" || { echo "wine-run.sh: no Wine prefix in $prefix, see $prefix.log" >&2; exit 1; }
fi
if [ -n "$server" ]; then
  "$server" -p60 </dev/null >/dev/null 2>&1 || true # already running: nothing to do
fi
# Wine's services, which the first program of a session starts, keep that
# program's standard error open for as long as they run, well past its end,
# and CTest and CMake wait for every writer to let go. So the program's
# output goes to files, copied out when it ends.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out" "$errors"' EXIT
run() {
  status=0
  "$wine" "$@" >"$out" 2>"$errors" || status=$?
}
run "$@"
# Every program run here shows something (a test program its first line at
# once, a tool its message), so a failure that showed nothing at all is
# Wine's own, seen very rarely under a full parallel test run: once more.
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$errors" ]; then
  echo "wine-run.sh: Wine ended with status $status before $1 showed anything; running it once more" >&2
  run "$@"
fi
cat "$out"
cat "$errors" >&2
exit "$status"
