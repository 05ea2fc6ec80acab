#include "zelmora/patch/nearest_neighbours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace zelmora {
namespace {

// Patches given by their edge cells.
struct TestPatch {
  std::vector<std::int16_t> cols, rows;
  double area = 0.0;
};

std::vector<NnPatch> view(const std::vector<TestPatch>& ps) {
  std::vector<NnPatch> v;
  for (const TestPatch& p : ps) v.push_back({p.cols, p.rows, p.area});
  return v;
}

struct Box {
  std::int32_t min_col = 999999, min_row = 999999, max_col = -999999, max_row = -999999;
};

// The literal search: every pair of patches, the bounding-box
// test, then every pair of edge cells. Two mended points: the smallest
// squared gap starts above any possible gap rather than at 100000000, which
// would cap distances at 10000 cells; and the box distance in metres is
// rounded to 32 bits once, as a pair's distance is (the root of the squared
// gap times the cell size), not also before the multiplication. Rounded
// twice it can come out a float step above the distance of the very cells
// that make it, and a pair at exactly prox_dist would be skipped: the box
// test is there only to save work, the results are those of comparing
// every pair of edge cells.
void literal_nn(const std::vector<TestPatch>& ps, const NnSettings& s, double* nnd, float* prox) {
  const int n = static_cast<int>(ps.size());
  if (n == 1) return;
  std::vector<Box> box(n);
  for (int p = 0; p < n; ++p) {
    for (std::size_t c = 0; c < ps[p].cols.size(); ++c) {
      box[p].min_col = std::min<std::int32_t>(box[p].min_col, ps[p].cols[c]);
      box[p].max_col = std::max<std::int32_t>(box[p].max_col, ps[p].cols[c]);
      box[p].min_row = std::min<std::int32_t>(box[p].min_row, ps[p].rows[c]);
      box[p].max_row = std::max<std::int32_t>(box[p].max_row, ps[p].rows[c]);
    }
    nnd[p] = 99999999.0;
    if (s.prox_on) prox[p] = 0;
  }
  auto sq = [](std::int32_t v) { return static_cast<double>(v) * v; };
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const Box& A = box[i];
      const Box& B = box[j];
      // The box distance as a squared gap in cells.
      double D2;
      if (A.max_row < B.min_row || A.min_row > B.max_row) {
        const std::int32_t rg =
            A.max_row < B.min_row ? B.min_row - A.max_row - 1 : A.min_row - B.max_row - 1;
        if (A.max_col < B.min_col)
          D2 = sq(B.min_col - A.max_col - 1) + sq(rg);
        else if (A.min_col > B.max_col)
          D2 = sq(A.min_col - B.max_col - 1) + sq(rg);
        else
          D2 = sq(rg);
      } else if (A.max_col < B.min_col) {
        D2 = sq(B.min_col - A.max_col - 1);
      } else if (A.min_col > B.max_col) {
        D2 = sq(A.min_col - B.max_col - 1);
      } else {
        D2 = 0;
      }
      const float Dm = static_cast<float>(std::sqrt(D2) * s.cellsize);
      if (Dm >= nnd[i] && Dm >= nnd[j] && (!s.prox_on || Dm > s.prox_dist)) continue;
      std::int64_t m = std::int64_t{1} << 40;
      for (std::size_t a = 0; a < ps[i].cols.size(); ++a)
        for (std::size_t b = 0; b < ps[j].cols.size(); ++b) {
          const std::int64_t g =
              cell_gap2(ps[i].cols[a], ps[i].rows[a], ps[j].cols[b], ps[j].rows[b]);
          if (g < m) m = g;
        }
      const float d = static_cast<float>(std::sqrt(static_cast<double>(m)) * s.cellsize);
      if (d < nnd[i]) nnd[i] = d;
      if (d < nnd[j]) nnd[j] = d;
      if (s.prox_on && d <= s.prox_dist && d != 0.0f) {
        prox[i] += ps[j].area * 10000 / (d * d);
        prox[j] += ps[i].area * 10000 / (d * d);
      }
    }
  }
}

TestPatch cell_patch(int col, int row, double area = 0.09) {
  return {{static_cast<std::int16_t>(col)}, {static_cast<std::int16_t>(row)}, area};
}

struct Result {
  std::vector<double> nnd;
  std::vector<float> prox;
};

