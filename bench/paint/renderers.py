#!/usr/bin/python3
"""The six renderers on one large raster, each against its floor: reading
the bytes it reads and writing a PPM-sized buffer from memory to a file.

    bench/paint/renderers.py BUILD_DIR [SIZE]     (SIZE defaults to 16384)
"""
import os
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SIZE = int(sys.argv[2]) if len(sys.argv) > 2 else 16384


def timed(fn):
    best = None
    for _ in range(2):
        start = time.perf_counter()
        fn()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


def run(cmd, cwd, stdin_text=""):
    def go():
        p = subprocess.run(cmd, cwd=cwd, input=stdin_text.encode(), stdout=subprocess.DEVNULL)
        if p.returncode:
            sys.exit(f"{cmd[0]} failed with status {p.returncode}")
    return timed(go)


def read_time(path):
    def go():
        with open(path, "rb") as f:
            f.read()
    return timed(go)


def write_time(size, cwd):
    target = os.path.join(cwd, "floor.ppm")

    def go():
        buf = bytearray(size)
        with open(target, "wb") as f:
            f.write(buf)
    t = timed(go)
    os.remove(target)
    return t


def main():
    rows = cols = SIZE
    with tempfile.TemporaryDirectory(dir=os.environ.get("BENCH_TMP")) as tmp:
        subprocess.run([os.path.join(BUILD, "bench", "paint", "paintgen"), str(rows), str(cols), tmp],
                       check=True)
        with open(os.path.join(tmp, "palette.ppm"), "w") as f:
            f.write("P3 7 1 255\n" + " ".join(f"{i * 30} {255 - i * 30} {i * 7}" for i in range(7)))
        ppm_bytes = rows * cols * 3

        classes = "".join(f"{c} {c * 12} {255 - c * 12} {c * 5}\n" for c in range(20))
        colours = "".join(f"{c * 20} {255 - c * 20} 100\n" for c in range(11))
        cases = [
            ("mappaint 8-bit", [os.path.join(BUILD, "paint", "mappaint")],
             f"land.u8 out.ppm {rows} {cols} 20 99 -99 8\n{classes}255 255 255\n0 0 0\n", "land.u8"),
            ("mappaint 16-bit", [os.path.join(BUILD, "paint", "mappaint")],
             f"land.u16 out.ppm {rows} {cols} 20 99 -99 16\n{classes}255 255 255\n0 0 0\n",
             "land.u16"),
            ("rastpaint16", [os.path.join(BUILD, "paint", "rastpaint16"), "land.u16", "out.ppm",
                             "palette.ppm", str(rows), str(cols)], "", "land.u16"),
            ("rastpaint32", [os.path.join(BUILD, "paint", "rastpaint32"), "land.u32", "out.ppm",
                             "palette.ppm", str(rows), str(cols)], "", "land.u32"),
            ("costpaint", [os.path.join(BUILD, "paint", "costpaint")],
             f"surface.f32 out.ppm {rows} {cols} 10 300 -1.0 -2.0\n{colours}1 1 1\n2 2 2\n",
             "surface.f32"),
            ("flowpaint", [os.path.join(BUILD, "paint", "flowpaint")],
             f"surface.f32 out.ppm {rows} {cols} 10 300 -1.0\n{colours}2 2 2\n", "surface.f32"),
            ("bridgepaint", [os.path.join(BUILD, "paint", "bridgepaint")],
             f"surface.f32 out.ppm {rows} {cols} 10 -1.0\n{colours}2 2 2\n", "surface.f32"),
        ]
        write_ppm = write_time(ppm_bytes, tmp)
        print(f"Renderers on {rows} x {cols}; writing a PPM-sized buffer takes {write_ppm:.2f} s.\n")
        print("| program | s | read + write floor s | x floor |")
        print("|---|---:|---:|---:|")
        for label, cmd, stdin_text, source in cases:
            t = run(cmd, tmp, stdin_text)
            base = write_ppm + read_time(os.path.join(tmp, source))
            print(f"| {label} | {t:.2f} | {base:.2f} | {t / base:.2f} |", flush=True)
            os.remove(os.path.join(tmp, "out.ppm"))


if __name__ == "__main__":
    main()
