"""Reading and writing 8-bit BMPs whose pixels follow the 1078-byte header directly,
for the numpy peers (numpy has no image reader of its own)."""
import struct

import numpy as np

HEADER_SIZE = 1078


def read(path):
    """(header bytes, pixels as a height x width uint8 array)."""
    with open(path, "rb") as f:
        header = f.read(HEADER_SIZE)
        width, height = struct.unpack_from("<ii", header, 18)
        pixels = np.fromfile(f, np.uint8, width * height).reshape(height, width)
    return header, pixels


def write(path, header, pixels):
    """The header with width and height set from pixels, then the rows."""
    head = bytearray(header)
    struct.pack_into("<ii", head, 18, pixels.shape[1], pixels.shape[0])
    with open(path, "wb") as f:
        f.write(head)
        f.write(np.ascontiguousarray(pixels).tobytes())
