#include "zelmora/params/dialogue.h"

namespace zelmora {

void ask_parameters(RunState& run) {
  std::fprintf(run.out, "\nERROR! The interactive dialogue is not available yet.\n");
  throw Fatal{};
}

}  // namespace zelmora
