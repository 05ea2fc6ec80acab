// Stand identifiers to classes: a raster of stand identifiers becomes a
// 16-bit class raster through the stand table read from the stand data file.
// One design for two identifier widths: standmap16 reads unsigned 16-bit
// identifiers, standmap32 signed 32-bit ones.
#pragma once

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

// Fills the table from the pairs of the stand data text. A lone identifier
// at the very end is an incomplete pair and is dropped.
void read_stand_pairs(std::string_view text, StandTable& table);
void load_stand_file(const std::string& path, StandTable& table);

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
