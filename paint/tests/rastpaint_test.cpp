/*
 * Runs the 16-bit and 32-bit raster painters as programs inside temporary directories and checks
 * the exit status, the messages and the bytes of the picture. Most tests write a palette and a
 * raster, pass raster, picture, palette, rows and columns in that order, then read the picture
 * back. Two tests call the library directly instead, comparing its fast remainder and its block
 * painter with plain arithmetic. The failure tests also check that no picture appears, or that an
 * earlier one keeps its bytes.
 */
#include "paint/rastpaint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "paint/tests/helpers.h"
#include "testkit/testkit.h"

namespace {

using paint_test::Colour;
using paint_test::ppm;
using testkit::raw;
using testkit::read_file;
using testkit::run;
using testkit::write_file;
using st = paint::RasterStatus;

// A plain PPM whose first row is the palette: 0, 1, 2, 3 with components
// 256 (written as 0) and -1 (written as 255) in entry 3.
const char* kPalette4 = "P3\n4 2\n255\n10 11 12  20 21 22  30 31 32  256 -1 40\n 9 9 9  9 9 9";

// With 4 colours, 5 picks entry 1, 4294967295 and 7 pick entry 3, and 4 wraps to entry 0. The
// largest value would go wrong if cells were read as signed. The second palette row is incomplete,
// yet the run succeeds, so only the first row counts.
TEST(Rastpaint32, ColoursByValueModuloThePaletteLength) {
  testkit::TempDir dir;
  write_file(dir.file("pal"), kPalette4);
  write_file(dir.file("r"), raw<std::uint32_t>({0, 5, 4294967295u, 2, 4, 7}));
  auto r = run(RASTPAINT32_BIN, {"r", "out.ppm", "pal", "2", "3"}, dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(
      read_file(dir.file("out.ppm")),
      ppm(2, 3, '\r',
          {{10, 11, 12}, {20, 21, 22}, {0, 255, 40}, {30, 31, 32}, {10, 11, 12}, {0, 255, 40}}));
}

// A length of 7 is no power of two, so merely masking the low bits would fail here, though it
// would pass with the 4-colour palette.
TEST(Rastpaint16, ColoursByValueModuloThePaletteLength) {
  testkit::TempDir dir;
  write_file(dir.file("pal"), "P3 7 1 255  0 0 0  1 1 1  2 2 2  3 3 3  4 4 4  5 5 5  6 6 6");
  write_file(dir.file("r"), raw<std::uint16_t>({0xFFFF, 6, 7, 0x8000}));
  auto r = run(RASTPAINT16_BIN, {"r", "out.ppm", "pal", "1", "4"}, dir.path());
  ASSERT_EQ(r.status, 0);
  // 65535 mod 7 = 1, 32768 mod 7 = 1.
  EXPECT_EQ(read_file(dir.file("out.ppm")),
            ppm(1, 4, '\r', {{1, 1, 1}, {6, 6, 6}, {0, 0, 0}, {1, 1, 1}}));
}

// One argument too few and one too many must both be refused. No palette or raster is set up, so
// the count has to be judged before any file is opened.
TEST(Rastpaint, ArgumentCount) {
  for (const char* program : {RASTPAINT16_BIN, RASTPAINT32_BIN}) {
    EXPECT_EQ(run(program, {"r", "out.ppm", "pal", "1"}).status,
              static_cast<int>(st::bad_arguments));
    EXPECT_EQ(run(program, {"r", "out.ppm", "pal", "1", "1", "x"}).status,
              static_cast<int>(st::bad_arguments));
  }
}

TEST(Rastpaint, PaletteFailuresCreateNoPicture) {
  struct Case {
    const char* palette;  // nullptr: no palette file
    console::ExitStatus status;
  } cases[] = {
      {nullptr, st::cannot_open_palette},
      {"P3 3 1 255  1 1 1  2 2 2", st::bad_palette},  // promises three, holds two
      {"P3 3 1 255  1 1 1  2 2 2  3 x 3", st::bad_palette},
      {"P3 0 1 255  1 1 1", st::bad_palette},
      {"P3 -2 1 255  1 1 1", st::bad_palette},
      {"P3 two 1 255  1 1 1", st::bad_palette},
      {"P3 1 1", st::bad_palette},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    if (c.palette) write_file(dir.file("pal"), c.palette);
    // Four bytes are enough for one cell at either width, so only the palette can make the run
    // fail.
    write_file(dir.file("r"), raw<std::uint32_t>({1}));
    for (const char* program : {RASTPAINT16_BIN, RASTPAINT32_BIN}) {
      auto r = run(program, {"r", "out.ppm", "pal", "1", "1"}, dir.path());
      EXPECT_EQ(r.status, c.status.number()) << (c.palette ? c.palette : "none");
      EXPECT_FALSE(testkit::file_exists(dir.file("out.ppm")));
    }
  }
}

// A missing or short raster keeps an earlier picture of the same name; a
// longer one is accepted.
TEST(Rastpaint, RasterFailuresKeepAnEarlierPicture) {
  struct Case {
    const char* program;
    // Six cells need 24 bytes at 32 bits and 12 at 16 bits, so the cases sit one byte below and
    // one byte above the exact size.
    int raster_bytes;  // -1: no raster file
    console::ExitStatus status;
  } cases[] = {
      {RASTPAINT32_BIN, -1, st::cannot_open_raster},
      {RASTPAINT16_BIN, -1, st::cannot_open_raster},
      {RASTPAINT32_BIN, 23, st::raster_too_short},
      {RASTPAINT16_BIN, 11, st::raster_too_short},
      {RASTPAINT32_BIN, 25, 0},
      {RASTPAINT16_BIN, 13, 0},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    write_file(dir.file("pal"), kPalette4);
    write_file(dir.file("out.ppm"), "earlier picture");
    if (c.raster_bytes >= 0) write_file(dir.file("r"), std::string(c.raster_bytes, '\0'));
    auto r = run(c.program, {"r", "out.ppm", "pal", "2", "3"}, dir.path());
    EXPECT_EQ(r.status, c.status.number()) << c.program << " " << c.raster_bytes;
    // The header P6, 3 2, 255 with its separators takes 11 bytes, and six pixels of three bytes
    // take 18.
    if (c.status.number() == 0)
      EXPECT_EQ(read_file(dir.file("out.ppm")).size(), 11u + 18u);
    else
      EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier picture");
  }
}

TEST(Rastpaint, OutputFailures) {
  testkit::TempDir dir;
  write_file(dir.file("pal"), kPalette4);
  write_file(dir.file("r"), raw<std::uint32_t>({1, 2}));
  for (const char* program : {RASTPAINT16_BIN, RASTPAINT32_BIN}) {
    EXPECT_EQ(run(program, {"r", "no/dir.ppm", "pal", "1", "1"}, dir.path()).status,
              static_cast<int>(st::cannot_create_ppm));
    // The device opens normally but refuses written data. The picture is only 14 bytes, so a
    // buffered writer meets the error no earlier than its flush or close, which must therefore be
    // checked too.
    EXPECT_EQ(run(program, {"r", "/dev/full", "pal", "1", "1"}, dir.path()).status,
              static_cast<int>(st::ppm_write_failed));
  }
}

// Digits at the start are enough: 1rows counts as 1 and 2.9 as 2. The raster holds exactly two
// 16-bit cells, so rounding up to 3 columns would end as too short.
TEST(Rastpaint, RowsAndColumnsAreLenient) {
  testkit::TempDir dir;
  write_file(dir.file("pal"), kPalette4);
  write_file(dir.file("r"), raw<std::uint16_t>({1, 2}));
  auto r = run(RASTPAINT16_BIN, {"r", "out.ppm", "pal", "1rows", "2.9"}, dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.ppm")), ppm(1, 2, '\r', {{20, 21, 22}, {30, 31, 32}}));
}

TEST(Rastpaint, ReciprocalRemainderMatchesDivision) {
  std::mt19937 rng(11);
  // Edge divisors: 1, where every remainder is 0, powers of two, and the largest 32-bit value,
  // where a reciprocal is most easily off by one.
  std::vector<std::uint32_t> lengths = {1, 2, 3, 7, 255, 256, 1000003, 0x80000000u, 0xFFFFFFFFu};
  // Adding 1 keeps the length between 1 and 5000, since a remainder by zero is undefined.
  for (int i = 0; i < 50; ++i) lengths.push_back(rng() % 5000 + 1);
  std::vector<std::uint32_t> values = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::uint32_t>(rng()));
  for (std::uint32_t n : lengths) {
    paint::Modulus mod(n);
    for (std::uint32_t v : values) ASSERT_EQ(mod.of(v), v % n) << v << " mod " << n;
  }
}

// Seeds are fixed, so a failure repeats with the same palette and pixels.
TEST(Rastpaint, PainterMatchesThePerPixelRule) {
  std::mt19937 rng(5);
  for (int width : {2, 4}) {
    for (std::size_t n : {1u, 3u, 17u, 256u}) {
      std::vector<console::Rgb> palette(n);
      for (auto& c : palette)
        c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
             static_cast<std::uint8_t>(rng())};
      const std::size_t cells = 5000;
      std::vector<std::uint8_t> pixels(cells * width);
      for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> rgb(cells * 3);
      paint::paint_raster(palette, width, pixels.data(), cells, rgb.data());
      for (std::size_t i = 0; i < cells; ++i) {
        std::uint32_t v = 0;
        // Builds the cell from its highest byte down, as cells are little-endian: bytes 34 12 in
        // hex give first 0x12, then 0x1234.
        for (int b = width - 1; b >= 0; --b) v = v << 8 | pixels[i * width + b];
        const console::Rgb& want = palette[v % n];
        ASSERT_EQ(rgb[3 * i], want.r) << width << " " << n << " " << i;
        ASSERT_EQ(rgb[3 * i + 1], want.g);
        ASSERT_EQ(rgb[3 * i + 2], want.b);
      }
    }
  }
}

}  // namespace

