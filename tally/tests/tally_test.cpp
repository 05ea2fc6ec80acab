/*
 * Checks the tally and its helpers against results worked out another way: records written by
 * hand, std::sort, or a slow list count of the same values. Values go in through add or
 * tally_raster, sort puts the records in ascending order, and expect_same then compares them one
 * by one. Checks made before the sort look at order of first appearance instead. The random tests
 * use fixed seeds, so a failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>

#include "tally/class_value_tally.h"
#include "tally/raster_tally.h"

namespace tally {
namespace {

// The literal tally: a list searched from its front for every
// value, merge-sorted at the end.
std::vector<classValueTally> literal_tally(const std::vector<std::int32_t>& values) {
  std::list<classValueTally> list;
  for (std::int32_t v : values) {
    auto it = list.begin();
    while (it != list.end() && it->classValue != v) ++it;
    if (it == list.end())
      list.push_back({v, 1});
    else
      ++it->pixelCount;
  }
  // Every class value is in the list once by now, so no two records tie on their value.
  list.sort();
  return {list.begin(), list.end()};
}

void expect_same(const std::vector<classValueTally>& a, const std::vector<classValueTally>& b) {
  // A size mismatch ends this helper before b is indexed past its end, but the calling test goes
  // on.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].classValue, b[i].classValue) << "record " << i;
    EXPECT_EQ(a[i].pixelCount, b[i].pixelCount) << "record " << i;
  }
}

TEST(TallyList, EmptyAndOrderOfValues) {
  TallyList empty;
  empty.sort();
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.records().empty());

  TallyList t;
  // Seven adds leave four records, because 3 comes three times and 0 twice.
  for (std::int32_t v : {3, 0, -1, 3, -99, 0, 3}) t.add(v);
  // First appearance before the sort, ascending after it.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.records()[0].classValue, 3);
  EXPECT_EQ(t.records()[3].classValue, -99);
  t.sort();
  expect_same(t.records(), {{-99, 1}, {-1, 1}, {0, 2}, {3, 3}});
}

TEST(TallyList, AddReturnsPositionOfFirstAppearance) {
  TallyList t;
  // A new value gets the next free position and a repeated one gets its old position back: 7 stays
  // at 0 after 1 << 30 has taken 1.
  EXPECT_EQ(t.add(7), 0u);
  EXPECT_EQ(t.add(1 << 30), 1u);
  EXPECT_EQ(t.add(7), 0u);
  EXPECT_EQ(t.add(-40000), 2u);
  EXPECT_EQ(t.add(1 << 30), 1u);
}

TEST(TallyList, AddingAfterSortKeepsCounting) {
  TallyList t;
  for (std::int32_t v : {5, 100000, -3}) t.add(v);
  t.sort();
  // The sort has moved the records: 100000 went from position 1 to 2, and 5 from 0 to 1. A
  // position remembered from before the sort would count this 100000 on the record of 5.
  t.add(100000);
  t.add(5);
  t.add(42);
  t.sort();
  expect_same(t.records(), {{-3, 1}, {5, 2}, {42, 1}, {100000, 2}});
}

TEST(TallyList, MatchesLiteralTallyOnRandomValues) {
  std::mt19937 rng(12345);
  // Two of the ranges straddle the limits of 16 bits, -32768 and 32767, so values on both sides of
  // each limit meet in one tally. The narrow ranges give many repeats, the full range hardly any.
  struct Range {
    std::int32_t low, high;
  } ranges[] = {{0, 3},         {-128, 127},     {-32770, -32766},
                {32765, 32769}, {-40000, 40000}, {INT32_MIN, INT32_MAX}};
  for (const Range& r : ranges) {
    std::uniform_int_distribution<std::int32_t> pick(r.low, r.high);
    std::vector<std::int32_t> values(5000);
    for (auto& v : values) v = pick(rng);
    TallyList t;
    for (std::int32_t v : values) t.add(v);
    t.sort();
    SCOPED_TRACE(r.low);
    expect_same(t.records(), literal_tally(values));
    std::int64_t total = 0;
    for (const auto& rec : t.records()) total += rec.pixelCount;
    EXPECT_EQ(total, 5000);
  }
}

TEST(TallyList, ManyDistinctWideValues) {
  // Enough values to grow the hash table several times.
  TallyList t;
  // The largest value is 199999 * 7919 + 100000 = 1583892081, which still fits 32 bits. The values
  // rise with i, so record i after the sort must hold the value made from i.
  for (std::int32_t i = 0; i < 200000; ++i) t.add(i * 7919 + 100000);
  // Only even i are added again, which is why even records count 2 and odd ones 1.
  for (std::int32_t i = 0; i < 200000; i += 2) t.add(i * 7919 + 100000);
  ASSERT_EQ(t.size(), 200000u);
  t.sort();
  for (std::size_t i = 0; i < t.size(); ++i) {
    ASSERT_EQ(t.records()[i].classValue, static_cast<std::int32_t>(i) * 7919 + 100000);
    ASSERT_EQ(t.records()[i].pixelCount, i % 2 == 0 ? 2 : 1);
  }
}

TEST(TallyLines, FieldWidthsNeverTruncate) {
  TallyList t;
  for (std::int32_t v : {-32768, 7, 7, 123456}) t.add(v);
  t.sort();
  std::string aligned, plain;
  // The aligned form pads the class value to five columns: 7 gets four blanks before it, while
  // -32768 and 123456 need six columns and push the count one to the right.
  append_aligned_lines(aligned, t, "Class: ");
  append_plain_lines(plain, t);
  EXPECT_EQ(aligned,
            "Class: -32768             1\n"
            "Class:     7             2\n"
            "Class: 123456             1\n");
  EXPECT_EQ(plain, "Class: -32768    1\nClass: 7    2\nClass: 123456    1\n");
}

// Rasters of every type, with class-map values (a direct table) and with
// values spread over the whole 32-bit range (sorted in runs).
TEST(RasterTally, MatchesPixelByPixelDecoding) {
  std::mt19937 rng(99);
  using console::PixelType;
  for (PixelType type : {PixelType::int8, PixelType::int16, PixelType::int32, PixelType::float32})
    for (bool wide : {false, true}) {
      std::size_t n = 3000;
      auto width = static_cast<std::size_t>(console::pixel_bytes(type));
      std::vector<std::uint8_t> data(n * width);
      for (std::size_t i = 0; i < n; ++i) {
        // The subtraction wraps in unsigned arithmetic: a remainder of 0 becomes 0xFFFFFFFD, the
        // bits of -3. Its low one or two bytes are still -3 in a narrower pixel.
        std::uint32_t bits = wide ? static_cast<std::uint32_t>(rng()) : rng() % 7 - 3;
        if (type == PixelType::float32 && !wide) {
          // Steps of 1.5 give floats from -4.5 to 4.5, some of them with a fraction, so the
          // conversion to a class value is exercised too.
          float f = static_cast<float>(static_cast<std::int32_t>(bits)) * 1.5f;
          std::memcpy(&bits, &f, 4);
        }
        // Copies the low bytes of bits, which come first on a little-endian host.
        std::memcpy(data.data() + i * width, &bits, width);
      }
      std::vector<std::uint8_t> image(n);
      TallyList t;
      auto rule = [](std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 157 : v); };
      tally_raster(type, data.data(), n, t, image.data(), rule);
      std::vector<std::int32_t> values(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The expected values come from decoding one pixel at a time, so the image and the tally
        // are both held against a separate path through the data.
        values[i] = console::pixel_value(type, data.data(), i);
        ASSERT_EQ(image[i], rule(values[i])) << i;
      }
      // Before the sort a class map's tally is in order of first appearance.
      if (!wide) {
        EXPECT_EQ(t.records()[0].classValue, values[0]);
      }
      // A second raster merges into the same tally.
      tally_raster(type, data.data(), n / 2, t, image.data(), rule);
      values.insert(values.end(), values.begin(), values.begin() + static_cast<long>(n / 2));
      t.sort();
      // The last digit of the trace tells the wide case (1) from the class map (0); the digits
      // before it are the pixel type.
      SCOPED_TRACE(static_cast<int>(type) * 10 + wide);
      expect_same(t.records(), literal_tally(values));
    }
}

TEST(RadixSort, SortsLikeStdSort) {
  std::mt19937 rng(5);
  for (std::size_t n : {0, 1, 1000}) {
    std::vector<std::uint32_t> keys(n), scratch;
    // About a third of the keys lie below 300, so duplicates turn up among keys spread over all 32
    // bits.
    for (auto& k : keys) k = rng() % 3 == 0 ? rng() % 300 : static_cast<std::uint32_t>(rng());
    auto want = keys;
    std::sort(want.begin(), want.end());
    radix_sort(keys, scratch);
    EXPECT_EQ(keys, want);
  }
}

}  // namespace
}  // namespace tally
