#!/usr/bin/env bash
# Builds the three tools and runs each on the shipped sample images,
# installing what the build needs where it can (see tools/need.sh).
# Everything it makes lands in build/demo/; the samples stay as they are.
set -euo pipefail
cd "$(dirname "$0")"
source tools/need.sh
need g++ cmake make
echo "Building (release) ..."
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin="$PWD/build/release/bin"
out="$PWD/build/demo"
rm -rf "$out"
mkdir -p "$out"
cp samples/shapes.bmp samples/colour.bmp "$out/"
cd "$out"

run() {
  printf '\n$ %s\n' "$*"
  "$bin/$@"
  printf '\n'
}
run korvane 4 shapes.bmp           # smoothed SHAPES.DIB and edge map SHAPES.RLE
run talven shapes.bmp colour.bmp mix.bmp
mkdir turned && cd turned
run mirtok r '../*.bmp' bmp        # a quarter turn right of every sample
cd ..

printf '\nThe outputs are in %s:\n' "$out"
find . -type f ! -path ./shapes.bmp ! -path ./colour.bmp -printf '  %p  (%s bytes)\n' | sort
