/*
 * Tests the stages without running the program: list splitting, the background rule and
 * convert_pixels(). The last is compared with literal_convert(), a slow and plain conversion that
 * does the same work pixel by pixel, on generated rasters of four pixel types.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>

#include "gridprep/background.h"
#include "gridprep/convert.h"

namespace gridprep {
namespace {

TEST(BackgroundList, SplitsAtSpacesOnly) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> values;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"0", {0}},
      {"0 255", {0, 255}},
      {"  -1   7  ", {-1, 7}},
      {"5\t6 8", {5, 8}},  // a tab does not separate; the piece reads as 5
      {"x 12abc", {0, 12}},
      {"4294967295", {-1}},  // kept in 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(split_background_list(c.text), c.values) << c.text;
}

TEST(BackgroundRule, InteriorWinsAndOtherValuesKeepTheirLowByte) {
  // The exterior list is given unsorted, so finding -1 depends on the constructor's sort.
  BackgroundRule rule({0, 5}, {5, -1});
  EXPECT_EQ(rule.byte(0), 99);
  EXPECT_EQ(rule.byte(5), 99);  // in both lists
  EXPECT_EQ(rule.kind(5), Background::interior);
  EXPECT_EQ(rule.byte(-1), 157);
  EXPECT_EQ(rule.byte(99), 99);  // no background, same byte
  EXPECT_EQ(rule.kind(99), Background::none);
  EXPECT_EQ(rule.byte(300), 44);
  EXPECT_EQ(rule.byte(-2), 254);
}

// The literal conversion: both lists searched for every pixel,
// a list tally searched from its front, merge-sorted at the end.
struct Literal {
  std::vector<std::uint8_t> landscape;
  std::vector<tally::classValueTally> tally;
  std::int32_t interior = 0, exterior = 0;
};
Literal literal_convert(console::PixelType type, const std::vector<std::uint8_t>& data,
                        std::size_t n, const std::vector<std::int32_t>& in_list,
                        const std::vector<std::int32_t>& ex_list) {
  Literal r;
  std::list<tally::classValueTally> list;
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t v = console::pixel_value(type, data.data(), i);
    // The interior list is searched first, so a value in both lists counts as interior, as in
    // BackgroundRule.
    if (std::find(in_list.begin(), in_list.end(), v) != in_list.end()) {
      r.landscape.push_back(99);
      ++r.interior;
    } else if (std::find(ex_list.begin(), ex_list.end(), v) != ex_list.end()) {
      r.landscape.push_back(157);
      ++r.exterior;
    } else {
      r.landscape.push_back(static_cast<std::uint8_t>(v));
    }
    auto it = std::find_if(list.begin(), list.end(), [v](auto& t) { return t.classValue == v; });
    if (it == list.end())
      list.push_back({v, 1});
    else
      ++it->pixelCount;
  }
  // Classes were added in order of first appearance; sorting lines them up with the sorted tally
  // they are compared with.
  list.sort();
  r.tally.assign(list.begin(), list.end());
  return r;
}

TEST(ConvertPixels, MatchesLiteralConversionOnRandomRasters) {
  // A fixed seed gives the same rasters on each run, so a failure can be repeated.
  std::mt19937 rng(2024);
  using console::PixelType;
  for (PixelType type : {PixelType::int8, PixelType::int16, PixelType::int32, PixelType::float32})
    for (int trial = 0; trial < 4; ++trial) {
      std::size_t n = 1 + rng() % 3000;
      std::vector<std::uint8_t> data(n * static_cast<std::size_t>(console::pixel_bytes(type)));
      for (std::size_t i = 0; i < n; ++i) {
        // Mostly a handful of classes, now and then any bit pattern.
        std::int32_t v = static_cast<std::int32_t>(rng() % 6) - 1;
        if (rng() % 8 == 0) v = static_cast<std::int32_t>(rng());
        if (type == PixelType::float32) {
          // Adds 0, 0.75 or 1.5 so that truncation matters: -1 + 0.75 = -0.25 becomes 0.
          float f = static_cast<float>(v) + 0.75f * static_cast<float>(rng() % 3);
          // Reuses the bits of v as a float, which with random bits can give NaN, infinity or
          // values beyond 32 bits.
          if (rng() % 8 == 0) std::memcpy(&f, &v, 4);
          std::memcpy(data.data() + 4 * i, &f, 4);
        } else {
          // data.size() / n is the pixel width; the leading bytes of v are its low bytes on a
          // little-endian machine.
          std::memcpy(data.data() + i * data.size() / n, &v, data.size() / n);
        }
      }
      // 3 is in both lists and 99999 lies beyond 16 bits; trials 1 and 2 each empty one list.
      std::vector<std::int32_t> in_list = {0, 3, 99999}, ex_list = {-1, 3};
      if (trial == 1) in_list.clear();
      if (trial == 2) ex_list.clear();
      Conversion c;
      convert_pixels(type, data.data(), n, BackgroundRule(in_list, ex_list), c);
      // The expected tally is sorted, and the loop below compares by index.
      c.tally.sort();
      Literal want = literal_convert(type, data, n, in_list, ex_list);
      SCOPED_TRACE(static_cast<int>(type) * 10 + trial);
      EXPECT_EQ(c.landscape, want.landscape);
      EXPECT_EQ(c.interiorCount, want.interior);
      EXPECT_EQ(c.exteriorCount, want.exterior);
      // Asserted, since the loop would index a shorter tally past its end.
      ASSERT_EQ(c.tally.size(), want.tally.size());
      for (std::size_t i = 0; i < want.tally.size(); ++i) {
        EXPECT_EQ(c.tally.records()[i].classValue, want.tally[i].classValue);
        EXPECT_EQ(c.tally.records()[i].pixelCount, want.tally[i].pixelCount);
      }
    }
}

}  // namespace
}  // namespace gridprep
