// Inputs of the wrong size and inputs that cannot be read, through the
// program: a larger headerless image is read with a warning; a read error is
// a failure with its reason, never an empty or short file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace zelmora {
namespace {

using testkit::TempDir;

TEST(HeaderlessSize, MoreCellsThanRowsTimesColumnsGetAWarning) {
  struct Case {
    const char* type;
    std::string bytes;  // of a 3 x 3 landscape, or more
    const char* err;
  };
  const std::string nine = "1 1 2\n1 2 2\n3 3 3\n";
  const Case cases[] = {
      {"2", nine, ""},
      {"2", nine + "4\n",
       "zelmora: warning: image land holds 10 cells, more than the 3 rows x 3 columns = 9"
       " given; are rows and columns right?\n"},
      {"3", std::string(9, '\x01'), ""},
      {"3", std::string(12, '\x01'),
       "zelmora: warning: image land holds 12 cells, more than the 3 rows x 3 columns = 9"
       " given; are rows and columns right?\n"},
      {"4", std::string(18, '\x00'), ""},
      {"4", std::string(21, '\x00'),  // half a cell more does not count
       "zelmora: warning: image land holds 10 cells, more than the 3 rows x 3 columns = 9"
       " given; are rows and columns right?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + std::to_string(c.bytes.size()) + " bytes");
    TempDir dir;
    testkit::write_file(dir.file("land"), c.bytes);
    const auto r =
        testkit::run(ZELMORA_BIN, {"land", "out", "30", "0", c.type, "3", "3"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(testkit::file_exists(dir.file("out.land")));
  }
}

// A folder given as the image: every reader fails with the reason.
TEST(ReadErrors, AFolderAsTheImageIsAFailureWithItsReason) {
  struct Case {
    const char* type;
    const char* folder;  // made in the run's folder
    const char* message;
  };
  const Case cases[] = {
      {"1", "land", "\nERROR reading file: land: Is a directory\n"},
      {"2", "land", "\nERROR reading file: land: Is a directory\n"},
      {"3", "land", "\nERROR reading file: land: Is a directory\n"},
      {"4", "land", "\nERROR reading file: land: Is a directory\n"},
      {"5", "land", "\nERROR reading file: land: Is a directory\n"},
      {"6", "land.doc", "\nERROR reading file: land.doc: Is a directory\n"},
      {"7", "land", "\nERROR opening image file: land\n  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    std::filesystem::create_directory(dir.file(c.folder));
    const auto r =
        testkit::run(ZELMORA_BIN, {"land", "out", "30", "0", c.type, "3", "3"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(testkit::file_exists(dir.file("out.land")));
  }
}

TEST(ReadErrors, AFolderAsTheIdImageIsAFailureWithItsReason) {
  for (const char* type : {"2", "3", "4"}) {
    SCOPED_TRACE(type);
    TempDir dir;
    testkit::write_file(dir.file("land"), std::string(type) == "2" ? "1 2\n" : "\x01\x02\x01\x02");
    std::filesystem::create_directory(dir.file("ids"));
    const auto r = testkit::run(
        ZELMORA_BIN, {"land", "out", "30", "0", type, "1", "2", "$", "$", "$", "ids"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\nERROR reading file: ids: Is a directory\n"), std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace zelmora
