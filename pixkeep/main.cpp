#include <cstdio>

#include "common/standard_flags.h"
#include "pixkeep/pixkeep_form.h"

int main(int argc, char** argv) {
  switch (console::standard_flag(argc, argv)) {
    case console::StandardFlag::help:
      std::fputs(pixkeep::kUsage, stdout);
      break;
    case console::StandardFlag::version:
      console::print_version(stdout, pixkeep::kProgram);
      break;
    case console::StandardFlag::none:
      return pixkeep::run_pixkeep(argc, argv);
  }
  return std::fflush(stdout) == 0 ? 0 : static_cast<int>(pixkeep::PixkeepStatus::usage_unwritten);
}
