/*
 * Runs the mappaint program on small landscapes in temporary folders and compares its exit status,
 * output and picture bytes with expected values built here. stream and echo build the parameter
 * text and the echo block that should answer it, and ppm builds the expected picture. Tests that
 * run the program make their own TempDir, so no picture carries over between them.
 * PainterMatchesThePerPixelRule instead calls paint_landscape directly and checks it against a
 * plain rule written out in the test.
 */
#include "paint/mappaint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "paint/tests/helpers.h"
#include "testkit/testkit.h"

namespace {

using paint_test::Colour;
using paint_test::ppm;
using testkit::read_file;
using testkit::run;
using testkit::write_file;

// These must stay equal to the two colour lines that stream appends, since the expected pictures
// are built from them.
constexpr Colour kInternal{1, 2, 3}, kExternal{4, 5, 6};

// A stream for landscape file "land", PPM "out.ppm", the given codes, pixel
// size and class lines, with internal colour 1 2 3 and external 4 5 6.
std::string stream(long rows, long cols, int internal, int external, int bits,
                   const std::string& class_lines, int classes) {
  // classes has to equal the number of lines in class_lines, and each line needs its own newline.
  // Too high a count would make the reader take the closing background colours for class lines.
  return "land out.ppm " + std::to_string(rows) + " " + std::to_string(cols) + " " +
         std::to_string(classes) + " " + std::to_string(internal) + " " + std::to_string(external) +
         " " + std::to_string(bits) + "\n" + class_lines + "1 2 3\n4 5 6\n";
}

// Ends at the dashed line, so a test appends the colour lines it expects, or compares the block
// alone when the run should stop there.
std::string echo(const std::string& rows, const std::string& cols, int classes, int internal,
                 int external, int bits) {
  return "Landscape file: land\nPpm file: out.ppm\nNumber of rows: " + rows +
         "\nNumber of columns: " + cols + "\nNumber of classes: " + std::to_string(classes) +
         "\nPixel value for internal background: " + std::to_string(internal) +
         "\nPixel value for external background: " + std::to_string(external) +
         "\nPixel size: " + std::to_string(bits) + " (bits)\n---------------\n";
}

// A value that is neither a listed class nor the internal code is painted external. That makes the
// last three pixels alike: 44 is unlisted, 99 is the external code and -56 matches nothing.
TEST(Mappaint, EchoColourLinesAndPictureByteForByte) {
  testkit::TempDir dir;
  // Bytes: class 1, class 12, 0x9D (-99), unlisted 44, 99 (external code), 0xC8 (-56).
  write_file(dir.file("land"), std::string("\x01\x0c\x9d\x2c\x63\xc8", 6));
  auto r =
      run(MAPPAINT_BIN, {}, dir.path(), stream(2, 3, -99, 99, 8, "1 10 20 30\n12 300 -1 256\n", 2));
  ASSERT_EQ(r.status, 0);
  // Colours are echoed as typed, 300 and -1 included; only the picture holds their low 8 bits.
  EXPECT_EQ(r.out, echo("2", "3", 2, -99, 99, 8) +
                       "Colour for class  1:   10   20   30\n"
                       "Colour for class 12:  300   -1  256\n"
                       "Colour values for internal background:    1    2    3\n"
                       "Colour values for external background:    4    5    6\n");
  // 300 is written as 44, -1 as 255, 256 as 0.
  EXPECT_EQ(
      read_file(dir.file("out.ppm")),
      ppm(2, 3, '\r', {{10, 20, 30}, {44, 255, 0}, kInternal, kExternal, kExternal, kExternal}));
  EXPECT_TRUE(r.err.empty());
}

// The byte 0x9D is 157 unsigned and 157 - 256 = -99 signed. Swapping the codes must swap the
// colour; a painter reading it as 157 would match neither code and give external both times.
TEST(Mappaint, SignedByte9DFollowsTheInternalCode) {
  struct Case {
    int internal, external;
    Colour expected;
  } cases[] = {{-99, 99, kInternal}, {99, -99, kExternal}};
  for (const Case& c : cases) {
    testkit::TempDir dir;
    write_file(dir.file("land"), "\x9d");
    auto r = run(MAPPAINT_BIN, {}, dir.path(), stream(1, 1, c.internal, c.external, 8, "", 0));
    ASSERT_EQ(r.status, 0) << c.internal;
    EXPECT_EQ(read_file(dir.file("out.ppm")), ppm(1, 1, '\r', {c.expected})) << c.internal;
  }
}

TEST(Mappaint, SixteenBitValuesAndTheInternalCode) {
  testkit::TempDir dir;
  // 12000 lies above the largest class value, 9998, yet still has to work as a background code,
  // while 9998 itself has to work as a class.
  write_file(dir.file("land"), testkit::raw<std::int16_t>({-5, 12000, 7, 9998}));
  // Internal code 12000: that value is internal background, -5 external;
  // 7 is both a class and the internal code in the second run.
  auto r = run(MAPPAINT_BIN, {}, dir.path(),
               stream(2, 2, 12000, -5, 16, "7 70 70 70\n9998 98 98 98\n", 2));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.ppm")),
            ppm(2, 2, '\r', {kExternal, kInternal, {70, 70, 70}, {98, 98, 98}}));

