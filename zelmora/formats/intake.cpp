#include "zelmora/formats/intake.h"

#include <cstdio>
#include <cstdlib>

#include "zelmora/support/fatal.h"

namespace zelmora {

CellIntake::CellIntake(int b, Landscape& land, std::FILE* out)
    : background_(b), land_(land), out_(out) {
  land_.class_min = 9999;
  land_.class_max = -9999;
  land_.has_border = false;
  land_.landscape_cells = 0;
}

void CellIntake::finish(const std::string& path) {
  if (reserved_ != 0) {
    fail(
        "\nERROR! Image %s holds the cell value %d, which is reserved"
        "\n  for marking cells; recode it before the analysis.\n",
        path.c_str(), reserved_);
  }
  land_.code_limit = max_abs_ + 1;
  land_.bg_kinds = 0;
  std::fprintf(out_, "\n");
  if (exterior_ > 0) {
    std::fprintf(out_, "\n... %lld cells of background exterior to the landscape found",
                 static_cast<long long>(exterior_));
    ++land_.bg_kinds;
  }
  if (interior_ > 0) {
    std::fprintf(out_, "\n... %lld cells of background interior to the landscape found",
                 static_cast<long long>(interior_));
    ++land_.bg_kinds;
  }
  if (exterior_ == 0 && interior_ == 0)
    std::fprintf(out_, "\n... landscape does not contain background");
}

}  // namespace zelmora
