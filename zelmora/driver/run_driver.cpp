#include "zelmora/driver/run_driver.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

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

namespace zelmora {
namespace {

// Releases the grids and the working arrays at the end of the run.
void clean_up(RunState& run) {
  run.grid.image = {};
  run.grid.image_copy = {};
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

}  // namespace

void scan_class(RunState& run, int k) {
  const RunParams& p = run.params;
  DriverState& d = run.driver;
  PatchArrays& a = run.arrays;
  run.class_edges = ClassEdges{};
  d.npatch = 0;
  restore_image(run);

  const int rows = p.rows;
  const int cols = p.cols;
  const auto code = static_cast<Cell>(k);
  for (int r = 0; r < rows; ++r) {
    const Cell* row = run.grid.image.data() + cell_index(cols, r, 0);
    // Cells of patches already found hold marks by now.
    for (int c = next_in_row(row, 0, cols, code); c < cols;
         c = next_in_row(row, c + 1, cols, code)) {
      const std::int32_t n = find_patch(run, c, r, k);
      advance_patch_id(run);
      const std::size_t np = static_cast<std::size_t>(d.npatch);
      if (p.id_mode == IdMode::read)
        a.patchid[np] = cell_get(run.grid.id_map, cols, r, c);
      else if (p.id_mode == IdMode::write || (p.id_mode == IdMode::none && p.patch_out))
        a.patchid[np] = d.patch_id;
      measure_patch(run, n, k, d.npatch);
      if (p.nn_on) a.near_neigh_dist[np] = 0.0;
      if (p.prox_on) a.prox[np] = 0.0f;
      d.npatch += 1;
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
  std::int32_t count = 0;
  for (int r = 0; r < rows; ++r) {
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
  for (std::int32_t j = 0; j < num_classes; ++j)
    process_class(run, run.arrays.patchtype[static_cast<std::size_t>(j)], j);

  land_edges(run);
  landscape_statistics(run);
  if (run.params.id_mode == IdMode::write) write_id_image(run, d.largest_id);
  clean_up(run);
  std::fprintf(run.out, "\n");
}

int run_zelmora(RunState& run, int argc, char** argv) {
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
    prepare_run(run);
    drive_run(run);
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

}  // namespace zelmora
