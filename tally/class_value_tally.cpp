/*
 * Keeps one count per distinct value in a vector of records and finds a value's record through two
 * lookup tables: an array for -32768 to 32767 and a linearly probed hash table for the rest. Both
 * store the record's position plus one, so that zero can mean absent. Merging into an empty list
 * and reordering by a sort leave the tables stale and clear indexed_; the next lookup rebuilds
 * them. The functions at the end append the records as text in their current order.
 */
#include "tally/class_value_tally.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace tally {

TallyList::TallyList() : direct_(static_cast<std::size_t>(kDirectHigh - kDirectLow + 1), 0) {}

std::size_t TallyList::add(std::int32_t v) {
  std::size_t p = find_or_append(v);
  ++records_[p].pixelCount;
  return p;
}

void TallyList::merge(const std::vector<classValueTally>& counted) {
  if (records_.empty()) {
    // A fresh tally takes the records as they are; the lookup tables are
    // built only if single adds follow.
    records_ = counted;
    indexed_ = false;
    return;
  }
  for (const classValueTally& r : counted)
    records_[find_or_append(r.classValue)].pixelCount += r.pixelCount;
}

// The position of v's record, appending (v, 0) for a new value.
std::size_t TallyList::find_or_append(std::int32_t v) {
  if (!indexed_) reindex();
  if (v >= kDirectLow && v <= kDirectHigh) {
    std::int32_t& slot = direct_[static_cast<std::size_t>(v - kDirectLow)];
    // The record is appended first, so size() is already its position plus one: the third record
    // sits at 2 and stores 3.
    if (slot == 0) {
      records_.push_back({v, 0});
      slot = static_cast<std::int32_t>(records_.size());
    }
    return static_cast<std::size_t>(slot - 1);
  }
  return find_or_append_wide(v);
}

// The top bits of the product pick the slot: with bits = 10 the shift is 54 and the result lies in
// 0..1023. bits must not be 0, as a shift by 64 is undefined.
static std::size_t hash_slot(std::int32_t v, int bits) {
  // Fibonacci hashing: neighbouring values spread over the table.
  std::uint64_t h =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> (64 - bits));
}

std::size_t TallyList::find_or_append_wide(std::int32_t v) {
  if (!wide_.empty()) {
    std::size_t mask = wide_.size() - 1;
    // Ends at a match or an empty slot; the half-full limit guarantees that an empty one exists.
    for (std::size_t i = hash_slot(v, wide_bits_);; i = (i + 1) & mask) {
      const Slot& s = wide_[i];
      if (s.position_plus_one == 0) break;
      if (s.key == v) return static_cast<std::size_t>(s.position_plus_one - 1);
    }
  }
  records_.push_back({v, 0});
  insert_wide(v, static_cast<std::int32_t>(records_.size() - 1));
  return records_.size() - 1;
}

// v must not be in the table yet, since duplicates are not checked for. The first insert creates
// 1024 slots, and the 513th doubles them because 2 * 513 exceeds 1024.
void TallyList::insert_wide(std::int32_t v, std::int32_t position) {
  // Kept at most half full so that probe runs stay short.
  if (2 * (wide_count_ + 1) > wide_.size()) grow_wide();
  std::size_t mask = wide_.size() - 1;
  std::size_t i = hash_slot(v, wide_bits_);
  while (wide_[i].position_plus_one != 0) i = (i + 1) & mask;
  wide_[i] = {v, position + 1};
  ++wide_count_;
}

void TallyList::grow_wide() {
  std::vector<Slot> old = std::move(wide_);
  wide_bits_ = wide_bits_ == 0 ? 10 : wide_bits_ + 1;
  wide_.assign(std::size_t{1} << wide_bits_, Slot{0, 0});
  wide_count_ = 0;
  std::size_t mask = wide_.size() - 1;
  // Every key is placed anew, because its slot depends on the table size; record positions stay
  // the same.
  for (const Slot& s : old) {
    if (s.position_plus_one == 0) continue;
    std::size_t i = hash_slot(s.key, wide_bits_);
    while (wide_[i].position_plus_one != 0) i = (i + 1) & mask;
    wide_[i] = s;
    ++wide_count_;
  }
}

void TallyList::sort() {
  // Records already in order do not move, so the lookup tables stay valid.
  if (std::is_sorted(records_.begin(), records_.end())) return;
  std::stable_sort(records_.begin(), records_.end());
  indexed_ = false;
}

// After a sort the positions in the lookup tables are stale; adding again
// rebuilds them from the records.
void TallyList::reindex() {
  std::fill(direct_.begin(), direct_.end(), 0);
  std::fill(wide_.begin(), wide_.end(), Slot{0, 0});
  wide_count_ = 0;
  for (std::size_t p = 0; p < records_.size(); ++p) {
    std::int32_t v = records_[p].classValue;
    if (v >= kDirectLow && v <= kDirectHigh)
      direct_[static_cast<std::size_t>(v - kDirectLow)] = static_cast<std::int32_t>(p + 1);
    else
      insert_wide(v, static_cast<std::int32_t>(p));
  }
  indexed_ = true;
}

// printf's "%*d": padded on the left, never truncated.
static void append_number(std::string& out, std::int32_t v, int width) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  int len = static_cast<int>(end - buf);
  if (len < width) out.append(static_cast<std::size_t>(width - len), ' ');
  out.append(buf, end);
}

void append_aligned_lines(std::string& out, const TallyList& tally, const char* prefix) {
  // 20 is 5 + 4 + 10 + 1 for the fixed part of a line; wider numbers just make the string grow.
  out.reserve(out.size() + tally.size() * (std::char_traits<char>::length(prefix) + 20));
  for (const classValueTally& r : tally.records()) {
    out += prefix;
    append_number(out, r.classValue, 5);
    out += "    ";
    append_number(out, r.pixelCount, 10);
    out += '\n';
  }
}

void append_plain_lines(std::string& out, const TallyList& tally) {
  out.reserve(out.size() + tally.size() * 24);
  for (const classValueTally& r : tally.records()) {
    out += "Class: ";
    append_number(out, r.classValue, 0);
    out += "    ";
    append_number(out, r.pixelCount, 0);
    out += '\n';
  }
}

}  // namespace tally
