#include "zelmora/indices/pattern_formulas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

struct Cells {
  std::vector<std::int16_t> xs, ys;
  void add(int x, int y) {
    xs.push_back(static_cast<std::int16_t>(x));
    ys.push_back(static_cast<std::int16_t>(y));
  }
  std::int64_t size() const { return static_cast<std::int64_t>(xs.size()); }
};

Cells block(int x0, int y0, int w, int h) {
  Cells c;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) c.add(x, y);
  return c;
}

// A random 8-connected set of cells grown from one cell.
Cells random_patch(std::mt19937& rng, int n) {
  Cells c;
  std::set<std::pair<int, int>> in;
  const int x0 = 100 + static_cast<int>(rng() % 50);
  const int y0 = 100 + static_cast<int>(rng() % 50);
  c.add(x0, y0);
  in.insert({x0, y0});
  while (c.size() < n) {
    const std::size_t from = rng() % c.xs.size();
    const int x = c.xs[from] + static_cast<int>(rng() % 3) - 1;
    const int y = c.ys[from] + static_cast<int>(rng() % 3) - 1;
    if (in.insert({x, y}).second) c.add(x, y);
  }
  return c;
}

// The literal t_r sum: each cell's 3 x 3 block looked up among the cells.
double contiguity_literal(const Cells& c) {
  std::set<std::pair<int, int>> in;
  for (std::size_t i = 0; i < c.xs.size(); ++i) in.insert({c.xs[i], c.ys[i]});
  double sum = 0;
  for (std::size_t i = 0; i < c.xs.size(); ++i)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (in.count({c.xs[i] + dx, c.ys[i] + dy}) == 0) continue;
        sum += dx == 0 && dy == 0 ? 1 : (dx == 0 || dy == 0 ? 2 : 1);
      }
  return (sum / static_cast<double>(c.size()) - 1) / 12;
}

// The smallest circle over every corner of every cell, tried on every
// circle through two or three corners.
double corner_radius_literal(const Cells& c) {
  std::set<std::pair<double, double>> corner_set;
  for (std::size_t i = 0; i < c.xs.size(); ++i)
    for (int dy = 0; dy <= 1; ++dy)
      for (int dx = 0; dx <= 1; ++dx) corner_set.insert({c.xs[i] + dx, c.ys[i] + dy});
  const std::vector<std::pair<double, double>> p(corner_set.begin(), corner_set.end());
  double best = INFINITY;
  auto try_circle = [&](double cx, double cy) {
    double r2 = 0;
    for (const auto& [x, y] : p) r2 = std::max(r2, (x - cx) * (x - cx) + (y - cy) * (y - cy));
    best = std::min(best, r2);
  };
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      try_circle((p[i].first + p[j].first) / 2, (p[i].second + p[j].second) / 2);
      for (std::size_t k = j + 1; k < p.size(); ++k) {
        const double bx = p[j].first - p[i].first, by = p[j].second - p[i].second;
        const double qx = p[k].first - p[i].first, qy = p[k].second - p[i].second;
        const double d = 2 * (bx * qy - by * qx);
        if (d == 0) continue;
        const double b2 = bx * bx + by * by, q2 = qx * qx + qy * qy;
        try_circle(p[i].first + (qy * b2 - by * q2) / d, p[i].second + (bx * q2 - qx * b2) / d);
      }
    }
  return std::sqrt(best);
}

double gyrate_literal(const Cells& c, double cellsize) {
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < c.xs.size(); ++i) {
    mx += c.xs[i] + 0.5;
    my += c.ys[i] + 0.5;
  }
  mx /= static_cast<double>(c.size());
  my /= static_cast<double>(c.size());
  double sum = 0;
  for (std::size_t i = 0; i < c.xs.size(); ++i)
    sum += std::hypot(c.xs[i] + 0.5 - mx, c.ys[i] + 0.5 - my);
  return sum / static_cast<double>(c.size()) * cellsize;
}

