// The class loop: each class's patches found and measured, then its class
// stages, one class after another or on several workers at once, the
// results taken into the run in class order.
#pragma once

#include <functional>
#include <optional>

#include "zelmora/driver/run.h"
#include "zelmora/indices/landscape_statistics.h"

namespace zelmora {

// Told of each class as the loop takes it, in class order (its code): the
// run's "class: k" lines, or whatever a caller makes of them.
using ClassProgress = std::function<void(int code)>;

// The run's own progress: "\nclass: k" on its message stream, at once.
ClassProgress class_lines(std::FILE* out);

// The class loop on one thread: each class's stage on one class record (the
// run's scratch and patch values), its results taken into the run in turn.
void serial_classes(RunState& run, const ClassProgress& progress);

// How many class workers to run for threads: one per class at most, and no
// more than half the free memory holds beside the run.
int class_workers(const RunState& run, int threads);

// The class loop over several threads; the landscape's edge sums and
// contagion, when the workers counted them on the way.
void parallel_classes(RunState& run, const ClassProgress& progress, int threads, int workers_wanted,
                      std::optional<LandEdgeSums>& land, std::optional<float>& contagion);

}  // namespace zelmora
