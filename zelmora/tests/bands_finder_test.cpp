// The banded patch finder against the class stage on the whole grid: the
// same patches (IDs, cells, first cell, box, sides by the code they face,
// edge cells, edge contrast) for bands of any height, on any number of
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelmora/bands/band_finder.h"
#include "zelmora/support/fatal.h"
#include "zelmora/tests/patch_stage_fixture.h"

namespace zelmora {
namespace {

using test::Landscape;
using test::Options;

// One patch as compared.
struct Found {
  std::uint32_t id = 0;
  int code = 0;
  std::int64_t first_row = 0, first_col = 0;
  std::int64_t min_row = 0, max_row = 0, min_col = 0, max_col = 0;
  std::int64_t cells = 0, sides = 0, rim_sides = 0, edge_cells = 0, corner_pairs = 0;
  std::map<int, std::int64_t> faces;  // sides by the code they face
  float contrast = 0.0f;
  double area = 0.0;
  float perimeter = 0.0f, shape = 0.0f, fractal = 0.0f;
  double core_area = 0.0;
  float core_index = 0.0f;
  std::int64_t core_areas = 0;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  os << "{id " << f.id << " class " << f.code << " first " << f.first_row << "," << f.first_col
     << " box " << f.min_row << "-" << f.max_row << "," << f.min_col << "-" << f.max_col
     << " cells " << f.cells << " sides " << f.sides << " rim " << f.rim_sides << " edge cells "
     << f.edge_cells << " corners " << f.corner_pairs << " contrast " << f.contrast << " area "
     << f.area << " perimeter " << f.perimeter << " shape " << f.shape << " fractal " << f.fractal
     << " core " << f.core_area << " ha, " << f.core_index << " %, " << f.core_areas
     << " areas; faces";
  for (const auto& [code, n] : f.faces) os << " " << code << ":" << n;
  return os << "}";
}

// The whole grid, class after class, as the class loop numbers and
// measures it: the stage's own values (IDs, sides, edge cells, box, edge
// contrast) and, from the ID image it stamps, the literal tally of each
// patch's cells and of what each side of its cells faces.
// A class's edge sums as compared: exact counts, the area sum to the bit,
// and the weighted edge behind Total Edge.
struct ClassSums {
  std::int64_t faces_all = 0, edge_inner = 0, edge_adj = 0;
  std::vector<std::int32_t> edge_row;
  double class_area_sum = 0.0;
  bool operator==(const ClassSums&) const = default;
};

struct InMemory {
  std::vector<Found> patches;      // by ID
  std::vector<ClassSums> classes;  // by class position
  std::vector<float> edge_len;
};

InMemory in_memory(const std::string& text, const Options& o) {
  Landscape l(text, o);
  const RunParams& par = l.run.params;
  const PrescanLists& lists = l.stage.lists;
  InMemory m;
  std::int32_t start = 0;
  for (std::size_t j = 0; j < lists.patchtype.size(); ++j) {
    const int k = lists.patchtype[j];
    l.stage.numbering = {start, start, 0};
    scan_class(l.stage, k);
    const PatchValues& v = l.stage.values;
    for (std::int32_t p = 0; p < l.stage.numbering.npatch; ++p) {
      const auto pi = static_cast<std::size_t>(p);
      Found f;
      f.id = static_cast<std::uint32_t>(v.patchid[pi]);
      f.code = k;
      f.sides = static_cast<std::int64_t>(v.perimeter[pi] / par.cellsize);
      f.edge_cells = v.ext_npts[pi];
      const PatchBoundary& b = l.stage.class_edges.patch_bounds[pi];
      f.min_row = b.min_row;
      f.max_row = b.max_row;
      f.min_col = b.min_col;
      f.max_col = b.max_col;
      if (par.use_weights) f.contrast = v.edge_contrast[pi];
      f.area = v.area[pi];
      f.perimeter = v.perimeter[pi];
      f.shape = v.shape[pi];
      f.fractal = v.fractal[pi];
      f.core_area = v.core_area[pi];
      f.core_index = v.core_area_index[pi];
      f.core_areas = v.core_area_patches[pi];
      m.patches.push_back(f);
    }
    const ClassEdges& e = l.stage.class_edges;
    m.classes.push_back({static_cast<std::int64_t>(e.faces_all.exact()),
                         static_cast<std::int64_t>(e.edge_inner.exact()),
                         static_cast<std::int64_t>(e.edge_adj.exact()), v.edge_row,
                         e.class_area_sum});
    m.edge_len.push_back(e.edge_len.value());
    start = l.stage.numbering.patch_id;
  }
  std::sort(m.patches.begin(), m.patches.end(),
            [](const Found& a, const Found& b) { return a.id < b.id; });

  // The literal tally over the ID image.
  const int rows = par.rows;
  const int cols = par.cols;
  const std::vector<PatchId>& ids = l.run.grid.id_map;
  std::vector<std::int64_t> counted_sides(m.patches.size() + 1, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const PatchId id = ids[cell_index(cols, r, c)];
      if (id <= 0) continue;
      Found& f = m.patches[static_cast<std::size_t>(id - 1)];
      EXPECT_EQ(f.id, static_cast<std::uint32_t>(id));
      if (f.cells == 0) {
        f.first_row = r;
        f.first_col = c;
      }
      ++f.cells;
      const Cell k = l.at(r, c);
      for (int d = 0; d < 4; ++d) {
        const int nr = r + neighbour_offsets[d].dy;
        const int nc = c + neighbour_offsets[d].dx;
        ++counted_sides[static_cast<std::size_t>(id)];
        if (nr < 0 || nc < 0 || nr >= rows || nc >= cols)
          ++f.rim_sides;
        else if (l.at(nr, nc) != k)
          ++f.faces[l.at(nr, nc)];
        else
          --counted_sides[static_cast<std::size_t>(id)];
      }
      if (par.diag_on)
        for (const int dc : {-1, 1})
          if (r > 0 && c + dc >= 0 && c + dc < cols && ids[cell_index(cols, r - 1, c + dc)] == id)
            ++f.corner_pairs;
    }
  for (const Found& f : m.patches)
    EXPECT_EQ(counted_sides[f.id], f.sides) << "the tally and the stage differ on " << f;
  return m;
}

struct Banded {
  std::vector<Found> patches;  // by ID
  std::vector<ClassSums> classes;
  std::vector<float> edge_len;
  std::size_t most_open = 0;
};

// The grid given to the finder in bands of the heights given, taken in
// turn, each band a copy of its own as a reader hands it over.
Banded banded(const Landscape& l, const std::vector<std::int64_t>& heights,
              const Executor& executor) {
  const RunParams& par = l.run.params;
  const ClassTables& t = l.run.tables;
  const std::vector<Cell>& codes = l.run.grid.image;
  BandSettings s;
  s.cols = par.cols;
  s.classes.assign(l.stage.lists.patchtype.begin(), l.stage.lists.patchtype.end());
  s.diag_on = par.diag_on;
  s.edge_cells = par.edge_cells;
  std::vector<BandPatch> found;
  std::int64_t row = 0;
  std::size_t turn = 0;
  const BandSource source = [&](std::vector<Cell>& band) {
    const std::int64_t n = std::min<std::int64_t>(heights[turn++ % heights.size()], par.rows - row);
    band.assign(codes.begin() + row * par.cols, codes.begin() + (row + n) * par.cols);
    row += n;
    return n;
  };
  BandFinder finder(s, executor, [&](BandPatch&& p) { found.push_back(std::move(p)); });
  std::vector<Cell> band;
  for (std::int64_t n; (n = source(band)) > 0;) finder.add_band(band.data(), n);
  finder.finish();
  EXPECT_EQ(finder.rows_read(), par.rows);
  EXPECT_EQ(finder.patches_found(), found.size());
  // The same through the source.
  std::vector<BandPatch> again;
  row = 0;
  turn = 0;
  EXPECT_EQ(
      find_band_patches(source, s, executor, [&](BandPatch&& p) { again.push_back(std::move(p)); }),
      found.size());
  number_band_patches(again, s.classes);
  number_band_patches(found, s.classes);
  EXPECT_EQ(again.size(), found.size());
  for (std::size_t i = 0; i < found.size() && i < again.size(); ++i)
    EXPECT_EQ(again[i].cells, found[i].cells);

  Banded out;
  out.most_open = finder.most_open();
  std::vector<BandClassEdges> sums(s.classes.size());
  for (const BandPatch& p : found) {
    Found f;
    f.id = p.id;
    f.code = p.code;
    f.first_row = p.first_row;
    f.first_col = p.first_col;
    f.min_row = p.min_row;
    f.max_row = p.max_row;
    f.min_col = p.min_col;
    f.max_col = p.max_col;
    f.cells = p.cells;
    f.sides = p.sides;
    f.rim_sides = p.rim_sides;
    f.edge_cells = p.edge_cells;
    f.corner_pairs = p.corner_pairs;
    for (const FaceCount& c : p.faces) f.faces[c.code] = c.sides;
    if (par.use_weights) f.contrast = band_edge_contrast(p, t, par.bound_wght, par.cellsize);
    f.area = band_area(p, par.cellsize);
    const BandShape shape = band_shape(p, par.cellsize);
    f.perimeter = shape.perimeter;
    f.shape = shape.shape;
    f.fractal = shape.fractal;
    f.core_area = band_core_area(p, par.cellsize);
    f.core_index = band_core_area_index(p);
    f.core_areas = p.core_areas;
    out.patches.push_back(f);
    const auto j = static_cast<std::size_t>(std::find(s.classes.begin(), s.classes.end(), p.code) -
                                            s.classes.begin());
    add_class_edges(sums[j], p, t, par.cellsize);
  }
  for (const BandClassEdges& e : sums) {
    std::vector<std::int32_t> row = e.edge_row;
    row.resize(static_cast<std::size_t>(t.side()), 0);
    out.classes.push_back({e.faces_all, e.edge_inner, e.edge_adj, row, e.class_area_sum});
    out.edge_len.push_back(band_edge_len(e, par.bound_wght));
  }
  return out;
}

// Random codes: five classes, border cells of four, both backgrounds and a
// code that is none of them, in runs and columns.
std::string random_landscape(std::mt19937& rng, int rows, int cols) {
  std::vector<int> cells;
  std::string text;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const unsigned r = rng() % 26;
      int v = r < 15   ? static_cast<int>(r % 5)
              : r < 20 ? -1 - static_cast<int>(r % 4)
              : r < 23 ? -990
              : r < 25 ? -999
                       : -995;
      if (x > 0 && rng() % 2 == 0) v = cells.back();
      if (y > 0 && rng() % 3 == 0) v = cells[cells.size() - static_cast<std::size_t>(cols)];
      cells.push_back(v);
      text += std::to_string(v) + " ";
    }
    text += "\n";
  }
  return text;
}