namespace {

// Bad arguments and files: each ends with its status and one line on
// standard error, and an earlier picture stays as it was.
TEST(Rastpaint, BadInputsLeaveTheEarlierPicture) {
  struct Case {
    std::vector<std::string> args;
    console::ExitStatus status;
    // Only the start of the line is compared, so a case may leave out a tail that differs between
    // the programs.
    std::string message;  // after "rastpaintNN: "
  } cases[] = {
      {{"r", "out.ppm", "pal", "1"},
       st::bad_arguments,
       "5 arguments wanted, 4 given; PROGRAM --help tells them"},
      {{"r", "out.ppm", "pal", "abc", "1472"}, st::bad_size, "rows \"abc\": no number"},
      {{"r", "out.ppm", "pal", "1", "x"}, st::bad_size, "columns \"x\": no number"},
      {{"r", "out.ppm", "pal", "0", "1"}, st::bad_size, "rows 0: must be 1 or more"},
      {{"r", "out.ppm", "pal", "1", "-5"}, st::bad_size, "columns -5: must be 1 or more"},
      {{"r", "out.png", "pal", "3000000000", "1"},
       st::bad_size,
       "a PNG picture holds at most 2147483647 rows and columns: out.png"},
      {{"r", "out.ppm", "none", "1", "1"},
       st::cannot_open_palette,
       "cannot open the palette none: No such file or directory"},
      {{"r", "out.ppm", "short", "1", "1"},
       st::bad_palette,
       "palette short: no valid red, green and blue for colour 1"},
      {{"r", "out.ppm", "zero", "1", "1"},
       st::bad_palette,
       "palette zero: length 0: must be 1 or more"},
      {{"none", "out.ppm", "pal", "1", "1"},
       st::cannot_open_raster,
       "cannot open the raster none: No such file or directory"},
      {{"r", "out.ppm", "pal", "2", "2"}, st::raster_too_short, "r is too short: "},
      {{"folder", "out.ppm", "pal", "1", "1"},
       st::read_error,
       "cannot read folder: Is a directory"},
      {{"out.ppm", "out.ppm", "pal", "1", "1"},
       st::input_is_output,
       "out.ppm is both an input and the picture"},
      {{"out.ppm", "link.ppm", "pal", "1", "1"},
       st::input_is_output,
       "out.ppm is both an input and the picture"},
      {{"r", "pal", "pal", "1", "1"}, st::input_is_output, "pal is both an input and the picture"},
      {{"r", "no/dir.ppm", "pal", "1", "1"},
       st::cannot_create_ppm,
       "cannot create the picture no/dir.ppm: No such file or directory"},
      {{"r", "/dev/full", "pal", "1", "1"},
       st::ppm_write_failed,
       "cannot write the picture /dev/full: No space left on device"},
  };
  // At 43 bytes this also serves as a one-cell raster for either program, so the cases that name
  // it as input cannot fail for being too short.
  const std::string earlier = "earlier picture, long enough to be a raster";
  for (const Case& c : cases) {
    for (const char* program : {RASTPAINT16_BIN, RASTPAINT32_BIN}) {
      // A new directory for each run keeps runs apart, and lets mkdir and symlink succeed every
      // time.
      testkit::TempDir dir;
      write_file(dir.file("pal"), kPalette4);
      write_file(dir.file("short"), "P3 4 1 255\n1 2 3\n");
      write_file(dir.file("zero"), "P3 0 1 255\n");
      // Four bytes cover the 1 by 1 cases at both widths, but fall short of the 8 or 16 bytes that
      // 2 by 2 needs.
      write_file(dir.file("r"), raw<std::uint16_t>({1, 2}));
      write_file(dir.file("out.ppm"), earlier);
      // A directory can be opened for reading and fails only when read, hence read_error rather
      // than cannot_open_raster.
      ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0777), 0);
      // Gives the same file a second name, so comparing the argument strings would not reveal that
      // input and picture are one.
      ASSERT_EQ(symlink("out.ppm", dir.file("link.ppm").c_str()), 0);
      // Keeps what follows the last slash. Without a slash, npos + 1 wraps to 0 and the whole
      // string remains.
      const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
      auto r = run(program, c.args, dir.path());
      EXPECT_EQ(r.status, c.status.number()) << name << " " << c.message;
      std::string message = c.message;
      if (message.find("PROGRAM") != std::string::npos)
        message.replace(message.find("PROGRAM"), 7, name);
      // Searching backwards from position 0 can match only there, so this tests for a prefix.
      EXPECT_EQ(r.err.rfind(name + ": " + message, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      // Holds even for cases whose picture goes elsewhere, such as /dev/full.
      EXPECT_EQ(read_file(dir.file("out.ppm")), earlier) << name << " " << c.message;
      // The case with 3000000000 rows names out.png, and must be refused before that file is
      // created.
      EXPECT_FALSE(testkit::file_exists(dir.file("out.png")));
    }
  }
}

}  // namespace
