/*
 * Tallies cell sides as rows stream in, then turns the tallies into weighted lengths. Each row is
 * paired with the one before it, kept in last_, so bands may be cut at any row. They must arrive
 * top to bottom, with finish() called after the last to close the south rim. The two functions at
 * the end apply weights to the integer counts, so rounding does not build up while counting.
 */
#include "zelmora/bands/band_edges.h"

#include <algorithm>
#include <cstdlib>

namespace zelmora {
namespace {

bool takes_part(Cell v) { return v >= 0 || v == INTERIOR_BG; }

// The border pass's side of v facing w.
int border_side(Cell v, Cell w) {
  if (!takes_part(v)) return 0;
  if (v == INTERIOR_BG) return w != INTERIOR_BG ? 1 : 0;
  // A class cell facing INTERIOR_BG gives 0 here because the call with the cells swapped already
  // gives 1; pair() adds both directions.
  return w < 0 && w != INTERIOR_BG ? 1 : 0;
}

}  // namespace

BandEdgeCounter::BandEdgeCounter(std::int32_t cols, const ClassTables& tables, bool with_pairs)
    : cols_(cols), slots_(32768, -1), with_pairs_(with_pairs) {
  const int first = std::max(tables.matrix_min, 0);
  // Clamped to the codes slots_ can index; codes outside the tables keep -1 and are left out of
  // the class-pair counts.
  const int end = std::min(tables.matrix_min + tables.matrix_size, 32768);
  for (int code = first; code < end; ++code)
    slots_[static_cast<std::size_t>(code)] = tables.slot_of(code);
  side_ = static_cast<std::size_t>(std::max(tables.side(), 0));
  if (with_pairs_) counts_.pairs.assign(side_ * side_, 0);
  counts_.weighed.assign(side_ * side_, 0);
}

void BandEdgeCounter::rim(Cell s) {
  if (!takes_part(s)) return;
  ++counts_.boundary;
  ++counts_.faces;
  ++counts_.bw_sides;
  ++counts_.weighed_bw;
}

void BandEdgeCounter::side(Cell s, Cell b) {
  ++counts_.faces;
  const bool border = b < 0 && b > INTERIOR_BG;
  // A border cell carries its class negated: for s = 5, b = -5 is the same class and adds no edge
  // length, while b = -3 is another class.
  const bool other_class = b >= 0 || (border && b != -s);
  const bool background = b == EXTERIOR_BG || b == INTERIOR_BG;
  if (other_class) {
    if (s == INTERIOR_BG) {
      ++counts_.bw_sides;
    } else {
      ++counts_.unit_sides;
      ++counts_.adjacent;
    }
  } else if (background) {
    ++counts_.bw_sides;
  }
  if (s == INTERIOR_BG) {
    ++counts_.weighed_bw;
    return;
  }
  const std::int32_t i = slots_[static_cast<std::size_t>(s)];
  if (b >= 0 || border) {
    const std::int32_t j = slots_[static_cast<std::size_t>(std::abs(static_cast<int>(b)))];
    // Same-class border sides land on the diagonal here, though they never reach pairs.
    if (i >= 0 && j >= 0) ++counts_.weighed[static_cast<std::size_t>(i) * side_ + j];
  } else if (background) {
    ++counts_.weighed_bw;
  }
  if (other_class && with_pairs_) {
    const int ab = std::abs(static_cast<int>(b));
    const std::int32_t j = slots_[static_cast<std::size_t>(ab)];
    if (i >= 0 && j >= 0) {
      // With s = 5 and b = 3 the side goes to row slot(3), column slot(5), whichever cell came
      // first.
      if (s < ab)
        ++counts_.pairs[static_cast<std::size_t>(i) * side_ + j];
      else
        ++counts_.pairs[static_cast<std::size_t>(j) * side_ + i];
    }
  }
}

void BandEdgeCounter::pair(Cell a, Cell b) {
  counts_.boundary += border_side(a, b) + border_side(b, a);
  if (a == b) return;
  // A side between two cells that take part is counted from the first in
  // row-major order.
  if (takes_part(a))
    side(a, b);
  else if (takes_part(b))
    side(b, a);
}

void BandEdgeCounter::add_band(const Cell* codes, std::int64_t rows) {
  const auto cols = static_cast<std::size_t>(cols_);
  for (std::int64_t r = 0; r < rows; ++r) {
    const Cell* row = codes + static_cast<std::size_t>(r) * cols;
    if (!started_) {
      for (std::size_t c = 0; c < cols; ++c) rim(row[c]);
      started_ = true;
    } else {
      for (std::size_t c = 0; c < cols; ++c) pair(last_[c], row[c]);
    }
    if (cols > 0) {
      // In a one-column landscape both calls take the same cell, once for west and once for east,
      // so a lone class cell ends with four rim sides.
      rim(row[0]);
      rim(row[cols - 1]);
    }
    for (std::size_t c = 1; c < cols; ++c) pair(row[c - 1], row[c]);
    last_.assign(row, row + cols);
  }
}

const BandEdgeCounts& BandEdgeCounter::finish() {
  // The flag keeps a repeated call from adding the south rim twice.
  if (!finished_)
    for (const Cell v : last_) rim(v);
  finished_ = true;
  return counts_;
}

float band_edge_length(const BandEdgeCounts& c, float bound_wght) {
  return static_cast<float>(static_cast<double>(c.unit_sides) +
                            static_cast<double>(c.bw_sides) * static_cast<double>(bound_wght));
}

float band_land_contrast(const BandEdgeCounts& c, const ClassTables& tables, float bound_wght) {
  double sum = static_cast<double>(c.weighed_bw) * static_cast<double>(bound_wght);
  const std::size_t n = std::min(c.weighed.size(), tables.contrast.size());
  // Pairs without sides are skipped, so a non-finite contrast there cannot spoil the sum.
  for (std::size_t k = 0; k < n; ++k)
    if (c.weighed[k] != 0)
      sum += static_cast<double>(c.weighed[k]) * static_cast<double>(tables.contrast[k]);
  return static_cast<float>(sum);
}

}  // namespace zelmora
