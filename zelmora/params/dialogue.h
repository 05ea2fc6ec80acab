// The interactive dialogue that fills the run parameters when zelmora gets no arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

// Asks for every parameter on run.out, reading answers from run.in. Ends the
// run (Fatal) when standard input ends before the last answer.
void ask_parameters(RunState& run);

}  // namespace zelmora
