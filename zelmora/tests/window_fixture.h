// Random landscapes for the index-surface tests, their parameters, and the
// reference figures of a window: a whole run, in-process, on a copy of the
// raster with every cell outside the window set to exterior background.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/driver/run_driver.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/prepare.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/patch/nearest_neighbours.h"
#include "zelmora/support/weights.h"
#include "zelmora/window/window_landscape.h"

namespace zelmora::test {

// The parameters of a run besides the image.
struct WindowParams {
  float cellsize = 30.0f;
  float edge_dist = 30.0f;
  bool weights = false;
  float bound_wght = 0.0f;
  bool diag_on = true;
  float prox_dist = 0.0f;  // 0: no proximity
  bool nn_on = true;
  int max_classes = 0;  // 0: not given
  int code_base = 0;    // class codes code_base + code_step * (0..4)
  int code_step = 1;
};

// A landscape of clumped classes 0..4 with interior background (999),
// exterior background (-999) and border cells (-1..-4) strewn in.
inline testkit::TextGrid random_landscape(std::mt19937& rng, int rows, int cols) {
  testkit::TextGrid g;
  g.rows = rows;
  g.cols = cols;
  g.cells.assign(static_cast<std::size_t>(rows) * cols, 0);
  std::uniform_int_distribution<int> cls(0, 4), pct(0, 99);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      int v = cls(rng);
      const int roll = pct(rng);
      if (roll < 35 && c > 0)
        v = g.cells[static_cast<std::size_t>(r) * cols + c - 1];
      else if (roll < 65 && r > 0)
        v = g.cells[static_cast<std::size_t>(r - 1) * cols + c];
      else if (roll < 70)
        v = 999;
      else if (roll < 74)
        v = -999;
      else if (roll < 78)
        v = -(1 + cls(rng) % 4);
      g.cells[static_cast<std::size_t>(r) * cols + c] = v;
    }
  return g;
}

// The landscape inside an ellipse touching the raster's sides: every cell
// outside it exterior background (-999), a frame as a clipped landscape
// has.
inline void ellipse_frame(testkit::TextGrid& g) {
  const double cy = (g.rows - 1) / 2.0, cx = (g.cols - 1) / 2.0;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const double y = (r - cy) / (g.rows / 2.0), x = (c - cx) / (g.cols / 2.0);
      if (x * x + y * y > 1) g.cells[static_cast<std::size_t>(r) * g.cols + c] = -999;
    }
}

// Class code c of random_landscape as code base + step * c, border cells
// alike: codes with gaps between them.
inline void spread_codes(testkit::TextGrid& g, int base, int step) {
  for (int& v : g.cells)
    if (v >= 0 && v != 999)
      v = base + step * v;
    else if (v < 0 && v != -999)
      v = -(base + step * -v);
}

// A contrast-weight file for codes base + step * (0..4).
inline std::string weight_text(int base = 0, int step = 1) {
  std::string s;
  const char* w[] = {"0.25", "1.00", "0.50", "0.75"};
  int n = 0;
  for (int a = 0; a <= 4; ++a)
    for (int b = a + 1; b <= 4; ++b)
      s += std::to_string(base + step * a) + "," + std::to_string(base + step * b) + "," +
           w[n++ % 4] + "\n";
  return s;
}

// A run record for the raw 16-bit image path with parameters w; the
// weight file is written into dir when asked for.
inline RunState window_run(const testkit::TempDir& dir, const std::string& image, int rows,
                           int cols, const WindowParams& w, std::FILE* out) {
  RunState run;
  run.out = out;
  RunParams& p = run.params;
  p.in_image = image;
  p.out_file = dir.file("ref");
  p.cellsize = w.cellsize;
  p.edge_dist = w.edge_dist;
  p.data_type = ImageFormat::raw16;
  p.rows = static_cast<std::int16_t>(rows);
  p.cols = static_cast<std::int16_t>(cols);
  p.background = 999;
  if (w.max_classes > 0) {
    p.max_classes = static_cast<std::int16_t>(w.max_classes);
    p.max_classes_given = true;
  }
  if (w.weights) {
    p.wt_file = dir.file("weights.txt");
    testkit::write_file(p.wt_file, weight_text(w.code_base, w.code_step));
    p.use_weights = true;
  }
  p.id_mode = IdMode::none;
  p.bound_wght = w.bound_wght;
  p.diag_on = w.diag_on;
  p.nn_on = w.nn_on;
  p.prox_on = w.prox_dist > 0;
  p.prox_dist = w.prox_dist;
  p.patch_out = false;
  p.class_out = false;
  p.edge_cells = edge_cells_of(p.edge_dist, p.cellsize);
  return run;
}

