// Edge cases of the command line, the readers and the writers: ID images read
// back and never written over the landscape, report files on a full disk,
// edge depths beyond the landscape, endless documentation lines. Each is
// shown through the program or the stage that handles it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/params/prepare.h"
#include "zelmora/tests/format_fixture.h"

namespace zelmora {
namespace {

using testing::le16;

// One row of alternating classes 1 and 2: every cell a patch of its own.
std::string alternating_row(int cols) {
  std::string s;
  for (int c = 0; c < cols; ++c) s.push_back(static_cast<char>(1 + c % 2));
  return s;
}

// An 8-bit ID image holds IDs up to 255; read back they must stay 128 to 255,
// not turn into the negative values of signed bytes. B = 99 makes ID 157 the
// byte of -99, the exterior background.
TEST(IdImageFiles, EightBitIdsAbove127ReadBackUnsigned) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.u8"), alternating_row(200));
  auto run = [&](const std::string& out, const std::string& id) {
    return testkit::run(
        ZELMORA_BIN, {"land.u8", out, "30", "60", "3", "1", "200", "99", "$", "$", id}, dir.path());
  };
  const testkit::RunResult first = run("first", "1");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(testkit::read_file(dir.file("land.ID")).size(), 200u);
  const testkit::RunResult second = run("second", "land.ID");
  ASSERT_EQ(second.status, 0) << second.out;
  const std::string patches = testkit::read_file(dir.file("first.patch"));
  EXPECT_NE(patches.find("land.u8    157 "), std::string::npos);
  EXPECT_NE(patches.find("land.u8    200 "), std::string::npos);
  EXPECT_EQ(testkit::read_file(dir.file("second.patch")), patches);
}

// The ID image is named after the landscape up to its first "."; a landscape
// called land.ID (the ID image of an earlier run, say) would be overwritten.
TEST(IdImageFiles, NeverWrittenOverTheLandscape) {
  struct Case {
    int data_type;
    std::string in_image;
    std::vector<std::string> files;  // the landscape's own files
    std::string replaced;            // the file the message names
  };
  const std::string doc =
      "data type   : integer\nfile type   : binary\ncolumns     : 3\nrows        : 1\n"
      "min. X      : 0\nmax. X      : 90\nmin. Y      : 0\nmax. Y      : 30\n";
  const std::vector<Case> cases = {
      {4, "land.ID", {"land.ID"}, "land.ID"},
      {6, "land.ID", {"land.ID.doc", "land.ID.img"}, "land.ID.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_type);
    testkit::TempDir dir;
    const std::string cells = le16(1) + le16(2) + le16(1);
    for (const std::string& f : c.files)
      testkit::write_file(dir.file(f), f.ends_with(".doc") ? doc : cells);
    const testkit::RunResult r = testkit::run(
        ZELMORA_BIN,
        {c.in_image, "x", "30", "60", std::to_string(c.data_type), "1", "3", "$", "$", "$", "1"},
        dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.out.ends_with("\nERROR! The ID image " + c.replaced +
                                " would replace the landscape file " + c.replaced + "\n"))
        << r.out;
    for (const std::string& f : c.files)
      EXPECT_EQ(testkit::read_file(dir.file(f)), f.ends_with(".doc") ? doc : cells);
    EXPECT_FALSE(testkit::file_exists(dir.file("x.land")));
  }
  // Another name of the same file is caught as well.
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.u16"), le16(1) + le16(2));
  std::filesystem::create_symlink("land.u16", dir.file("land.ID"));
  const testkit::RunResult r = testkit::run(
      ZELMORA_BIN, {"land.u16", "x", "30", "60", "4", "1", "2", "$", "$", "$", "1"}, dir.path());
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_EQ(testkit::read_file(dir.file("land.u16")), le16(1) + le16(2));
}

// A run block that the disk cannot take must end the run, not pass as written.
TEST(ReportFiles, RunBlockOnAFullDiskIsFatal) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.asc"), "1 2\n2 1\n");
  std::filesystem::create_symlink("/dev/full", dir.file("x.full"));
  const testkit::RunResult r =
      testkit::run(ZELMORA_BIN, {"land.asc", "x", "30", "60", "2", "2", "2"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.ends_with("\nERROR! Can not write file: x.full\n")) << r.out;
  EXPECT_EQ(r.out.find("\nclass: "), std::string::npos);
}

// An edge distance beyond a float's range is deeper than any patch, not 0.
TEST(EdgeCells, InfiniteDepthClampsToTheLargest) {
  EXPECT_EQ(edge_cells_of(std::numeric_limits<float>::infinity(), 30.0f), 32767);
  EXPECT_EQ(edge_cells_of(3e38f, 0.1f), 32767);
  EXPECT_EQ(edge_cells_of(-std::numeric_limits<float>::infinity(), 30.0f), -32768);
  EXPECT_EQ(edge_cells_of(90.0f, 30.0f), 3);
}

// A documentation line is kept to its first 99 characters however long it
// is; what stands after them is neither a key nor a line of its own.
TEST(IdrisiDoc, EndlessLineIsCutWithoutTakingItsRest) {
  testkit::TempDir dir;
  const std::string long_line = std::string(2'000'000, 'x') + "rows : 7";
  testkit::write_file(dir.file("land.doc"), "columns : 4\r\n" + long_line +
                                                "\r\nrows : 2\r\nmin. X : 0\r\nmax. X : 120"
                                                "\r\nmin. Y : 0\r\nmax. Y : 60");
  testing::CapturedRun cr;
  cr.run.params.in_image = dir.file("land");
  idrisi_read_size(cr.run.params);
  EXPECT_EQ(cr.run.params.rows, 2);
  EXPECT_EQ(cr.run.params.cols, 4);
  EXPECT_FLOAT_EQ(cr.run.params.cellsize, 30.0f);
}

}  // namespace
}  // namespace zelmora
