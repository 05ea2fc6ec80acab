#include "zelmora/driver/run_driver.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "zelmora/driver/class_parts.h"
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
#include "zelmora/support/executor.h"
#include "zelmora/support/report_file.h"
#include "zelmora/support/run_outputs.h"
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

// What a class's stages leave for the class loop, which takes the classes
// in order and writes their reports and class sums there, so that every
// output stays as one thread makes it: the per-patch values, the class's row
// of the edge matrix, its edge sums, the patch numbering, what the stages
// printed, or their failure.
struct ClassResult {
  PatchArrays values;
  std::vector<std::int32_t> edge_row;
  ClassEdges edges;
  DriverState driver;
  std::string text;
  int failure = 0;  // 1: Fatal (kept in fatal), 2: out of memory
  Fatal fatal;
  bool ready = false;
};

// A worker's record for one class at a time: the run's settings and tables;
// the grid, its marks and the patch IDs are the run's own.
struct ClassWork {
  RunState w;
  std::FILE* text = nullptr;  // what the class's stages print
  char* buf = nullptr;
  std::size_t len = 0;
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

// Calls f(a's list, b's list) for each per-patch value the reports read.
template <typename A, typename B, typename F>
void each_patch_value(A& a, B& b, F&& f) {
  f(a.ext_npts, b.ext_npts);
  f(a.core_area_patches, b.core_area_patches);
  f(a.patchid, b.patchid);
  f(a.area, b.area);
  f(a.perimeter, b.perimeter);
  f(a.core_area, b.core_area);
  f(a.core_area_index, b.core_area_index);
  f(a.shape, b.shape);
  f(a.fractal, b.fractal);
  f(a.edge_contrast, b.edge_contrast);
  f(a.near_neigh_dist, b.near_neigh_dist);
  f(a.prox, b.prox);
  f(a.patch_cells, b.patch_cells);
  f(a.patch_sides, b.patch_sides);
  f(a.gyrate, b.gyrate);
  f(a.contig, b.contig);
  f(a.circle, b.circle);
}

// The per-patch values the reports read, exchanged between a and b.
void swap_patch_values(PatchArrays& a, PatchArrays& b) {
  each_patch_value(a, b, [](auto& x, auto& y) { x.swap(y); });
}

// The per-patch values of a, zero-filled for n patches: those the run keeps
// (as in like).
void size_patch_values(PatchArrays& a, const PatchArrays& like, std::size_t n) {
  each_patch_value(a, like, [n](auto& v, const auto& l) {
    if (!l.empty()) v.assign(n, {});
  });
}

// The pre-scan's list of class position j, out of the whole list of all
// classes with its starts all_first: the class's entries alone, its start 0.
template <typename T>
void class_slice(std::vector<T>& list, std::vector<std::int32_t>& first, const std::vector<T>& all,
                 const std::vector<std::int32_t>& all_first, std::size_t j) {
  if (all_first.size() <= j + 1) {
    list = all;
    first = all_first;
    return;
  }
  const std::int32_t from = all_first[j];
  const std::int32_t to = all_first[j + 1];
  if (to <= static_cast<std::int32_t>(all.size()))
    list.assign(all.begin() + from, all.begin() + to);
  first.assign(all_first.size(), 0);
  for (std::size_t i = j + 1; i < first.size(); ++i) first[i] = to - from;
}

// Starts class position j in work: the pre-scan's lists of the class alone
// (out of lists), its per-patch values sized for its patches, the numbering
// as the class starts, a fresh edge matrix and a stream for its messages.
// False when there is no memory for them.
bool start_class(ClassWork& work, const PatchArrays& like, const PatchArrays& lists, std::int32_t j,
                 const DriverState& start, ClassResult& result) {
  RunState& w = work.w;
  result.failure = 0;
  const auto jj = static_cast<std::size_t>(j);
  try {
    PatchArrays& a = w.arrays;
    class_slice(a.patch_seeds, a.patch_first, lists.patch_seeds, lists.patch_first, jj);
    std::vector<std::int32_t> size_first;
    class_slice(a.patch_sizes, size_first, lists.patch_sizes, lists.patch_first, jj);
    class_slice(a.border_seeds, a.border_first, lists.border_seeds, lists.border_first, jj);
    const std::int32_t patches = lists.class_patches[jj];
    size_patch_values(w.arrays, like, static_cast<std::size_t>(std::max(patches, 0)));
  } catch (const std::bad_alloc&) {
    result.failure = 2;
    return false;
  }
  work.buf = nullptr;
  work.len = 0;
  work.text = open_memstream(&work.buf, &work.len);
  if (work.text == nullptr) {
    result.failure = 2;
    return false;
  }
  w.out = work.text;
  w.driver = start;
  w.driver.largest_id = 0;
  w.driver.patches_done = 0;
  std::fill(w.arrays.edge.begin(), w.arrays.edge.end(), 0);
  return true;
}

// Runs stages on work's class; a failure is kept for the class loop to
// report in its place. False once the class has failed.
template <typename Stages>
bool run_stages(ClassWork& work, ClassResult& result, Stages&& stages) {
  if (result.failure != 0) return false;
  try {
    stages(work.w);
    return true;
  } catch (const Fatal& fatal) {
    result.failure = 1;
    result.fatal = fatal;
  } catch (const std::bad_alloc&) {
    result.failure = 2;
  }
  return false;
}

// Ends work's class k: its results moved into result for the class loop.
void finish_class(ClassWork& work, const RunState& run, int k, ClassResult& result) {
  RunState& w = work.w;
  if (work.text != nullptr) {
    std::fclose(work.text);
    work.text = nullptr;
    w.out = nullptr;
    result.text.assign(work.buf, work.len);
    std::free(work.buf);
    work.buf = nullptr;
  }
  if (result.failure != 0) return;
  try {
    const int side = run.tables.side();
    const int row = run.tables.slot_of(k);
    if (row >= 0 && !w.arrays.edge.empty()) {
      const auto at = static_cast<std::ptrdiff_t>(row) * side;
      result.edge_row.assign(w.arrays.edge.begin() + at, w.arrays.edge.begin() + at + side);
    }
    PatchArrays& v = result.values;
    v.max_patch_size = w.arrays.max_patch_size;
    v.max_patches = w.arrays.max_patches;
    v.total_patches = w.arrays.total_patches;
    v.num_classes = w.arrays.num_classes;
    v.num_codes = w.arrays.num_codes;
    v.lowest_code = w.arrays.lowest_code;
    v.highest_code = w.arrays.highest_code;
  } catch (const std::bad_alloc&) {
    result.failure = 2;
    return;
  }
  swap_patch_values(result.values, w.arrays);
  result.edges = std::move(w.class_edges);
  w.class_edges = ClassEdges{};
  // The sums stay; the edge-cell lists were the search's.
  result.edges.edge_x = {};
  result.edges.edge_y = {};
  result.edges.patch_bounds = {};
  result.edges.scratch = PatchScratch{};
  result.driver = w.driver;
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

// Takes the results of class k (position j) into the run, in the class
// loop's place: what the class's stages printed, a failure, or the class's
// patch values, edge row and sums for its reports.
void report_class(RunState& run, ClassResult& result, std::int32_t j, int k) {
  DriverState& d = run.driver;
  std::fprintf(run.out, "\nclass: %d", k);
  std::fwrite(result.text.data(), 1, result.text.size(), run.out);
  std::fflush(run.out);
  if (result.failure == 1) throw result.fatal;
  if (result.failure == 2) throw std::bad_alloc{};
  // The class's row of the edge matrix is its own: the worker's row
  // takes its place.
  const int side = run.tables.side();
  const int row = run.tables.slot_of(k);
  if (row >= 0 && !run.arrays.edge.empty() && !result.edge_row.empty())
    std::copy(result.edge_row.begin(), result.edge_row.end(),
              run.arrays.edge.begin() + static_cast<std::ptrdiff_t>(row) * side);
  hand_over(run.arrays, result.values);
  std::swap(run.class_edges, result.edges);
  d.npatch = result.driver.npatch;
  d.patch_id = result.driver.patch_id;
  d.largest_id = std::max(d.largest_id, result.driver.largest_id);
  d.patches_done += result.driver.npatch;
  if (run.params.patch_out) write_patch_report(run, k, j, d.npatch);
  class_statistics(run, k, j);
  hand_over(run.arrays, result.values);
  std::swap(run.class_edges, result.edges);
  // The class is done with: its values go.
  result = ClassResult{};
}

// The fewest edge cells of a class whose neighbour search is worth taking
// in ranges on several threads.
constexpr std::size_t kRangedEdgeCells = std::size_t{1} << 15;

// The class loop over several threads. A class larger than a worker's fair
// share of the cells is first found and measured in parts on all the
// threads; then the workers take the rest of the work, the large classes'
// neighbour searches first and the other classes largest first, each as a
// worker comes free; the loop takes each class's results in order.
void parallel_classes(RunState& run, int threads, int workers_wanted,
                      std::optional<LandEdgeSums>& land, std::optional<float>& contagion) {
  const RunParams& p = run.params;
  const std::int32_t num_classes = run.arrays.num_classes;
  const auto classes = static_cast<std::size_t>(num_classes);
  const std::vector<DriverState> starts = start_numbering(run);
  // The workers read the class codes from a copy: the loop's hand-over
  // moves run.arrays while they work.
  const std::vector<std::int16_t> codes = run.arrays.patchtype;
  const std::int32_t num_codes = run.arrays.num_codes;
  // The landscape's big tables stay out of the workers' copies.
  std::vector<double> xx = std::move(run.arrays.xx);
  std::vector<double> yy = std::move(run.arrays.yy);
  std::vector<PatchId> id_map = std::move(run.grid.id_map);
  std::vector<std::string> names = std::move(run.tables.name);
  auto new_work = [&] {
    auto work = std::make_unique<ClassWork>();
    RunState& w = work->w;
    w.params = run.params;
    w.options = run.options;
    w.tables = run.tables;
    w.grid.shared_image = run.grid.image.data();
    w.grid.shared_marks = run.grid.marks.data();
    w.grid.loaded = true;
    w.grid.landscape_cells = run.grid.landscape_cells;
    w.spare = run.spare;
    return work;
  };
  // The first worker takes the run's own working arrays, idle until the
  // workers are done; it keeps an edge matrix and the class lists of its own.
  std::vector<std::unique_ptr<ClassWork>> works;
  works.push_back(new_work());
  PatchArrays& first = works.front()->w.arrays;
  hand_over(run.arrays, first);
  first.edge.assign(run.arrays.edge.size(), 0);
  first.patchtype = run.arrays.patchtype;
  first.class_patches = run.arrays.class_patches;
  // The run's per-patch arrays wait aside; each class has values of its own.
  // The pre-scan's lists of patches and border regions wait in lists, read
  // by all: a worker's record holds those of its class alone.
  PatchArrays aside;
  PatchArrays lists;
  struct GiveBack {
    RunState& run;
    RunState& w;
    PatchArrays& aside;
    PatchArrays& lists;
    ~GiveBack() {
      swap_patch_values(w.arrays, aside);
      w.arrays.patch_seeds.swap(lists.patch_seeds);
      w.arrays.patch_sizes.swap(lists.patch_sizes);
      w.arrays.border_seeds.swap(lists.border_seeds);
      w.arrays.patch_first.swap(lists.patch_first);
      w.arrays.border_first.swap(lists.border_first);
      hand_over(run.arrays, w.arrays);
    }
  } give_back{run, works.front()->w, aside, lists};
  swap_patch_values(aside, first);
  lists.patch_seeds.swap(first.patch_seeds);
  lists.patch_sizes.swap(first.patch_sizes);
  lists.border_seeds.swap(first.border_seeds);
  lists.patch_first.swap(first.patch_first);
  lists.border_first.swap(first.border_first);
  lists.class_patches = first.class_patches;
  lists.class_cells = first.class_cells;
  lists.class_largest = first.class_largest;
  // Which per-patch values the run keeps: those of one patch.
  PatchArrays like;
  size_patch_values(like, aside, 1);
  // The classes larger than a worker's share, each found and measured in
  // parts on a record of its own.
  std::int64_t all_cells = 0;
  for (const std::int32_t n : first.class_cells) all_cells += n;
  std::vector<std::int32_t> order(classes);
  for (std::size_t j = 0; j < classes; ++j) order[j] = static_cast<std::int32_t>(j);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
    return first.class_cells[static_cast<std::size_t>(x)] >
           first.class_cells[static_cast<std::size_t>(y)];
  });
  SpareThreads all_threads;
  all_threads.part_cells = run.spare != nullptr ? run.spare->part_cells : all_threads.part_cells;
  std::vector<std::int32_t> large;
  for (const std::int32_t j : order) {
    const std::int64_t cells = first.class_cells[static_cast<std::size_t>(j)];
    if (cells * workers_wanted <= all_cells) break;
    if (parts_wanted(lists, j, all_threads.part_cells) >= 1) large.push_back(j);
  }
  // A further worker that finds no memory is left out: fewer workers give
  // the same output.
  std::vector<std::unique_ptr<ClassWork>> large_works;
  try {
    for (int i = 1; i < workers_wanted; ++i) {
      auto work = new_work();
      work->w.arrays = first;
      works.push_back(std::move(work));
    }
    for (std::size_t i = 0; i < large.size(); ++i) {
      auto work = new_work();
      work->w.arrays = first;
      work->w.spare = &all_threads;
      large_works.push_back(std::move(work));
    }
  } catch (const std::bad_alloc&) {
    // A large class without a record of its own goes to the workers whole.
    large.resize(large_works.size());
  }
  run.arrays.xx = std::move(xx);
  run.arrays.yy = std::move(yy);
  run.tables.name = std::move(names);
  run.grid.id_map = std::move(id_map);
  // Patch IDs are read at each patch's first cell or written into the run's
  // ID grid, each class its own cells.
  if (p.id_mode != IdMode::none) {
    for (auto& work : works) work->w.grid.shared_ids = run.grid.id_map.data();
    for (auto& work : large_works) work->w.grid.shared_ids = run.grid.id_map.data();
  }

