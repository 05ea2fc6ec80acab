// The patches of square windows sliding along a row of windows, counted
// without labelling each window anew. A window's patches are those of its
// own cells: a patch of the raster cut by the window's edge into pieces
// counts as its pieces.
//
// The band of raster rows a row of windows covers is cut into blocks of
// columns as wide as the window, so that a window is the end of one block
// and the start of the next. The cells of a block are joined column by
// column from its right end leftwards, the state kept for every column it
// may start at; those of the next block from its left end rightwards as the
// window slides. A window then joins the two parts along the seam between
// the blocks: the cost of a window grows with the runs on the seam, that of
// a row of windows with its band's cells, not with the window's cells.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "zelmora/grid/grid.h"

namespace zelmora {

// What the counts of a window's patches are.
struct WindowPatchCounts {
  std::int32_t patches = 0;
  std::int32_t largest = 0;   // cells of the largest patch
  std::int64_t cells_sq = 0;  // sum of the patches' cells squared
};

// Per cell of a raster of at most 32767 rows, the last row of its run of
// one code down its column: made once, read by every row of windows.
std::vector<std::int16_t> column_run_ends(const std::vector<Cell>& codes, int rows, int cols);

class SlidingPatches {
 public:
  // Patches of the class cells (0 and above) of codes, a rows x cols raster,
  // joined by their sides, and by their corners too with diag; run_ends
  // from column_run_ends.
  SlidingPatches(const std::vector<Cell>& codes, const std::vector<std::int16_t>& run_ends,
                 int rows, int cols, bool diag);

  // Starts the row of windows of raster rows y0 .. y1 and of 2r + 1 columns;
  // with only 0 or above, of the cells of class only alone.
  void start(int y0, int y1, int r, int only = -1);

  // The patches of the window of columns x - r .. x + r (cut to the raster)
  // and the row's raster rows; x never less than at the call before since
  // start.
  WindowPatchCounts window(int x);

 private:
  // A run of one code down a column of the band.
  struct DownRun {
    std::int32_t first, last;  // band rows
    Cell code;
  };
  // The cells of one block joined so far: a union-find over the block's
  // cells (column-major, band rows fastest).
  struct Part {
    std::int64_t block = 0;  // its first column is block * width
    std::vector<std::int32_t> parent, size;
    // The column joined last (-1: none), its first cell at prev_at.
    std::int64_t prev_column = -1;
    std::int32_t prev_at = 0;
    std::int32_t patches = 0, largest = 0;
    std::int64_t cells_sq = 0;
    std::vector<DownRun> seams;
  };
  std::int32_t find(Part& p, std::int32_t i) const;
  // The runs of one code down the band in column (none outside the raster),
  // found once per row of windows.
  struct ColumnRuns {
    std::int32_t first, count;  // in band_runs_; first -1: not found yet
  };
  ColumnRuns runs_of(std::int64_t column);
  // Adds column offset o of part p's block, beside the one added before.
  void add_column(Part& p, int o);
  // Makes left_ the block's parts from each of its columns to its right end.
  void build_left(std::int64_t block);

  const std::vector<Cell>& codes_;
  const std::vector<std::int16_t>& run_ends_;
  const int rows_, cols_;
  const bool diag_;
  int y0_ = 0, height_ = 0, width_ = 1, only_ = -1;

  Part left_, right_;
  // The runs of the band's columns, each column's together.
  std::vector<DownRun> band_runs_;
  std::vector<ColumnRuns> column_runs_;
  bool left_made_ = false, right_made_ = false;
  int right_columns_ = 0;  // columns of right_'s block joined
  // Per column offset of left_'s block: its counts from there to the
  // block's end, and its seam runs' sets and their cells.
  std::vector<std::int32_t> left_patches_, left_largest_;
  std::vector<std::int64_t> left_cells_sq_;
  std::vector<std::int32_t> left_seam_set_, left_seam_size_;
  // The seam pairs of runs that touch across it (left run, right run).
  std::vector<std::pair<std::int32_t, std::int32_t>> touching_;
  std::int64_t touching_of_ = -1;  // the left block they are of
  // A window's union-find over the seam's sets.
  std::vector<std::int32_t> stamp_, local_;
  std::vector<std::int32_t> node_parent_, node_size_, left_node_, right_node_;
  std::int32_t stamp_now_ = 0;
};

}  // namespace zelmora
