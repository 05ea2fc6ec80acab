// The run record: everything one run of zelmora reads and writes, handed to
// every stage by reference.
#pragma once

#include <cstdio>

#include "zelmora/driver/driver_state.h"
#include "zelmora/formats/id_target.h"
#include "zelmora/grid/grid.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/land_accum.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/dialogue.h"
#include "zelmora/params/options.h"
#include "zelmora/params/run_params.h"
#include "zelmora/patch/class_edges.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/patch_arrays.h"
#include "zelmora/patch/verify_background.h"
#include "zelmora/support/class_tables.h"
#include "zelmora/support/fatal.h"

namespace zelmora {

class Executor;
struct SpareThreads;
class RunOutputs;

struct RunState {
  std::FILE* out = stdout;  // where messages and progress go
  std::FILE* in = stdin;    // where the dialogue reads its answers
  std::FILE* err = stderr;  // where a failed run's one-line summary goes
  // Under --quiet, where warnings and a failure's message go (standard
  // output) while out takes nothing; none otherwise.
  std::FILE* warnings = nullptr;
  // The run's threads, made once from --threads by the driver; none for a
  // stage run alone, which then takes one thread (run_executor).
  const Executor* executor = nullptr;

  RunOptions options;
  RunParams params;
  Grid grid;
  ClassTables tables;
  // The patch arrays, sized once before the class loop: the pre-scan's
  // lists, the serial class loop's scratch and patch values (lent to its
  // class record) and the landscape's tables the class loop fills.
  PrescanLists prescan;
  ClassScratch scratch;
  PatchValues values;
  LandTables land_tables;
  ClassEdges class_edges;
  LandAccum land;
  DriverState driver;
  // Threads the class loop leaves spare, which a large class may borrow to
  // be measured in parts; none without.
  SpareThreads* spare = nullptr;
  // The run's output files, opened before the class loop and completed at
  // its end; none for a stage run on its own, whose reports are appended to
  // at once.
  RunOutputs* outputs = nullptr;
};

// Releases the run's patch arrays.
inline void release_patch_arrays(RunState& run) {
  run.prescan = PrescanLists{};
  run.scratch = ClassScratch{};
  run.values = PatchValues{};
  run.land_tables = LandTables{};
}

// What the class indices read of the run beside each class's values.
inline ClassContext class_context(const RunState& run) {
  return {run.params,
          run.tables,
          run.prescan.num_codes,
          run.grid.landscape_cells,
          run.driver.boundary_edges,
          run.land_tables.edge};
}

// What reading the run's parameters takes of the run.
inline ParameterInput parameter_input(RunState& run) {
  return {run.params, run.options.id_image, run.out, run.in};
}

// What the pre-scan and the sizing of the patch arrays read and fill of the
// run.
inline PrescanContext prescan_context(RunState& run) {
  return {run.params, run.grid,        run.tables, run.prescan, run.scratch,
          run.values, run.land_tables, run.out,    run.executor};
}

// What the background check reads and changes of the run.
inline BackgroundCheck background_check(RunState& run) {
  return {run.grid, run.params, run.scratch, run.prescan.max_patch_size, run.out, run.warnings};
}

// What the landscape stage reads and fills of the run.
inline LandContext land_context(RunState& run) {
  return {run.params,      run.tables,  run.prescan, run.land_tables,
          run.class_edges, run.land,    run.grid,    run.driver.patches_done,
          run.out,         run.executor};
}

// The run's executor, or one of a single thread where it has none.
const Executor& run_executor(const RunState& run);

// What the run's ID image writers are given: its landscape's size, format
// and header facts, its outputs, its message stream and its threads.
inline IdImageTarget id_image_target(const RunState& run) {
  return {run.params, run.grid.facts, run.outputs, run.out, run.executor};
}

}  // namespace zelmora
