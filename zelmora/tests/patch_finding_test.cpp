#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "testkit/testkit.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using test::Captured;

// The literal walk fill: every pass scans the whole list from entry 0 for
// cells still to be looked at. Quadratic on long thin regions, so only for comparison.
std::int32_t literal_fill(std::vector<Cell>& grid, int rows, int cols, int col, int row, Cell code,
                          Cell taken, std::vector<std::int16_t>& x, std::vector<std::int16_t>& y,
                          std::vector<std::uint8_t>& check, int neighbours) {
  std::fill(check.begin(), check.end(), 1);
  x[0] = static_cast<std::int16_t>(col);
  y[0] = static_cast<std::int16_t>(row);
  grid[static_cast<std::size_t>(row) * cols + col] = taken;
  std::int32_t count = 1;
  bool progress = true;
  while (progress) {
    progress = false;
    const std::int32_t end = count;
    for (std::int32_t i = 0; i < end; ++i) {
      if (!check[i]) continue;
      std::int32_t cur = i;
      for (;;) {
        bool found = false;
        int nx = 0, ny = 0;
        for (int k = 0; k < neighbours; ++k) {
          nx = x[cur] + neighbour_offsets[k].dx;
          ny = y[cur] + neighbour_offsets[k].dy;
          if (nx >= 0 && ny >= 0 && nx < cols && ny < rows &&
              grid[static_cast<std::size_t>(ny) * cols + nx] == code) {
            found = true;
            break;
          }
        }
        if (!found) {
          check[cur] = 0;
          break;
        }
        grid[static_cast<std::size_t>(ny) * cols + nx] = taken;
        x[count] = static_cast<std::int16_t>(nx);
        y[count] = static_cast<std::int16_t>(ny);
        check[count] = 1;
        cur = count++;
        progress = true;
      }
    }
  }
  return count;
}

struct Land {
  int rows, cols;
  std::vector<Cell> cells;
};

Land random_land(std::mt19937& rng, int rows, int cols, int classes) {
  Land l{rows, cols, std::vector<Cell>(static_cast<std::size_t>(rows) * cols)};
  std::uniform_int_distribution<int> d(0, classes - 1);
  for (auto& c : l.cells) c = static_cast<Cell>(d(rng));
  return l;
}

// Fills every region of the landscape, in scan order, with the literal fill,
// the fill that overwrites codes and the fill that marks cells beside codes
// it keeps, and demands identical cell lists, with every expand flag
// cleared. Cells set in premarked are taken before the fills start: VISITED
// for the first two, marked for the third.
void compare_fills(const Land& land, int neighbours,
                   const std::vector<std::uint8_t>& premarked = {}) {
  std::vector<Cell> g1 = land.cells;
  std::vector<Mark> marks(land.cells.size(), UNMARKED);
  for (std::size_t i = 0; i < premarked.size(); ++i)
    if (premarked[i]) {
      g1[i] = VISITED;
      marks[i] = MARK_VISITED;
    }
  std::vector<Cell> g2 = g1;
  const std::size_t n = land.cells.size();
  std::vector<std::int16_t> x1(n), y1(n), x2(n), y2(n), x3(n), y3(n);
  std::vector<std::uint8_t> c1(n), c2(n), c3(n);
  std::vector<std::int32_t> live2, live3;
  const FillLists lists2{x2, y2, c2, live2};
  const FillLists lists3{x3, y3, c3, live3};
  auto never = [](std::int32_t) { FAIL() << "list full"; };
  for (int r = 0; r < land.rows; ++r)
    for (int c = 0; c < land.cols; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * land.cols + c;
      const Cell v = g1[at];
      if (v == VISITED) continue;
      const auto a =
          literal_fill(g1, land.rows, land.cols, c, r, v, VISITED, x1, y1, c1, neighbours);
      const auto b =
          walk_fill(g2, land.rows, land.cols, c, r, v, VISITED, lists2, neighbours, never);
      const auto m = walk_fill(land.cells.data(), marks.data(), land.rows, land.cols, c, r, v,
                               MARK_VISITED, lists3, neighbours, never);
      ASSERT_EQ(a, b);
      ASSERT_EQ(a, m);
      for (std::int32_t i = 0; i < a; ++i) {
        ASSERT_EQ(x1[i], x2[i]) << "entry " << i;
        ASSERT_EQ(y1[i], y2[i]) << "entry " << i;
        ASSERT_EQ(x1[i], x3[i]) << "entry " << i;
        ASSERT_EQ(y1[i], y3[i]) << "entry " << i;
        ASSERT_EQ(c2[i], 0) << "entry " << i;
        ASSERT_EQ(c3[i], 0) << "entry " << i;
      }
    }
  EXPECT_EQ(g1, g2);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(marks[i] == MARK_VISITED, g1[i] == VISITED) << i;
}

