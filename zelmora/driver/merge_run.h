// zelmora --merge BASENAME: the part files of a zones run split across
// machines (--part I/N) joined into the reports one run over every zone
// writes.
#pragma once

namespace zelmora {
struct RunState;
}

namespace zelmora::zones {

// Joins the parts of the run on the basename run.options.merge: each
// report (BASENAME + its suffix) gets its header when new (or replaced with
// --overwrite), the run's lead and every zone's text in zone order, all
// under the basename's lock and in one step at the end, so that a merge that
// fails adds nothing. Throws Fatal for a missing or foreign part and for a
// report that can not be written.
void merge_run(RunState& run);

}  // namespace zelmora::zones
