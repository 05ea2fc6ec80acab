// The part of a class's turn before its class stages: its patches found,
// numbered and measured.
#pragma once

#include "zelmora/driver/run.h"

namespace zelmora {

// Finds, numbers and measures every patch of class k on a freshly restored
// grid: the part of a class's turn before its class stages.
void scan_class(RunState& run, int k);

// Advances the running patch ID, wrapping at 32767 with its messages.
void advance_patch_id(RunState& run);

}  // namespace zelmora
