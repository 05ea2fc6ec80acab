/*
 * Checks the per-patch report, which has two texts: a full block for each patch and one
 * fixed-width row for each patch. Small cases built on a shared one-patch run compare against
 * strings written out by hand. A plain snprintf rendering then serves as a second source for
 * thousands of random patches under each setting of four report switches. The last tests cover
 * output files that cannot be opened or written, the landscape column, and the built program run
 * twice into the same row file.
 */
#include "zelmora/reports/patch_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <utility>

#include "testkit/testkit.h"
#include "zelmora/support/class_names.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

// One patch of class 3: 9 cells of 10 m with one core cell, in a landscape
// of 100 cells (1 ha).
RunState one_patch() {
  // The report switches keep their defaults here. The expected texts of the first test depend on
  // that: the distance reads NONE because nearest neighbours are on, while contrast and proximity
  // read NA because they are off.
  RunState run;
  RunParams& p = run.params;
  p.in_image = "land.txt";
  p.cellsize = 10.0f;
  run.grid.landscape_cells = 100;
  // The class area over the landscape area gives the similarity figure: 0.09 ha of 1 ha prints as
  // 9.00.
  run.class_edges.class_area_sum = 0.09;
  PatchValues& a = run.values;
  a.patchid = {7};
  a.area = {0.09};
  a.perimeter = {120.0f};
  a.shape = {1.0f};
  a.fractal = {1.0f};
  a.core_area = {0.01};
  a.core_area_patches = {1};
  a.core_area_index = {11.111111f};
  // A distance of zero stands for no neighbour found, so it prints as a word or a dot and never as
  // 0.000.
  a.near_neigh_dist = {0.0};
  // This is a weighted edge length, not a percentage. The report divides it by the perimeter, so
  // 60 of 120 m shows as 50.00 once weights are on.
  a.edge_contrast = {60.0f};
  a.prox = {2.25f};
  return run;
}

TEST(PatchReport, RowAndBlockWithoutWeightsNamesOrNeighbours) {
  const RunState run = one_patch();
  const PatchReportText t =
      patch_report_text(test::report_target(run), test::class_patches_of(run, 3, 0, 1));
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
  const PatchReportText t =
      patch_report_text(test::report_target(run), test::class_patches_of(run, 3, 0, 1));
  // The block tells the two cases apart, NA for not calculated and NONE for no neighbour, while
  // the row shows the same dot for both.
  EXPECT_NE(t.full.find("Near Neigh Dist (m):            NA"), std::string::npos);
  EXPECT_NE(t.patch.find("11.11            .            .\n"), std::string::npos);
}

TEST(PatchReport, RowAndBlockWithEverything) {
  RunState run = one_patch();
  RunParams& p = run.params;
  p.in_image = "a_very_long_image_name.img";
  p.use_weights = p.use_names = p.prox_on = true;
  run.values.patchid = {12};
  run.values.near_neigh_dist = {150.5};
  // The name table needs a slot for the class before a name can be stored at index 0, which is
  // also the class index passed to class_patches_of below.
  run.tables.name.resize(1);
  set_class_name(run.tables, 0, "Developed_Medium");
  const PatchReportText t =
      patch_report_text(test::report_target(run), test::class_patches_of(run, 3, 0, 1));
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
  // The first 31 characters are the image column (12 and a space), the patch ID (6 and a space)
  // and the type (10 and a space).
  EXPECT_EQ(patch_report_text(test::report_target(run), test::class_patches_of(run, 3, 0, 1))
                .patch.substr(0, 31),
            "a_very_long_     12       NULL ");
}

