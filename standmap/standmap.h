// Stand identifiers to classes: a raster of stand identifiers becomes a
// 16-bit class raster through the stand table read from the stand data file.
// One design for two identifier widths: standmap16 reads unsigned 16-bit
// identifiers, standmap32 signed 32-bit ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/fatal.h"
#include "common/param_stream.h"

namespace standmap {

// Exit statuses. Standard output carries the echo and the counts only; every
// failure says on standard error what failed and on which file or value.
enum class Status {
  ok = 0,
  stream_ended_early = 1,  // a field missing or not a number
  bad_dimensions = 2,      // maximum below 0, or rows x columns not a 32-bit count
  table_memory = 10,
  stand_file_unopened = 11,
  stand_id_out_of_range = 12,  // above the maximum, or negative
  stand_file_malformed = 13,   // not a sequence of number pairs
  stand_file_unread = 14,      // a read failed (a directory given as the file)
  basedata_unopened = 20,
  input_memory = 21,
  basedata_unread = 22,  // a read failed (a directory given as the file)
  basedata_short = 23,   // fewer than rows x columns identifiers
  output_memory = 30,
  landscape_unwritten = 40,  // cannot be created, or a write failed part-way
  landscape_is_input = 41,   // the landscape file is the basedata or stand data file
  stdout_failed = 50,        // standard output could not be written in full
};

// A fatal error carried to the run's end: the process ends with its status.
using console::Fatal;

struct Params {
  std::string basedata_file;
  std::string landscape_file;
  std::string stand_file;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::int64_t max_stand_id = 0;
  std::int16_t internal_bg = 0;
  std::int16_t external_bg = 0;
};

// The eight fields of the parameter stream, in their order.
Params read_params(console::ParamStream& in);

// What the parameter stream holds, for --help and for a person at a terminal.
extern const char kStreamFields[];

// The dash line and the echo block (the stand data file is not echoed).
void print_echo(std::FILE* out, const Params& p);

// rows x columns, refused (bad_dimensions) unless it is a 32-bit count and
// the maximum lies in 0 .. 2^31 - 1. Zero rows or columns make an empty raster.
std::size_t pixel_count(const Params& p);

// Entry per stand identifier 0 .. maximum; -1 marks a stand the data file
// does not name.
using StandTable = std::vector<std::int16_t>;
StandTable make_table(std::int64_t max_stand_id);

// One pair of the stand data file: the stand and its class.
struct StandPair {
  std::int64_t id = 0;
  std::int16_t cls = -1;
};

// The pairs of the stand data text in their order, each identifier checked
// against 0 .. max_stand_id. A lone identifier at the very end is an
// incomplete pair and is dropped.
std::vector<StandPair> read_stand_pairs(std::string_view text, std::int64_t max_stand_id);
// Fills the table from the pairs of the stand data text.
void read_stand_pairs(std::string_view text, StandTable& table);
std::vector<StandPair> load_stand_pairs(const std::string& path, std::int64_t max_stand_id);
void load_stand_file(const std::string& path, StandTable& table);

// The classes of the stands 1 .. range_max as the data file names them, in
// memory that follows the data file, not the maximum: a direct table up to
// the largest identifier named where the identifiers named are dense enough
// (every real stand table), a sorted list of them otherwise. Identifiers up
// to range_max that the file does not name have no stand (-1).
class StandLookup {
 public:
  // Throws Fatal (table_memory) when the memory cannot be had.
  StandLookup(const std::vector<StandPair>& pairs, std::int64_t range_max);

  std::uint64_t range_max() const { return range_max_; }
  const StandTable& direct() const { return direct_; }
  // The class of identifier u (1 .. range_max), -1 for no stand.
  std::int16_t class_of(std::uint64_t u) const {
    if (u < direct_.size()) return direct_[u];
    if (sorted_.empty()) return -1;
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), u,
                               [](const Entry& e, std::uint64_t id) { return e.id < id; });
    return it != sorted_.end() && it->id == u ? it->cls : std::int16_t{-1};
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::int16_t cls;
  };
  std::uint64_t range_max_ = 0;
  StandTable direct_;
  std::vector<Entry> sorted_;  // ascending by id, each id once
};

// The largest identifier the program's pixels can hold in the range the
// maximum gives: a 16-bit pixel never exceeds 65535, so no table beyond it.
template <typename Id>
constexpr std::int64_t range_of(std::int64_t max_stand_id) {
  return sizeof(Id) == 2 && max_stand_id > 65535 ? 65535 : max_stand_id;
}

struct Counts {
  std::int32_t exceeding = 0;
  std::int32_t no_stand = 0;
  std::int32_t zero_id = 0;
};

// The per-pixel decision, in its order: beyond the range, identifier 0,
// no stand, the stand's class.
template <typename Id>
Counts map_pixels(const std::uint8_t* ids, std::size_t n, const StandTable& table,
                  std::int16_t internal_bg, std::int16_t external_bg, std::int16_t* out);
// The same through a lookup: identifiers above its range_max exceed the range.
template <typename Id>
Counts map_pixels(const std::uint8_t* ids, std::size_t n, const StandLookup& lookup,
                  std::int16_t internal_bg, std::int16_t external_bg, std::int16_t* out);

// standmap16 or standmap32.
template <typename Id>
constexpr const char* program_name() {
  return sizeof(Id) == 2 ? "standmap16" : "standmap32";
}

// A whole run over the parameter stream on in, reporting on out; a failure's
// line goes to standard error. Returns the exit status.
template <typename Id>
int run_standmap(std::FILE* in, std::FILE* out);

// The process: --help prints the usage; otherwise a run on standard input
// and output, whose output is checked once it is closed.
template <typename Id>
int standmap_main(int argc, const char* const* argv);

}  // namespace standmap
