#include "zelmora/driver/class_loop.h"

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
#include <utility>
#include <vector>

#include "zelmora/indices/class_statistics.h"
#include "zelmora/patch/class_parts.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/patch/nearest_neighbours.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/reports/class_report.h"
#include "zelmora/reports/patch_report.h"
#include "zelmora/support/allocate.h"
#include "zelmora/support/executor.h"

namespace zelmora {
namespace {

// The grids the class stage works on: the run's codes, marks and patch IDs.
ClassGrid class_grid(RunState& run) {
  ClassGrid g;
  g.codes = run.grid.image.data();
  g.marks = run.grid.marks.data();
  if (run.params.id_mode != IdMode::none) g.ids = run.grid.id_map.data();
  return g;
}

// What a class's stage leaves for the class loop, which takes the classes
// in order and writes their reports and class sums there, so that every
// output stays as one thread makes it: the patch values (with the class's
// row of the edge matrix), its edge sums and the patch numbering, or its
// failure.
struct ClassResult {
  PatchValues values;
  ClassEdges edges;
  PatchNumbering numbering;
  int failure = 0;  // 1: Fatal (kept in fatal), 2: out of memory
  Fatal fatal;
  bool ready = false;
};

// Takes the results of class k (position j) into the run, in the class
// loop's place: the class's edge row into the run's edge matrix, its
// numbering, its reports from its own values and its figures into the
// landscape's sums.
void take_class(RunState& run, const PatchValues& values, const ClassEdges& edges,
                const PatchNumbering& numbering, std::int32_t j, int k) {
  DriverState& d = run.driver;
  // The class's row of the edge matrix is its own.
  const int side = run.tables.side();
  const int row = run.tables.slot_of(k);
  const std::vector<std::int32_t>& edge_row = values.edge_row;
  if (row >= 0 && !run.land_tables.edge.empty() &&
      edge_row.size() == static_cast<std::size_t>(side))
    std::copy(edge_row.begin(), edge_row.end(),
              run.land_tables.edge.begin() + static_cast<std::ptrdiff_t>(row) * side);
  d.npatch = numbering.npatch;
  d.patch_id = numbering.patch_id;
  d.largest_id = std::max(d.largest_id, numbering.largest_id);
  d.patches_done += numbering.npatch;
  const ReportTarget target{run.params, run.tables, run.options.csv, run.outputs};
  if (run.params.patch_out)
    write_patch_report(target,
                       {values, edges.class_area_sum, run.grid.landscape_cells, k, j, d.npatch});
  const ClassFigures figures = class_figures(class_context(run), {values, edges, d.npatch},
                                             run.land, run.land_tables, k, j, run.params.class_out);
  if (run.params.class_out) write_class_report(target, figures);
}

// A worker's class record.
struct ClassWork {
  explicit ClassWork(RunState& run) : cr(run.params, run.tables, run.prescan, class_grid(run)) {}
  ClassRun cr;
};

// The classes' patch numbering as each class starts, from the pre-scan's
// patch counts: the numbering advanced over the patches of the classes
// before.
std::vector<PatchNumbering> start_numbering(const RunState& run) {
  PatchNumbering n{run.driver.patch_id, run.driver.largest_id, 0};
  std::vector<PatchNumbering> starts;
  for (const std::int32_t count : run.prescan.class_patches) {
    starts.push_back(n);
    for (std::int32_t i = 0; i < count; ++i) advance_patch_id(n);
  }
  return starts;
}

// Starts class position j in work: its patch values sized for its patches
// (those the run keeps, as in like) and the numbering as the class starts.
// False when there is no memory for them.
bool start_class(ClassWork& work, const PatchValues& like, const PrescanLists& lists,
                 std::int32_t j, const PatchNumbering& start, ClassResult& result) {
  ClassRun& w = work.cr;
  result.failure = 0;
  try {
    const std::int32_t patches = lists.class_patches[static_cast<std::size_t>(j)];
    size_patch_values(w.values, like, static_cast<std::size_t>(std::max(patches, 0)));
  } catch (const std::bad_alloc&) {
    result.failure = 2;
    return false;
  }
  w.numbering = start;
  w.numbering.largest_id = 0;
  return true;
}

// Runs stages on work's class; a failure is kept for the class loop to
// report in its place. False once the class has failed.
template <typename Stages>
bool run_stages(ClassWork& work, ClassResult& result, Stages&& stages) {
  if (result.failure != 0) return false;
  try {
    stages(work.cr);
    return true;
  } catch (Fatal& fatal) {
    // Moved, not copied: a copy may want memory the class just failed to get.
    result.failure = 1;
    result.fatal = std::move(fatal);
  } catch (const std::bad_alloc&) {
    result.failure = 2;
  }
  return false;
}

// Ends work's class: its results moved into result for the class loop.
void finish_class(ClassWork& work, ClassResult& result) {
  ClassRun& w = work.cr;
  if (result.failure != 0) return;
  result.values = std::move(w.values);
  w.values = PatchValues{};
  result.edges = std::move(w.class_edges);
  w.class_edges = ClassEdges{};
  // The sums stay; the edge-cell lists were the search's.
  result.edges.edge_x = {};
  result.edges.edge_y = {};
  result.edges.patch_bounds = {};
  result.edges.scratch = PatchScratch{};
  result.numbering = w.numbering;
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

// Takes the results of class k (position j) into the run, in the class
// loop's place: a failure, or the class's patch values, edge row and sums
// for its reports.
void report_class(RunState& run, const ClassProgress& progress, ClassResult& result, std::int32_t j,
                  int k) {
  if (progress) progress(k);
  if (result.failure == 1) throw std::move(result.fatal);
  if (result.failure == 2) throw std::bad_alloc{};
  take_class(run, result.values, result.edges, result.numbering, j, k);
  // The class is done with: its values go.
  result = ClassResult{};
}

// The most bytes of neighbour-search indexes the class workers hold at
// once: a byte a cell of the grid (whose codes, marks and patch IDs take
// several), 8 MiB at least; one index larger than that runs alone.
std::size_t index_limit(const RunState& run) {
  return std::max<std::size_t>(std::size_t{8} << 20,
                               static_cast<std::size_t>(std::max<std::int64_t>(
                                   run.grid.landscape_cells, 0)));
}

// The fewest edge cells of a class whose neighbour search is worth taking
// in ranges on several threads.
constexpr std::size_t kRangedEdgeCells = std::size_t{1} << 15;

}  // namespace

ClassProgress class_lines(std::FILE* out) {
  return [out](int code) {
    std::fprintf(out, "\nclass: %d", code);
    std::fflush(out);
  };
}

// The class loop on one thread: one class record over the run's lists, the
// run's scratch and patch values (sized before the loop) lent to it for the
// loop; each class's results are taken from it.
void serial_classes(RunState& run, const ClassProgress& progress) {
  ClassRun cr(run.params, run.tables, run.prescan, class_grid(run));
  cr.spare = run.spare;
  std::swap(cr.scratch, run.scratch);
  std::swap(cr.values, run.values);
  struct Back {
    RunState& run;
    ClassRun& cr;
    ~Back() {
      std::swap(cr.scratch, run.scratch);
      std::swap(cr.values, run.values);
    }
  } back{run, cr};
  for (std::int32_t j = 0; j < run.prescan.num_classes; ++j) {
    const int k = run.prescan.patchtype[static_cast<std::size_t>(j)];
    if (progress) progress(k);
    cr.numbering = {run.driver.patch_id, run.driver.largest_id, 0};
    class_stage(cr, k);
    take_class(run, cr.values, cr.class_edges, cr.numbering, j, k);
  }
}

// How many class workers to run for threads: one per class at most, and no
// more than half the free memory holds beside the run (each further worker
// keeps the working lists of a class; the grid, its marks and the patch IDs
// are shared).
int class_workers(const RunState& run, int threads) {
  int n = std::min<int>(threads, run.prescan.num_classes);
  if (n < 2) return n;
  const double per_worker =
      20.0 * run.prescan.max_patch_size + 80.0 * run.prescan.max_patches + (1 << 20);
  const double available = available_memory();
  if (available > 0) n = static_cast<int>(std::min<double>(n, 1.0 + 0.5 * available / per_worker));
  return n;
}

namespace {

// The class positions, largest class (most cells) first, ties in class order.
std::vector<std::int32_t> largest_first(const PrescanLists& lists) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(lists.num_classes));
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = static_cast<std::int32_t>(j);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
    return lists.class_cells[static_cast<std::size_t>(x)] >
           lists.class_cells[static_cast<std::size_t>(y)];
  });
  return order;
}

