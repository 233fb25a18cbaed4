#!/bin/sh
# The round trip with other programs: BMPs that ImageMagick and Pillow write
# are read by our reader, and the standard BMPs our writer makes are read by
# them; every picture is compared pixel for pixel as red, green and blue.
# With the tools' folder, the tools under --layout=standard read the same
# files, and ImageMagick and Pillow read the tools' outputs back.
# Exits 77 (a skip) where ImageMagick or Pillow is missing.
#   round_trip.sh STANDARD_INTEROP [TOOL_DIR]
set -eu
interop=$1
tools=${2:-}

if ! command -v convert >/dev/null 2>&1; then
  echo "skipped: no ImageMagick (apt-get install imagemagick)"
  exit 77
fi
python=
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import PIL' >/dev/null 2>&1; then
    python=$p
    break
  fi
done
if [ -z "$python" ]; then
  echo "skipped: no Pillow (apt-get install python3-pil)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0

# Source pictures of COLOURS colours, made here: nothing from outside.
"$python" - <<'PY'
from PIL import Image
for name, w, h, colours in (("c2", 37, 23, 2), ("c12", 31, 17, 12), ("c200", 45, 29, 200), ("c256", 64, 9, 256)):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            i = 0 if (x // 4 + y // 3) % 3 == 0 else (x * 7 + y * 13 + x * y) % colours
            data += bytes([i * 29 % 256, i * 53 % 256, 255 - i])
    open(name + ".ppm", "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(data))
    im = Image.frombytes("RGB", (w, h), bytes(data))
    im.quantize(colors=colours).save("pil-p" + name + ".bmp")
    if colours == 2:
        im.convert("1").save("pil-1bit.bmp")
    if colours == 256:
        im.convert("L").save("pil-grey.bmp")
PY

# What ImageMagick and Pillow decode a file to, as RGB bytes, the top row first.
decode_magick() { convert "$1" -depth 8 "rgb:$2"; }
decode_pil() {
  "$python" -c 'import sys
from PIL import Image
open(sys.argv[2], "wb").write(Image.open(sys.argv[1]).convert("RGB").tobytes())' "$1" "$2"
}

# check FILE WANT [magick-only]: our reader reads FILE; its header line must
# hold WANT, and its pixels must be ImageMagick's and (unless magick-only)
# Pillow's.
check() {
  if ! said=$("$interop" read "$1" ours.rgb); then
    echo "FAIL $1: our reader refused it"
    failed=1
    return
  fi
  case $said in
  *"$2"*) ;;
  *)
    echo "FAIL $1: $said, not $2"
    failed=1
    ;;
  esac
  decode_magick "$1" magick.rgb
  if [ "${3:-}" = magick-only ]; then
    cp ours.rgb pil.rgb
  else
    decode_pil "$1" pil.rgb
  fi
  if cmp -s ours.rgb magick.rgb && cmp -s ours.rgb pil.rgb; then
    echo "ok   $1: $said"
  else
    echo "FAIL $1: pixels differ from ImageMagick's or Pillow's"
    failed=1
  fi
}

convert c200.ppm -type Palette BMP3:im-rle8.bmp
check im-rle8.bmp "a 40-byte header, depth 8, compression rle8"
convert c200.ppm -type Palette -compress None BMP3:im-none.bmp
check im-none.bmp "a 40-byte header, depth 8, compression none"
convert c200.ppm -type Palette BMP:im-v5.bmp
check im-v5.bmp "a 124-byte V5 header, depth 8, compression rle8"
convert c256.ppm -type Palette -compress None BMP:im-v5-none.bmp
check im-v5-none.bmp "a 124-byte V5 header, depth 8, compression none"
convert c12.ppm -type Palette BMP3:im-4bit.bmp
check im-4bit.bmp "a 40-byte header, depth 4, compression none, entries 16"
convert c2.ppm -type Palette BMP3:im-1bit.bmp
check im-1bit.bmp "a 40-byte header, depth 1, compression none, entries 2"
convert c12.ppm -type Palette BMP2:im-os2.bmp
check im-os2.bmp "a 12-byte OS/2 1.x header, depth 4"
check pil-pc12.bmp "a 40-byte header, depth 8"
check pil-pc200.bmp "a 40-byte header, depth 8"
check pil-1bit.bmp "a 40-byte header, depth 1, compression none, entries 2"
check pil-grey.bmp "a 40-byte header, depth 8, compression none, entries 256"