Result fast(const std::vector<TestPatch>& ps, const NnSettings& s) {
  Result r{std::vector<double>(ps.size(), 0.0), std::vector<float>(ps.size(), 0.0f)};
  const auto v = view(ps);
  nn_search(v, s, r.nnd.data(), r.prox.data());
  return r;
}

// The search in ranges of the patches, taken by threads threads at once.
Result in_ranges(const std::vector<TestPatch>& ps, const NnSettings& s, int ranges, int threads) {
  Result r{std::vector<double>(ps.size(), 0.0), std::vector<float>(ps.size(), 0.0f)};
  const auto v = view(ps);
  NnRangeSearch search(v, s, ranges, r.nnd.data(), r.prox.data());
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back([&] { search.work(); });
  search.work();
  search.wait();
  for (std::thread& t : helpers) t.join();
  return r;
}

TEST(NearestNeighbour, GapDistancesBetweenFacingSides) {
  struct Case {
    int x1, y1, x2, y2;
    double metres;
  } cases[] = {
      {0, 0, 3, 0, 60.0},  // one row, two cells between them
      {0, 0, 1, 2, 30.0},  // one column and two rows apart: gaps 0 and 1
      {0, 0, 1, 1, 0.0},   // corner contact
      {5, 5, 5, 4, 0.0},   // shared side
      {0, 0, 4, 3, static_cast<float>(std::sqrt(13.0) * 30)},
  };
  for (const Case& c : cases) {
    const std::vector<TestPatch> ps{cell_patch(c.x1, c.y1), cell_patch(c.x2, c.y2)};
    const Result r = fast(ps, {30.0f, false, 0.0f});
    EXPECT_EQ(r.nnd[0], c.metres) << c.x2 << "," << c.y2;
    EXPECT_EQ(r.nnd[1], c.metres);
  }
}

TEST(NearestNeighbour, LonePatchIsLeftAsSet) {
  const std::vector<TestPatch> ps{cell_patch(2, 2)};
  const Result r = fast(ps, {30.0f, true, 300.0f});
  EXPECT_EQ(r.nnd[0], 0.0);
  EXPECT_EQ(r.prox[0], 0.0f);
}

TEST(Proximity, EachPairAddsTheOtherPatchsAreaToBoth) {
  // Patches at 60 m and 90 m from the first one; the radius takes in both
  // pairs with the first but not the pair of the two others (150 m apart).
  std::vector<TestPatch> ps{cell_patch(5, 0, 0.09), cell_patch(8, 0, 0.18), cell_patch(1, 0, 0.36)};
  const Result r = fast(ps, {30.0f, true, 100.0f});
  EXPECT_FLOAT_EQ(r.prox[0], static_cast<float>(0.18 * 10000 / 3600 + 0.36 * 10000 / 8100));
  EXPECT_FLOAT_EQ(r.prox[1], static_cast<float>(0.09 * 10000 / 3600));
  EXPECT_FLOAT_EQ(r.prox[2], static_cast<float>(0.09 * 10000 / 8100));
  // A radius below every distance leaves every index at 0.
  const Result none = fast(ps, {30.0f, true, 59.0f});
  for (float p : none.prox) EXPECT_EQ(p, 0.0f);
}

TEST(Proximity, PatchesZeroApartAddNothing) {
  // Corner contact (possible without diagonals): distance 0, and no division
  // by it; the third patch still counts.
  std::vector<TestPatch> ps{cell_patch(0, 0), cell_patch(1, 1), cell_patch(4, 1)};
  const Result r = fast(ps, {30.0f, true, 300.0f});
  EXPECT_EQ(r.nnd[0], 0.0);
  EXPECT_EQ(r.nnd[1], 0.0);
  EXPECT_TRUE(std::isfinite(r.prox[0]) && std::isfinite(r.prox[1]));
  EXPECT_FLOAT_EQ(r.prox[1], static_cast<float>(0.09 * 10000 / 3600));
  EXPECT_FLOAT_EQ(r.prox[0], static_cast<float>(0.09 * 10000 / 8100));
}

TEST(NearestNeighbour, DistancesBeyondTenThousandCellsAreNotCapped) {
  const std::vector<TestPatch> ps{cell_patch(0, 0), cell_patch(20001, 0)};
  const Result r = fast(ps, {1.0f, false, 0.0f});
  EXPECT_EQ(r.nnd[0], 20000.0);
}

