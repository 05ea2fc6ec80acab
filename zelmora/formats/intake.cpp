/*
 * Sets up and closes the pass over an image's cells: the constructor resets the landscape's
 * findings, the inline take calls update them, and finish publishes the totals and reports
 * background through say_of_read.
 */
#include "zelmora/formats/intake.h"

#include <cstdio>
#include <cstdlib>

#include "zelmora/support/fatal.h"
#include "zelmora/support/format_text.h"

namespace zelmora {

void say_of_read(Landscape& land, std::FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
  land.said += text;
}

void warn_of_read(Landscape& land, const std::string& text) {
  std::fputs(text.c_str(), stderr);
  land.warned += text;
}

CellIntake::CellIntake(int b, Landscape& land, std::FILE* out)
    : background_(b), land_(land), out_(out) {
  // The range starts crossed so that kept cells can narrow it; an image of background alone leaves
  // it crossed.
  land_.class_min = 9999;
  land_.class_max = -9999;
  land_.has_border = false;
  land_.landscape_cells = 0;
  // Text kept before this point is dropped, so messages meant to last must follow construction.
  land_.said.clear();
  land_.warned.clear();
}

void CellIntake::finish(const std::string& path) {
  if (reserved_ != 0) {
    fail(
        "\nERROR! Image %s holds the cell value %d, which is reserved"
        "\n  for marking cells; recode it before the analysis.\n",
        path.c_str(), reserved_);
  }
  // One past the largest absolute non-background value: codes -7 to 5 give 8, background alone
  // gives 1.
  land_.code_limit = max_abs_ + 1;
  // Ends at 0, 1 or 2; with background value 0 every such cell counts as exterior, so at most 1.
  land_.bg_kinds = 0;
  land_.exterior_cells = exterior_;
  land_.interior_cells = interior_;
  std::string text = "\n";
  if (exterior_ > 0) {
    text += format_text("\n... %lld cells of background exterior to the landscape found",
                        static_cast<long long>(exterior_));
    ++land_.bg_kinds;
  }
  if (interior_ > 0) {
    text += format_text("\n... %lld cells of background interior to the landscape found",
                        static_cast<long long>(interior_));
    ++land_.bg_kinds;
  }
  if (exterior_ == 0 && interior_ == 0) text += "\n... landscape does not contain background";
  say_of_read(land_, out_, text);
}

}  // namespace zelmora
