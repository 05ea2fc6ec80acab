#include "zelmora/window/window_landscape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "zelmora/grid/landscape.h"
#include "zelmora/indices/boundary_pass.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/verify_background.h"

namespace zelmora {

WindowShapeCells window_cells(double radius_m, float cellsize, bool circle, int limit) {
  WindowShapeCells w;
  // The preparation refuses other cell sizes; until then there is no window.
  const bool sized = cellsize > 0.0f && std::isfinite(cellsize) && std::isfinite(radius_m);
  const double cells = sized ? std::floor(radius_m / static_cast<double>(cellsize)) : 0.0;
  // A window wider than any raster is clipped to the raster anyway.
  w.radius =
      static_cast<int>(std::clamp(cells, 0.0, static_cast<double>(std::clamp(limit, 0, 32767))));
  w.circle = circle;
  w.half.assign(static_cast<std::size_t>(2 * w.radius + 1), w.radius);
  if (!circle) return w;
  // Centre distances in metres: (dr * size)^2 + (dc * size)^2 <= R^2. The
  // half width shrinks away from the centre row, so each row starts from
  // the one nearer the centre.
  const double size = cellsize;
  const double r2 = radius_m * radius_m;
  int h = w.radius;
  for (int d = 0; d <= w.radius; ++d) {
    const double y = d * size;
    while (h > 0) {
      const double x = h * size;
      if (x * x + y * y <= r2) break;
      --h;
    }
    w.half[static_cast<std::size_t>(w.radius + d)] = h;
    w.half[static_cast<std::size_t>(w.radius - d)] = h;
  }
  return w;
}

namespace {

// The pre-scan's results for a window's box: the classes and codes present
// and the range of the class-pair matrices. The array sizes are bounds of
// the box (the whole box for a fill list, its class cells for the patch
// arrays) rather than the largest patch and the most patches of a class:
// they size the working arrays only.
void prescan(RunState& w, int max_abs) {
  const std::vector<Cell>& image = w.grid.image;
  std::vector<std::uint8_t> is_class(static_cast<std::size_t>(max_abs) + 1, 0);
  std::vector<std::uint8_t> is_code(static_cast<std::size_t>(max_abs) + 1, 0);
  for (const Cell v : image) {
    if (v >= 0) {
      is_class[static_cast<std::size_t>(v)] = 1;
      is_code[static_cast<std::size_t>(v)] = 1;
    } else if (v > INTERIOR_BG) {
      is_code[static_cast<std::size_t>(-v)] = 1;
    }
  }
  const auto cells = static_cast<std::int32_t>(w.grid.landscape_cells);
  w.prescan.max_patch_size = static_cast<std::int32_t>(image.size());
  w.prescan.max_patches = cells;
  w.prescan.total_patches = cells;
  w.prescan.num_classes = 0;
  w.prescan.num_codes = 0;
  w.prescan.lowest_code = 0;
  w.prescan.highest_code = 0;
  w.prescan.patchtype.clear();
  // Without the run's list of where patches start: the class loop scans.
  w.prescan.patch_first.clear();
  w.prescan.border_first.clear();
  bool any_code = false;
  for (int c = 0; c <= max_abs; ++c) {
    if (is_class[static_cast<std::size_t>(c)]) {
      ++w.prescan.num_classes;
      w.prescan.patchtype.push_back(static_cast<std::int16_t>(c));
    }
    if (is_code[static_cast<std::size_t>(c)]) {
      ++w.prescan.num_codes;
      if (!any_code) w.prescan.lowest_code = c;
      w.prescan.highest_code = c;
      any_code = true;
    }
  }
  if (!w.params.use_weights) {
    w.tables.matrix_min = w.prescan.lowest_code;
    w.tables.matrix_max = w.prescan.highest_code;
    w.tables.matrix_size = w.prescan.highest_code - w.prescan.lowest_code + 1;
  }
}

}  // namespace

WindowLandscape::WindowLandscape(const WindowSource& source, std::FILE* out, bool neighbours,
                                 std::vector<int> class_codes, bool pattern)
    : source_(source), class_codes_(std::move(class_codes)), class_rows_(class_codes_.size()) {
  run_.out = out;
  run_.params = *source.params;
  // Only the landscape row is wanted: no patch or class report, no ID image.
  run_.params.patch_out = false;
  run_.params.class_out = false;
  run_.params.id_mode = IdMode::none;
  run_.params.use_names = false;
  // The CSV tables' pattern sums, for the surfaces of their figures.
  run_.params.pattern_on = pattern;
  if (!neighbours) {
    run_.params.nn_on = false;
    run_.params.prox_on = false;
  }
  if (run_.params.use_weights) run_.tables = *source.tables;
  int top = 0;
  for (const Cell v : *source.codes)
    if (v >= 0 || v > INTERIOR_BG) top = std::max(top, std::abs(static_cast<int>(v)));
  seen_.assign(static_cast<std::size_t>(top) + 1, 0);
  map_.assign(seen_.size(), 0);
}

bool WindowLandscape::map_codes() {
  // The codes of the window (classes and the classes of border cells) are
  // renumbered in their order, 0 staying 0 and every other code from 1 on
  // (a border cell of a class numbered 0 would read as a class cell). The
  // stages compare codes, order them and index pair matrices by them, so the
  // figures stay; the matrices shrink to the window's codes. With more codes
  // than stay clear of the mark values they keep their numbers.
  present_.clear();
  for (std::size_t c = 0; c < seen_.size(); ++c)
    if (seen_[c]) {
      present_.push_back(static_cast<int>(c));
      seen_[c] = 0;
    }
  const bool mapped = present_.size() < 700;
  const int base = !present_.empty() && present_.front() == 0 ? 0 : 1;
  for (std::size_t i = 0; i < present_.size(); ++i)
    map_[static_cast<std::size_t>(present_[i])] =
        static_cast<Cell>(mapped ? static_cast<int>(i) + base : present_[i]);
  return mapped;
}

void WindowLandscape::map_weights(bool mapped) {
  const ClassTables& from = *source_.tables;
  ClassTables& t = run_.tables;
  if (!mapped) {
    t = from;
    return;
  }
  const int size = present_.empty() ? 1 : map_[static_cast<std::size_t>(present_.back())] + 1;
  t.matrix_min = 0;
  t.matrix_max = size - 1;
  t.matrix_size = size;
  // The window's matrices number its codes in full; the run's are numbered
  // by the codes its image holds, which include every code of the window.
  t.slot.clear();
  t.pair_side = size;
  t.contrast.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0.0f);
  for (const int a : present_)
    for (const int b : present_)
      matrix_set(t.contrast, size, map_[static_cast<std::size_t>(a)],
                 map_[static_cast<std::size_t>(b)],
                 matrix_get(from.contrast, from.side(), from.slot_of(a), from.slot_of(b)));
}