// Patches of one class of a random landscape, found by 4- or 8-connectivity,
// each with the cells that have a side on anything else.
std::vector<TestPatch> random_class(std::mt19937& rng, int rows, int cols, int classes, bool diag,
                                    float cellsize, int cls) {
  std::vector<int> g(static_cast<std::size_t>(rows) * cols);
  // Blobs over noise, so that patches of many sizes and shapes occur.
  std::uniform_int_distribution<int> pick(0, classes - 1);
  for (int& v : g) v = pick(rng);
  for (int pass = 0; pass < 2; ++pass)
    for (int r = 1; r < rows; ++r)
      for (int c = 1; c < cols; ++c)
        if (rng() % 3) g[r * cols + c] = (rng() & 1) ? g[(r - 1) * cols + c] : g[r * cols + c - 1];
  std::vector<int> label(g.size(), -1);
  std::vector<TestPatch> ps;
  const int nb = diag ? 8 : 4;
  const int dx[8] = {0, 1, 0, -1, 1, 1, -1, -1};
  const int dy[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (g[r * cols + c] != cls || label[r * cols + c] >= 0) continue;
      const int id = static_cast<int>(ps.size());
      ps.emplace_back();
      std::vector<std::pair<int, int>> todo{{c, r}};
      label[r * cols + c] = id;
      int n = 0;
      while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        ++n;
        bool edge = false;
        for (int k = 0; k < nb; ++k) {
          const int nx = x + dx[k], ny = y + dy[k];
          const bool in = nx >= 0 && ny >= 0 && nx < cols && ny < rows;
          if (k < 4 && (!in || g[ny * cols + nx] != cls)) edge = true;
          if (in && g[ny * cols + nx] == cls && label[ny * cols + nx] < 0) {
            label[ny * cols + nx] = id;
            todo.push_back({nx, ny});
          }
        }
        if (edge) {
          ps[id].cols.push_back(static_cast<std::int16_t>(x));
          ps[id].rows.push_back(static_cast<std::int16_t>(y));
        }
      }
      ps[id].area = static_cast<double>(n) * cellsize * cellsize * 0.0001;
    }
  return ps;
}

// Long straight patches (rows and columns of one class) and a few small
// patches far apart in a large grid: the search's run-by-run and tree paths.
std::vector<TestPatch> stripes_and_far(std::mt19937& rng, float cellsize) {
  std::vector<TestPatch> ps;
  auto add = [&](int x0, int y0, int w, int h) {
    TestPatch p;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (y == y0 || y == y0 + h - 1 || x == x0 || x == x0 + w - 1) {
          p.cols.push_back(static_cast<std::int16_t>(x));
          p.rows.push_back(static_cast<std::int16_t>(y));
        }
    // Cells in no particular order, as a fill may leave them.
    std::shuffle(p.cols.begin(), p.cols.end(), std::mt19937(static_cast<unsigned>(p.cols.size())));
    std::shuffle(p.rows.begin(), p.rows.end(), std::mt19937(static_cast<unsigned>(p.rows.size())));
    p.area = static_cast<double>(w) * h * cellsize * cellsize * 0.0001;
    ps.push_back(std::move(p));
  };
  const int kind = static_cast<int>(rng() % 3);
  if (kind == 0) {  // horizontal stripes two rows apart, ragged ends
    for (int r = 0; r < 40; r += 2)
      add(static_cast<int>(rng() % 30), r, 300 + static_cast<int>(rng() % 400), 1);
  } else if (kind == 1) {  // vertical stripes and one block among them
    for (int c = 0; c < 60; c += 3 + static_cast<int>(rng() % 4))
      add(c, static_cast<int>(rng() % 20), 1, 500);
    add(70, 100, 40, 30);
  } else {  // small patches thousands of cells apart
    const int n = 3 + static_cast<int>(rng() % 5);
    for (int k = 0; k < n; ++k)
      add(static_cast<int>(rng() % 30000), static_cast<int>(rng() % 30000),
          1 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 5));
  }
  return ps;
}

// One round of a comparison: the patches, and the settings to compare the
// two searches under.
struct Round {
  std::vector<TestPatch> ps;
  std::vector<NnSettings> settings;
};

