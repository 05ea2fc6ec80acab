#include "zelmora/formats/id_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>

#include "testkit/testkit.h"
#include "zelmora/support/executor.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/format_fixture.h"

namespace zelmora {
namespace {

using testing::bytes;
using testing::CapturedRun;
using testing::le16;
using testing::le32;

TEST(IdImageName, UpToTheFirstDotOfTheFileNameThenID) {
  struct Case {
    const char* in_image;
    const char* name;
  };
  // The folders keep their dots, and so do a file name's leading dots; two
  // images that differ after the first dot (land.2016.u8, land.2019.u8) share
  // their ID image name, as before.
  for (const Case c :
       {Case{"land.img", "land.ID"}, Case{"land", "land.ID"}, Case{"land.old.asc", "land.ID"},
        Case{"maps.v2/land.img", "maps.v2/land.ID"}, Case{"./../x.u8", "./../x.ID"},
        Case{"maps.v2/land", "maps.v2/land.ID"}, Case{"dir/.land.u8", "dir/.land.ID"},
        Case{"land.2016.u8", "land.ID"}, Case{"", ".ID"}}) {
    SCOPED_TRACE(c.in_image);
    EXPECT_EQ(id_image_name(c.in_image), c.name);
  }
}

// The bytes of the ID image and the text the run printed, kept as copies so that they outlive the
// temporary folder.
struct Written {
  std::string file;
  std::string out;
};

// Writes the ID image of a landscape named land.<ext> in a fresh folder.
Written write_for(int data_type, int rows, int cols, std::vector<PatchId> ids, int largest_id) {
  testkit::TempDir dir;
  CapturedRun cr;
  cr.run.params.in_image = dir.file("land.dat");
  cr.run.params.data_type = static_cast<ImageFormat>(data_type);
  cr.size(rows, cols);
  cr.run.grid.id_map = std::move(ids);
  write_id_image(id_image_target(cr.run), cr.run.options.id_image, cr.run.grid.id_map, largest_id);
  return {testkit::read_file(dir.file("land.ID")), cr.out()};
}

TEST(IdImage, AsciiLinesEndWithABlankBeforeTheNewline) {
  Written w = write_for(2, 2, 3, testing::ids({1, 1, 2, 0, 3, 3}), 3);
  EXPECT_EQ(w.file, "1 1 2 \n0 3 3 \n");
  EXPECT_NE(w.out.find("\nOutput ID file is: "), std::string::npos);
  // IDs are written as signed numbers, so -4 keeps its sign.
  EXPECT_EQ(write_for(2, 1, 2, testing::ids({32767, -4}), 32767).file, "32767 -4 \n");
  // Beyond 16 bits the numbers are written whole.
  EXPECT_EQ(write_for(2, 1, 2, testing::ids({2147483647, 70000}), 2147483647).file,
            "2147483647 70000 \n");
}

// Width depends on the largest ID as well as the type: type 3 stays at 8 bits up to 255, takes 16
// bits from 256 and 32 bits from 32768, while type 4 starts at 16 bits. The 16-bit limit is 32767,
// not 65535. Each widening must also be announced before the "Writing" line.
TEST(IdImage, RawWidthFollowsTheDataTypeAndTheLargestId) {
  struct Case {
    int data_type;
    int largest_id;
    std::string file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {3, 255, bytes({1, 255, 0}), "\nWriting 8 bit binary file ... \n"},
      {3, 256, le16(1) + le16(256) + le16(0),
       "\nOutput ID file will be 16 bit -- patch IDs\nexceed 255 [limit of an 8 bit image]."
       "\nWriting 16 bit binary file ... \n"},
      {4, 2, le16(1) + le16(2) + le16(0), "\nWriting 16 bit binary file ... \n"},
      {4, 32767, le16(1) + le16(32767) + le16(0), "\nWriting 16 bit binary file ... \n"},
      // IDs beyond 16 bits widen both raw types to 32-bit cells.
      {3, 32768, le32(1) + le32(32768) + le32(0),
       "\nOutput ID file will be 32 bit -- patch IDs\nexceed 32767 [limit of a 16 bit image]."
       "\nWriting 32 bit binary file ... \n"},
      {4, 70000, le32(1) + le32(70000) + le32(0),
       "\nOutput ID file will be 32 bit -- patch IDs\nexceed 32767 [limit of a 16 bit image]."
       "\nWriting 32 bit binary file ... \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.largest_id);
    Written w = write_for(c.data_type, 1, 3, testing::ids({1, c.largest_id, 0}), c.largest_id);
    EXPECT_EQ(w.file, c.file);
    // The output starts with a newline and the line naming the file. Searching from position 1
    // skips that first newline and finds the one ending the name line, so what is left is the
    // message alone, whatever the temporary path was.
    EXPECT_EQ(w.out.substr(w.out.find("\n", 1) + 1), c.message);
  }
}

// The ASCII and raw ID images of a grid larger than the writers' batches, at
// any number of threads, hold what writing the IDs one by one gives.
TEST(IdImage, BatchedWritingGivesTheCellsOneByOne) {
  const int rows = 230;
  const int cols = 3001;  // a few dozen rows of text to a batch
  std::mt19937 rng(20261221);
  std::vector<PatchId> ids(static_cast<std::size_t>(rows) * cols);
  for (PatchId& id : ids) {
    const std::uint32_t pick = rng();
    id = pick % 4 == 0   ? static_cast<PatchId>(rng())  // any 32-bit value, negatives included
         : pick % 4 == 1 ? static_cast<PatchId>(rng() % 256)
                         : static_cast<PatchId>(rng() % 70000);
  }
  std::string ascii;
  std::string raw8;
  std::string raw16;
  std::string raw32;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const PatchId id = ids[static_cast<std::size_t>(r) * cols + c];
      ascii += std::to_string(id) + " ";
      raw8.push_back(static_cast<char>(id & 0xff));
      raw16 += le16(id);
      raw32 += le32(id);
    }
    ascii += "\n";
  }
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    testkit::TempDir dir;
    CapturedRun cr;
    cr.size(rows, cols);
    cr.run.options.threads = threads;
    const Executor executor(threads);
    cr.run.executor = &executor;
    write_ascii_id_image(id_image_target(cr.run), dir.file("a.ID"), ids);
    EXPECT_TRUE(testkit::read_file(dir.file("a.ID")) == ascii);
    for (const auto& [width, expected] :
         {std::pair{1, &raw8}, std::pair{2, &raw16}, std::pair{4, &raw32}}) {
      SCOPED_TRACE(width);
      write_raw_id_image(id_image_target(cr.run), dir.file("r.ID"), ids, width);
      EXPECT_TRUE(testkit::read_file(dir.file("r.ID")) == *expected);
    }
  }
}

