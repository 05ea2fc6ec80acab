#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "zelmora/driver/run_driver.h"
#include "zelmora/patch/class_parts.h"
#include "zelmora/tests/patch_stage_fixture.h"

namespace zelmora {
namespace {

using test::Landscape;
using test::Options;

// Patches of class 1 surrounded by class 2, 30 m cells: every side faces
// another class, and the edge cells lie on the rim of their bounding box.
TEST(MeasurePatch, PatchesInsideTheLandscape) {
  struct Case {
    const char* name;
    const char* grid;
    double area;         // ha
    float perimeter;     // m
    std::int32_t sides;  // sides facing class 2, the class sums and edge(1, 2)
    std::int32_t edge_cells;
    PatchBoundary box;  // min_col, min_row, max_col, max_row
  };
  const Case cases[] = {
      {"one cell", "2 2 2\n2 1 2\n2 2 2", 0.01, 40.0f, 4, 1, {1, 1, 1, 1}},
      {"square of nine cells",
       "2 2 2 2 2\n2 1 1 1 2\n2 1 1 1 2\n2 1 1 1 2\n2 2 2 2 2",
       0.09,
       120.0f,
       12,
       8,
       {1, 1, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Landscape l(c.grid);
    ASSERT_EQ(l.measure_class(1), 1);
    const PatchValues& a = l.stage.values;
    const ClassEdges& e = l.stage.class_edges;
    EXPECT_DOUBLE_EQ(a.area[0], c.area);
    EXPECT_FLOAT_EQ(a.perimeter[0], c.perimeter);
    EXPECT_EQ(a.shape[0], 1.0f);
    // A square is Euclidean: 2 ln(30) / ln(900) = 1.
    EXPECT_NEAR(a.fractal[0], 1.0f, 1e-6);
    EXPECT_EQ(a.ext_npts[0], c.edge_cells);
    const auto sides = static_cast<float>(c.sides);
    EXPECT_EQ(e.faces_all, sides);
    EXPECT_EQ(e.edge_len, sides);
    EXPECT_EQ(e.edge_inner, sides);
    EXPECT_EQ(e.edge_adj, sides);
    EXPECT_EQ(l.edge(1, 2), c.sides);
    EXPECT_EQ(l.edge(1, 1), 0);
    // The edge cells are the records of the distance search; inner cells
    // (the square's centre) are not listed.
    ASSERT_EQ(e.patch_bounds.size(), 1u);
    const PatchBoundary& b = e.patch_bounds[0];
    EXPECT_EQ(b.min_col, c.box.min_col);
    EXPECT_EQ(b.min_row, c.box.min_row);
    EXPECT_EQ(b.max_col, c.box.max_col);
    EXPECT_EQ(b.max_row, c.box.max_row);
    ASSERT_EQ(e.edge_cols(0).size(), static_cast<std::size_t>(c.edge_cells));
    for (std::size_t i = 0; i < e.edge_cols(0).size(); ++i) {
      const int x = e.edge_cols(0)[i];
      const int y = e.edge_rows(0)[i];
      EXPECT_TRUE(x == b.min_col || x == b.max_col || y == b.min_row || y == b.max_row)
          << x << "," << y;
    }
  }
}

// Sides on the grid edge count in the perimeter and faces_all, but only
// bound_wght of each goes to the edge length; 32-bit sums in list order.
TEST(MeasurePatch, SidesOnTheGridEdgeWeighBoundWght) {
  for (const float bw : {0.0f, 1.0f, 0.3f}) {
    Options o;
    o.bound_wght = bw;
    Landscape l("1 1\n1 1", o);
    ASSERT_EQ(l.measure_class(1), 1);
    float expected = 0.0f;
    for (int i = 0; i < 8; ++i) expected += bw;
    EXPECT_EQ(l.stage.class_edges.edge_len, expected) << bw;
    EXPECT_EQ(l.stage.class_edges.faces_all, 8.0f);
    EXPECT_EQ(l.stage.class_edges.edge_inner, 0.0f);
    EXPECT_FLOAT_EQ(l.stage.values.perimeter[0], 80.0f);
  }
}

TEST(MeasurePatch, BackgroundSidesWeighBoundWghtInEdgeContrast) {
  Landscape l("-990 1 -999", Options{.bound_wght = 0.5f, .weights = "1 2 0.5\n"});
  ASSERT_EQ(l.measure_class(1), 1);
  // Four sides, all boundary or background: 4 x 0.5 x 10 m.
  EXPECT_EQ(l.stage.class_edges.edge_len, 2.0f);
  EXPECT_FLOAT_EQ(l.stage.values.edge_contrast[0], 20.0f);
}

// West: a border cell of the patch's own class; east: one of class 2.
TEST(MeasurePatch, SidesFacingBorderCells) {
  Landscape l("-1 1 -2\n2 2 2", Options{.weights = "1 2 0.5\n1 1 0.25\n"});
  ASSERT_EQ(l.measure_class(1), 1);
  const ClassEdges& e = l.stage.class_edges;
  EXPECT_FLOAT_EQ(l.stage.values.perimeter[0], 40.0f);
  // Of the patch's four sides only those facing class 2 (border east,
  // landscape south) are edge; the border pass then adds the side between
  // the class-1 border cell and the class-2 cell below it.
  EXPECT_EQ(e.faces_all, 4.0f + 1.0f);
  EXPECT_EQ(e.edge_len, 2.0f + 1.0f);
  EXPECT_EQ(e.edge_adj, 2.0f + 1.0f);
  EXPECT_EQ(e.edge_inner, 1.0f);
  EXPECT_EQ(l.edge(1, 1), 0);
  EXPECT_EQ(l.edge(1, 2), 2 + 1);
  // The own-class border side still carries the pair's weight.
  EXPECT_FLOAT_EQ(l.stage.values.edge_contrast[0], (0.5f * 2 + 0.25f) * 10.0f);
}

TEST(MeasurePatch, EdgeContrastIsZeroWhenEveryNeighbourWeighsZero) {
  Landscape l("2 2 2\n2 1 2\n2 2 2", Options{.weights = "1 3 0.9\n2 3 0\n"});
  l.measure_class(1);
  EXPECT_EQ(l.stage.values.edge_contrast[0], 0.0f);
}

TEST(MeasurePatch, MarksEdgeAndInnerCellsAndWritesIds) {
  Options o;
  o.edge_cells = 5;
  o.id_mode = IdMode::write;
  Landscape l("1 1 1\n1 1 1\n1 1 1\n2 2 2", o);
  ASSERT_EQ(l.measure_class(1), 1);
  // No core (edge depth 5): every cell of the patch is left MARK_EDGE, the
  // codes stay.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(l.mark(r, c), MARK_EDGE);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(l.mark(3, c), UNMARKED);
  EXPECT_EQ(l.at(1, 1), 1);
  EXPECT_EQ(l.at(3, 0), 2);
  EXPECT_EQ(l.stage.values.ext_npts[0], 8);
  EXPECT_EQ(cell_get(l.run.grid.id_map, 3, 1, 1), 1);
  EXPECT_EQ(cell_get(l.run.grid.id_map, 3, 3, 1), 0);
}

// The class's patches follow one another in the edge-cell lists; the pair
// counts of a class's row add up to edge_adj.
TEST(MeasurePatch, EdgeCellListsAndPairCountsOverSeveralPatches) {
  Options o;
  o.diag_on = false;
  Landscape l("1 2 1 1\n2 2 3 1\n1 3 3 3", o);
  ASSERT_EQ(l.measure_class(1), 3);
  const ClassEdges& e = l.stage.class_edges;
  ASSERT_EQ(e.patch_bounds.size(), 3u);
  EXPECT_EQ(e.patch_bounds[0].count, 1);
  EXPECT_EQ(e.patch_bounds[1].first, 1);
  EXPECT_EQ(e.patch_bounds[1].count, 3);
  EXPECT_EQ(e.patch_bounds[2].first, 4);
  EXPECT_EQ(e.edge_cols(2)[0], 0);
  EXPECT_EQ(e.edge_rows(2)[0], 2);
  EXPECT_EQ(static_cast<float>(l.edge(1, 2) + l.edge(1, 3)), e.edge_adj);
  EXPECT_EQ(l.edge(1, 2), 4);
  EXPECT_EQ(l.edge(1, 3), 4);
}

TEST(MeasurePatch, FractalOfAnAreaOfOneSquareMetreIsOne) {
  // Four cells of 0.5 m make 1 m2, and ln 1 = 0.
  Options o;
  o.cellsize = 0.5f;
  Landscape l("1 1\n1 1\n2 2", o);
  l.measure_class(1);
  EXPECT_EQ(l.stage.values.fractal[0], 1.0f);
  EXPECT_EQ(patch_fractal(4, 8, 4.0f, 0.0001), 1.0f);
  EXPECT_TRUE(std::isfinite(patch_fractal(2, 6, 3.0f, 0.00005)));
}

// The literal per-patch edge count, with edgetype cleared whole for
// every patch and the contrast summed over every code in ascending order,
// on matrices over the whole code range (contrast: the weights by code).
struct LiteralSums {
  float faces_all = 0, edge_len = 0, edge_inner = 0, edge_adj = 0;
  std::vector<std::int32_t> edge;
  std::vector<float> contrast;
};
float literal_patch(const ClassRun& run, std::vector<Cell> image, std::int32_t n, int k,
                    LiteralSums& s) {
  const RunParams& par = run.params;
  const ClassTables& t = run.tables;
  const int rows = par.rows, cols = par.cols, mmin = t.matrix_min, msize = t.matrix_size;
  std::vector<std::int32_t> edgetype(static_cast<std::size_t>(msize), 0);
  std::int32_t sides = 0;
  float b = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const int x = run.scratch.stackx[i], y = run.scratch.stacky[i];
    bool edge = false;
    for (int d = 0; d < 4; ++d) {
      const int nx = x + neighbour_offsets[d].dx, ny = y + neighbour_offsets[d].dy;
      if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) {
        ++sides, s.faces_all += 1, s.edge_len += par.bound_wght, b += par.bound_wght, edge = true;
        continue;
      }
      const Cell v = image[cell_index(cols, ny, nx)];
      if (v == k || v == VISITED || v == INNER_MARK || v == EDGE_MARK) continue;
      ++sides, s.faces_all += 1, edge = true;
      if (v >= 0) {
        s.edge_len += 1, s.edge_inner += 1, s.edge_adj += 1, ++edgetype[v - mmin];
      } else if (v == EXTERIOR_BG || v == INTERIOR_BG) {
        s.edge_len += par.bound_wght, b += par.bound_wght;
      } else if (v > -990) {
        if (-v != k) s.edge_len += 1, s.edge_adj += 1;
        ++edgetype[-v - mmin];
      }
    }
    image[cell_index(cols, y, x)] = edge ? EDGE_MARK : INNER_MARK;
  }
  float c = 0;
  for (int m = 0; m < msize; ++m) {
    if (edgetype[m] <= 0) continue;
    c += s.contrast[static_cast<std::size_t>((k - mmin) * msize + m)] * edgetype[m];
    std::int32_t& e = s.edge[static_cast<std::size_t>((k - mmin) * msize + m)];
    e = m + mmin == k ? 0 : e + edgetype[m];
  }
  return (c + b) * par.cellsize;
}

// Class k's row of the edge matrix spread over the whole code range, as the
// literal pass keeps it, and the literal pass's row.
std::vector<std::int32_t> by_code(const ClassRun& run, int k) {
  const ClassTables& t = run.tables;
  const int n = t.matrix_size;
  std::vector<std::int32_t> row(static_cast<std::size_t>(n), 0);
  if (t.slot_of(k) < 0) return row;
  for (int b = 0; b < n; ++b) {
    const int j = t.slot_of(b + t.matrix_min);
    if (j >= 0) row[static_cast<std::size_t>(b)] = run.values.edge_row[static_cast<std::size_t>(j)];
  }
  return row;
}
std::vector<std::int32_t> literal_row(const LiteralSums& s, const ClassTables& t, int k) {
  const auto n = static_cast<std::size_t>(t.matrix_size);
  const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k - t.matrix_min) * n);
  return {s.edge.begin() + at, s.edge.begin() + at + static_cast<std::ptrdiff_t>(n)};
}

