// The landscape's local side counts taken band by band: the border pass's
// sides (between the landscape and what lies outside it, and between
// interior background and class cells) and the landscape's edge sums by
// class pair. Each side joins two cells of one row or of two rows in a row,
// so a band and the last row of the band before it count every side once.
#pragma once

#include <cstdint>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

// The counts, in whole sides. The landscape's edge sums count each side of
// a class or interior-background cell that faces another code once (a side
// between two such cells from the upper or left one), and one on the rim.
// The in-memory pass adds the weighted edge length and the contrast-weighted
// edge side by side in its visiting order in 32-bit floats; here they are
// kept as the counts of each weight, weighed and rounded once
// (band_edge_length, band_land_contrast): the same float wherever every
// partial sum is exact (whole or halved weights on a landscape of fewer than
// 2^24 sides), else possibly a few units in the last place apart.
struct BandEdgeCounts {
  std::int64_t boundary = 0;    // the border pass's sides
  std::int64_t faces = 0;       // faces_all
  std::int64_t unit_sides = 0;  // sides adding 1 to the weighted edge length
  std::int64_t bw_sides = 0;    // sides adding bound_wght to it
  std::int64_t adjacent = 0;    // edge_adj: class sides facing another class
  // The class-pair edge counts, side() x side() as the landscape's edge
  // table keeps them (each pair in the row of the smaller code); empty
  // without pairs.
  std::vector<std::int64_t> pairs;
  // Sides weighed contrast(i, j): i the slot of the cell counted from, j
  // that of the class it faces (its own among border cells); side() x
  // side(). And the sides weighed bound_wght.
  std::vector<std::int64_t> weighed;
  std::int64_t weighed_bw = 0;
};

class BandEdgeCounter {
 public:
  // A landscape cols cells wide, its classes' slots from tables; the pair
  // counts only with_pairs.
  BandEdgeCounter(std::int32_t cols, const ClassTables& tables, bool with_pairs);

  // The next band of rows (rows x cols codes as the class stage reads
  // them), from the row after the last one given.
  void add_band(const Cell* codes, std::int64_t rows);
  // The landscape ends after the last band: its last row's south rim.
  const BandEdgeCounts& finish();

 private:
  void side(Cell s, Cell b);  // a side of s facing b, counted from s
  void rim(Cell s);
  void pair(Cell a, Cell b);  // a side between a (up or left) and b

  std::int32_t cols_;
  std::vector<std::int32_t> slots_;  // by class code, -1 outside the tables
  std::size_t side_ = 0;
  bool with_pairs_;
  BandEdgeCounts counts_;
  std::vector<Cell> last_;  // the last row given
  bool started_ = false;
  bool finished_ = false;
};

// The weighted edge length behind Total Edge and the landscape's
// contrast-weighted edge from the counts, each rounded once to 32 bits.
float band_edge_length(const BandEdgeCounts& c, float bound_wght);
float band_land_contrast(const BandEdgeCounts& c, const ClassTables& tables, float bound_wght);

}  // namespace zelmora
