// Category lists: the distinct values of fixed-column fields of a text
// table, each field's values in the order they first occur.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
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

 private:
  std::string name_;
  std::int64_t start_;
  std::int64_t width_;
  std::deque<std::string> values_;  // stable, so the views below stay valid
  std::unordered_set<std::string_view> seen_;
};

// The fields named by the arguments after the table file (argv[2..]); an
// incomplete last triple is ignored.
std::vector<Field> parse_fields(const std::vector<std::string>& args);

// The field's value in a piece of a line (its newline, if any, included):
// column 0 is a space placed before the piece, column 1 its first character.
// The value ends where the piece ends, so a field starting beyond it is empty.
std::string_view field_value(std::string_view line_with_space, std::int64_t start,
                             std::int64_t width);

// Adds every piece of every line of the table to the fields. False when a
// read failed (the file's error flag is set), as opposed to its end.
bool tally(std::FILE* table, std::vector<Field>& fields);

// "{ name value value }  " per field, one after another, no final newline.
std::string format_lists(const std::vector<Field>& fields);

// A whole run; args are argv[1..]. A failure's line goes to standard error;
// out is left for the caller to flush and check.
// Returns the exit status.
int run_fieldvals(const std::vector<std::string>& args, std::FILE* out);

// The usage text, as --help prints it.
extern const char kUsage[];

}  // namespace fieldvals