TEST(WalkFill, SameListsAsLiteralFillOnRandomLandscapes) {
  std::mt19937 rng(20261221);
  for (int neighbours : {4, 8}) {
    for (int trial = 0; trial < 40; ++trial) {
      const int rows = 1 + static_cast<int>(rng() % 40);
      const int cols = 1 + static_cast<int>(rng() % 40);
      const int classes = 2 + static_cast<int>(rng() % 3);
      compare_fills(random_land(rng, rows, cols, classes), neighbours);
    }
  }
}

// Regions of tens of thousands of cells, whose entries able to expand span
// many words of the fill's bits, on grids of more than 2^16 cells.
TEST(WalkFill, SameListsAsLiteralFillOnLargeRegions) {
  std::mt19937 rng(7321);
  for (int neighbours : {4, 8}) {
    for (const auto& [rows, cols] : {std::pair{300, 300}, std::pair{257, 401}}) {
      Land land{rows, cols, std::vector<Cell>(static_cast<std::size_t>(rows) * cols)};
      // Three cells in four of class 0: one region spans most of the grid.
      for (auto& c : land.cells) c = static_cast<Cell>(rng() % 4 == 0);
      compare_fills(land, neighbours);
    }
  }
}

// A fill ended by its list handler (the run's end when a patch outgrows
// max_patch_size) leaves its scratch behind; a later fill with the same
// lists lists its region as with fresh ones.
TEST(WalkFill, AFillEndedEarlyLeavesItsListsFitForTheNext) {
  const int rows = 300, cols = 300;
  std::vector<Cell> codes(static_cast<std::size_t>(rows) * cols, 1);
  for (int r = 0; r < rows; ++r) codes[static_cast<std::size_t>(r) * cols + 150] = 2;
  const std::size_t n = codes.size();
  std::vector<std::int16_t> x(n), y(n), fx(n), fy(n);
  std::vector<std::uint8_t> check(n), fcheck(n);
  std::vector<std::int32_t> live, fresh_live;
  auto never = [](std::int32_t) { FAIL() << "list full"; };
  for (const std::int32_t stop : {1, 5000, 30000}) {
    std::vector<Mark> marks(n, UNMARKED);
    // A list of `stop` entries: the fill of the left half ends when it is full.
    std::vector<std::int16_t> sx(static_cast<std::size_t>(stop)), sy(sx.size());
    std::vector<std::uint8_t> scheck(sx.size());
    const FillLists short_lists{sx, sy, scheck, live};
    EXPECT_THROW(walk_fill(codes.data(), marks.data(), rows, cols, 0, 0, 1, MARK_VISITED,
                           short_lists, 8, [](std::int32_t) { throw std::length_error("full"); }),
                 std::length_error);
    std::vector<Mark> fresh_marks(n, UNMARKED);
    std::vector<Mark> again = fresh_marks;
    fresh_live.clear();
    const auto a = walk_fill(codes.data(), again.data(), rows, cols, 299, 0, 1, MARK_VISITED,
                             {x, y, check, live}, 8, never);
    const auto b = walk_fill(codes.data(), fresh_marks.data(), rows, cols, 299, 0, 1,
                             MARK_VISITED, {fx, fy, fcheck, fresh_live}, 8, never);
    ASSERT_EQ(a, 149 * rows);
    ASSERT_EQ(a, b);
    for (std::int32_t i = 0; i < a; ++i) {
      ASSERT_EQ(x[i], fx[i]) << "entry " << i;
      ASSERT_EQ(y[i], fy[i]) << "entry " << i;
    }
  }
}

