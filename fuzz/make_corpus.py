"""Writes the fuzz targets' seed corpora: small valid images, files cut
short, headers that lie about their sizes, and indexed BMPs of every kind
other programs write. Deterministic."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def header(w, h, hz=1078, bp=8, fz=None, ap=None):
    ap = w * h if ap is None else ap
    fz = 1078 + ap if fz is None else fz
    rec = struct.pack("<hiiiiiihhii", 0x4D42, fz & 0x7FFFFFFF, 0, hz, 40, w, h, 1, bp, 0, ap & 0x7FFFFFFF)
    rec += bytes(16) + bytes(i // 4 for i in range(1024))
    assert len(rec) == 1078
    return rec


def pixels(n, seed):
    x = seed
    out = bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 16 & 255)
    return bytes(out)


def images():
    """name -> bytes of single images of many shapes and faults."""
    yield "4x3", header(4, 3) + pixels(12, 1)
    yield "1x1", header(1, 1) + b"\x80"
    yield "3x1", header(3, 1) + b"\x0a\x14\x1e"
    yield "1x5", header(1, 5) + pixels(5, 2)
    yield "6x5", header(6, 5) + pixels(30, 3)
    yield "0x3", header(0, 3) + b"\x00"
    yield "5x0", header(5, 0) + b"\x00"
    yield "short-row", header(4, 2) + b"\x07\x08\x09\x0a\x0b\x0c"
    yield "one-pixel-byte", header(8, 8) + b"\x33"
    yield "header-only", header(2, 2)
    yield "half-header", header(2, 2)[:500]
    yield "bad-offset", header(4, 3, hz=66614) + pixels(12, 4)
    yield "bad-depth", header(4, 3, bp=24) + pixels(12, 5)
    yield "lying-sizes", header(4, 3, fz=9, ap=-1) + pixels(12, 6)
    yield "wide-high-bits", header(65539, 2) + pixels(6, 7)
    yield "top-down", header(3, -2) + pixels(6, 8)
    yield "negative-width", header(-4, 3) + pixels(12, 9)
    yield "256x256-cut", header(256, 256) + pixels(300, 10)
    yield "65536x1-cut", header(65536, 1) + pixels(64, 11)
    yield "2050x2", header(2050, 2) + pixels(4100, 12)
    yield "empty", b""


def standard_file(size, depth, w, h, compression=0, colours=0, top_down=False, entries=None, data=None):
    """An indexed BMP as other programs lay it out: info header of size bytes
    (12: OS/2 1.x with 3-byte palette entries), rows padded to 4 bytes."""
    entries = (1 << depth if colours == 0 else colours) if entries is None else entries
    core = size == 12
    if core:
        info = struct.pack("<IHHHH", 12, w, h, 1, depth)
    elif size == 16:
        info = struct.pack("<IiiHH", 16, w, -h if top_down else h, 1, depth)
    else:
        info = struct.pack("<IiiHHIIiiII", size, w, -h if top_down else h, 1, depth, compression, 0, 2835, 2835,
                           colours, 0)
        info += bytes(size - 40)
    palette = b"".join(bytes([i * 7 & 255, i * 13 & 255, i * 29 & 255]) + (b"" if core else b"\0")
                       for i in range(entries))
    if data is None:
        stride = (w * depth + 31) // 32 * 4
        data = pixels(stride * h, w * 31 + h)
    offset = 14 + len(info) + len(palette)
    return struct.pack("<2sIII", b"BM", offset + len(data), 0, offset) + info + palette + data


def standard_files():
    """name -> bytes for the reader of other programs' BMPs."""
    for size in (12, 16, 40, 52, 56, 64, 108, 124):
        for depth in (1, 4, 8):
            yield f"h{size}-{depth}bit-5x3", standard_file(size, depth, 5, 3)
    yield "top-down-7x4", standard_file(40, 8, 7, 4, top_down=True)
    yield "palette-12", standard_file(40, 4, 9, 2, colours=12)
    yield "palette-252", standard_file(124, 8, 3, 3, colours=252)
    yield "os2-sparse-palette", standard_file(12, 8, 4, 2, entries=100)
    rle8 = bytes([3, 1, 0, 3, 7, 8, 9, 0, 0, 0, 2, 1, 1, 2, 5, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1])
    yield "rle8-escapes", standard_file(40, 8, 6, 4, compression=1, data=rle8)
    yield "rle8-v5", standard_file(124, 8, 6, 4, compression=1, data=rle8)
    yield "rle8-runs-past-row", standard_file(40, 8, 3, 2, compression=1, data=bytes([9, 4, 0, 5, 1, 2, 3, 4, 5, 0]))
    yield "rle8-delta-past-image", standard_file(40, 8, 3, 2, compression=1, data=bytes([1, 1, 0, 2, 200, 200, 2, 2]))
    yield "rle8-early-end", standard_file(40, 8, 8, 8, compression=1, data=bytes([2, 5, 0]))
    rle4 = bytes([5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 2, 1, 1, 2, 0x77, 0, 1])
    yield "rle4-escapes", standard_file(40, 4, 6, 4, compression=2, data=rle4)
    yield "rle4-early-end", standard_file(56, 4, 7, 3, compression=2, data=bytes([0, 9, 0x12]))
    yield "24bit", standard_file(40, 24, 2, 2, entries=0)
    yield "bitfields", standard_file(40, 8, 2, 2, compression=3)
    yield "png-inside", standard_file(40, 0, 2, 2, compression=5, entries=0, data=b"\x89PNG")
    yield "cut-palette", standard_file(40, 8, 2, 2)[:300]
    yield "cut-rows", standard_file(40, 8, 9, 9)[:1100]
    yield "width-0", standard_file(40, 8, 0, 2, data=b"\0" * 8)
    yield "huge-rle", standard_file(40, 8, 65536, 65536, compression=1, data=bytes([0, 2, 255, 255, 0, 1]))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    imgs = dict(images())
    for name, data in imgs.items():
        # The default layout's files, read also as other programs' BMPs.
        write("standard", f"default-{name}", data)
        # korvane: the first byte chooses the mode.
        for mode in (1, 3, 6):
            write("korvane", f"{name}-m{mode}", bytes([mode]) + data)
        # mirtok: the first byte chooses the option letter; lower case turns
        # the file in place.
        for letter in b"LRHVlrhv":
            write("mirtok", f"{name}-{chr(letter)}", bytes([letter]) + data)
    # talven: two bytes give the length of the first input.
    pairs = [("4x3", "4x3"), ("4x3", "short-row"), ("1x1", "1x1"), ("4x3", "6x5"),
             ("0x3", "0x3"), ("bad-depth", "4x3"), ("4x3", "bad-offset"), ("2050x2", "2050x2"),
             ("lying-sizes", "4x3"), ("empty", "4x3")]
    for x, y in pairs:
        a, b = imgs[x], imgs[y]
        write("talven", f"{x}+{y}", struct.pack(">H", len(a)) + a + b)
    for name, data in standard_files():
        write("standard", name, data)
        # The tools' runs under --layout=standard start from the same files.
        write("korvane", f"std-{name}-m4", bytes([4]) + data)
        write("mirtok", f"std-{name}-R", b"R" + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