// Long and far patches, with and without proximity within 10.5 cells.
Round long_and_far(std::mt19937& rng, int round) {
  const float cellsize = round % 2 ? 30.0f : 2.0f;
  Round r{stripes_and_far(rng, cellsize), {}};
  r.settings = {{cellsize, false, cellsize * 10.5f}, {cellsize, true, cellsize * 10.5f}};
  return r;
}

// One class of a random landscape, without proximity, with a random radius
// and with every pair within reach.
Round random_patches(std::mt19937& rng, int) {
  const int rows = 5 + static_cast<int>(rng() % 70);
  const int cols = 5 + static_cast<int>(rng() % 70);
  const int classes = 2 + static_cast<int>(rng() % 6);
  const bool diag = rng() & 1;
  const float cellsizes[] = {30.0f, 1.0f, 2.5f, 0.7f, 12.345f};
  const float cellsize = cellsizes[rng() % 5];
  Round r{random_class(rng, rows, cols, classes, diag, cellsize, static_cast<int>(rng() % classes)),
          {}};
  if (r.ps.size() < 2) return r;
  r.settings = {{cellsize, false, 0.0f},
                {cellsize, true, cellsize * (1.0f + static_cast<float>(rng() % 1000) / 97.0f)},
                {cellsize, true, 1e9f}};
  return r;
}

// Radii at a distance that occurs, and just below it: pairs at exactly
// prox_dist count, pairs a float step beyond do not.
std::vector<NnSettings> radii_at(float cellsize, std::int64_t gap2) {
  const float d = gap_metres(gap2, cellsize);
  return {{cellsize, false, 0.0f},
          {cellsize, true, d},
          {cellsize, true, std::nextafter(d, 0.0f)},
          {cellsize, true, 1e9f}};
}

// One-cell patches on a lattice (every distance tied with many others),
// some left out, and sometimes a large ring patch of the same class around
// them: the large-patch search with many pieces in reach.
Round lattice(std::mt19937& rng, int) {
  const int step = 2 + static_cast<int>(rng() % 6);
  const int n = 4 + static_cast<int>(rng() % 12);
  const int x0 = static_cast<int>(rng() % 3) * 5, y0 = static_cast<int>(rng() % 3) * 5;
  const bool ring = rng() & 1;
  const int margin = 1 + static_cast<int>(rng() % 3);
  Round r;
  // The patches in scan order of their first cells, as a fill finds them.
  const int side = (n - 1) * step + 1 + 2 * margin + 2;
  TestPatch around;
  if (ring) {
    for (int y = y0; y < y0 + side; ++y)
      for (int x = x0; x < x0 + side; ++x)
        if (y == y0 || y == y0 + side - 1 || x == x0 || x == x0 + side - 1) {
          around.cols.push_back(static_cast<std::int16_t>(x));
          around.rows.push_back(static_cast<std::int16_t>(y));
        }
    around.area = 4.0 * side * 0.09;
    r.ps.push_back(around);
  }
  const int cx = x0 + 1 + margin, cy = y0 + 1 + margin;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (rng() % 7) r.ps.push_back(cell_patch(cx + i * step, cy + j * step));
  r.settings = radii_at(30.0f, static_cast<std::int64_t>(step - 1) * (step - 1) * (1 + rng() % 2));
  return r;
}

