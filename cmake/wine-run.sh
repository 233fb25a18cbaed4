#!/bin/sh
# Runs a Windows program under Wine, for CTest and GoogleTest's discovery:
#   wine-run.sh WINE PREFIX PROGRAM [ARGUMENT...]
# PREFIX, a Windows installation of the build's own, is made on first use,
# by one process while any others wait for it. A Wine server started here
# stays for a minute after the last program ends, so that each program
# costs tens of milliseconds instead of the seconds Wine's services take to
# start.
set -eu
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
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
# standard error goes to a file, copied out when it ends.
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
status=0
"$wine" "$@" 2>"$errors" || status=$?
cat "$errors" >&2
rm -f "$errors"
exit "$status"
