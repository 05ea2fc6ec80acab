#include "zelmora/formats/intake.h"

#include <cstdlib>

namespace zelmora {

bool is_reserved_code(int v) {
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

CellIntake::CellIntake(RunState& run) : run_(run) {
  run_.grid.class_min = 9999;
  run_.grid.class_max = -9999;
  run_.params.has_border = false;
  run_.grid.landscape_cells = 0;
}

Cell CellIntake::take(int v) {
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

void CellIntake::finish(const std::string& path) {
  if (reserved_ != 0) {
    std::fprintf(run_.out,
                 "\nERROR! Image %s holds the cell value %d, which is reserved"
                 "\n  for marking cells; recode it before the analysis.\n",
                 path.c_str(), reserved_);
    throw Fatal{};
  }
  run_.grid.code_limit = max_abs_ + 1;
  run_.grid.bg_kinds = 0;
  std::fprintf(run_.out, "\n");
  if (exterior_ > 0) {
    std::fprintf(run_.out, "\n... %lld cells of background exterior to the landscape found",
                 static_cast<long long>(exterior_));
    ++run_.grid.bg_kinds;
  }
  if (interior_ > 0) {
    std::fprintf(run_.out, "\n... %lld cells of background interior to the landscape found",
                 static_cast<long long>(interior_));
    ++run_.grid.bg_kinds;
  }
  if (exterior_ == 0 && interior_ == 0)
    std::fprintf(run_.out, "\n... landscape does not contain background");
}

}  // namespace zelmora
