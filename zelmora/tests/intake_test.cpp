#include "zelmora/formats/intake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/tests/fatal_fixture.h"

namespace zelmora {
namespace {

using testkit::Captured;

TEST(CellIntake, RecodesBackgroundAndRecordsRange) {
  Captured out;
  Landscape land;
  CellIntake intake(999, land, out.f);
  EXPECT_EQ(intake.take(1), 1);
  EXPECT_EQ(intake.take(2), 2);
  EXPECT_EQ(intake.take(-999), EXTERIOR_BG);
  EXPECT_EQ(intake.take(999), INTERIOR_BG);
  intake.finish("x");
  EXPECT_EQ(land.class_min, 1);
  EXPECT_EQ(land.class_max, 2);
  EXPECT_FALSE(land.has_border);
  EXPECT_EQ(land.landscape_cells, 2);
  EXPECT_EQ(land.code_limit, 3);
  EXPECT_EQ(land.bg_kinds, 2);
  EXPECT_EQ(out.text(),
            "\n\n... 1 cells of background exterior to the landscape found"
            "\n... 1 cells of background interior to the landscape found");
}

TEST(CellIntake, BorderCellsAndReservedCodes) {
  Captured out;
  Landscape land;
  CellIntake intake(99, land, out.f);
  EXPECT_EQ(intake.take(-123), -123);
  EXPECT_EQ(intake.take(-99), EXTERIOR_BG);
  EXPECT_TRUE(land.has_border);
  EXPECT_EQ(land.landscape_cells, 0);
  intake.take(-777);
  testing::expect_fatal(out.f, [&] { intake.finish("land.img"); });
}

// The intake of a chunk at once gives what taking its cells one at a time
// gives: the codes, the side results and the printout, with the first
// reserved code in file order. Random chunks of values near the background
// codes, the reserved codes and 0, for backgrounds inside and outside the
// 16-bit range, and of the values of 8-bit cells.
TEST(CellIntake, ChunkTakesWhatCellsTakenOneAtATimeTake) {
  std::mt19937 rng(41);
  const int near[] = {0, 1, 7, 300, -1, -45, -777, -800, -888, -990, -999, -1000, 32767, -32768};
  for (const int background : {999, 0, 7, 45, -45, 70000}) {
    for (int trial = 0; trial < 30; ++trial) {
      // Trial 0: one chunk of class cells long enough to overflow 16-bit
      // counts of eight lanes if they were not folded every 4096 rounds.
      // Trial 1: small values beside the background values, so that these
      // must not count in the largest value.
      const std::size_t n = trial == 0 ? 1200000 : 1 + rng() % 300;
      std::vector<std::int16_t> wide(n), narrow(n);
      for (std::size_t i = 0; i < n; ++i) {
        int v = near[rng() % std::size(near)];
        if (rng() % 4 == 0) v = rng() % 2 == 0 ? background : -background;
        if (rng() % 8 == 0) v += static_cast<int>(rng() % 5) - 2;
        // Reserved codes are rare, so that the first one met is not always
        // the first cell.
        if (v >= EXTERIOR_BG && v <= VISITED && rng() % 4 != 0) v = 3;
        if (trial == 0) v = static_cast<int>(rng() % 50);
        if (trial == 1) v = rng() % 2 == 0 ? static_cast<int>(rng() % 3) - 1 : background;
        wide[i] = static_cast<std::int16_t>(v);
        narrow[i] = static_cast<std::int8_t>(rng());  // the values of 8-bit cells
      }
      auto check = [&](const auto& values) {
        Captured one_out, all_out;
        Landscape one, all;
        CellIntake by_cell(background, one, one_out.f), by_chunk(background, all, all_out.f);
        std::vector<Cell> expect(n), got(n);
        for (std::size_t i = 0; i < n; ++i) expect[i] = by_cell.take(values[i]);
        // In two chunks, so that the side results carry from one to the next.
        const std::size_t half = n / 2;
        by_chunk.take_all(values.data(), got.data(), half);
        by_chunk.take_all(values.data() + half, got.data() + half, n - half);
        EXPECT_EQ(got, expect);
        EXPECT_EQ(by_chunk.reserved(), by_cell.reserved());
        EXPECT_EQ(by_chunk.max_abs(), by_cell.max_abs());
        EXPECT_EQ(by_chunk.exterior(), by_cell.exterior());
        EXPECT_EQ(all.has_border, one.has_border);
        EXPECT_EQ(all.class_min, one.class_min);
        EXPECT_EQ(all.class_max, one.class_max);
        EXPECT_EQ(all.landscape_cells, one.landscape_cells);
        bool one_failed = false, all_failed = false;
        try {
          by_cell.finish("x");
        } catch (const Fatal&) {
          one_failed = true;
        }
        try {
          by_chunk.finish("x");
        } catch (const Fatal&) {
          all_failed = true;
        }
        EXPECT_EQ(all_failed, one_failed);
        EXPECT_EQ(all.code_limit, one.code_limit);
        EXPECT_EQ(all.bg_kinds, one.bg_kinds);
        EXPECT_EQ(all_out.text(), one_out.text());
      };
      check(wide);
      check(narrow);
    }
  }
}

}  // namespace
}  // namespace zelmora
