#!/usr/bin/env python3
"""Deterministic 8-bit grey-palette BMP images for the whole-run benchmark.

Each image is a smooth pattern (a horizontal wave plus a vertical ramp, so every
row differs) with a little noise from a fixed-seed generator in the low three
bits. Rows are exactly `width` bytes (widths are multiples of 4, so standard BMP
readers, which pad rows to 4 bytes, read the same pixels as our tools).

Plain standard library, no numpy: CI runs it on a bare machine. The whole-image
work is done by bytes.translate and big-integer OR, so 2048 x 65535 takes a
couple of seconds.

    workload.py FILE WIDTH HEIGHT SEED      writes one image
"""

import math
import random
import struct
import sys

HEADER_SIZE = 1078  # 14-byte file header + 40-byte information header + 1024-byte palette
CHUNK_ROWS = 512    # rows produced per step, to keep memory small


def header(width: int, height: int) -> bytes:
    image_size = width * height
    file_header = struct.pack("<2sIHHI", b"BM", HEADER_SIZE + image_size, 0, 0, HEADER_SIZE)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, image_size,
                              2835, 2835, 256, 256)
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    return file_header + info_header + palette


def _add_tables():
    # _ADD[k] maps a wave value v (0..127) to ((v + k) & 0xf8): pattern in the high five bits.
    return [bytes(((v + k) & 0xF8) for v in range(256)) for k in range(128)]


_ADD = _add_tables()
_LOW3 = bytes(v & 0x07 for v in range(256))


def write_image(path: str, width: int, height: int, seed: int, any_width: bool = False) -> None:
    """any_width: a width that is no multiple of 4, for an image that only our
    tools read (other BMP readers would pad its rows)."""
    if width <= 0 or height <= 0 or (width % 4 and not any_width):
        raise ValueError("width must be a positive multiple of 4, height positive")
    with open(path, "wb") as f:
        f.write(header(width, height))
        for chunk in _rows(width, height, seed):
            f.write(chunk)


def _rows(width, height, seed):
    """The picture of write_image, a chunk of rows at a time (bytes of
    whole rows): a slow ramp with its own wave, so the vertical differences
    vary too, and a little noise."""
    rng = random.Random(seed)
    period_x = 37.0 + (seed % 11)
    wave = bytes(int(63.5 + 63.5 * math.sin(2 * math.pi * x / period_x)) for x in range(width))
    for first in range(0, height, CHUNK_ROWS):
        rows = range(first, min(first + CHUNK_ROWS, height))
        pattern = b"".join(
            wave.translate(_ADD[int(63.5 + 63.5 * math.sin((y + seed) / 53.0))]) for y in rows)
        noise = rng.randbytes(len(pattern)).translate(_LOW3)
        mixed = int.from_bytes(pattern, "little") | int.from_bytes(noise, "little")
        yield mixed.to_bytes(len(pattern), "little")


