#!/bin/sh
# The README's commands that make an 8-bit grey BMP from a PNG, a JPEG or a
# colour BMP, each with the program that has it (ImageMagick, netpbm,
# Pillow), and every result read by the tools under --layout=standard: each
# tool ends with status 0, writes what it should, and notes nothing (a
# palette out of order would make a note of false colours). A program that is
# missing is passed over with a line; exits 77 (a skip) without ImageMagick,
# which makes the PNG and the JPEG.
#   from_png.sh TOOL_DIR SAMPLES_DIR
set -eu
tools=$1
samples=$2

if ! command -v convert >/dev/null 2>&1; then
  echo "skipped: no ImageMagick (apt-get install imagemagick)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert "$samples/colour.bmp" in.png
convert "$samples/colour.bmp" in.jpg
cp "$samples/colour.bmp" in.bmp

made=""
# The README's ImageMagick commands.
convert -size 1x256 gradient:black-white ramp.png
for input in in.png in.jpg in.bmp; do
  stem=${input#in.}
  convert "$input" -colorspace Gray +dither -remap ramp.png -compress None "BMP3:magick-$stem.bmp"
  made="$made magick-$stem"
done
if command -v pngtopnm >/dev/null 2>&1 && command -v ppmtobmp >/dev/null 2>&1 && command -v pgmramp >/dev/null 2>&1
then
  # The README's netpbm commands.
  pgmramp -lr 256 1 >ramp.pgm
  pngtopnm in.png | ppmtopgm | ppmtobmp -bpp 8 -mapfile=ramp.pgm >netpbm-png.bmp 2>/dev/null
  jpegtopnm in.jpg 2>/dev/null | ppmtopgm | ppmtobmp -bpp 8 -mapfile=ramp.pgm >netpbm-jpg.bmp 2>/dev/null
  bmptopnm in.bmp 2>/dev/null | ppmtopgm | ppmtobmp -bpp 8 -mapfile=ramp.pgm >netpbm-bmp.bmp 2>/dev/null
  made="$made netpbm-png netpbm-jpg netpbm-bmp"
else
  echo "passed over: netpbm (apt-get install netpbm)"
fi
python=
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import PIL' >/dev/null 2>&1; then
    python=$p
    break
  fi
done
if [ -n "$python" ]; then
  for input in in.png in.jpg in.bmp; do
    # The README's Pillow command.
    "$python" -c "from PIL import Image; Image.open('$input').convert('L').save('pillow-${input#in.}.bmp')"
    made="$made pillow-${input#in.}"
  done
else
  echo "passed over: Pillow (apt-get install python3-pil)"
fi

failed=0
check() { # what, then the command
  what=$1
  shift
  if ! "$@" >/dev/null 2>err.txt || [ -s err.txt ]; then
    echo "FAILED: $what: $(cat err.txt)"
    failed=1
  fi
}
for name in $made; do
  check "korvane on $name.bmp" "$tools/korvane" --layout=standard 4 "$name.bmp"
  check "talven on $name.bmp" "$tools/talven" --layout=standard "$name.bmp" "$name.bmp" "$name.mean.bmp"
  check "mirtok on $name.bmp" "$tools/mirtok" --layout=standard r "$name.bmp" turned
  for out in "$name.dib" "$name.rle" "$name.mean.bmp" "$name.turned"; do
    [ -s "$out" ] || { echo "FAILED: $name.bmp gave no $out"; failed=1; }
  done
  echo "ok: $name.bmp"
done
exit "$failed"
