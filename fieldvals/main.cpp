/*
 * Answers a version or help request before any table is opened, otherwise lists the fields'
 * values; each path returns through the standard output check.
 */
#include <cstdio>

#include "common/failure.h"
#include "common/standard_flags.h"
#include "fieldvals/fieldvals.h"

int main(int argc, char** argv) {
  using namespace fieldvals;
  if (console::standard_flag(argc, argv) == console::StandardFlag::version) {
    console::print_version(stdout, kProgram);
    return console::finish_standard_output(kProgram, 0, Status::stdout_failed);
  }
  if (console::help_requested(argc, argv)) {
    std::fputs(kUsage, stdout);
    return console::finish_standard_output(kProgram, 0, Status::stdout_failed);
  }
  const int status = run_fieldvals(std::vector<std::string>(argv + 1, argv + argc), stdout);
  // run_fieldvals ignores what fwrite returns, so lists lost to a full device turn into status 6
  // only here.
  return console::finish_standard_output(kProgram, status, Status::stdout_failed);
}