// Cells taken before a fill (as by earlier patches or other classes) are
// passed by like cells of another code, wherever they lie in a region.
TEST(WalkFill, SameListsAsLiteralFillAroundCellsTakenBefore) {
  std::mt19937 rng(5150);
  for (int neighbours : {4, 8}) {
    for (int trial = 0; trial < 40; ++trial) {
      const int rows = 1 + static_cast<int>(rng() % 40);
      const int cols = 1 + static_cast<int>(rng() % 40);
      const Land land = random_land(rng, rows, cols, 1 + static_cast<int>(rng() % 2));
      std::vector<std::uint8_t> premarked(land.cells.size());
      const unsigned share = 1 + rng() % 4;  // one cell in 2 to 5
      for (auto& p : premarked) p = rng() % (share + 1) == 0;
      compare_fills(land, neighbours, premarked);
    }
  }
}

// A square spiral of class 1, one cell wide, between walls of class 2 one
// cell wide: from the top left corner right, down, left, up, and so on
// inward, the legs n-1, n-1, n-1, n-3, n-3, n-5, n-5, ... cells long.
// Also gives the number of cells painted (each leg paints fresh cells).
Land spiral(int n, std::int32_t& painted) {
  Land l{n, n, std::vector<Cell>(static_cast<std::size_t>(n) * n, 2)};
  const int dx[] = {1, 0, -1, 0}, dy[] = {0, 1, 0, -1};
  int x = 0, y = 0;
  l.cells[0] = 1;
  painted = 1;
  for (int leg = 0;; ++leg) {
    const int length = leg == 0 ? n - 1 : n - 1 - 2 * ((leg - 1) / 2);
    if (length <= 0) break;
    for (int i = 0; i < length; ++i) {
      x += dx[leg % 4];
      y += dy[leg % 4];
      l.cells[static_cast<std::size_t>(y) * n + x] = 1;
    }
    painted += length;
  }
  return l;
}

TEST(WalkFill, SameListsOnSpiralAndSerpentine) {
  // Long thin regions: where the literal fill goes quadratic.
  Land serpentine{30, 31, std::vector<Cell>(30 * 31, 1)};
  for (int c = 1; c < 31; c += 2)
    for (int r = (c % 4 == 1) ? 0 : 1; r < ((c % 4 == 1) ? 29 : 30); ++r)
      serpentine.cells[r * 31 + c] = 2;
  std::int32_t cells = 0;
  const Land coil = spiral(31, cells);
  // The spiral is one region of class 1 under either neighbourhood, no leg
  // painted over another: every painted cell is reached from the corner.
  ASSERT_EQ(std::count(coil.cells.begin(), coil.cells.end(), Cell{1}), cells);
  for (int neighbours : {4, 8}) {
    std::vector<Cell> g = coil.cells;
    const std::size_t n = g.size();
    std::vector<std::int16_t> x(n), y(n);
    std::vector<std::uint8_t> check(n);
    EXPECT_EQ(literal_fill(g, 31, 31, 0, 0, 1, VISITED, x, y, check, neighbours), cells);
    compare_fills(serpentine, neighbours);
    compare_fills(coil, neighbours);
  }
}

