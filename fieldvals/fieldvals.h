// Category lists: the distinct values of fixed-column fields of a text
// table, each field's values in the order they first occur.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/fatal.h"

namespace fieldvals {

// Exit statuses. Standard output carries the lists only; every failure says
// on standard error what failed and on which file or value.
enum class Status {
  ok = 0,
  too_few_arguments = 1,
  no_memory = 2,
  table_unopened = 3,
  negative_column = 4,  // a start column or width below 0
  table_unread = 5,     // a read failed (a directory given as the table)
  stdout_failed = 6,    // the lists could not be written in full
};

constexpr const char* kProgram = "fieldvals";

using console::Fatal;

// Lines are taken in pieces of at most this many characters.
constexpr std::size_t piece_length = 799;

class Field {
 public:
  Field(std::string name, std::int64_t start, std::int64_t width)
      : name_(std::move(name)), start_(start), width_(width) {}

  const std::string& name() const { return name_; }
  std::int64_t start() const { return start_; }
  std::int64_t width() const { return width_; }
  // Distinct values in first-seen order.
  const std::deque<std::string>& values() const { return values_; }

  // Keeps the value unless the field already holds it.
  void add(std::string_view value);
  // The same for size bytes at p, with at least 16 bytes readable from p
  // whatever the size.
  [[gnu::always_inline]] inline void add_padded(const char* p, std::size_t size);

 private:
  // A value's first 16 bytes (zero beyond its end) and its size, with its
  // position in values_ plus one (0: an empty slot); longer values are
  // compared in full after these.
  struct Slot {
    std::uint64_t head0 = 0, head1 = 0;
    std::uint64_t size = 0;
    std::size_t position = 0;
  };
  [[gnu::always_inline]] inline void add_with_head(const char* p, std::size_t size,
                                                   std::uint64_t head0, std::uint64_t head1);
  // A new value, into the empty slot its probe ended at.
  [[gnu::noinline]] void insert(std::size_t slot, const char* p, std::size_t size,
                                std::uint64_t head0, std::uint64_t head1);
  void grow();

  std::string name_;
  std::int64_t start_;
  std::int64_t width_;
  std::deque<std::string> values_;
  std::vector<Slot> slots_;  // open addressing, power-of-two size, at most half full
};

// The fields named by the arguments after the table file (argv[2..]); an
// incomplete last triple is ignored.
std::vector<Field> parse_fields(const std::vector<std::string>& args);

// The field's value in a piece of a line (its newline, if any, included):
// column 0 is a space placed before the piece, column 1 its first character.
// The value ends where the piece ends, so a field starting beyond it is empty.
std::string_view field_value(std::string_view line_with_space, std::int64_t start,
                             std::int64_t width);

// Adds every piece of every line of the table file to the fields. False when
// a read failed (error receives its error number), as opposed to its end.
// A regular file of at least two parts of part_bytes is read on up to
// `threads` threads, a part each; the lists come out the same.
bool tally(int table, std::vector<Field>& fields, int* error, unsigned threads = 1,
           std::uint64_t part_bytes = std::uint64_t{4} << 20);


// "{ name value value }  " per field, one after another, no final newline.
std::string format_lists(const std::vector<Field>& fields);

// A whole run; args are argv[1..]. A failure's line goes to standard error;
// out is left for the caller to flush and check.
// Returns the exit status.
int run_fieldvals(const std::vector<std::string>& args, std::FILE* out);

// The usage text, as --help prints it.
extern const char kUsage[];

}  // namespace fieldvals
