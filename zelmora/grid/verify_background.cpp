/*
 * An empty operation: calling it changes neither codes nor marks.
 */
#include "zelmora/grid/verify_background.h"

namespace zelmora {

void verify_background(RunState&) {}

}  // namespace zelmora
