// The interactive dialogue that fills the run parameters when zelmora gets no arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/params/run_params.h"

namespace zelmora {

// What reading the parameters takes: the record it fills, the --id-image
// name read before them (empty when not given), the stream its prompts and
// messages go to and the one the dialogue reads its answers from.
struct ParameterInput {
  RunParams& params;
  const std::string& id_image;
  std::FILE* out = stdout;
  std::FILE* in = stdin;
};

// Asks for every parameter on run.out, reading answers from run.in. Ends the
// run (Fatal) when standard input ends before the last answer.
void ask_parameters(const ParameterInput& run);

}  // namespace zelmora