// A run record holding the landscape of text, with a class record over it
// (stage) whose lists find_patch fills.
struct Prepared {
  Captured out;
  RunState run;
  ClassRun stage{run.params, run.tables, run.prescan, {}};
  explicit Prepared(const std::string& text, bool diag_on = true) {
    run.out = out.f;
    run.params.diag_on = diag_on;
    test::set_grid(run, text);
    run.grid.code_limit = 1;
    for (Cell v : run.grid.image)
      run.grid.code_limit = std::max(run.grid.code_limit, std::abs(v) + 1);
    stage.grid = {run.grid.image.data(), run.grid.marks.data(), nullptr};
  }
  void lists(std::int32_t n) {
    run.prescan.max_patch_size = n;
    stage.scratch.stackx.assign(n, 0);
    stage.scratch.stacky.assign(n, 0);
    stage.scratch.check.assign(n, 0);
  }
};

TEST(FindPatch, SingleCellAndCornerTouch) {
  Prepared p("2 2 2\n2 1 2\n2 2 1");
  p.lists(9);
  EXPECT_EQ(find_patch(p.stage, 1, 1, 1), 2);  // diagonal neighbours join
  EXPECT_EQ(p.stage.scratch.stackx[0], 1);
  EXPECT_EQ(p.stage.scratch.stacky[0], 1);
  EXPECT_EQ(p.stage.scratch.stackx[1], 2);
  EXPECT_EQ(p.stage.scratch.stacky[1], 2);
  // The cells are marked; the codes stay.
  EXPECT_EQ(p.run.grid.marks[4], MARK_VISITED);
  EXPECT_EQ(p.run.grid.marks[8], MARK_VISITED);
  EXPECT_EQ(p.run.grid.marks[0], UNMARKED);
  EXPECT_EQ(p.run.grid.image[4], 1);

  Prepared q("2 2 2\n2 1 2\n2 2 1", false);
  q.lists(9);
  EXPECT_EQ(find_patch(q.stage, 1, 1, 1), 1);  // side neighbours only
  EXPECT_EQ(q.run.grid.marks[8], UNMARKED);
  EXPECT_EQ(find_patch(q.stage, 0, 0, 2), 7);
}

TEST(FindPatch, OrderFollowsTheWalk) {
  // From (0,0): east along the top row, down the right side, then back to
  // entry 0 which still expands south.
  Prepared p("1 1 1\n1 0 1\n1 1 1", false);
  p.lists(9);
  ASSERT_EQ(find_patch(p.stage, 0, 0, 1), 8);
  const std::vector<int> cols = {0, 1, 2, 2, 2, 1, 0, 0};
  const std::vector<int> rows = {0, 0, 0, 1, 2, 2, 2, 1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p.stage.scratch.stackx[i], cols[i]) << i;
    EXPECT_EQ(p.stage.scratch.stacky[i], rows[i]) << i;
  }
}

TEST(FindPatch, RegionLargerThanTheListsIsFatal) {
  Prepared p("1 1 1 1");
  p.lists(3);
  testing::expect_fatal(p.run.out, [&] { find_patch(p.stage, 0, 0, 1); });
  EXPECT_EQ(p.out.text(),
            "\nERROR! There are more than 3 points"
            "\n  in this patch.  Currently, the maximum"
            "\n  number of patch cells is 3!"
            "\n  numpts: 3"
            "\n  EXITING ....\n");
}

TEST(PatchSize, GrowsPastItsFirstLists) {
  // 100 x 100 cells of one class: more than the first 8192 entries.
  std::string text;
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 100; ++c) text += (r == 50 && c > 0) ? "2 " : "1 ";
    text += "\n";
  }
  Prepared p(text);
  GrowingLists lists;
  EXPECT_EQ(patchsize(p.run.grid.image, p.run.params, lists, 0, 0, 1), 9901);
  EXPECT_EQ(lists.x.size(), 16384u);
  // Same list as the literal fill.
  Prepared q(text);
  std::vector<std::int16_t> x(10000), y(10000);
  std::vector<std::uint8_t> ck(10000);
  ASSERT_EQ(literal_fill(q.run.grid.image, 100, 100, 0, 0, 1, VISITED, x, y, ck, 8), 9901);
  for (int i = 0; i < 9901; ++i) {
    ASSERT_EQ(lists.x[i], x[i]);
    ASSERT_EQ(lists.y[i], y[i]);
  }
}

