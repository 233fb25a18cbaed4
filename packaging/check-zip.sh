#!/usr/bin/env bash
# Makes the Windows zip with CPack from the windows preset's build (built
# first when it is not), unpacks it into a scratch folder and checks what a
# user gets: the three tools, which need no DLL beyond Windows' own, the
# README with its pages on Windows and on every message (every link of each
# leads into the zip), the licence and the manual pages as HTML; then, under
# Wine, each tool's usage screen and a real job on the samples, run from the
# unpacked folder. Needs cmake, g++-mingw-w64-x86-64-posix, wine64 and mandoc.
set -euo pipefail
cd "$(dirname "$0")/.."
source packaging/package.sh
root=$PWD
build="$root/build/windows"

make_package windows ZIP 'bmptools-*-win64.zip'
zip=$package

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
top="$scratch/$(basename "$zip" .zip)"
[[ -d $top ]] || fail "the zip has no folder $(basename "$top")"
want="LICENSE.txt README.md docs/behaviour.md docs/windows.md korvane.exe korvane.html mirtok.exe mirtok.html talven.exe talven.html"
have=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[[ $have == "$want " ]] || fail "the zip holds '$have', not '$want'"
echo "ok: $want"
check_links "$top" "$top/README.md" "$top"/docs/*.md

# Only the system's own DLLs: a user needs nothing else on the machine.
for tool in korvane talven mirtok; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$top/$tool.exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort | xargs)
  for dll in $dlls; do
    case $dll in
    KERNEL32.DLL | MSVCRT.DLL | SHELL32.DLL) ;;
    *) fail "$tool.exe needs $dll" ;;
    esac
  done
  echo "ok: $tool.exe needs only $dlls"
  grep -q "<title>${tool^^}(1)</title>" "$top/$tool.html" || fail "$tool.html is not its manual page"
done

# Under Wine, through the build's prefix.
wine=$(sed -n 's/^BMPTOOLS_WINE:FILEPATH=//p' "$build/CMakeCache.txt")
[[ -x $wine ]] || fail "no Wine found by the windows preset (apt-get install wine64)"
run() { "$root/cmake/wine-run.sh" "$wine" "$build/wine" "$@"; }

# Each tool's usage screen, status 0, its text lines in CR LF.
for tool in korvane talven mirtok; do
  status=0
  screen=$(run "$top/$tool.exe") || status=$?
  [[ $status -eq 0 ]] || fail "$tool's usage screen ends with status $status"
  grep -qxF -- "${usage_first_line[$tool]}"$'\r' <<<"$screen" || fail "$tool's usage screen lacks its first line in CR LF"
  echo "ok: $tool.exe shows its usage screen"
done

# And they work, from the unpacked folder, with Windows names.
run_tool() { run "$top/$1.exe" "${@:2}"; }
check_samples "$scratch" '..\*.bmp'
echo "ok: the tools from the zip run on the samples"
echo "The zip is fine."
