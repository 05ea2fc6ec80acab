// The banded patch finder: the patches of a landscape read as bands of rows,
// one band after another, never the whole grid at once. In each band the
// runs of equal class code along the rows are labelled and joined (the
// band's row blocks on the run's threads, then the blocks' seams), and the
// band's first row is joined with the last row of the band before by
// union-find on the runs that touch: at their sides, and at their corners
// where diagonals are on. Only the open fragments, those that reach the
// last row read, are kept; a patch that can grow no more is handed on.
//
// Memory: the band in flight (its codes, which the caller owns, and its
// runs and fragments while it is joined), the last row read (its codes, 2
// bytes a cell, its edge flags, 1 byte a cell) and, per open fragment,
// its record (sizeof(BandPatch), 120 bytes on x86-64), 4 bytes of
// union-find, 16 bytes per code its sides face (the faces' vector, which
// may hold up to twice that) and 16 bytes per run of it in the last row
// read. A fragment is open only while it has a run in the last row read,
// so there are never more open fragments than cells in a row.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zelmora/bands/band_patch.h"
#include "zelmora/grid/grid.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// What the finder is told of the landscape: its width, the classes whose
// patches it finds (codes 0 and above, in the order the IDs take them) and
// the neighbour rule.
struct BandSettings {
  std::int32_t cols = 0;
  std::vector<Cell> classes;
  bool diag_on = true;
};

// Where the finished patches go, one at a time on the caller's thread, in
// no fixed order (number_band_patches puts them in ID order).
using PatchSink = std::function<void(BandPatch&&)>;

// A run of equal class code along a row, with the fragment it belongs to.
struct BandRun {
  std::int32_t first = 0;  // first and last column
  std::int32_t last = 0;
  std::int32_t label = 0;  // its fragment
  Cell code = 0;
};

// What one row block of a band leaves for the join: the patches wholly
// inside it, the fragments that reach its first or last row, and the runs
// of those two rows labelled with them.
struct BlockPatches {
  std::vector<BandPatch> closed;
  std::vector<BandPatch> open;
  std::vector<BandRun> top;
  std::vector<BandRun> bottom;
  // For the band's last row: whether each cell is already an edge cell by
  // its sides to the west, east and north (its south is the next band's).
  std::vector<std::uint8_t> last_edge;
};

class BandFinder {
 public:
  BandFinder(BandSettings settings, const Executor& executor, PatchSink sink);

  // The next band: rows whole rows of cols codes after the cell intake (as
  // a Landscape holds them), the first row following the last one given.
  void add_band(const Cell* codes, std::int64_t rows);
  // The landscape ends: the last row's south sides lie on the rim; every
  // open patch is finished.
  void finish();

  std::int64_t rows_read() const { return rows_read_; }
  std::uint64_t patches_found() const { return found_; }
  // Fragments open after the last band (bounded by the row's width).
  std::size_t open_fragments() const { return open_.size(); }
  // The most fragments open at once between bands, and the most records the
  // join held at once (the open ones and those of the band in flight).
  std::size_t most_open() const { return most_open_; }
  std::size_t most_joined() const { return most_joined_; }

 private:
  std::int32_t find(std::int32_t a);
  void unite(std::int32_t a, std::int32_t b);
  void join_rows(const std::vector<BandRun>& above, const std::vector<BandRun>& below);
  void emit(BandPatch&& p);

  BandSettings settings_;
  const Executor& executor_;
  PatchSink sink_;
  std::vector<std::uint8_t> is_class_;  // by code + 32768

  std::vector<BandPatch> open_;
  std::vector<std::int32_t> parent_;
  std::vector<BandRun> carried_;  // runs of the last row read, labels in open_
  std::vector<Cell> carried_codes_;
  std::vector<std::uint8_t> carried_edge_;
  std::vector<BlockPatches> blocks_;
  std::int64_t rows_read_ = 0;
  std::uint64_t found_ = 0;
  std::size_t most_open_ = 0;
  std::size_t most_joined_ = 0;
};

// Fills band with the next band of whole rows (cols codes each) and returns
// how many rows it gave, 0 at the end of the landscape.
using BandSource = std::function<std::int64_t(std::vector<Cell>& band)>;

// Every patch of the landscape the source gives, band after band, handed to
// sink; returns how many.
std::uint64_t find_band_patches(const BandSource& source, const BandSettings& settings,
                                const Executor& executor, const PatchSink& sink);

// The row block [begin, end) of a band of band_rows rows (codes from its
// first row), the row above the band (nullptr on the landscape's first
// row) and the band's first row's number in the landscape: its runs
// labelled and joined, its patches' sums. Rows before end - 1 take their
// south sides from the band; the band's last row leaves them to the next.
BlockPatches find_block_patches(const Cell* band, std::int64_t band_rows, std::int32_t cols,
                                std::int64_t begin, std::int64_t end, const Cell* above,
                                std::int64_t first_row, const std::vector<std::uint8_t>& is_class,
                                bool diag_on);

}  // namespace zelmora