TEST(CountPatches, PrintoutAndResults) {
  // Class 3 twice (corner contact splits it without diagonals), class 1 once,
  // border cells of class 7 (only as border) and of class 1, background.
  const char* land =
      "3 0 3 -7\n"
      "0 3 0 -1\n"
      "1 1 -990 -999\n";
  for (bool diag : {true, false}) {
    Prepared p(land, diag);
    count_patches(prescan_context(p.run));
    const PrescanLists& a = p.run.prescan;
    EXPECT_EQ(p.out.text(), std::string("\n") + "\nClass     0:         3 cells, " +
                                (diag ? "       1" : "       3") +
                                " patches"
                                "\nClass     1:         2 cells,        1 patches"
                                "\nClass     3:         3 cells, " +
                                (diag ? "       1" : "       3") +
                                " patches"
                                "\n"
                                "\nnumber of classes: 3"
                                "\nmax patches/class: " +
                                (diag ? "1" : "3") +
                                (diag ? "\nmax patch size: 3\n" : "\nmax patch size: 2\n"))
        << test::shown(p.out.text());
    EXPECT_EQ(a.num_classes, 3);
    EXPECT_EQ(a.num_codes, 4);  // 0, 1, 3 and the border-only class 7
    EXPECT_EQ(a.patchtype, (std::vector<std::int16_t>{0, 1, 3}));
    EXPECT_EQ(a.total_patches, diag ? 3 : 7);
    EXPECT_EQ(p.run.tables.matrix_min, 0);
    EXPECT_EQ(p.run.tables.matrix_max, 7);
    EXPECT_EQ(p.run.tables.matrix_size, 8);
    // The codes stay and the marks end cleared.
    Prepared unscanned(land, diag);
    EXPECT_EQ(p.run.grid.image, unscanned.run.grid.image);
    for (Mark m : p.run.grid.marks) EXPECT_EQ(m, UNMARKED);
  }
}

