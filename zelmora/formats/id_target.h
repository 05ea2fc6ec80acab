// What an ID image writer is given: the landscape's size and format, the
// facts of its file's header, where the run's output files are opened, the
// stream its messages go to and the run's threads.
#pragma once

#include <cstdio>

#include "zelmora/grid/format_facts.h"
#include "zelmora/params/run_params.h"

namespace zelmora {

class Executor;
class RunOutputs;

struct IdImageTarget {
  const RunParams& params;
  const FormatFacts& facts;
  // The run's output files (the ID image is written under its temporary
  // name); none for a writer called on its own, which writes the file
  // under its name.
  RunOutputs* outputs = nullptr;
  std::FILE* out = stdout;
  const Executor* executor = nullptr;  // none: one thread
};

}  // namespace zelmora
