#!/usr/bin/env bash
# Whole-run speed of mirtok: 128 images of 256 x 256 turned with R, against
# copying the same 128 files with a shell loop of cat, and with one cp.
# The mirtok run must take at most twice as long as the cat loop.
#
# Usage: bench/mirtok.sh [build-dir]   (default: build/mirtok-release)
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$src/build/mirtok-release}")

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBMPTOOLS_BENCH=ON -DBMPTOOLS_TESTS=OFF >/dev/null
cmake --build "$build" --target mirtok mirtok_maps_bench -j"$(nproc)" >/dev/null
mirtok=$build/bin/mirtok

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/copies"

# 128 deterministic 8-bit images, 256 x 256, grey palette.
python3 - "$work/in" <<'PY'
import struct, sys
folder = sys.argv[1]
w = h = 256
palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
header = (struct.pack("<2sIIIIiiHHII", b"BM", 1078 + w * h, 0, 1078, 40, w, h, 1, 8, 0, w * h)
          + bytes(16) + palette)
assert len(header) == 1078
for n in range(128):
    state = n * 2654435761 + 1
    pixels = bytearray(w * h)
    for i in range(w * h):
        state = (state * 1103515245 + 12345) & 0x7fffffff
        pixels[i] = state >> 16 & 0xFF
    with open(f"{folder}/IMG{n:03d}.bmp", "wb") as f:
        f.write(header + pixels)
PY

cd "$work/in"
cmd_mirtok="rm -f *.out; $mirtok R '*.bmp' out"
cmd_cat="for f in *.bmp; do cat \"\$f\" > ../copies/\"\$f\"; done"
cmd_cp="cp *.bmp ../copies/"

echo "cores: $(nproc)"
if command -v hyperfine >/dev/null; then
  hyperfine --warmup 3 --min-runs 20 --export-json "$work/times.json" \
    -n mirtok "$cmd_mirtok" -n cat-loop "$cmd_cat" -n cp "$cmd_cp"
  python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"mirtok {r['mirtok']*1e3:.1f} ms, cat loop {r['cat-loop']*1e3:.1f} ms, cp {r['cp']*1e3:.1f} ms")
print(f"ratio mirtok / cat loop = {r['mirtok']/r['cat-loop']:.2f} (at most 2 required)")
print(f"ratio mirtok / cp       = {r['mirtok']/r['cp']:.2f}")
sys.exit(0 if r["mirtok"] <= 2 * r["cat-loop"] else 1)
PY
else
  # A plain timing loop: the best of ten runs of each.
  python3 - "$cmd_mirtok" "$cmd_cat" "$cmd_cp" <<'PY'
import subprocess, sys, time
names = ["mirtok", "cat-loop", "cp"]
best = {}
for name, cmd in zip(names, sys.argv[1:]):
    times = []
    for _ in range(10):
        t = time.perf_counter()
        subprocess.run(["sh", "-c", cmd], check=True)
        times.append(time.perf_counter() - t)
    best[name] = min(times)
print(f"mirtok {best['mirtok']*1e3:.1f} ms, cat loop {best['cat-loop']*1e3:.1f} ms, cp {best['cp']*1e3:.1f} ms")
print(f"ratio mirtok / cat loop = {best['mirtok']/best['cat-loop']:.2f} (at most 2 required)")
print(f"ratio mirtok / cp       = {best['mirtok']/best['cp']:.2f}")
sys.exit(0 if best["mirtok"] <= 2 * best["cat-loop"] else 1)
PY
fi

# Every output is the quarter turn of its input: spot-check one against a plain turn.
python3 - "$work/in/IMG005.bmp" "$work/in/IMG005.out" <<'PY'
import sys
src, out = (open(p, "rb").read() for p in sys.argv[1:])
w = h = 256
s, o = src[1078:], out[1078:]
assert len(o) == w * h and all(o[i * h + j] == s[j * w + (w - 1 - i)] for i in range(w) for j in range(h))
print("output checked")
PY

"$build/bin/mirtok_maps_bench" --benchmark_min_time=0.2
