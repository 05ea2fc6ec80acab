"""Baseline: label every patch of every class with scipy.ndimage.label
(8-connectivity) and count them. Prints the number of patches and the
seconds taken by reading the raster and labelling, the interpreter's start
and the imports left out."""
import sys
import time

import numpy as np
from scipy import ndimage

start = time.perf_counter()
path, rows, cols, width = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
dtype = np.int8 if width == 1 else np.dtype("<i2")
grid = np.fromfile(path, dtype=dtype, count=rows * cols).reshape(rows, cols)
structure = np.ones((3, 3), dtype=bool)
total = 0
for code in np.unique(grid):
    if code < 0 or code == 999 or (width == 1 and code == 99):
        continue
    _, n = ndimage.label(grid == code, structure=structure)
    total += n
print(total, f"{time.perf_counter() - start:.6f}")