  // Only class 7 is listed now. Its colour wins over the equal internal code, and the other three
  // values match nothing and become external.
  r = run(MAPPAINT_BIN, {}, dir.path(), stream(2, 2, 7, 99, 16, "7 70 70 70\n", 1));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.ppm")),
            ppm(2, 2, '\r', {kExternal, kExternal, {70, 70, 70}, kExternal}));
}

TEST(Mappaint, ClassListedTwiceTakesItsLastColour) {
  testkit::TempDir dir;
  write_file(dir.file("land"), "\x05");
  // The class count is 2 because it counts lines, not distinct values.
  auto r = run(MAPPAINT_BIN, {}, dir.path(), stream(1, 1, 99, -99, 8, "5 1 1 1\n5 9 9 9\n", 2));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.ppm")), ppm(1, 1, '\r', {{9, 9, 9}}));
}

TEST(Mappaint, PixelSize24StopsAfterTheEchoBlock) {
  testkit::TempDir dir;
  write_file(dir.file("land"), "\x01");
  // The stream ends after the fields of the echo block: the colour list is never read.
  auto r = run(MAPPAINT_BIN, {}, dir.path(), "land out.ppm 1 1 3 99 -99 24\n");
  // The pixel size has to be refused before the colours are asked for; otherwise the missing list
  // would give bad_stream.
  EXPECT_EQ(r.status, static_cast<int>(paint::MapStatus::bad_pixel_size));
  EXPECT_EQ(r.out, echo("1", "1", 3, 99, -99, 24));
  EXPECT_FALSE(testkit::file_exists(dir.file("out.ppm")));
}

TEST(Mappaint, ClassValue9999IsTooLarge) {
  testkit::TempDir dir;
  write_file(dir.file("land"), "\x01");
  auto r =
      run(MAPPAINT_BIN, {}, dir.path(), stream(1, 1, 99, -99, 8, "9998 1 1 1\n9999 2 2 2\n", 2));
  EXPECT_EQ(r.status, static_cast<int>(paint::MapStatus::class_too_large));
  // 9998 is accepted and echoed before 9999 ends the run. The error line checked here is on
  // standard output; the message on standard error is checked in BadInputsLeaveTheEarlierPicture.
  EXPECT_EQ(r.out, echo("1", "1", 2, 99, -99, 8) +
                       "Colour for class 9998:    1    1    1\n"
                       "Error: Class value too large: 9999\n");
  EXPECT_FALSE(testkit::file_exists(dir.file("out.ppm")));
}

