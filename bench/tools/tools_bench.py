#!/usr/bin/python3
"""The tools' rows of bench/run alone: each tool on a generated SIZE x SIZE raster against copying
the bytes it reads and writes, best of REPEAT for both. The inputs stay in DIR for the next run.

    bench/tools/tools_bench.py BUILD DIR [--size N] [--repeat N] [--only WORD]
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def load_bench(build):
    loader = importlib.machinery.SourceFileLoader("bench_run", os.path.join(ROOT, "bench", "run"))
    found = importlib.util.spec_from_loader("bench_run", loader)
    module = importlib.util.module_from_spec(found)
    saved = sys.argv
    sys.argv = [saved[0], build]
    try:
        loader.exec_module(module)
    finally:
        sys.argv = saved
    return module


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    size = int(option("--size", "16384"))
    repeat = int(option("--repeat", "3"))
    only = option("--only", "")
    bench = load_bench(build)
    os.makedirs(work, exist_ok=True)
    land = os.path.join(work, "land.u16")
    if not os.path.exists(land):
        subprocess.run([bench.exe("bench", "landgen"), "clustered", str(size), str(size),
                        str(bench.SEED), land], check=True)
    stamp = os.path.join(work, ".inputs")
    if not os.path.exists(stamp):
        bench.tool_inputs(work, land, size, size)
        open(stamp, "w").close()
    runs = bench.tool_commands(work, land, size, size)
    if only:
        runs = [r for r in runs if only in r[0]]
    print("| tool | s | copy s | x copy | peak MiB |")
    print("|---|---:|---:|---:|---:|")
    for row in bench.tool_rows(work, land, size, size, repeats=repeat, runs=runs):
        if "wall" not in row:
            print(f"| {row['label']} | {row.get('error', 'not built')} | | | |", flush=True)
            continue
        print(f"| {row['label']} | {row['wall']:.3f} | {row['copy']:.3f} |"
              f" {row['wall'] / row['copy']:.2f} | {row['peak'] / 2**20:.0f} |", flush=True)

if __name__ == "__main__":
    main()
