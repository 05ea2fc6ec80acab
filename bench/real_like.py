"""A real-like land-cover raster: the bundled 400 x 500 NLCD sample mirrored back and forth out to
any size, so that its patches run on across the seams."""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def real_like(path, rows, cols):
    """Writes the sample mirrored to rows x cols (8-bit) at path."""
    with open(os.path.join(ROOT, "examples", "nlcd_400x500.u8"), "rb") as f:
        sample = f.read()
    sr, sc = 400, 500
    out = bytearray(rows * cols)
    for r in range(rows):
        q, m = divmod(r, sr)
        rr = m if q % 2 == 0 else sr - 1 - m
        src = sample[rr * sc:(rr + 1) * sc]
        line = bytearray()
        k = 0
        while len(line) < cols:
            line += src if k % 2 == 0 else src[::-1]
            k += 1
        out[r * cols:(r + 1) * cols] = line[:cols]
    with open(path, "wb") as f:
        f.write(out)
