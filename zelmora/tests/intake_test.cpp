#include "zelmora/formats/intake.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testkit/testkit.h"

namespace zelmora {
namespace {

using testkit::Captured;

TEST(CellIntake, RecodesBackgroundAndRecordsRange) {
  Captured out;
  RunState run;
  run.out = out.f;
  CellIntake intake(run);
  EXPECT_EQ(intake.take(1), 1);
  EXPECT_EQ(intake.take(2), 2);
  EXPECT_EQ(intake.take(-999), EXTERIOR_BG);
  EXPECT_EQ(intake.take(999), INTERIOR_BG);
  intake.finish("x");
  EXPECT_EQ(run.grid.class_min, 1);
  EXPECT_EQ(run.grid.class_max, 2);
  EXPECT_FALSE(run.params.has_border);
  EXPECT_EQ(run.grid.landscape_cells, 2);
  EXPECT_EQ(run.grid.code_limit, 3);
  EXPECT_EQ(run.grid.bg_kinds, 2);
  EXPECT_EQ(out.text(),
            "\n\n... 1 cells of background exterior to the landscape found"
            "\n... 1 cells of background interior to the landscape found");
}

TEST(CellIntake, BorderCellsAndReservedCodes) {
  Captured out;
  RunState run;
  run.out = out.f;
  run.params.background = 99;
  CellIntake intake(run);
  EXPECT_EQ(intake.take(-123), -123);
  EXPECT_EQ(intake.take(-99), EXTERIOR_BG);
  EXPECT_TRUE(run.params.has_border);
  EXPECT_EQ(run.grid.landscape_cells, 0);
  intake.take(-777);
  EXPECT_THROW(intake.finish("land.img"), Fatal);
}

}  // namespace
}  // namespace zelmora