TEST(MeasurePatch, SameSumsAsTheLiteralPassOnRandomLandscapes) {
  std::mt19937 rng(7);
  auto weight = [&] { return static_cast<float>(rng() % 1000) / 999.0f; };
  for (int round = 0; round < 40; ++round) {
    const int rows = 3 + static_cast<int>(rng() % 25), cols = 3 + static_cast<int>(rng() % 25);
    std::string text;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        const unsigned r = rng() % 20;
        const int v = r < 12   ? static_cast<int>(r % 5)
                      : r < 16 ? -1 - static_cast<int>(r % 5)
                      : r < 18 ? -990
                               : -999;
        text += std::to_string(v) + " ";
      }
      text += "\n";
    }
    std::string weights;
    std::vector<float> full(36, 0.0f);  // by code 0 .. 5
    for (int a = 0; a <= 5; ++a)
      for (int b = a; b <= 5; ++b) {
        const std::string w = std::to_string(weight());
        weights += std::to_string(a) + "," + std::to_string(b) + " " + w + "\n";
        full[static_cast<std::size_t>(a * 6 + b)] = full[static_cast<std::size_t>(b * 6 + a)] =
            std::stof(w);
      }
    Options o;
    o.bound_wght = weight();
    o.diag_on = rng() % 2 == 0;
    o.weights = weights;
    Landscape l(text, o);
    RunState& run = l.run;
    ClassRun& stage = l.stage;
    LiteralSums want;
    ASSERT_EQ(run.tables.matrix_size, 6);
    want.edge.assign(36, 0);
    want.contrast = full;
    for (int k = 0; k <= 4; ++k) {
      stage.class_edges = ClassEdges{};
      stage.values.edge_row.assign(static_cast<std::size_t>(run.tables.side()), 0);
      want.faces_all = want.edge_len = want.edge_inner = want.edge_adj = 0;
      clear_marks(run.grid);
      std::int32_t p = 0;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
          if (cell_get(run.grid.image, cols, y, x) != k) continue;
          if (l.mark(y, x) != UNMARKED) continue;
          const std::int32_t n = find_patch(stage, x, y, k);
          const float contrast = literal_patch(stage, l.marked_grid(), n, k, want);
          measure_patch(stage, n, k, p);
          const ClassEdges& e = stage.class_edges;
          ASSERT_EQ(stage.values.edge_contrast[static_cast<std::size_t>(p)], contrast) << round;
          ASSERT_EQ(e.faces_all, want.faces_all);
          ASSERT_EQ(e.edge_len, want.edge_len);
          ASSERT_EQ(e.edge_inner, want.edge_inner);
          ASSERT_EQ(e.edge_adj, want.edge_adj);
          ASSERT_EQ(by_code(stage, k), literal_row(want, run.tables, k));
          ++p;
        }
      }
    }
  }
}

