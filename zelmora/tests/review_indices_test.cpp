// Reports of whole runs checked against figures worked out by hand from the
// index formulas, and against inputs that push figures out of range.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace {

// Blank-separated words of a report that read as inf or nan in any case.
std::vector<std::string> non_finite_words(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    std::string lower;
    for (const char c : w) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos) {
      found.push_back(w);
    }
  }
  return found;
}

// Cell sizes far outside any sense make areas and lengths leave the 32-bit
// range (a 1e19 m cell has 1e38 m2 of core area, a 1e-22 m landscape an
// area that rounds to 0); no report may show inf or nan for them.
TEST(ReviewReports, CellSizesOutOfRangeNeverPrintInfOrNan) {
  for (const char* cellsize : {"1e-22", "1e19", "3e38"}) {
    SCOPED_TRACE(cellsize);
    testkit::TempDir dir;
    testkit::write_file(dir.file("land.txt"),
                        "1 1 2 2\n"
                        "1 -3 3 2\n"
                        "2 2 2 1\n"
                        "1 1 3 3\n");
    testkit::write_file(dir.file("w.txt"), "1 2 0.5\n1 3 1\n2 3 0.2\n");
    const std::vector<std::string> args = {"land.txt", "out", cellsize, "0",     "2", "4",
                                           "4",        "$",   "5",      "w.txt", "$", "$",
                                           "0.5",      "n",   "1e30",   "y",     "y", "y"};
    ASSERT_EQ(testkit::run(ZELMORA_BIN, args, dir.path()).status, 0);
    for (const char* ext : {".patch", ".class", ".land", ".full"}) {
      SCOPED_TRACE(ext);
      const std::string text = testkit::read_file(dir.file(std::string("out") + ext));
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(non_finite_words(text), std::vector<std::string>{});
    }
  }
}

// A line of three 0.5 m cells has a perimeter of 4 m: its fractal dimension
// is 2 ln(1) / ln(0.75 m2), a negative zero, written as 0 in the patch report
// as in the class report.
TEST(ReviewReports, NegativeZeroFractalIsWrittenAsZero) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.txt"), "1 1 1\n2 2 2\n");
  ASSERT_EQ(
      testkit::run(ZELMORA_BIN, {"land.txt", "out", "0.5", "0", "2", "2", "3"}, dir.path()).status,
      0);
  const std::string patch = testkit::read_file(dir.file("out.patch"));
  EXPECT_EQ(patch.find("-0.0"), std::string::npos) << patch;
  EXPECT_NE(patch.find(" 1.15  0.00 "), std::string::npos) << patch;
  const std::string full = testkit::read_file(dir.file("out.full"));
  EXPECT_EQ(full.find("-0.0"), std::string::npos);
  EXPECT_NE(full.find("   Fractal Dimension:           0.000"), std::string::npos);
}

}  // namespace
