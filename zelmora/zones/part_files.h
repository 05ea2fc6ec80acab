// The part files of a zones run split across machines (--part I/N), and
// their merge (--merge BASENAME) into the reports one run over every zone
// writes.
//
// A part file holds, for one part: who made it (the run's fingerprint, so
// that parts of different runs are never joined), the reports the run
// writes (each by its name's suffix after the basename, ".patch",
// ".class.csv", ..., with the header a new file starts with and the text the
// run writes before its first zone), and each of the part's zones with the
// text it appends to every report. Merging appends, in zone order, every
// zone's texts to the reports, exactly as the one run would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelmora/zones/part_deal.h"

namespace zelmora::zones {

// One report of the run.
struct PartReport {
  std::string suffix;  // after the basename: ".patch", ".land.csv", ".full", ...
  std::string header;  // what a new (or replaced) file starts with; may be empty
  std::string lead;    // what the run appends before its first zone (the run block)
};

// One zone of a part: its place in the run's zone order (from 0), its
// identifier, and its text for each report (in the order of the reports).
// A part holds every zone dealt to it: one that wrote nothing (an empty or
// failed zone) with empty texts.
struct PartZone {
  std::size_t zone = 0;
  std::string id;
  std::vector<std::string> texts;
};

struct PartContents {
  // Names the run: the same on every part of one run and different for any
  // other (parameters, raster, zones); made by the caller.
  std::string fingerprint;
  Part part;
  std::size_t zone_count = 0;  // zones of the whole run, every part's
  std::vector<PartReport> reports;
  std::vector<PartZone> zones;  // this part's, in zone order
};

// The part file of part of the run on basename: BASENAME.part-I-of-N.
std::string part_path(const std::string& basename, Part part);

// Writes the part file at path whole or not at all (a temporary file renamed
// into place). Throws ZoneError with a one-line message when it can not.
void write_part(const std::string& path, const PartContents& contents);

// Reads the part file at path. Throws ZoneError naming it when it is
// missing, unreadable, not a part file, or cut short.
PartContents read_part(const std::string& path);

// Every part of the run on basename joined: the reports, and each zone's
// texts in zone order. Throws ZoneError naming the part when one is missing,
// belongs to another run (another fingerprint or count of parts), repeats a
// zone or leaves one out.
struct MergedRun {
  std::string fingerprint;
  std::vector<PartReport> reports;
  std::vector<PartZone> zones;  // all of them, in zone order
};
MergedRun merge_parts(const std::string& basename);

}  // namespace zelmora::zones
