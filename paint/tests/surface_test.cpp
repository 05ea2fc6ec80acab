/*
 * Runs the three renderer programs as a user would and also checks the progress formatter on its
 * own. A test builds a scratch directory holding a raw float surface, passes the parameter stream
 * as standard input, and compares the exit status, the printed text and the bytes of the P6
 * picture. The surface has to be written before the run, because the program opens it by its name
 * in that directory. Class c is given the colour c * 10, so a byte of the picture tells which
 * class was chosen: 20 means class 2. Failure tests put an earlier picture in place first and
 * check that it survives.
 */
#include "paint/surface.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "paint/flowpaint.h"
#include "paint/tests/helpers.h"
#include "testkit/testkit.h"

namespace {

using paint_test::Colour;
using paint_test::ppm;
using testkit::floats;
using testkit::read_file;
using testkit::run;
using testkit::write_file;
using st = paint::SurfaceStatus;

// Class colours c*10 for class c, inert 7 7 7, background 9 9 9.
std::string class_colours(int classes) {
  // The count is inclusive, as the programs want N + 1 class colours: class_colours(2) gives three
  // lines, for 0, 10 and 20.
  std::string s;
  for (int c = 0; c <= classes; ++c)
    s +=
        std::to_string(c * 10) + " " + std::to_string(c * 10) + " " + std::to_string(c * 10) + "\n";
  return s;
}
constexpr Colour kInert{7, 7, 7}, kBackground{9, 9, 9};
Colour cls(int c) { return {c * 10, c * 10, c * 10}; }

// Covers the choice of class at its edges and the full echo, down to the spacing.
TEST(Costpaint, EchoClassesAndPictureByteForByte) {
  testkit::TempDir dir;
  // With width 10, 9.99 stays in class 0, 10.0 opens class 1, 49.5 falls in class 4, and 1000.0
  // gives 100, which is held at the last class, 5. The values -1.0 and -2.0 would truncate to
  // class 0 if they were divided, so the two background values have to be matched before the
  // division.
  write_file(dir.file("cost"), floats({0.0f, 9.99f, 10.0f, 49.5f, 1000.0f, -5.0f, -1.0f, -2.0f}));
  // The last colour goes past a byte on purpose: the echo shows 300 as read, while the picture
  // keeps 300 - 256 = 44.
  auto r = run(COSTPAINT_BIN, {}, dir.path(),
               "cost out.ppm 2 4 5 10 -1.0 -2.0\n" + class_colours(5) + "7 7 7\n9 9 300\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Surface file:      cost\n"
            "Ppm file:          out.ppm\n"
            "Number of rows:    2\n"
            "Number of columns: 4\n"
            "Number of classes: 5\n"
            "Class width:       10\n"
            "Pixel value for internal background:    -1.00\n"
            "Pixel value for external background:    -2.00\n"
            "---------------\n"
            "Colour for friction class  0:    0    0    0\n"
            "Colour for friction class  1:   10   10   10\n"
            "Colour for friction class  2:   20   20   20\n"
            "Colour for friction class  3:   30   30   30\n"
            "Colour for friction class  4:   40   40   40\n"
            "Colour for friction class  5:   50   50   50\n"
            "Colour values for inert:    7    7    7\n"
            "Colour values for background:    9    9  300\n");
  // -5.0 / 10 truncates to class 0; 300 is written as 44.
  const Colour background{9, 9, 44};
  EXPECT_EQ(read_file(dir.file("out.ppm")),
            ppm(2, 4, '\n', {cls(0), cls(0), cls(1), cls(4), cls(5), cls(0), kInert, background}));
}

// Dividing -10.0 by the width 10 gives -1, the first quotient that truncation does not bring back
// to class 0. It stands between two good values, so the run has to find it before it replaces the
// picture.
TEST(Costpaint, NegativeClassEndsTheRunWithoutAPicture) {
  testkit::TempDir dir;
  write_file(dir.file("cost"), floats({1.0f, -10.0f, 1.0f}));
  write_file(dir.file("out.ppm"), "earlier picture");
  auto r = run(COSTPAINT_BIN, {}, dir.path(),
               "cost out.ppm 1 3 5 10 -1 -2\n" + class_colours(5) + "7 7 7\n9 9 9\n");
  EXPECT_EQ(r.status, static_cast<int>(st::negative_class));
  EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier picture");
}

// Flowpaint paints a negative class as background and carries on, where costpaint ends the run.
// Every hundredth position can print a sample, except where it holds the background value.
TEST(Flowpaint, BackgroundNegativeClassesAndProgressSamples) {
  testkit::TempDir dir;
  // 1 x 300: position 100 holds -150.0, 200 the background value, 300 a
  // value beyond the last class; everything else 250.0 (class 2).
  std::string surface;
  // Positions count from 1, so 100, 200 and 300 are the three places where a sample is due. -150.0
  // / 100 truncates to class -1, which is printed as such but painted as background. 123456.0 /
  // 100 gives 1234, held at class 3. Position 200 prints nothing.
  for (int p = 1; p <= 300; ++p)
    surface += floats({p == 100 ? -150.0f : p == 200 ? -1.0f : p == 300 ? 123456.0f : 250.0f});
  write_file(dir.file("flow"), surface);
  auto r = run(FLOWPAINT_BIN, {}, dir.path(),
               "flow out.ppm 1 300 3 100 -1\n" + class_colours(3) + "9 9 9\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Spread file:       flow\n"
            "Ppm file:          out.ppm\n"
            "Number of rows:    1\n"
            "Number of columns: 300\n"
            "Number of classes: 3\n"
            "Class width:       100\n"
            "Background:        -1.000000\n"
            "---------------\n"
            "Colour for friction class  0:    0    0    0\n"
            "Colour for friction class  1:   10   10   10\n"
            "Colour for friction class  2:   20   20   20\n"
            "Colour for friction class  3:   30   30   30\n"
            "Colour values for background:    9    9    9\n"
            "Friction:  -150.00 Class: -1   "
            "Friction: 123456.00 Class:  3   ");
  std::string picture = read_file(dir.file("out.ppm"));
  // The header takes 3 + 6 + 4 = 13 bytes, and 300 pixels of three bytes make the other 900.
  ASSERT_EQ(picture.size(), 13u + 900u);
  EXPECT_EQ(picture.substr(0, 13), "P6\n300 1\n255\n");
  // Takes the same 1-based position as the surface loop: pixel(100) starts at byte 13 + 3 * 99 =
  // 310.
  auto pixel = [&](int p) { return picture.substr(13 + 3 * (p - 1), 3); };
  EXPECT_EQ(pixel(1), std::string(3, 20));
  EXPECT_EQ(pixel(100), std::string(3, 9));
  EXPECT_EQ(pixel(200), std::string(3, 9));
  EXPECT_EQ(pixel(300), std::string(3, 30));
}

// Bridgepaint has no width field; the expected classes are the value less one, truncated towards
// zero. So 0.5 and 1.7 both land in class 0, 2.0 in class 1 and 3.0 in class 2, while 1000.0 is
// held at class 4. 0.0 and -0.5 come out negative and take the background colour, as does 77.0,
// the background value itself.
TEST(Bridgepaint, WholeUnitsAboveOne) {
  testkit::TempDir dir;
  write_file(dir.file("spread"), floats({0.0f, 0.5f, 1.7f, 3.0f, -0.5f, 77.0f, 2.0f, 1000.0f}));
  auto r = run(BRIDGEPAINT_BIN, {}, dir.path(),
               "spread out.ppm 2 4 4 77\n" + class_colours(4) + "9 9 9\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Spread file:       spread\n"
            "Ppm file:          out.ppm\n"
            "Number of rows:    2\n"
            "Number of columns: 4\n"
            "Number of classes: 4\n"
            "Background:        77.000000\n"
            "---------------\n"
            "Colour for friction class  0:    0    0    0\n"
            "Colour for friction class  1:   10   10   10\n"
            "Colour for friction class  2:   20   20   20\n"
            "Colour for friction class  3:   30   30   30\n"
            "Colour for friction class  4:   40   40   40\n"
            "Colour values for background:    9    9    9\n");
  EXPECT_EQ(read_file(dir.file("out.ppm")),
            ppm(2, 4, '\n',
                {kBackground, cls(0), cls(0), cls(2), kBackground, kBackground, cls(1), cls(4)}));
}

// Values that are not finite numbers take the background colour and print
// no sample; finite quotients beyond the 32-bit range take the nearest end.
TEST(SurfaceRenderers, ValuesWithoutAClass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each case is a row of four pixels, with the expected bytes written as runs: std::string(9, 9)
  // is three background pixels and std::string(3, 20) one pixel of class 2, the last class.
  // Flowpaint runs with width -1, which swaps the signs: 3e38 becomes a negative class and -3e38
  // is held at class 2.
  struct Case {
    const char* program;
    const char* widths;  // the stream's N and W fields
    std::string surface;
    std::string expected_rgb;
    // The background values, which follow the N and W fields in the stream.
    std::string extra_stream;
  } cases[] = {
      {COSTPAINT_BIN, "2 1", floats({nan, inf, -inf, 3e38f}),
       std::string(9, 9) + std::string(3, 20), "-1 -2\n"},
      {FLOWPAINT_BIN, "2 -1", floats({nan, inf, 3e38f, -3e38f}),
       std::string(9, 9) + std::string(3, 20), "-1\n"},
      {BRIDGEPAINT_BIN, "2", floats({nan, -inf, 3e38f, -3e38f}),
       std::string(6, 9) + std::string(3, 20) + std::string(3, 9), "-1\n"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    write_file(dir.file("s"), c.surface);
    // Costpaint reads the inert colour before the background colour; the other two read the
    // background colour alone.
    std::string last_colours =
        c.program == std::string(COSTPAINT_BIN) ? "7 7 7\n9 9 9\n" : "9 9 9\n";
    auto r = run(c.program, {}, dir.path(),
                 std::string("s out.ppm 1 4 ") + c.widths + " " + c.extra_stream +
                     class_colours(2) + last_colours);
    ASSERT_EQ(r.status, 0) << c.program;
    EXPECT_EQ(read_file(dir.file("out.ppm")), "P6\n4 1\n255\n" + c.expected_rgb) << c.program;
  }
  // Nor does a value that is not a number print a progress sample.
  testkit::TempDir dir;
  std::string surface;
  // Only position 100 is due a sample here, and it holds the NaN, so the output must have no
  // sample at all.
  for (int p = 1; p <= 100; ++p) surface += floats({p == 100 ? nan : 5.0f});
  write_file(dir.file("s"), surface);
  auto r =
      run(FLOWPAINT_BIN, {}, dir.path(), "s out.ppm 1 100 2 1 -1\n" + class_colours(2) + "9 9 9\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Friction"), std::string::npos);
  EXPECT_TRUE(read_file(dir.file("out.ppm")).ends_with(std::string(3, 9)));
  // A finite value whose negative quotient leaves the 32-bit range is a negative class.
  write_file(dir.file("s"), floats({-3e38f}));
  // The same directory is used again with a new surface. Costpaint treats this value unlike a NaN
  // or an infinity, which it paints as background.
  r = run(COSTPAINT_BIN, {}, dir.path(),
          "s out.ppm 1 1 2 1 -1 -2\n" + class_colours(2) + "7 7 7\n9 9 9\n");
  EXPECT_EQ(r.status, static_cast<int>(st::negative_class));
}

// Bridgepaint is left out because its stream has no class width.
TEST(SurfaceRenderers, ZeroClassWidthStopsAfterTheEchoBlock) {
  for (const char* program : {COSTPAINT_BIN, FLOWPAINT_BIN}) {
    testkit::TempDir dir;
    write_file(dir.file("s"), floats({1.0f}));
    std::string extra = program == std::string(COSTPAINT_BIN) ? "-1 -2\n" : "-1\n";
    // The stream stops before the colours. A program that went on to read them would end with
    // bad_stream instead, so the status also shows that the width is checked first.
    auto r = run(program, {}, dir.path(), "s out.ppm 1 1 2 0 " + extra);
    EXPECT_EQ(r.status, static_cast<int>(st::zero_class_width)) << program;
    EXPECT_TRUE(r.out.ends_with("Class width:       0\n" +
                                std::string(program == std::string(COSTPAINT_BIN)
                                                ? "Pixel value for internal background:    -1.00\n"
                                                  "Pixel value for external background:    -2.00\n"
                                                : "Background:        -1.000000\n") +
                                "---------------\n"))
        << r.out;
    EXPECT_FALSE(testkit::file_exists(dir.file("out.ppm")));
  }
}

// A short or malformed stream, including one colour too few (N + 1 class
// colours are needed) or a background that is not a finite number, stops
// before the picture is touched.
TEST(SurfaceRenderers, ShortOrMalformedStreamLeavesThePictureAlone) {
  struct Case {
    const char* program;
    std::string stream;
  } cases[] = {
      {COSTPAINT_BIN, ""},
      {COSTPAINT_BIN, "s out.ppm 1 1 2 10 -1\n"},
      {COSTPAINT_BIN, "s out.ppm 1 1 2 10 -1 nan\n" + class_colours(2) + "7 7 7\n9 9 9\n"},
      {COSTPAINT_BIN, "s out.ppm 1 1 2 10 -1 -2\n" + class_colours(2) + "9 9 9\n"},
      {FLOWPAINT_BIN, "s out.ppm 1 1 2 10 x\n" + class_colours(2) + "9 9 9\n"},
      {FLOWPAINT_BIN, "s out.ppm 1 1 2 10 -1\n" + class_colours(1) + "9 9 9\n"},
      {FLOWPAINT_BIN, "s out.ppm 1 1 2 10 inf\n" + class_colours(2) + "9 9 9\n"},
      {BRIDGEPAINT_BIN, "s out.ppm 1 1 2 -1\n" + class_colours(2) + "9 9\n"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    // The surface is long enough for the 1 x 1 size, so the stream is the only thing that can
    // fail.
    write_file(dir.file("s"), floats({1.0f}));
    write_file(dir.file("out.ppm"), "earlier picture");
    auto r = run(c.program, {}, dir.path(), c.stream);
    EXPECT_EQ(r.status, static_cast<int>(st::bad_stream)) << c.program << " " << c.stream;
    EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier picture") << c.stream;
  }
}

// Bad sizes and files: each ends with its status and one line on standard
// error, and an earlier picture stays as it was.
TEST(SurfaceRenderers, BadInputsLeaveTheEarlierPicture) {
  // Every case runs with all three programs, so the checks and their wording have to agree between
  // them. The size 2147483648 2 needs 2147483648 * 2 * 4 = 17179869184 bytes, a figure that 32-bit
  // arithmetic could not hold.
  struct Case {
    std::string surface, ppm, size;
    console::ExitStatus status;
    std::string message;  // the line on standard error, after "program: "
  } cases[] = {
      {"none", "out.ppm", "1 1", st::cannot_open_surface,
       "cannot open the surface none: No such file or directory"},
      {"s", "out.ppm", "-1 1", st::bad_size, "rows -1: must be 1 or more"},
      {"s", "out.ppm", "0 1472", st::bad_size, "rows 0: must be 1 or more"},
      {"s", "out.ppm", "1 -5", st::bad_size, "columns -5: must be 1 or more"},
      {"s", "out.ppm", "abc 1", st::bad_size, "parameter stream: rows is no number"},
      {"s", "out.ppm", "1 x", st::bad_size, "parameter stream: columns is no number"},
      {"s", "out.png", "1 2147483648", st::bad_size,
       "a PNG picture holds at most 2147483647 rows and columns: out.png"},
      {"s", "out.ppm", "2147483648 2", st::surface_too_short,
       "s is too short: 480 bytes, 17179869184 wanted"},
      {"s", "out.ppm", "11 11", st::surface_too_short, "s is too short: 480 bytes, 484 wanted"},
      {"folder", "out.ppm", "1 1", st::read_error, "cannot read folder: Is a directory"},
      {"out.ppm", "out.ppm", "1 1", st::input_is_output,
       "out.ppm is both an input and the picture"},
      {"out.ppm", "link.ppm", "1 1", st::input_is_output,
       "out.ppm is both an input and the picture"},
      {"s", "no/dir.ppm", "1 1", st::cannot_create_ppm,
       "cannot create the picture no/dir.ppm: No such file or directory"},
      {"s", "/dev/full", "1 1", st::ppm_write_failed,
       "cannot write the picture /dev/full: No space left on device"},
  };
  // As long as the surface s, so that out.ppm can serve as a surface itself and is refused for
  // being the output, not for being short.
  const std::string earlier(480, '\x01');
  for (const Case& c : cases) {
    for (const char* program : {COSTPAINT_BIN, FLOWPAINT_BIN, BRIDGEPAINT_BIN}) {
      testkit::TempDir dir;
      std::string s;
      // 120 floats make 480 bytes, one float fewer than the 484 that 11 x 11 needs.
      for (int i = 0; i < 120; ++i) s += floats({1.0f});
      write_file(dir.file("s"), s);
      write_file(dir.file("out.ppm"), earlier);
      ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0777), 0);
      // A second name for out.ppm: the input and the picture have to be compared as files, since
      // their names differ here.
      ASSERT_EQ(symlink("out.ppm", dir.file("link.ppm").c_str()), 0);
      // The name after the last slash, which also starts the line on standard error.
      const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
      // The fields after N differ by program: width and two backgrounds, width and one background,
      // or the background alone. An empty string here means that the program is another one.
      std::string cost = name == "costpaint" ? "1 -1 -2\n" : "";
      std::string flow = name == "flowpaint" ? "1 -1\n" : "";
      std::string fields = !cost.empty() ? cost : !flow.empty() ? flow : "-1\n";
      std::string last_colours = !cost.empty() ? "7 7 7\n9 9 9\n" : "9 9 9\n";
      auto r = run(program, {}, dir.path(),
                   c.surface + " " + c.ppm + " " + c.size + " 2 " + fields + class_colours(2) +
                       last_colours);
      EXPECT_EQ(r.status, c.status.number()) << name << " " << c.size;
      EXPECT_EQ(r.err, name + ": " + c.message + "\n") << c.size;
      EXPECT_EQ(read_file(dir.file("out.ppm")), earlier) << name << " " << c.size;
      // The case with a PNG name must fail before the file is created.
      EXPECT_FALSE(testkit::file_exists(dir.file("out.png")));
    }
  }
}

