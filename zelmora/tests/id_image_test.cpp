#include "zelmora/formats/id_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/testkit.h"
#include "zelmora/tests/format_fixture.h"

namespace zelmora {
namespace {

using testing::bytes;
using testing::CapturedRun;
using testing::le16;

TEST(IdImageName, UpToTheFirstDotThenID) {
  struct Case {
    const char* in_image;
    const char* name;
  };
  for (const Case c :
       {Case{"land.img", "land.ID"}, Case{"land", "land.ID"}, Case{"land.old.asc", "land.ID"},
        Case{"maps.v2/land.img", "maps.ID"}, Case{"", ".ID"}}) {
    SCOPED_TRACE(c.in_image);
    EXPECT_EQ(id_image_name(c.in_image), c.name);
  }
}

struct Written {
  std::string file;
  std::string out;
};

// Writes the ID image of a landscape named land.<ext> in a fresh folder.
Written write_for(int data_type, int rows, int cols, std::vector<Cell> ids, int largest_id) {
  testkit::TempDir dir;
  CapturedRun cr;
  cr.run.params.in_image = dir.file("land.dat");
  cr.run.params.data_type = static_cast<std::int16_t>(data_type);
  cr.size(rows, cols);
  cr.run.grid.id_map = std::move(ids);
  write_id_image(cr.run, largest_id);
  return {testkit::read_file(dir.file("land.ID")), cr.out()};
}

TEST(IdImage, AsciiLinesEndWithABlankBeforeTheNewline) {
  Written w = write_for(2, 2, 3, testing::cells({1, 1, 2, 0, 3, 3}), 3);
  EXPECT_EQ(w.file, "1 1 2 \n0 3 3 \n");
  EXPECT_NE(w.out.find("\nOutput ID file is: "), std::string::npos);
  EXPECT_EQ(write_for(2, 1, 2, testing::cells({32767, -4}), 32767).file, "32767 -4 \n");
}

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.largest_id);
    Written w = write_for(c.data_type, 1, 3, testing::cells({1, c.largest_id, 0}), c.largest_id);
    EXPECT_EQ(w.file, c.file);
    EXPECT_EQ(w.out.substr(w.out.find("\n", 1) + 1), c.message);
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
    cr.run.params.data_type = static_cast<std::int16_t>(data_type);
    cr.size(30, 200);
    cr.run.grid.id_map = testing::random_codes(6000, 300, 5);
    EXPECT_THROW(write_id_image(cr.run, 299), Fatal);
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
    cr.run.params.data_type = static_cast<std::int16_t>(c.data_type);
    cr.size(1, 1);
    cr.run.grid.id_map = testing::cells({1});
    EXPECT_THROW(write_id_image(cr.run, 1), Fatal);
    char expected[200];
    std::snprintf(expected, sizeof expected, c.message, "/nonexistent/land.ID");
    EXPECT_EQ(cr.out(), std::string("\nOutput ID file is: /nonexistent/land.ID\n") + expected);
  }
}

}  // namespace
}  // namespace zelmora
