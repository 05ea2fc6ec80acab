#include <cstdio>

#include "gridprep/arguments.h"
#include "gridprep/gridprep.h"

int main(int argc, char** argv) {
  try {
    gridprep::run_gridprep(argc, argv, stdout);
  } catch (const gridprep::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