void WindowLandscape::measure_classes() {
  RunState& w = run_;
  DriverState& d = w.driver;
  // The window's numbers of the classes whose rows are kept, -1 for a class
  // without a cell in the window.
  std::vector<int> wanted(class_codes_.size(), -1);
  for (std::size_t i = 0; i < class_codes_.size(); ++i) {
    class_rows_[i].clear();
    const int c = class_codes_[i];
    if (std::binary_search(present_.begin(), present_.end(), c))
      wanted[i] = map_[static_cast<std::size_t>(c)];
  }
  ClassRun cr(w.params, w.tables, w.prescan, ClassGrid{w.grid.image.data(), w.grid.marks.data()});
  // The record's scratch and patch values, sized for the window, lent to
  // the class record for the loop.
  std::swap(cr.scratch, w.scratch);
  std::swap(cr.values, w.values);
  const int side = w.tables.side();
  for (std::int32_t j = 0; j < w.prescan.num_classes; ++j) {
    const int k = w.prescan.patchtype[static_cast<std::size_t>(j)];
    cr.numbering = {d.patch_id, d.largest_id, 0};
    class_stage(cr, k);
    // The class's figures from its patch values, edge row and sums.
    const int slot = w.tables.slot_of(k);
    if (slot >= 0 && cr.values.edge_row.size() == static_cast<std::size_t>(side))
      std::copy(cr.values.edge_row.begin(), cr.values.edge_row.end(),
                w.land_tables.edge.begin() + static_cast<std::ptrdiff_t>(slot) * side);
    d.npatch = cr.numbering.npatch;
    d.patch_id = cr.numbering.patch_id;
    d.largest_id = cr.numbering.largest_id;
    d.patches_done += d.npatch;
    const auto at = std::find(wanted.begin(), wanted.end(), k);
    const bool kept = at != wanted.end();
    const ClassFigures figures = zelmora::class_figures(
        class_context(w), {cr.values, cr.class_edges, d.npatch}, w.land, w.land_tables, k, j, kept);
    if (kept) class_rows_[static_cast<std::size_t>(at - wanted.begin())] = figures.table_row();
  }
  std::swap(cr.scratch, w.scratch);
  std::swap(cr.values, w.values);
}

