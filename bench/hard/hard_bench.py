#!/usr/bin/python3
"""The hard landscapes on their own: one patch of 16.6 M cells around 99,225 single-cell
islands, two kinds of one-cell-wide snakes and the real-like land cover, each with and without
a weight file, zelmora at 1, 4 and 8 threads (best of 3) against scipy's labelling, with the
peak memory against the budget (6 bytes a cell + 200 a patch + 8 MiB) and against the
one-thread peak. Prints a Markdown table and writes bench/results/hard.md.

    bench/hard/hard_bench.py BUILD_DIR [--repeats N] [--only NAME]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from measured import run_measured  # noqa: E402
from real_like import real_like  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
REPEATS = int(sys.argv[sys.argv.index("--repeats") + 1]) if "--repeats" in sys.argv else 3
ONLY = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
THREADS = [1, 4, 8]
SEED = 20261221


def exe(*parts):
    return os.path.join(BUILD, *parts)


def clear_reports(tmp):
    for name in os.listdir(tmp):
        if name.startswith("bench.") or ".ID" in name:
            os.remove(os.path.join(tmp, name))


def zelmora(tmp, path, rows, cols, data_type, weights, names, threads, ids=True):
    args = [exe("zelmora", "zelmora"), "--threads", str(threads), os.path.basename(path), "bench",
            "30", "90", str(data_type), str(rows), str(cols), "999", "20", weights,
            "1" if ids else "2", names, "0.5", "y", "300", "y", "y", "y"]
    runs = []
    for _ in range(REPEATS):
        runs.append(run_measured(BUILD, args, tmp))
        clear_reports(tmp)
    return min(r[0] for r in runs), min(r[1] for r in runs), runs[0][2]


def scipy(tmp, path, rows, cols, width):
    best = None
    for _ in range(REPEATS):
        _, _, out = run_measured(BUILD, ["/usr/bin/python3",
                                         os.path.join(ROOT, "bench", "scipy_label.py"),
                                         path, str(rows), str(cols), str(width)], tmp)
        n, s = out.split()
        best = (int(n), float(s)) if best is None or float(s) < best[1] else best
    return best


def main():
    tmp = tempfile.mkdtemp(prefix="hard-bench-")
    try:
        weights = os.path.join(tmp, "weights.txt")
        with open(weights, "w") as f:
            for a in range(1, 21):
                for b in range(a + 1, 21):
                    f.write(f"{a},{b},{abs(a - b) / 19:.2f}\n")
        names = os.path.join(tmp, "names.txt")
        with open(names, "w") as f:
            f.write("".join(f"{a} Cover_{a}\n" for a in range(1, 21)))
        nlcd_w = os.path.join(ROOT, "examples", "nlcd_contrast.txt")
        nlcd_n = os.path.join(ROOT, "examples", "nlcd_classes.txt")
        lands = []
        for kind, label in [("giant", "one patch around 99,225 islands 4096^2"),
                            ("snakes", "one-cell-wide snakes 4096^2")]:
            path = os.path.join(tmp, f"{kind}.raw")
            subprocess.run([exe("bench", "landgen"), kind, "4096", "4096", str(SEED), path],
                           check=True)
            lands.append((kind, label, path, 4096, 4096, 4, 2, weights, names))
        path = os.path.join(tmp, "real.u8")
        real_like(path, 2235, 1472)
        lands.append(("real", "real-like land cover 2235 x 1472", path, 2235, 1472, 3, 1, nlcd_w,
                      nlcd_n))
        sample = os.path.join(tmp, "sample.u8")
        shutil.copyfile(os.path.join(ROOT, "examples", "nlcd_400x500.u8"), sample)
        lands.append(("sample", "sample NLCD 400 x 500", sample, 400, 500, 3, 1, nlcd_w, nlcd_n))
        lines = ["# Hard landscapes", "",
                 f"Best of {REPEATS}; zelmora with class names, prox_dist 300 m, nearest"
                 " neighbours, patch and class reports and an ID image; x scipy is the time over"
                 " scipy's 8-connected labelling of every class; peak / budget with budget 6 B a"
                 " cell + 200 B a patch + 8 MiB; 'no IDs' is the one-thread run without the ID"
                 " image.", "",
                 "| landscape | weights | patches | scipy s | 1 thr s | 4 thr s | 8 thr s |"
                 " x scipy 1 / 4 / 8 | peak MiB 1 / 4 / 8 | peak / budget 1 / 4 / 8 |"
                 " peak / 1 thr at 4 / 8 | no IDs peak / budget |",
                 "|---|---|---:|---:|---:|---:|---:|---|---|---|---|---:|"]
        for kind, label, path, rows, cols, dt, width, wfile, nfile in lands:
            if ONLY and ONLY != kind:
                continue
            sp, ss = scipy(tmp, path, rows, cols, width)
            for wname, w in [("yes", wfile), ("no", "$")]:
                print(f"{label}, weights {wname} ...", file=sys.stderr, flush=True)
                th = {t: zelmora(tmp, path, rows, cols, dt, w, nfile, t) for t in THREADS}
                out = th[1][2]
                patches = sum(int(m.group(1)) for m in re.finditer(r"cells,\s+(\d+) patches", out))
                if patches != sp:
                    print(f"  warning: zelmora {patches} patches, scipy {sp}", file=sys.stderr)
                _, no_ids, _ = zelmora(tmp, path, rows, cols, dt, w, nfile, 1, ids=False)
                budget = 6 * rows * cols + 200 * patches + 8 * 2**20
                lines.append(
                    f"| {label} | {wname} | {patches:,} | {ss:.2f} | " +
                    " | ".join(f"{th[t][0]:.2f}" for t in THREADS) + " | " +
                    " / ".join(f"{th[t][0] / ss:.2f}" for t in THREADS) + " | " +
                    " / ".join(f"{th[t][1] / 2**20:.0f}" for t in THREADS) + " | " +
                    " / ".join(f"{th[t][1] / budget:.2f}" for t in THREADS) + " | " +
                    " / ".join(f"{th[t][1] / th[1][1]:.2f}" for t in THREADS[1:]) +
                    f" | {no_ids / budget:.2f} |")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    text = "\n".join(lines) + "\n"
    print(text)
    if not ONLY:
        with open(os.path.join(ROOT, "bench", "results", "hard.md"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
