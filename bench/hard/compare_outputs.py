#!/usr/bin/python3
"""Runs two zelmora binaries on the hard landscapes (the giant patch, the snakes, the real-like
land cover), with and without a weight file and --csv, at 1, 4 and 8 threads, and compares
standard output, the exit status and every file each run writes (the .full block's date line
aside). Exits 1 when any run differs.

    bench/hard/compare_outputs.py OLD_ZELMORA NEW_ZELMORA BUILD_DIR
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from real_like import real_like  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
OLD, NEW, BUILD = (os.path.abspath(a) for a in sys.argv[1:4])
DATE = re.compile(rb"^.*(Mon|Tue|Wed|Thu|Fri|Sat|Sun) .*\d\d:\d\d:\d\d.*$", re.M)


def run(binary, d, args):
    for name in os.listdir(d):
        if name.startswith("out."):
            os.remove(os.path.join(d, name))
    proc = subprocess.run([binary] + args, cwd=d, stdin=subprocess.DEVNULL, capture_output=True)
    files = {}
    for name in sorted(os.listdir(d)):
        if name.startswith("out."):
            with open(os.path.join(d, name), "rb") as f:
                files[name] = DATE.sub(b"", f.read())
    return proc.returncode, DATE.sub(b"", proc.stdout), files


def main():
    tmp = tempfile.mkdtemp(prefix="hard-compare-")
    differ = 0
    try:
        with open(os.path.join(tmp, "weights.txt"), "w") as f:
            for a in range(1, 21):
                for b in range(a + 1, 21):
                    f.write(f"{a},{b},{abs(a - b) / 19:.2f}\n")
        shutil.copy(os.path.join(ROOT, "examples", "nlcd_contrast.txt"), tmp)
        lands = []
        for kind in ("giant", "snakes"):
            subprocess.run([os.path.join(BUILD, "bench", "landgen"), kind, "4096", "4096", "1",
                            os.path.join(tmp, f"{kind}.raw")], check=True)
            lands.append((f"{kind}.raw", "4", "4096", "4096", "weights.txt"))
        real_like(os.path.join(tmp, "real.u8"), 2235, 1472)
        lands.append(("real.u8", "3", "2235", "1472", "nlcd_contrast.txt"))
        for path, dt, rows, cols, weights in lands:
            for w in (weights, "$"):
                for extra in ([], ["--csv"]):
                    for threads in ("1", "4", "8"):
                        args = extra + ["--threads", threads, path, "out", "30", "90", dt, rows,
                                        cols, "999", "20", w, "1", "$", "0.5", "y", "300", "y",
                                        "y", "y"]
                        old = run(OLD, tmp, args)
                        new = run(NEW, tmp, args)
                        same = old == new
                        differ += not same
                        print(f"{'same' if same else 'DIFFERS'}  {' '.join(args)}", flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"{differ} runs differ")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
