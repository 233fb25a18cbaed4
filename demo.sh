#!/usr/bin/env bash
# Builds the three tools and runs each on the shipped sample images, then
# writes a PNG view of every input and output beside it (with the project's
# own PNG writer), installing what the build needs where it can (see
# tools/need.sh). Everything it makes lands in build/demo/; the samples stay
# as they are.
set -euo pipefail
cd "$(dirname "$0")"
source tools/need.sh
need g++ cmake make
echo "Building (release) ..."
cmake --preset release >/dev/null
cmake --build --preset release --target all gallery_png >/dev/null
bin="$PWD/build/release/bin"
out="$PWD/build/demo"
rm -rf "$out"
mkdir -p "$out"
cp samples/shapes.bmp samples/colour.bmp "$out/"
cd "$out"

# run TOOL ARGUMENT...: the built tool, shown as a command line first.
run() {
  local tool=$1
  shift
  printf '\n$ %s\n' "$tool $*"
  "$bin/$tool" "$@"
  printf '\n'
}
run korvane 4 shapes.bmp           # smoothed SHAPES.DIB and edge map SHAPES.RLE
run talven shapes.bmp colour.bmp mix.bmp
mkdir turned && cd turned
run mirtok r '../*.bmp' bmp        # a quarter turn right of every sample
cd ..

printf '\nThe outputs are in %s:\n' "$out"
find . -type f ! -path ./shapes.bmp ! -path ./colour.bmp -printf '  %p  (%s bytes)\n' | sort

# Every image, as the tools read it, under its own palette.
mapfile -t images < <(find . -type f | sort)
for image in "${images[@]}"; do
  "$bin/gallery_png" png "$image" "$image.png"
done
printf '\nTo look at, in any image viewer: a PNG view beside each of them (the edge\n'
printf 'map SHAPES.RLE holds the values 0 to 45, so under the grey palette it is dark):\n'
find "$out" -name '*.png' | sort | sed 's/^/  /'
