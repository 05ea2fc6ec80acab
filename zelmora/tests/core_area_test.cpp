/*
 * Checks how many cells of a patch lie deeper than the edge depth, what area and percentage they
 * make, and how many separate core areas they form. The first tests use grids small enough to
 * count by hand, plus one deep square. The last compares core_stage with literal_core, a slower
 * pass-by-pass reference, on random grids, then compares both with a whole measure_class run. In
 * that comparison find_patch has to come first, then the edge and inner marks, then core_stage,
 * since each step works on the lists or marks left by the one before.
 */
#include "zelmora/patch/core_area.h"

#include <gtest/gtest.h>

#include <random>

#include "zelmora/patch/walk_fill.h"
#include "zelmora/tests/patch_stage_fixture.h"

namespace zelmora {
namespace {

using test::Landscape;
using test::Options;

Options depth(std::int16_t edge_cells, bool diag_on = true) {
  Options o;
  o.edge_cells = edge_cells;
  o.diag_on = diag_on;
  return o;
}

// The core results of one patch: area in hectares, index as a percentage of the patch's cells, and
// the number of separate core areas.
struct Core {
  double area;
  float index;
  std::int32_t areas;
};
Core core_of(const Landscape& l, std::size_t p) {
  const PatchValues& a = l.stage.values;
  return {a.core_area[p], a.core_area_index[p], a.core_area_patches[p]};
}

// Square cells of 10 m: one cell is 0.01 ha.
TEST(CoreArea, StripOfOneRowHasNoCore) {
  // Each of the four cells has class 2 above and below it, so all are edge cells and a depth of 1
  // removes the whole patch.
  Landscape l("2 2 2 2 2 2\n2 1 1 1 1 2\n2 2 2 2 2 2", depth(1));
  l.measure_class(1);
  const Core c = core_of(l, 0);
  EXPECT_EQ(c.area, 0.0);
  EXPECT_EQ(c.index, 0.0f);
  EXPECT_EQ(c.areas, 0);
}

TEST(CoreArea, FiveByFiveSquareByEdgeDepth) {
  const std::string square =
      "2 2 2 2 2 2 2\n2 1 1 1 1 1 2\n2 1 1 1 1 1 2\n2 1 1 1 1 1 2\n"
      "2 1 1 1 1 1 2\n2 1 1 1 1 1 2\n2 2 2 2 2 2 2";
  struct Case {
    std::int16_t edge_cells;
    int core_cells;
    int areas;
  };
  // Each step of depth peels one ring off the square: 25 cells, then 3 x 3 = 9, then 1, then none.
  for (const Case k : {Case{0, 25, 1}, Case{1, 9, 1}, Case{2, 1, 1}, Case{3, 0, 0}}) {
    Landscape l(square, depth(k.edge_cells));
    l.measure_class(1);
    const Core c = core_of(l, 0);
    EXPECT_EQ(c.areas, k.areas) << k.edge_cells;
    EXPECT_DOUBLE_EQ(c.area, k.core_cells * 0.01) << k.edge_cells;
    // One cell of 25 is 4 percent, so 9 core cells give an index of 36.
    EXPECT_FLOAT_EQ(c.index, static_cast<float>(k.core_cells * 4)) << k.edge_cells;
  }
}

TEST(CoreArea, EdgeDepthZeroMakesEveryPatchItsOwnCore) {
  // With sides only, class 1 forms three patches: the two single cells in the left column and the
  // five cells on the right.
  Landscape l("1 2 1 1\n2 2 1 1\n1 2 2 1", depth(0, false));
  ASSERT_EQ(l.measure_class(1), 3);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(core_of(l, p).index, 100.0f);
    EXPECT_EQ(core_of(l, p).areas, 1);
    EXPECT_EQ(core_of(l, p).area, l.stage.values.area[p]);
  }
}

TEST(CoreArea, DumbbellHasTwoCores) {
  Landscape l(
      "2 2 2 2 2 2 2 2 2\n"
      "2 1 1 1 2 1 1 1 2\n"
      "2 1 1 1 1 1 1 1 2\n"
      "2 1 1 1 2 1 1 1 2\n"
      "2 2 2 2 2 2 2 2 2",
      depth(1));
  // The bridge cell in the middle has class 2 above and below, so it is edge and parts the cores.
  // On each side the block's centre and the cell next to the bridge remain, two cores of two
  // cells.
  l.measure_class(1);
  EXPECT_EQ(core_of(l, 0).areas, 2);
  EXPECT_DOUBLE_EQ(core_of(l, 0).area, 4 * 0.01);
}

// The cores (1,1) and (2,2) touch only at a corner.
TEST(CoreArea, CoresTouchingAtACorner) {
  const std::string patch = "0 1 0 0\n1 1 1 0\n0 1 1 1\n0 0 1 0";
  Landscape with(patch, depth(1, true));
  with.measure_class(1);
  EXPECT_EQ(core_of(with, 0).areas, 1);
  Landscape without(patch, depth(1, false));
  without.measure_class(1);
  EXPECT_EQ(core_of(without, 0).areas, 2);
  EXPECT_DOUBLE_EQ(core_of(without, 0).area, 2 * 0.01);
}

// Depths past 775 would have met the stage marks had they been written
// into the grid; kept apart, they stay true.
TEST(CoreArea, DeepPatchKeepsTrueDepths) {
  // The grid border counts as edge, so a depth of 790 leaves 1601 - 2 * 790 = 21 cells a side.
  const int side = 1601;
  std::string text;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) text += c ? " 1" : "1";
    text += "\n";
  }
  Landscape l(text, depth(790));
  l.measure_class(1);
  EXPECT_EQ(core_of(l, 0).areas, 1);
  EXPECT_DOUBLE_EQ(core_of(l, 0).area, 21.0 * 21.0 * 0.01);
}