// The classes (in order, largest first) larger than a worker's share of the
// cells that are worth measuring in parts of part_cells.
std::vector<std::int32_t> large_classes(const PrescanLists& lists,
                                        const std::vector<std::int32_t>& order, int workers_wanted,
                                        std::int64_t part_cells) {
  std::int64_t all_cells = 0;
  for (const std::int32_t n : lists.class_cells) all_cells += n;
  std::vector<std::int32_t> large;
  for (const std::int32_t j : order) {
    const std::int64_t cells = lists.class_cells[static_cast<std::size_t>(j)];
    if (cells * workers_wanted <= all_cells) break;
    if (parts_wanted(lists, j, part_cells) >= 1) large.push_back(j);
  }
  return large;
}

// What the workers take, in turn: class position j (its record when its
// patches were done in parts, none for a whole class), or the landscape's
// edge sums (j -1) or its contagion (j -2).
struct Job {
  std::int32_t j;
  ClassWork* large;
};

// The workers' jobs: the large classes' neighbour searches, the other
// classes largest first, then, on a loaded grid, the landscape's edge sums
// and (for more than one code) its contagion, which read only the codes,
// on the first workers the classes leave free while the loop writes their
// reports (none taken is no harm: they are counted after the loop).
std::vector<Job> class_jobs(const std::vector<std::int32_t>& large,
                            const std::vector<std::unique_ptr<ClassWork>>& large_works,
                            const std::vector<std::int32_t>& order,
                            const std::vector<std::uint8_t>& is_large, bool land_job,
                            std::int32_t num_codes) {
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < large.size(); ++i) jobs.push_back({large[i], large_works[i].get()});
  for (const std::int32_t j : order)
    if (!is_large[static_cast<std::size_t>(j)]) jobs.push_back({j, nullptr});
  if (land_job) jobs.push_back({-1, nullptr});
  if (land_job && num_codes > 1) jobs.push_back({-2, nullptr});
  return jobs;
}

}  // namespace