// A full disk must not pass as a written ID image, whatever the format.
TEST(IdImage, AWriteThatFailsPartWayEndsTheRun) {
  for (int data_type = 1; data_type <= 6; ++data_type) {
    SCOPED_TRACE(data_type);
    testkit::TempDir dir;
    const std::string target = data_type == 6 ? "land.ID.img" : "land.ID";
    std::filesystem::create_symlink("/dev/full", dir.file(target));
    CapturedRun cr;
    cr.run.params.in_image = dir.file("land");
    cr.run.params.data_type = static_cast<ImageFormat>(data_type);
    cr.size(30, 200);
    cr.run.grid.id_map = testing::as_ids(testing::random_codes(6000, 300, 5));
    testing::expect_fatal(cr.run.out, [&] {
      write_id_image(id_image_target(cr.run), cr.run.options.id_image, cr.run.grid.id_map, 299);
    });
    const std::string out = cr.out();
    EXPECT_NE(out.find("\nERROR! Writing file " + dir.file(target) +
                       " failed part-way; the file is incomplete\n"),
              std::string::npos)
        << out;
  }
}

TEST(IdImage, AFileThatCannotBeCreated) {
  struct Case {
    int data_type;
    const char* message;
  };
  for (const Case c :
       {Case{2, "\nERROR writing file: %s\n"}, Case{3, "\nERROR! Can not open file: %s\n"},
        Case{4, "\nERROR! Can not open file: %s\n"}}) {
    SCOPED_TRACE(c.data_type);
    CapturedRun cr;
    cr.run.params.in_image = "/nonexistent/land";
    cr.run.params.data_type = static_cast<ImageFormat>(c.data_type);
    cr.size(1, 1);
    cr.run.grid.id_map = testing::ids({1});
    testing::expect_fatal(cr.run.out, [&] {
      write_id_image(id_image_target(cr.run), cr.run.options.id_image, cr.run.grid.id_map, 1);
    });
    char expected[200];
    std::snprintf(expected, sizeof expected, c.message, "/nonexistent/land.ID");
    EXPECT_EQ(cr.out(), std::string("\nOutput ID file is: /nonexistent/land.ID\n") + expected);
  }
}

}  // namespace
}  // namespace zelmora

