#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: small valid images, files cut
short, and headers that lie about their sizes. Deterministic."""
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


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    imgs = dict(images())
    for name, data in imgs.items():
        write("header", name, data)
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