// A large class may be measured in parts on spare threads; on random
// landscapes every result equals that of one walk over the class.
TEST(MeasurePatch, MeasuringInPartsGivesTheResultsOfOneWalk) {
  std::mt19937 rng(11);
  int parted_classes = 0;
  for (int round = 0; round < 40; ++round) {
    const int rows = 3 + static_cast<int>(rng() % 40), cols = 3 + static_cast<int>(rng() % 40);
    std::string text;
    std::vector<int> cells;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const unsigned r = rng() % 24;
        int v = r < 14 ? static_cast<int>(r % 4) : r < 19 ? -1 - static_cast<int>(r % 4) : -990;
        // Runs and copies of the row above: patches of many shapes.
        if (x > 0 && rng() % 2 == 0) v = cells.back();
        if (y > 0 && rng() % 3 == 0) v = cells[cells.size() - static_cast<std::size_t>(cols)];
        cells.push_back(v);
      }
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) text += std::to_string(cells[y * cols + x]) + " ";
      text += "\n";
    }
    Options o;
    o.bound_wght = static_cast<float>(rng() % 1000) / 999.0f;
    o.diag_on = rng() % 2 == 0;
    o.edge_cells = static_cast<std::int16_t>(rng() % 4);
    o.id_mode = IdMode::write;
    for (int a = 0; a <= 4; ++a)
      for (int b = a; b <= 4; ++b)
        o.weights += std::to_string(a) + "," + std::to_string(b) + " " +
                     std::to_string(static_cast<float>(rng() % 1000) / 999.0f) + "\n";
    Landscape whole(text, o), parted(text, o);
    const Executor executor(4);
    SpareThreads spare;
    spare.executor = &executor;
    spare.part_cells = 1 + static_cast<std::int64_t>(rng() % 20);
    parted.stage.spare = &spare;
    for (const int k : whole.run.prescan.patchtype) {
      spare.count = 1 + static_cast<int>(rng() % 5);
      const int lent = spare.count;
      whole.stage.numbering.patch_id = parted.stage.numbering.patch_id = 7;
      scan_class(whole.stage, k);
      scan_class(parted.stage, k);
      EXPECT_EQ(spare.count, lent);  // every thread given back
      if (parted.run.params.has_border) {
        border_edges(whole.stage, k);
        border_edges(parted.stage, k);
      }
      const std::int32_t n = whole.stage.numbering.npatch;
      ASSERT_EQ(parted.stage.numbering.npatch, n) << text;
      EXPECT_EQ(parted.stage.numbering.patch_id, whole.stage.numbering.patch_id);
      EXPECT_EQ(parted.stage.numbering.largest_id, whole.stage.numbering.largest_id);
      const PatchValues& a = whole.stage.values;
      const PatchValues& b = parted.stage.values;
      for (std::int32_t p = 0; p < n; ++p) {
        const auto i = static_cast<std::size_t>(p);
        ASSERT_EQ(a.patchid[i], b.patchid[i]);
        ASSERT_EQ(a.area[i], b.area[i]);
        ASSERT_EQ(a.perimeter[i], b.perimeter[i]);
        ASSERT_EQ(a.shape[i], b.shape[i]);
        ASSERT_EQ(a.fractal[i], b.fractal[i]);
        ASSERT_EQ(a.ext_npts[i], b.ext_npts[i]);
        ASSERT_EQ(a.core_area[i], b.core_area[i]);
        ASSERT_EQ(a.core_area_index[i], b.core_area_index[i]);
        ASSERT_EQ(a.core_area_patches[i], b.core_area_patches[i]);
        ASSERT_EQ(a.edge_contrast[i], b.edge_contrast[i]) << text;
      }
      const ClassEdges& e = whole.stage.class_edges;
      const ClassEdges& f = parted.stage.class_edges;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(e.faces_all.value()),
                std::bit_cast<std::uint32_t>(f.faces_all.value()));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(e.edge_len.value()),
                std::bit_cast<std::uint32_t>(f.edge_len.value()));
      ASSERT_EQ(e.edge_inner, f.edge_inner);
      ASSERT_EQ(e.edge_adj, f.edge_adj);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(e.class_area_sum),
                std::bit_cast<std::uint64_t>(f.class_area_sum));
      ASSERT_EQ(e.border_contrast, f.border_contrast);
      ASSERT_EQ(e.edge_x, f.edge_x);
      ASSERT_EQ(e.edge_y, f.edge_y);
      ASSERT_EQ(e.patch_bounds.size(), f.patch_bounds.size());
      for (std::size_t i = 0; i < e.patch_bounds.size(); ++i) {
        ASSERT_EQ(e.patch_bounds[i].first, f.patch_bounds[i].first);
        ASSERT_EQ(e.patch_bounds[i].count, f.patch_bounds[i].count);
        ASSERT_EQ(e.patch_bounds[i].min_col, f.patch_bounds[i].min_col);
        ASSERT_EQ(e.patch_bounds[i].max_row, f.patch_bounds[i].max_row);
      }
      ASSERT_EQ(a.edge_row, b.edge_row);
    }
    ASSERT_EQ(whole.run.grid.marks, parted.run.grid.marks);
    ASSERT_EQ(whole.run.grid.id_map, parted.run.grid.id_map);
    parted_classes += spare.classes_parted;
  }
  EXPECT_GT(parted_classes, 40);
}