// The class loop over several threads. A class larger than a worker's fair
// share of the cells is first found and measured in parts on all the
// threads; then the workers take the rest of the work, the large classes'
// neighbour searches first and the other classes largest first, each as a
// worker comes free; the loop takes each class's results in order.
void parallel_classes(RunState& run, const ClassProgress& progress, int threads, int workers_wanted,
                      std::optional<LandEdgeSums>& land, std::optional<float>& contagion) {
  const std::int32_t num_classes = run.prescan.num_classes;
  const auto classes = static_cast<std::size_t>(num_classes);
  const std::vector<PatchNumbering> starts = start_numbering(run);
  // The workers read the pre-scan's lists and the class codes in place, as
  // the class loop writes the landscape's tables and reports beside them.
  const PrescanLists& lists = run.prescan;
  const std::vector<std::int16_t>& codes = lists.patchtype;
  const std::int32_t num_codes = lists.num_codes;
  // Which per-patch values the run keeps: those of one patch.
  PatchValues like;
  size_patch_values(like, run.values, 1);
  // The classes larger than a worker's share, each found and measured in
  // parts on a record of its own.
  const std::vector<std::int32_t> order = largest_first(lists);
  const Executor& executor = run_executor(run);
  SpareThreads all_threads;
  all_threads.executor = &executor;
  all_threads.part_cells = run.spare != nullptr ? run.spare->part_cells : all_threads.part_cells;
  std::vector<std::int32_t> large =
      large_classes(lists, order, workers_wanted, all_threads.part_cells);
  // A further worker that finds no memory is left out: fewer workers give
  // the same output.
  std::vector<std::unique_ptr<ClassWork>> works;
  works.push_back(std::make_unique<ClassWork>(run));
  works.front()->cr.spare = run.spare;
  std::vector<std::unique_ptr<ClassWork>> large_works;
  try {
    for (int i = 1; i < workers_wanted; ++i) {
      works.push_back(std::make_unique<ClassWork>(run));
      works.back()->cr.spare = run.spare;
    }
    for (std::size_t i = 0; i < large.size(); ++i) {
      large_works.push_back(std::make_unique<ClassWork>(run));
      large_works.back()->cr.spare = &all_threads;
    }
  } catch (const std::bad_alloc&) {
    // A large class without a record of its own goes to the workers whole.
    large.resize(large_works.size());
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
    run_stages(work, result, [&](ClassRun& w) {
      scan_class(w, code_of(j));
      if (w.params.has_border) border_edges(w, code_of(j));
    });
  }
  const std::size_t edge_size = run.land_tables.edge.size();
  const std::vector<Job> jobs =
      class_jobs(large, large_works, order, is_large, run.grid.loaded, num_codes);
  auto do_contagion = [&] {
    try {
      contagion = contagion_apart(land_context(run), run.grid.image, codes, num_codes);
    } catch (const std::bad_alloc&) {
      contagion.reset();
    }
  };
  auto do_land = [&] {
    try {
      land = count_land_edges(land_context(run), run.grid.image, edge_size, 1);
    } catch (const std::bad_alloc&) {
      land.reset();
    }
  };
  // A class of many edge cells has its neighbour search taken in ranges, by
  // its worker and those that come free while it runs.
  NnHelpers helpers;
  const int nn_ranges = 4 * threads;
  // The indexes held at once are bounded (their bytes within index_limit),
  // so that the threads' peak stays near that of one: a class whose index
  // does not fit waits, helping the searches that run.
  IndexBudget budget(index_limit(run));
  auto search_class = [&](ClassRun& w) {
    const std::size_t edge_cells = w.class_edges.edge_x.size();
    const std::size_t bytes =
        w.numbering.npatch >= 2
            ? index_bytes(edge_cells, static_cast<std::size_t>(w.numbering.npatch))
            : 0;
    // A search too small to take in ranges is counted but never waits: its
    // worker would have no search to help meanwhile.
    if (bytes > 0) {
      if (edge_cells >= kRangedEdgeCells)
        budget.take(bytes, helpers);
      else
        budget.take_now(bytes);
    }
    struct GiveBack {
      IndexBudget& budget;
      NnHelpers& helpers;
      std::size_t bytes;
      ~GiveBack() {
        if (bytes > 0) budget.give_back(bytes, helpers);
      }
    } give_back{budget, helpers, bytes};
    if (edge_cells >= kRangedEdgeCells)
      nearest_neighbours(w, nn_ranges, helpers);
    else
      nearest_neighbours(w);
  };
  auto do_job = [&](ClassWork& own, const Job& job) {
    const auto jj = static_cast<std::size_t>(job.j);
    ClassResult& result = results[jj];
    const int k = code_of(job.j);
    if (job.large != nullptr) {
      run_stages(*job.large, result, [&](ClassRun& w) {
        if (w.params.nn_on) search_class(w);
      });
      finish_class(*job.large, result);
      return;
    }
    if (start_class(own, like, lists, job.j, starts[jj], result))
      run_stages(own, result, [&](ClassRun& w) {
        scan_class(w, k);
        if (w.params.has_border) border_edges(w, k);
        if (w.params.nn_on) search_class(w);
      });
    finish_class(own, result);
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
  Executor::Group group(executor);
  // Workers whose thread the system could not start are left out, as those
  // without memory; without any, this thread does the work in turn.
  const int workers = std::min(static_cast<int>(works.size()), executor.workers());
  if (workers == 0) {
    for (const Job& job : jobs)
      if (job.j >= 0) do_job(*works.front(), job);
    for (std::int32_t j = 0; j < num_classes; ++j)
      report_class(run, progress, results[static_cast<std::size_t>(j)], j, code_of(j));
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
    report_class(run, progress, result, j, code_of(j));
  }
}

}  // namespace zelmora
