#!/usr/bin/python3
"""Runs over zones against one whole-raster run: a SIZE x SIZE clustered
landscape (bench/landgen, as a DEFLATE GeoTIFF in Albers with 30 m cells)
with 1,000 random circular buffers (overlapping) in a GeoPackage, and with
--tiles 1024. Each run on every thread; a zones run's cost is set against the
whole run's cost for as many cells (the zones' cells, overlaps counted each
time), and each part of a 4-part run against the whole zones run; each
zones run's peak memory is shown beside its bound (the one-landscape budgets
of its largest zones, one for each thread, and 64 MiB). Prints a Markdown
table and writes bench/results/zones.md.

    bench/zones/zones_bench.py BUILD_DIR [--size N]   (N: 16384 by default)

Needs python3-gdal (the GeoTIFF and the GeoPackage are made with GDAL/OGR)
and python3-numpy.
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from measured import run_measured  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SIZE = int(sys.argv[sys.argv.index("--size") + 1]) if "--size" in sys.argv else 16384
SEED = 20261221
ZONES = 1000
CELL = 30.0
# The threads a run takes by default: the CPUs this process may use.
THREADS = len(os.sched_getaffinity(0))


def exe(*parts):
    return os.path.join(BUILD, *parts)


def landscape(tmp):
    """The clustered landscape as land.tif; its landscape cells."""
    import numpy as np
    from osgeo import gdal, osr
    raw = os.path.join(tmp, "land.raw")
    subprocess.run([exe("bench", "landgen"), "clustered", str(SIZE), str(SIZE), str(SEED), raw],
                   check=True)
    cells = np.memmap(raw, dtype="<i2", mode="r", shape=(SIZE, SIZE))
    drv = gdal.GetDriverByName("GTiff")
    ds = drv.Create(os.path.join(tmp, "land.tif"), SIZE, SIZE, 1, gdal.GDT_Int16,
                    ["COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512",
                     "BIGTIFF=IF_SAFER"])
    ds.SetGeoTransform((0.0, CELL, 0.0, SIZE * CELL, 0.0, -CELL))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(5070)
    ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    step = 1024
    for r0 in range(0, SIZE, step):
        band.WriteArray(np.asarray(cells[r0:r0 + step]), 0, r0)
    ds = None
    landscape_cells = int(sum(int((np.asarray(cells[r0:r0 + step]) >= 0).sum())
                              for r0 in range(0, SIZE, step)))
    del cells
    os.remove(raw)
    return landscape_cells


def buffers(tmp):
    """ZONES random circular buffers over the raster (radii of 100 to 400
    cells at 16384, in proportion at other sizes), overlapping, in zones.gpkg."""
    from osgeo import ogr, osr
    rng = random.Random(SEED)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(5070)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(os.path.join(tmp, "zones.gpkg"))
    layer = ds.CreateLayer("zones", srs, ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    scale = SIZE / 16384
    extent = SIZE * CELL
    layer.StartTransaction()
    for i in range(ZONES):
        x, y = rng.uniform(0, extent), rng.uniform(0, extent)
        radius = rng.uniform(100, 400) * scale * CELL
        point = ogr.Geometry(ogr.wkbPoint)
        point.AddPoint_2D(x, y)
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("name", f"buffer_{i + 1}")
        feature.SetGeometry(point.Buffer(radius, 16))
        layer.CreateFeature(feature)
    layer.CommitTransaction()
    ds = None


def clear(tmp):
    for name in os.listdir(tmp):
        if name.startswith("bench."):
            os.remove(os.path.join(tmp, name))


PARAMS = ["land.tif", "bench", "$", "90", "7", "$", "$", "999", "20", "$", "2", "$", "0.5", "y",
          "$", "y", "y", "y"]


def run(tmp, options, repeats=3, land=None):
    """The best wall time of repeats runs (the machine may be shared), the
    largest peak; the first run's .land report into land (a list) when given."""
    best = None
    for _ in range(repeats):
        wall, peak, out = run_measured(BUILD, [exe("zelmora", "zelmora")] + options + PARAMS, tmp)
        if land is not None and not land:
            with open(os.path.join(tmp, "bench.land"), encoding="latin-1") as f:
                land.append(f.read())
        clear(tmp)
        for name in os.listdir(tmp):
            if name.startswith("bench.part-"):
                os.remove(os.path.join(tmp, name))
        if best is None or wall < best[0]:
            best = (wall, max(peak, best[1]) if best else peak, out)
        else:
            best = (best[0], max(peak, best[1]), best[2])
    return best


