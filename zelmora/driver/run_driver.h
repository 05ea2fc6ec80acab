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

}  // namespace zelmora