// A 2 x 3 landscape needs 6 bytes at 8 bits and 12 at 16 bits. The cases lie one byte to either
// side: one short is refused, one extra is accepted.
TEST(Mappaint, LandscapeLength) {
  struct Case {
    int bits;
    std::string bytes;
    console::ExitStatus status;
  } cases[] = {
      {8, std::string(5, '\x01'), paint::MapStatus::landscape_too_short},
      {8, std::string(7, '\x01'), 0},
      {16, std::string(11, '\x01'), paint::MapStatus::landscape_too_short},
      {16, std::string(13, '\x01'), 0},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    write_file(dir.file("land"), c.bytes);
    auto r = run(MAPPAINT_BIN, {}, dir.path(), stream(2, 3, 99, -99, c.bits, "", 0));
    EXPECT_EQ(r.status, c.status.number()) << c.bits << " " << c.bytes.size();
    // A picture must exist exactly when the run succeeded, so a landscape that is too short may
    // not leave one behind.
    EXPECT_EQ(testkit::file_exists(dir.file("out.ppm")), c.status.number() == 0);
  }
}

TEST(Mappaint, FileFailures) {
  testkit::TempDir dir;
  // One byte is enough for the 1 x 1 runs below, so the only thing wrong in each is the file it
  // names.
  write_file(dir.file("land"), "\x01");
  auto missing = run(MAPPAINT_BIN, {}, dir.path(), "none out.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n");
  EXPECT_EQ(missing.status, static_cast<int>(paint::MapStatus::cannot_open_landscape));
  auto no_dir =
      run(MAPPAINT_BIN, {}, dir.path(), "land no/such/dir.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n");
  EXPECT_EQ(no_dir.status, static_cast<int>(paint::MapStatus::cannot_create_ppm));
  // On Linux /dev/full can be opened but refuses writes for lack of space, which separates a
  // failed write from a picture that cannot be created.
  auto full = run(MAPPAINT_BIN, {}, dir.path(), "land /dev/full 1 1 0 99 -99 8\n1 2 3\n4 5 6\n");
  EXPECT_EQ(full.status, static_cast<int>(paint::MapStatus::ppm_write_failed));
}

TEST(Mappaint, ShortOrMalformedStreamLeavesThePictureAlone) {
  // The streams break off at different depths: at the start, after the rows, before the class
  // lines, inside one, at a word that is no number, and inside the last colour.
  const char* streams[] = {
      "",
      "land out.ppm 2",
      "land out.ppm 1 1 1 99 -99 8\n",
      "land out.ppm 1 1 1 99 -99 8\n5 1 2\n",
      "land out.ppm 1 1 1 99 -99 8\n5 1 2 z\n1 2 3\n4 5 6\n",
      "land out.ppm 1 1 0 99 -99 8\n1 2 3\n4 5",
  };
  for (const char* s : streams) {
    testkit::TempDir dir;
    write_file(dir.file("land"), "\x01");
    // An existing picture reveals a program that opens its output too early: truncating it would
    // change these bytes even though the run fails later. The last stream lacks just one number,
    // so the whole stream has to be read first.
    write_file(dir.file("out.ppm"), "earlier picture");
    auto r = run(MAPPAINT_BIN, {}, dir.path(), s);
    EXPECT_EQ(r.status, static_cast<int>(paint::MapStatus::bad_stream)) << s;
    EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier picture") << s;
  }
}

