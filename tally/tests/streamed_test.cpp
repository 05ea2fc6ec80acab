#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tally/raster_tally.h"
#include "tally/streamed_raster.h"
#include "testkit/testkit.h"

namespace tally {
namespace {

using console::PixelType;

std::uint8_t rule(std::int32_t v) { return v < 0 ? 157 : static_cast<std::uint8_t>(v * 3 + 1); }

// Runs of random values of a few classes, with rare outliers of the whole
// range, over enough pixels for several rounds of every worker and a short
// last block.
std::string random_raster(PixelType type, std::size_t n, std::mt19937& rng) {
  const auto width = static_cast<std::size_t>(console::pixel_bytes(type));
  std::string s(n * width, '\0');
  std::int32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % 64 == 0) v = static_cast<std::int32_t>(rng() % 7) - 3;
    std::int32_t here = rng() % 1000 == 0 ? static_cast<std::int32_t>(rng()) : v;
    s[i * width] = static_cast<char>(here);
    if (width == 2) s[i * width + 1] = static_cast<char>(here >> 8);
  }
  return s;
}

TEST(StreamedRaster, MatchesTheOnePassOverAWholeBuffer) {
  std::mt19937 rng(11);
  testkit::TempDir dir;
  const std::size_t n = 9 * kBlockPixels + 12345;
  for (PixelType type : {PixelType::int8, PixelType::int16}) {
    const std::string raw = random_raster(type, n, rng);
    // A longer file: the bytes after the raster are never read.
    testkit::write_file(dir.file("in.raw"), raw + "tail");
    ASSERT_TRUE(streamable(dir.file("in.raw"), type));

    TallyList whole;
    std::vector<std::uint8_t> image(n);
    tally_raster(type, reinterpret_cast<const std::uint8_t*>(raw.data()), n, whole, image.data(),
                 rule);
    whole.sort();

    TallyList streamed;
    Blocks blocks;
    ASSERT_EQ(count_streamed(dir.file("in.raw"), type, n, blocks, streamed), LoadResult::ok);
    streamed.sort();
    ASSERT_EQ(streamed.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(streamed.records()[i].classValue, whole.records()[i].classValue);
      EXPECT_EQ(streamed.records()[i].pixelCount, whole.records()[i].pixelCount);
    }
    ASSERT_EQ(convert_streamed(dir.file("in.raw"), type, n, byte_table(type, streamed, rule),
                               blocks, dir.file("out.u8")),
              console::WriteResult::ok);
    EXPECT_TRUE(testkit::read_file(dir.file("out.u8")) == std::string(image.begin(), image.end()));
  }
}

TEST(StreamedRaster, ShortOrMissingInputAndFailedWrites) {
  testkit::TempDir dir;
  const std::size_t n = kBlockPixels + 10;
  testkit::write_file(dir.file("in.raw"), std::string(2 * n - 1, '\1'));
  TallyList t;
  Blocks blocks;
  EXPECT_EQ(count_streamed(dir.file("in.raw"), PixelType::int16, n, blocks, t),
            LoadResult::too_short);
  EXPECT_EQ(count_streamed(dir.file("none.raw"), PixelType::int16, n, blocks, t),
            LoadResult::cannot_open);
  EXPECT_FALSE(streamable(dir.file("none.raw"), PixelType::int16));
  EXPECT_FALSE(streamable(dir.file("in.raw"), PixelType::int32));
  EXPECT_FALSE(streamable("/dev/null", PixelType::int8));  // not a regular file

  ASSERT_EQ(count_streamed(dir.file("in.raw"), PixelType::int8, n, blocks, t), LoadResult::ok);
  auto table = byte_table(PixelType::int8, t, rule);
  EXPECT_EQ(convert_streamed(dir.file("in.raw"), PixelType::int8, n, table, blocks, "/dev/full"),
            console::WriteResult::write_failed);
  EXPECT_EQ(convert_streamed(dir.file("in.raw"), PixelType::int8, n, table, blocks,
                             dir.file("no/such/dir")),
            console::WriteResult::cannot_open);
  // The input cut short between the count and the conversion.
  testkit::write_file(dir.file("in.raw"), std::string(n - 1, '\1'));
  EXPECT_EQ(
      convert_streamed(dir.file("in.raw"), PixelType::int8, n, table, blocks, dir.file("out.u8")),
      console::WriteResult::write_failed);
}

}  // namespace
}  // namespace tally