def zone_cells(out):
    """The landscape cells of the zones run, from its lines."""
    total = 0
    for line in out.splitlines():
        if line.startswith("Zone ") and line.endswith(" landscape cells"):
            total += int(line.rsplit(" ", 3)[1].replace(",", ""))
    return total


def zone_budgets(out, land):
    """Each zone's one-landscape budget (6 bytes a cell of its box, 200 a
    patch, 8 MiB), by identifier: its box from the run's lines, its patches
    (NP) from its row of the .land report."""
    boxes = {}
    for line in out.splitlines():
        if line.startswith("Zone ") and line.endswith(" landscape cells"):
            zone = line[5:line.index(" (")]
            rows, cols = line.split(": ", 1)[1].split(", ")[:2]
            boxes[zone] = int(rows.split()[0]) * int(cols.split()[0])
    budgets = {}
    for line in land.splitlines()[1:]:
        f = line.split()
        if len(f) > 3 and f[0] in boxes:
            budgets[f[0]] = 6 * boxes[f[0]] + 200 * int(f[3]) + 8 * 2**20
    return budgets


def run_zone_ids(out):
    return [line[5:line.index(" (")] for line in out.splitlines()
            if line.startswith("Zone ") and line.endswith(" landscape cells")]


def bound(budgets, ids, threads):
    """The peak a run of the zones ids may reach: the largest zones' budgets
    for the threads, and 64 MiB."""
    largest = sorted((budgets[z] for z in ids), reverse=True)[:threads]
    return sum(largest) + 64 * 2**20


def main():
    with tempfile.TemporaryDirectory() as tmp:
        whole_cells = landscape(tmp)
        buffers(tmp)
        rows = []
        whole = run(tmp, [])
        rows.append(("one whole-raster run", whole[0], whole[1], whole_cells, None, None))
        for label, options in (("1,000 buffers (--zones)", ["--zones", "zones.gpkg",
                                                            "--zone-field", "name"]),
                               ("--tiles 1024", ["--tiles", "1024"])):
            land = []
            wall, peak, out = run(tmp, options, land=land)
            budgets = zone_budgets(out, land[0])
            cells = zone_cells(out)
            rows.append((label, wall, peak, cells, wall / (whole[0] * cells / whole_cells),
                         bound(budgets, run_zone_ids(out), THREADS)))
            for i in range(1, 5):
                pw, pp, pout = run(tmp, options + ["--part", f"{i}/4"])
                rows.append((f"  part {i}/4", pw, pp, zone_cells(pout), pw / wall,
                             bound(budgets, run_zone_ids(pout), THREADS)))
    lines = [f"Zones runs on a {SIZE} x {SIZE} clustered landscape (GeoTIFF, DEFLATE), all threads"
             f" ({THREADS} CPUs), best of 3:", "",
             "| run | wall s | peak MiB | memory bound MiB | landscape cells | cost ratio |",
             "|---|---:|---:|---:|---:|---:|"]
    for label, wall, peak, cells, ratio, most in rows:
        shown = "" if ratio is None else f"{ratio:.2f}"
        held = "" if most is None else f"{most / 2**20:.0f}"
        lines.append(f"| {label} | {wall:.2f} | {peak / 2**20:.0f} | {held} | {cells:,} |"
                     f" {shown} |")
    lines += ["", "Cost ratio: a zones run's wall time over the whole run's for as many cells"
              " (at most 1.5); a part's over its zones run's (at most 0.33).",
              "Memory bound: the sum of the one-landscape budgets (6 bytes a cell of the box,"
              " 200 a patch, 8 MiB) of the run's largest zones, one for each thread, and 64 MiB;"
              " the peak is to stay within it."]
    text = "\n".join(lines) + "\n"
    print(text)
    os.makedirs(os.path.join(ROOT, "bench", "results"), exist_ok=True)
    with open(os.path.join(ROOT, "bench", "results", "zones.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