// The literal patch report: every field through snprintf with the
// report's formats, each into a buffer of 512 bytes and the values shown as
// text into one of 64, a non-finite figure as 0 and -0 as 0.
std::pair<std::string, std::string> literal_patch_text(const RunState& run, int k, int j,
                                                       std::int32_t n) {
  const RunParams& par = run.params;
  const PatchValues& a = run.values;
  // The limit includes the closing zero byte and must not exceed the 512 bytes of buf. A longer
  // text is cut to limit - 1 characters, so it never runs over.
  auto put = [](std::string& out, std::size_t limit, const char* format, auto... args) {
    char buf[512];
    std::snprintf(buf, limit, format, args...);
    out += buf;
  };
  // Adding 0.0 turns -0.0 into +0.0 and leaves other finite values alone; without it a negative
  // zero would print with a minus sign.
  auto fin = [](double v) { return std::isfinite(v) ? v + 0.0 : 0.0; };
  // Formats in two steps, number to text and then text into its column. The first step keeps at
  // most 63 characters, so 1e300 loses its tail here, whereas a figure put directly with the 512
  // limit prints in full.
  auto as_text = [&](std::string& out, const char* format, const char* value_format, double v) {
    std::string t;
    put(t, 64, value_format, fin(v));
    put(out, 512, format, t.c_str());
  };
  const float cs = par.cellsize;
  // The order of float and double steps matters because the texts are compared exactly. The cell
  // count and cell size multiply as floats, the factor 0.0001 brings in double, and the result is
  // rounded back to float: 100 cells of 10 m give 1 ha.
  const auto ta =
      static_cast<float>(static_cast<float>(run.grid.landscape_cells) * cs * cs * 0.0001);
  const double lsim = run.class_edges.class_area_sum / ta * 100;
  // The name comes from class_name itself, so this rendering checks the padding around it. The cut
  // to ten characters and the NULL text are pinned by the hand-written strings above.
  const std::string name =
      par.use_names ? class_name(run.tables, run.params.use_names, j, 10) : std::string();
  // The size test keeps the unsigned subtraction from wrapping. One space and 22 columns fill the
  // same 23 places as the numeric form, so Developed_ gets 12 spaces before it.
  const std::string pad(name.size() < 22 ? 22 - name.size() : 0, ' ');
  const std::string row_pad(name.size() < 10 ? 10 - name.size() : 0, ' ');
  // The heading appears once for the class, and each block starts with its own line breaks, so the
  // full text ends without a newline while each row ends with one.
  std::string full = "\nPATCH INDICES", row;
  for (std::int32_t p = 0; p < n; ++p) {
    const auto i = static_cast<std::size_t>(p);
    put(full, 512, "\n\nPatch ID:                 %9d", a.patchid[i]);
    row += landscape_id(par.in_image);
    put(row, 512, "%6d ", a.patchid[i]);
    if (par.use_names) {
      put(full, 512, "   Patch Type: %s%s", pad.c_str(), name.c_str());
      put(row, 512, "%s%s ", row_pad.c_str(), name.c_str());
    } else {
      put(full, 512, "   Patch Type:              %9d", k);
      put(row, 512, "%10d ", k);
    }
    put(full, 512, "\nArea (ha):            %13.3f", fin(a.area[i]));
    put(row, 512, "%10.2f ", fin(a.area[i]));
    put(full, 512, "   Landscape Similarity (%%):%9.3f", fin(lsim));
    put(row, 512, "%6.2f ", fin(lsim));
    put(full, 512, "\nPerimeter (m):        %13.3f", fin(a.perimeter[i]));
    put(row, 512, "%10.1f ", fin(a.perimeter[i]));
    if (par.use_weights) {
      // A perimeter of zero gives 0 rather than a division by zero. The arithmetic stays in float,
      // and a quotient that overflows to infinity is printed as 0 by fin.
      const float ec = a.perimeter[i] > 0 ? a.edge_contrast[i] / a.perimeter[i] * 100 : 0.0f;
      as_text(full, "   Edge Contrast (%%):       %9s", "%9.3f", ec);
      as_text(row, "%9s ", "%9.2f", ec);
    } else {
      put(full, 512, "   Edge Contrast (%%):       %9s", "NA");
      put(row, 512, "%9s ", ".");
    }
    put(full, 512, "\nShape Index:              %9.3f", fin(a.shape[i]));
    put(row, 512, "%5.2f ", fin(a.shape[i]));
    put(full, 512, "   Fractal Dimension:       %9.3f", fin(a.fractal[i]));
    put(row, 512, "%5.2f ", fin(a.fractal[i]));
    put(full, 512, "\nCore Area (ha):          %10.3f", fin(a.core_area[i]));
    put(row, 512, "%10.2f ", fin(a.core_area[i]));
    put(full, 512, "   Num Core Areas:          %9d", a.core_area_patches[i]);
    put(row, 512, "%3d ", a.core_area_patches[i]);
    put(full, 512, "\nCore Area Index (%%):      %9.3f", fin(a.core_area_index[i]));
    put(row, 512, "%6.2f ", fin(a.core_area_index[i]));
    // The zero test also catches -0.0. A NaN distance is not equal to zero, so it takes the other
    // branch and prints as a zero figure.
    if (!par.nn_on || a.near_neigh_dist[i] == 0) {
      put(full, 512, "   Near Neigh Dist (m):  %12s", par.nn_on ? "NONE" : "NA");
      put(row, 512, "%12s ", ".");
    } else {
      as_text(full, "   Near Neigh Dist (m):  %12s", "%12.3f", a.near_neigh_dist[i]);
      as_text(row, "%12s ", "%12.2f", a.near_neigh_dist[i]);
    }
    if (par.prox_on) {
      as_text(full, "\nProximity Index:       %12s", "%12.3f", a.prox[i]);
      // Proximity is the last column, so it has no trailing space before the newline.
      as_text(row, "%12s", "%12.2f", a.prox[i]);
    } else {
      put(full, 512, "\nProximity Index:       %12s", "NA");
      put(row, 512, "%12s", ".");
    }
    row += "\n";
  }
  return {full, row};
}