TEST(PatternFormulas, MostSharedAndFewestExposedSidesAgreeWithEverySetOfAFourByFourBoard) {
  // Every compact arrangement of up to 16 cells fits in a 4 x 4 board.
  std::vector<std::int64_t> most(17, 0), fewest(17, 1 << 20);
  for (unsigned set = 1; set < (1u << 16); ++set) {
    const int n = std::popcount(set);
    std::int64_t shared = 0;
    for (int at = 0; at < 16; ++at) {
      if ((set >> at & 1u) == 0) continue;
      if (at % 4 < 3 && (set >> (at + 1) & 1u)) ++shared;
      if (at < 12 && (set >> (at + 4) & 1u)) ++shared;
    }
    most[n] = std::max(most[n], shared);
    fewest[n] = std::min(fewest[n], 4 * n - 2 * shared);
  }
  for (int n = 1; n <= 16; ++n) {
    EXPECT_EQ(max_shared_sides(n), most[n]) << n;
    EXPECT_EQ(min_exposed_sides(n), fewest[n]) << n;
  }
  // The two stay tied (every shared side hides two) and exact for large n.
  for (std::int64_t n : {17, 99, 100, 101, 110, 111, 1000000, 999999999, 1073676289})
    EXPECT_EQ(4 * n - min_exposed_sides(n), 2 * max_shared_sides(n)) << n;
  EXPECT_EQ(max_shared_sides(1073676289), 2 * 32767LL * 32766);  // 32767^2 cells
  EXPECT_EQ(max_shared_sides(0), 0);
}

