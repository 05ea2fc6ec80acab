#include "zelmora/formats/intake.h"

#include <cstdlib>

namespace zelmora {

CellIntake::CellIntake(RunState& run) : run_(run) {
  run_.grid.class_min = 9999;
  run_.grid.class_max = -9999;
  run_.params.has_border = false;
  run_.grid.landscape_cells = 0;
}

void CellIntake::finish(const std::string& path) {
  if (reserved_ != 0) {
    fail(
        "\nERROR! Image %s holds the cell value %d, which is reserved"
        "\n  for marking cells; recode it before the analysis.\n",
        path.c_str(), reserved_);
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