TEST(Mappaint, SampleParameterFileWritesTheSamplePicture) {
  testkit::TempDir dir;
  // The raster is copied so that the run, which works in the temporary folder, finds it there and
  // writes its picture there too.
  write_file(dir.file("nlcd_400x500.u8"), read_file(EXAMPLES_DIR "/nlcd_400x500.u8"));
  auto r = run(MAPPAINT_BIN, {}, dir.path(), read_file(EXAMPLES_DIR "/nlcd_mappaint.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string picture = read_file(dir.file("nlcd.ppm"));
  // The header takes 3 + 8 + 4 = 15 bytes: "P6", "500 400" and "255", each with its separator.
  // Columns come before rows in it, the reverse of the parameter stream.
  EXPECT_EQ(picture.size(), 15u + 400u * 500u * 3u);
  EXPECT_EQ(picture.substr(0, 15), "P6\r500 400\r255\r");
}

// The table-driven painter against the per-pixel rule on random landscapes
// whose values hit classes, both background codes and unlisted values.
TEST(Mappaint, PainterMatchesThePerPixelRule) {
  // The fixed seed gives the same landscapes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int bits : {8, 16}) {
    paint::ClassColours table;
    table.internal_code = bits == 8 ? -99 : 990;
    table.internal = {1, 2, 3};
    table.external = {4, 5, 6};
    // Entry 0 stays unused: lookup holds indexes 1 to 40 for listed values and -1 for the rest.
    table.colours.assign(41, {});
    for (int i = 1; i <= 40; ++i) {
      int value = static_cast<int>(rng() % (bits == 8 ? 128 : 10000));
      // With 16 bits the last class sits on the internal code 990, which tests that the class
      // wins. The 8-bit code -99 cannot index the table, so that class takes value 0 instead.
      if (i == 40) value = bits == 8 ? 0 : 990;  // a class on the internal code
      if (value > paint::max_class_value) continue;
      table.lookup[value] = i;
      table.colours[i] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                          static_cast<std::uint8_t>(rng())};
    }
    // Noise, and (8-bit) stretches of long runs, of short runs and of noise,
    // over block lengths below, at and beyond the run scan's step.
    for (std::size_t cells : {20000, 1, 127, 128, 129, 200, 256, 5003})
      for (bool runs : {false, true}) {
        std::vector<std::uint8_t> pixels(cells * bits / 8);
        // Every landscape starts as noise. In the 16-bit step that follows, odd bytes are the high
        // ones, and masking them with 0x03 leaves values 0 to 1023, a range that includes the
        // internal code 990.
        for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
        // Favour small 16-bit values so that classes are hit often.
        if (bits == 16)
          for (std::size_t i = 1; i < pixels.size(); i += 2) pixels[i] &= (rng() % 2 ? 0x03 : 0xff);
        if (runs)
          for (std::size_t i = 0; i < pixels.size();) {
            // Stretches are 1 to 300 bytes long, cut at the end of the buffer. They count bytes,
            // not pixels: in 16-bit data a run of byte 3 gives pixels of 0x0303 = 771.
            const std::size_t stretch = std::min<std::size_t>(pixels.size() - i, 1 + rng() % 300);
            // A change of 2 draws a new value at about every second byte, giving short runs; 40
            // gives long ones.
            const unsigned change = rng() % 3 == 0 ? 2 : 40;
            const bool noise = rng() % 3 == 0;
            std::uint8_t v = static_cast<std::uint8_t>(rng());
            for (std::size_t k = 0; k < stretch; ++k, ++i) {
              if (rng() % change == 0)
                v = static_cast<std::uint8_t>(rng() % 6 ? rng() % 50 : rng());
              pixels[i] = noise ? static_cast<std::uint8_t>(rng()) : v;
            }
          }
        // A last run that starts 63 pixels before the end, after short runs.
        if (runs && bits == 8 && cells % 64 == 0)
          for (std::size_t i = 0; i < cells; ++i)
            pixels[i] = i + 63 >= cells ? 7 : static_cast<std::uint8_t>(i % 2);
        // Guard bytes after the picture: nothing is painted beyond it.
        std::vector<std::uint8_t> rgb(cells * 3 + 64, 0xA5);
        paint::paint_landscape(table, bits, pixels.data(), cells, rgb.data());
        for (std::size_t k = cells * 3; k < rgb.size(); ++k) ASSERT_EQ(rgb[k], 0xA5) << cells;
        for (std::size_t i = 0; i < cells; ++i) {
          // 16-bit pixels are put together low byte first and then made signed: bytes 0x9D 0xFF
          // give 0xFF9D, which is -99.
          int v = bits == 8 ? static_cast<std::int8_t>(pixels[i])
                            : static_cast<std::int16_t>(pixels[2 * i] | pixels[2 * i + 1] << 8);
          console::Rgb want;
          // The order of these tests is the rule under check: a listed class first, then the
          // internal code, then external for everything else. The range test has to precede the
          // lookup because v is used as its index.
          if (v >= 0 && v <= 9998 && table.lookup[v] != -1)
            want = table.colours[table.lookup[v]];
          else if (v == table.internal_code)
            want = table.internal;
          else
            want = table.external;
          // The assertion stops at the first wrong pixel and names the pixel size and the index,
          // which is enough to find it again with the fixed seed.
          ASSERT_EQ(rgb[3 * i], want.r) << bits << " " << i;
          ASSERT_EQ(rgb[3 * i + 1], want.g);
          ASSERT_EQ(rgb[3 * i + 2], want.b);
        }
      }
  }
}

}  // namespace

