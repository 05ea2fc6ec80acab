// A run record set up in memory from a landscape written as text, for the
// tests of the per-patch stages: the pre-scan and the working arrays are
// made by the real stages, and a class is processed as the run driver does,
// on the class record stage (its scratch and patch values the run's own).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testkit/testkit.h"
#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/support/weights.h"

namespace zelmora::test {

using testkit::Captured;

struct Options {
  float cellsize = 10.0f;
  std::int16_t edge_cells = 1;
  float bound_wght = 0.0f;
  bool diag_on = true;
  bool nn_on = true;
  std::string weights;  // weight file text; empty: no weight file
  IdMode id_mode = IdMode::none;
};

// Landscape cells are given with their stored codes: -990 interior and
// -999 exterior background, -1 to -989 border cells.
struct Landscape {
  Captured out;
  testkit::TempDir dir;
  RunState run;
  ClassRun stage{run.params, run.tables, run.prescan, {}};

  explicit Landscape(const std::string& text, const Options& o = {}) {
    run.out = out.f;
    const testkit::TextGrid g = testkit::parse_grid(text);
    RunParams& p = run.params;
    p.rows = static_cast<std::int16_t>(g.rows);
    p.cols = static_cast<std::int16_t>(g.cols);
    p.cellsize = o.cellsize;
    p.edge_cells = o.edge_cells;
    p.bound_wght = o.bound_wght;
    p.diag_on = o.diag_on;
    p.nn_on = o.nn_on;
    p.id_mode = o.id_mode;
    Grid& grid = run.grid;
    grid.class_min = 9999;
    grid.class_max = -9999;
    int max_abs = 0;
    for (const int v : g.cells) {
      grid.image.push_back(static_cast<Cell>(v));
      if (v >= 0) {
        ++grid.landscape_cells;
        grid.class_min = std::min(grid.class_min, v);
        grid.class_max = std::max(grid.class_max, v);
      }
      if (v < 0 && v > INTERIOR_BG) p.has_border = true;
      if (v > INTERIOR_BG) max_abs = std::max(max_abs, std::abs(v));
    }
    grid.code_limit = max_abs + 1;
    grid.marks.assign(grid.image.size(), UNMARKED);
    grid.loaded = true;
    if (p.id_mode != IdMode::none) grid.id_map.assign(grid.image.size(), 0);
    if (!o.weights.empty()) {
      p.use_weights = true;
      p.wt_file = dir.file("weights.txt");
      testkit::write_file(p.wt_file, o.weights);
      read_weight(run.out, p.wt_file, run.grid, run.tables);
    }
    count_patches(prescan_context(run));
    alloc_patch_arrays(prescan_context(run));
    clear_marks(run.grid);
    stage.grid = {run.grid.image.data(), run.grid.marks.data(),
                  run.grid.id_map.empty() ? nullptr : run.grid.id_map.data()};
    std::swap(stage.scratch, run.scratch);
    std::swap(stage.values, run.values);
    stage.values.edge_row.assign(static_cast<std::size_t>(run.tables.side()), 0);
  }

  // The patches of class k as the run driver finds and measures them (IDs
  // 1, 2, ... within the class), then the border pass.
  std::int32_t measure_class(int k) {
    stage.class_edges = ClassEdges{};
    stage.values.edge_row.assign(static_cast<std::size_t>(run.tables.side()), 0);
    clear_marks(run.grid);
    std::int32_t npatch = 0;
    const int rows = run.params.rows;
    const int cols = run.params.cols;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (cell_get(run.grid.image, cols, r, c) != k) continue;
        if (run.grid.marks[cell_index(cols, r, c)] != UNMARKED) continue;  // found already
        const std::int32_t n = find_patch(stage, c, r, k);
        stage.values.patchid[static_cast<std::size_t>(npatch)] =
            static_cast<std::int16_t>(npatch + 1);
        measure_patch(stage, n, k, npatch);
        ++npatch;
      }
    }
    if (run.params.has_border) border_edges(stage, k);
    return npatch;
  }

  // The pair edges of class a (the class last measured) with b.
  int edge(int a, int b) const {
    const ClassTables& t = run.tables;
    if (t.slot_of(a) < 0 || t.slot_of(b) < 0) return 0;
    return stage.values.edge_row[static_cast<std::size_t>(t.slot_of(b))];
  }
  Cell at(int row, int col) const { return cell_get(run.grid.image, run.params.cols, row, col); }
  Mark mark(int row, int col) const {
    return run.grid.marks[cell_index(run.params.cols, row, col)];
  }
  // The grid with its marks written into the cells, as a literal stage that
  // marks cells in the grid itself sees it.
  std::vector<Cell> marked_grid() const {
    std::vector<Cell> g = run.grid.image;
    for (std::size_t at = 0; at < g.size(); ++at) {
      const Mark m = run.grid.marks[at];
      if (m == MARK_VISITED) g[at] = VISITED;
      if (m == MARK_EDGE) g[at] = EDGE_MARK;
      if (m == MARK_INNER) g[at] = INNER_MARK;
    }
    return g;
  }
};

}  // namespace zelmora::test
