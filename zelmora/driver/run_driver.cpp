#include "zelmora/driver/run_driver.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "zelmora/driver/class_parts.h"
#include "zelmora/driver/failure_line.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/grid/image_copy.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/arguments.h"
#include "zelmora/params/prepare.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/patch/nearest_neighbours.h"
#include "zelmora/patch/patch_report.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/support/allocate.h"
#include "zelmora/support/thread_pool.h"
#include "zelmora/window/window_surfaces.h"

namespace zelmora {
namespace {

// Releases the grids and the working arrays at the end of the run.
void clean_up(RunState& run) {
  run.grid.image = {};
  run.grid.marks = {};
  run.grid.id_map = {};
  run.grid.loaded = false;
  run.arrays = PatchArrays{};
  run.class_edges = ClassEdges{};
}

// One class of the class loop: every patch of class k (position j), then the
// class's stages.
void process_class(RunState& run, int k, int j) {
  std::fprintf(run.out, "\nclass: %d", k);
  std::fflush(run.out);
  scan_class(run, k);
  const RunParams& p = run.params;
  if (p.has_border) border_edges(run, k);
  if (p.nn_on) nearest_neighbours(run);
  if (p.patch_out) write_patch_report(run, k, j, run.driver.npatch);
  class_statistics(run, k, j);
}

// Exchanges the per-patch and per-class working arrays of a and b; the
// landscape's own (the patch centres, class areas, class codes and the edge
// matrix) stay where they are.
void hand_over(PatchArrays& a, PatchArrays& b) {
  std::swap(a, b);
  std::swap(a.xx, b.xx);
  std::swap(a.yy, b.yy);
  std::swap(a.class_area, b.class_area);
  std::swap(a.edge, b.edge);
  std::swap(a.patchtype, b.patchtype);
  std::swap(a.class_patches, b.class_patches);
}

// One worker of the parallel class loop: a run record of its own in which
// the per-patch stages of a class run (finding, measuring, core areas,
// border cells, nearest neighbours), and the hand-over of the results to the
// class loop, which takes the classes in order and writes their reports and
// class sums there, so that every output stays as one thread makes it.
struct ClassSlot {
  RunState w;
  std::mutex m;
  std::condition_variable cv;
  std::int32_t ready = -1;  // class position whose results w holds
  bool taken = true;        // the class loop is done with them
  bool abort = false;
  DriverState start;  // the patch numbering as the class starts
  std::string text;   // what the class's stages printed
  int failure = 0;    // 1: Fatal (status), 2: out of memory
  int status = 0;
};

// The classes' patch numbering as each class starts, from the pre-scan's
// patch counts: the numbering advanced over the patches of the classes
// before, its messages discarded.
std::vector<DriverState> start_numbering(const RunState& run) {
  RunState scratch;
  scratch.params = run.params;
  char* buf = nullptr;
  std::size_t len = 0;
  scratch.out = open_memstream(&buf, &len);
  if (scratch.out == nullptr) throw std::bad_alloc{};
  scratch.driver = run.driver;
  std::vector<DriverState> starts;
  for (const std::int32_t n : run.arrays.class_patches) {
    starts.push_back(scratch.driver);
    // Messages come only at a wrap, every 32767 patches: few bytes.
    for (std::int32_t i = 0; i < n; ++i) advance_patch_id(scratch);
  }
  std::fclose(scratch.out);
  std::free(buf);
  return starts;
}

// The per-patch stages of class k in a worker's record; failures are kept
// for the class loop to report in their place.
void work_class(ClassSlot& slot, int k) {
  RunState& w = slot.w;
  char* buf = nullptr;
  std::size_t len = 0;
  w.out = open_memstream(&buf, &len);
  slot.failure = 0;
  if (w.out == nullptr) {
    slot.failure = 2;
    return;
  }
  w.driver = slot.start;
  w.driver.largest_id = 0;
  w.driver.patches_done = 0;
  try {
    std::fill(w.arrays.edge.begin(), w.arrays.edge.end(), 0);
    scan_class(w, k);
    if (w.params.has_border) border_edges(w, k);
    if (w.params.nn_on) nearest_neighbours(w);
  } catch (const Fatal& fatal) {
    slot.failure = 1;
    slot.status = fatal.status;
  } catch (const std::bad_alloc&) {
    slot.failure = 2;
  }
  std::fclose(w.out);
  w.out = nullptr;
  slot.text.assign(buf, len);
  std::free(buf);
}

// A worker's share of the class loop: the class positions i, i + workers,
// ..., each taken once the class loop is done with the one before; ends
// early when the loop stops.
void work_classes(ClassSlot& slot, int i, int workers, const std::vector<DriverState>& starts,
                  const std::vector<std::int16_t>& codes) {
  const auto num_classes = static_cast<std::int32_t>(codes.size());
  for (std::int32_t j = i; j < num_classes; j += workers) {
    {
      std::unique_lock<std::mutex> lock(slot.m);
      slot.cv.wait(lock, [&] { return slot.taken || slot.abort; });
      if (slot.abort) return;
      slot.taken = false;
    }
    slot.start = starts[static_cast<std::size_t>(j)];
    work_class(slot, codes[static_cast<std::size_t>(j)]);
    std::lock_guard<std::mutex> lock(slot.m);
    slot.ready = j;
    slot.cv.notify_all();
  }
}

// Takes the results of class k (position j) from its worker's slot into the
// run, in the class loop's place: what the class's stages printed, a
// failure, or the class's patch arrays, edge row and sums for its reports.
void report_class(RunState& run, ClassSlot& slot, std::int32_t j, int k) {
  DriverState& d = run.driver;
  std::fprintf(run.out, "\nclass: %d", k);
  std::fwrite(slot.text.data(), 1, slot.text.size(), run.out);
  std::fflush(run.out);
  if (slot.failure == 1) throw Fatal{slot.status};
  if (slot.failure == 2) throw std::bad_alloc{};
  RunState& w = slot.w;
  // The class's row of the edge matrix is its own: the worker's row
  // takes its place.
  const int side = run.tables.side();
  const int row = run.tables.slot_of(k);
  if (row >= 0 && !run.arrays.edge.empty()) {
    const auto at = static_cast<std::ptrdiff_t>(row) * side;
    std::copy(w.arrays.edge.begin() + at, w.arrays.edge.begin() + at + side,
              run.arrays.edge.begin() + at);
  }
  hand_over(run.arrays, w.arrays);
  std::swap(run.class_edges, w.class_edges);
  d.npatch = w.driver.npatch;
  d.patch_id = w.driver.patch_id;
  d.largest_id = std::max(d.largest_id, w.driver.largest_id);
  d.patches_done += w.driver.npatch;
  if (run.params.patch_out) write_patch_report(run, k, j, d.npatch);
  class_statistics(run, k, j);
  hand_over(run.arrays, w.arrays);
  std::swap(run.class_edges, w.class_edges);
}

// The memory the system can give the run: MemAvailable (free memory and the
// page cache it would give back), or the free pages where that is not known;
// 0 when neither is.
double available_memory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "MemAvailable: %lf kB", &kib) == 1) break;
    std::fclose(f);
    if (kib > 0) return kib * 1024.0;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) return static_cast<double>(pages) * static_cast<double>(page);
  return 0;
}

