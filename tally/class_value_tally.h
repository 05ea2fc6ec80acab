// The class value tally: how many pixels of a raster carry each distinct
// value. Values are kept in order of first appearance until sorted; each add
// is one lookup (a direct table for 16-bit values, a hash table beyond).
// Whole rasters are counted in bulk (raster_tally.h) and merged in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tally {

struct classValueTally {
  std::int32_t classValue = 0;
  std::int32_t pixelCount = 0;
};

// Records compare by class value alone.
inline bool operator<(const classValueTally& a, const classValueTally& b) {
  return a.classValue < b.classValue;
}

class TallyList {
 public:
  TallyList();

  // Counts one pixel of value v and returns the position of its record;
  // a value not yet seen gets a new record (v, 1) at the end.
  std::size_t add(std::int32_t v);

  // Adds counted values (distinct among themselves, in the order they first
  // appeared): a known value gains the count, a new one is appended.
  void merge(const std::vector<classValueTally>& counted);

  // Ascending order of class value.
  void sort();

  std::size_t size() const { return records_.size(); }
  const std::vector<classValueTally>& records() const { return records_; }

 private:
  static constexpr std::int32_t kDirectLow = -32768;
  static constexpr std::int32_t kDirectHigh = 32767;
  struct Slot {
    std::int32_t key;
    std::int32_t position_plus_one;  // 0: empty slot
  };

  std::size_t find_or_append(std::int32_t v);
  std::size_t find_or_append_wide(std::int32_t v);
  void insert_wide(std::int32_t v, std::int32_t position);
  void grow_wide();
  void reindex();

  std::vector<classValueTally> records_;
  std::vector<std::int32_t> direct_;  // position + 1 per value of the direct range, 0: unseen
  std::vector<Slot> wide_;            // open addressing, power-of-two size
  std::size_t wide_count_ = 0;
  int wide_bits_ = 0;
  bool indexed_ = true;  // false after a sort moved the records
};

// The report lines of the tools, one per record in the tally's order.
// gridprep: value right-aligned in 5, four spaces, count right-aligned in 10,
// after `prefix` ("Class: " in the report, nothing in the class list file).
void append_aligned_lines(std::string& out, const TallyList& tally, const char* prefix);
// valcount: "Class: ", value, four spaces, count, without field widths.
void append_plain_lines(std::string& out, const TallyList& tally);

}  // namespace tally
