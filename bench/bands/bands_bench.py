#!/usr/bin/python3
"""The banded patch finder against the in-memory class stage on landgen's
landscapes (4096 x 4096 by default): time, patches, a checksum of every
patch's sides and edge cells (the two ways must agree) and peak memory, each
way in a process of its own. Prints a Markdown table and writes it to
bench/results/bands.md.

    bench/bands/bands_bench.py BUILD_DIR [SIZE [DEPTH]]
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from measured import run_measured  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SIZE = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
DEPTH = int(sys.argv[3]) if len(sys.argv) > 3 else 1
SEED = 20261221
WAYS = [("memory",), ("banded", 4096, 1), ("banded", 256, 1), ("banded", 16, 1),
        ("banded", 1, 1), ("banded", 256, 4), ("banded", 64, 4)]
LINE = re.compile(r": ([\d.]+) s.*?(\d+) patches, sum (\d+), peak ([\d.]+) MiB")


def run(raw, way, tmp):
    """The best of 3 of one way: (seconds, patches, checksum, peak MiB), the peak
    taken by the measure launcher."""
    args = [os.path.join(BUILD, "bench", "bands", "bands_bench"), raw, str(SIZE), str(SIZE),
            str(DEPTH)]
    args += [str(w) for w in way]
    best = None
    for _ in range(3):
        _, peak_bytes, out = run_measured(BUILD, args, tmp)
        m = LINE.search(out)
        peak = peak_bytes / (1 << 20)
        row = (float(m.group(1)), int(m.group(2)), int(m.group(3)), peak)
        best = row if best is None or row[0] < best[0] else best
    return best


def main():
    lines = [f"# Banded patch finder\n",
             f"Landscapes of bench/landgen, {SIZE} x {SIZE}, seed {SEED}, edge depth {DEPTH} "
             "cells; best of 3. "
             "memory: the grid read whole, the pre-scan and every class stage (no neighbour "
             "search); banded: the file read R rows at a time into the banded finder (cells, "
             "box, first cell, sides by code, edge cells, corner pairs, core cells and core areas of "
             "every patch). The checksum sums sides, edge cells and core areas: the two ways "
             "agree.\n",
             "| landscape | way | R | threads | s | patches | checksum | peak MiB |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("clustered", "enclosed", "snakes"):
            raw = os.path.join(tmp, kind + ".raw")
            subprocess.run([os.path.join(BUILD, "bench", "landgen"), kind, str(SIZE), str(SIZE),
                            str(SEED), raw], check=True)
            for way in WAYS:
                t, patches, checksum, peak = run(raw, way, tmp)
                r = way[1] if len(way) > 1 else ""
                threads = way[2] if len(way) > 2 else 1
                lines.append(f"| {kind} | {way[0]} | {r} | {threads} | {t:.3f} | {patches:,} | "
                             f"{checksum} | {peak:.1f} |")
            os.remove(raw)
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(ROOT, "bench", "results", "bands.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
