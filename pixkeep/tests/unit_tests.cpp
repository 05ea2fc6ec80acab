// The plain computations: argument rule, page fit, the bitmap-info block and
// its colour table, device-independent pixel rows and the BMP file layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "pixkeep/argument_rule.h"
#include "pixkeep/dib_print.h"
#include "pixkeep/page_fit.h"
#include "pixkeep/platform/bmp_file.h"
#include "pixkeep/platform/dib.h"
#include "pixkeep/platform/pdf_page.h"
#include "testkit/testkit.h"

namespace pixkeep {
namespace {

using platform::Rgb;
using platform::ScreenBitmap;

// The print letter has to be the whole argument. A longer word such as "PRINT", a name such as
// "p.bmp" and a "p" after a space all stay file names, passed on exactly as typed. A print request
// leaves the file name empty, and so does an empty argument, so callers must look at print to tell
// the two apart.
TEST(ArgumentRule, PInAnyCasePrintsAnythingElseIsAFileName) {
  struct Case {
    std::string argument;
    bool print;
    std::string file_name;
  };
  const Case cases[] = {
      {"p", true, ""},
      {"P", true, ""},
      {"p.bmp", false, "p.bmp"},
      {"PRINT", false, "PRINT"},
      {"Shot.BMP", false, "Shot.BMP"},
      {"", false, ""},
      {" p", false, " p"},
  };
  for (const Case& c : cases) {
    const Request r = request_from_argument(c.argument);
    EXPECT_EQ(r.print, c.print) << c.argument;
    EXPECT_EQ(r.file_name, c.file_name) << c.argument;
  }
}

// With argc at 1 the only thing after the program's name is the terminating null pointer, which
// must not be read as an argument. The second call shows that the first argument decides and that
// an extra one does not undo a print request.
TEST(ArgumentRule, MissingArgumentIsAnEmptyName) {
  const char* argv[] = {"pixkeep", nullptr};
  const Request r = request_from_command_line(1, argv);
  EXPECT_FALSE(r.print);
  EXPECT_EQ(r.file_name, "");
  const char* two[] = {"pixkeep", "P", "x", nullptr};
  EXPECT_TRUE(request_from_command_line(3, two).print);
}

// The scales are sx = PW / BW and sy = PH / BH. The smaller one sizes both axes, so the picture
// stays inside the page, and the space left on the other axis is halved to give X or Y. For 123 x
// 77 on 2329 x 3208, sx is about 18.93, DH is 77 * sx = 1457.99 cut to 1457, and Y is (3208 -
// 1457) / 2 = 875.
TEST(PageFit, FillsOneAxisAndCentresOnTheOther) {
  struct Case {
    int PW, PH, BW, BH;
    PageFit expected;
  };
  const Case cases[] = {
      // sx = 6.0 < sy = 11.0: fills the width.
      {4800, 6600, 800, 600, {0, 1500, 4800, 3600}},
      // sx = 4.8 > sy = 3.0: fills the height.
      {4800, 600, 1000, 200, {900, 0, 3000, 600}},
      // A tie takes the width branch.
      {5000, 5000, 640, 640, {0, 0, 5000, 5000}},
      {3000, 3000, 7, 7, {0, 0, 3000, 3000}},
      // Odd leftovers halve toward zero.
      {2329, 3208, 123, 77, {0, 875, 2329, 1457}},
      {101, 1000, 3, 1000, {49, 0, 3, 1000}},
  };
  for (const Case& c : cases) {
    const PageFit f = page_fit(c.PW, c.PH, c.BW, c.BH);
    EXPECT_EQ(f.X, c.expected.X) << c.PW << "x" << c.PH << " " << c.BW << "x" << c.BH;
    EXPECT_EQ(f.Y, c.expected.Y);
    EXPECT_EQ(f.DW, c.expected.DW);
    EXPECT_EQ(f.DH, c.expected.DH);
  }
}

TEST(PageFit, ScalesAre32BitFloats) {
  // Bitmap widths where the float scale lands on the other side of an
  // integer than the exact quotient: 627 x 4760/2244 is 1330 exactly but
  // 1329 in floats; 2189 x 4763/2272 is 4588.9 but 4589 in floats.
  const PageFit low = page_fit(4760, 6000, 2244, 627);
  EXPECT_EQ(low.DH, 1329);
  // Y follows from the truncated height: (6000 - 1329) / 2 = 2335.5, cut to 2335. A height of 1330
  // would give 2335 as well, so it is the DH check that catches a change to double arithmetic.
  EXPECT_EQ(low.Y, 2335);
  const PageFit high = page_fit(4763, 6000, 2272, 2189);
  EXPECT_EQ(high.DH, 4589);
  EXPECT_EQ(high.Y, 705);
}

// The block is the 40-byte header plus one 4-byte colour entry, 44 bytes in all, even though
// 24-bit pixels use no colour table. The first image size is plain width * height * 3 = 3030,
// without row padding.
TEST(InfoHeader, TrueColourDisplay) {
  platform::BitmapInfo info = fill_info_header(101, 10, false);
  EXPECT_EQ(info.info_size(), 44);
  EXPECT_EQ(info.header.size, 40u);
  EXPECT_EQ(info.header.width, 101);
  EXPECT_EQ(info.header.height, 10);
  EXPECT_EQ(info.header.planes, 1);
  EXPECT_EQ(info.header.bits_per_pixel, 24);
  EXPECT_EQ(info.header.compression, 0u);
  EXPECT_EQ(info.header.image_size, 3030u);
  EXPECT_EQ(info.header.colours_used, 0u);
  EXPECT_EQ(info.header.colours_important, 0u);
  // The length of 44 is passed explicitly because the literal is full of zero bytes, and without
  // it the string would end at the first one. Numbers are stored low byte first, so 3030 (0x0bd6)
  // appears as d6 0b.
  EXPECT_EQ(info.bytes(), std::string("\x28\0\0\0"  // size 40
                                      "\x65\0\0\0"  // width 101
                                      "\x0a\0\0\0"  // height 10
                                      "\x01\0\x18\0"
                                      "\0\0\0\0"
                                      "\xd6\x0b\0\0"  // 3030
                                      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                      "\0\0\0\0",
                                      44));
  // The driver's figure pads each row to four bytes.
  platform::complete_image_size(info.header);
  // A row of 101 pixels takes 303 bytes, padded to 304, and ten rows make 3040.
  EXPECT_EQ(info.header.image_size, 3040u);
}

// At 8 bits the table has 256 entries of 4 bytes, so the block is 40 + 1024 = 1064 bytes. The
// table starts out zeroed and has no colours until build_colour_table fills it.
TEST(InfoHeader, PaletteDisplay) {
  platform::BitmapInfo info = fill_info_header(640, 480, true);
  EXPECT_EQ(info.info_size(), 1064);
  EXPECT_EQ(info.bytes().size(), 1064u);
  EXPECT_EQ(info.header.bits_per_pixel, 8);
  EXPECT_EQ(info.header.colours_used, 256u);
  EXPECT_EQ(info.header.colours_important, 256u);
  EXPECT_EQ(info.header.image_size, 307200u);
  EXPECT_EQ(info.bytes().substr(40), std::string(1024, '\0'));
}

TEST(ColourTable, SystemEntriesBecomeBlueGreenRedAtTheirIndex) {
  platform::BitmapInfo info = fill_info_header(4, 4, true);
  // A non-zero marker is used because a zero here could not show whether build_colour_table had
  // overwritten the byte.
  info.colour_table[1].reserved = 0x55;  // left as it was
  std::vector<Rgb> entries(3);
  entries[1] = Rgb{10, 20, 30};
  entries[2] = Rgb{255, 0, 7};
  build_colour_table(info, entries);
  const std::string bytes = info.bytes();
  EXPECT_EQ(bytes.substr(40 + 4, 4), std::string("\x1e\x14\x0a\x55", 4));
  EXPECT_EQ(bytes.substr(40 + 8, 4), std::string("\x07\x00\xff\x00", 4));
  // Entries past those read stay zero.
  EXPECT_EQ(bytes.substr(40 + 12), std::string(1064 - 52, '\0'));
}

// A 24-bit block has room for a single entry, so 300 palette entries must be cut to the table's
// size instead of growing it or writing past its end.
TEST(ColourTable, NoMoreEntriesThanTheTableHolds) {
  platform::BitmapInfo info = fill_info_header(4, 4, false);
  build_colour_table(info, std::vector<Rgb>(300, Rgb{1, 2, 3}));
  ASSERT_EQ(info.colour_table.size(), 1u);
  EXPECT_EQ(info.colour_table[0].blue, 3);
}

// Builds a small picture, top row first, three bytes a pixel in red, green, blue order with no row
// padding. Red follows x and green follows y, so swapped channels, flipped rows or shifted columns
// change the bytes the tests compare.
ScreenBitmap gradient(int width, int height) {
  ScreenBitmap b = platform::make_rgb_bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b.pixels.data() + 3 * (y * width + x);
      p[0] = static_cast<uint8_t>(10 * x + 1);
      p[1] = static_cast<uint8_t>(20 * y + 2);
      p[2] = static_cast<uint8_t>(x + y);
    }
  }
  return b;
}

