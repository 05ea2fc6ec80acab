#include <cstdio>

#include "valcount/arguments.h"
#include "valcount/valcount.h"

int main(int argc, char** argv) {
  try {
    valcount::run_valcount(argc, argv, stdout);
  } catch (const valcount::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