// With N = -1 the stream needs N + 1 = 0 class colours, so the background colour follows the
// fields directly.
TEST(SurfaceRenderers, ColourLineNumbersArePrintedAsShortUnsigned) {
  testkit::TempDir dir;
  write_file(dir.file("s"), floats({1.0f}));
  auto r = run(BRIDGEPAINT_BIN, {}, dir.path(), "s out.ppm 1 1 -1 -1\n9 9 9\n");
  ASSERT_EQ(r.status, 0);
  // No class colours at all: every value that is not background has no class.
  EXPECT_EQ(read_file(dir.file("out.ppm")), ppm(1, 1, '\n', {kBackground}));
  EXPECT_EQ(r.out.find("friction class"), std::string::npos);
}

}  // namespace

namespace {

// The progress sample's own formatting against printf's.
TEST(Flowpaint, ProgressSampleMatchesPrintf) {
  // 0.125 and 0.375 are exact in binary and so true ties at two decimals, which printf rounds to
  // the even digit: 0.12 and 0.38. -0.0 and -0.004 must keep their minus sign, and the largest
  // values and class numbers need more room than the field widths give.
  std::vector<std::pair<float, std::int32_t>> samples = {
      {0.0f, 0},
      {-0.0f, 0},
      {0.125f, 1},
      {0.375f, -1},
      {2.675f, 12},
      {-150.0f, -1},
      {1e-3f, 123},
      {-0.004f, 0},
      {0.005f, 5},
      {99999.995f, 2},
      {3.4e38f, 2147483647},
      {-3.4e38f, std::numeric_limits<std::int32_t>::min()},
      {1.0e-45f, 7},
      {16777216.0f, 99},
      {-2.5f, -2147483647}};
  // The fixed seed gives the same samples on every run.
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t bits = rng();
    float v;
    // Random bits read as a float reach every exponent, which a uniform range of values would not.
    std::memcpy(&v, &bits, 4);
    if (!std::isfinite(v)) continue;
    // Odd rounds take a multiple of 1/1024 between about -977 and 977 instead, the size where the
    // decimals matter and where exact ties occur, such as 128 / 1024 = 0.125.
    if (i % 2) v = static_cast<float>(static_cast<int>(rng() % 2000000) - 1000000) / 1024.0f;
    samples.push_back({v, static_cast<std::int32_t>(rng())});
  }
  testkit::TempDir dir;
  std::FILE* f = std::fopen(dir.file("out").c_str(), "wb");
  std::string expected;
  {
    // The inner block destroys progress before f is closed, so that anything it still holds can
    // reach the file.
    paint::ProgressSamples progress(f);
    for (auto [v, k] : samples) {
      progress.add(v, k);
      // The longest sample is 10 + 43 + 8 + 11 + 3 = 75 characters: the largest negative float
      // takes 43 and the lowest class number 11.
      char text[128];
      std::snprintf(text, sizeof text, "Friction: %8.2f Class: %2d   ", v, k);
      expected += text;
    }
  }
  std::fclose(f);
  EXPECT_EQ(read_file(dir.file("out")), expected);
}

}  // namespace
