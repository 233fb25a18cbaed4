#!/usr/bin/env bash
# Builds the release preset, makes the Debian package with CPack, unpacks it
# into a scratch root and checks what a user gets: the metadata, the three
# tools (each shows its usage screen and does its job from there), their
# manual pages, the README (every link of its pages leads into the package),
# the copyright file and the changelog; then lintian, which must find no
# error or warning. Needs cmake, g++, dpkg-dev (dpkg-shlibdeps), lintian and
# man-db or mandoc for the page check.
set -euo pipefail
cd "$(dirname "$0")/.."
source packaging/package.sh

make_package release DEB 'bmptools_*.deb'
deb=$package

# Metadata.
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb cannot read the package"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == bmptools ]] || fail "package name is '$(field Package)'"
[[ -n $(field Version) ]] || fail "no version"
[[ $(field Section) == graphics ]] || fail "section is '$(field Section)'"
[[ -n $(field Maintainer) ]] || fail "no maintainer"
[[ -n $(field Description) ]] || fail "no description"
[[ $(field Depends) == *libc6* ]] || fail "no dependencies found by shlibdeps: '$(field Depends)'"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
contents=$(dpkg-deb -c "$deb")

# Each tool from the unpacked root: the usage screen, status 0.
for tool in korvane talven mirtok; do
  exe="$scratch/root/usr/bin/$tool"
  [[ -x $exe ]] || fail "$tool is not in /usr/bin"
  status=0
  screen=$("$exe") || status=$?
  [[ $status -eq 0 ]] || fail "$tool's usage screen ends with status $status"
  grep -qxF -- "${usage_first_line[$tool]}" <<<"$screen" || fail "$tool's usage screen lacks its first line"
  page="$scratch/root/usr/share/man/man1/$tool.1.gz"
  [[ -f $page ]] || grep -q "usr/share/man/man1/$tool.1.gz" <<<"$contents" || fail "no manual page for $tool"
  [[ -f $page ]] || fail "$tool.1.gz is not unpacked"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME" || fail "$tool.1.gz does not render"
  fi
  echo "ok: /usr/bin/$tool and /usr/share/man/man1/$tool.1.gz"
done

# The documents, and every link of the pages leads to a file of the package.
doc="$scratch/root/usr/share/doc/bmptools"
for f in README.md behaviour.md windows.md copyright changelog.gz; do
  [[ -f $doc/$f ]] || fail "/usr/share/doc/bmptools/$f is missing"
done
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no licence"
[[ $(zcat "$doc/changelog.gz" | head -1) == "bmptools ($(field Version)) "* ]] ||
  fail "the changelog's first entry is not for version $(field Version)"
check_links "$scratch/root" "$doc"/*.md
echo "ok: /usr/share/doc/bmptools"

# lintian, pedantic and with its informational tags: no error or warning.
# Run as root it says so on standard error, which the report may run into.
command -v lintian >/dev/null || fail "lintian is missing (apt-get install lintian)"
report=$(lintian -I --pedantic "$deb" 2>&1 | sed 's/running with root privileges is not recommended!//; /^$/d') || true
[[ -z $report ]] || awk '{ print "lintian: " $0 }' <<<"$report"
! grep -qE '^[EW]: ' <<<"$report" || fail "lintian finds errors or warnings"
echo "ok: lintian finds no error or warning"

# And they work: one run of each on the samples.
run_tool() { "$scratch/root/usr/bin/$1" "${@:2}"; }
check_samples "$scratch" '../*.bmp'
echo "ok: the installed tools run on the samples"
# A small stack limit (ulimit -s 16): 40 runs of each unpacked tool, every
# one ending as without the limit. The environment is the runs' alone, of
# one size (1 KB): a larger one leaves too little of the limit for the
# system's loader, before any of the tools' code. prlimit sets the limit
# on itself and then becomes the tool.
if [[ $(field Architecture) != "$(dpkg --print-architecture)" ]]; then
  echo "skipped: the small stack limit, as the tools run under an emulator here, whose own stack it bounds"
elif grep -qa __asan_init "$scratch/root/usr/bin/korvane"; then
  echo "skipped: the small stack limit, as a sanitizer's runtime needs more stack at start than it leaves"
else
  small="$scratch/small-stack"
  mkdir -p "$small/turned"
  cp samples/shapes.bmp samples/colour.bmp "$small/"
  filler=$(printf '%1024s' '' | tr ' ' x)
  # small_stack_runs FOLDER TOOL ARGUMENT...: the 40 runs, in FOLDER.
  small_stack_runs() {
    local folder=$1 tool=$2 failed=0 status
    shift 2
    for _ in {1..40}; do
      status=0
      (cd "$folder" && exec env -i FILLER="$filler" prlimit --stack=16384 \
        "$scratch/root/usr/bin/$tool" "$@") >/dev/null 2>&1 || status=$?
      [[ $status -eq 0 ]] || failed=$((failed + 1))
    done
    [[ $failed -eq 0 ]] || fail "$tool: $failed of 40 runs under a 16 KB stack limit failed"
  }
  small_stack_runs "$small" korvane 4 shapes.bmp
  small_stack_runs "$small" talven shapes.bmp colour.bmp mix.bmp
  small_stack_runs "$small/turned" mirtok r '../*.bmp' bmp
  echo "ok: 40 runs of each installed tool under a 16 KB stack limit"
fi
echo "The package is fine."
