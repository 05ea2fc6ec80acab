// The main sequence of a zelmora run.
#pragma once

#include <cstdint>

#include "zelmora/driver/run.h"

namespace zelmora {

// Runs zelmora with its command line; returns the process exit status (0, or
// the status of the fatal error that ended the run after its message).
int run_zelmora(RunState& run, int argc, char** argv);

// Prints the banner.
void print_banner(RunState& run);

// The analysis after preparation: boundary pass, class loop, landscape
// stages, ID image and clean-up.
void drive_run(RunState& run);

// Sides between the landscape (class and interior-background cells) and what
// lies outside it, and between interior background and class cells, on the
// grid as it stands.
std::int32_t boundary_pass(const RunState& run);

// Finds, numbers and measures every patch of class k on a freshly restored
// grid: the part of a class's turn before its class stages.
void scan_class(RunState& run, int k);

// Advances the running patch ID, wrapping at 32767 with its messages.
void advance_patch_id(RunState& run);

}  // namespace zelmora