def standard_header(width, height, entries, data_size, compression):
    """A 40-byte-header BMP's headers and a grey palette of entries colours."""
    offset = 14 + 40 + 4 * entries
    file_header = struct.pack("<2sIHHI", b"BM", offset + data_size, 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, compression, data_size,
                              2835, 2835, entries, 0)
    palette = b"".join(bytes((i * 255 // (entries - 1),) * 3 + (0,)) for i in range(entries))
    return file_header + info_header + palette


def write_standard_image(path, width, height, seed, entries=200):
    """The picture of write_image as other programs lay it out: rows padded
    to 4 bytes, a palette of entries colours (the indices scaled into it)."""
    stride = (width + 3) // 4 * 4
    scale = bytes(v * (entries - 1) // 255 for v in range(256))
    pad = bytes(stride - width)
    with open(path, "wb") as f:
        f.write(standard_header(width, height, entries, stride * height, 0))
        for chunk in _rows(width, height, seed):
            chunk = chunk.translate(scale)
            f.write(b"".join(chunk[i:i + width] + pad for i in range(0, len(chunk), width)))


def write_rle8_image(path, width, height, seed):
    """An RLE8 BMP of write_image's picture, 256 grey colours: each row in
    blocks of an absolute run of 120 pixels and a run of 8, then the end of
    the line; the end of the image last."""
    body = bytearray()
    for chunk in _rows(width, height, seed):
        for r in range(0, len(chunk), width):
            row = chunk[r:r + width]
            for x in range(0, width, 128):
                block = row[x:x + 128]
                absolute = block[:120]
                if len(absolute) >= 3:
                    body += bytes((0, len(absolute))) + absolute + bytes(len(absolute) % 2)
                else:
                    for v in absolute:
                        body += bytes((1, v))
                if len(block) > 120:
                    body += bytes((len(block) - 120, block[120]))
            body += b"\x00\x00"
    body += b"\x00\x01"
    with open(path, "wb") as f:
        f.write(standard_header(width, height, 256, len(body), 1))
        f.write(body)


# A scanned page: paper a little off white with the scanner's noise, lines of
# text in dark strokes between margins, and on some pages a photograph.
_PAPER_INK = bytes((226 + (v & 15)) if v < 128 else (24 + (v & 31)) for v in range(256))
_NOISE7 = bytes(v & 0x7F for v in range(256))


def write_scan(path, width, height, seed):
    """A grey page as a 300 dpi scanner gives it, 256 grey colours: rows of
    text (words of vertical stems between the x-height's bars) a line pitch
    apart, with margins, and on every other page a photograph (the picture
    of write_image) across the middle third. width a multiple of 4."""
    if width % 4 or width <= 0 or height <= 0:
        raise ValueError("width must be a positive multiple of 4, height positive")
    rng = random.Random(seed)
    pitch = max(8, height // 70)  # about 50 rows a line on a page of 3508
    margin_x, margin_y = width // 12, height // 14
    photo = range(height // 3, 2 * height // 3) if seed % 2 else range(0)
    photo_rows = _rows(width - 2 * margin_x, max(1, len(photo)), seed)
    photo_chunk, photo_at = b"", 0

    def ink_mask(density):
        """0x80 where a stroke is, across a line of words."""
        mask = bytearray(width)
        x = margin_x
        while x < width - margin_x:
            word = rng.randrange(width // 40, width // 8)
            for s in range(x, min(x + word, width - margin_x)):
                if rng.random() < density:
                    mask[s] = 0x80
            x += word + rng.randrange(width // 120 + 2, width // 60 + 4)
        return bytes(mask)

    with open(path, "wb") as f:
        f.write(standard_header(width, height, 256, width * height, 0))
        line = None
        for y in range(height):
            noise = rng.randbytes(width).translate(_NOISE7)
            if y in photo:
                if photo_at >= len(photo_chunk):
                    photo_chunk, photo_at = next(photo_rows), 0
                picture = photo_chunk[photo_at:photo_at + width - 2 * margin_x]
                photo_at += width - 2 * margin_x
                paper = noise.translate(_PAPER_INK)
                f.write(paper[:margin_x] + picture + paper[width - margin_x:])
                continue
            within = (y - margin_y) % pitch
            if y < margin_y or y >= height - margin_y or within >= pitch * 3 // 5:
                f.write(noise.translate(_PAPER_INK))  # margin or between lines
                continue
            if within == 0:
                line = (ink_mask(0.35), ink_mask(0.9))  # the stems, the bars
            bar = within in (pitch // 10, pitch // 2)
            mask = line[1] if bar else line[0]
            mixed = int.from_bytes(noise, "little") | int.from_bytes(mask, "little")
            f.write(mixed.to_bytes(width, "little").translate(_PAPER_INK))


def main(argv):
    if len(argv) != 5:
        sys.stderr.write("usage: workload.py FILE WIDTH HEIGHT SEED\n")
        return 2
    write_image(argv[1], int(argv[2]), int(argv[3]), int(argv[4]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