// Larger landscapes of few classes (patches of thousands of cells), with
// their edge cells in random order and radii at distances that occur.
Round large_patches(std::mt19937& rng, int) {
  const int rows = 60 + static_cast<int>(rng() % 70);
  const int cols = 60 + static_cast<int>(rng() % 70);
  const int classes = 2 + static_cast<int>(rng() % 2);
  const float cellsize = rng() & 1 ? 30.0f : 2.5f;
  Round r{random_class(rng, rows, cols, classes, rng() & 1, cellsize,
                       static_cast<int>(rng() % classes)),
          {}};
  for (TestPatch& p : r.ps) {
    std::vector<std::size_t> order(p.cols.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    TestPatch q{{}, {}, p.area};
    for (std::size_t k : order) {
      q.cols.push_back(p.cols[k]);
      q.rows.push_back(p.rows[k]);
    }
    p = std::move(q);
  }
  r.settings = radii_at(cellsize, 1 + static_cast<std::int64_t>(rng() % 40));
  return r;
}

// Lists of cells that are no patch's edge: scattered, overlapping other
// lists, spread over the whole grid's range (its rim included), in any
// order, some of a single cell.
Round scattered_cells(std::mt19937& rng, int round) {
  const int span = round % 2 ? 40 : 32767;
  const int n = 2 + static_cast<int>(rng() % 12);
  Round r;
  for (int p = 0; p < n; ++p) {
    TestPatch t;
    const int cells = 1 + static_cast<int>(rng() % (rng() % 4 ? 6 : 60));
    for (int c = 0; c < cells; ++c) {
      const int edge = static_cast<int>(rng() % 4);
      int x = static_cast<int>(rng() % span), y = static_cast<int>(rng() % span);
      if (edge == 0) x = 0;
      if (edge == 1) y = span - 1;
      t.cols.push_back(static_cast<std::int16_t>(x));
      t.rows.push_back(static_cast<std::int16_t>(y));
    }
    t.area = 0.09 * cells;
    r.ps.push_back(std::move(t));
  }
  r.settings = radii_at(1.0f, 1 + static_cast<std::int64_t>(rng() % 200));
  return r;
}

// One-cell-wide snakes, their cells listed in the order a fill follows
// them (rows alternately rightwards and leftwards), side by side with short
// straight patches and one-cell patches between their bends.
Round snakes(std::mt19937& rng, int) {
  Round r;
  const int n = 2 + static_cast<int>(rng() % 3);
  const int width = 70 + static_cast<int>(rng() % 60);
  const int bends = 2 + static_cast<int>(rng() % 5);
  const int gap = 2 + static_cast<int>(rng() % 3);
  int y0 = 0;
  for (int k = 0; k < n; ++k) {
    TestPatch snake;
    const int x0 = static_cast<int>(rng() % 4);
    for (int b = 0; b < bends; ++b) {
      const int y = y0 + 2 * b;
      // Some rows come in two pieces, the right half first.
      const int split = b % 3 == 2 ? width / 2 : 0;
      for (int i = 0; i < width; ++i) {
        const int at = split > 0 ? (i + split) % width : i;
        snake.cols.push_back(static_cast<std::int16_t>(b % 2 ? x0 + width - 1 - at : x0 + at));
        snake.rows.push_back(static_cast<std::int16_t>(y));
      }
      if (b + 1 < bends) {  // the bend's cell between this row and the next
        snake.cols.push_back(static_cast<std::int16_t>(b % 2 ? x0 : x0 + width - 1));
        snake.rows.push_back(static_cast<std::int16_t>(y + 1));
      }
    }
    snake.area = 0.09 * static_cast<double>(snake.cols.size());
    r.ps.push_back(std::move(snake));
    y0 += 2 * bends + gap;
    if (rng() & 1) {
      r.ps.push_back(cell_patch(static_cast<int>(rng() % 40), y0 - 1));
      TestPatch line;
      for (int i = 0; i < 80; ++i) {
        line.cols.push_back(static_cast<std::int16_t>(45 + i));
        line.rows.push_back(static_cast<std::int16_t>(y0 - 1));
      }
      line.area = 0.09 * 80;
      r.ps.push_back(std::move(line));
      y0 += gap;
    }
  }
  r.settings = radii_at(30.0f, static_cast<std::int64_t>(gap - 1) * (gap - 1) + rng() % 3);
  return r;
}

TEST(NearestNeighbour, IndexedSearchMatchesEveryPairSearch) {
  struct Case {
    const char* name;
    unsigned seed;
    int rounds;
    Round (*make)(std::mt19937&, int);
    int least_compared;  // classes of fewer than two patches are skipped
  };
  const Case cases[] = {
      {"long and far patches", 99, 30, long_and_far, 60},
      {"random landscapes", 4242, 60, random_patches, 100},
      {"lattices of one-cell patches", 7, 40, lattice, 160},
      {"large patches, cells in any order", 31, 12, large_patches, 48},
      {"scattered cells", 5, 80, scattered_cells, 320},
      {"snakes listed as filled", 11, 20, snakes, 80},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    int compared = 0;
    for (int round = 0; round < c.rounds; ++round) {
      const Round r = c.make(rng, round);
      if (r.ps.size() < 2) continue;
      for (const NnSettings& s : r.settings) {
        std::vector<double> nnd(r.ps.size(), 0.0);
        std::vector<float> prox(r.ps.size(), 0.0f);
        literal_nn(r.ps, s, nnd.data(), prox.data());
        // Whole, and in ranges of a few patches up to one patch each, taken
        // by one thread or by several at once.
        const int n = static_cast<int>(r.ps.size());
        const struct {
          int ranges, threads;
        } ways[] = {{1, 1}, {2, 1}, {3, 3}, {7, 4}, {n, 3}};
        for (const auto& way : ways) {
          const Result got =
              way.ranges == 1 && way.threads == 1 ? fast(r.ps, s) : in_ranges(r.ps, s, way.ranges, way.threads);
          for (std::size_t p = 0; p < r.ps.size(); ++p) {
            ASSERT_EQ(got.nnd[p], nnd[p]) << c.name << ", round " << round << " patch " << p
                                          << ", " << way.ranges << " ranges";
            if (s.prox_on) {
              ASSERT_EQ(got.prox[p], prox[p]) << c.name << ", round " << round << " patch " << p
                                              << ", " << way.ranges << " ranges";
            }
          }
        }
        ++compared;
      }
    }
    EXPECT_GE(compared, c.least_compared) << c.name;
  }
}


// The budget of index bytes in flight: a take fits beside those in flight
// within the limit, or is the only one; a take at once is counted whatever
// it holds; bytes given back make room.
TEST(IndexBudget, TakesWhatFitsAndOneIndexAlone) {
  enum Op { kTry, kNow, kGive };
  struct Step {
    Op op;
    std::size_t bytes;
    bool taken;  // for a try
    std::size_t in_flight;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"within the limit", {{kTry, 60, true, 60}, {kTry, 40, true, 100}, {kTry, 1, false, 100}}},
      {"room made by a give back",
       {{kTry, 60, true, 60}, {kTry, 50, false, 60}, {kGive, 60, false, 0}, {kTry, 50, true, 50}}},
      {"one index over the limit runs alone",
       {{kTry, 500, true, 500}, {kTry, 1, false, 500}, {kGive, 500, false, 0}, {kTry, 1, true, 1},
        {kTry, 500, false, 1}}},
      {"a take at once past the limit holds the others back",
       {{kTry, 90, true, 90}, {kNow, 30, false, 120}, {kTry, 1, false, 120},
        {kGive, 90, false, 30}, {kTry, 70, true, 100}}},
  };
  for (const auto& c : cases) {
    IndexBudget budget(100);
    NnHelpers helpers;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& st = c.steps[k];
      if (st.op == kTry)
        EXPECT_EQ(budget.try_take(st.bytes), st.taken) << c.name << ", step " << k;
      else if (st.op == kNow)
        budget.take_now(st.bytes);
      else
        budget.give_back(st.bytes, helpers);
      EXPECT_EQ(budget.in_flight(), st.in_flight) << c.name << ", step " << k;
    }
  }
}

