#!/bin/sh
# One run of each tool in a folder of 100 000 small images, against `ls -f`
# of that folder: names are matched in any letter case, so each run lists
# the folder, and a job that runs a tool once per file (see
# docs/many-files.md) pays that listing for every file. Warm cache, side by side.
#
# usage: bench/big-folder.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with bin/korvane, bin/talven, bin/mirtok (default build/release)
#   WORK_DIR   where the folder is made, once (default /tmp/big-folder-bench)
# Needs hyperfine and python3. FILES sets the folder's size, RUNS the runs.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
work=${2:-/tmp/big-folder-bench}
files=${FILES:-100000}

for tool in korvane talven mirtok; do
  [ -x "$build/bin/$tool" ] || { echo "no $build/bin/$tool: build it first" >&2; exit 1; }
done
mkdir -p "$work"
cd "$work"
# Copies of one 8 x 8 image: the listing is what is measured.
[ -f ".made-$files" ] || python3 - "$here" "$files" <<'EOF'
import os, re, sys
sys.path.insert(0, os.path.join(sys.argv[1], "compare.d"))
import workload
n = int(sys.argv[2])
# Only what this script made goes: WORK_DIR may be a folder of the user's.
for name in os.listdir("."):
    if re.fullmatch(r"F\d{6}\.BMP|\.made-\d+", name):
        os.remove(name)
workload.write_image("F000001.BMP", 8, 8, 1)
with open("F000001.BMP", "rb") as f:
    image = f.read()
for i in range(2, n + 1):
    with open(f"F{i:06d}.BMP", "wb") as f:
        f.write(image)
open(f".made-{n}", "w").close()
EOF

hyperfine -N --warmup 3 --runs "${RUNS:-20}" \
  --prepare "rm -f F000001.DIB F000001.RLE F000001.dib T.BMP" \
  --command-name "ls -f" "ls -f ." \
  --command-name "korvane 1 F000001.BMP" "$build/bin/korvane 1 F000001.BMP" \
  --command-name "talven f000001.bmp f000002.bmp t.bmp" "$build/bin/talven f000001.bmp f000002.bmp t.bmp" \
  --command-name "mirtok r F000001.BMP dib" "$build/bin/mirtok r F000001.BMP dib"
