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

void expect_same_tally(const TallyList& got, const TallyList& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got.records()[i].classValue, want.records()[i].classValue);
    EXPECT_EQ(got.records()[i].pixelCount, want.records()[i].pixelCount);
  }
}

// Stretches of long runs, of runs of one to three pixels and of noise over
// the whole range, of random lengths: the counting by runs and pixel by pixel
// take turns at any position of a block.
std::string mixed_raster(PixelType type, std::size_t n, std::mt19937& rng) {
  const auto width = static_cast<std::size_t>(console::pixel_bytes(type));
  std::string s(n * width, '\0');
  std::int32_t v = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t stretch = std::min<std::size_t>(n - i, 1 + rng() % 300);
    const unsigned kind = rng() % 3;
    const unsigned change = kind == 0 ? 40 : 2;
    for (std::size_t k = 0; k < stretch; ++k, ++i) {
      if (rng() % change == 0) v = static_cast<std::int32_t>(rng() % 9) - 4;
      const std::int32_t here = kind == 2 ? static_cast<std::int32_t>(rng()) : v;
      s[i * width] = static_cast<char>(here);
      if (width == 2) s[i * width + 1] = static_cast<char>(here >> 8);
    }
  }
  return s;
}

TEST(StreamedRaster, MatchesTheOnePassOverAWholeBuffer) {
  std::mt19937 rng(11);
  testkit::TempDir dir;
  const std::size_t n = 9 * kBlockPixels + 12345;
  for (int kind = 0; kind < 4; ++kind) {
    const PixelType type = kind % 2 ? PixelType::int16 : PixelType::int8;
    const std::string raw = kind < 2 ? random_raster(type, n, rng) : mixed_raster(type, n, rng);
    // A longer file: the bytes after the raster are never read.
    testkit::write_file(dir.file("in.raw"), raw + "tail");
    ASSERT_TRUE(streamable(dir.file("in.raw"), type));

    TallyList whole;
    std::vector<std::uint8_t> image(n);
    tally_raster(type, reinterpret_cast<const std::uint8_t*>(raw.data()), n, whole, image.data(),
                 rule);
    whole.sort();

    const std::vector<std::uint8_t> table = byte_table(type, rule);
    const StreamedImage out{&table, dir.file("out.u8")};
    TallyList streamed;
    Blocks blocks;
    const StreamedPass pass = count_streamed(dir.file("in.raw"), type, n, blocks, streamed, &out);
    ASSERT_EQ(pass.loaded, LoadResult::ok);
    ASSERT_EQ(pass.written, console::WriteResult::ok);
    streamed.sort();
    expect_same_tally(streamed, whole);
    EXPECT_TRUE(testkit::read_file(dir.file("out.u8")) == std::string(image.begin(), image.end()));

    TallyList counted;
    ASSERT_EQ(count_streamed(dir.file("in.raw"), type, n, blocks, counted).loaded, LoadResult::ok);
    counted.sort();
    expect_same_tally(counted, whole);
  }
}

TEST(StreamedRaster, ShortOrMissingInputAndFailedWrites) {
  testkit::TempDir dir;
  const std::size_t n = kBlockPixels + 10;
  testkit::write_file(dir.file("in.raw"), std::string(2 * n - 1, '\1'));
  const std::vector<std::uint8_t> table = byte_table(PixelType::int8, rule);
  const StreamedImage out{&table, dir.file("out.u8")};
  Blocks blocks;
  {
    // A short or missing input leaves no output file.
    TallyList t;
    EXPECT_EQ(count_streamed(dir.file("in.raw"), PixelType::int16, n, blocks, t, &out).loaded,
              LoadResult::too_short);
    EXPECT_EQ(count_streamed(dir.file("none.raw"), PixelType::int16, n, blocks, t, &out).loaded,
              LoadResult::cannot_open);
    EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));
  }
  EXPECT_FALSE(streamable(dir.file("none.raw"), PixelType::int16));
  EXPECT_FALSE(streamable(dir.file("in.raw"), PixelType::int32));
  EXPECT_FALSE(streamable("/dev/null", PixelType::int8));  // not a regular file

  // An output that cannot be created or written ends the writing, not the
  // count.
  struct Case {
    std::string path;
    console::WriteResult written;
  } cases[] = {{"/dev/full", console::WriteResult::write_failed},
               {dir.file("no/such/dir"), console::WriteResult::cannot_open}};
  for (const Case& c : cases) {
    const StreamedImage failing{&table, c.path};
    TallyList t;
    const StreamedPass pass =
        count_streamed(dir.file("in.raw"), PixelType::int8, n, blocks, t, &failing);
    EXPECT_EQ(pass.loaded, LoadResult::ok) << c.path;
    EXPECT_EQ(pass.written, c.written) << c.path;
    EXPECT_NE(pass.write_error, 0) << c.path;
    ASSERT_EQ(t.size(), 1u) << c.path;
    EXPECT_EQ(t.records()[0].pixelCount, static_cast<std::int32_t>(n)) << c.path;
  }
}

}  // namespace
}  // namespace tally