// How many class workers to run for threads: one per class at most, and no
// more than half the free memory holds beside the run (each further worker
// keeps the working lists of a class; the grid, its marks and the patch IDs
// are shared).
int class_workers(const RunState& run, int threads) {
  const PatchArrays& a = run.arrays;
  int n = std::min<int>(threads, a.num_classes);
  if (n < 2) return n;
  const double per_worker = 20.0 * a.max_patch_size + 80.0 * a.max_patches + (1 << 20);
  const double available = available_memory();
  if (available > 0) n = static_cast<int>(std::min<double>(n, 1.0 + 0.5 * available / per_worker));
  return n;
}

// The class loop over several threads: the workers take the classes in turn
// (worker i the positions i, i + n, ...), each one class ahead at most; the
// loop takes each class's results in order.
void parallel_classes(RunState& run, int threads) {
  const RunParams& p = run.params;
  const std::int32_t num_classes = run.arrays.num_classes;
  const std::vector<DriverState> starts = start_numbering(run);
  // The workers read the class codes from a copy: the loop's hand-over
  // moves run.arrays while they work.
  const std::vector<std::int16_t> codes = run.arrays.patchtype;
  const int n = std::min<int>(threads, num_classes);
  std::vector<std::unique_ptr<ClassSlot>> slots;
  // The landscape's big tables stay out of the workers' copies.
  std::vector<double> xx = std::move(run.arrays.xx);
  std::vector<double> yy = std::move(run.arrays.yy);
  std::vector<PatchId> id_map = std::move(run.grid.id_map);
  std::vector<std::string> names = std::move(run.tables.name);
  // A worker's record: the run's settings and tables; the grid, its marks
  // and the patch IDs are the run's own.
  auto new_slot = [&] {
    auto slot = std::make_unique<ClassSlot>();
    RunState& w = slot->w;
    w.params = run.params;
    w.options = run.options;
    w.tables = run.tables;
    w.grid.shared_image = run.grid.image.data();
    w.grid.shared_marks = run.grid.marks.data();
    w.grid.loaded = true;
    w.grid.landscape_cells = run.grid.landscape_cells;
    w.spare = run.spare;
    return slot;
  };
  // The first worker takes the run's own working arrays, idle until the
  // workers are done; it keeps an edge matrix and the class lists of its own.
  slots.push_back(new_slot());
  PatchArrays& first = slots.front()->w.arrays;
  hand_over(run.arrays, first);
  first.edge.assign(run.arrays.edge.size(), 0);
  first.patchtype = run.arrays.patchtype;
  first.class_patches = run.arrays.class_patches;
  // A further worker that finds no memory is left out: fewer workers give
  // the same output.
  try {
    for (int i = 1; i < n; ++i) {
      auto slot = new_slot();
      slot->w.arrays = first;
      slots.push_back(std::move(slot));
    }
  } catch (const std::bad_alloc&) {
  }
  run.arrays.xx = std::move(xx);
  run.arrays.yy = std::move(yy);
  run.tables.name = std::move(names);
  run.grid.id_map = std::move(id_map);
  for (auto& slot : slots) {
    // Patch IDs are read at each patch's first cell or written into the
    // run's ID grid, each class its own cells.
    if (p.id_mode != IdMode::none) slot->w.grid.shared_ids = run.grid.id_map.data();
  }
  struct GiveBack {
    RunState& run;
    RunState& w;
    ~GiveBack() { hand_over(run.arrays, w.arrays); }
  } give_back{run, slots.front()->w};

  ThreadPool pool(static_cast<int>(slots.size()) + 1);
  // Workers whose thread the system could not start are left out, as those
  // without memory; without any, the first worker's record takes the
  // classes in turn on this thread.
  const int workers = std::min(static_cast<int>(slots.size()), pool.workers());
  if (workers == 0) {
    ClassSlot& slot = *slots.front();
    for (std::int32_t j = 0; j < num_classes; ++j) {
      slot.start = starts[static_cast<std::size_t>(j)];
      work_class(slot, codes[static_cast<std::size_t>(j)]);
      report_class(run, slot, j, codes[static_cast<std::size_t>(j)]);
    }
    return;
  }
  slots.resize(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i)
    pool.submit(
        [&, i] { work_classes(*slots[static_cast<std::size_t>(i)], i, workers, starts, codes); });

  try {
    for (std::int32_t j = 0; j < num_classes; ++j) {
      ClassSlot& slot = *slots[static_cast<std::size_t>(j % workers)];
      {
        std::unique_lock<std::mutex> lock(slot.m);
        slot.cv.wait(lock, [&] { return slot.ready == j; });
      }
      report_class(run, slot, j, codes[static_cast<std::size_t>(j)]);
      std::lock_guard<std::mutex> lock(slot.m);
      slot.ready = -1;
      slot.taken = true;
      slot.cv.notify_all();
    }
  } catch (...) {
    // The workers waiting for their slot to be taken end.
    for (auto& slot : slots) {
      std::lock_guard<std::mutex> lock(slot->m);
      slot->abort = true;
      slot->cv.notify_all();
    }
    throw;
  }
}

}  // namespace

