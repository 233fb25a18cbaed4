#!/bin/sh
# What showing the progress on a terminal costs: talven on two 1024 x 65535
# images with its output going to a pseudo-terminal (through script) and to
# /dev/null, side by side, warm cache. The progress line is shown after every
# row, so a terminal written once per row would dominate the run.
#
# usage: bench/terminal.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with bin/talven (default build/release)
#   WORK_DIR   where the inputs and the target go (default /tmp/terminal-bench)
# Needs hyperfine, python3 and script (util-linux).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
work=${2:-/tmp/terminal-bench}
talven=$build/bin/talven

[ -x "$talven" ] || { echo "no $talven: build it first" >&2; exit 1; }
mkdir -p "$work"
cd "$work"
for n in 1 2; do
  [ -f "in$n.bmp" ] || python3 -c "import sys; sys.path.insert(0, '$here/compare.d'); import workload; workload.write_image('in$n.bmp', 1024, 65535, $n)"
done

hyperfine --warmup 2 --runs "${RUNS:-10}" --prepare "rm -f OUT.BMP" \
  --command-name "talven, output to a terminal" "script -qec '$talven in1.bmp in2.bmp out.bmp' /dev/null > /dev/null" \
  --command-name "talven, output to /dev/null" "$talven in1.bmp in2.bmp out.bmp > /dev/null"