  std::vector<ClassResult> results(classes);
  auto code_of = [&](std::int32_t j) {
    return static_cast<int>(codes[static_cast<std::size_t>(j)]);
  };
  // The large classes' patches, each class on all the threads in turn.
  std::vector<std::uint8_t> is_large(classes, 0);
  for (std::size_t i = 0; i < large.size(); ++i) {
    const std::int32_t j = large[i];
    const auto jj = static_cast<std::size_t>(j);
    is_large[jj] = 1;
    ClassWork& work = *large_works[i];
    ClassResult& result = results[jj];
    all_threads.count = threads - 1;
    if (!start_class(work, like, lists, j, starts[jj], result)) continue;
    run_stages(work, result, [&](RunState& w) {
      scan_class(w, code_of(j));
      if (w.params.has_border) border_edges(w, code_of(j));
    });
  }
  // What the workers take, in turn.
  struct Job {
    std::int32_t j;
    ClassWork* large;  // the class's record, its patches done; none for a whole class
  };
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < large.size(); ++i) jobs.push_back({large[i], large_works[i].get()});
  for (const std::int32_t j : order)
    if (!is_large[static_cast<std::size_t>(j)]) jobs.push_back({j, nullptr});
  // Last, the landscape's edge sums, which read only the codes, on the first
  // worker the classes leave free while the loop writes their reports (none
  // taken is no harm: they are counted after the loop).
  const std::size_t edge_size = run.arrays.edge.size();
  const bool land_job = run.grid.loaded;
  if (land_job) jobs.push_back({-1, nullptr});
  // Then the contagion, which reads the codes alone too (defined for more
  // than one code).
  if (land_job && num_codes > 1) jobs.push_back({-2, nullptr});
  auto do_contagion = [&] {
    try {
      contagion = contagion_apart(run, run.grid.image, codes, num_codes);
    } catch (const std::bad_alloc&) {
      contagion.reset();
    }
  };
  auto do_land = [&] {
    try {
      land = count_land_edges(run, run.grid.image, edge_size, 1);
    } catch (const std::bad_alloc&) {
      land.reset();
    }
  };
  // A class of many edge cells has its neighbour search taken in ranges, by
  // its worker and those that come free while it runs.
  NnHelpers helpers;
  const int nn_ranges = 4 * threads;
  auto search_class = [&](RunState& w) {
    if (w.class_edges.edge_x.size() >= kRangedEdgeCells)
      nearest_neighbours(w, nn_ranges, helpers);
    else
      nearest_neighbours(w);
  };
  auto do_job = [&](ClassWork& own, const Job& job) {
    const auto jj = static_cast<std::size_t>(job.j);
    ClassResult& result = results[jj];
    const int k = code_of(job.j);
    if (job.large != nullptr) {
      run_stages(*job.large, result, [&](RunState& w) {
        if (w.params.nn_on) search_class(w);
      });
      finish_class(*job.large, run, k, result);
      return;
    }
    if (start_class(own, like, lists, job.j, starts[jj], result))
      run_stages(own, result, [&](RunState& w) {
        scan_class(w, k);
        if (w.params.has_border) border_edges(w, k);
        if (w.params.nn_on) search_class(w);
      });
    finish_class(own, run, k, result);
  };

  std::mutex m;
  std::condition_variable cv;
  std::size_t next_job = 0;
  bool abort = false;
  // Class jobs not yet done, and whether the loop has stopped: until either,
  // a worker without a job of its own waits to help a search in ranges.
  std::atomic<std::size_t> classes_left{0};
  for (const Job& job : jobs)
    if (job.j >= 0) classes_left.fetch_add(1);
  std::atomic<bool> stopped{false};
  auto nothing_to_help = [&] { return classes_left.load() == 0 || stopped.load(); };
  // The workers run as long tasks on the run's executor, ended (below) before
  // what they read goes.
  const Executor& executor = run_executor(run);
  Executor::Group group(executor);
  // Workers whose thread the system could not start are left out, as those
  // without memory; without any, this thread does the work in turn.
  const int workers = std::min(static_cast<int>(works.size()), executor.workers());
  if (workers == 0) {
    for (const Job& job : jobs)
      if (job.j >= 0) do_job(*works.front(), job);
    for (std::int32_t j = 0; j < num_classes; ++j)
      report_class(run, results[static_cast<std::size_t>(j)], j, code_of(j));
    return;
  }
  for (int i = 0; i < workers; ++i)
    group.run([&, i] {
      ClassWork& own = *works[static_cast<std::size_t>(i)];
      for (;;) {
        // A search in ranges another worker runs comes first.
        if (const auto search = helpers.wanted()) {
          search->work();
          continue;
        }
        std::size_t at = jobs.size();
        {
          std::lock_guard<std::mutex> lock(m);
          if (abort) return;
          if (next_job < jobs.size()) at = next_job++;
        }
        if (at == jobs.size()) {
          const auto search = helpers.wait_wanted(nothing_to_help);
          if (search == nullptr) return;
          search->work();
          continue;
        }
        if (jobs[at].j == -1) {
          do_land();
          continue;
        }
        if (jobs[at].j == -2) {
          do_contagion();
          continue;
        }
        do_job(own, jobs[at]);
        {
          std::lock_guard<std::mutex> lock(m);
          results[static_cast<std::size_t>(jobs[at].j)].ready = true;
          cv.notify_all();
        }
        classes_left.fetch_sub(1);
        helpers.wake();
      }
    });
  struct Stop {
    std::mutex& m;
    bool& abort;
    std::atomic<bool>& stopped;
    NnHelpers& helpers;
    ~Stop() {
      // The workers end after the job they are on.
      {
        std::lock_guard<std::mutex> lock(m);
        abort = true;
      }
      stopped.store(true);
      helpers.wake();
    }
  } stop{m, abort, stopped, helpers};
  for (std::int32_t j = 0; j < num_classes; ++j) {
    ClassResult& result = results[static_cast<std::size_t>(j)];
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return result.ready; });
    }
    report_class(run, result, j, code_of(j));
  }
}

}  // namespace

