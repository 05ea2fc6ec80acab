#include <cstdio>

#include "common/fatal.h"
#include "gridprep/gridprep.h"

int main(int argc, char** argv) {
  return console::exit_status_of([&] { gridprep::run_gridprep(argc, argv, stdout); });
}
