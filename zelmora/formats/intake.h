// The cell intake rule shared by every image reader: recodes the two
// background values and records the class range, the border switch and the
// background kinds.
#pragma once

#include <cstdint>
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

 private:
  RunState& run_;
  int max_abs_ = 0;
  std::int64_t exterior_ = 0;
  std::int64_t interior_ = 0;
  int reserved_ = 0;  // first reserved code met, 0 when none
};

// True for the codes the stages write into the grid themselves.
bool is_reserved_code(int v);

}  // namespace zelmora
