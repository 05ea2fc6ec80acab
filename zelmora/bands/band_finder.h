// The banded patch finder: the patches of a landscape read as bands of rows,
// one band after another, never the whole grid at once. The rows are
// labelled as runs of equal class code (the rows in flight split into row
// blocks on the run's threads), the runs joined within a block and then
// across the blocks' seams and the seam with the rows before by union-find
// on the runs that touch: at their sides, and at their corners where
// diagonals are on. Only the open fragments, those with a run in the last
// row labelled, are kept; a patch that can grow no more is handed on.
//
// A row is labelled once the rows the edge depth below it are read (at
// least one, for its south sides): a core cell is one whose every cell
// within the edge depth in side steps lies on the landscape and is of its
// class (the same cells as the core stage's layers from the edge find), so
// its rows above and below decide it. The core cells' runs are joined the
// same way, a second union-find beside the patches'; a core area that can
// grow no more counts one for its patch.
//
// Memory: the rows in flight (those read but not yet labelled, up to the
// edge depth plus a band, and the edge depth of rows above them: 2 bytes a
// cell; with an edge depth, 4 bytes a cell more for how far each cell's
// code reaches along its row), their runs and fragments while they are
// joined, and, per open fragment, its record (sizeof(BandPatch), 136 bytes
// on x86-64), 4 bytes of union-find, 16 bytes per code its sides face (the
// faces' vector, which may hold up to twice that) and 16 bytes per run of
// it in the last row labelled, with 24 bytes per open core area. A
// fragment is open only while it has a run in the last row labelled, so
// there are never more open fragments than cells in a row.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zelmora/bands/band_patch.h"
#include "zelmora/grid/grid.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// What the finder is told of the landscape: its width, the classes whose
// patches it finds (codes 0 and above, in the order the IDs take them), the
// neighbour rule and the edge depth in cells (0: every cell is core).
struct BandSettings {
  std::int32_t cols = 0;
  std::vector<Cell> classes;
  bool diag_on = true;
  std::int32_t edge_cells = 0;
};

// Where the finished patches go, one at a time on the caller's thread, in
// no fixed order (number_band_patches puts them in ID order).
using PatchSink = std::function<void(BandPatch&&)>;

// A run of equal class code along a row (or of core cells), with the
// fragment it belongs to.
struct BandRun {
  std::int32_t first = 0;  // first and last column
  std::int32_t last = 0;
  std::int32_t label = 0;  // its fragment
  Cell code = 0;
};

// Rows of the landscape held at once: rows first_row to first_row + count
// - 1, cols codes each after the cell intake (as a Landscape holds them).
struct HeldRows {
  const Cell* codes = nullptr;
  std::int64_t first_row = 0;
  std::int64_t count = 0;
  std::int32_t cols = 0;
  bool at_end = false;  // the landscape ends after the last row held
};

// What one row block leaves for the join: the patches wholly inside it,
// the fragments that reach its first or last row and the runs of those two
// rows labelled with them; the same for its core areas, each open one with
// its patch's fragment (an index into open).
struct BlockPatches {
  std::vector<BandPatch> closed;
  std::vector<BandPatch> open;
  std::vector<BandRun> top;
  std::vector<BandRun> bottom;
  std::vector<std::int32_t> core_patch;
  std::vector<BandRun> core_top;
  std::vector<BandRun> core_bottom;
};

// The rows [begin, end) of held, labelled and joined, with their patches'
// sums. held holds the edge depth of rows (at least one) above and below
// them, where the landscape has them.
BlockPatches find_block_patches(const HeldRows& held, std::int64_t begin, std::int64_t end,
                                const std::vector<std::uint8_t>& is_class, bool diag_on,
                                std::int32_t edge_cells);

class BandFinder {
 public:
  BandFinder(BandSettings settings, const Executor& executor, PatchSink sink);

  // The next band: rows whole rows of cols codes after the cell intake, the
  // first row following the last one given. The finder copies what it
  // keeps.
  void add_band(const Cell* codes, std::int64_t rows);
  // The landscape ends: the rows still held are labelled, their south sides
  // on the rim; every open patch is finished.
  void finish();

  std::int64_t rows_read() const { return held_first_ + held_rows_; }
  std::uint64_t patches_found() const { return found_; }
  // The most fragments open at once between labellings, and the most
  // records the join held at once (the open ones and those of the rows in
  // flight).
  std::size_t most_open() const { return most_open_; }
  std::size_t most_joined() const { return most_joined_; }

 private:
  void label_rows(std::int64_t begin, std::int64_t end, bool at_end);
  std::int32_t find(std::int32_t a);
  void unite(std::int32_t a, std::int32_t b);
  std::int32_t find_core(std::int32_t a);
  void join_rows(const std::vector<BandRun>& above, const std::vector<BandRun>& below, bool core);
  void emit(BandPatch&& p);

  BandSettings settings_;
  const Executor& executor_;
  PatchSink sink_;
  std::vector<std::uint8_t> is_class_;  // by code + 32768
  std::int32_t context_ = 1;            // rows wanted above and below a row labelled

  // The rows held: from held_first_, held_rows_ of them.
  std::vector<Cell> held_;
  std::int64_t held_first_ = 0;
  std::int64_t held_rows_ = 0;
  std::int64_t next_ = 0;  // the first row not yet labelled

  std::vector<BandPatch> open_;
  std::vector<std::int32_t> parent_;
  std::vector<BandRun> carried_;  // runs of the last row labelled, labels in open_
  std::vector<std::int32_t> core_parent_;
  std::vector<std::int32_t> core_patch_;  // each open core area's patch, in open_
  std::vector<BandRun> core_carried_;     // core runs of that row, labels in core_parent_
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

}  // namespace zelmora