// The landscape row of a whole run on the image file: the preparation and
// the class loop of the driver, then the landscape figures (and with --csv
// the pattern figures of its CSV table). With class_rows,
// the class row of each of codes goes there (empty for a code without a
// class row).
inline std::vector<ReportRow> whole_run_rows(
    RunState& run, const std::vector<int>& codes = {},
    std::vector<std::vector<ReportRow>>* class_rows = nullptr) {
  if (class_rows) class_rows->assign(codes.size(), {});
  prepare_run(run);
  DriverState& d = run.driver;
  std::fill(run.land_tables.edge.begin(), run.land_tables.edge.end(), 0);
  clear_marks(run.grid);
  d.boundary_edges = boundary_pass(run);
  ClassRun cr(run.params, run.tables, run.prescan,
              ClassGrid{run.grid.image.data(), run.grid.marks.data()});
  std::swap(cr.scratch, run.scratch);
  std::swap(cr.values, run.values);
  const int side = run.tables.side();
  for (std::int32_t j = 0; j < run.prescan.num_classes; ++j) {
    const int k = run.prescan.patchtype[static_cast<std::size_t>(j)];
    cr.numbering = {d.patch_id, d.largest_id, 0};
    class_stage(cr, k);
    const int slot = run.tables.slot_of(k);
    if (slot >= 0)
      std::copy(cr.values.edge_row.begin(), cr.values.edge_row.end(),
                run.land_tables.edge.begin() + static_cast<std::ptrdiff_t>(slot) * side);
    d.npatch = cr.numbering.npatch;
    d.patch_id = cr.numbering.patch_id;
    d.largest_id = cr.numbering.largest_id;
    d.patches_done += d.npatch;
    std::vector<ReportRow>* row = nullptr;
    for (std::size_t i = 0; i < codes.size() && class_rows; ++i)
      if (codes[i] == k) row = &(*class_rows)[i];
    const ClassFigures figures =
        class_figures(class_context(run), {cr.values, cr.class_edges, d.npatch}, run.land,
                      run.land_tables, k, j, row != nullptr);
    if (row != nullptr) *row = figures.table_row();
  }
  std::swap(cr.scratch, run.scratch);
  std::swap(cr.values, run.values);
  land_edges(land_context(run));
  std::vector<ReportRow> rows = landscape_rows(land_context(run));
  if (run.params.pattern_on) {
    const auto pattern = landscape_pattern_rows(land_context(run));
    rows.insert(rows.end(), pattern.begin(), pattern.end());
  }
  return rows;
}

// The raster with every cell outside the window around (row, col) set to
// exterior background.
inline testkit::TextGrid masked(const testkit::TextGrid& g, const WindowShapeCells& shape, int row,
                                int col) {
  testkit::TextGrid m = g;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const int dr = r - row;
      const int dc = c - col;
      const bool in = dr >= -shape.radius && dr <= shape.radius &&
                      std::abs(dc) <= shape.half[static_cast<std::size_t>(dr + shape.radius)];
      if (!in) m.cells[static_cast<std::size_t>(r) * g.cols + c] = -999;
    }
  return m;
}

// The codes of an image as loaded by the reader.
inline std::vector<Cell> loaded_codes(RunState& run) {
  load_grid(run.grid, run.params, run.out);
  return run.grid.image;
}

}  // namespace zelmora::test