// Three pixels take 9 bytes, padded to 12. Pixel (0, 1) has red 1, green 22 and blue 1, which is
// how the bottom row begins. Decoding the result must give back the original top-down bytes, so
// both directions are checked against each other.
TEST(DeviceIndependentBits, TwentyFourBitRowsAreBottomUpBgrPadded) {
  const ScreenBitmap b = gradient(3, 2);
  platform::BitmapInfo info = fill_info_header(3, 2, false);
  platform::complete_image_size(info.header);
  const std::vector<uint8_t> bits = platform::get_dib_bits(b, info.header);
  const std::vector<uint8_t> expected = {
      // bottom row (y = 1) first: blue, green, red, then 3 padding bytes
      1, 22, 1, 2, 22, 11, 3, 22, 21, 0, 0, 0,
      // top row
      0, 2, 1, 1, 2, 11, 2, 2, 21, 0, 0, 0};
  EXPECT_EQ(bits, expected);
  const ScreenBitmap back = platform::decode_dib(bits, info, 0, 0, 3, 2);
  EXPECT_EQ(back.pixels, b.pixels);
}

TEST(DeviceIndependentBits, PaletteRowsGoThroughTheColourTable) {
  ScreenBitmap b;
  b.width = 5;
  b.height = 2;
  b.indexed = true;
  b.palette.assign(256, Rgb{});
  b.palette[3] = Rgb{200, 100, 50};
  b.palette[9] = Rgb{1, 2, 3};
  // These are palette indices, one byte a pixel, top row first. Each row of 5 is padded to 8
  // bytes, which gives the image size of 16 below.
  b.pixels = {3, 9, 3, 9, 3, 9, 9, 9, 3, 0};
  platform::BitmapInfo info = fill_info_header(5, 2, true);
  platform::complete_image_size(info.header);
  EXPECT_EQ(info.header.image_size, 16u);
  const std::vector<uint8_t> bits = platform::get_dib_bits(b, info.header);
  EXPECT_EQ(bits, (std::vector<uint8_t>{9, 9, 9, 3, 0, 0, 0, 0, 3, 9, 3, 9, 3, 0, 0, 0}));
  // The bits carry indices only, so the table has to be filled before decoding; until then its
  // entries are all zero and the colours would be lost.
  build_colour_table(info, b.palette);
  const ScreenBitmap back = platform::decode_dib(bits, info, 0, 0, 5, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(back.pixel(x, y), b.pixel(x, y)) << x << "," << y;
  }
}