void scan_class(RunState& run, int k) {
  const RunParams& p = run.params;
  DriverState& d = run.driver;
  PatchArrays& a = run.arrays;
  run.class_edges = ClassEdges{};
  d.npatch = 0;

  const int cols = p.cols;
  auto take_patch = [&](int c, int r) {
    const std::int32_t n = find_patch(run, c, r, k);
    advance_patch_id(run);
    const std::size_t np = static_cast<std::size_t>(d.npatch);
    if (p.id_mode == IdMode::read)
      a.patchid[np] = id_target(run.grid)[cell_index(cols, r, c)];
    else if (p.id_mode == IdMode::write || (p.id_mode == IdMode::none && p.patch_out))
      a.patchid[np] = d.patch_id;
    measure_patch(run, n, k, d.npatch);
    if (p.nn_on) a.near_neigh_dist[np] = 0.0;
    if (p.prox_on) a.prox[np] = 0.0f;
    d.npatch += 1;
  };

  const std::int32_t j = class_position(a, k);
  if (j >= 0 && a.patch_first.size() == a.patchtype.size() + 1) {
    // A large class on threads the class loop leaves spare.
    if (run.spare != nullptr && measure_class_in_parts(run, k, j, *run.spare)) {
      d.patches_done += d.npatch;
      return;
    }
    // The patches start where the pre-scan found them, in scan order: no
    // pass over the grid per class.
    fit_patch_lists(run, a.class_largest[static_cast<std::size_t>(j)]);
    if (p.nn_on) {
      // Room for every cell of the class as an edge cell: the lists never
      // move, and only the pages their entries take are ever touched.
      ClassEdges& e = run.class_edges;
      const auto cells = static_cast<std::size_t>(a.class_cells[static_cast<std::size_t>(j)]);
      allocate_or_fail(run.out, "\nERROR Failed to allocate memory for patch boundary\n", [&] {
        e.edge_x.reserve(cells);
        e.edge_y.reserve(cells);
        e.patch_bounds.reserve(
            static_cast<std::size_t>(a.class_patches[static_cast<std::size_t>(j)]));
      });
    }
    const auto from = static_cast<std::size_t>(a.patch_first[static_cast<std::size_t>(j)]);
    const auto to = static_cast<std::size_t>(a.patch_first[static_cast<std::size_t>(j) + 1]);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint32_t at = a.patch_seeds[i];
      take_patch(static_cast<int>(at % static_cast<std::uint32_t>(cols)),
                 static_cast<int>(at / static_cast<std::uint32_t>(cols)));
    }
  } else {
    // Without the pre-scan's list (a grid set up by hand): the class's cells
    // in scan order, those of patches already found passed over.
    const auto code = static_cast<Cell>(k);
    const Cell* const codes = codes_of(run.grid);
    const Mark* const marks = marks_of(run.grid);
    for (int r = 0; r < p.rows; ++r) {
      const Cell* row = codes + cell_index(cols, r, 0);
      const Mark* mrow = marks + cell_index(cols, r, 0);
      for (int c = next_in_row(row, 0, cols, code); c < cols;
           c = next_in_row(row, c + 1, cols, code))
        if (mrow[c] == UNMARKED) take_patch(c, r);
    }
  }
  d.patches_done += d.npatch;
}