namespace zelmora {
namespace {

// A landscape written in each of the six formats, for runs of the real program.
struct Landscape {
  int rows = 0, cols = 0;
  // Row by row: the cell at row r, column c is element r * cols + c.
  std::vector<int> cells;
};

// Gives the same cells for the same seed. The unsigned product wraps at 32 bits, and the upper
// half of x is used because the low bits of such a generator repeat quickly. With 3 classes v runs
// from 0 to 4: 0 to 2 become classes 1 to 3, 3 becomes 99 and 4 becomes -99. Seed 11 first gives x
// = 1032213998, whose upper half 15750 leaves 0 modulo 5, so the first cell is class 1.
Landscape random_landscape(int rows, int cols, int classes, unsigned seed) {
  Landscape l{rows, cols, {}};
  std::uint32_t x = seed;
  for (int i = 0; i < rows * cols; ++i) {
    x = x * 1664525u + 1013904223u;
    int v = static_cast<int>((x >> 16) % static_cast<std::uint32_t>(classes + 2));
    // Interior (99) and exterior (-99) background among the classes.
    l.cells.push_back(v == classes ? 99 : v == classes + 1 ? -99 : v + 1);
  }
  return l;
}

// Writes the landscape as data_type into dir; returns in_image.
std::string write_landscape(const testkit::TempDir& dir, int data_type, const Landscape& l) {
  testkit::TextGrid g{l.rows, l.cols, l.cells};
  std::string s;
  switch (data_type) {
    case 1: {
      // One pair a cell: a valid SVF file that no run-length writer would make.
      s = le16(l.rows) + le16(l.cols);
      // Each row is a 0xFF byte and its number of pairs, here equal to the columns, then a length
      // of 1 and a 16-bit code for each cell. A 4 x 5 landscape takes 4 + 4 * 18 = 76 bytes.
      for (int r = 0; r < l.rows; ++r) {
        s += bytes({0xFF}) + le16(l.cols);
        for (int c = 0; c < l.cols; ++c) s += bytes({1}) + le16(l.cells[r * l.cols + c]);
      }
      testkit::write_file(dir.file("land.svf"), s);
      return "land.svf";
    }
    case 2:
      for (int r = 0; r < l.rows; ++r) {
        for (int c = 0; c < l.cols; ++c) s += std::to_string(l.cells[r * l.cols + c]) + " ";
        s += "\n";
      }
      testkit::write_file(dir.file("land.asc"), s);
      return "land.asc";
    case 3:
      testkit::write_file(dir.file("land.u8"), testkit::raw8(g));
      return "land.u8";
    case 4:
      testkit::write_file(dir.file("land.u16"), testkit::raw16(g));
      return "land.u16";
    case 5: {
      // Columns come before rows here, at offsets 16 and 20, the reverse of the order in format 1.
      // The 2 right after the six letters goes with the 16-bit cells that follow.
      s = "HEAD74" + le16(2) + le16(1) + std::string(6, '\0') + testing::le32(l.cols) +
          testing::le32(l.rows);
      // The fields fill 24 bytes; zeros pad the header to 128, where the cells begin.
      s.resize(128, '\0');
      testkit::write_file(dir.file("land.lan"), s + testkit::raw16(g));
      return "land.lan";
    }
    default:
      // The extents are 30 units a cell, matching the cell size of 30 that zelmora_run passes: 4 x
      // 5 gives a max. X of 150 and a max. Y of 120. The name is returned without an extension
      // because the format consists of two files, land.doc and land.img.
      testkit::write_file(
          dir.file("land.doc"),
          "file title  : land\r\ndata type   : integer\r\nfile type   : binary\r\n"
          "columns     : " +
              std::to_string(l.cols) + "\r\nrows        : " + std::to_string(l.rows) +
              "\r\nref. system : plane\r\n" +
              "min. X      : 0\r\nmax. X      : " + std::to_string(30 * l.cols) +
              "\r\nmin. Y      : 0\r\nmax. Y      : " + std::to_string(30 * l.rows) +
              "\r\ncategory 1  : open water\r\n");
      testkit::write_file(dir.file("land.img"), testkit::raw16(g));
      return "land";
  }
}

// B is 99, so the patch numbered 99 tests that IDs equal to B are kept.
testkit::RunResult zelmora_run(const testkit::TempDir& dir, const std::string& in_image,
                               int data_type, const Landscape& l, const std::string& out,
                               const std::string& id_image) {
  // The last argument works both ways: "1" makes the run write its ID image, while a file name
  // makes it read the IDs from that file.
  return testkit::run(ZELMORA_BIN,
                      {in_image, out, "30", "60", std::to_string(data_type), std::to_string(l.rows),
                       std::to_string(l.cols), "99", "$", "$", id_image},
                      dir.path());
}

// A run that writes the ID image and a run that reads it back give the same
// patch IDs, in every format and at every pixel width the writer picks.
TEST(IdImageRoundTrip, SecondRunReadsThePatchIdsOfTheFirst) {
  struct Case {
    const char* what;
    Landscape land;
    // Bounds on the largest patch ID. They hold each landscape to the range of IDs it is there
    // for, so a changed generator cannot quietly leave a pixel width untested.
    int largest_at_least, largest_at_most;
  };
  const std::vector<Case> cases = {
      {"a dozen patches", random_landscape(4, 5, 3, 11), 2, 15},
      {"hundreds of patches", random_landscape(40, 61, 4, 7), 300, 32767},
  };
  for (const auto& c : cases) {
    for (int data_type = 1; data_type <= 6; ++data_type) {
      SCOPED_TRACE(std::string(c.what) + ", data_type " + std::to_string(data_type));
      testkit::TempDir dir;
      const std::string in_image = write_landscape(dir, data_type, c.land);
      testkit::RunResult first = zelmora_run(dir, in_image, data_type, c.land, "first", "1");
      ASSERT_EQ(first.status, 0) << first.out;
      EXPECT_NE(first.out.find("\nOutput ID file is: land.ID\n"), std::string::npos);
      testkit::RunResult second =
          zelmora_run(dir, in_image, data_type, c.land, "second", "land.ID");
      ASSERT_EQ(second.status, 0) << second.out;
      const std::string patches = testkit::read_file(dir.file("first.patch"));
      EXPECT_EQ(testkit::read_file(dir.file("second.patch")), patches);
      // The last row's ID is the largest.
      const auto last = patches.rfind('\n', patches.size() - 2);
      // The search for last starts before the final newline, so last is the newline in front of
      // the last row. The ID is read from the 9 characters at column 12 of that row, and stoi
      // skips leading blanks.
      const int largest = std::stoi(patches.substr(last + 13, 9));
      EXPECT_GE(largest, c.largest_at_least);
      EXPECT_LE(largest, c.largest_at_most);
      if (data_type == 5) {
        // Byte 6 follows the six letters "HEAD74" and tells how cells are packed: the small
        // landscape, with IDs up to 15, must give 1 and the large one 2.
        const int pack_type = testkit::read_file(dir.file("land.ID"))[6];
        EXPECT_EQ(pack_type, largest <= 15 ? 1 : 2);
      }
      if (data_type == 6) {
        // The landscape's own land.img must be left as it was, since the ID image belongs in
        // land.ID.img beside it.
        EXPECT_EQ(testkit::read_file(dir.file("land.img")),
                  testkit::raw16({c.land.rows, c.land.cols, c.land.cells}));
        EXPECT_TRUE(testkit::file_exists(dir.file("land.ID.doc")));
      }
    }
  }
}

TEST(IdImageRoundTrip, AnIdImageOfAnotherSizeIsRefused) {
  // The landscape is 4 x 5; each ID image is one of 5 x 4 written in the format.
  struct Case {
    int data_type;
    std::string message;  // PATH for the ID image's name
  };
  const std::string other_size =
      "\nERROR! Image PATH has 5 rows and 4 columns, but the landscape has"
      "\n  4 rows and 5 columns\n";
  // Formats 1, 5 and 6 store their rows and columns, so both sizes can be named. Formats 2, 3 and
  // 4 are judged by length alone: 21 cells are 21 numbers, 21 bytes or 42 bytes.
  const std::vector<Case> cases = {
      {1, other_size},
      {2, "\nERROR! ID image PATH holds 21 numbers, but the landscape has 4 x 5\n  cells\n"},
      {3,
       "\nERROR! ID image PATH holds 21 bytes, but the 4 x 5 cells of the\n  landscape take 20\n"},
      {4,
       "\nERROR! ID image PATH holds 42 bytes, but the 4 x 5 cells of the\n  landscape take 40\n"},
      {5, other_size},
      {6, other_size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_type);
    testkit::TempDir dir;
    const Landscape land = random_landscape(4, 5, 3, 2);
    const std::string in_image = write_landscape(dir, c.data_type, land);
    // A second folder is needed because write_landscape uses fixed names for each format and would
    // overwrite the landscape itself.
    testkit::TempDir other;
    // 5 x 4 has 20 cells, as many as 4 x 5, so without a header the two cannot be told apart;
    // hence the different size below.
    Landscape wrong = random_landscape(5, 4, 3, 2);
    // One cell more than the landscape for the headerless formats.
    if (c.data_type >= 2 && c.data_type <= 4) wrong = random_landscape(1, 21, 3, 2);
    std::string id_image = write_landscape(other, c.data_type, wrong);
    id_image = other.file(id_image);
    testkit::RunResult r = zelmora_run(dir, in_image, c.data_type, land, "x", id_image);
    EXPECT_EQ(r.status, 255);
    std::string expected = c.message;
    // For format 6 the name is passed without an extension, but the message names the .img file
    // that was read.
    expected.replace(expected.find("PATH"), 4, c.data_type == 6 ? id_image + ".img" : id_image);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // The run must stop before it creates its own results.
    EXPECT_FALSE(testkit::file_exists(dir.file("x.land")));
  }
}

// An ID image on a full disk ends the run with -1 instead of passing as written.
TEST(IdImageRoundTrip, AFullDiskEndsTheRunWithMinusOne) {
  testkit::TempDir dir;
  Landscape land = random_landscape(30, 40, 3, 5);
  const std::string in_image = write_landscape(dir, 4, land);
  std::filesystem::create_symlink("/dev/full", dir.file("land.ID"));
  testkit::RunResult r = zelmora_run(dir, in_image, 4, land, "x", "1");
  // An exit code of -1 reaches the caller as 255, since only its low 8 bits are kept.
  EXPECT_EQ(r.status, 255);
  // Nothing may be printed after the error. The 1200 cells take just 2400 bytes, which a buffered
  // stream can hold until it is flushed or closed, so the failure may first show at that point.
  EXPECT_TRUE(
      r.out.ends_with("\nWriting 16 bit binary file ... \n"
                      "\nERROR! Writing file land.ID failed part-way; the file is incomplete\n"))
      << r.out;
}

}  // namespace
}  // namespace zelmora
