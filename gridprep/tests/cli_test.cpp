/*
 * Runs the built program and checks its standard output, exit status and output file. A typical
 * test writes a tiny raw raster, passes the eight arguments with a temporary folder as working
 * directory, and compares the output with text assembled from echo() and totals(). The class lines
 * between those two are spelt out in the test, so their spacing and order are checked too.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "testkit/testkit.h"

namespace {

using testkit::bytes;
using testkit::floats;
using testkit::parse_grid;
using testkit::read_file;
using testkit::run;
using testkit::TempDir;
using testkit::write_file;

// Compared whole, for a wrong argument count as well as for --help.
const char* const kUsage =
    "\n"
    "Usage:  gridprep inputFile inputFormat numRows numCols \\\n"
    "        internalBckgrnd externalBckgrnd outputFile outputMode\n"
    "\n"
    "   - valid values for inputFormat:\n"
    "      1 = 8-bit integer\n"
    "      2 = 16-bit integer\n"
    "      3 = 32-bit integer\n"
    "      4 = 32-bit float\n"
    "\n"
    "   - valid values for outputMode:\n"
    "      1 = text file list of classes and pixel count\n"
    "      2 = image converted to 8-bit format\n"
    "\n"
    "   - For multiple background values, enclose list of\n"
    "     space-delimited values in quotes.  For no background\n"
    "     value, use empty quotes.\n";

// Ends in the dashed line, so whatever a test appends must follow that line directly.
std::string echo(const std::string& in, const std::string& format, int rows, int cols,
                 const std::string& interior, const std::string& exterior, const std::string& out,
                 int mode) {
  return "Input file name:     " + in + "\nInput file format:   " + format +
         "\nNumber of rows:      " + std::to_string(rows) +
         "\nNumber of columns:   " + std::to_string(cols) + "\nInternal background: " + interior +
         "\nExternal background: " + exterior + "\nOutput filename:     " + out +
         "\nOutput mode:         " + std::to_string(mode) + "\n---------------\n";
}

// Opens with a newline to make the blank line after the last class line, and closes with another
// blank line. The counts are classes, then interior and exterior pixels.
std::string totals(int classes, int interior, int exterior) {
  return "\nNumber of classes: " + std::to_string(classes) +
         "\nNumber of internal background pixels (converted to 99): " + std::to_string(interior) +
         "\nNumber of external background pixels (converted to -99): " + std::to_string(exterior) +
         "\n\n";
}

TEST(GridprepCli, UsageTextForAnyOtherArgumentCount) {
  // None, one too few and one too many for the expected eight.
  for (int count : {0, 7, 9}) {
    std::vector<std::string> args(static_cast<std::size_t>(count), "1");
    auto r = run(GRIDPREP_BIN, args);
    EXPECT_EQ(r.out, kUsage) << count;
    EXPECT_EQ(r.status, 1) << count;
    EXPECT_EQ(r.err, "gridprep: expected 8 arguments, got " + std::to_string(count) + "\n");
  }
  // Also a wrong count, but help is looked for before the arguments are read, so the status is 0
  // and standard error stays empty.
  auto r = run(GRIDPREP_BIN, {"--help"});
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(GridprepCli, InvalidFormatIsRefusedBeforeTheEcho) {
  TempDir dir;
  for (const char* format : {"7", "0", "-2"}) {
    // in.raw does not exist here; status 50 instead of the one for a missing input shows that the
    // format is checked first.
    auto r = run(GRIDPREP_BIN, {"in.raw", format, "1", "1", "", "", "out", "2"}, dir.path());
    EXPECT_EQ(r.out, std::string("Error: Invalid input format number: ") + format + "\n");
    EXPECT_EQ(r.status, 50);
  }
  EXPECT_FALSE(testkit::file_exists(dir.file("out")));
}

// Bytes 0 and 255 in the interior list: 255 reads as -1 and so is not matched
// by 255; a pixel 99 in no list keeps its byte but is no background.
TEST(GridprepCli, SignedBytesAgainstTheInteriorList) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({0, 255, 99, 5, 0, 255}));
  auto r = run(GRIDPREP_BIN, {"in.raw", "1", "2", "3", "0 255", "", "out.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // The four classes are -1, 0, 5 and 99; the two zeros are the interior pixels.
  EXPECT_EQ(r.out, echo("in.raw", "8-bit integer", 2, 3, "0 255", "", "out.u8", 2) +
                       "Class:    -1             2\n"
                       "Class:     0             2\n"
                       "Class:     5             1\n"
                       "Class:    99             1\n" +
                       totals(4, 2, 0));
  // Zeros become 99, while -1 goes back to byte 255 as its low 8 bits.
  EXPECT_EQ(read_file(dir.file("out.u8")), bytes({99, 255, 99, 5, 99, 255}));
}

TEST(GridprepCli, ValueInBothListsIsInteriorBackground) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({0, 255, 99, 5, 0, 255}));
  // Extra spaces around and between the values must not matter. With -1 in both lists, two -1 and
  // two 0 make 4 interior pixels, and the 5 makes 1 exterior pixel.
  auto r =
      run(GRIDPREP_BIN, {"in.raw", "1", "2", "3", " -1  0 ", "5 -1", "out.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(totals(4, 4, 1)), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.file("out.u8")), bytes({99, 99, 99, 157, 99, 99}));
}

TEST(GridprepCli, SixteenBitLowBytesAndWideClassValues) {
  TempDir dir;
  write_file(dir.file("in.raw"), testkit::raw16(parse_grid("300 -32768\n7 300")));
  auto r = run(GRIDPREP_BIN, {"in.raw", "2", "2", "2", "", "", "out.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // Values are padded to five characters; -32768 has six, so its count sits one column further
  // right.
  EXPECT_EQ(r.out, echo("in.raw", "16-bit integer", 2, 2, "", "", "out.u8", 2) +
                       "Class: -32768             1\n"
                       "Class:     7             1\n"
                       "Class:   300             2\n" +
                       totals(3, 0, 0));
  // Low bytes: 300 - 256 = 44, -32768 gives 0, and 7 stays.
  EXPECT_EQ(read_file(dir.file("out.u8")), bytes({44, 0, 7, 44}));

  // The same raster in mode 1: 7 is exterior background, yet the list keeps it as 7, because the
  // tally holds the values before the mapping.
  r = run(GRIDPREP_BIN, {"in.raw", "2", "2", "2", "", "7", "list.txt", "1"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("list.txt")),
            "-32768             1\n"
            "    7             1\n"
            "  300             2\n");
}

TEST(GridprepCli, FloatsTruncateTowardZero) {
  TempDir dir;
  // 2.9 and 2.1 both become 2, -2.9 becomes -2 rather than -3, and 123456.7 becomes 123456.
  write_file(dir.file("in.raw"), floats({2.9f, -2.9f, 123456.7f, 2.1f}));
  auto r = run(GRIDPREP_BIN, {"in.raw", "4", "1", "4", "", "", "list.txt", "1"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Input file format:   32-bit float\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("list.txt")),
            "   -2             1\n"
            "    2             2\n"
            "123456             1\n");
}

TEST(GridprepCli, ThirtyTwoBitIntegers) {
  TempDir dir;
  write_file(dir.file("in.raw"), testkit::raw32(parse_grid("70000 -99\n355 70000")));
  auto r = run(GRIDPREP_BIN, {"in.raw", "3", "2", "2", "", "-99", "out.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // 70000 is the highest class, so its line is followed directly by the totals; -99 is the one
  // exterior pixel.
  EXPECT_NE(r.out.find("Class: 70000             2\n" + totals(3, 0, 1)), std::string::npos);
  // 70000 keeps its low byte 0x70; 355 becomes 99 without being background.
  EXPECT_EQ(read_file(dir.file("out.u8")), bytes({0x70, 157, 99, 0x70}));
}

TEST(GridprepCli, LongFilesAreReadShortFilesRefused) {
  TempDir dir;
  // Seven bytes for a 2 x 2 raster: the first four are used and the rest ignored.
  write_file(dir.file("long.raw"), bytes({1, 2, 3, 4, 5, 6, 7}));
  auto r = run(GRIDPREP_BIN, {"long.raw", "1", "2", "2", "", "", "out.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.u8")), bytes({1, 2, 3, 4}));

  // Three bytes, but 1 x 2 pixels of 16 bits need four. The echo has already been printed when
  // that is found.
  write_file(dir.file("short.raw"), bytes({1, 2, 3}));
  r = run(GRIDPREP_BIN, {"short.raw", "2", "1", "2", "", "", "short.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.out, echo("short.raw", "16-bit integer", 1, 2, "", "", "short.u8", 2) +
                       "Error: Failure while reading input image file\n");
  EXPECT_FALSE(testkit::file_exists(dir.file("short.u8")));

  r = run(GRIDPREP_BIN, {"none.raw", "1", "1", "1", "", "", "none.u8", "2"}, dir.path());
  EXPECT_EQ(r.status, 20);
  EXPECT_EQ(r.out, echo("none.raw", "8-bit integer", 1, 1, "", "", "none.u8", 2) +
                       "Error: Unable to open input image file\n");
}

// Any other mode would convert the raster and write nothing: it is refused
// before the echo, like an unknown format.
TEST(GridprepCli, OtherOutputModesAreRefused) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({3, 3}));
  write_file(dir.file("out"), "earlier");
  for (const char* mode : {"3", "0", "-1", "x"}) {
    auto r = run(GRIDPREP_BIN, {"in.raw", "1", "1", "2", "", "", "out", mode}, dir.path());
    // The message gives the number read from the argument, so "x" is shown as 0.
    const std::string shown = std::to_string(std::atoi(mode));
    EXPECT_EQ(r.status, 51) << mode;
    EXPECT_EQ(r.out, "Error: Invalid output mode: " + shown + "\n");
    EXPECT_EQ(r.err, "gridprep: invalid output mode " + shown +
                         ": valid are 1 (class list) and 2 (8-bit image)\n");
  }
  EXPECT_EQ(read_file(dir.file("out")), "earlier");
}

TEST(GridprepCli, OutputFailuresEndWithTheirOwnStatus) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({3, 3}));
  // A missing folder makes opening fail; /dev/full opens but refuses the data as a full device.
  // Each is tried in both modes, since the two write different content.
  struct Case {
    std::string out, mode, message;
  } cases[] = {{"no/such/dir.u8", "2", "Error: Unable to open output file\n"},
               {"no/such/dir.txt", "1", "Error: Unable to open output file\n"},
               {"/dev/full", "2", "Error: Failure while writing output file\n"},
               {"/dev/full", "1", "Error: Failure while writing output file\n"}};
  for (const auto& c : cases) {
    auto r = run(GRIDPREP_BIN, {"in.raw", "1", "1", "2", "", "", c.out, c.mode}, dir.path());
    EXPECT_EQ(r.status, 23) << c.out;
    // The report comes first, then the failure.
    EXPECT_EQ(r.out, echo("in.raw", "8-bit integer", 1, 2, "", "", c.out, std::stoi(c.mode)) +
                         "Class:     3             2\n" + totals(1, 0, 0) + c.message);
  }
}

TEST(GridprepCli, DimensionsThatCannotSizeARasterAreRefused) {
  TempDir dir;
  write_file(dir.file("in.raw"), bytes({3, 3}));
  // Zero and negative sizes, a non-number, and 65536 x 65536 = 4294967296, which would wrap to 0
  // in 32 bits.
  struct Case {
    const char *rows, *cols;
  } cases[] = {{"0", "2"}, {"2", "-1"}, {"65536", "65536"}, {"x", "1"}};
  for (const auto& c : cases) {
    auto r = run(GRIDPREP_BIN, {"in.raw", "1", c.rows, c.cols, "", "", "out.u8", "2"}, dir.path());
    EXPECT_EQ(r.status, 21) << c.rows << " x " << c.cols;
    // The dashed line before the error shows that, unlike the format, the size is checked after
    // the echo.
    EXPECT_NE(r.out.find("---------------\nError: Invalid raster size "), std::string::npos)
        << r.out;
  }
  EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));
}

TEST(GridprepCli, FileNamesOverTheLimitAreRefused) {
  TempDir dir;
  // The limit is 239 characters, so these are the longest accepted name and the shortest refused
  // one.
  std::string longest(239, 'a'), too_long(240, 'b');
  write_file(dir.file(longest), bytes({1}));
  auto r =
      run(GRIDPREP_BIN, {longest, "1", "1", "1", "", "", std::string(239, 'c'), "1"}, dir.path());
  EXPECT_EQ(r.status, 0);

  // No file has this name; status 24 shows that the length is checked before opening.
  r = run(GRIDPREP_BIN, {too_long, "1", "1", "1", "", "", "out", "2"}, dir.path());
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.out, "Error: Input file name longer than 239 characters\n");
  r = run(GRIDPREP_BIN, {longest, "1", "1", "1", "", "", too_long, "2"}, dir.path());
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.out, "Error: Output file name longer than 239 characters\n");
}

}  // namespace
