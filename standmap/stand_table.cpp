/*
 * Builds the table from stand identifier to class and fills it from the stand data file.
 * load_stand_file takes the whole file into memory and passes the text to read_stand_pairs, which
 * draws numbers from a PairScanner and stores each class under its identifier. The table must be
 * made first, because its size alone defines which identifiers are accepted.
 */
#include <cerrno>
#include <limits>

#include "common/allocate.h"
#include "common/failure.h"
#include "standmap/standmap.h"

namespace standmap {

// Expects a maximum of at least 0, which pixel_count ensures. A maximum of 5 gives six entries,
// since both 0 and 5 are identifiers.
StandTable make_table(std::int64_t max_stand_id) {
  StandTable table;
  if (console::allocated(
          [&] { table.assign(static_cast<std::size_t>(max_stand_id) + 1, std::int16_t{-1}); }))
    return table;
  throw Fatal{Status::table_memory, "not enough memory for a stand table of " +
                                        std::to_string(max_stand_id + 1) + " entries"};
}

namespace {

// Reads the stand data numbers as "%ld" does: white space, an optional sign,
// decimal digits; a value beyond 64 bits saturates.
class PairScanner {
 public:
  // Keeps a view only, so the text must outlive the scanner.
  explicit PairScanner(std::string_view text) : text_(text) {}

  enum class Got { number, end, not_a_number };

  // Reports end only when nothing but white space is left; a sign without digits after it is
  // not_a_number. The value is set only when a number is returned.
  Got next(std::int64_t& value) {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ == text_.size()) return Got::end;
    bool negative = false;
    if (text_[pos_] == '+' || text_[pos_] == '-') negative = text_[pos_++] == '-';
    if (pos_ == text_.size() || !is_digit(text_[pos_])) return Got::not_a_number;
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
    std::uint64_t magnitude = 0;
    for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_) {
      if (magnitude <= limit) magnitude = magnitude * 10 + static_cast<unsigned>(text_[pos_] - '0');
      if (magnitude > limit) magnitude = limit + 1;
    }
    if (negative)
      value = magnitude >= limit ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
    else
      value = magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                                 : static_cast<std::int64_t>(magnitude);
    return Got::number;
  }

 private:
  // The range from tab to carriage return also covers newline, vertical tab and form feed, and
  // does not depend on the locale.
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

void read_stand_pairs(std::string_view text, StandTable& table) {
  PairScanner scan(text);
  // The table has one entry more than the maximum, so six entries accept 0 .. 5.
  const auto max_id = static_cast<std::int64_t>(table.size()) - 1;
  for (std::int64_t pair = 1;; ++pair) {
    std::int64_t id, cls;
    const auto malformed = [pair] {
      return Fatal{Status::stand_file_malformed,
                   "pair " + std::to_string(pair) + " is not two numbers (stand ID and class)"};
    };
    auto got = scan.next(id);
    if (got == PairScanner::Got::end) return;
    if (got == PairScanner::Got::not_a_number) throw malformed();
    got = scan.next(cls);
    if (got == PairScanner::Got::end) return;
    if (got == PairScanner::Got::not_a_number) throw malformed();
    // Guards the index used below. It comes after the class is read, so a lone identifier at the
    // end is dropped even when it lies out of range. A later pair for the same identifier replaces
    // the earlier one.
    if (id < 0 || id > max_id)
      throw Fatal{Status::stand_id_out_of_range, "pair " + std::to_string(pair) + ": stand ID " +
                                                     std::to_string(id) + " outside 0 .. " +
                                                     std::to_string(max_id)};
    // "%hd" keeps the low 16 bits of the number read.
    table[static_cast<std::size_t>(id)] =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(cls)));
  }
}

void load_stand_file(const std::string& path, StandTable& table) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int error = errno;
    throw Fatal{Status::stand_file_unopened,
                path + ": cannot open the stand data file: " + console::error_text(error)};
  }
  std::string text;
  // The file is still open if the text cannot grow, so that failure is turned into a result here
  // and the file is closed before throwing.
  if (!console::allocated([&] {
        char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
      })) {
    std::fclose(f);
    throw Fatal{Status::table_memory, path + ": not enough memory to hold the stand data file"};
  }
  // A read that fails is no end of the file: the table would be empty.
  if (std::ferror(f)) {
    const int error = errno;
    std::fclose(f);
    throw Fatal{Status::stand_file_unread,
                path + ": cannot read the stand data file: " + console::error_text(error)};
  }
  std::fclose(f);
  // read_stand_pairs knows only the text, so the path is put in front here, giving for example
  // "stands.txt: pair 2: stand ID 6 outside 0 .. 5". Catching by reference makes the bare throw
  // carry the changed message.
  try {
    read_stand_pairs(text, table);
  } catch (Fatal& fatal) {
    fatal.what = path + ": " + fatal.what;
    throw;
  }
}

}  // namespace standmap
