"""Peer for mirtok: a quarter turn right of every file, numpy, one process.

    peer_numpy_rot90.py OUTDIR FILE..."""
import os
import sys

import numpy as np

import bmp8

out_dir = sys.argv[1]
for path in sys.argv[2:]:
    header, pixels = bmp8.read(path)
    stem = os.path.splitext(os.path.basename(path))[0]
    bmp8.write(os.path.join(out_dir, stem + ".bmp"), header, np.rot90(pixels, -1))
