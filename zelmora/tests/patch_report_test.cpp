#include "zelmora/patch/patch_report.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testkit/testkit.h"
#include "zelmora/support/class_names.h"

namespace zelmora {
namespace {

// One patch of class 3: 9 cells of 10 m with one core cell, in a landscape
// of 100 cells (1 ha).
RunState one_patch() {
  RunState run;
  RunParams& p = run.params;
  p.in_image = "land.txt";
  p.cellsize = 10.0f;
  run.grid.landscape_cells = 100;
  run.class_edges.class_area_sum = 0.09;
  PatchArrays& a = run.arrays;
  a.patchid = {7};
  a.area = {0.09};
  a.perimeter = {120.0f};
  a.shape = {1.0f};
  a.fractal = {1.0f};
  a.core_area = {0.01};
  a.core_area_patches = {1};
  a.core_area_index = {11.111111f};
  a.near_neigh_dist = {0.0};
  a.edge_contrast = {60.0f};
  a.prox = {2.25f};
  return run;
}

TEST(PatchReport, RowAndBlockWithoutWeightsNamesOrNeighbours) {
  const RunState run = one_patch();
  const PatchReportText t = patch_report_text(run, 3, 0, 1);
  EXPECT_EQ(
      t.patch,
      "    land.txt      7          3       0.09   9.00      120.0         .  1.00  1.00       "
      "0.01   1  11.11            .            .\n");
  EXPECT_EQ(
      t.full,
      "\nPATCH INDICES\n\nPatch ID:                         7   Patch Type:                      3"
      "\nArea (ha):                    0.090   Landscape Similarity (%):    9.000"
      "\nPerimeter (m):              120.000   Edge Contrast (%):              NA"
      "\nShape Index:                  1.000   Fractal Dimension:           1.000"
      "\nCore Area (ha):               0.010   Num Core Areas:                  1"
      "\nCore Area Index (%):         11.111   Near Neigh Dist (m):          NONE"
      "\nProximity Index:                 NA");
}

TEST(PatchReport, NearestNeighbourNotCalculatedReadsNA) {
  RunState run = one_patch();
  run.params.nn_on = false;
  const PatchReportText t = patch_report_text(run, 3, 0, 1);
  EXPECT_NE(t.full.find("Near Neigh Dist (m):            NA"), std::string::npos);
  EXPECT_NE(t.patch.find("11.11            .            .\n"), std::string::npos);
}

TEST(PatchReport, RowAndBlockWithEverything) {
  RunState run = one_patch();
  RunParams& p = run.params;
  p.in_image = "a_very_long_image_name.img";
  p.use_weights = p.use_names = p.prox_on = true;
  run.arrays.patchid = {12};
  run.arrays.near_neigh_dist = {150.5};
  run.tables.name.resize(1);
  set_class_name(run, 0, "Developed_Medium");
  const PatchReportText t = patch_report_text(run, 3, 0, 1);
  EXPECT_EQ(
      t.patch,
      "a_very_long_     12 Developed_       0.09   9.00      120.0     50.00  1.00  1.00       "
      "0.01   1  11.11       150.50         2.25\n");
  EXPECT_EQ(
      t.full,
      "\nPATCH INDICES\n\nPatch ID:                        12   Patch Type:             Developed_"
      "\nArea (ha):                    0.090   Landscape Similarity (%):    9.000"
      "\nPerimeter (m):              120.000   Edge Contrast (%):          50.000"
      "\nShape Index:                  1.000   Fractal Dimension:           1.000"
      "\nCore Area (ha):               0.010   Num Core Areas:                  1"
      "\nCore Area Index (%):         11.111   Near Neigh Dist (m):       150.500"
      "\nProximity Index:              2.250");
  // A name missing for the class prints as NULL, right-aligned like a name.
  run.tables.name[0].clear();
  EXPECT_EQ(patch_report_text(run, 3, 0, 1).patch.substr(0, 31), "a_very_long_     12       NULL ");
}

TEST(PatchReport, FilesThatCannotBeOpenedOrWrittenEndTheRun) {
  testkit::TempDir dir;
  RunState run = one_patch();
  char* buf = nullptr;
  std::size_t len = 0;
  run.out = open_memstream(&buf, &len);
  run.params.full_file = dir.file("out.full");
  run.params.patch_file = dir.file("missing/out.patch");
  EXPECT_THROW(write_patch_report(run, 3, 0, 1), Fatal);
  run.params.patch_file = "/dev/full";
  EXPECT_THROW(write_patch_report(run, 3, 0, 1), Fatal);
  std::fclose(run.out);
  EXPECT_EQ(std::string(buf, len), "\nERROR! Can not open file: " + dir.file("missing/out.patch") +
                                       "\n\nERROR! Can not write file: /dev/full\n");
  std::free(buf);
}

TEST(PatchReport, LandscapeId) {
  EXPECT_EQ(landscape_id("x"), "           x ");
  EXPECT_EQ(landscape_id("twelve_chars"), "twelve_chars ");
  EXPECT_EQ(landscape_id("thirteen_char"), "thirteen_cha ");
}

// The whole program: the header of a new .patch file and one row per patch,
// appended run after run under the one header.
TEST(PatchReport, ProgramWritesHeaderOnceAndRowsPerRun) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.txt"), "1 1 2\n1 2 2\n3 3 3\n");
  testkit::write_file(dir.file("names.txt"), "1 Forest\n2 Meadow_and_field\n");
  testkit::write_file(dir.file("w.txt"), "1 2 0.5\n1 3 1\n2 3 0.2\n");
  const std::vector<std::string> args = {"land.txt", "out", "10", "10",    "2", "3",
                                         "3",        "$",   "$",  "w.txt", "$", "names.txt",
                                         "0",        "y",   "$",  "n"};
  ASSERT_EQ(testkit::run(ZELMORA_BIN, args, dir.path()).status, 0);
  ASSERT_EQ(testkit::run(ZELMORA_BIN, args, dir.path()).status, 0);
  const std::string header =
      "       LID      PID       TYPE       AREA   LSIM      PERIM   EDGECON SHAPE FRACT       "
      "CORE NCORE  CAI         NEAR       PROXIM\n";
  // Class 1: three edge cells (no core at 10 m), 8 sides of which 4 lie on
  // the grid edge, 3 face class 2 (0.5) and 1 class 3 (1).
  const std::string forest =
      "    land.txt      1     Forest       0.03  33.33       80.0     31.25  1.15  1.05       "
      "0.00   0   0.00            .            .\n";
  const std::string patch = testkit::read_file(dir.file("out.patch"));
  ASSERT_EQ(patch.substr(0, header.size()), header);
  EXPECT_EQ(patch.substr(header.size(), forest.size()), forest);
  EXPECT_NE(patch.find("Meadow_and"), std::string::npos);
  EXPECT_NE(patch.find("      NULL "), std::string::npos);  // class 3 has no name
  EXPECT_EQ(patch.rfind(header), 0u);
  EXPECT_EQ(std::count(patch.begin(), patch.end(), '\n'), 1 + 2 * 3);
}

}  // namespace
}  // namespace zelmora
