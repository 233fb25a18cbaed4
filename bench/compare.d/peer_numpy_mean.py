"""Peer for talven: numpy mean of two 8-bit BMPs, remainder dropped.

    peer_numpy_mean.py FIRST SECOND TARGET"""
import sys

import numpy as np

import bmp8

header, a = bmp8.read(sys.argv[1])
_, b = bmp8.read(sys.argv[2])
bmp8.write(sys.argv[3], header, ((a.astype(np.uint16) + b) >> 1).astype(np.uint8))
