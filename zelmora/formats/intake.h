// The cell intake rule shared by every image reader: recodes the two
// background values and records the class range, the border switch and the
// background kinds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zelmora/driver/run.h"

namespace zelmora {

class CellIntake {
 public:
  // Resets the reader's side results in run.
  explicit CellIntake(RunState& run);

  // Takes one cell value as read from the file and returns the code to store.
  Cell take(int v);

  // Closes the intake after the last cell: sets code_limit and bg_kinds and
  // prints the background counts. Refuses (Fatal) an image that held a
  // reserved cell code, naming path.
  void finish(const std::string& path);

  // What the cells taken so far held: the largest absolute value other than
  // the background values, the first reserved mark (0 for none), and how many
  // were exterior background.
  int max_abs() const { return max_abs_; }
  int reserved() const { return reserved_; }
  std::int64_t exterior() const { return exterior_; }

 private:
  RunState& run_;
  int max_abs_ = 0;
  std::int64_t exterior_ = 0;
  std::int64_t interior_ = 0;
  int reserved_ = 0;  // first reserved code met, 0 when none
};

// True for the codes the stages write into the grid themselves; they all lie
// in -999..-777.
inline bool is_reserved_code(int v) {
  if (v < EXTERIOR_BG || v > VISITED) return false;
  switch (v) {
    case INTERIOR_BG:
    case EXTERIOR_BG:
    case VISITED:
    case TO_INTERIOR:
    case TO_EXTERIOR:
    case EDGE_MARK:
    case INNER_MARK:
    case COUNTED:
      return true;
    default:
      return false;
  }
}

// Inline: every reader calls it once a cell.
inline Cell CellIntake::take(int v) {
  const int b = run_.params.background;
  if (v != b && v != -b) {
    if (v < 0) run_.params.has_border = true;
    if (v >= 0 && v < run_.grid.class_min) run_.grid.class_min = v;
    if (v > run_.grid.class_max) run_.grid.class_max = v;
    if (v >= 0) ++run_.grid.landscape_cells;
    int a = std::abs(v);
    if (a > max_abs_) max_abs_ = a;
    if (reserved_ == 0 && is_reserved_code(v)) reserved_ = v;
  }
  if (v == -b) {
    ++exterior_;
    return EXTERIOR_BG;
  }
  if (v == b) {
    ++interior_;
    return INTERIOR_BG;
  }
  return static_cast<Cell>(v);
}

}  // namespace zelmora