TEST(PatternFormulas, AggregationOfHandWorkedClasses) {
  struct Case {
    const char* what;
    std::int64_t like_sides, cells, landscape_cells;
    std::optional<double> pladj, ai, clumpy;
  } cases[] = {
      // A 3 x 3 block: 12 shared sides, each counted from both cells.
      {"3x3 block in 25 cells", 24, 9, 25, 100.0 * 24 / 36, 100.0, 1.0},
      // A checkerboard's class without diagonals: no like sides at all.
      {"checkerboard half", 0, 8, 16, 0.0, 0.0, (0.0 - 0.5) / 0.5},
      {"one cell", 0, 1, 9, 0.0, std::nullopt, std::nullopt},
      // Two cells side by side: G_max 1, e_min 6, G = 2 / 2.
      {"a pair", 2, 2, 10, 25.0, 100.0, (1.0 - 0.2) / 0.8},
      // Two apart, P = 0.2 < 0.5 and G = 0 < P: (G - P) / P.
      {"two apart", 0, 2, 10, 0.0, 0.0, -1.0},
      // A class filling the landscape has no CLUMPY.
      {"whole landscape", 24, 9, 9, 100.0 * 24 / 36, 100.0, std::nullopt},
      // P >= 0.5 with G < P uses (G - P) / (1 - P).
      {"most of it, scattered", 2, 6, 10, 100.0 * 2 / 24, 100.0 / 7, (2.0 / 14 - 0.6) / 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = pladj(c.like_sides, c.cells);
    const auto a = aggregation_index(c.like_sides, c.cells);
    const auto k = clumpy(c.like_sides, c.cells, c.landscape_cells);
    ASSERT_EQ(p.has_value(), c.pladj.has_value());
    ASSERT_EQ(a.has_value(), c.ai.has_value());
    ASSERT_EQ(k.has_value(), c.clumpy.has_value());
    if (p) {
      EXPECT_NEAR(*p, *c.pladj, 1e-12);
    }
    if (a) {
      EXPECT_NEAR(*a, *c.ai, 1e-12);
    }
    if (k) {
      EXPECT_NEAR(*k, *c.clumpy, 1e-12);
    }
  }
  EXPECT_EQ(pladj(0, 0), std::nullopt);
}

TEST(PatternFormulas, LandscapeAggregationWeighsTheClassesThatHaveOne) {
  const std::vector<std::int64_t> like{24, 0, 2}, cells{9, 1, 2};
  // The one-cell class has no AI and no weight.
  EXPECT_NEAR(*landscape_aggregation_index(like, cells), (9 * 100.0 + 2 * 100.0) / 11, 1e-12);
  const std::vector<std::int64_t> like1{0, 0}, cells1{1, 1};
  EXPECT_EQ(landscape_aggregation_index(like1, cells1), std::nullopt);
}

TEST(PatternFormulas, CohesionAndSubdivision) {
  // One 3 x 3 patch in a 25-cell landscape: 12 sides, 12 * 3.
  EXPECT_NEAR(*cohesion(12, 36.0, 25), 100 * (1 - 12.0 / 36) / (1 - 1 / 5.0), 1e-12);
  EXPECT_EQ(cohesion(4, 4.0, 1), std::nullopt);
  EXPECT_EQ(cohesion(0, 0.0, 10), std::nullopt);
  // Patches of 900 and 2700 m2 in 10 cells of 30 m (9000 m2).
  const double squares = 900.0 * 900 + 2700.0 * 2700, total = 9000;
  EXPECT_NEAR(*effective_mesh(squares, total), squares / total / 10000, 1e-15);
  EXPECT_NEAR(*division(squares, total), 1 - 0.01 - 0.09, 1e-15);
  EXPECT_NEAR(*splitting_index(squares, total), 10.0, 1e-12);
  // One patch over the whole landscape: no division, a split of 1.
  EXPECT_EQ(*division(total * total, total), 0.0);
  EXPECT_EQ(*splitting_index(total * total, total), 1.0);
  EXPECT_EQ(effective_mesh(0, 0), std::nullopt);
  EXPECT_EQ(splitting_index(0, total), std::nullopt);
  EXPECT_NEAR(*perimeter_area_ratio(120, 900), 120.0 / 900, 1e-15);
  EXPECT_EQ(perimeter_area_ratio(120, 0), std::nullopt);
}

TEST(PatternFormulas, PatchFormOfHandWorkedPatches) {
  const Cells one = block(7, 3, 1, 1);
  EXPECT_EQ(radius_of_gyration(one.xs, one.ys, 30), 0.0);
  EXPECT_EQ(contiguity(one.xs, one.ys), 0.0);
  EXPECT_NEAR(related_circumscribing_circle(one.xs, one.ys, 1), 1 - 2 / std::numbers::pi, 1e-15);

  const Cells b = block(0, 0, 3, 3);
  EXPECT_NEAR(contiguity(b.xs, b.ys), (73.0 / 9 - 1) / 12, 1e-15);
  EXPECT_NEAR(contiguity(b.xs, b.ys), 0.5926, 5e-5);
  // Centres at distance 0 (1 cell), 1 (4) and sqrt 2 (4) from the middle.
  EXPECT_NEAR(radius_of_gyration(b.xs, b.ys, 10), (4 + 4 * std::sqrt(2.0)) / 9 * 10, 1e-12);
  // The circle through the block's corners has radius 1.5 sqrt 2.
  EXPECT_NEAR(corner_circle_radius(b.xs, b.ys), 1.5 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(related_circumscribing_circle(b.xs, b.ys, 9), 1 - 9 / (std::numbers::pi * 4.5),
              1e-12);
  // Only the corners matter: the block's edge cells give the same circle.
  Cells rim;
  for (std::size_t i = 0; i < b.xs.size(); ++i)
    if (!(b.xs[i] == 1 && b.ys[i] == 1)) rim.add(b.xs[i], b.ys[i]);
  EXPECT_EQ(corner_circle_radius(rim.xs, rim.ys), corner_circle_radius(b.xs, b.ys));

  // A row of 4 cells: the circle on the far corners, (4^2 + 1) / 4.
  const Cells row = block(2, 5, 4, 1);
  EXPECT_NEAR(corner_circle_radius(row.xs, row.ys), std::sqrt(17.0) / 2, 1e-12);
  // Two side neighbours: t = 1 + 2 for each cell.
  const Cells pair = block(0, 0, 2, 1);
  EXPECT_NEAR(contiguity(pair.xs, pair.ys), (3.0 - 1) / 12, 1e-15);
  EXPECT_NEAR(radius_of_gyration(pair.xs, pair.ys, 30), 15.0, 1e-12);
}

TEST(PatternFormulas, PatchFormMatchesTheLiteralFormsOnRandomPatches) {
  std::mt19937 rng(25);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(rng() % (trial < 200 ? 12 : 300));
    const Cells c = random_patch(rng, n);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " cells");
    EXPECT_NEAR(contiguity(c.xs, c.ys), contiguity_literal(c), 1e-12);
    EXPECT_NEAR(radius_of_gyration(c.xs, c.ys, 30), gyrate_literal(c, 30), 1e-9);
    if (n <= 12) {
      EXPECT_NEAR(corner_circle_radius(c.xs, c.ys), corner_radius_literal(c), 1e-9);
    }
    // The order of the cells does not matter.
    Cells shuffled = c;
    std::vector<std::size_t> order(c.xs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t i = 0; i < order.size(); ++i) {
      shuffled.xs[i] = c.xs[order[i]];
      shuffled.ys[i] = c.ys[order[i]];
    }
    EXPECT_EQ(contiguity(shuffled.xs, shuffled.ys), contiguity(c.xs, c.ys));
    EXPECT_NEAR(corner_circle_radius(shuffled.xs, shuffled.ys), corner_circle_radius(c.xs, c.ys),
                1e-9);
  }
}

