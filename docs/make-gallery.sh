#!/usr/bin/env bash
# Remakes the README's gallery: builds the tools, runs them on the sample
# images in a scratch folder and turns every result into a PNG under
# docs/gallery/. The PNGs come from ImageMagick's convert where a working one
# is found, otherwise from the project's own writer (docs/gallery_png.cpp);
# GALLERY_CONVERTER=convert or GALLERY_CONVERTER=own forces the choice.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/build/gallery"
out="$root/docs/gallery"

echo "Building the tools into $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBMPTOOLS_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target korvane talven mirtok gallery_png >/dev/null
bin="$build/bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp samples/shapes.bmp samples/colour.bmp "$work/"
cd "$work"

# Each run must succeed; the progress lines are not wanted here.
tool() {
  local name=$1
  shift
  "$bin/$name" "$@" >/dev/null || { echo "make-gallery: '$name $*' failed" >&2; exit 1; }
}

tool korvane 2 shapes.bmp
mv SHAPES.DIB shapes-mode2.bmp
mv SHAPES.RLE shapes-edges.bmp
tool korvane 6 shapes.bmp
mv SHAPES.DIB shapes-mode6.bmp
cmp -s SHAPES.RLE shapes-edges.bmp || { echo "make-gallery: the edge map depends on the mode" >&2; exit 1; }
rm SHAPES.RLE
# The edge map's values 0 to 45 are dark under the grey palette: a copy with
# the palette stretched five times (entry i shows the grey 5i) shows them.
"$bin/gallery_png" stretch 5 shapes-edges.bmp shapes-edges-x5.bmp

# At full size the smoothing is hard to see: the same corner of the sample
# and of both smoothed images, enlarged four times (64 x 48 pixels from
# column 16, row 96 from the top).
for picture in shapes shapes-mode2 shapes-mode6; do
  "$bin/gallery_png" zoom 4 16 96 64 48 "$picture.bmp" "$picture-zoom.bmp"
done

tool talven shapes.bmp colour.bmp mix.bmp
mv MIX.BMP shapes-colour-mix.bmp

for option in L R H V; do
  mkdir "turn-$option"
  (cd "turn-$option" && tool mirtok "$option" ../shapes.bmp bmp)
  mv "turn-$option/SHAPES.bmp" "shapes-$option.bmp"
done

# True when the file starts with the PNG signature and has the given size.
is_png() {
  [[ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] || return 1
  [[ "$(head -c 24 "$1" | tail -c 8 | od -An -tu1 | tr -s ' ' | sed 's/^ //')" == "$2" ]]
}

# The first convert on the PATH that really turns a sample into a PNG.
converter=""
choice=${GALLERY_CONVERTER:-auto}
if [[ $choice != own ]]; then
  while read -r candidate; do
    [[ -n $candidate ]] || continue
    if "$candidate" BMP:shapes.bmp -strip PNG:probe.png 2>/dev/null && is_png probe.png "0 0 1 0 0 0 0 192"; then
      converter=$candidate
      break
    fi
  done < <(type -ap convert || true)
  rm -f probe.png
  if [[ $choice == convert && -z $converter ]]; then
    echo "make-gallery: no working ImageMagick convert found" >&2
    exit 1
  fi
fi

to_png() {
  if [[ -n $converter ]]; then
    # No time stamps, so a rerun gives the same bytes.
    "$converter" "BMP:$1" -strip -define png:exclude-chunks=date,time "PNG:$2"
  else
    "$bin/gallery_png" png "$1" "$2"
  fi
}

mkdir -p "$out"
for picture in shapes colour shapes-mode2 shapes-mode6 \
               shapes-zoom shapes-mode2-zoom shapes-mode6-zoom \
               shapes-edges shapes-edges-x5 shapes-colour-mix \
               shapes-L shapes-R shapes-H shapes-V; do
  to_png "$picture.bmp" "$out/$picture.png"
done

if [[ -n $converter ]]; then
  echo "Converted with ImageMagick ($converter)."
else
  echo "Converted with the project's own PNG writer (docs/gallery_png.cpp)."
fi
echo "The gallery is in $out:"
ls -1 "$out"