// Clustered codes: each cell takes the class of the nearest of a few
// centres, the distance a little ragged, so that patches span many rows.
std::string clustered_landscape(std::mt19937& rng, int rows, int cols) {
  struct Centre {
    int r, c, code;
  };
  std::vector<Centre> centres;
  for (int i = 0; i < 14; ++i)
    centres.push_back({static_cast<int>(rng() % static_cast<unsigned>(rows)),
                       static_cast<int>(rng() % static_cast<unsigned>(cols)),
                       i % 7 == 6 ? -990 : static_cast<int>(rng() % 4)});
  std::string text;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      int best = -1;
      int code = 0;
      for (const Centre& c : centres) {
        const int d = (c.r - y) * (c.r - y) + (c.c - x) * (c.c - x) + static_cast<int>(rng() % 40);
        if (best < 0 || d < best) {
          best = d;
          code = c.code;
        }
      }
      if (y == 0 && x % 5 == 0) code = -1 - static_cast<int>(rng() % 3);  // a border
      text += std::to_string(code) + " ";
    }
    text += "\n";
  }
  return text;
}

// One patch of class 1 holding many small ones of 2 and 3 (and one of
// interior background), inside a rim of exterior background.
std::string enclosing_landscape(int rows, int cols) {
  std::string text;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      int v = 1;
      if (y == 0 || x == 0 || y == rows - 1 || x == cols - 1)
        v = -999;
      else if (y % 3 == 2 && x % 3 == 2)
        v = (x + y) % 2 == 0 ? 2 : 3;
      else if (y % 4 == 1 && x % 4 == 1 && y > 1 && x > 1)
        v = (x / 4) % 3 == 0 ? -990 : 2;
      text += std::to_string(v) + " ";
    }
    text += "\n";
  }
  return text;
}

