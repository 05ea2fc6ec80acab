/*
 * Runs the program on small grids and one sample image and compares figures of its landscape,
 * class and full reports with expected values, then calls land_edges directly on a RunState filled
 * in memory. fields(text, row) splits one line of a table report, with the header as row 0, and
 * the result is indexed by the kLand names or by plain column numbers. A figure that cannot be
 * computed is "." in the tables and NA or NONE in the full report.
 */
#include "zelmora/indices/landscape_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmora/tests/run_fixture.h"
#include "zelmora/tests/stats_fixture.h"

namespace zelmora {
namespace {

using test::after;
using test::contains;
using test::fields;
using testkit::TempDir;

TEST(LandscapeReport, OneClassOnePatch) {
  TempDir dir;
  const auto r = test::run_on(dir, "1 1\n1 1", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto f = fields(r.land, 1);
  ASSERT_EQ(f.size(), 46u) << r.land;
  EXPECT_EQ(f[test::kLandNP], "1");
  EXPECT_EQ(f[test::kLandPSSD], "0.00");
  EXPECT_EQ(f[test::kLandPSCV], "0.00");
  EXPECT_EQ(f[test::kLandDLFD], ".");
  EXPECT_EQ(f[test::kLandMNN], ".");
  EXPECT_EQ(f[test::kLandPR], "1");
  // With one class its share is 1 and ln 1 is 0, so diversity is 0. Evenness would be 0 / 0 and is
  // reported as 0.00, not as missing.
  for (int i : {test::kLandSHDI, test::kLandSIDI, test::kLandMSIDI, test::kLandSHEI,
                test::kLandSIEI, test::kLandMSIEI})
    EXPECT_EQ(f[i], "0.00") << i;
  EXPECT_EQ(f[test::kLandIJI], ".");
  EXPECT_EQ(f[test::kLandCONTAG], ".");
  for (const char* text : {"\nDouble Log Fractal Dimension:                NA",
                           "\nMean Nearest Neighbor (m):                 NONE",
                           "\nNearest Neighbor Standard Dev (m):           NA",
                           "\nMean Proximity Index:                        NA",
                           "\nRelative Patch Richness (%):                 NA",
                           "\nInterspersion/Juxtaposition Index:           NA",
                           "\nContagion (%):                               NA",
                           "\nContrast-Weight Edge Density (m/ha):         NA",
                           "\nShannon's Diversity Index:                0.000"})
    EXPECT_TRUE(contains(r.full, text)) << text;
  EXPECT_EQ(r.land.substr(0, 46), "        LID           TA    LPI    NP       PD");
}

TEST(LandscapeReport, OneClassOfSeveralPatches) {
  TempDir dir;
  // Four single cells of class 1 in background that reaches the image edge.
  const auto r = test::run_on(dir, "1 999 1\n999 999 999\n1 999 1", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto f = fields(r.land, 1);
  ASSERT_EQ(f.size(), 46u) << r.land;
  EXPECT_EQ(f[test::kLandNP], "4");
  EXPECT_EQ(f[test::kLandPR], "1");
  for (int i : {test::kLandSHEI, test::kLandSIEI, test::kLandMSIEI}) EXPECT_EQ(f[i], "0.00") << i;
  EXPECT_EQ(f[test::kLandDLFD], ".");    // equal perimeters
  // Distance runs from edge to edge: the centres are 60 m apart, with one 30 m cell between them.
  EXPECT_EQ(f[test::kLandMNN], "30.0");  // each one cell from the next
  EXPECT_EQ(f[test::kLandCONTAG], ".");  // one code
  EXPECT_TRUE(contains(r.out, "reclassifying interior background patch to exterior - 5 cells"));
}

TEST(LandscapeReport, TwoCodesGiveContagionButNoInterspersion) {
  TempDir dir;
  const auto r = test::run_on(dir, "1 1 2\n1 2 2", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto f = fields(r.land, 1);
  // Interspersion divides by ln(m(m - 1) / 2), which is ln 1 = 0 for m = 2 classes.
  EXPECT_EQ(f[test::kLandIJI], ".");
  // Each class: 3 cells, 7 neighbour sides of which 4 within the class.
  const double p = 0.5, g1 = 4.0 / 7, g2 = 3.0 / 7;
  // The sum is about -1.376 and 2 ln 2 about 1.386, which leaves a contagion of about 0.74
  // percent. The tolerances below fit the three and two decimals printed.
  const double sum = 2 * (p * g1 * std::log(p * g1) + p * g2 * std::log(p * g2));
  const double contag = (1 + sum / (2 * std::log(2.0))) * 100;
  EXPECT_NEAR(std::stod(after(r.full, "\nContagion (%):")), contag, 1e-3);
  EXPECT_NEAR(std::stod(f[test::kLandCONTAG]), contag, 1e-2);
  EXPECT_TRUE(contains(r.full, "\nInterspersion/Juxtaposition Index:           NA"));
}

TEST(LandscapeReport, RelativeRichness) {
  // The landscape has four classes, so a maximum of 10 gives 4 / 10 = 40 percent. Both 0 and $
  // leave no maximum to divide by.
  const struct {
    const char* max_classes;
    const char* full;
    const char* field;
  } cases[] = {
      {"10", "\nRelative Patch Richness (%):             40.000", "40.00"},
      {"4", "\nRelative Patch Richness (%):            100.000", "100.00"},
      {"0", "\nRelative Patch Richness (%):                 NA", "."},  // would divide by 0
      {"$", "\nRelative Patch Richness (%):                 NA", "."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto r = test::run_on(dir, "1 2\n3 4", "0", {"$", c.max_classes});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.full, c.full)) << c.max_classes;
    EXPECT_EQ(fields(r.land, 1)[test::kLandRPR], c.field) << c.max_classes;
    EXPECT_EQ(fields(r.land, 1)[test::kLandPR], "4");
  }
}

TEST(LandscapeReport, MeanNearestNeighbourLeavesOutLonePatches) {
  TempDir dir;
  // Class 1: two patches 30 m apart; class 2: one patch, distance 0.
  const auto r = test::run_on(dir, "1 2 1", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  // Counting the 0 of class 2 would give (30 + 30 + 0) / 3 = 20 and a deviation above 0.
  EXPECT_EQ(fields(r.land, 1)[test::kLandMNN], "30.0");
  EXPECT_EQ(fields(r.land, 1)[test::kLandNNSD], "0.00");
  EXPECT_EQ(fields(r.cls, 2)[35], ".");
}

TEST(LandscapeReport, EdgesBetweenClassesCountOnce) {
  // Total edge in metres, at 30 m a side. One shared side gives 30 and the four of the
  // checkerboard give 120. bound adds that fraction of the sides on the image edge: (1 + 6) x 30 =
  // 210, and 8 x 0.5 x 30 = 120.
  const struct {
    const char* land;
    const char* bound;
    const char* te;
  } cases[] = {
      {"1 2", "0", "30.0"},
      {"1 2", "1", "210.0"},  // plus the six sides on the image edge
      {"1 2\n2 1", "0", "120.0"},
      {"1 1\n1 1", "0.5", "120.0"},  // eight sides on the image edge, half each
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto r = test::run_on(dir, c.land, "0", {"$", "$", "$", "$", "$", c.bound});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fields(r.land, 1)[8], c.te) << c.land << " " << c.bound;
  }
}

TEST(LandscapeReport, PatchesZeroApartKeepEveryFigureFinite) {
  TempDir dir;
  // Without diagonals the two class-1 cells are two patches 0 apart.
  const auto r = test::run_on(dir, "1 0\n0 1", "0", {"$", "$", "$", "$", "$", "0", "n", "300"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const std::string* text : {&r.full, &r.cls, &r.land}) {
    // A division by the distance 0, as in a proximity index, would show up as inf or nan in the
    // text.
    EXPECT_FALSE(contains(*text, "inf")) << *text;
    EXPECT_FALSE(contains(*text, "nan")) << *text;
  }
  EXPECT_EQ(fields(r.cls, 2)[6], "2");  // two patches of class 1
  EXPECT_EQ(fields(r.cls, 2)[38], "0.00");
}

std::string landscape_block(const std::string& full) {
  // Takes the last such heading and everything after it, so earlier parts of the report stay out
  // of the comparison. If the heading is absent, substr throws for npos.
  return full.substr(full.rfind("LANDSCAPE INDICES"));
}

TEST(LandscapeReport, ClassReportsOffLeaveLandscapeFiguresUnchanged) {
  const std::string sample = std::string(EXAMPLES_DIR) + "/nlcd_400x500.u8";
  const std::string weights = std::string(EXAMPLES_DIR) + "/nlcd_contrast.txt";
  const std::string names = std::string(EXAMPLES_DIR) + "/nlcd_classes.txt";
  std::string land[2], block[2];
  // The two runs differ only in the last argument, y or n. Each has its own folder, so an
  // out.class from the first cannot be taken for one of the second.
  for (int off = 0; off < 2; ++off) {
    TempDir dir;
    const std::vector<std::string> args{sample, "out", "30",  "90",    "3", "400",
                                        "500",  "$",   "12",  weights, "2", names,
                                        "0.5",  "y",   "300", "y",     "y", off ? "n" : "y"};
    const auto res = testkit::run(ZELMORA_BIN, args, dir.path());
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(testkit::file_exists(dir.file("out.class")), off == 0);
    land[off] = testkit::read_file(dir.file("out.land"));
    block[off] = landscape_block(testkit::read_file(dir.file("out.full")));
  }
  EXPECT_EQ(land[0], land[1]);
  EXPECT_EQ(block[0], block[1]);
  // The sample's landscape row, with weights, names and proximity.
  const auto f = fields(land[0], 1);
  ASSERT_EQ(f.size(), 46u);
  EXPECT_EQ(f[test::kLandNP], "4386");
  EXPECT_EQ(f[test::kLandPR], "15");
  // 15 classes against the maximum of 12 given above: relative richness is not capped at 100.
  EXPECT_EQ(f[test::kLandRPR], "125.00");
  for (int i = 1; i < 46; ++i) EXPECT_NE(f[i], ".") << i;
}

TEST(LandEdges, PairsCountedOnceInTheUpperTriangle) {
  RunState run;
  test::set_grid(run, "1 2\n3 -2");
  // Codes 1 to 3 index a 3 x 3 matrix as (low - 1) * 3 + (high - 1), so 1-2 is entry 1, 1-3 entry
  // 2 and 2-3 entry 5. Border cell -2 counts as class 2 there.
  run.tables.matrix_min = 1;
  run.tables.matrix_size = 3;
  run.land_tables.edge.assign(9, 0);
  run.params.bound_wght = 0.5f;
  land_edges(land_context(run));
  // 1-2 once, 1-3 once, 3 against border cell -2 once; 2 against its own
  // border cell nothing.
  EXPECT_EQ(run.land_tables.edge, (std::vector<std::int32_t>{0, 1, 1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(run.class_edges.edge_adj, 3.0f);
  // The 4 inner sides include the one between 2 and its own border cell, which is a face but no
  // edge. The six are two for each cell other than the border cell, whose outer sides do not
  // count.
  EXPECT_EQ(run.class_edges.faces_all, 4.0f + 6.0f);  // + the six sides on the image edge
  EXPECT_EQ(run.class_edges.edge_len, 3.0f + 6 * 0.5f);
}

TEST(LandEdges, SideCountsKeepGrowingPastTwoToThe24) {
  // A checkerboard with more sides between classes than 32 bits can count
  // one by one.
  const int n = 4100;
  // 2 x 4100 x 4099 = 33611800 sides lie between cells, and one direction alone has 16805900,
  // above 2^24 = 16777216. A 32-bit float that grows by 1 stops there, so counting side by side in
  // one would fall short of the totals expected below.
  RunState run;
  run.params.rows = n;
  run.params.cols = n;
  run.grid.image.resize(static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      run.grid.image[static_cast<std::size_t>(r) * n + c] = static_cast<Cell>(1 + (r + c) % 2);
  run.grid.loaded = true;
  run.tables.matrix_min = 1;
  run.tables.matrix_size = 2;
  run.land_tables.edge.assign(4, 0);
  land_edges(land_context(run));
  const double inner = 2.0 * n * (n - 1);
  EXPECT_EQ(run.class_edges.edge_adj, static_cast<float>(inner));
  EXPECT_EQ(run.class_edges.faces_all, static_cast<float>(inner + 4.0 * n));
  EXPECT_EQ(run.land_tables.edge[1], static_cast<std::int32_t>(inner));
}

}  // namespace
}  // namespace zelmora
