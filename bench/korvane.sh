#!/bin/sh
# Whole-run speed and memory of korvane on the largest image (2048 x 65535),
# side by side with copying the same input to two files with cat, warm cache.
#
# usage: bench/korvane.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with bin/korvane (default build/release:
#              cmake --preset release -DBMPTOOLS_BENCH=ON && cmake --build build/release)
#   WORK_DIR   where the input and outputs go (default /tmp/korvane-bench)
# Needs hyperfine, python3 and GNU time (/usr/bin/time).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
work=${2:-/tmp/korvane-bench}
korvane=$build/bin/korvane
mode=${KORVANE_MODE:-4}

[ -x "$korvane" ] || { echo "no $korvane: build it first" >&2; exit 1; }
mkdir -p "$work"
cd "$work"
[ -f BIG.BMP ] || python3 "$here/make_korvane_input.py" BIG.BMP 2048 65535

echo "machine: $(nproc) cores, $(uname -m), $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
echo "input:   $(stat -c %s BIG.BMP) bytes"

hyperfine --warmup 2 --runs "${RUNS:-10}" --export-json times.json \
  --command-name korvane "$korvane $mode BIG.BMP > /dev/null" \
  --command-name "cat x2" "cat BIG.BMP > COPY1.BMP; cat BIG.BMP > COPY2.BMP"

python3 - <<'PY'
import json
r = {x["command"]: x for x in json.load(open("times.json"))["results"]}
for stat in ("mean", "median", "min"):
    k, c = r["korvane"][stat], r["cat x2"][stat]
    print(f"{stat:>6}: korvane {k:.3f} s, cat x2 {c:.3f} s, ratio {k / c:.2f} (target at most 1.5)")
PY

# Peak memory, on the full height and on a tenth of it: it must not grow.
for h in 65535 6553; do
  if [ "$h" = 65535 ]; then in=BIG.BMP; else in=SMALL.BMP; [ -f SMALL.BMP ] || python3 "$here/make_korvane_input.py" SMALL.BMP 2048 $h; fi
  /usr/bin/time -f "%M" -o rss.txt "$korvane" "$mode" "$in" > /dev/null
  echo "peak RSS, height $h: $(cat rss.txt) KiB (target under 8192)"
done
