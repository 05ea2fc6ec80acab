#include <cstdio>

#include "common/failure.h"
#include "common/fatal.h"
#include "valcount/arguments.h"
#include "valcount/valcount.h"

int main(int argc, char** argv) {
  const int status = console::exit_status_of(valcount::kProgram,
                                             [&] { valcount::run_valcount(argc, argv, stdout); });
  return console::finish_standard_output(valcount::kProgram, status,
                                         valcount::status::stdout_failed);
}