void print_banner(RunState& run) {
  std::fprintf(run.out, "\n\n\t\t            ZELMORA 2.0");
  std::fprintf(run.out, "\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION");
  std::fprintf(run.out, " INDICES \n\n");
}

std::int32_t boundary_pass(const RunState& run) {
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  const std::vector<Cell>& image = run.grid.image;
  auto count_rows = [&](int from, int to) {
    std::int32_t count = 0;
    for (int r = from; r < to; ++r) {
      for (int c = 0; c < cols; ++c) {
        const Cell v = cell_get(image, cols, r, c);
        if (v < 0 && v != INTERIOR_BG) continue;
        for (int k = 0; k < 4; ++k) {
          const int nc = c + neighbour_offsets[k].dx;
          const int nr = r + neighbour_offsets[k].dy;
          if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) {
            ++count;
            continue;
          }
          const Cell w = cell_get(image, cols, nr, nc);
          if (v == INTERIOR_BG) {
            if (w != INTERIOR_BG) ++count;
          } else if (w < 0 && w != INTERIOR_BG) {
            ++count;
          }
        }
      }
    }
    return count;
  };
  // An integer count: row blocks count apart and are added up.
  const int threads = std::min(run.options.threads, rows / 64);
  if (threads <= 1) return count_rows(0, rows);
  const auto blocks = static_cast<std::size_t>(threads);
  std::vector<std::int32_t> counts(blocks, 0);
  ThreadPool pool(threads);
  pool.for_blocks(blocks, [&](std::size_t b) {
    const RowBlock rb = row_block(rows, blocks, b);
    counts[b] = count_rows(rb.begin, rb.end);
  });
  std::int32_t count = 0;
  for (const std::int32_t n : counts) count += n;
  return count;
}