// A rectangle reaching past the picture is refused whole, not clipped: starting at 1 with width 4
// ends at 5 in a picture 4 wide. Starting at 1 with width 3 ends exactly at the edge and is
// accepted.
TEST(DeviceIndependentBits, ShortBuffersAndBadRectanglesDecodeToNothing) {
  const ScreenBitmap b = gradient(4, 4);
  platform::BitmapInfo info = fill_info_header(4, 4, false);
  platform::complete_image_size(info.header);
  std::vector<uint8_t> bits = platform::get_dib_bits(b, info.header);
  EXPECT_TRUE(platform::decode_dib(bits, info, 0, 0, 5, 4).empty());
  EXPECT_TRUE(platform::decode_dib(bits, info, 1, 1, 4, 3).empty());
  EXPECT_TRUE(platform::decode_dib(bits, info, 0, 0, 0, 4).empty());
  // Rows of 4 pixels are 12 bytes with no padding, so the byte removed belongs to a real pixel.
  // One byte short of the full 48 is enough to refuse the buffer.
  bits.pop_back();
  EXPECT_TRUE(platform::decode_dib(bits, info, 0, 0, 4, 4).empty());
  EXPECT_FALSE(
      platform::decode_dib(platform::get_dib_bits(b, info.header), info, 1, 1, 3, 3).empty());
}

