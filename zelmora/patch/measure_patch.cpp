#include "zelmora/patch/measure_patch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "zelmora/patch/core_area.h"
#include "zelmora/patch/patch_form.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/support/allocate.h"

namespace zelmora {

namespace {

// Opens the edge-cell record of patch p: its cells follow those of patch
// p - 1 in the class's lists.
PatchBoundary& open_boundary(ClassRun& run, std::int32_t p) {
  ClassEdges& e = run.class_edges;
  const auto index = static_cast<std::size_t>(p);
  if (e.patch_bounds.size() <= index)
    allocate_or_fail("\nERROR!  Cannot allocate space for patch structure\n",
                     [&] { e.patch_bounds.resize(index + 1); });
  PatchBoundary& b = e.patch_bounds[index];
  b = PatchBoundary{};
  if (p > 0) {
    const PatchBoundary& prev = e.patch_bounds[index - 1];
    b.first = prev.first + prev.count;
  }
  // A patch measured again replaces its cells (and those of later patches).
  const auto first = static_cast<std::size_t>(b.first);
  if (e.edge_x.size() > first) e.edge_x.resize(first);
  if (e.edge_y.size() > first) e.edge_y.resize(first);
  return b;
}

}  // namespace

float patch_fractal(std::int32_t n, std::int32_t sides, float perimeter, double area) {
  if (n == 1 && sides == 4) return 1.0f;
  const double denominator = std::log(area * 10000);
  // An area of exactly 1 m2 (cells under 1 m) has no fractal dimension; it
  // is reported as 1, the value of a patch too small to be anything but
  // Euclidean.
  if (denominator == 0.0) return 1.0f;
  const auto f = static_cast<float>(2 * std::log(0.25 * perimeter) / denominator);
  return std::isfinite(f) ? f : 1.0f;
}

namespace {

// What the walk over a patch's cells gathers besides the class sums.
struct PatchSides {
  std::int32_t sides = 0;       // cell sides facing anything but the patch
  std::int32_t edge_cells = 0;  // cells with at least one such side
  float boundary = 0.0f;        // bound_wght per side on the rim or facing background
};

// The patch's cells as find_patch left them, and where the walk writes.
struct PatchWalk {
  const Cell* grid;        // the landscape's codes
  Mark* marks;             // the marks, cells of the patch MARK_VISITED
  std::int16_t* xs;        // the patch's columns
  std::int16_t* ys;        // and rows (its edge cells moved to the front)
  PatchId* ids;            // the ID image to stamp, or null
  PatchId id;              // the patch's ID
  PatchBoundary* bounds;   // its edge-cell record with nn_on, or null
};

// Walks the n cells of the patch of class k: counts the sides by what lies
// beyond them into the class sums of e, counts the sides facing each class
// into edgetype (listing the entries it sets in e.scratch.touched), marks
// every cell MARK_EDGE or MARK_INNER, moves the edge cells to the front of
// the patch's list in their order, records them and their box (with bounds)
// and stamps the ID image (with ids).
PatchSides walk_patch_cells(const PatchWalk& w, std::int32_t n, int k, const RunParams& par,
                            const ClassTables& t, std::vector<std::int32_t>& edgetype,
                            ClassEdges& e) {
  const int rows = par.rows;
  const int cols = par.cols;
  const float bound_wght = par.bound_wght;
  const bool weights = par.use_weights;
  PatchBoundary* const bounds = w.bounds;

  // edgetype is all zero between patches: the entries a patch sets are
  // listed and cleared again when it is done.
  std::vector<std::int32_t>& touched = e.scratch.touched;
  touched.clear();
  // Sides facing the same code one after another (as along a neighbouring
  // patch) are counted in a register and added to edgetype together.
  int face_code = 0;
  std::int32_t face_count = 0;
  auto flush_faces = [&] {
    if (face_count == 0) return;
    const int m = t.slot_of(face_code);
    const std::int32_t n = face_count;
    face_count = 0;
    if (m < 0) return;  // outside the matrices: weight 0, no pair
    std::int32_t& count = edgetype[static_cast<std::size_t>(m)];
    if (count == 0) touched.push_back(m);
    count += n;
  };
  auto face = [&](int code) {
    if (code != face_code) {
      flush_faces();
      face_code = code;
    }
    ++face_count;
  };

  std::int32_t sides = 0;
  std::int32_t edge_cells = 0;
  float b = 0.0f;
  // The class's sums and the patch's box stay in locals through the loop
  // (the same additions in the same order), stored back after it.
  auto edge_len = e.edge_len;
  std::vector<std::uint32_t>* const log = e.len_log;
  // Adds 1 (kind 0) or bound_wght (kind 1) to edge_len, or lists it.
  auto add_len = [&](std::uint32_t kind) {
    if (log == nullptr) {
      edge_len += kind == 0 ? 1.0f : bound_wght;
      return;
    }
    if (!log->empty() && (log->back() & 1u) == kind)
      log->back() += 2;
    else
      log->push_back(2u | kind);
  };
  // The whole side counts are counted here and added to the class's sums
  // once: sums of whole counts come out the same in any grouping.
  std::int32_t edge_inner = 0;
  std::int32_t edge_adj = 0;
  int min_col = bounds != nullptr ? bounds->min_col : 0;
  int min_row = bounds != nullptr ? bounds->min_row : 0;
  int max_col = bounds != nullptr ? bounds->max_col : 0;
  int max_row = bounds != nullptr ? bounds->max_row : 0;
  const Cell* const grid = w.grid;
  Mark* const marks = w.marks;
  std::int16_t* const xs = w.xs;
  std::int16_t* const ys = w.ys;
  PatchId* const ids = w.ids;
  // The list follows the fill, which walks across rows as often as along
  // them: the codes, marks and IDs of the cell a few entries on are fetched
  // ahead.
  constexpr std::int32_t ahead = 32;
  for (std::int32_t i = 0; i < n; ++i) {
    if (i + ahead < n) {
      const int ny = ys[i + ahead];
      const std::size_t next = cell_index(cols, ny, xs[i + ahead]);
      const auto width = static_cast<std::size_t>(cols);
      __builtin_prefetch(grid + next);
      __builtin_prefetch(grid + (ny > 0 ? next - width : next));
      __builtin_prefetch(grid + (ny < rows - 1 ? next + width : next));
      __builtin_prefetch(marks + next, 1);
      if (ids != nullptr) __builtin_prefetch(ids + next, 1);
    }
    const int x = xs[i];
    const int y = ys[i];
    const std::size_t at = cell_index(cols, y, x);
    // Cells off the grid's rim need no bounds test.
    const bool inner = x > 0 && y > 0 && x < cols - 1 && y < rows - 1;
    bool edge = false;
    for (int d = 0; d < 4; ++d) {
      const int nx = x + neighbour_offsets[d].dx;
      const int ny = y + neighbour_offsets[d].dy;
      if (!inner && (nx < 0 || ny < 0 || nx >= cols || ny >= rows)) {
        ++sides;
        add_len(1);
        if (weights) b += bound_wght;
        edge = true;
        continue;
      }
      const Cell v = grid[cell_index(cols, ny, nx)];
      // A side cell of the class is a cell of this patch.
      if (v == k) continue;
      ++sides;
      edge = true;
      if (v >= 0) {
        add_len(0);
        edge_inner += 1;
        edge_adj += 1;
        face(v);
      } else if (v == EXTERIOR_BG || v == INTERIOR_BG) {
        add_len(1);
        if (weights) b += bound_wght;
      } else if (v > INTERIOR_BG) {
        if (-v != k) {
          add_len(0);
          edge_adj += 1;
        }
        face(-v);
      }
    }
    Mark& cell = marks[at];
    // Written at edge_cells, never past the entry just read.
    xs[edge_cells] = static_cast<std::int16_t>(x);
    ys[edge_cells] = static_cast<std::int16_t>(y);
    if (edge) {
      ++edge_cells;
      cell = MARK_EDGE;
      if (bounds != nullptr) {
        allocate_or_fail("\nERROR Failed to allocate memory for patch boundary\n", [&] {
          e.edge_x.push_back(static_cast<std::int16_t>(x));
          e.edge_y.push_back(static_cast<std::int16_t>(y));
        });
        min_col = std::min(min_col, x);
        min_row = std::min(min_row, y);
        max_col = std::max(max_col, x);
        max_row = std::max(max_row, y);
      }
    } else {
      cell = MARK_INNER;
    }
    if (ids != nullptr) ids[at] = w.id;
  }
  flush_faces();
  e.faces_all = WideSum::of_count(e.faces_all.exact() + sides);
  e.edge_len = edge_len;
  e.edge_inner = WideSum::of_count(e.edge_inner.exact() + edge_inner);
  e.edge_adj = WideSum::of_count(e.edge_adj.exact() + edge_adj);
  if (bounds != nullptr) {
    bounds->min_col = min_col;
    bounds->min_row = min_row;
    bounds->max_col = max_col;
    bounds->max_row = max_row;
    bounds->count = edge_cells;
  }
  return {sides, edge_cells, b};
}

// Area (ha), perimeter (m), shape and fractal of patch pi from its n cells
// and sides.
void form_patch_shape(PatchValues& a, std::size_t pi, std::int32_t n, std::int32_t sides,
                      float cellsize) {
  a.area[pi] = static_cast<double>(static_cast<long double>(n) * cellsize * cellsize *
                                   static_cast<long double>(0.0001));
  a.perimeter[pi] = static_cast<float>(sides) * cellsize;
  a.shape[pi] = static_cast<float>(0.25 * sides / std::sqrt(static_cast<double>(n)));
  a.fractal[pi] = patch_fractal(n, sides, a.perimeter[pi], a.area[pi]);
}

// Adds the patch's sides facing each class (edgetype, at the entries listed
// in touched) to class k's row of the pair edges (edge_row) and clears them; returns
// their contrast-weighted sum (without weights, 0). The codes go in
// ascending order, the order of the contrast sum.
float apply_pair_edges(const ClassTables& t, std::vector<std::int32_t>& touched,
                       std::vector<std::int32_t>& edgetype, std::vector<std::int32_t>& edge_row,
                       int k, bool weights) {
  const int msize = t.side();
  std::sort(touched.begin(), touched.end());
  float c = 0.0f;
  const int row = t.slot_of(k);
  const bool row_ok = row >= 0;
  for (const std::int32_t m : touched) {
    std::int32_t& count = edgetype[static_cast<std::size_t>(m)];
    if (row_ok) {
      if (weights) c += matrix_get(t.contrast, msize, row, m) * static_cast<float>(count);
      std::int32_t& pair = edge_row[static_cast<std::size_t>(m)];
      pair = m == row ? 0 : pair + count;
    }
    count = 0;
  }
  return c;
}

}  // namespace

void measure_patch(ClassRun& run, std::int32_t n, int k, std::int32_t p) {
  const RunParams& par = run.params;
  PatchValues& a = run.values;
  ClassScratch& s_ = run.scratch;
  ClassEdges& e = run.class_edges;
  const auto pi = static_cast<std::size_t>(p);
  // The form figures read every cell of the list, which the walk leaves
  // holding the edge cells only.
  std::int64_t corner_pairs = -1;
  if (par.pattern_on)
    corner_pairs = measure_patch_form(
        a, s_, pi, n, {codes_of(run.grid), par.rows, par.cols, k, par.diag_on, par.cellsize},
        e.scratch.form);

  const PatchWalk walk{codes_of(run.grid),
                       marks_of(run.grid),
                       s_.stackx.data(),
                       s_.stacky.data(),
                       par.id_mode == IdMode::write ? id_target(run.grid) : nullptr,
                       a.patchid[pi],
                       par.nn_on ? &open_boundary(run, p) : nullptr};
  const PatchSides s = walk_patch_cells(walk, n, k, par, run.tables, s_.edgetype, e);
  a.ext_npts[pi] = s.edge_cells;
  if (par.pattern_on) {
    a.patch_sides[pi] = s.sides;
    if (corner_pairs >= 0) finish_patch_form(a, pi, n, s.sides, corner_pairs);
  }

  core_layers(run, n, s.edge_cells, p);

  form_patch_shape(a, pi, n, s.sides, par.cellsize);
  e.class_area_sum += a.area[pi];

  const float c =
      apply_pair_edges(run.tables, e.scratch.touched, s_.edgetype, a.edge_row, k, par.use_weights);
  if (par.use_weights) a.edge_contrast[pi] = (c + s.boundary) * par.cellsize;
}

}  // namespace zelmora
