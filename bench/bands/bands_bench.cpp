// Times patch finding on a raw 16-bit landscape of landgen (background 999)
// two ways and prints the time, the patches found, a checksum of their
// cells and sides, and the process's peak memory:
//
//   bands_bench FILE ROWS COLS DEPTH memory              the whole grid read,
//                                                        the pre-scan and every
//                                                        class stage (no
//                                                        neighbour search)
//   bands_bench FILE ROWS COLS DEPTH banded R [THREADS]  the file read R rows at
//                                                        a time into the banded
//                                                        finder
//
// DEPTH is the edge depth in cells of the core areas.
// Each way runs in a process of its own, so that its peak is its own.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelmora/bands/band_finder.h"
#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/find_patch.h"

namespace {

using namespace zelmora;

// The cell intake for background 999.
Cell intake(std::int16_t v) {
  // Only the two background values are translated; border cells keep their negative codes, so -5
  // stays -5 and in_memory can tell it from a class cell.
  if (v == 999) return INTERIOR_BG;
  if (v == -999) return EXTERIOR_BG;
  return v;
}

// Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. The figure is the high-water mark
// of the whole process so far, not of the timed section alone.
double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Reads up to rows rows of cols cells; the rows read.
std::int64_t read_rows(std::FILE* f, std::int32_t cols, std::int64_t rows,
                       std::vector<std::int16_t>& raw, std::vector<Cell>& out) {
  raw.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  const std::size_t got = std::fread(raw.data(), sizeof(std::int16_t), raw.size(), f);
  // Only complete rows count: with cols 4 and 10 cells read, whole is 2 and the last 2 cells are
  // dropped. At the end of the file it is 0, which is what stops the callers' loops. cols must be
  // positive because it is the divisor.
  const auto whole = static_cast<std::int64_t>(got / static_cast<std::size_t>(cols));
  out.resize(static_cast<std::size_t>(whole) * static_cast<std::size_t>(cols));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = intake(raw[i]);
  return whole;
}

// The classes present: codes 0 and above, ascending.
std::vector<Cell> classes_of(std::FILE* f, std::int32_t cols) {
  // One flag for each code from 0 to 32767, so a non-negative 16-bit cell is always a valid index,
  // and walking the flags upwards gives the ascending order without a sort.
  std::vector<std::uint8_t> seen(32768, 0);
  std::vector<std::int16_t> raw;
  std::vector<Cell> rows;
  // Sixteen rows at a time keep this pass small; reading the whole grid here would raise the peak
  // that the banded run reports later.
  while (read_rows(f, cols, 16, raw, rows) > 0)
    for (const Cell v : rows)
      if (v >= 0) seen[static_cast<std::size_t>(v)] = 1;
  std::vector<Cell> classes;
  for (int k = 0; k < 32768; ++k)
    if (seen[static_cast<std::size_t>(k)] != 0) classes.push_back(static_cast<Cell>(k));
  // The banded run reads the same handle again, and without the rewind its first read would find
  // the end of the file.
  std::rewind(f);
  return classes;
}

// Loads the grid, gathers the facts of the landscape that a reader would supply, then runs the
// pre-scan and the class stages in order on one RunState. The checksum uses the same weights as
// banded, so the two sums can be compared.
int in_memory(std::FILE* f, int rows, int cols, int depth) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  RunState run;
  run.out = devnull;
  RunParams& p = run.params;
  // The parameters hold the size in 16 bits, so rows and cols may not exceed 32767.
  p.rows = static_cast<std::int16_t>(rows);
  p.cols = static_cast<std::int16_t>(cols);
  p.cellsize = 30.0f;
  p.nn_on = false;
  p.patch_out = false;
  p.class_out = false;
  p.edge_cells = static_cast<std::int16_t>(depth);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::int16_t> raw;
  std::vector<Cell> codes;
  read_rows(f, cols, rows, raw, codes);
  raw = {};
  Landscape land;
  land.rows = rows;
  land.cols = cols;
  // The bounds start inverted so that the first class cell sets both. A grid without class cells
  // keeps 32767 and -1.
  land.class_min = 32767;
  land.class_max = -1;
  int limit = 0;
  for (const Cell v : codes) {
    if (v >= 0) {
      ++land.landscape_cells;
      land.class_min = std::min<int>(land.class_min, v);
      land.class_max = std::max<int>(land.class_max, v);
    } else if (v > INTERIOR_BG) {
      land.has_border = true;
    }
    // The limit takes in border codes by absolute value, but nothing at or below INTERIOR_BG.
    // Cells 3, 7 and -12 give class_min 3, class_max 7 and limit 12, hence a code_limit of 13.
    if (v > INTERIOR_BG) limit = std::max(limit, std::abs(int{v}));
  }
  land.code_limit = limit + 1;
  p.has_border = land.has_border;
  land.codes = std::move(codes);
  take_landscape(run.grid, std::move(land));
  const auto loaded = std::chrono::steady_clock::now();
  count_patches(prescan_context(run));
  const auto counted = std::chrono::steady_clock::now();
  alloc_patch_arrays(prescan_context(run));
  clear_marks(run.grid);
  ClassRun stage(run.params, run.tables, run.prescan,
                 {run.grid.image.data(), run.grid.marks.data(), nullptr});
  // The stage works on the arrays held by run, taken over by swapping rather than copying. This
  // has to come after alloc_patch_arrays, and from here on the results are read from stage, not
  // from run.
  std::swap(stage.scratch, run.scratch);
  std::swap(stage.values, run.values);
  std::uint64_t patches = 0;
  std::uint64_t sum = 0;
  for (const Cell k : run.prescan.patchtype) {
    // Starting from zero for every class makes npatch the count of this class alone, and the loop
    // below reads its values from index 0. They must be summed before the next class_stage call,
    // which uses the same arrays.
    stage.numbering = {0, 0, 0};
    class_stage(stage, k);
    for (std::int32_t i = 0; i < stage.numbering.npatch; ++i) {
      const auto pi = static_cast<std::size_t>(i);
      // Dividing the perimeter by the cell size turns length into cell sides: 120 at 30 is 4
      // sides, so with ext_npts 2 and one core area the patch adds 28 + 2 + 3 = 33. Adding
      // integers makes the sum independent of the order in which patches are found.
      sum += static_cast<std::uint64_t>(stage.values.perimeter[pi] / p.cellsize) * 7 +
             static_cast<std::uint64_t>(stage.values.ext_npts[pi]) +
             static_cast<std::uint64_t>(stage.values.core_area_patches[pi]) * 3;
    }
    patches += static_cast<std::uint64_t>(stage.numbering.npatch);
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  // The class stages figure runs from the end of the pre-scan, so it also holds the array
  // allocation, the clearing of marks and the checksum loop.
  std::printf(
      "memory: %.3f s (reading %.3f, pre-scan %.3f, class stages %.3f), %llu patches, sum %llu, "
      "peak %.1f MiB\n",
      t, seconds(start, loaded), seconds(loaded, counted),
      seconds(counted, std::chrono::steady_clock::now()), static_cast<unsigned long long>(patches),
      static_cast<unsigned long long>(sum), peak_mib());
  std::fclose(devnull);
  return 0;
}

int banded(std::FILE* f, int cols, int depth, std::int64_t band_rows, int threads) {
  const Executor executor(threads);
  BandSettings s;
  s.cols = cols;
  // Listing the classes takes a full pass over the file before the clock starts, so the printed
  // time leaves it out while the peak still includes it.
  s.classes = classes_of(f, cols);
  s.diag_on = true;
  s.edge_cells = depth;
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t sum = 0;
  std::vector<std::int16_t> raw;
  // raw lives outside the lambda so that its buffer is reused from band to band.
  const BandSource source = [&](std::vector<Cell>& band) {
    return read_rows(f, cols, band_rows, raw, band);
  };
  BandFinder finder(s, executor, [&](BandPatch&& p) {
    sum += static_cast<std::uint64_t>(p.sides) * 7 + static_cast<std::uint64_t>(p.edge_cells) +
           static_cast<std::uint64_t>(p.core_areas) * 3;
  });
  std::vector<Cell> band;
  // The last band may hold fewer than band_rows rows, so the finder is given the count actually
  // read. finish must follow the last band and precede the reading of sum and patches_found.
  for (std::int64_t n; (n = source(band)) > 0;) finder.add_band(band.data(), n);
  finder.finish();
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "banded R=%lld threads=%d: %.3f s, %llu patches, sum %llu, peak %.1f MiB, most open %zu, "
      "most joined %zu\n",
      static_cast<long long>(band_rows), executor.threads(), t,
      static_cast<unsigned long long>(finder.patches_found()), static_cast<unsigned long long>(sum),
      peak_mib(), finder.most_open(), finder.most_joined());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bands_bench FILE ROWS COLS DEPTH memory|banded [R [THREADS]]\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "bands_bench: cannot open %s\n", argv[1]);
    return 2;
  }
  const int rows = std::atoi(argv[2]);
  const int cols = std::atoi(argv[3]);
  const int depth = std::atoi(argv[4]);
  // Status 2 stands when the mode is unknown, or when banded is given without R.
  int status = 2;
  if (std::strcmp(argv[5], "memory") == 0)
    status = in_memory(f, rows, cols, depth);
  else if (std::strcmp(argv[5], "banded") == 0 && argc > 6)
    status = banded(f, cols, depth, std::atoll(argv[6]), argc > 7 ? std::atoi(argv[7]) : 1);
  std::fclose(f);
  return status;
}