// The pre-scan labels the runs of each row, the rows in bands on threads; its
// counts, printout and sizes must be those of a pre-scan by the walk fill
// itself (patchsize), for any number of bands (down to one row each, so that
// regions cross many bands).
void expect_counts_of_the_walk_fill(const std::string& text, const std::vector<Cell>& cells,
                                    int rows, int cols) {
  for (bool diag : {true, false})
    for (int bands : {1, 2, 3, 7, rows}) {
      Prepared fast(text, diag);
      count_patches(prescan_context(fast.run), bands);
      // The literal pre-scan: every region by patchsize, in scan order.
      Prepared lit(text, diag);
      const int limit = lit.run.grid.code_limit;
      std::vector<std::int32_t> npts(limit), npatches(limit);
      std::int32_t largest = 0, largest_background = 0;
      // Where each patch and border region starts, by class code.
      std::map<int, std::vector<std::uint32_t>> starts, border_starts;
      std::map<int, std::vector<std::int32_t>> npatch_sizes;
      GrowingLists lists;
      std::vector<Cell>& image = lit.run.grid.image;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          const Cell v = image[static_cast<std::size_t>(r) * cols + c];
          if (v == VISITED) continue;
          const auto at = static_cast<std::uint32_t>(r * cols + c);
          if (v >= 0) starts[v].push_back(at);
          if (v < 0 && v > INTERIOR_BG) border_starts[-v].push_back(at);
          const std::int32_t n = patchsize(lit.run.grid.image, lit.run.params, lists, c, r, v);
          if (v >= 0) {
            npatch_sizes[v].push_back(n);
            npts[v] += n;
            npatches[v] += 1;
            largest = std::max(largest, n);
          } else {
            largest_background = std::max(largest_background, n);
          }
        }
      std::string expected = "\n";
      for (int v = 0; v < limit; ++v)
        if (npatches[v] > 0) {
          char line[80];
          std::snprintf(line, sizeof line, "\nClass %5d: %9d cells, %8d patches", v, npts[v],
                        npatches[v]);
          expected += line;
        }
      const std::string text_out = fast.out.text();
      ASSERT_EQ(text_out.substr(0, expected.size()), expected) << text;
      EXPECT_EQ(fast.run.prescan.max_patch_size, std::max(largest, largest_background)) << text;
      // The codes as loaded, no mark left.
      EXPECT_EQ(fast.run.grid.image, cells);
      EXPECT_EQ(fast.run.grid.marks, std::vector<Mark>(cells.size(), UNMARKED));
      // Each class's patches and border regions start where the literal
      // scan found them, in scan order.
      const PrescanLists& a = fast.run.prescan;
      ASSERT_EQ(a.patch_first.size(), a.patchtype.size() + 1);
      ASSERT_EQ(a.border_first.size(), a.patchtype.size() + 1);
      for (std::size_t j = 0; j < a.patchtype.size(); ++j) {
        const int k = a.patchtype[j];
        const std::vector<std::uint32_t> got(a.patch_seeds.begin() + a.patch_first[j],
                                             a.patch_seeds.begin() + a.patch_first[j + 1]);
        EXPECT_EQ(got, starts[k]) << text;
        const std::vector<std::uint32_t> got_borders(
            a.border_seeds.begin() + a.border_first[j],
            a.border_seeds.begin() + a.border_first[j + 1]);
        EXPECT_EQ(got_borders, border_starts[k]) << text;
        EXPECT_EQ(a.class_largest[j],
                  *std::max_element(npatch_sizes[k].begin(), npatch_sizes[k].end()));
        const std::vector<std::int32_t> got_sizes(a.patch_sizes.begin() + a.patch_first[j],
                                                  a.patch_sizes.begin() + a.patch_first[j + 1]);
        EXPECT_EQ(got_sizes, npatch_sizes[k]) << text << " bands " << bands;
      }
    }
}

// The text of a grid of cells, row after row.
std::string grid_text(const std::vector<Cell>& cells, int cols) {
  std::string text;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    text += std::to_string(cells[i]);
    text += (i + 1) % static_cast<std::size_t>(cols) == 0 ? "\n" : " ";
  }
  return text;
}

TEST(CountPatches, CountsMatchTheWalkFillOnRandomLandscapes) {
  std::mt19937 rng(777);
  const int codes[] = {0, 1, 2, 3, 4, -1, -3, -990, -999};
  for (int trial = 0; trial < 60; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % 45);
    const int cols = 1 + static_cast<int>(rng() % 45);
    const int kinds = 2 + static_cast<int>(rng() % 8);
    std::string text;
    std::vector<Cell> cells;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // Runs along rows and copies of the row above, so that regions of many
        // shapes and sizes form.
        Cell v = static_cast<Cell>(codes[rng() % static_cast<unsigned>(kinds)]);
        if (c > 0 && rng() % 3 == 0) v = cells.back();
        if (r > 0 && rng() % 3 == 0) v = cells[cells.size() - static_cast<std::size_t>(cols)];
        cells.push_back(v);
        text += std::to_string(v) + " ";
      }
      text += "\n";
    }
    expect_counts_of_the_walk_fill(text, cells, rows, cols);
  }
}