// A one-cell-wide snake of class 1 down every even column and back, on
// class 2: it crosses every seam, and so do the class-2 strips it cuts.
std::string snake_landscape(int rows, int cols) {
  std::string text;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const bool on = x % 2 == 0 || (x % 4 == 1 && y == rows - 1) || (x % 4 == 3 && y == 0);
      text += on ? "1 " : "2 ";
    }
    text += "\n";
  }
  return text;
}

// Cells of class 1 along the diagonal, so that each touches the next only
// at a corner, across every seam; class 2 on either side of it, which meets
// itself only at those corners too.
std::string corner_landscape(int rows, int cols) {
  std::string text;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) text += x == y || x == y + 7 ? "1 " : "2 ";
    text += "\n";
  }
  return text;
}

// Contrast weights for every pair of the landscape's class range.
std::string weights_for(const std::string& text) {
  const testkit::TextGrid g = testkit::parse_grid(text);
  int low = 9999;
  int high = -1;
  for (const int v : g.cells)
    if (v >= 0) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  std::string w;
  for (int a = low; a <= high; ++a)
    for (int b = a + 1; b <= high; ++b)
      w += std::to_string(a) + "," + std::to_string(b) + " 0." +
           std::to_string((a * 7 + b * 3) % 10) + "3\n";
  return w.empty() ? std::to_string(low) + "," + std::to_string(low) + " 0\n" : w;
}

