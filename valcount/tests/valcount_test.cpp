/*
 * Checks the tally from two sides: the built program is run on small rasters and its status and
 * output compared with expected text, and count_pixels is called directly and compared with a
 * slow, plain count. Expected output is put together from kUsage, echo and the report lines in the
 * order the program prints them, so a change of wording or order there has to be made here too.
 */
#include "valcount/valcount.h"

#include <gtest/gtest.h>

#include <list>
#include <random>

#include "testkit/testkit.h"

namespace valcount {
namespace {

using testkit::bytes;
using testkit::parse_grid;
using testkit::read_file;
using testkit::run;
using testkit::TempDir;
using testkit::write_file;

const char* const kUsage =
    "\n"
    "Usage:  valcount infile numRows numCols format {8-bit-outfile}\n"
    "\n"
    "   - valid values for format (of infile):\n"
    "      1 = 8-bit integer\n"
    "      2 = 16-bit integer\n"
    "      3 = 32-bit integer\n"
    "      4 = 32-bit float\n"
    "   - the 8-bit-outfile is optional\n";

// The echo block expected for these arguments. An empty out stands for a run with four arguments,
// where the output file line is left out.
std::string echo(const std::string& in, int rows, int cols, int format,
                 const std::string& out = "") {
  return "Landscape file:    " + in + "\nNumber of rows:    " + std::to_string(rows) +
         "\nNumber of columns: " + std::to_string(cols) +
         "\nFormat:            " + std::to_string(format) + "\n" +
         (out.empty() ? "" : "Output file:       " + out + "\n") + "---------------\n";
}

TEST(ValcountCli, UsageTextForAnyOtherArgumentCount) {
  // 3 and 6 lie just outside the accepted four and five; 0 is a run without arguments.
  for (int count : {0, 3, 6}) {
    std::vector<std::string> args(static_cast<std::size_t>(count), "1");
    auto r = run(VALCOUNT_BIN, args);
    EXPECT_EQ(r.out, kUsage) << count;
    EXPECT_EQ(r.status, 1) << count;
  }
}

TEST(ValcountCli, InvalidFormatComesAfterTheEcho) {
  TempDir dir;
  // in.raw is not created here, so status 50 also shows that the format is refused before the
  // input is opened, which would give 20.
  auto r = run(VALCOUNT_BIN, {"in.raw", "2", "3", "7"}, dir.path());
  EXPECT_EQ(r.out, echo("in.raw", 2, 3, 7) + "Error: Invalid format number: 7\n");
  EXPECT_EQ(r.status, 50);
  r = run(VALCOUNT_BIN, {"in.raw", "2", "3", "7", "out.u8"}, dir.path());
  EXPECT_EQ(r.out, echo("in.raw", 2, 3, 7, "out.u8") + "Error: Invalid format number: 7\n");
  EXPECT_EQ(r.status, 50);
  EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));
}

// Each pixel type's values, their classes, the negative count (told only
// when an image is written) and the image's bytes.
TEST(ValcountCli, ClassesNegativesAndImageOfEachFormat) {
  struct Case {
    const char* what;
    std::string raster;
    int rows, cols, format;
    bool image;
    std::string report;  // the class lines, the class count and the negative count
    std::string image_bytes;
  };
  // Byte 200 is 200 - 256 = -56 as a signed value. The classes are listed in ascending order, not
  // in the order met.
  const std::string bytes_report =
      "Class: -56    2\nClass: 0    1\nClass: 5    1\n\nNumber of classes: 3\n";
  // 300 is 256 + 44, so its low byte is 44, and 256 leaves 0. The 16-bit grid's third row lies
  // beyond 2 x 2 pixels, so its -32768 is not counted. Of the floats, -2.9 becomes -2 and is
  // written as 157.
  const Case cases[] = {
      {"byte 200 reads as -56: a class of its own, -99 in the image, and negative",
       bytes({200, 5, 0, 200}), 2, 2, 1, true,
       bytes_report + "Number of negative values (converted to -99): 2\n", bytes({157, 5, 0, 157})},
      {"without an image the negative count is left out", bytes({200, 5, 0, 200}), 2, 2, 1, false,
       bytes_report, ""},
      {"16-bit values keep their low bytes; none is negative",
       testkit::raw16(parse_grid("0 300\n255 256\n300 -32768")), 2, 2, 2, true,
       "Class: 0    1\nClass: 255    1\nClass: 256    1\nClass: 300    1\n"
       "\nNumber of classes: 4\n",
       bytes({0, 44, 255, 0})},
      {"floats truncate toward zero; -0.5 becomes 0, which is not negative",
       testkit::floats({2.9f, -2.9f, -0.5f}), 1, 3, 4, true,
       "Class: -2    1\nClass: 0    1\nClass: 2    1\n\nNumber of classes: 3\n"
       "Number of negative values (converted to -99): 1\n",
       bytes({2, 157, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("in.raw"), c.raster);
    std::vector<std::string> args = {"in.raw", std::to_string(c.rows), std::to_string(c.cols),
                                     std::to_string(c.format)};
    if (c.image) args.push_back("out.u8");
    auto r = run(VALCOUNT_BIN, args, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo("in.raw", c.rows, c.cols, c.format, c.image ? "out.u8" : "") + c.report +
                         (c.image ? "Output file created: out.u8\n" : ""));
    if (c.image) {
      EXPECT_EQ(read_file(dir.file("out.u8")), c.image_bytes);
    }
    // Checked in both directions: the file exists exactly when a fifth argument asked for it.
    EXPECT_EQ(testkit::file_exists(dir.file("out.u8")), c.image);
  }
}

TEST(ValcountCli, ReadingFailuresPrintNothingOnStandardOutput) {
  TempDir dir;
  write_file(dir.file("short.raw"), bytes({1, 2, 3}));
  auto r = run(VALCOUNT_BIN, {"short.raw", "1", "2", "2", "out.u8"}, dir.path());
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.out, echo("short.raw", 1, 2, 2, "out.u8"));
  r = run(VALCOUNT_BIN, {"none.raw", "1", "1", "1", "out.u8"}, dir.path());
  EXPECT_EQ(r.status, 20);
  EXPECT_EQ(r.out, echo("none.raw", 1, 1, 1, "out.u8"));
  EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));

  // A longer file is read up to its first rows x columns pixels.
  r = run(VALCOUNT_BIN, {"short.raw", "1", "2", "1"}, dir.path());
  // Two pixels of format 1 use the first two bytes, so the 3 at the end is no class.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, echo("short.raw", 1, 2, 1) +
                       "Class: 1    1\nClass: 2    1\n"
                       "\nNumber of classes: 2\n");
}

