#!/usr/bin/env python3
"""Writes a deterministic 8-bit BMP for the korvane benchmark.

usage: make_korvane_input.py OUT.BMP [WIDTH [HEIGHT]]   (default 2048 x 65535)

Pixels come from a fixed-seed generator: a 251-row block repeated, so that
rows differ from their neighbours and the file is the same on every machine.
"""
import random
import struct
import sys


def header(width: int, height: int) -> bytes:
    size = width * height
    rec = struct.pack("<hiiiiiihhii", 0x4D42, 1078 + size, 0, 1078, 40, width, height, 1, 8, 0, size)
    rec += bytes(16)
    rec += b"".join(bytes((i, i, i, 0)) for i in range(256))
    assert len(rec) == 1078
    return rec


def main() -> None:
    out = sys.argv[1]
    width = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
    height = int(sys.argv[3]) if len(sys.argv) > 3 else 65535
    rng = random.Random(20050206)
    block_rows = 251
    block = bytes(rng.getrandbits(8) for _ in range(width * block_rows))
    with open(out, "wb") as f:
        f.write(header(width, height))
        whole, rest = divmod(height, block_rows)
        for _ in range(whole):
            f.write(block)
        f.write(block[: rest * width])


if __name__ == "__main__":
    main()