namespace {

// Bad sizes, streams and files: each ends with its status and one line on
// standard error, and an earlier picture stays as it was.
TEST(Mappaint, BadInputsLeaveTheEarlierPicture) {
  using st = paint::MapStatus;
  // The message is compared whole, together with the program name and the newline, so a second
  // line on standard error would fail the case too.
  struct Case {
    std::string stream;
    console::ExitStatus status;
    std::string message;  // after "mappaint: "
  } cases[] = {
      {"", st::bad_stream, "parameter stream: no valid landscape file"},
      {"land out.ppm 2", st::bad_stream, "parameter stream: no valid columns"},
      {"land out.ppm 1 1 1 99 -99 8\n5 1 2 z\n", st::bad_stream,
       "parameter stream: no valid red, green and blue for class 5"},
      {"land out.ppm abc 3 0 99 -99 8\n", st::bad_size, "parameter stream: rows is no number"},
      {"land out.ppm 0 1472 0 99 -99 8\n", st::bad_size, "rows 0: must be 1 or more"},
      {"land out.ppm 1 -5 0 99 -99 8\n", st::bad_size, "columns -5: must be 1 or more"},
      {"land out.ppm 1 1 0 99 -99 24\n", st::bad_pixel_size, "pixel size 24: must be 8 or 16"},
      {"land out.ppm 1 1 1 99 -99 8\n9999 1 2 3\n", st::class_too_large,
       "class value 9999: at most 9998"},
      {"none out.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::cannot_open_landscape,
       "cannot open the landscape file none: No such file or directory"},
      {"land out.ppm 2 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::landscape_too_short,
       "land is too short: 1 bytes, 2 wanted"},
      {"folder out.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::read_error,
       "cannot read folder: Is a directory"},
      {"out.ppm out.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::input_is_output,
       "out.ppm is both an input and the picture"},
      {"out.ppm link.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::input_is_output,
       "out.ppm is both an input and the picture"},
      {"land no/dir.ppm 1 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::cannot_create_ppm,
       "cannot create the picture no/dir.ppm: No such file or directory"},
      {"land /dev/full 1 1 0 99 -99 8\n1 2 3\n4 5 6\n", st::ppm_write_failed,
       "cannot write the picture /dev/full: No space left on device"},
  };
  const std::string earlier = "earlier picture";
  for (const Case& c : cases) {
    testkit::TempDir dir;
    // One byte is enough for a 1 x 1 landscape, and one too few for the 2 x 1 case.
    write_file(dir.file("land"), "\x01");
    write_file(dir.file("out.ppm"), earlier);
    // A folder can be opened for reading but not read, which leads to read_error rather than
    // cannot_open_landscape.
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0777), 0);
    // The link makes link.ppm a second name for out.ppm, so comparing the two names as text would
    // not notice that input and picture are one file.
    ASSERT_EQ(symlink("out.ppm", dir.file("link.ppm").c_str()), 0);
    auto r = run(MAPPAINT_BIN, {}, dir.path(), c.stream);
    EXPECT_EQ(r.status, c.status.number()) << c.stream;
    EXPECT_EQ(r.err, "mappaint: " + c.message + "\n") << c.stream;
    EXPECT_EQ(read_file(dir.file("out.ppm")), earlier) << c.stream;
  }
}

}  // namespace
