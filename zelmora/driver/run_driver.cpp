#include "zelmora/driver/run_driver.h"

namespace zelmora {

int run_zelmora(RunState& run, int, char**) {
  std::fprintf(run.out, "\n\n\t\t            ZELMORA 2.0");
  std::fprintf(run.out, "\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION");
  std::fprintf(run.out, " INDICES \n\n");
  return 0;
}

}  // namespace zelmora
