"""Peer for korvane: OpenCV 3x3 weighted smoothing and Sobel magnitude, two 8-bit BMPs.

    peer_opencv_edges.py THREADS INPUT SMOOTHED EDGES
THREADS 0 leaves OpenCV's own default (all cores)."""
import sys

import cv2
import numpy as np

threads, source, smoothed, edges = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
if threads > 0:
    cv2.setNumThreads(threads)
image = cv2.imread(source, cv2.IMREAD_GRAYSCALE)
weights = np.array([[1, 2, 1], [2, 1, 2], [1, 2, 1]], np.float32) / 13.0  # korvane mode 4
cv2.imwrite(smoothed, cv2.filter2D(image, -1, weights, borderType=cv2.BORDER_CONSTANT))
gx = cv2.Sobel(image, cv2.CV_32F, 1, 0, ksize=3, borderType=cv2.BORDER_CONSTANT)
gy = cv2.Sobel(image, cv2.CV_32F, 0, 1, ksize=3, borderType=cv2.BORDER_CONSTANT)
# |g| / (4 sqrt 2) spans 0..255 for 8-bit input.
cv2.imwrite(edges, cv2.convertScaleAbs(cv2.magnitude(gx, gy), alpha=1.0 / (4.0 * 2.0 ** 0.5)))
