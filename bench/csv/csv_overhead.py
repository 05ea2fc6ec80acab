#!/usr/bin/python3
"""What --csv adds to a zelmora run that writes the patch report: the same run
with and without the CSV tables on a generated clustered landscape (contrast
weights, class names, nearest neighbours, proximity, patch and class reports),
each the best of a few runs. Prints a Markdown table; the target is at most
20% more time.

    bench/csv/csv_overhead.py BUILD_DIR [SIZE]     (SIZE defaults to 2048)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SIZE = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
SEED = 20261221
REPEATS = 5


def clear(tmp):
    for name in os.listdir(tmp):
        if name.startswith("bench."):
            os.remove(os.path.join(tmp, name))


def best(cmd, tmp):
    times = []
    for _ in range(REPEATS):
        clear(tmp)
        start = time.perf_counter()
        p = subprocess.run(cmd, cwd=tmp, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if p.returncode:
            sys.exit(f"zelmora failed with status {p.returncode}")
    return min(times)


def main():
    tmp = tempfile.mkdtemp(prefix="csv-bench-")
    try:
        with open(os.path.join(tmp, "weights.txt"), "w") as f:
            for a in range(1, 21):
                for b in range(a + 1, 21):
                    f.write(f"{a},{b},{abs(a - b) / 19:.2f}\n")
        with open(os.path.join(tmp, "names.txt"), "w") as f:
            for a in range(1, 21):
                f.write(f"{a} Cover_{a}\n")
        land = os.path.join(tmp, "land.raw")
        subprocess.run([os.path.join(BUILD, "bench", "landgen"), "clustered", str(SIZE), str(SIZE),
                        str(SEED), land], check=True)
        args = ["land.raw", "bench", "30", "90", "4", str(SIZE), str(SIZE), "999", "20",
                "weights.txt", "2", "names.txt", "0.5", "y", "300", "y", "y", "y"]
        zelmora = os.path.join(BUILD, "zelmora", "zelmora")
        plain = best([zelmora] + args, tmp)
        with_csv = best([zelmora, "--csv"] + args, tmp)
        with open(os.path.join(tmp, "bench.patch")) as f:
            patches = sum(1 for _ in f) - 1
        sizes = {ext: os.path.getsize(os.path.join(tmp, "bench." + ext))
                 for ext in ("patch", "patch.csv", "full")}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    ratio = with_csv / plain
    print(f"zelmora --csv on a clustered {SIZE} x {SIZE} landscape ({patches:,} patch rows;"
          f" .patch {sizes['patch'] / 2**20:.1f} MiB, .patch.csv {sizes['patch.csv'] / 2**20:.1f} MiB,"
          f" .full {sizes['full'] / 2**20:.1f} MiB), best of {REPEATS}:")
    print()
    print("| run | s | x without | target (at most 1.20) |")
    print("|---|---:|---:|---|")
    print(f"| reports only | {plain:.3f} | 1.00 | |")
    print(f"| reports and CSV tables | {with_csv:.3f} | {ratio:.2f} |"
          f" {'meets' if ratio <= 1.20 else 'misses'} |")


if __name__ == "__main__":
    main()
