// The main sequence of a zelmora run.
#pragma once

#include "zelmora/driver/run.h"

namespace zelmora {

// Runs zelmora with its command line; returns the process exit status.
// Fatal errors end the run with their status after their message.
int run_zelmora(RunState& run, int argc, char** argv);

}  // namespace zelmora
