#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/failure.h"
#include "common/standard_flags.h"
#include "pixkeep/pixkeep_form.h"

int main(int argc, char** argv) {
  switch (console::standard_flag(argc, argv)) {
    case console::StandardFlag::help: {
      // -h is --help: the usage, and its failure, as --help has them.
      const char* help[] = {argv[0], "--help", nullptr};
      return pixkeep::run_pixkeep(2, help);
    }
    case console::StandardFlag::version:
      console::print_version(stdout, pixkeep::kProgram);
      if (std::fflush(stdout) == 0) return 0;
      console::say_failure(pixkeep::kProgram, std::string("can not write to standard output: ") +
                                                  std::strerror(errno));
      return static_cast<int>(pixkeep::PixkeepStatus::usage_unwritten);
    case console::StandardFlag::none:
      break;
  }
  return pixkeep::run_pixkeep(argc, argv);
}
