#include <cstdio>

#include "common/failure.h"
#include "common/fatal.h"
#include "gridprep/arguments.h"
#include "gridprep/gridprep.h"

int main(int argc, char** argv) {
  const int status = console::exit_status_of(gridprep::kProgram,
                                             [&] { gridprep::run_gridprep(argc, argv, stdout); });
  return console::finish_standard_output(gridprep::kProgram, status,
                                         gridprep::status::stdout_failed);
}