void advance_patch_id(RunState& run) {
  DriverState& d = run.driver;
  // IDs never repeat within a run: a landscape of more than 32,766 patches
  // goes on with 32767, 32768, ..., and the ID image widens to hold them.
  d.patch_id += 1;
  d.largest_id = std::max(d.largest_id, d.patch_id);
}

void drive_run(RunState& run) {
  DriverState& d = run.driver;
  std::fill(run.arrays.edge.begin(), run.arrays.edge.end(), 0);
  d.patches_done = 0;
  run.land = LandAccum{};
  d.patch_id = 0;
  d.largest_id = 0;

  restore_image(run);
  d.boundary_edges = boundary_pass(run);
  std::fprintf(run.out, "\n");

  const std::int32_t num_classes = run.arrays.num_classes;
  const int workers = class_workers(run, run.options.threads);
  // The threads the class workers leave go to large classes, in parts.
  SpareThreads spare;
  spare.count = std::max(run.options.threads - std::max(workers, 1), 0);
  run.spare = &spare;
  struct NoSpare {
    RunState& run;
    ~NoSpare() { run.spare = nullptr; }
  } no_spare{run};
  if (workers > 1) {
    parallel_classes(run, workers);
  } else {
    for (std::int32_t j = 0; j < num_classes; ++j)
      process_class(run, run.arrays.patchtype[static_cast<std::size_t>(j)], j);
  }

  land_edges(run);
  landscape_statistics(run);
  if (run.params.id_mode == IdMode::write) write_id_image(run, d.largest_id);
  clean_up(run);
  std::fprintf(run.out, "\n");
}

namespace {

int run_zelmora_tapped(RunState& run, int argc, char** argv) {
  try {
    print_banner(run);
    std::string err;
    const int first = parse_options(run.options, argc, argv, err);
    if (first < 0) {
      std::fprintf(run.out, "\nERROR! %s\n", err.c_str());
      throw Fatal{};
    }
    if (run.options.help) {
      print_help(run);
      print_options(run.out);
      std::fflush(run.out);
      return 0;
    }
    // The positional arguments as their own argv, the program name first.
    std::vector<char*> positional{argv[0]};
    positional.insert(positional.end(), argv + first, argv + argc);
    parse_arguments(run, static_cast<int>(positional.size()), positional.data());
    // With a window: the index names are checked before anything is
    // written, the usual reports of the whole raster come first, then the
    // index surfaces.
    if (run.options.window_on) plan_surfaces(run);
    prepare_run(run);
    drive_run(run);
    if (run.options.window_on) write_surfaces(run, plan_surfaces(run));
  } catch (const console::Fatal& fatal) {
    std::fflush(run.out);
    return fatal.status;
  } catch (const std::bad_alloc&) {
    // Allocations with a message of their own throw Fatal; this is any other.
    std::fprintf(run.out, "\nERROR! Out of memory\n");
    std::fflush(run.out);
    return static_cast<int>(Status::failed);
  }
  std::fflush(run.out);
  return 0;
}

}  // namespace

int run_zelmora(RunState& run, int argc, char** argv) {
  // The messages pass through a tap, so that a failure can be summed up in
  // one line on the error stream; standard output gets every byte as before.
  MessageTap tap(run.out);
  std::FILE* const out = run.out;
  run.out = tap.stream();
  const int status = run_zelmora_tapped(run, argc, argv);
  std::fflush(run.out);
  run.out = out;
  if (status != 0 && run.err) {
    std::fprintf(run.err, "%s\n", failure_line(tap.tail()).c_str());
    std::fflush(run.err);
  }
  return status;
}

}  // namespace zelmora
