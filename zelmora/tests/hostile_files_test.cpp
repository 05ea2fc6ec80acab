// Image files of a few bytes whose header, documentation or command line
// declares a huge landscape, and headers whose sizes disagree with their
// file: each ends at once with its reader's message and status 255, under a
// limit on the address space far below the grids the size declares (a
// 32767 x 32767 grid takes 2 GiB), and in well under a second. (A small
// landscape is read as always and refused by its reader in its place.) A TIFF given as another
// data_type is warned about on standard error, and the run goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/tests/format_fixture.h"

namespace zelmora {
namespace {

using testing::bytes;
using testing::le16;
using testing::le32;

// Builds the 128-byte LAN header alone; callers append the pixels. Columns come before rows, the
// reverse of idrisi_doc, so swapping the two arguments would still compile. In the cases below,
// pack_type 0 goes with 8-bit pixels, 1 with 4-bit and 2 with 16-bit.
std::string erdas_header(int pack_type, int bands, std::int64_t cols, std::int64_t rows) {
  // Byte offsets are fixed by the order of the pieces: the tag takes 0 to 5, pack_type starts at
  // 6, bands at 8, six zero bytes at 10, columns at 16 and rows at 20. The 32-bit sizes let a case
  // declare 65540 columns.
  std::string h =
      "HEAD74" + le16(pack_type) + le16(bands) + std::string(6, '\0') + le32(cols) + le32(rows);
  // The fields above fill 24 bytes, so 104 zeros follow. The subtraction is unsigned: fields
  // growing past 128 bytes would wrap it to a huge count instead of giving a negative one.
  return h + std::string(128 - h.size(), '\0');
}

// Takes rows before columns although the text lists columns first. The maximum coordinates are 30
// times the counts, which agrees with the cell size 30 that the cases pass on the command line;
// for 32767 columns that is 983010.
std::string idrisi_doc(const char* data_type, const char* file_type, int rows, int cols) {
  return std::string("data type   : ") + data_type + "\nfile type   : " + file_type +
         "\ncolumns     : " + std::to_string(cols) + "\nrows        : " + std::to_string(rows) +
         "\nmin. X      : 0\nmax. X      : " + std::to_string(30 * cols) +
         "\nmin. Y      : 0\nmax. Y      : " + std::to_string(30 * rows) + "\n";
}

// A run of zelmora in dir under `ulimit -v` (KiB), with its wall time.
struct LimitedRun {
  // The shell replaces itself with zelmora, so the status and both output streams are the
  // program's own.
  testkit::RunResult result;
  // Includes the start of the shell as well as the program, so a bound on it is slightly stricter
  // than one on zelmora alone.
  double seconds = 0;
};
// The default of 300 * 1024 KiB is 300 MiB. Even one byte a cell would need about 1 GiB for the
// largest landscape, so a reader that allocates the declared grid before checking the file fails
// here instead of reaching its message.
LimitedRun run_limited(const testkit::TempDir& dir, const std::vector<std::string>& args,
                       long limit_kib = 300 * 1024) {
  // After the script, sh takes ZELMORA_BIN as $0 and the later elements as $@. Quoting both keeps
  // each argument whole, and the limit set by ulimit survives the exec.
  std::vector<std::string> sh = {
      "-c", "ulimit -v " + std::to_string(limit_kib) + "; exec \"$0\" \"$@\"", ZELMORA_BIN};
  sh.insert(sh.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  LimitedRun r;
  r.result = testkit::run("/bin/sh", sh, dir.path());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// Kept as text because it is spliced into the expected messages.
const std::string kHuge = "1073676289";  // 32767 x 32767 cells

TEST(HostileFiles, EndAtOnceWithTheirMessage) {
  struct Case {
    const char* what;
    // Empty for the case whose image does not exist; an IDRISI case needs two entries, the .doc
    // and the .img.
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> args;
    std::string message;
  };
  // Counts in the messages are whole cells: "abc" as 16-bit data holds 1. An SVF row is 0xFF, a
  // 16-bit number of pairs, then pairs of a run-length byte and a 16-bit code, so the pair 2, 5
  // fills a two-column row and the next 0xFF only begins another; the total is 32767 x 2 = 65534.
  // In the LAN of 65540 columns, the low 16 bits give 4, hence 16 bytes expected against 4 x 65540
  // = 262160. Three 4-bit pixels round up to 2 bytes. A packed IDRISI record is a run length, then
  // a value.
  const std::vector<Case> cases = {
      {"0-byte raw 8-bit",
       {{"land.u8", ""}},
       {"land.u8", "o", "30", "0", "3", "32767", "32767"},
       "\nERROR! Image file land.u8 ends after 0 of " + kHuge + " cells!\n"},
      {"3-byte raw 16-bit",
       {{"land.u16", "abc"}},
       {"land.u16", "o", "30", "0", "4", "32767", "32767"},
       "\nERROR! Image file land.u16 ends after 1 of " + kHuge + " cells!\n"},
      {"missing raw file",
       {},
       {"none.u8", "o", "30", "0", "3", "32767", "32767"},
       "\nERROR! Can not open file: none.u8\n"},
      {"ASCII of three numbers",
       {{"land.txt", "1 2 3"}},
       {"land.txt", "o", "30", "0", "2", "32767", "32767"},
       "\nERROR! Image file land.txt ends after 3 of " + kHuge + " cells!\n"},
      {"ASCII with text",
       {{"land.txt", "1 x 3"}},
       {"land.txt", "o", "30", "0", "2", "32767", "32767"},
       "\nERROR! Image file land.txt: cell 2 is not a number!\n"},
      {"4-byte SVF",
       {{"land.svf", le16(32767) + le16(32767)}},
       {"land.svf", "o", "30", "0", "1"},
       "\nERROR! File land.svf ends after 0 of its " + kHuge + " cells\n"},
      {"SVF of one row in full and a second begun",
       {{"land.svf",
         le16(32767) + le16(2) + bytes({0xFF}) + le16(1) + bytes({2}) + le16(5) + bytes({0xFF})}},
       {"land.svf", "o", "30", "0", "1"},
       "\nERROR! File land.svf ends after 2 of its 65534 cells\n"},
      {"SVF with a row more than its header",
       {{"land.svf", le16(1) + le16(2) + bytes({0xFF}) + le16(1) + bytes({2}) + le16(5) +
                         bytes({0xFF}) + le16(1) + bytes({2}) + le16(5)}},
       {"land.svf", "o", "30", "0", "1"},
       "\nERROR! SVF file land.svf goes on after the last of the 1 rows its header gives; the "
       "header's size is wrong\n"},
      {"SVF of 32767 x 32767 with a bad row flag",
       {{"land.svf", le16(32767) + le16(32767) + bytes({0x00})}},
       {"land.svf", "o", "30", "0", "1"},
       "\nROWFLAG not -1:  0\nFile [land.svf] probably not an SVF file\n"},
      {"128-byte LAN",
       {{"land.lan", erdas_header(0, 1, 32767, 32767)}},
       {"land.lan", "o", "30", "0", "5"},
       "\nERROR! File land.lan ends after 0 of its " + kHuge + " cells\n"},
      {"16-bit LAN cut short",
       {{"land.lan", erdas_header(2, 1, 32767, 32767) + bytes({1, 0, 2})}},
       {"land.lan", "o", "30", "0", "5"},
       "\nERROR! File land.lan ends after 1 of its " + kHuge + " cells\n"},
      {"LAN of 4 x 65540 read as 4 x 4",
       {{"land.lan", erdas_header(0, 1, 65540, 4) + std::string(4 * 65540, '\1')}},
       {"land.lan", "o", "30", "0", "5"},
       "\nERROR! ERDAS file land.lan: its header's 4 rows x 65540 columns (read as 4 x 4) of "
       "8-bit pixels take 16 bytes, but 262160 follow the header\n"},
      {"LAN of one pixel more",
       {{"land.lan", erdas_header(1, 1, 3, 1) + bytes({0x21, 0x03, 0x00})}},
       {"land.lan", "o", "30", "0", "5"},
       "\nERROR! ERDAS file land.lan: its header's 1 rows x 3 columns of 4-bit pixels take 2 "
       "bytes, but 3 follow the header\n"},
      {"128-byte LAN of three bands",
       {{"land.lan", erdas_header(0, 3, 32767, 32767)}},
       {"land.lan", "o", "30", "0", "5"},
       "\nERROR!  This image has more than 1 band!\n  This program can only read single band "
       "images!"},
      {"IDRISI .doc of 32767 x 32767, empty binary .img",
       {{"land.doc", idrisi_doc("byte", "binary", 32767, 32767)}, {"land.img", ""}},
       {"land", "o", "30", "0", "6"},
       "\nERROR! File land.img ends after 0 of its " + kHuge + " cells\n"},
      {"IDRISI .doc of 32767 x 32767 of real data",
       {{"land.doc", idrisi_doc("real", "binary", 32767, 32767)}, {"land.img", ""}},
       {"land", "o", "30", "0", "6"},
       "\nERROR bad input data type real\n"},
      {"IDRISI packed of one record",
       {{"land.doc", idrisi_doc("integer", "packed", 32767, 32767)},
        {"land.img", le16(5) + le16(1)}},
       {"land", "o", "30", "0", "6"},
       "\nERROR! File land.img ends after 5 of its " + kHuge + " cells\n"},
      {"IDRISI ASCII of two numbers",
       {{"land.doc", idrisi_doc("byte", "ascii", 32767, 32767)}, {"land.img", "1 2\n"}},
       {"land", "o", "30", "0", "6"},
       "\nERROR! File land.img ends after 2 of its " + kHuge + " cells\n"},
      {"IDRISI binary of one cell more",
       {{"land.doc", idrisi_doc("integer", "binary", 1, 2)},
        {"land.img", le16(1) + le16(2) + le16(3)}},
       {"land", "o", "30", "0", "6"},
       "\nERROR! Image file land.img holds more cells than the rows x columns of its "
       "documentation file\n"},
      {"IDRISI ASCII of one number more",
       {{"land.doc", idrisi_doc("byte", "ascii", 1, 2)}, {"land.img", "1 2 3\n"}},
       {"land", "o", "30", "0", "6"},
       "\nERROR! Image file land.img holds more cells than the rows x columns of its "
       "documentation file\n"},
      {"IDRISI packed of one record more",
       {{"land.doc", idrisi_doc("byte", "packed", 1, 2)},
        {"land.img", le16(2) + bytes({1}) + le16(1) + bytes({2})}},
       {"land", "o", "30", "0", "6"},
       "\nERROR! Image file land.img holds more cells than the rows x columns of its "
       "documentation file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, since many reuse the name land.svf or land.lan and a leftover
    // .doc or .img could change the result.
    testkit::TempDir dir;
    for (const auto& [name, content] : c.files) testkit::write_file(dir.file(name), content);
    const LimitedRun r = run_limited(dir, c.args);
    // An exit code of -1 appears as 255, because only its low eight bits reach the parent.
    EXPECT_EQ(r.result.status, 255);
    // Matching the end rather than searching anywhere also proves that nothing is printed after
    // the message.
    EXPECT_TRUE(testkit::ends_with(r.result.out, c.message)) << r.result.out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test on
    // standard error.
    EXPECT_EQ(r.result.err.rfind("zelmora: ", 0), 0u) << r.result.err;
    EXPECT_LT(r.seconds, 1.0);
  }
}

// A folder given as the image fails as the read would, before any grid.
TEST(HostileFiles, FolderEndsAtOnce) {
  testkit::TempDir dir;
  // On Linux a folder can be opened for reading and only the read fails, which is where the "Is a
  // directory" text comes from.
  ASSERT_EQ(mkdir(dir.file("land.u8").c_str(), 0755), 0);
  const LimitedRun r = run_limited(dir, {"land.u8", "o", "30", "0", "3", "32767", "32767"});
  EXPECT_EQ(r.result.status, 255);
  EXPECT_TRUE(testkit::ends_with(r.result.out, "\nERROR reading file: land.u8: Is a directory\n"))
      << r.result.out;
}

// A pipe is not measured: the read, its only reader, takes every byte.
TEST(HostileFiles, PipeIsReadOnce) {
  // Each writer runs in the background because opening a pipe blocks until the other end is opened
  // too. A program that opened the pipe again after the writer had gone would wait forever;
  // timeout then ends it after 10 seconds with a nonzero status, so the test fails rather than
  // hangs.
  testkit::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("land.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("land.u8").c_str(), 0600), 0);
  const auto ascii = testkit::run(
      "/bin/sh",
      {"-c", "printf '1 2 2 1' > land.txt & exec timeout 10 \"$0\" land.txt o 30 0 2 2 2",
       ZELMORA_BIN},
      dir.path());
  EXPECT_EQ(ascii.status, 0) << ascii.out;
  // The shell's printf turns the octal escapes into the four bytes 1, 2, 2, 1, exactly the 2 x 2
  // cells declared.
  const auto raw = testkit::run(
      "/bin/sh",
      {"-c", "printf '\\1\\2\\2\\1' > land.u8 & exec timeout 10 \"$0\" land.u8 o 30 0 3 2 2",
       ZELMORA_BIN},
      dir.path());
  EXPECT_EQ(raw.status, 0) << raw.out;
}

// The sample GeoTIFF given as raw 8-bit: a warning that points to data_type
// 7, and the run goes on as told, to its end or to its short-file message.
TEST(HostileFiles, TiffGivenAsAnotherTypeIsWarnedAbout) {
  const std::string tif = std::string(EXAMPLES_DIR) + "/nlcd_400x500.tif";
  // The path appears in the warning just as it was given on the command line, here in full.
  const std::string warning = "zelmora: warning: " + tif +
                              " is a TIFF file, read here as raw 8-bit cells (data_type 3); give "
                              "data_type 7 to read it through GDAL\n";
  testkit::TempDir dir;
  // Only 100 x 100 = 10000 bytes are needed, fewer than the file holds; a raw file longer than its
  // declared size is accepted, so the run succeeds.
  auto small = testkit::run(ZELMORA_BIN, {tif, "o", "30", "0", "3", "100", "100"}, dir.path());
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.err.find(warning), 0u) << small.err;
  // 400 x 500 asks for 200000 bytes, more than the file has, so the warning is followed by the
  // short-file message on standard output.
  auto whole = testkit::run(ZELMORA_BIN, {tif, "o", "30", "0", "3", "400", "500"}, dir.path());
  EXPECT_EQ(whole.status, 255);
  EXPECT_EQ(whole.err.find(warning), 0u) << whole.err;
  EXPECT_NE(whole.out.find("ends after"), std::string::npos);
  // The same file as what it is gives no warning.
  auto gdal = testkit::run(ZELMORA_BIN, {tif, "g", "$", "0", "7"}, dir.path());
  EXPECT_EQ(gdal.status, 0);
  // Looks for the bare word, so a warning with different wording would be caught as well.
  EXPECT_EQ(gdal.err.find("TIFF"), std::string::npos) << gdal.err;
}

}  // namespace
}  // namespace zelmora
