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
// area that rounds to 0); no report may show inf or nan for them. Those whose
// areas, lengths or densities leave the float range are refused before any
// report is written; those just inside it run.
TEST(ReportFigures, CellSizesOutOfRangeNeverPrintInfOrNan) {
  for (const char* cellsize : {"1e-22", "3e38", "5e-17", "5e20"}) {
    SCOPED_TRACE(cellsize);
    testkit::TempDir dir;
    testkit::write_file(dir.file("land.txt"), "1 1 2 2\n1 -3 3 2\n2 2 2 1\n1 1 3 3\n");
    const testkit::RunResult r =
        testkit::run(ZELMORA_BIN, {"land.txt", "out", cellsize, "0", "2", "4", "4"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\nERROR! Invalid cell size: "), std::string::npos) << r.out;
    EXPECT_FALSE(testkit::file_exists(dir.file("out.full")));
  }
  for (const char* cellsize : {"1e19", "6e-17", "4e20"}) {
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
TEST(ReportFigures, NegativeZeroFractalIsWrittenAsZero) {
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

// A 3 x 3 landscape of two classes with a border cell of each, worked out by
// hand (cells of 10 m, bound_wght 0.5, weight 0.5 for the pair 1-2):
//   -1  2  1      class 1: one patch of 3 cells (diagonals on), 10 sides:
//    1  1  2        6 toward class 2, 1 toward its own border cell, 3 on the
//    2  2 -2        grid edge; class 2: one patch of 4 cells, 14 sides.
// Class 1: edge_len 7.5 plus the side of its border cell toward class 2
// (8.5: TE 85 m); contrast edge (0.5 x 6 + 0.5 x 3) x 10 = 45 m for the patch
// plus 5 m for the border cell: CWED 50 / 0.07 ha, TECI 50 / 110 m.
// Class 2: edge_len 9.5, contrast (0.5 x 7 + 0.5 x 5) x 10 = 60 m, 140 m of
// sides: TECI 42.86. The landscape counts each side once: 18 sides, of which
// 11 count as edge (7 between the classes, 8 on the grid edge at 0.5) and the
// three sides between a class and its own border cell weigh 0; contrast 7.5
// sides: CWED 75 / 0.07, TECI 75 / 180. LSI 0.25 x 18 / sqrt(7) for the
// landscape and 0.25 x (12 + 6) / sqrt(7) for each class; contagion from
// adjacencies 1-1: 2, 1-2: 6, 2-1: 6, 2-2: 2 with shares 3/7 and 4/7.
TEST(ReportFigures, BorderCellsAndWeightsWorkedByHand) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.txt"), "-1 2 1\n1 1 2\n2 2 -2\n");
  testkit::write_file(dir.file("w.txt"), "1 2 0.5\n");
  const auto r = testkit::run(
      ZELMORA_BIN,
      {"land.txt", "out", "10", "0", "2", "3", "3", "$", "$", "w.txt", "$", "$", "0.5"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  auto rows = [&](const char* ext) {
    const std::string text = testkit::read_file(dir.file(std::string("out") + ext));
    return text.substr(text.find('\n') + 1);
  };
  EXPECT_EQ(
      rows(".patch"),
      "    land.txt      1          1       0.03  42.86      100.0     45.00  1.44  1.13       "
      "0.03   1 100.00            .            .\n"
      "    land.txt      2          2       0.04  57.14      140.0     42.86  1.75  1.19       "
      "0.04   1 100.00            .            .\n");
  EXPECT_EQ(
      rows(".class"),
      "    land.txt          1        0.03        0.07  42.86  42.86     1  1428.57        0.03 "
      "    0.00     0.00         85.0   1214.29    714.29  45.45  45.00  45.00  1.70  1.44  1.44 "
      "    .  1.13  1.13   42.86        0.03     1  1428.57        0.03        0.00     0.00     "
      "   0.03        0.00     0.00 100.00 100.00           .         .        .         .       . "
      "\n"
      "    land.txt          2        0.04        0.07  57.14  57.14     1  1428.57        0.04 "
      "    0.00     0.00         95.0   1357.14    857.14  42.86  42.86  42.86  1.70  1.75  1.75 "
      "    .  1.19  1.19   57.14        0.04     1  1428.57        0.04        0.00     0.00     "
      "   0.04        0.00     0.00 100.00 100.00           .         .        .         .       . "
      "\n");
  EXPECT_EQ(
      rows(".land"),
      "    land.txt        0.07  57.14     2  2857.14        0.04        0.00      14.29        "
      "110.0   1571.43   1071.43  41.67  43.93  43.78   1.70   1.60   1.62  2.34  1.16  1.16     "
      "   0.07     2  2857.14        0.04        0.00    14.29        0.04        0.00    14.29 "
      "100.00 100.00           .         .        .            .   0.68   0.49   0.67    2  "
      "2857.14      .   0.99   0.98   0.97       .   10.17 \n");
}

// A 4100 x 4100 checkerboard of two classes (diagonals join each class into
// one patch): each class has 2 x 4100 x 4099 = 33 611 800 sides toward the
// other, more than a 32-bit float can count one by one (2^24). Total Edge,
// the edge contrast index and the shape index of a class must still count
// them all, as the landscape's do.
TEST(ReportFigures, ClassSideCountsKeepGrowingPastTwoToThe24) {
  const int n = 4100;
  std::string image;
  image.reserve(static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) image += static_cast<char>(1 + (r + c) % 2);
  testkit::TempDir dir;
  testkit::write_file(dir.file("board.u8"), image);
  testkit::write_file(dir.file("w.txt"), "1 2 1\n");
  const auto r = testkit::run(ZELMORA_BIN,
                              {"board.u8", "out", "30", "0", "3", "4100", "4100", "$", "$", "w.txt",
                               "$", "$", "0", "y", "$", "n", "n"},
                              dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string table = testkit::read_file(dir.file("out.class"));
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the header
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream words(line);
    std::vector<std::string> f;
    for (std::string w; words >> w;) f.push_back(w);
    ASSERT_EQ(f.size(), 40u) << line;
    EXPECT_EQ(f[1], std::to_string(k));
    EXPECT_EQ(f[11], "1008353984.0") << "TE: 33611800 sides x 30 m, in 32 bits";
    EXPECT_EQ(f[14], "99.98") << "TECI: 33611800 of the 33620000 sides weigh 1";
    EXPECT_EQ(f[17], "2050.50") << "LSI: 0.25 x (16400 + 33611800) / 4100";
  }
}

}  // namespace
