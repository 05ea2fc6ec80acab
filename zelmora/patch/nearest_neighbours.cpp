#include "zelmora/patch/nearest_neighbours.h"

namespace zelmora {

void nearest_neighbours(RunState&) {}

}  // namespace zelmora