// A thread whose index does not fit helps the search in ranges that holds
// the budget (here it takes every range) and takes its bytes once they are
// given back: the search's results are those of one thread.
TEST(IndexBudget, AWaitingTakeHelpsTheSearchesInFlight) {
  std::mt19937 rng(8);
  const NnSettings s{30.0f, true, 200.0f};
  std::vector<TestPatch> ps = random_class(rng, 60, 60, 3, true, s.cellsize, 0);
  ASSERT_GE(ps.size(), 20u);
  const Result whole = fast(ps, s);
  Result got{std::vector<double>(ps.size(), 0.0), std::vector<float>(ps.size(), 0.0f)};
  const auto v = view(ps);
  IndexBudget budget(100);
  NnHelpers helpers;
  ASSERT_TRUE(budget.try_take(80));
  auto search = std::make_shared<NnRangeSearch>(v, s, 9, got.nnd.data(), got.prox.data());
  helpers.offer(search);
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    budget.take(50, helpers);
    taken.store(true);
  });
  // Only the waiting thread works on the ranges.
  search->wait();
  helpers.withdraw(search.get());
  EXPECT_FALSE(taken.load());
  budget.give_back(80, helpers);
  waiter.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(budget.in_flight(), 50u);
  EXPECT_EQ(got.nnd, whole.nnd);
  EXPECT_EQ(got.prox, whole.prox);
}

}  // namespace
}  // namespace zelmora
