#include "zelmora/support/weights.h"

namespace zelmora {

void read_weight(RunState&, const std::string&) {}

}  // namespace zelmora
