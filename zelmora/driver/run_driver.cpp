#include "zelmora/driver/run_driver.h"


#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "zelmora/driver/class_loop.h"
#include "zelmora/driver/failure_line.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/grid/image_copy.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/arguments.h"
#include "zelmora/params/prepare.h"
#include "zelmora/patch/class_parts.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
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

}  // namespace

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

  const int workers = class_workers(run, run.options.threads);
  // The threads the class workers leave go to large classes, in parts.
  SpareThreads spare;
  spare.count = std::max(run.options.threads - std::max(workers, 1), 0);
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
    parallel_classes(run, run.options.threads, workers, land, contagion);
  } else {
    serial_classes(run);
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
// adds nothing to it.
void finish_failed_outputs(RunState& run) {
  if (run.outputs == nullptr) return;
  std::string failed;
  int error = 0;
  (void)run.outputs->commit_files(&failed, &error);
  (void)run.outputs->commit_reports(true, &failed, &error);
}

// Runs zelmora; a failure's line for standard error, when the failure
// composed one itself, is left in what, and the system's reason for a file
// that failed in reason.
int run_zelmora_tapped(RunState& run, MessageTap& tap, int argc, char** argv, std::string& what,
                       std::string& reason) {
  std::optional<RunOutputs> outputs;
  struct Detach {
    RunState& run;
    ~Detach() { run.outputs = nullptr; }
  } detach{run};
  try {
    std::string err;
    const int first = parse_options(run.options, argc, argv, err);
    if (first >= 0 && run.options.version && !run.options.help) {
      std::fprintf(run.out, "zelmora 2.0 (suite %s)\n", console::kSuiteVersion);
      std::fflush(run.out);
      return 0;
    }
    if (!run.options.quiet) print_banner(run);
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
    outputs.emplace(run.err, run.options.overwrite);
    run.outputs = &*outputs;
    // The positional arguments as their own argv, the program name first.
    std::vector<char*> positional{argv[0]};
    positional.insert(positional.end(), argv + first, argv + argc);
    parse_arguments(run, static_cast<int>(positional.size()), positional.data());
    // Quiet from here: the dialogue's questions are still asked.
    if (run.options.quiet) {
      std::fflush(run.out);
      tap.set_quiet(true);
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
    if (!outputs->commit_files(&failed, &error) ||
        !outputs->commit_reports(false, &failed, &error)) {
      std::fprintf(run.out, "\nERROR! Can not write file: %s\n", failed.c_str());
      fail_for(error);
    }
  } catch (const Fatal& fatal) {
    finish_failed_outputs(run);
    std::fflush(run.out);
    what = fatal.what;
    reason = fatal.reason;
    return fatal.status;
  } catch (const console::Fatal& fatal) {
    finish_failed_outputs(run);
    std::fflush(run.out);
    what = fatal.what;
    return fatal.status;
  } catch (const std::bad_alloc&) {
    finish_failed_outputs(run);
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
  std::string what;
  std::string reason;
  const int status = run_zelmora_tapped(run, tap, argc, argv, what, reason);
  std::fflush(run.out);
  // A quiet run still shows its error.
  if (status != 0) tap.pass_error();
  run.out = out;
  if (status != 0 && run.err) {
    // The system's reason, where a file failed, follows the message.
    const std::string line = what.empty() ? failure_line(tap.tail()) : "zelmora: " + what;
    std::fprintf(run.err, "%s%s%s\n", line.c_str(), reason.empty() ? "" : ": ", reason.c_str());
    std::fflush(run.err);
  }
  return status;
}

}  // namespace zelmora
