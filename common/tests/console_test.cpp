/*
 * Checks the shared helpers for integer parsing, reservation, raster decoding, PPM output and
 * parameter reading. Tests that need files make them in a testkit::TempDir of their own. The
 * failing write goes to /dev/full, so the system must provide that device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/allocate.h"
#include "common/lenient.h"
#include "common/param_stream.h"
#include "common/ppm.h"
#include "common/raw_raster.h"
#include "testkit/testkit.h"

namespace console {
namespace {

TEST(Lenient, ReadsLeadingInteger) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"42", 42}, {"  -17xyz", -17}, {"+8", 8},  {"abc", 0},
               {"", 0},    {"3.9", 3},        {"- 5", 0}, {"\t\n12", 12}};
  for (const auto& c : cases) EXPECT_EQ(lenient_integer(c.text), c.value) << c.text;
  // 2^32 + 1 has 1 in its low 32 bits.
  EXPECT_EQ(lenient_int32("4294967297"), 1);  // wraps like a C long kept in an int
  // Beyond 64 bits the value is held at the end, never wrapped to a small one.
  EXPECT_EQ(lenient_integer("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // 2^63 is the first value too large for the positive side.
  EXPECT_EQ(lenient_integer("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
  // 2^64 + 1 would come back as 1 if the magnitude wrapped.
  EXPECT_EQ(lenient_integer("18446744073709551617"), std::numeric_limits<std::int64_t>::max());
  // This one fits exactly, but its magnitude has no positive int64_t form, so the code returns the
  // minimum without negating.
  EXPECT_EQ(lenient_integer("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(lenient_integer("-184467440737095516160000x"),
            std::numeric_limits<std::int64_t>::min());
  // Held at 2^63 - 1 first, whose low 32 bits are all ones and read as -1.
  EXPECT_EQ(lenient_int32("18446744073709551617"), -1);
}

// A size beyond what a vector holds and a failed allocation are both told
// as a lack of memory, never left to end the process.
TEST(Allocate, FailuresAreResultsNotExceptions) {
  std::vector<std::int32_t> v;
  // A plain reserve of this size would throw std::length_error.
  EXPECT_FALSE(try_reserve(v, v.max_size() + 1));
  EXPECT_FALSE(allocated([] { throw std::bad_alloc(); }));
  EXPECT_TRUE(try_reserve(v, 10));
  EXPECT_GE(v.capacity(), 10u);
  // Reserving raises the capacity and adds no elements.
  EXPECT_TRUE(v.empty());
}

TEST(RawRaster, FloatTruncation) {
  EXPECT_EQ(truncate_float(2.9f), 2);
  EXPECT_EQ(truncate_float(-2.9f), -2);
  EXPECT_EQ(truncate_float(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(truncate_float(std::numeric_limits<float>::infinity()), 0);
  // 1e19 lies above 2^63, about 9.22e18, so it counts as out of range.
  EXPECT_EQ(truncate_float(1e19f), 0);
  // Floats just above 2^32 are 512 apart, so this sum is exact.
  EXPECT_EQ(truncate_float(4294967296.0f + 4096.0f), 4096);  // low 32 bits of the 64-bit value
}

TEST(RawRaster, PixelTypes) {
  const std::uint8_t bytes[] = {0x9d, 0xff, 0x01, 0x00};
  // 0x9d is 157 unsigned, and 157 - 256 is -99.
  EXPECT_EQ(pixel_value(PixelType::int8, bytes, 0), -99);
  // The index counts pixels, not bytes: pixel 1 is bytes 2 and 3, low byte first.
  EXPECT_EQ(pixel_value(PixelType::int16, bytes, 1), 1);
  EXPECT_EQ(pixel_value(PixelType::int32, bytes, 0), 0x0001ff9d);
}

TEST(RawRaster, ReadsLeadingBytesAndReportsShortFiles) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("r"), "abcdef");
  std::vector<std::uint8_t> out;
  EXPECT_EQ(read_leading_bytes(dir.file("r"), 4, out), ReadResult::ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
  EXPECT_EQ(read_leading_bytes(dir.file("r"), 7, out), ReadResult::too_short);
  EXPECT_EQ(read_leading_bytes(dir.file("none"), 1, out), ReadResult::cannot_open);
  // The count tells the 6 bytes read from the 2 zero bytes that pad the buffer.
  EXPECT_EQ(read_up_to(dir.file("r"), 8, out), 6);
  EXPECT_EQ(out.size(), 8u);
  EXPECT_EQ(out[7], 0);
}

TEST(Ppm, HeaderSeparatorsAndFailures) {
  EXPECT_EQ(ppm_header(2, 3, '\r'), "P6\r3 2\r255\r");
  EXPECT_EQ(ppm_header(2, 3, '\n'), "P6\n3 2\n255\n");
  testkit::TempDir dir;
  // 2 rows of 3 pixels at 3 bytes each make 18.
  std::vector<std::uint8_t> rgb(18, 7);
  EXPECT_EQ(write_ppm(dir.file("a.ppm"), 2, 3, '\r', rgb), WriteResult::ok);
  // The header's 11 bytes are 8 characters of text and 3 separators.
  EXPECT_EQ(testkit::read_file(dir.file("a.ppm")).size(), 11u + 18u);
  EXPECT_EQ(write_ppm(dir.file("no/such/dir.ppm"), 2, 3, '\r', rgb), WriteResult::cannot_open);
  // Opening /dev/full succeeds and only writing fails, which tells this case from the one above.
  EXPECT_EQ(write_ppm("/dev/full", 2, 3, '\r', rgb), WriteResult::write_failed);
}

TEST(ParamStream, ReadsFieldsAndStopsOnBadOnes) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("s"), "land.img  out.ppm\n 12 -3 65535 2.5 x");
  std::FILE* f = std::fopen(dir.file("s").c_str(), "r");
  ParamStream ps(f);
  std::string w;
  std::int64_t l;
  std::int16_t s;
  std::uint16_t u;
  float x;
  ASSERT_TRUE(ps.word(w));
  EXPECT_EQ(w, "land.img");
  ASSERT_TRUE(ps.word(w));
  EXPECT_EQ(w, "out.ppm");
  ASSERT_TRUE(ps.i64(l));
  EXPECT_EQ(l, 12);
  ASSERT_TRUE(ps.i16(s));
  EXPECT_EQ(s, -3);
  ASSERT_TRUE(ps.u16(u));
  EXPECT_EQ(u, 65535);
  ASSERT_TRUE(ps.f32(x));
  EXPECT_EQ(x, 2.5f);
  // Only "x" is left, which holds no digits to convert.
  EXPECT_FALSE(ps.i64(l));
  // ParamStream does not close the stream it was given.
  std::fclose(f);
}

}  // namespace
}  // namespace console
