// A run over many landscapes: the zones of a vector layer or of a zone
// raster (--zones), the tiles of a raster (--tiles), or the landscapes of a
// list (--batch). Each is analysed as a run of its own with the run's
// parameters; their rows go to the run's reports in order, one report step
// at the end, as one run's rows do.
#pragma once

#include <cstdint>
#include <string>

#include "zelmora/driver/run.h"

namespace zelmora {

// Whether the options make the run one over many landscapes.
bool runs_many(const RunOptions& options);

// The run over the zones, tiles or list, once the parameters are parsed.
// Its reports are started and its rows staged in run.outputs (committed by
// the caller); a part run (--part) writes only its part file. Returns the
// run's status: failed when any zone or landscape failed (their rows are
// left out, those of the rest are kept). A failure of the whole run comes
// as Fatal.
int run_many(RunState& run);

// The file name (in BASENAME.ID/) of a zone's ID image, without ".tif":
// the identifier with every byte other than a letter, a digit, '-', '_' and
// a '.' not in front written as %XX (hexadecimal, upper case), so that no
// identifier leaves the folder or meets another's name; an empty one is
// "%". A name beyond 200 bytes keeps its first 183 and "~" and 16
// hexadecimal digits of a hash of the whole.
std::string zone_file_name(const std::string& id);

}  // namespace zelmora