const Executor& run_executor(const RunState& run) {
  // Without workers an executor keeps nothing that changes: one serves all.
  static const Executor alone(1);
  return run.executor != nullptr ? *run.executor : alone;
}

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
      allocate_or_fail("\nERROR Failed to allocate memory for patch boundary\n", [&] {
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
  const Executor& executor = run_executor(run);
  const int threads = std::min(executor.threads(), rows / 64);
  if (threads <= 1) return count_rows(0, rows);
  const auto blocks = static_cast<std::size_t>(threads);
  std::vector<std::int32_t> counts(blocks, 0);
  executor.for_blocks(blocks, threads, [&](std::size_t b) {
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
  const int threads = run_executor(run).threads();
  const int workers = class_workers(run, threads);
  // The threads the class workers leave go to large classes, in parts.
  SpareThreads spare;
  spare.count = std::max(threads - std::max(workers, 1), 0);
  // A caller's record may lower the size a part is worth (in-process runs on
  // small landscapes); its count is not taken.
  if (run.spare != nullptr) spare.part_cells = run.spare->part_cells;
  struct NoSpare {
    RunState& run;
    SpareThreads* callers;
    ~NoSpare() { run.spare = callers; }
  } no_spare{run, run.spare};
  run.spare = &spare;
  std::optional<LandEdgeSums> land;
  std::optional<float> contagion;
  if (workers > 1) {
    parallel_classes(run, threads, workers, land, contagion);
  } else {
    for (std::int32_t j = 0; j < num_classes; ++j)
      process_class(run, run.arrays.patchtype[static_cast<std::size_t>(j)], j);
  }

  if (land)
    put_land_edges(run, *land);
  else
    land_edges(run);
  run.land.contagion = contagion;
  landscape_statistics(run);
  if (run.params.id_mode == IdMode::write) write_id_image(run, d.largest_id);
  clean_up(run);
  std::fprintf(run.out, "\n");
}

namespace {

// The run's outputs after a failure: the rows built so far are appended (or
// dropped by a replacing run), as are the files written whole before it
// (an ID image before a failed surface); the rest are removed.
// The failure has been reported; a report that can not take its rows now
// adds nothing to it. The run's grids and lists go first: a run that ran
// out of memory has some again for its reports (and one that still has none
// leaves them as they were, rather than ending the process).
void finish_failed_outputs(RunState& run) {
  if (run.outputs == nullptr) return;
  run.grid = Grid{};
  run.arrays = PatchArrays{};
  run.class_edges = ClassEdges{};
  try {
    std::string failed;
    int error = 0;
    (void)run.outputs->commit_files(&failed, &error);
    (void)run.outputs->commit_reports(true, &failed, &error);
  } catch (const std::bad_alloc&) {
  }
}

// A stream that takes everything and keeps nothing: standard output of a
// quiet run, past its dialogue.
class Discard {
 public:
  Discard() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, std::size_t size) -> ssize_t {
      return static_cast<ssize_t>(size);
    };
    stream_ = fopencookie(nullptr, "w", io);
  }
  ~Discard() {
    if (stream_) std::fclose(stream_);
  }
  Discard(const Discard&) = delete;
  Discard& operator=(const Discard&) = delete;
  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
};

// Where a failure's message goes: standard output, which a quiet run keeps
// for its warnings.
std::FILE* message_stream(const RunState& run) {
  return run.warnings != nullptr ? run.warnings : run.out;
}

// Ends a failed run: its outputs settled, its message on standard output
// and its one line on standard error (the system's reason, where a file
// failed, after it); returns its status.
int end_failed_run(RunState& run, const std::string& message, const std::string& what,
                   const std::string& reason, int status) {
  finish_failed_outputs(run);
  std::fflush(run.out);
  std::FILE* const shown = message_stream(run);
  std::fwrite(message.data(), 1, message.size(), shown);
  std::fflush(shown);
  if (run.err) {
    // A failure that names nothing more sends the reader to its messages.
    const char* line =
        what.empty() ? "the run failed; its messages are on standard output" : what.c_str();
    std::fprintf(run.err, "zelmora: %s%s%s\n", line, reason.empty() ? "" : ": ", reason.c_str());
    std::fflush(run.err);
  }
  return status;
}

// The run, every stage in turn; a failure comes as a Fatal (or as memory
// that could not be had).
void run_whole(RunState& run, int argc, char** argv, std::optional<RunOutputs>& outputs,
               std::optional<Executor>& executor, Discard& discard) {
  std::string err;
  const int first = parse_options(run.options, argc, argv, err);
  if (first >= 0 && run.options.version && !run.options.help) {
    std::fprintf(run.out, "zelmora 2.0 (suite %s)\n", console::kSuiteVersion);
    return;
  }
  if (!run.options.quiet) print_banner(run);
  if (first < 0) fail("\nERROR! %s\n", err.c_str());
  if (run.options.help) {
    print_help(run);
    print_options(run.out);
    return;
  }
  outputs.emplace(run.err, run.options.overwrite);
  run.outputs = &*outputs;
  // The run's threads, once, for every stage that spreads its work.
  executor.emplace(run.options.threads);
  run.executor = &*executor;
  // The positional arguments as their own argv, the program name first.
  std::vector<char*> positional{argv[0]};
  positional.insert(positional.end(), argv + first, argv + argc);
  parse_arguments(run, static_cast<int>(positional.size()), positional.data());
  // Quiet from here: the dialogue's questions are still asked; warnings
  // and a failure's message still reach standard output.
  if (run.options.quiet && discard.stream() != nullptr) {
    std::fflush(run.out);
    run.warnings = run.out;
    run.out = discard.stream();
  }
  // With a window: the index names are checked before anything is
  // written, the usual reports of the whole raster come first, then the
  // index surfaces.
  if (run.options.window_on) plan_surfaces(run, run.err);
  prepare_run(run);
  drive_run(run);
  if (run.options.window_on) write_surfaces(run, plan_surfaces(run));
  // The files take their names and the run's rows go to its reports, each
  // in one step, now that the run is whole.
  std::string failed;
  int error = 0;
  if (!outputs->commit_files(&failed, &error) || !outputs->commit_reports(false, &failed, &error))
    fail_for(format_text("\nERROR! Can not write file: %s\n", failed.c_str()), error);
}

}  // namespace

int run_zelmora(RunState& run, int argc, char** argv) {
  std::optional<RunOutputs> outputs;
  std::optional<Executor> executor;
  Discard discard;
  std::FILE* const out = run.out;
  struct Restore {
    RunState& run;
    std::FILE* out;
    ~Restore() {
      run.outputs = nullptr;
      run.executor = nullptr;
      run.out = out;
      run.warnings = nullptr;
    }
  } restore{run, out};
  int status = 0;
  try {
    run_whole(run, argc, argv, outputs, executor, discard);
  } catch (const Fatal& fatal) {
    status = end_failed_run(run, fatal.message, fatal.what, fatal.reason, fatal.status);
  } catch (const console::Fatal& fatal) {
    status = end_failed_run(run, "", fatal.what, "", fatal.status);
  } catch (const std::bad_alloc&) {
    // Allocations with a message of their own throw Fatal; this is any other.
    const std::string message = "\nERROR! Out of memory\n";
    status =
        end_failed_run(run, message, joined_line(message), "", static_cast<int>(Status::failed));
  }
  std::fflush(run.out);
  return status;
}

}  // namespace zelmora
