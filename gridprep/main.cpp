/*
 * Runs gridprep on standard output and lets main_status turn the outcome into the exit status.
 */
#include <cstdio>

#include "common/fatal.h"
#include "gridprep/arguments.h"
#include "gridprep/gridprep.h"

int main(int argc, char** argv) {
  return console::main_status(gridprep::kProgram, gridprep::Status::stdout_failed,
                              [&] { gridprep::run_gridprep(argc, argv, stdout); });
}
