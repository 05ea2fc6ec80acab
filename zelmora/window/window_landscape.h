// One window of an index surface as a landscape of its own: the cells inside
// the window keep their codes, every other cell is exterior background, and
// the usual stages measure it. The figures are those a run on such a masked
// copy of the raster reports in its landscape row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/reports/report_rows.h"

namespace zelmora {

// The cells of a window around its centre: offsets (dr, dc) in row order,
// each row's columns ascending.
struct WindowShapeCells {
  int radius = 0;  // r, in cells
  bool circle = false;
  // Per row offset dr = -r..r, the half width of the row: the row holds the
  // columns dc = -half..half.
  std::vector<int> half;
};

// r = R / cell size rounded down, at most limit; a square of side 2r + 1
// cells, or the cells whose centres lie within R of the centre cell's.
WindowShapeCells window_cells(double radius_m, float cellsize, bool circle, int limit = 32767);

// The loaded raster (codes as read, before any background verification) and
// the run's parameters and tables, shared read-only by every worker.
struct WindowSource {
  const RunParams* params = nullptr;
  const ClassTables* tables = nullptr;
  const std::vector<Cell>* codes = nullptr;  // rows x cols, as loaded
  int rows = 0;
  int cols = 0;
};

// The working record of one worker, kept between windows so that its
// arrays are allocated once.
class WindowLandscape {
 public:
  // out takes the stages' messages (a sink: nobody reads them). Without
  // neighbours the nearest-neighbour and proximity stages are left out: their
  // figures (MNN, NNSD, NNCV, MPI) are then absent, every other is the same.
  // The class rows of class_codes (codes of the raster) are kept as well.
  // With pattern, the rows hold the pattern figures of the CSV tables after
  // the text reports' (the class stage gathers their sums).
  WindowLandscape(const WindowSource& source, std::FILE* out, bool neighbours = true,
                  std::vector<int> class_codes = {}, bool pattern = false);

  // The landscape row of the window of shape around (row, col), whose cell
  // must be a class cell. The rows are those of landscape_rows, then with
  // pattern those of landscape_pattern_rows.
  std::vector<ReportRow> figures(const WindowShapeCells& shape, int row, int col);

  // The class row of class_codes[i] in the last window, as class_statistics
  // gives it; empty when the window holds no cell of that class (a run on it
  // writes no such row).
  const std::vector<ReportRow>& class_figures(std::size_t i) const { return class_rows_.at(i); }

 private:
  // Renumbers the codes marked in seen_ into map_ (clearing seen_); false
  // when they keep their numbers.
  bool map_codes();
  // The contrast weights of the renumbered codes.
  void map_weights(bool mapped);
  // The class stage of every class of the window's landscape on one class
  // record, each class's figures folded into the landscape's sums, the kept
  // classes' rows into class_rows_.
  void measure_classes();

  const WindowSource& source_;
  RunState run_;
  std::vector<std::uint8_t> seen_;  // per code of the raster: in the window
  std::vector<Cell> map_;           // per code: its number in the window
  std::vector<int> present_;        // the window's codes, ascending
  std::vector<int> class_codes_;
  std::vector<std::vector<ReportRow>> class_rows_;
};

}  // namespace zelmora