TEST(PatternFormulas, PatchFormInOnePassIsTheThreeFigures) {
  std::mt19937 rng(26);
  std::vector<Cells> patches;
  for (int trial = 0; trial < 200; ++trial)
    patches.push_back(random_patch(rng, 1 + static_cast<int>(rng() % (trial < 150 ? 20 : 2000))));
  patches.push_back(block(3, 4, 7, 5));
  Cells line;  // a sparse box
  for (int i = 0; i < 3000; ++i) line.add(1000 + i, 2000 + i);
  patches.push_back(line);
  patches.push_back(block(0, 0, 1, 1));
  // One scratch for all, as the class stage keeps it.
  PatchFormScratch scratch;
  for (const Cells& c : patches) {
    const PatchForm f = patch_form(c.xs, c.ys, 30, scratch);
    EXPECT_EQ(f.gyrate, radius_of_gyration(c.xs, c.ys, 30)) << c.size();
    EXPECT_EQ(f.contig, contiguity(c.xs, c.ys)) << c.size();
    EXPECT_EQ(f.circle, related_circumscribing_circle(c.xs, c.ys, c.size())) << c.size();
  }
}

// The 8-connected patches of a rows x cols grid of codes, each with its code.
std::vector<std::pair<int, Cells>> grid_patches(const std::vector<std::int16_t>& codes, int rows,
                                                int cols) {
  std::vector<std::pair<int, Cells>> out;
  std::vector<char> seen(codes.size(), 0);
  for (int y0 = 0; y0 < rows; ++y0)
    for (int x0 = 0; x0 < cols; ++x0) {
      if (seen[static_cast<std::size_t>(y0 * cols + x0)]) continue;
      const int code = codes[static_cast<std::size_t>(y0 * cols + x0)];
      Cells c;
      std::vector<std::pair<int, int>> todo{{x0, y0}};
      seen[static_cast<std::size_t>(y0 * cols + x0)] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        c.add(x, y);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
            const auto at = static_cast<std::size_t>(ny * cols + nx);
            if (seen[at] || codes[at] != code) continue;
            seen[at] = 1;
            todo.push_back({nx, ny});
          }
      }
      out.push_back({code, c});
    }
  return out;
}