// Shapes whose runs join late or only at corners: the teeth of a comb are
// regions of their own until the row that joins them, a spiral's arms join
// one turn after another, diagonal stairs touch only at corners (both
// ways), and rows of long runs end at every column of the 16-cell blocks the
// rows are read in. Each must give the walk fill's regions and order.
TEST(CountPatches, CountsMatchTheWalkFillOnShapesJoinedLate) {
  struct Shape {
    const char* name;
    int rows, cols;
    Cell (*code)(int r, int c, int rows, int cols);
  };
  const Shape shapes[] = {
      {"comb joined below", 14, 41,
       [](int r, int c, int rows, int) -> Cell { return r == rows - 1 || c % 2 == 0 ? 1 : 2; }},
      {"combs of two lengths", 19, 37,
       [](int r, int c, int rows, int) -> Cell {
         if (r == rows - 1) return 3;
         if (c % 4 == 0) return 3;
         return c % 4 == 2 && r > rows / 2 ? 3 : -3;
       }},
      {"stairs down", 23, 29,
       [](int r, int c, int, int) -> Cell { return (c - r + 100) % 5 == 0 ? 4 : 0; }},
      {"stairs up", 23, 29,
       [](int r, int c, int, int) -> Cell { return (c + r) % 5 == 0 ? 4 : -999; }},
      {"checkerboard", 9, 33,
       [](int r, int c, int, int) -> Cell { return (r + c) % 2 == 0 ? 1 : -1; }},
      {"long runs", 40, 150,
       [](int r, int c, int, int) -> Cell {
         const int len = 14 + r % 5;  // 14 to 18 cells
         const Cell codes[] = {0, 1, -1, -990, 2};
         return codes[((c + 3 * r) / len) % 5];
       }},
      {"one row", 1, 70, [](int, int c, int, int) -> Cell { return c / 3 % 2 == 0 ? 1 : 0; }},
      {"one column", 50, 1, [](int r, int, int, int) -> Cell { return r / 4 % 3 == 0 ? 1 : -1; }},
      {"one cell", 1, 1, [](int, int, int, int) -> Cell { return 5; }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<Cell> cells;
    for (int r = 0; r < shape.rows; ++r)
      for (int c = 0; c < shape.cols; ++c)
        cells.push_back(shape.code(r, c, shape.rows, shape.cols));
    expect_counts_of_the_walk_fill(grid_text(cells, shape.cols), cells, shape.rows, shape.cols);
  }
}

TEST(CountPatches, LargestRegionMayBeBackground) {
  Prepared p("1 -999 -999\n-999 -999 -999\n2 -995 -995");
  count_patches(prescan_context(p.run));
  const std::string text = p.out.text();
  EXPECT_NE(text.find("\nmax_patch_size: 5 (background/border patch)"), std::string::npos) << text;
  EXPECT_EQ(p.run.prescan.max_patch_size, 5);
  EXPECT_EQ(text.substr(text.size() - 44), "\nmax_patch_size: 5 (background/border patch)");
}

TEST(CountPatches, WeightFileKeepsItsMatrixRange) {
  Prepared p("3 4\n4 3");
  p.run.params.use_weights = true;
  p.run.tables.matrix_min = 1;
  p.run.tables.matrix_max = 9;
  p.run.tables.matrix_size = 9;
  count_patches(prescan_context(p.run));
  EXPECT_EQ(p.run.tables.matrix_min, 1);
  EXPECT_EQ(p.run.tables.matrix_size, 9);
}

TEST(AllocPatchArrays, SizesAndConditionalArrays) {
  Prepared p("1 2\n2 1", false);
  count_patches(prescan_context(p.run));
  p.run.params.nn_on = false;
  alloc_patch_arrays(prescan_context(p.run));
  EXPECT_EQ(p.run.scratch.stackx.size(), 1u);
  EXPECT_EQ(p.run.values.area.size(), 2u);
  EXPECT_EQ(p.run.land_tables.class_area.size(), 2u);
  EXPECT_EQ(p.run.land_tables.xx.size(), 4u);
  EXPECT_EQ(p.run.land_tables.edge.size(), 4u);
  EXPECT_EQ(p.run.scratch.edgetype.size(), 2u);
  EXPECT_TRUE(p.run.values.near_neigh_dist.empty());
  EXPECT_TRUE(p.run.values.prox.empty());
  EXPECT_TRUE(p.run.values.edge_contrast.empty());
}

}  // namespace
}  // namespace zelmora
