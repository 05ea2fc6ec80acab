/*
 * Checks how background patches are reclassified between interior (-990) and exterior (-999), by
 * the resulting grid codes and the exact warning text. Most tests hand a small text grid to a
 * helper that builds a run in memory and returns the captured output with the codes. The last test
 * runs the program itself and looks only for the opening message, which shows whether the check
 * ran.
 */
#include "zelmora/patch/verify_background.h"

#include <gtest/gtest.h>

#include <string>

#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

const std::string kStart = "\nVerifying that background patches are classified correctly ....\n";

struct Verified {
  std::string out;
  std::vector<Cell> image, copy;
};

Verified verify(const std::string& land, bool diag_on = true, int background = 999) {
  RunState run;
  test::Captured cap;
  run.out = cap.f;
  test::set_grid(run, land);
  run.params.diag_on = diag_on;
  run.params.background = static_cast<std::int16_t>(background);
  const std::size_t n = run.grid.image.size();
  // No patch can hold more cells than the grid, so the cell count serves as the patch bound and
  // the scratch length.
  run.prescan.max_patch_size = static_cast<std::int32_t>(n);
  run.scratch.stackx.assign(n, 0);
  run.scratch.stacky.assign(n, 0);
  run.scratch.check.assign(n, 0);
  verify_background(background_check(run));
  return {cap.text(), run.grid.image, run.grid.image};
}

TEST(VerifyBackground, InteriorOnly) {
  // A corner cell on the image edge is exterior; the enclosed hole stays.
  const Verified v = verify("-990 1 1 1\n1 1 -990 1\n1 1 1 1");
  EXPECT_EQ(v.out, kStart + "\n   WARNING! reclassifying interior background patch to exterior -" +
                       " 1 cells" + "\n");
  const std::vector<Cell> want{-999, 1, 1, 1, 1, 1, -990, 1, 1, 1, 1, 1};
  EXPECT_EQ(v.image, want);
  EXPECT_EQ(v.copy, want);  // restoring the image now gives the corrected codes
}

TEST(VerifyBackground, ExteriorHoleBecomesInterior) {
  const Verified v =
      verify("-999 -999 -999 -999 -999\n-999 2 2 2 -999\n-999 2 -999 2 -999\n-999 2 2 2 -999");
  // Two spaces precede the count here, one in the interior-to-exterior message; the comparison is
  // exact.
  EXPECT_EQ(v.out, kStart + "\n   WARNING! reclassifying exterior background patch to interior -" +
                       "  1 cells" + "\n");
  // Cell 12 is row 2, column 2 of five columns (2 * 5 + 2), the hole ringed by class 2.
  EXPECT_EQ(v.copy[12], INTERIOR_BG);
  EXPECT_EQ(v.copy[0], EXTERIOR_BG);  // the frame touches the image edge and stays
}

// Row and column count from 0: cell 5 of a four-column grid is row 1, column 1.
const std::string kUndecided =
    "\n\n   WARNING!  A background patch containing the cell row 1"
    "\n   col 1 (size: 2) borders the landscape boundary.  It has been"
    "\n   classified as exterior background."
    "  If this classification is wrong "
    "\n   these indices may be wrong:  total edge, edge density, landscape"
    "\n   shape, contrast weighted edge density, and total edge contrast index.";

TEST(VerifyBackground, BetweenLandscapeAndBorderIsWarnedAndKept) {
  // The -999 pair touches both border cells (-5) and class cells (1) but not the image edge.
  const std::string land = "-5 -5 -5 -5\n-5 -999 -999 -5\n-5 1 1 -5\n-5 -5 -5 -5";
  Verified v = verify(land);
  EXPECT_EQ(v.out, kStart + kUndecided + "\n");
  EXPECT_EQ(v.copy[5], EXTERIOR_BG);
  EXPECT_EQ(v.copy[6], EXTERIOR_BG);
  // A negative background value adds its two lines.
  v = verify(land, true, -7);
  EXPECT_EQ(v.out, kStart + kUndecided +
                       "\n   Zelmora expects a positive value for background and you" +
                       "\n   entered -7 which would cause these problems.\n" + "\n");
}

TEST(VerifyBackground, InteriorPatchAmongBorderCellsBecomesExterior) {
  // With diagonals the two cells are one patch; without, two.
  const std::string land = "-5 -5 -5 -5\n-5 -990 -5 -5\n-5 -5 -990 -5\n-5 -5 -5 -5";
  Verified v = verify(land);
  EXPECT_EQ(v.out, kStart + "\n   WARNING! reclassifying interior background patch to exterior -" +
                       " 2 cells" + "\n");
  v = verify(land, false);
  EXPECT_EQ(v.out, kStart + "\n   WARNING! reclassifying interior background patch to exterior -" +
                       " 1 cells" +
                       "\n   WARNING! reclassifying interior background patch to exterior -" +
                       " 1 cells" + "\n");
  // These codes come from the second run, without diagonals.
  EXPECT_EQ(v.copy[5], EXTERIOR_BG);
  EXPECT_EQ(v.copy[10], EXTERIOR_BG);
}

TEST(VerifyBackground, RunsOnlyForOneKindOfBackground) {
  // The check runs when just one of 999 and -999 occurs, not with both or neither.
  const struct {
    const char* land;
    bool verified;
  } cases[] = {
      {"1 999\n1 1", true}, {"1 -999\n1 1", true}, {"999 1\n1 -999", false}, {"1 2\n2 1", false}};
  for (const auto& c : cases) {
    testkit::TempDir dir;
    testkit::write_file(dir.file("l.txt"), std::string(c.land) + "\n");
    const auto r =
        testkit::run(ZELMORA_BIN, {"l.txt", "out", "30", "0", "2", "2", "2"}, dir.path());
    // A failed run would also lack the message and so satisfy the cases expecting none; hence the
    // status comes first.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(kStart) != std::string::npos, c.verified) << c.land;
  }
}

}  // namespace
}  // namespace zelmora