TEST(PatternFormulas, PatchFormInTheGridMatchesTheFiguresOnRandomLandscapes) {
  // Patches of random landscapes (touching every edge of the grid), and the
  // same small shapes again and again, at shifts up to the 16-bit range: the
  // kept circles of small boxes must be the circles formed afresh, and the
  // corner pairs counted in the grid those among the patch's cells.
  std::mt19937 rng(27);
  PatchFormScratch scratch;  // one for all, as the class stage keeps it
  for (int trial = 0; trial < 60; ++trial) {
    // The last grids are wider than a word of cells.
    const int rows = 1 + static_cast<int>(rng() % 30);
    const int cols = 1 + static_cast<int>(rng() % (trial < 45 ? 30 : 200));
    const int classes = trial < 45 ? 2 + static_cast<int>(rng() % 3) : 2;
    std::vector<std::int16_t> codes(static_cast<std::size_t>(rows * cols));
    for (auto& v : codes) v = static_cast<std::int16_t>(1 + rng() % static_cast<unsigned>(classes));
    for (const auto& [code, c] : grid_patches(codes, rows, cols)) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << c.size() << " cells");
      std::set<std::pair<int, int>> in;
      for (std::size_t i = 0; i < c.xs.size(); ++i) in.insert({c.xs[i], c.ys[i]});
      std::int64_t literal_corners = 0;
      for (const auto& [x, y] : in)
        literal_corners += in.count({x - 1, y + 1}) + in.count({x + 1, y + 1});
      std::int64_t corners = -1;
      const PatchForm f =
          patch_gyrate_circle(c.xs, c.ys, 30, {codes.data(), rows, cols, code}, corners, scratch);
      EXPECT_EQ(corners, literal_corners);
      EXPECT_EQ(f.gyrate, radius_of_gyration(c.xs, c.ys, 30));
      EXPECT_EQ(f.circle, related_circumscribing_circle(c.xs, c.ys, c.size()));
      for (const int shift : {0, 1, 777, 16000, 32767 - 200}) {
        Cells moved = c;
        for (auto& x : moved.xs) x = static_cast<std::int16_t>(x + shift);
        for (auto& y : moved.ys) y = static_cast<std::int16_t>(y + (shift * 7) % 32000);
        const PatchForm g = patch_form(moved.xs, moved.ys, 30, scratch);
        EXPECT_EQ(g.circle, related_circumscribing_circle(moved.xs, moved.ys, moved.size()))
            << shift;
        EXPECT_EQ(g.circle, f.circle) << shift;
        EXPECT_EQ(g.contig, contiguity(moved.xs, moved.ys)) << shift;
      }
    }
  }
}

TEST(PatternFormulas, ContiguityOfASparseBoxTakesTheSortedPath) {
  // A diagonal line of 300 cells: a 300 x 300 box holding 300 cells.
  Cells line;
  for (int i = 0; i < 300; ++i) line.add(1000 + i, 2000 + i);
  EXPECT_NEAR(contiguity(line.xs, line.ys), contiguity_literal(line), 1e-12);
  EXPECT_NEAR(contiguity(line.xs, line.ys), (598.0 / 300) / 12, 1e-12);
  EXPECT_NEAR(corner_circle_radius(line.xs, line.ys), std::sqrt(2.0) * 300 / 2, 1e-9);
  // Cells at the ends of the 16-bit range.
  Cells far;
  far.add(0, 0);
  far.add(32767, 32767);
  EXPECT_NEAR(contiguity(far.xs, far.ys), 0.0, 1e-15);
  EXPECT_NEAR(corner_circle_radius(far.xs, far.ys), std::sqrt(2.0) * 32768 / 2, 1e-6);
}

TEST(PatternFormulas, MedianOfOddAndEvenCounts) {
  const std::vector<double> odd{5, 1, 3}, even{4, 1, 3, 2}, one{7};
  EXPECT_EQ(*median(odd), 3.0);
  EXPECT_EQ(*median(even), 2.5);
  EXPECT_EQ(*median(one), 7.0);
  EXPECT_EQ(median(std::vector<double>{}), std::nullopt);
}

}  // namespace
}  // namespace zelmora