TEST(BorderEdges, BorderCellsAddTheirSidesTowardOtherClasses) {
  // Border cells of class 2 next to class 1 and to interior background.
  Landscape l("1 -2 -990\n2 -2 -999", Options{.bound_wght = 0.5f, .weights = "1 2 0.25\n"});
  ASSERT_EQ(l.measure_class(2), 1);
  const ClassEdges& e = l.stage.class_edges;
  // The patch: one cell (1,0): N class 1, E own border, S and W grid edge.
  // The border pass: (0,1) W class 1, E interior background; (1,1) W is
  // class 2 itself, E exterior background.
  EXPECT_EQ(e.faces_all, 4.0f + 2.0f);
  EXPECT_EQ(e.edge_len, (1.0f + 0.5f + 0.5f) + (1.0f + 0.5f));
  EXPECT_EQ(e.edge_adj, 2.0f);
  EXPECT_EQ(l.edge(2, 1), 2);
  EXPECT_FLOAT_EQ(e.border_contrast, (0.25f + 0.5f) * 10.0f);
}

TEST(BorderEdges, ClassZeroHasNoBorderCells) {
  Landscape l("0 1 -1\n0 0 1");
  ASSERT_EQ(l.measure_class(0), 1);
  const float faces = l.stage.class_edges.faces_all;
  border_edges(l.stage, 0);
  EXPECT_EQ(l.stage.class_edges.faces_all, faces);
  EXPECT_EQ(l.edge(0, 1), 3);
}

}  // namespace
}  // namespace zelmora