// The pixels start at 54, straight after the 14-byte file header and the 40-byte info header, so
// the spare colour entry of the 44-byte info block is not written to the file. The image size
// field holds the padded 8 bytes.
TEST(BmpFile, TwentyFourBitBottomUpLayout) {
  const ScreenBitmap b = gradient(1, 2);
  const std::string bytes = platform::bmp_file_bytes(b);
  const std::string expected(
      "BM"
      "\x3e\0\0\0"  // file size 54 + 2 rows of 4 bytes
      "\0\0\0\0"
      "\x36\0\0\0"  // pixels at 54
      "\x28\0\0\0"
      "\x01\0\0\0"
      "\x02\0\0\0"
      "\x01\0\x18\0"
      "\0\0\0\0"
      "\x08\0\0\0"
      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
      "\x01\x16\x01\0"  // bottom row: blue, green, red, padding
      "\0\x02\x01\0",
      62);
  EXPECT_EQ(bytes, expected);
}

TEST(BmpFile, FailedSavesSayWhyAndLeaveNoPartFile) {
  testkit::TempDir dir;
  // A full device of the test's own (where nodes can be made): every write
  // to it fails, and it must not be taken away as a part-written file.
  const std::string full = dir.file("full");
  // Making a device node normally needs extra privileges, so failure here is expected on many
  // machines and only drops the case that depends on it.
  const bool have_full = mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  struct Case {
    std::string path;
    ScreenBitmap picture;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", gradient(2, 2), "no file name was given"},
      {dir.file("empty.bmp"), ScreenBitmap{}, "the picture is empty"},
      {dir.file("missing/shot.bmp"), gradient(2, 2), std::strerror(ENOENT)},
      {dir.path(), gradient(2, 2), std::strerror(EISDIR)},
      {have_full ? full : "", gradient(2, 2), have_full ? std::strerror(ENOSPC) : ""},
  };
  for (const Case& c : cases) {
    // An empty reason marks the full-device case when the node could not be made. The case with an
    // empty path still runs, because it has a reason.
    if (c.reason.empty()) continue;
    std::string error;
    EXPECT_FALSE(platform::save_bmp_file(c.path, c.picture, error)) << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
  }
  EXPECT_FALSE(testkit::file_exists(dir.file("empty.bmp")));
  struct stat node {};
  if (have_full) {
    // Checking the file type as well as its existence shows that the node itself is still there,
    // not a regular file put in its place.
    EXPECT_TRUE(stat(full.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) << "the device is gone";
  }
}

// Sizes are in hundredths of a millimetre, 2540 to the inch. The width is (20990 - 635 - 635) *
// 300 / 2540 = 2329.1, cut to 2329, and the length is (29704 - 2540) * 300 / 2540 = 3208.3, cut to
// 3208.
TEST(PrintablePage, MarginsAndResolutionGivePrinterPixels) {
  // A4 with quarter- and half-inch margins at 300 dpi.
  platform::PageGeometry page;
  page.media_width = 20990;
  page.media_length = 29704;
  page.left_margin = page.right_margin = 635;
  page.top_margin = page.bottom_margin = 1270;
  page.x_dpi = page.y_dpi = 300;
  EXPECT_EQ(page.page_width(), 2329);
  EXPECT_EQ(page.page_height(), 3208);
  // Only the horizontal resolution changes, and the next call already reflects it, so the width is
  // worked out from the fields at each call.
  page.x_dpi = 600;
  EXPECT_EQ(page.page_width(), 4658);
}

}  // namespace
}  // namespace pixkeep
