#include "zelmora/driver/run_driver.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "zelmora/driver/class_loop.h"
#include "zelmora/driver/discard.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/indices/boundary_pass.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/arguments.h"
#include "zelmora/params/prepare.h"
#include "zelmora/patch/class_parts.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/reports/land_report.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
#include "zelmora/support/allocate.h"
#include "zelmora/support/executor.h"
#include "zelmora/window/window_surfaces.h"
#include "zelmora/driver/merge_run.h"
#include "zelmora/driver/zone_run.h"

namespace zelmora {
namespace {

// Releases the grids and the working arrays at the end of the run; the
// codes stay for the index surfaces, which measure them next.
void clean_up(RunState& run) {
  if (!run.options.window_on) {
    run.grid.image = {};
    run.grid.loaded = false;
  }
  run.grid.marks = {};
  run.grid.id_map = {};
  release_patch_arrays(run);
  run.class_edges = ClassEdges{};
}

}  // namespace

const Executor& run_executor(const RunState& run) {
  return run.executor != nullptr ? *run.executor : one_thread();
}

void print_banner(RunState& run) {
  std::fprintf(run.out, "\n\n\t\t            ZELMORA 2.0");
  std::fprintf(run.out, "\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION");
  std::fprintf(run.out, " INDICES \n\n");
}

std::int32_t boundary_pass(const RunState& run) {
  return boundary_pass(run.grid.image, run.params.rows, run.params.cols, run_executor(run));
}

void drive_run(RunState& run) {
  DriverState& d = run.driver;
  std::fill(run.land_tables.edge.begin(), run.land_tables.edge.end(), 0);
  d.patches_done = 0;
  run.land = LandAccum{};
  d.patch_id = 0;
  d.largest_id = 0;

  clear_marks(run.grid);
  d.boundary_edges = boundary_pass(run);
  std::fprintf(run.out, "\n");

  const int threads = run_executor(run).threads();
  const int workers = class_workers(run, threads);
  // The threads the class workers leave go to large classes, in parts.
  SpareThreads spare;
  spare.executor = &run_executor(run);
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
    parallel_classes(run, class_lines(run.out), threads, workers, land, contagion);
  } else {
    serial_classes(run, class_lines(run.out));
  }

  if (land)
    put_land_edges(land_context(run), *land);
  else
    land_edges(land_context(run));
  run.land.contagion = contagion;
  write_land_report({run.params, run.tables, run.options.csv, run.outputs}, land_figures(land_context(run)));
  if (run.params.id_mode == IdMode::write)
    write_id_image(id_image_target(run), run.options.id_image, run.grid.id_map, d.largest_id);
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
  release_patch_arrays(run);
  run.class_edges = ClassEdges{};
  try {
    std::string failed;
    int error = 0;
    (void)run.outputs->commit_files(&failed, &error);
    (void)run.outputs->commit_reports(true, &failed, &error);
  } catch (const std::bad_alloc&) {
  }
}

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

// The main thread's stack grown now, before the run's threads and buffers
// take the address space: under an address-space limit (ulimit -v) a stack
// that must grow later may find none left, and the process would end on a
// fault rather than with the run's "Out of memory".
[[gnu::noinline]] void grow_stack() {
  volatile char pages[512 * 1024];
  for (std::size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 0;
}

// The run, every stage in turn; a failure comes as a Fatal (or as memory
// that could not be had). Returns the status of a run that ends without
// one: a run over many landscapes of which some failed.
int run_whole(RunState& run, int argc, char** argv, std::optional<RunOutputs>& outputs,
              std::optional<Executor>& executor, Discard& discard) {
  std::string err;
  const int first = parse_options(run.options, argc, argv, err);
  if (first >= 0 && run.options.version && !run.options.help) {
    std::fprintf(run.out, "zelmora 2.0 (suite %s)\n", console::kSuiteVersion);
    return 0;
  }
  if (!run.options.quiet) print_banner(run);
  if (first < 0) fail("\nERROR! %s\n", err.c_str());
  if (run.options.help) {
    print_help(run.out);
    print_options(run.out);
    return 0;
  }
  // A merge of a split zones run's parts writes reports and nothing else.
  if (!run.options.merge.empty()) {
    zones::merge_run(run);
    return 0;
  }
  grow_stack();
  outputs.emplace(run.err, run.options.overwrite);
  run.outputs = &*outputs;
  // The run's threads, once, for every stage that spreads its work. Two
  // heaps shared by them (set before any of them first asks for memory)
  // rather than one a thread: a heap of its own keeps the largest lists its
  // thread's classes (or zones) freed, and the peak grew with the threads
  // past the classes or zones in flight. Not for a window run, whose
  // surfaces' threads ask for memory often enough to queue at two heaps (a
  // twentieth of the time on 8 threads) and whose peak is the surfaces'.
  // Memory only: no output changes.
  if (!run.options.window_on) mallopt(M_ARENA_MAX, 2);
  executor.emplace(run.options.threads);
  run.executor = &*executor;
  // The positional arguments as their own argv, the program name first.
  std::vector<char*> positional{argv[0]};
  positional.insert(positional.end(), argv + first, argv + argc);
  parse_arguments(parameter_input(run), static_cast<int>(positional.size()), positional.data());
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
  int status = 0;
  if (runs_many(run.options)) {
    status = run_many(run);
  } else {
    if (run.options.window_on) plan_surfaces(run, run.err);
    prepare_run(run);
    drive_run(run);
    if (run.options.window_on) write_surfaces(run, plan_surfaces(run));
  }
  // The files take their names and the run's rows go to its reports, each
  // in one step, now that the run is whole.
  std::string failed;
  int error = 0;
  if (!outputs->commit_files(&failed, &error) || !outputs->commit_reports(false, &failed, &error))
    fail_for(format_text("\nERROR! Can not write file: %s\n", failed.c_str()), error);
  return status;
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
    status = run_whole(run, argc, argv, outputs, executor, discard);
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