struct Case {
  const char* name;
  std::string text;
};

std::vector<Case> cases() {
  std::mt19937 rng(24);
  std::vector<Case> out;
  for (int i = 0; i < 6; ++i)
    out.push_back({"random", random_landscape(rng, 3 + static_cast<int>(rng() % 30),
                                              1 + static_cast<int>(rng() % 35))});
  for (int i = 0; i < 3; ++i) out.push_back({"clustered", clustered_landscape(rng, 37, 45)});
  out.push_back({"clustered, larger", clustered_landscape(rng, 60, 80)});
  out.push_back({"enclosing", enclosing_landscape(29, 34)});
  out.push_back({"snakes", snake_landscape(23, 30)});
  out.push_back({"corner", corner_landscape(18, 21)});
  out.push_back({"one row", random_landscape(rng, 1, 40)});
  out.push_back({"one column", random_landscape(rng, 30, 1)});
  return out;
}

TEST(BandFinder, FindsThePatchesOfTheWholeGridForAnyBandsAndThreads) {
  const Executor one(1);
  const Executor four(4);
  int compared = 0;
  for (const Case& c : cases())
    for (const bool diag : {true, false})
      for (const std::int16_t depth : {0, 1, 2, 3}) {
        Options o;
        o.diag_on = diag;
        o.bound_wght = depth % 2 == 0 ? 0.3f : 0.0f;
        o.edge_cells = depth;
        o.cellsize = depth % 2 == 0 ? 28.5f : 10.0f;
        o.id_mode = IdMode::write;
        o.weights = weights_for(c.text);
        const InMemory want = in_memory(c.text, o);
        const Landscape land(c.text, o);
        const int rows = testkit::parse_grid(c.text).rows;
        const int cols = testkit::parse_grid(c.text).cols;
        const std::vector<std::vector<std::int64_t>> bands = {{1}, {2},    {3},
                                                              {7}, {rows}, {1, 4, 2}};
        for (const std::vector<std::int64_t>& heights : bands)
          for (const Executor* ex : {&one, &four}) {
            const Banded got = banded(land, heights, *ex);
            std::string band_rows;
            for (const std::int64_t h : heights) band_rows += std::to_string(h) + " ";
            const std::string where = std::string(c.name) + ", bands of " + band_rows + "rows, " +
                                      std::to_string(ex->threads()) + " threads, diagonals " +
                                      (diag ? "on" : "off") + "\n" + c.text;
            ASSERT_EQ(got.patches.size(), want.patches.size()) << where;
            for (std::size_t i = 0; i < want.patches.size(); ++i)
              ASSERT_EQ(got.patches[i], want.patches[i]) << where;
            EXPECT_EQ(got.classes, want.classes) << where;
            // The weighted edge behind Total Edge is summed side by side in
            // the walk order of each patch's cells: from its counts it is the
            // same but for the rounding of the walk's sums.
            ASSERT_EQ(got.edge_len.size(), want.edge_len.size()) << where;
            for (std::size_t j = 0; j < want.edge_len.size(); ++j) {
              if (o.bound_wght == 0.0f)
                EXPECT_EQ(got.edge_len[j], want.edge_len[j]) << where;
              else
                EXPECT_NEAR(got.edge_len[j], want.edge_len[j],
                            1e-5 * std::max(1.0f, want.edge_len[j]))
                    << where;
            }
            // Only fragments that reach the last row read are kept.
            EXPECT_LE(got.most_open, static_cast<std::size_t>(cols)) << where;
            ++compared;
          }
      }
  EXPECT_GT(compared, 1000);
}

