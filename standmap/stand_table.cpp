/*
 * Turns the text of a stand data file, pairs of stand ID and class, into a lookup from ID to
 * class. The file is read whole into memory, scanned into a vector of pairs in file order, and
 * from there either written into a caller's table or used to build a StandLookup. An ID that no
 * pair names has class -1 in the tables filled here, and a later pair for the same ID wins over an
 * earlier one. Failures leave as Fatal with a status and a message.
 */
#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

#include "common/allocate.h"
#include "common/failure.h"
#include "standmap/standmap.h"

namespace standmap {

// The table is indexed by the ID itself, 0 included, so a maximum of 500 needs 501 entries.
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
  explicit PairScanner(std::string_view text) : text_(text) {}

  enum class Got { number, end, not_a_number };

  // Sets value only when it returns number. A sign must be followed directly by a digit, so "- 5"
  // is not a number, while "12abc" gives 12 and fails on the next call.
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
    // 2^63 has no positive int64_t, so the lowest value is given directly rather than by negating
    // a magnitude that does not fit.
    if (negative)
      value = magnitude >= limit ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
    else
      value = magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                                 : static_cast<std::int64_t>(magnitude);
    return Got::number;
  }

 private:
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Only a view: the text must outlive the scanner.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Input that ends after an ID with no class is accepted: that ID is dropped, before its range is
// checked. A class is cut to 16 bits, so 40000 becomes -25536, and 65535 becomes -1, the mark for
// no stand.
std::vector<StandPair> read_stand_pairs(std::string_view text, std::int64_t max_id) {
  PairScanner scan(text);
  std::vector<StandPair> pairs;
  for (std::int64_t pair = 1;; ++pair) {
    std::int64_t id, cls;
    const auto malformed = [pair] {
      return Fatal{Status::stand_file_malformed,
                   "pair " + std::to_string(pair) + " is not two numbers (stand ID and class)"};
    };
    auto got = scan.next(id);
    if (got == PairScanner::Got::end) return pairs;
    if (got == PairScanner::Got::not_a_number) throw malformed();
    got = scan.next(cls);
    if (got == PairScanner::Got::end) return pairs;
    if (got == PairScanner::Got::not_a_number) throw malformed();
    if (id < 0 || id > max_id)
      throw Fatal{Status::stand_id_out_of_range, "pair " + std::to_string(pair) + ": stand ID " +
                                                     std::to_string(id) + " outside 0 .. " +
                                                     std::to_string(max_id)};
    // "%hd" keeps the low 16 bits of the number read.
    pairs.push_back({id, static_cast<std::int16_t>(
                             static_cast<std::uint16_t>(static_cast<std::uint64_t>(cls)))});
  }
}

// The table's size sets the highest ID accepted. All pairs are parsed before the first entry is
// written, so a malformed text leaves the table as it was.
void read_stand_pairs(std::string_view text, StandTable& table) {
  for (const StandPair& p : read_stand_pairs(text, static_cast<std::int64_t>(table.size()) - 1))
    table[static_cast<std::size_t>(p.id)] = p.cls;
}

void load_stand_file(const std::string& path, StandTable& table) {
  for (const StandPair& p : load_stand_pairs(path, static_cast<std::int64_t>(table.size()) - 1))
    table[static_cast<std::size_t>(p.id)] = p.cls;
}

StandLookup::StandLookup(const std::vector<StandPair>& pairs, std::int64_t range_max)
    : range_max_(static_cast<std::uint64_t>(range_max)) {
  // Pairs beyond the range (standmap16's above 65535) name stands no pixel
  // can hold.
  std::int64_t largest = 0;
  std::size_t in_range = 0;
  for (const StandPair& p : pairs)
    if (p.id <= range_max) {
      largest = std::max(largest, p.id);
      ++in_range;
    }
  // Dense enough for a direct table: a million entries (2 MB) at any rate,
  // else no more than 16 entries for a pair named.
  constexpr std::int64_t always_direct = std::int64_t{1} << 20;
  // With a largest ID of 3,200,000 the quotient is 200,000: 200,001 pairs in range give a direct
  // table, 200,000 give the sorted list. Repeated IDs count each time.
  const bool direct = largest < always_direct || largest / 16 < static_cast<std::int64_t>(in_range);
  if (!console::allocated([&] {
        if (direct) {
          // Sized by the largest ID named, not by the range, so it may be shorter than the range;
          // with no pairs it holds the single entry for 0.
          direct_.assign(static_cast<std::size_t>(largest) + 1, std::int16_t{-1});
          for (const StandPair& p : pairs)
            if (p.id <= range_max) direct_[static_cast<std::size_t>(p.id)] = p.cls;
          return;
        }
        // A later pair for a stand replaces an earlier one: stable sort by
        // id, then the last of each run of one id is kept.
        std::vector<Entry> all;
        all.reserve(in_range);
        for (const StandPair& p : pairs)
          if (p.id <= range_max) all.push_back({static_cast<std::uint64_t>(p.id), p.cls});
        // Pairs (7,1), (3,5), (7,2) sort to (3,5), (7,1), (7,2), and (3,5), (7,2) are kept.
        std::stable_sort(all.begin(), all.end(),
                         [](const Entry& a, const Entry& b) { return a.id < b.id; });
        for (std::size_t i = 0; i < all.size(); ++i)
          if (i + 1 == all.size() || all[i + 1].id != all[i].id) sorted_.push_back(all[i]);
      }))
    throw Fatal{Status::table_memory,
                "not enough memory for the stand table of " + std::to_string(in_range) + " stands"};
}

std::vector<StandPair> load_stand_pairs(const std::string& path, std::int64_t max_stand_id) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int error = errno;
    throw Fatal{Status::stand_file_unopened,
                path + ": cannot open the stand data file: " + console::error_text(error)};
  }
  std::string text;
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
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(f);
    throw Fatal{Status::stand_file_unread,
                path + ": cannot read the stand data file: " + console::error_text(error)};
  }
  std::fclose(f);
  try {
    return read_stand_pairs(text, max_stand_id);
  } catch (Fatal& fatal) {
    // Caught by reference, so the rethrown failure carries the path added here.
    fatal.what = path + ": " + fatal.what;
    throw;
  } catch (const std::bad_alloc&) {
    throw Fatal{Status::table_memory, path + ": not enough memory for the stand data pairs"};
  }
}

}  // namespace standmap
