#include "zelmora/patch/measure_patch.h"

namespace zelmora {

void measure_patch(RunState&, std::int32_t, int, std::int32_t) {}
void border_edges(RunState&, int) {}

}  // namespace zelmora