// Two cells of one class that meet only at a corner, on either side of a
// seam: one patch with diagonals, two without.
TEST(BandFinder, ACornerAcrossASeamJoinsOnlyWithDiagonals) {
  const std::vector<Cell> grid = {1, 2,  //
                                  2, 1};
  for (const bool diag : {true, false}) {
    BandSettings s{2, {1, 2}, diag};
    std::vector<BandPatch> found;
    BandFinder finder(s, one_thread(), [&](BandPatch&& p) { found.push_back(std::move(p)); });
    finder.add_band(grid.data(), 1);
    finder.add_band(grid.data() + 2, 1);
    finder.finish();
    number_band_patches(found, s.classes);
    ASSERT_EQ(found.size(), diag ? 2u : 4u);
    EXPECT_EQ(found[0].cells, diag ? 2 : 1);
    EXPECT_EQ(found[0].corner_pairs, diag ? 1 : 0);
    EXPECT_EQ(found[0].first_row, 0);
    EXPECT_EQ(found[0].first_col, 0);
  }
}

// Landscapes past the in-memory grid's 32,767 rows or columns: class 1
// cut by a column of class 2 every 10,000 columns, in bands of 1,000 rows.
TEST(BandFinder, RowsAndColumnsPastTheGridsLimit) {
  struct Size {
    std::int64_t rows;
    std::int32_t cols;
  };
  const Executor four(4);
  for (const Size size : {Size{3, 70001}, Size{40000, 3}}) {
    std::vector<Cell> row(static_cast<std::size_t>(size.cols), 1);
    for (std::size_t c = 10000; c < row.size(); c += 10001) row[c] = 2;
    std::vector<BandPatch> found;
    BandFinder finder({size.cols, {1, 2}, true, 2}, four,
                      [&](BandPatch&& p) { found.push_back(std::move(p)); });
    for (std::int64_t r = 0; r < size.rows; r += 1000) {
      const std::int64_t n = std::min<std::int64_t>(1000, size.rows - r);
      std::vector<Cell> band;
      for (std::int64_t i = 0; i < n; ++i) band.insert(band.end(), row.begin(), row.end());
      finder.add_band(band.data(), n);
    }
    finder.finish();
    number_band_patches(found, std::vector<Cell>{1, 2});
    const std::size_t cuts = static_cast<std::size_t>(std::count(row.begin(), row.end(), 2));
    ASSERT_EQ(found.size(), 2 * cuts + 1);
    const BandPatch& last = found[cuts];  // the last patch of class 1
    EXPECT_EQ(last.first_row, 0);
    EXPECT_EQ(last.max_row, size.rows - 1);
    EXPECT_EQ(last.max_col, size.cols - 1);
    EXPECT_EQ(last.min_col, cuts == 0 ? 0 : 10001 * static_cast<std::int32_t>(cuts));
    EXPECT_EQ(last.cells, size.rows * (size.cols - last.min_col));
    EXPECT_EQ(last.sides, 2 * (size.cols - last.min_col) + 2 * size.rows);
  }
}

TEST(BandFinder, MorePatchesThan32BitIdsNumberEndTheRun) {
  std::vector<BandPatch> patches(3);
  try {
    number_band_patches(patches, std::vector<Cell>{0},
                        static_cast<std::uint32_t>(kMaxBandPatches - 2));
    FAIL() << "numbered";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "\nERROR! More than 4294967294 patches: patch IDs are 32-bit\n");
  }
  std::vector<BandPatch> two(2);
  number_band_patches(two, std::vector<Cell>{0}, static_cast<std::uint32_t>(kMaxBandPatches - 2));
  EXPECT_EQ(two.back().id, kMaxBandPatches);
}

}  // namespace
}  // namespace zelmora