TEST(ValcountCli, OutputFailuresEndWithTheirOwnStatus) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({3}));
  struct Case {
    std::string out, message;
  } cases[] = {{"no/such/dir.u8", "Error: Unable to open output file\n"},
               {"/dev/full", "Error: Failure while writing output file\n"}};
  // Both failures share status 23 and come after the full report; only the message tells an output
  // that cannot be opened from one that cannot be written.
  for (const auto& c : cases) {
    auto r = run(VALCOUNT_BIN, {"in.raw", "1", "1", "1", c.out}, dir.path());
    EXPECT_EQ(r.status, 23) << c.out;
    EXPECT_EQ(r.out, echo("in.raw", 1, 1, 1, c.out) + "Class: 3    1\n\nNumber of classes: 1\n" +
                         c.message);
  }
}

TEST(ValcountCli, DimensionsAndLongNamesAreRefused) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({3, 3}));
  // 65536 x 65536 is 4294967296, above the limit of 2147483647, though each side alone is within
  // it; in 32 bits the product would wrap to 0.
  for (auto [rows, cols] : {std::pair{"0", "2"}, {"2", "-3"}, {"65536", "65536"}}) {
    auto r = run(VALCOUNT_BIN, {"in.raw", rows, cols, "1", "out.u8"}, dir.path());
    EXPECT_EQ(r.status, 21) << rows << " x " << cols;
    EXPECT_NE(r.out.find("---------------\nError: Invalid raster size "), std::string::npos);
  }
  EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));

  // 240 is the first length refused. The error line is the whole output, so the names are checked
  // before the echo.
  auto r = run(VALCOUNT_BIN, {std::string(240, 'a'), "1", "1", "1"}, dir.path());
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.out, "Error: Input file name longer than 239 characters\n");
  r = run(VALCOUNT_BIN, {"in.raw", "1", "1", "1", std::string(240, 'b')}, dir.path());
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.out, "Error: Output file name longer than 239 characters\n");
}

// The literal count, pixel by pixel with a list searched from its front.
TEST(CountPixels, MatchesLiteralCountOnRandomRasters) {
  std::mt19937 rng(7);
  using console::PixelType;
  for (PixelType type : {PixelType::int8, PixelType::int16, PixelType::int32, PixelType::float32}) {
    std::size_t n = 2000;
    std::vector<std::uint8_t> data(n * static_cast<std::size_t>(console::pixel_bytes(type)));
    // About one byte in five is arbitrary and the others are 0 or 1, so that even 4-byte pixels
    // repeat values often while negative and large ones still turn up.
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : rng() % 2);
    Count c;
    count_pixels(type, data.data(), n, c);
    // Both tallies are sorted before they are compared, so the order in which classes were met
    // does not matter.
    c.tally.sort();
    std::list<tally::classValueTally> list;
    std::int32_t negatives = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t v = console::pixel_value(type, data.data(), i);
      ASSERT_EQ(c.image[i], v < 0 ? 157 : static_cast<std::uint8_t>(v));
      if (v < 0) ++negatives;
      auto it = list.begin();
      while (it != list.end() && it->classValue != v) ++it;
      if (it == list.end())
        list.push_back({v, 1});
      else
        ++it->pixelCount;
    }
    list.sort();
    EXPECT_EQ(c.negativeCount, negatives);
    // The loop below steps through both tallies together, so extra records in c.tally would take
    // it past the end of list; the assertion stops that.
    ASSERT_EQ(c.tally.size(), list.size());
    auto it = list.begin();
    for (const auto& rec : c.tally.records()) {
      EXPECT_EQ(rec.classValue, it->classValue);
      EXPECT_EQ(rec.pixelCount, it->pixelCount);
      ++it;
    }
  }
}

}  // namespace
}  // namespace valcount