std::vector<ReportRow> WindowLandscape::figures(const WindowShapeCells& shape, int row, int col) {
  const int r = shape.radius;
  // The messages of the last window only.
  std::fseek(run_.out, 0, SEEK_SET);
  const std::vector<Cell>& codes = *source_.codes;
  // The background kinds inside the window decide whether the run would
  // verify the background patches.
  std::int64_t inside = 0;
  std::int64_t exterior = 0;
  std::int64_t interior = 0;
  for (int dr = -r; dr <= r; ++dr) {
    const int y = row + dr;
    if (y < 0 || y >= source_.rows) continue;
    const int h = shape.half[static_cast<std::size_t>(dr + r)];
    const int xa = std::max(col - h, 0);
    const int xb = std::min(col + h, source_.cols - 1);
    inside += xb - xa + 1;
    for (int x = xa; x <= xb; ++x) {
      const Cell v = cell_get(codes, source_.cols, y, x);
      exterior += v == EXTERIOR_BG;
      interior += v == INTERIOR_BG;
      if (v >= 0 || v > INTERIOR_BG) seen_[static_cast<std::size_t>(v >= 0 ? v : -v)] = 1;
    }
  }
  const bool mapped = map_codes();
  // Every raster cell outside the window is exterior background. With only
  // exterior background the run verifies the background patches; when all
  // of it lies outside the window it is one region touching the raster's
  // edge and stays exterior, so the verification would change nothing.
  const std::int64_t outside = static_cast<std::int64_t>(source_.rows) * source_.cols - inside;
  exterior += outside;
  const bool one_kind = (interior > 0) != (exterior > 0);
  const bool verify = one_kind && !(interior == 0 && exterior == outside && outside > 0);

  // The window's bounding box within the raster. A side towards a cell
  // outside it counts as one towards exterior background does, so the box
  // needs nothing around it, except for the verification: there one ring of
  // cells within the raster stands for the exterior background beyond, so
  // that the background patches and their verdicts are those of the whole
  // masked raster.
  const int m = verify ? 1 : 0;
  const int r0 = std::max(row - r - m, 0);
  const int r1 = std::min(row + r + m, source_.rows - 1);
  const int c0 = std::max(col - r - m, 0);
  const int c1 = std::min(col + r + m, source_.cols - 1);
  const int rows = r1 - r0 + 1;
  const int cols = c1 - c0 + 1;

  RunState& w = run_;
  w.params.rows = static_cast<std::int16_t>(rows);
  w.params.cols = static_cast<std::int16_t>(cols);
  Grid& g = w.grid;
  g.image.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), EXTERIOR_BG);

  // The reader's side results for the masked raster.
  g.class_min = 9999;
  g.class_max = -9999;
  g.landscape_cells = 0;
  w.params.has_border = false;
  int max_abs = 0;
  for (int dr = -r; dr <= r; ++dr) {
    const int y = row + dr;
    if (y < 0 || y >= source_.rows) continue;
    const int h = shape.half[static_cast<std::size_t>(dr + r)];
    const int xa = std::max(col - h, 0);
    const int xb = std::min(col + h, source_.cols - 1);
    for (int x = xa; x <= xb; ++x) {
      Cell v = cell_get(codes, source_.cols, y, x);
      if (v >= 0)
        v = map_[static_cast<std::size_t>(v)];
      else if (v > INTERIOR_BG)
        v = static_cast<Cell>(-map_[static_cast<std::size_t>(-v)]);
      cell_set(g.image, cols, y - r0, x - c0, v);
      if (v == EXTERIOR_BG || v == INTERIOR_BG) continue;
      if (v < 0) w.params.has_border = true;
      if (v >= 0 && v < g.class_min) g.class_min = v;
      if (v > g.class_max) g.class_max = v;
      if (v >= 0) ++g.landscape_cells;
      max_abs = std::max(max_abs, std::abs(static_cast<int>(v)));
    }
  }
  g.code_limit = max_abs + 1;
  g.bg_kinds = (exterior > 0 ? 1 : 0) + (interior > 0 ? 1 : 0);
  g.loaded = true;
  g.id_map.clear();

  // The preparation's pre-scan and background verification.
  // The pre-scan and the array sizing assign every working array afresh;
  // their storage stays from window to window.
  w.class_edges = ClassEdges{};
  prescan(w, max_abs);
  if (w.params.use_weights) map_weights(mapped);
  alloc_patch_arrays(prescan_context(w));
  if (verify) {
    clear_marks(w.grid);
    verify_background(background_check(w));
  }

  // The class loop and the landscape pass of a run.
  DriverState& d = w.driver;
  std::fill(w.land_tables.edge.begin(), w.land_tables.edge.end(), 0);
  d = DriverState{};
  w.land = LandAccum{};
  clear_marks(w.grid);
  // The boundary count serves the class rows' shape index only.
  if (!class_codes_.empty()) d.boundary_edges = boundary_pass(g.image, rows, cols, one_thread());
  measure_classes();
  land_edges(land_context(w));
  std::vector<ReportRow> figures = landscape_rows(land_context(w));
  if (w.params.pattern_on) {
    const auto pattern = landscape_pattern_rows(land_context(w));
    figures.insert(figures.end(), pattern.begin(), pattern.end());
  }
  return figures;
}

}  // namespace zelmora
