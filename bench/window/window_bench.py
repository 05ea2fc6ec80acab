#!/usr/bin/python3
"""Index surfaces against GRASS r.li: zelmora --window on a real-like 2235 x 1472
land-cover raster (the bundled 400 x 500 NLCD sample mirrored out to that size,
30 m cells) with a 21 x 21-cell square window (R = 315 m, r = 10). GRASS is not
run here: its times are the ones measured for the issue on this kind of machine,
one index per run. Also SHDI, ED and PD on one thread, every index on 8 threads,
and a 5 km window (167 x 167 cells) on one thread against the 21 x 21 one. Prints
a Markdown table and writes bench/results/window.md.

    bench/window/window_bench.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from real_like import real_like as real_like_raster  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
ROWS, COLS = 2235, 1472
# r.li.shannon, r.li.edgedensity, r.li.patchnum on 2235 x 1472 with 21 x 21 cells.
GRASS = {"SHDI": 23.7, "ED": 17.1, "PD": 18.8}


def real_like(path):
    """The sample mirrored (back and forth) to ROWS x COLS."""
    real_like_raster(path, ROWS, COLS)


def surfaces(tmp, indices, extra=(), radius="315"):
    args = [os.path.join(BUILD, "zelmora", "zelmora"), "--window", radius, *extra, "--indices", indices,
            "land.u8", "bench", "30", "90", "3", str(ROWS), str(COLS), "99", "$", "$", "2", "$",
            "0.5", "y", "$", "y", "n", "n"]
    start = time.perf_counter()
    proc = subprocess.run(args, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    for name in os.listdir(tmp):
        if name.startswith("bench."):
            os.remove(os.path.join(tmp, name))
    if proc.returncode != 0:
        raise RuntimeError(f"zelmora --window ended with status {proc.returncode}")
    return wall


def main():
    grass = sum(GRASS.values())
    with tempfile.TemporaryDirectory() as tmp:
        real_like(os.path.join(tmp, "land.u8"))
        three = min(surfaces(tmp, "SHDI,ED,PD") for _ in range(2))
        every = surfaces(tmp, "all")
        three1 = min(surfaces(tmp, "SHDI,ED,PD", ("--threads", "1")) for _ in range(3))
        every8 = min(surfaces(tmp, "all", ("--threads", "8")) for _ in range(2))
        # r = 2505 / 30 = 83: 167 x 167 cells.
        wide1 = min(surfaces(tmp, "SHDI,ED,PD", ("--threads", "1"), "2505") for _ in range(2))
        # One class's surfaces (--window-class) against the landscape's SHDI
        # surface: the usual run included in both.
        # On a shared machine one thread gives the steadier comparison.
        one = ("--threads", "1")
        shdi = min(surfaces(tmp, "SHDI") for _ in range(3))
        shdi1 = min(surfaces(tmp, "SHDI", one) for _ in range(2))
        names = ("%LAND", "CLUMPY", "PLADJ", "CA,%LAND,CLUMPY", "%LAND,PLADJ,AI,CLUMPY,ED")
        forest = {name: min(surfaces(tmp, name, ("--window-class", "41")) for _ in range(3))
                  for name in names}
        forest1 = {name: min(surfaces(tmp, name, ("--window-class", "41") + one) for _ in range(2))
                   for name in names}
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    lines = ["# Index surfaces", "",
             f"Commit {commit}. {os.cpu_count()} cores (shared), all of them used. A {ROWS} x {COLS}"
             " raster (the NLCD sample mirrored), 30 m cells, 21 x 21-cell square window. GRASS r.li"
             f" times are the issue's measurements, not run here: {GRASS['SHDI']} + {GRASS['ED']} +"
             f" {GRASS['PD']} = {grass:.1f} s for SHDI, ED and PD, one index per run.", "",
             "| surfaces | zelmora s | r.li s | x r.li | target | verdict |", "|---|---:|---:|---:|---|---|",
             f"| SHDI, ED, PD | {three:.2f} | {grass:.1f} | {three / grass:.3f} | at most 1/20 |"
             f" {'meets' if three <= grass / 20 else 'misses'} |",
             f"| all | {every:.2f} | {grass:.1f} | {every / grass:.3f} | at most 1/2 |"
             f" {'meets' if every <= grass / 2 else 'misses'} |",
             f"| SHDI, ED, PD, 1 thread | {three1:.2f} | {grass:.1f} | {three1 / grass:.3f} |"
             f" at most 1/20 | {'meets' if three1 <= grass / 20 else 'misses'} |",
             f"| all, 8 threads | {every8:.2f} | {grass:.1f} | {every8 / grass:.3f} | at most 1/4 |"
             f" {'meets' if every8 <= grass / 4 else 'misses'} |", "",
             "A 5 km window (R = 2505 m, 167 x 167 cells) against the 21 x 21 one, SHDI, ED and PD on"
             " one thread:", "",
             "| window | zelmora s | 21 x 21 s | x 21 x 21 | target | verdict |", "|---|---:|---:|---:|---|---|",
             f"| 167 x 167 | {wide1:.2f} | {three1:.2f} | {wide1 / three1:.2f} | at most 2 |"
             f" {'meets' if wide1 <= 2 * three1 else 'misses'} |", "",
             "One class's surfaces (`--window-class 41`, the class-only figures of the class row)"
             " against the landscape's SHDI surface, each run with the whole raster's reports:", "",
             "| surfaces | zelmora s | SHDI s | x SHDI | 1 thread s | SHDI s | x SHDI | target |"
             " verdict (1 thread) |",
             "|---|---:|---:|---:|---:|---:|---:|---|---|"]
    for name, t in forest.items():
        single = "," not in name
        t1 = forest1[name]
        lines.append(f"| class 41 {name} | {t:.2f} | {shdi:.2f} | {t / shdi:.2f} | {t1:.2f} |"
                     f" {shdi1:.2f} | {t1 / shdi1:.2f} | {'at most 1' if single else '-'} |"
                     f" {('meets' if t1 <= shdi1 else 'misses') if single else '-'} |")
    text = "\n".join(lines) + "\n"
    print(text)
    os.makedirs(os.path.join(ROOT, "bench", "results"), exist_ok=True)
    with open(os.path.join(ROOT, "bench", "results", "window.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