TEST(PatchReport, RowsAndBlocksAsTheLiteralFormatting) {
  // Figures that make rounding and widths hard: exact ties, negative zero,
  // tiny, huge (wider than a field and than the value's 64-byte text) and
  // non-finite values; every switch of the report on and off.
  const double hard[] = {0.0,    -0.0,   0.125,   2.5,      0.005,     1.0625, -0.375,
                         99.995, 1e-310, 123.456, 1e15 + 1, 1e20,      -1e20,  3.4e38,
                         1e300,  -1e300, 1.7e308, INFINITY, -INFINITY, NAN,    12345678.9};
  // The fixed seed makes each run produce the same figures, so a failing round can be repeated.
  std::mt19937_64 rng(16);
  auto figure = [&]() -> double {
    switch (rng() % 4) {
      case 0:
        return hard[rng() % std::size(hard)];
      case 1:
        // A whole number divided by a power of two is exact in binary, so true ties turn up, such
        // as 1/8 = 0.125 at two decimals.
        return std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 12));
      case 2:
        return static_cast<double>(rng() % 10000000) / 1000.0;
      default:
        return std::uniform_real_distribution<double>(-1e6, 1e9)(rng);
    }
  };
  // The four low bits of the round drive the four switches, so 16 rounds cover each combination
  // once. Round 5, binary 0101, has weights and proximity on and the other two off.
  for (int round = 0; round < 16; ++round) {
    RunState run = one_patch();
    RunParams& p = run.params;
    p.in_image = round % 3 == 0 ? "a_very_long_image_name.img" : "land.txt";
    p.use_weights = (round & 1) != 0;
    p.nn_on = (round & 2) != 0;
    p.prox_on = (round & 4) != 0;
    p.use_names = (round & 8) != 0;
    run.tables.name.resize(1);
    // Names show only in rounds 8 to 15: rounds 10 and 15 have an empty name, round 11 has the
    // short one and the rest have the one that must be cut.
    set_class_name(run.tables, 0,
                   round % 5 == 0   ? ""
                   : round % 5 == 1 ? "Water"
                                    : "Developed_Medium");
    run.class_edges.class_area_sum = figure();
    const int n = 500;
    // Drops the single patch of the fixture; otherwise the pushes below would land behind it and
    // the first entry would not be random.
    run.values = PatchValues{};
    for (int i = 0; i < n; ++i) {
      // About a third of the IDs span the whole 32-bit range, negatives included, and so overflow
      // their six-character column.
      run.values.patchid.push_back(
          static_cast<std::int32_t>(rng() % 3 == 0 ? rng() : rng() % 1000));
      run.values.area.push_back(figure());
      run.values.perimeter.push_back(rng() % 8 == 0 ? 0.0f : static_cast<float>(figure()));
      run.values.shape.push_back(static_cast<float>(figure()));
      run.values.fractal.push_back(static_cast<float>(figure()));
      run.values.core_area.push_back(figure());
      run.values.core_area_patches.push_back(
          static_cast<std::int32_t>(rng() % 4 == 0 ? rng() : rng() % 9));
      run.values.core_area_index.push_back(static_cast<float>(figure()));
      run.values.near_neigh_dist.push_back(rng() % 4 == 0 ? 0.0 : figure());
      run.values.edge_contrast.push_back(static_cast<float>(figure()));
      run.values.prox.push_back(static_cast<float>(figure()));
    }
    // The class code runs from -20 to 85, so negative codes are printed too.
    const PatchReportText t = patch_report_text(test::report_target(run),
                                                test::class_patches_of(run, round * 7 - 20, 0, n));
    const auto [full, row] = literal_patch_text(run, round * 7 - 20, 0, n);
    ASSERT_EQ(t.full, full) << round;
    ASSERT_EQ(t.patch, row) << round;
  }
}