# Kinds that neither program writes, from the tests' own writer: the two
# programs' readers stand beside ours on them.
for kind in rle4 top-down v4-rle8; do
  "$interop" fixture "own-$kind.bmp" "$kind"
done
# Pillow 9.4 (Debian 12) reads an RLE4 absolute run of an odd count one
# pixel short, and so loses its place in the stream: ImageMagick alone.
check own-rle4.bmp "a 40-byte header, depth 4, compression rle4, entries 16" magick-only
check own-top-down.bmp "a 40-byte header, depth 8, compression none, entries 200"
check own-v4-rle8.bmp "a 108-byte V4 header, depth 8, compression rle8, entries 200"

# Our writer's standard BMPs, read back by ImageMagick and Pillow.
for size in "37 23 256" "1 1 2" "6 5 16" "33 7 252" "64 3 100"; do
  # shellcheck disable=SC2086 # the sizes are three words
  "$interop" write ours.bmp want.rgb $size
  decode_magick ours.bmp magick.rgb
  decode_pil ours.bmp pil.rgb
  if cmp -s want.rgb magick.rgb && cmp -s want.rgb pil.rgb; then
    echo "ok   written $size: read back by ImageMagick and Pillow"
  else
    echo "FAIL written $size: ImageMagick or Pillow reads other pixels"
    failed=1
  fi
done

# The tools on every file above: mirtok's turns as ImageMagick turns the
# picture, talven's mean of a picture with itself the picture, korvane's
# outputs the same from a file compressed or not; each output read back by
# ImageMagick and Pillow alike.
# Pillow 9.4 takes an 8-bit file whose palette is black and white alone for a
# 1-bit one, and reads its rows as bits: ImageMagick alone on those.
same_by_both() { # FILE WANT.rgb
  decode_magick "$1" magick.rgb
  if [ "$only_magick" = yes ]; then
    cp magick.rgb pil.rgb
  else
    decode_pil "$1" pil.rgb
  fi
  cmp -s "$2" magick.rgb && cmp -s "$2" pil.rgb
}
if [ -n "$tools" ]; then
  for f in im-rle8.bmp im-none.bmp im-v5.bmp im-v5-none.bmp im-4bit.bmp im-1bit.bmp im-os2.bmp pil-pc12.bmp \
    pil-pc200.bmp pil-1bit.bmp pil-grey.bmp own-rle4.bmp own-top-down.bmp own-v4-rle8.bmp; do
    rm -rf run && mkdir run && cp "$f" run/in.bmp
    only_magick=no
    [ "$f" = pil-1bit.bmp ] && only_magick=yes
    for turn in "L -rotate -90" "R -rotate 90" "H -flop" "V -flip"; do
      # shellcheck disable=SC2086 # the option and ImageMagick's words
      set -- $turn
      letter=$1
      shift
      convert "$f" "$@" -depth 8 rgb:want.rgb
      if (cd run && "$tools/mirtok" --layout=standard "$letter" in.bmp out >/dev/null) &&
        same_by_both run/in.out want.rgb; then
        echo "ok   mirtok $letter $f"
      else
        echo "FAIL mirtok $letter $f: not the picture ImageMagick turns"
        failed=1
      fi
    done
    decode_magick "$f" want.rgb
    if (cd run && "$tools/talven" --layout=standard in.bmp in.bmp mean.bmp >/dev/null) &&
      same_by_both run/mean.bmp want.rgb; then
      echo "ok   talven $f"
    else
      echo "FAIL talven $f: the mean with itself is not the picture"
      failed=1
    fi
    if (cd run && "$tools/korvane" --layout=standard 4 in.bmp >/dev/null) &&
      decode_magick run/in.dib dib.rgb && same_by_both run/in.dib dib.rgb &&
      decode_magick run/in.rle rle.rgb && same_by_both run/in.rle rle.rgb; then
      echo "ok   korvane $f: read back alike"
      cp run/in.dib "korvane-$f.dib"
    else
      echo "FAIL korvane $f: its outputs are not read back alike"
      failed=1
    fi
  done
  # One picture, compressed or not: the same outputs.
  if cmp -s korvane-im-rle8.bmp.dib korvane-im-none.bmp.dib; then
    echo "ok   korvane: RLE8 and uncompressed give the same smoothed image"
  else
    echo "FAIL korvane: RLE8 and uncompressed give different smoothed images"
    failed=1
  fi
fi
exit $failed
