/*
 * Runs the tally onto standard output and turns its outcome into the exit status.
 */
#include <cstdio>

#include "common/fatal.h"
#include "valcount/arguments.h"
#include "valcount/valcount.h"

int main(int argc, char** argv) {
  return console::main_status(valcount::kProgram, valcount::Status::stdout_failed,
                              [&] { valcount::run_valcount(argc, argv, stdout); });
}