TEST(PatchReport, FilesThatCannotBeOpenedOrWrittenEndTheRun) {
  testkit::TempDir dir;
  RunState run = one_patch();
  char* buf = nullptr;
  std::size_t len = 0;
  run.out = open_memstream(&buf, &len);
  run.params.full_file = dir.file("out.full");
  // The directory is never created, so opening this file fails although the full file beside it
  // can be opened.
  run.params.patch_file = dir.file("missing/out.patch");
  testing::expect_fatal(run.out, [&] {
    write_patch_report(test::report_target(run), test::class_patches_of(run, 3, 0, 1));
  });
  // On Linux this device opens normally but refuses data for lack of space, which reaches the
  // write error instead of the open error.
  run.params.patch_file = "/dev/full";
  testing::expect_fatal(run.out, [&] {
    write_patch_report(test::report_target(run), test::class_patches_of(run, 3, 0, 1));
  });
  // The stream must be closed before buf and len are read, since they are only current after a
  // flush or close. The buffer stays allocated and is freed below.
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
  // Each of the three classes forms a single patch of three cells, so one run writes three rows.
  testkit::write_file(dir.file("land.txt"), "1 1 2\n1 2 2\n3 3 3\n");
  testkit::write_file(dir.file("names.txt"), "1 Forest\n2 Meadow_and_field\n");
  testkit::write_file(dir.file("w.txt"), "1 2 0.5\n1 3 1\n2 3 0.2\n");
  const std::vector<std::string> args = {"land.txt", "out", "10", "10",    "2", "3",
                                         "3",        "$",   "$",  "w.txt", "$", "names.txt",
                                         "0",        "y",   "$",  "n"};
  ASSERT_EQ(testkit::run(ZELMORA_BIN, args, dir.path()).status, 0);
  // The same arguments again, so the second run meets the .patch file left by the first.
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
  // The last occurrence of the header is at position 0, so it occurs exactly once.
  EXPECT_EQ(patch.rfind(header), 0u);
  EXPECT_EQ(std::count(patch.begin(), patch.end(), '\n'), 1 + 2 * 3);
}

}  // namespace
}  // namespace zelmora
