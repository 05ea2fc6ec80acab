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
#include <memory>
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

// The part file at path written a zone at a time, for parts whose texts are
// larger than memory: what comes before the zones (head's fingerprint, part,
// zone count and reports; its zones are not looked at) at once, then
// entries zones, one by add each, in the order they are to be read, then
// commit: the file takes its name, whole. A writer gone before its commit
// leaves no file (an earlier one at path stays). Each throws ZoneError with
// a one-line message when it can not write.
//
// add is place and put in one. place gives a zone its entry's place, after
// those placed before (one call at a time, in the entries' order); put
// writes the entry there, and may run on several threads at once for
// entries placed apart, each whole before commit.
class PartFileWriter {
 public:
  PartFileWriter(const std::string& path, const PartContents& head, std::size_t entries);
  ~PartFileWriter();
  PartFileWriter(const PartFileWriter&) = delete;
  PartFileWriter& operator=(const PartFileWriter&) = delete;
  void add(const PartZone& zone);
  std::uint64_t place(const PartZone& zone);
  void put(const PartZone& zone, std::uint64_t at) const;
  void commit();

 private:
  struct Out;
  [[noreturn]] void failed(int error);
  std::string path_;
  std::unique_ptr<Out> out_;  // none once committed or failed
  std::size_t reports_;
  std::size_t left_;       // zones still to come
  std::uint64_t end_ = 0;  // where the next entry is placed
};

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

// The same merge a zone at a time, for runs whose texts are larger than
// memory: every part is checked whole when the merge is made (throwing
// ZoneError as merge_parts does), and each zone's texts are read from its
// part file only when next hands it over. The part files stay open until
// the merge goes, so that the bytes merged are those checked.
class PartReader;
class PartMerge {
 public:
  explicit PartMerge(const std::string& basename);
  ~PartMerge();
  PartMerge(const PartMerge&) = delete;
  PartMerge& operator=(const PartMerge&) = delete;

  const std::string& fingerprint() const { return head_.fingerprint; }
  const std::vector<PartReport>& reports() const { return head_.reports; }
  // The next zone in zone order with its texts; false after the last.
  bool next(PartZone& zone);

 private:
  struct Held;
  PartContents head_;  // part 1's, without zones
  std::vector<Held> held_;
  std::size_t next_ = 0;
  std::vector<std::unique_ptr<PartReader>> readers_;
};

}  // namespace zelmora::zones