// The literal core stage: depth marks written into the grid pass by
// pass, and every core area taken by the walk fill. Good for patches less
// than about 775 cells deep.
struct LiteralCore {
  std::int32_t cells = 0;
  std::int32_t areas = 0;
};
// Works on the first n coordinates of the scratch lists and overwrites image, which must already
// hold EDGE_MARK or INNER_MARK at each of those cells.
LiteralCore literal_core(std::vector<Cell>& image, int rows, int cols, const ClassScratch& a,
                         std::int32_t n, int edge_cells, bool diag_on) {
  // The first pass runs at level -2, the value given to edge cells; each later pass handles the
  // ring one cell further in, at -3, -4 and so on, until a pass marks nothing.
  Cell level = -1;
  for (bool marked = true; marked;) {
    --level;
    marked = false;
    for (std::int32_t i = 0; i < n; ++i) {
      Cell& cell = image[cell_index(cols, a.stacky[i], a.stackx[i])];
      if (cell == EDGE_MARK) cell = -2;
      if (cell != level) continue;
      for (int k = 0; k < 4; ++k) {
        const int nx = a.stackx[i] + neighbour_offsets[k].dx;
        const int ny = a.stacky[i] + neighbour_offsets[k].dy;
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        Cell& next = image[cell_index(cols, ny, nx)];
        if (next == INNER_MARK) {
          // The new value differs from the current level, so this cell is not expanded until the
          // next pass and the order of the list cannot change its depth.
          next = static_cast<Cell>(level - 1);
          marked = true;
        }
      }
    }
  }
  LiteralCore result;
  // A 5 x 5 square holds 16 cells at -2, 8 at -3 and 1 at -4. Depth 1 gives a threshold of -3 and
  // keeps 9 cells; depth 0 gives -2 and keeps all 25.
  const int threshold = -(edge_cells + 2);
  for (std::int32_t i = 0; i < n; ++i) {
    Cell& cell = image[cell_index(cols, a.stacky[i], a.stackx[i])];
    if (cell <= threshold) {
      ++result.cells;
      // Core cells go back to one common value so that the fill can treat them as a region; the
      // shallower cells keep their negative depths and stay outside it.
      cell = INNER_MARK;
    }
  }
  if (result.cells == 0) return result;
  std::vector<std::int16_t> x(static_cast<std::size_t>(n)), y(x.size());
  std::vector<std::uint8_t> check(x.size());
  std::vector<std::int32_t> live;
  const FillLists lists{x, y, check, live};
  for (std::int32_t i = 0; i < n; ++i) {
    // A cell still at INNER_MARK belongs to a core not yet counted. This gives one count per core
    // only because the fill changes the cells it reaches to EDGE_MARK.
    if (image[cell_index(cols, a.stacky[i], a.stackx[i])] != INNER_MARK) continue;
    ++result.areas;
    walk_fill(image, rows, cols, a.stackx[i], a.stacky[i], INNER_MARK, EDGE_MARK, lists,
              fill_neighbours(diag_on), [](std::int32_t) { FAIL(); });
  }
  return result;
}

