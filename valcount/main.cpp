#include <cstdio>

#include "common/fatal.h"
#include "valcount/valcount.h"

int main(int argc, char** argv) {
  return console::exit_status_of([&] { valcount::run_valcount(argc, argv, stdout); });
}