// Random landscapes of overlapping rectangles: the linear stage gives the
// literal stage's results for every patch, run alone and within
// measure_patch.
TEST(CoreArea, SameAsTheLiteralStageOnRandomLandscapes) {
  // The fixed seed makes the same landscapes come up on every run.
  std::mt19937 rng(20261221);
  int split_cores = 0;  // patches with more than one core area
  for (int round = 0; round < 60; ++round) {
    const int rows = 8 + static_cast<int>(rng() % 40);
    const int cols = 8 + static_cast<int>(rng() % 40);
    std::vector<int> cells(static_cast<std::size_t>(rows * cols), 0);
    for (int r = 0, rects = 5 + static_cast<int>(rng() % 30); r < rects; ++r) {
      const int r0 = static_cast<int>(rng() % rows), c0 = static_cast<int>(rng() % cols);
      const int h = 1 + static_cast<int>(rng() % 15), w = 1 + static_cast<int>(rng() % 15);
      const int code = static_cast<int>(rng() % 3);
      // Rectangles are clipped at the grid's border, and later ones overwrite earlier ones, which
      // makes ragged patches with narrow necks.
      for (int y = r0; y < std::min(rows, r0 + h); ++y)
        for (int x = c0; x < std::min(cols, c0 + w); ++x)
          cells[static_cast<std::size_t>(y * cols + x)] = code;
    }
    std::string text;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x)
        text += std::to_string(cells[static_cast<std::size_t>(y * cols + x)]) + " ";
      text += "\n";
    }
    const auto edge_cells = static_cast<std::int16_t>(rng() % 5);
    const bool diag_on = rng() % 2 == 0;
    Landscape l(text, depth(edge_cells, diag_on));
    RunState& run = l.run;
    ClassRun& stage = l.stage;
    for (int k = 0; k < 3; ++k) {
      // Each class starts with clear marks and patch index 0, so its results overwrite those of
      // the class before; they have to be compared within this loop.
      clear_marks(run.grid);
      std::int32_t p = 0;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
          if (cell_get(run.grid.image, cols, y, x) != k) continue;
          if (run.grid.marks[cell_index(cols, y, x)] != UNMARKED) continue;
          const std::int32_t n = find_patch(stage, x, y, k);
          // Edge and inner marks, as the patch pass leaves them; the literal
          // stage takes them written into a copy of the grid.
          std::vector<Cell> copy = run.grid.image;
          for (std::size_t at = 0; at < copy.size(); ++at)
            if (run.grid.marks[at] != UNMARKED) copy[at] = EDGE_MARK;
          for (std::int32_t i = 0; i < n; ++i) {
            bool edge = false;
            // Four offsets are tried whatever diag_on says, as in literal_core; diag_on matters
            // for joining cells, not for depth.
            for (int d = 0; d < 4; ++d) {
              const int nx = stage.scratch.stackx[i] + neighbour_offsets[d].dx;
              const int ny = stage.scratch.stacky[i] + neighbour_offsets[d].dy;
              if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) {
                edge = true;
                continue;
              }
              if (cell_get(run.grid.image, cols, ny, nx) != k) edge = true;
            }
            const std::size_t at =
                cell_index(cols, stage.scratch.stacky[i], stage.scratch.stackx[i]);
            // The same edge or inner finding is stored twice: in the marks for core_stage, and in
            // the copy for literal_core.
            run.grid.marks[at] = edge ? MARK_EDGE : MARK_INNER;
            copy[at] = edge ? EDGE_MARK : INNER_MARK;
          }
          // The coordinates are saved before core_stage runs, so the check of the marks below does
          // not depend on what it leaves in the scratch lists.
          const std::vector<std::int16_t> xs = stage.scratch.stackx, ys = stage.scratch.stacky;
          const LiteralCore want =
              literal_core(copy, rows, cols, stage.scratch, n, edge_cells, diag_on);
          core_stage(stage, n, p);
          const auto i = static_cast<std::size_t>(p);
          ASSERT_EQ(stage.values.core_area_patches[i], want.areas) << round << " class " << k;
          if (want.areas > 1) ++split_cores;
          // Equality is exact, so the expected value repeats the arithmetic step by step: 9 cells
          // are 900 square metres in float, then 0.09 ha in double.
          ASSERT_EQ(stage.values.core_area[i],
                    static_cast<double>(static_cast<float>(want.cells) * 10.0f * 10.0f) * 0.0001);
          ASSERT_EQ(
              stage.values.core_area_index[i],
              static_cast<float>(static_cast<float>(want.cells) / static_cast<float>(n) * 100.0));
          // Every cell of the patch ends up marked MARK_EDGE.
          for (std::int32_t c = 0; c < n; ++c) {
            const std::size_t at =
                cell_index(cols, ys[static_cast<std::size_t>(c)], xs[static_cast<std::size_t>(c)]);
            ASSERT_EQ(run.grid.marks[at], MARK_EDGE);
          }
          ++p;
        }
      }
      // measure_patch runs the stage on the edge cells it moved to the front
      // as it marked them: the same results patch by patch.
      Options measured = depth(edge_cells, diag_on);
      // Neighbour distances are switched on or off at random, as the core figures must be the same
      // either way.
      measured.nn_on = rng() % 2 == 0;
      Landscape m(text, measured);
      // A fresh landscape numbers its patches from 0, so index i names the same patch in m and l
      // only if both find patches in the same order.
      ASSERT_EQ(m.measure_class(k), p);
      for (std::size_t i = 0; i < static_cast<std::size_t>(p); ++i) {
        ASSERT_EQ(core_of(m, i).areas, core_of(l, i).areas) << round << " class " << k;
        ASSERT_EQ(core_of(m, i).area, core_of(l, i).area);
        ASSERT_EQ(core_of(m, i).index, core_of(l, i).index);
      }
    }
  }
  // Guards against a test that passes without trying the hard case: more than 10 patches must have
  // had a divided core.
  EXPECT_GT(split_cores, 10);
}

}  // namespace
}  // namespace zelmora
