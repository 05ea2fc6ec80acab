#include "zelmora/window/window_fast.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "zelmora/indices/pattern_formulas.h"
#include "zelmora/reports/report_rows.h"
#include "zelmora/support/executor.h"
#include "zelmora/window/quick_figures.h"
#include "zelmora/window/surface_tiff.h"

namespace zelmora {
namespace {

// The quick figures, their columns and their rounding bounds.
using namespace quick;

// A border cell holds the negated code of its class, so -v is a valid index wherever this returns
// true. Both background marks lie outside the range.
bool border_code(Cell v) { return v < 0 && v > INTERIOR_BG; }

bool takes_part(Cell v) { return v >= 0 || v == INTERIOR_BG; }

// Row prefix sums summed down the raster's rows too, in place: row y then
// holds the sums of rows 0 .. y, wrapping as their 16-bit fields do.
template <typename T, typename Add>
void sum_down(T& table, int rows, int stride, Add add) {
  const auto width = static_cast<std::size_t>(stride);
  for (std::size_t y = 1; y < static_cast<std::size_t>(rows); ++y)
    for (std::size_t x = 0; x < width; ++x)
      table[y * width + x] = add(table[y * width + x], table[(y - 1) * width + x]);
}

// The sides the landscape edge pass counts for the side between s, a cell
// that takes part, and its neighbour b (not yet counted).
void count_side(Cell s, Cell b, std::uint16_t& faces, std::uint16_t& inner,
                std::uint16_t& weighted) {
  // The three counters are left alone here, so callers pass them in as zero.
  if (b == s) return;
  faces = 1;
  // For s = 3, a neighbour 5 or -5 gives faces 1 and inner 1. A neighbour -3 is the border cell of
  // the same class and matches neither branch: it adds a face but no edge length.
  if (b >= 0 || (b > INTERIOR_BG && b < 0 && b != -s)) {
    if (s == INTERIOR_BG)
      weighted = 1;
    else
      inner = 1;
  } else if (b == EXTERIOR_BG || b == INTERIOR_BG) {
    weighted = 1;
  }
}

}  // namespace

bool quick_column(int column) { return land_figure(column) != nullptr; }

bool quick_class_column(const char* name) { return class_kind(name) != kNoKind; }

QuickSurfaces::QuickSurfaces(const WindowSource& source, const SurfacePlan& plan,
                             const Executor& executor, int lanes)
    : source_(source), plan_(plan) {
  usable_ = !plan.columns.empty() || (!plan.class_columns.empty() && !plan.class_codes.empty());
  bool edges = false;
  const std::vector<const char*> class_names = class_column_names();
  for (int c : plan.class_columns) {
    const int kind = class_kind(class_names[static_cast<std::size_t>(c)]);
    class_kind_.push_back(kind);
    if (kind == kNoKind) usable_ = false;
    if (kind == kClassTE || kind == kClassED) edges = true;
    if (kind == kClassNP || kind == kClassPD || kind == kClassMPS || kind == kClassLPI ||
        kind == kMESH || kind == kDIVISION || kind == kSPLIT || kind == kCOHESION)
      class_patches_ = true;
    if (kind == kCOHESION) class_form_ = true;
  }
  for (int c : plan.columns) {
    if (!quick_column(c)) usable_ = false;
    if (c == kNP || c == kPD || c == kMPS || c == kLPI || c == kLandMESH || c == kLandDIVISION ||
        c == kLandSPLIT || c == kLandCOHESION)
      need_patches_ = true;
    if (c == kLandCOHESION) land_form_ = true;
    if (c == kTE || c == kED) edges = true;
    if (c == kCONTAG) need_pairs_ = true;
    if (c == kIJI) need_edge_pairs_ = true;
    if (c == kLandAI) need_class_like_ = true;
    // IJI's shares are of the landscape's inner edge sides.
    if (c == kTE || c == kED || c == kLSI || c == kLandPLADJ || c == kIJI) need_sides_ = true;
    if (c == kSHDI || c == kSIDI || c == kMSIDI || c == kSHEI || c == kSIEI || c == kMSIEI)
      need_diversity_ = true;
  }
  if (!usable_) return;
  if (edges) {
    // The edge length is a 32-bit sum of 1 and bound_wght in cell order; it
    // does not depend on the order when bound_wght has few binary digits
    // and every partial sum stays within the float's 24 bits.
    const float bw = source.params->bound_wght;
    int e = 0;
    float m = bw;
    while (m != std::floor(m) && e < 24) {
      m *= 2;
      ++e;
    }
    const double side = 2.0 * plan.shape.radius + 1;
    const double most = 4 * side * side * std::max(1.0, static_cast<double>(bw));
    if (m != std::floor(m) || most * std::ldexp(1.0, e) >= std::ldexp(1.0, 24) || bw < 0)
      usable_ = false;
  }
  if (!usable_) return;

  const int rows = source.rows;
  const int cols = source.cols;
  stride_ = cols + 1;
  const std::vector<Cell>& g = *source.codes;
  int class_max = -1;
  for (const Cell u : g) class_max = std::max<int>(class_max, u);
  // The landscape's side sums serve its edge figures only.
  // A square window's rows share their columns: its sums come from tables
  // summed down the raster's rows too (one more row, the sums above row
  // 0), each a window in four reads.
  const std::int64_t square_side = 2 * static_cast<std::int64_t>(plan.shape.radius) + 1;
  square_sums_ = !plan.shape.circle && 2 * square_side * square_side <= 0xffff;
  const std::size_t table_rows = static_cast<std::size_t>(rows) + (square_sums_ ? 1 : 0);
  if (need_sides_ && square_sums_) {
    sum_east_.assign(table_rows * stride_, SideSums{});
    sum_south_.assign(table_rows * stride_, SideSums{});
    sum_taking_.assign(table_rows * stride_, 0);
  } else if (need_sides_) {
    east_.assign(static_cast<std::size_t>(rows) * stride_, Sides{});
    south_.assign(static_cast<std::size_t>(rows) * stride_, Sides{});
    taking_.assign(static_cast<std::size_t>(rows) * stride_, 0);
  }
  for (int y = 0; y < rows && need_sides_; ++y) {
    // This row's sums so far, for the square's tables.
    SideSums row_east, row_south;
    std::uint16_t row_taking = 0;
    for (int x = 0; x < cols; ++x) {
      const Cell u = cell_get(g, cols, y, x);
      Sides e, s;
      // The pass visits rows from the top, each from the left: u comes
      // before its east and south neighbours.
      if (x + 1 < cols) {
        const Cell v = cell_get(g, cols, y, x + 1);
        if (takes_part(u))
          count_side(u, v, e.faces, e.inner, e.weighted);
        else if (takes_part(v))
          count_side(v, u, e.faces, e.inner, e.weighted);
      }
      if (y + 1 < rows) {
        const Cell v = cell_get(g, cols, y + 1, x);
        if (takes_part(u))
          count_side(u, v, s.faces, s.inner, s.weighted);
        else if (takes_part(v))
          count_side(v, u, s.faces, s.inner, s.weighted);
      }
      if (u >= 0 && x + 1 < cols && cell_get(g, cols, y, x + 1) == u) e.like = 2;
      if (u >= 0 && y + 1 < rows && cell_get(g, cols, y + 1, x) == u) s.like = 2;
      if (square_sums_) {
        row_east.add(e);
        row_south.add(s);
        row_taking = static_cast<std::uint16_t>(row_taking + (takes_part(u) ? 1 : 0));
        const std::size_t above = static_cast<std::size_t>(y) * stride_ + x + 1;
        const std::size_t here = above + stride_;
        sum_east_[here] = sum_east_[above].plus(row_east);
        sum_south_[here] = sum_south_[above].plus(row_south);
        sum_taking_[here] = static_cast<std::uint16_t>(sum_taking_[above] + row_taking);
        continue;
      }
      const Sides& pe = east_[at(y, x)];
      const Sides& ps = south_[at(y, x)];
      east_[at(y, x + 1)] = {static_cast<std::uint16_t>(pe.faces + e.faces),
                             static_cast<std::uint16_t>(pe.inner + e.inner),
                             static_cast<std::uint16_t>(pe.weighted + e.weighted),
                             static_cast<std::uint16_t>(pe.like + e.like)};
      south_[at(y, x + 1)] = {static_cast<std::uint16_t>(ps.faces + s.faces),
                              static_cast<std::uint16_t>(ps.inner + s.inner),
                              static_cast<std::uint16_t>(ps.weighted + s.weighted),
                              static_cast<std::uint16_t>(ps.like + s.like)};
      taking_[at(y, x + 1)] =
          static_cast<std::uint16_t>(taking_[at(y, x)] + (takes_part(u) ? 1 : 0));
    }
  }
  if (need_patches_ || class_patches_) {
    run_end_.assign(static_cast<std::size_t>(rows) * cols, 0);
    for (int y = 0; y < rows; ++y)
      for (int x = cols - 1; x >= 0; --x) {
        const bool same = x + 1 < cols && cell_get(g, cols, y, x + 1) == cell_get(g, cols, y, x);
        run_end_[cell_index(cols, y, x)] =
            same ? run_end_[cell_index(cols, y, x + 1)] : static_cast<std::int16_t>(x);
      }
  }
  dense_.assign(static_cast<std::size_t>(class_max + 1), -1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const Cell u = cell_get(g, cols, y, x);
      if (u >= 0) dense_[static_cast<std::size_t>(u)] = 0;
    }
  bins_ = 0;
  for (int& d : dense_)
    if (d == 0) d = bins_++;
  // Codes of classes and of border cells, for the count of codes.
  int code_max = class_max;
  for (Cell u : g)
    if (border_code(u)) code_max = std::max(code_max, -static_cast<int>(u));
  code_bin_.assign(static_cast<std::size_t>(code_max + 1), -1);
  for (Cell u : g)
    if (u >= 0 || border_code(u)) code_bin_[static_cast<std::size_t>(u >= 0 ? u : -u)] = 0;
  code_bins_ = 0;
  for (int& d : code_bin_)
    if (d == 0) d = code_bins_++;
  need_codes_ = need_pairs_ || need_edge_pairs_;
  // Per code (as 16 bits), its bin and its code bin, for the sliding counts.
  cell_bins_.assign(std::size_t{1} << 16, CellBins{-1, -1});
  for (int v = -32768; v < 32768; ++v) {
    const auto c = static_cast<Cell>(v);
    CellBins& b = cell_bins_[static_cast<std::uint16_t>(c)];
    if (c >= 0 && c < static_cast<int>(dense_.size()))
      b.bin = static_cast<std::int16_t>(dense_[static_cast<std::size_t>(c)]);
    if (c == INTERIOR_BG) b.bin = static_cast<std::int16_t>(bins_);
    if (c == EXTERIOR_BG) b.bin = static_cast<std::int16_t>(bins_ + 1);
    const int code = c >= 0 ? c : -c;
    if ((c >= 0 || border_code(c)) && code < static_cast<int>(code_bin_.size()))
      b.code = static_cast<std::int16_t>(code_bin_[static_cast<std::size_t>(code)]);
  }
  // A window's class areas, as the run rounds them to 32 bits, by its count
  // of cells; NaN where the bound holds a rounding boundary.
  {
    const std::int64_t side = 2 * static_cast<std::int64_t>(plan.shape.radius) + 1;
    const std::int64_t most =
        std::min<std::int64_t>(std::min(side, static_cast<std::int64_t>(rows)) *
                                   std::min(side, static_cast<std::int64_t>(cols)),
                               std::int64_t{1} << 20);
    const float cs = source.params->cellsize;
    if (need_diversity_) {
      class_areas_.resize(static_cast<std::size_t>(most) + 1);
      for (std::int64_t n = 0; n <= most; ++n) {
        const long double ca_x = cell_ha(n, cs);
        const long double ca_err = (2.0L * n + 4) * 0x1p-52L;
        float ca_f = 0;
        class_areas_[static_cast<std::size_t>(n)] =
            settled(ca_x * (1 - ca_err), ca_x * (1 + ca_err), ca_f) ? ca_f : std::nanf("");
      }
    }
  }
  mark_enclosed();
  {
    const std::int64_t side = 2 * static_cast<std::int64_t>(plan.shape.radius) + 1;
    sliding_patches_ = !plan.shape.circle && rows <= 32767 &&
                       side * std::min<std::int64_t>(side, rows) <= (1 << 20);
    if (sliding_patches_ && (need_patches_ || class_patches_))
      column_run_ends_ = column_run_ends(g, rows, cols);
  }
  slide_ = !plan.columns.empty();
  // The class rows' sums go row by row, the rows spread over threads.
  const int row_lanes = executor.lanes(std::min(lanes, std::max(rows, 1)));
  const auto blocks = static_cast<std::size_t>(row_lanes);
  auto each_row = [&](const std::function<void(int)>& fn) {
    executor.for_blocks(blocks, row_lanes, [&](std::size_t b) {
      const RowBlock rb = row_block(rows, blocks, b);
      for (int y = rb.begin; y < rb.end; ++y) fn(y);
    });
  };
  if (!slide_) {
    kinds_.resize(static_cast<std::size_t>(rows) * stride_);
    each_row([&](int y) {
      kinds_[at(y, 0)] = Kinds{};
      for (int x = 0; x < cols; ++x) {
        const Cell u = cell_get(g, cols, y, x);
        const Kinds& k = kinds_[at(y, x)];
        kinds_[at(y, x + 1)] = {
            static_cast<std::uint16_t>(k.cls + (u >= 0 ? 1 : 0)),
            static_cast<std::uint16_t>(k.interior + (u == INTERIOR_BG ? 1 : 0)),
            static_cast<std::uint16_t>(k.exterior + (u == EXTERIOR_BG ? 1 : 0))};
      }
    });
  }
  if (!plan.class_columns.empty())
    for (const int code : plan.class_codes) {
      classes_.emplace_back();
      classes_.back().code = code;
      plan_class(classes_.back(), each_row);
    }
  if (square_sums_) {
    // A square window's rows share their columns: the class rows' sums and
    // the kinds of cells are read down the rows too.
    auto add_kinds = [](const Kinds& a, const Kinds& b) {
      return Kinds{static_cast<std::uint16_t>(a.cls + b.cls),
                   static_cast<std::uint16_t>(a.interior + b.interior),
                   static_cast<std::uint16_t>(a.exterior + b.exterior)};
    };
    auto add_sides = [](const ClassSides& a, const ClassSides& b) {
      return ClassSides{static_cast<std::uint16_t>(a.like + b.like),
                        static_cast<std::uint16_t>(a.inner + b.inner),
                        static_cast<std::uint16_t>(a.weighted + b.weighted)};
    };
    auto add_cells = [](std::uint16_t a, std::uint16_t b) {
      return static_cast<std::uint16_t>(a + b);
    };
    if (!kinds_.empty()) sum_down(kinds_, rows, stride_, add_kinds);
    for (ClassPlan& c : classes_) {
      if (c.bin < 0) continue;
      sum_down(c.east, rows, stride_, add_sides);
      sum_down(c.south, rows, stride_, add_sides);
      sum_down(c.cells, rows, stride_, add_cells);
    }
  }
}

void QuickSurfaces::plan_class(
    ClassPlan& c, const std::function<void(const std::function<void(int)>&)>& each_row) const {
  const int rows = source_.rows;
  const int cols = source_.cols;
  const std::vector<Cell>& g = *source_.codes;
  const int k = c.code;
  c.bin = k < static_cast<int>(dense_.size()) ? dense_[static_cast<std::size_t>(k)] : -1;
  if (c.bin < 0) return;
  // The border cells of K hold -K; class 0 has none (-0 is 0), nor a class
  // whose -K would be a background code.
  const bool has_border = k > 0 && k < -INTERIOR_BG;
  const auto border = static_cast<Cell>(-k);
  // What the side between u and its neighbour v adds, seen from u: the
  // class's patch measure for a K cell, the border pass for a -K cell.
  auto from = [&](Cell u, Cell v, ClassSides& t) {
    if (u == k) {
      if (v == k) {
        ++t.like;
      } else if (v >= 0) {
        ++t.inner;
      } else if (v == EXTERIOR_BG || v == INTERIOR_BG) {
        ++t.weighted;
      } else if (border_code(v) && -v != k) {
        ++t.inner;
      }
    } else if (has_border && u == border) {
      if (v >= 0 && v != k)
        ++t.inner;
      else if (v == INTERIOR_BG)
        ++t.weighted;
    }
  };
  const std::size_t size = static_cast<std::size_t>(rows) * stride_;
  c.east.resize(size);
  c.south.resize(size);
  c.cells.resize(size);
  auto add = [](const ClassSides& a, const ClassSides& b) {
    return ClassSides{static_cast<std::uint16_t>(a.like + b.like),
                      static_cast<std::uint16_t>(a.inner + b.inner),
                      static_cast<std::uint16_t>(a.weighted + b.weighted)};
  };
  each_row([&](int y) {
    c.east[at(y, 0)] = ClassSides{};
    c.south[at(y, 0)] = ClassSides{};
    c.cells[at(y, 0)] = 0;
    for (int x = 0; x < cols; ++x) {
      const Cell u = cell_get(g, cols, y, x);
      ClassSides e{}, so{};
      if (x + 1 < cols) {
        const Cell v = cell_get(g, cols, y, x + 1);
        from(u, v, e);
        from(v, u, e);
      }
      if (y + 1 < rows) {
        const Cell v = cell_get(g, cols, y + 1, x);
        from(u, v, so);
        from(v, u, so);
      }
      c.east[at(y, x + 1)] = add(c.east[at(y, x)], e);
      c.south[at(y, x + 1)] = add(c.south[at(y, x)], so);
      c.cells[at(y, x + 1)] = static_cast<std::uint16_t>(c.cells[at(y, x)] + (u == k ? 1 : 0));
    }
  });
}

bool QuickSurfaces::class_figures(const ClassPlan& c, std::size_t first, int y, int x,
                                  const int* lo, const int* hi, int y0, int y1, std::int64_t cells,
                                  PatchScratch& scratch, Surfaces& s, std::size_t out_at) const {
  auto count = [&](int ya, int xa, int xb) {
    return xa > xb ? 0 : c.cells[at(ya, xb + 1)] - c.cells[at(ya, xa)];
  };
  // With square windows the sums hold rows 0 .. y: those of rows ya .. yb
  // at column xx, wrapped back.
  auto down = [&](const auto& t, int ya, int yb, int xx) {
    return ya > 0 ? t[at(yb, xx)] - t[at(ya - 1, xx)] : t[at(yb, xx)];
  };
  auto square_count = [&](int ya, int yb, int xa, int xb) -> std::int64_t {
    return static_cast<std::uint16_t>(down(c.cells, ya, yb, xb + 1) - down(c.cells, ya, yb, xa));
  };
  std::int32_t n = 0;
  if (c.bin >= 0 && square_sums_)
    n = static_cast<std::int32_t>(square_count(y0, y1, lo[0], hi[0]));
  else if (c.bin >= 0)
    for (int yy = y0; yy <= y1; ++yy) n += count(yy, lo[yy - y0], hi[yy - y0]);
  if (n == 0) {
    // No class row: its counts and areas are 0, the rest has no value.
    for (std::size_t k = 0; k < class_kind_.size(); ++k) {
      const int kind = class_kind_[k];
      const bool zero = kind == kCA || kind == kPLAND || kind == kClassLPI || kind == kClassNP ||
                        kind == kClassPD || kind == kClassTE || kind == kClassED || kind == kMESH;
      s.values[first + k][out_at] = zero ? 0.0f : kSurfaceNodata;
    }
    return true;
  }
  const RunParams& p = *source_.params;
  const float cs = p.cellsize;
  // Sides inside the window, then the class cells' sides on its outline
  // (towards exterior background in the masked copy, or off the raster).
  std::int64_t like = 0, inner = 0, weighted = 0, outline = 0;
  if (square_sums_) {
    const int a = lo[0], b = hi[0];
    // East sides by their west cell, south sides by their north cell.
    auto sides = [&](const auto& t, int ya, int yb, int xa, int xb) {
      if (ya > yb || xa > xb) return;
      auto sum = [&](int xx) {
        if (ya == 0) return t[at(yb, xx)];
        const ClassSides& p1 = t[at(yb, xx)];
        const ClassSides& p0 = t[at(ya - 1, xx)];
        return ClassSides{static_cast<std::uint16_t>(p1.like - p0.like),
                          static_cast<std::uint16_t>(p1.inner - p0.inner),
                          static_cast<std::uint16_t>(p1.weighted - p0.weighted)};
      };
      const ClassSides s1 = sum(xb + 1), s0 = sum(xa);
      like += static_cast<std::uint16_t>(s1.like - s0.like);
      inner += static_cast<std::uint16_t>(s1.inner - s0.inner);
      weighted += static_cast<std::uint16_t>(s1.weighted - s0.weighted);
    };
    sides(c.east, y0, y1, a, b - 1);
    sides(c.south, y0, y1 - 1, a, b);
    outline = square_count(y0, y1, a, a) + square_count(y0, y1, b, b) + square_count(y0, y0, a, b) +
              square_count(y1, y1, a, b);
  }
  for (int yy = y0; yy <= y1 && !square_sums_; ++yy) {
    const std::size_t k = static_cast<std::size_t>(yy - y0);
    const int a = lo[k], b = hi[k];
    like += c.east[at(yy, b)].like - c.east[at(yy, a)].like;
    inner += c.east[at(yy, b)].inner - c.east[at(yy, a)].inner;
    weighted += c.east[at(yy, b)].weighted - c.east[at(yy, a)].weighted;
    const int row_cells = count(yy, a, b);
    outline += count(yy, a, a) + count(yy, b, b);
    if (yy > y0)
      outline += row_cells - count(yy, std::max(a, lo[k - 1]), std::min(b, hi[k - 1]));
    else
      outline += row_cells;
    if (yy < y1) {
      const int oa = std::max(a, lo[k + 1]), ob = std::min(b, hi[k + 1]);
      outline += row_cells - count(yy, oa, ob);
      if (oa <= ob) {
        const ClassSides& s1 = c.south[at(yy, ob + 1)];
        const ClassSides& s0 = c.south[at(yy, oa)];
        like += s1.like - s0.like;
        inner += s1.inner - s0.inner;
        weighted += s1.weighted - s0.weighted;
      }
    } else {
      outline += row_cells;
    }
  }
  weighted += outline;

  // The class row's areas: the landscape's as the class stage rounds it,
  // the class's as a sum of patch areas in double, bounded.
  const auto ta = static_cast<float>(static_cast<float>(cells) * cs * cs * 0.0001);
  const long double ca_x = static_cast<long double>(n) * cs * cs * static_cast<long double>(0.0001);
  const long double ca_err = (2.0L * n + 4) * 0x1p-52L;
  const long double ca_lo = ca_x * (1 - ca_err), ca_hi = ca_x * (1 + ca_err);
  std::int32_t np = 0;
  scratch.form = class_form_;
  if (class_patches_) np = patches(y, x, scratch, c.code);
  const float edge_len = static_cast<float>(inner + static_cast<double>(p.bound_wght) * weighted);
  ClassCounts w;
  w.cells = cells;
  w.n = n;
  w.cs = cs;
  w.ta = ta;
  w.ca_lo = ca_lo;
  w.ca_hi = ca_hi;
  w.np = np;
  w.largest = scratch.largest;
  w.edge_len = edge_len;
  w.like = like;
  w.sides = scratch.sides;
  w.sides_root_cells = scratch.sides_root_cells;
  w.cells_sq = scratch.cells_sq;
  for (std::size_t k = 0; k < class_kind_.size(); ++k) {
    float v = 0;
    const ClassFigure figure = class_figure(class_kind_[k]);
    if (figure == nullptr || !figure(w, v)) return false;
    if (v == 0.0f) v = 0.0f;
    if (!std::isfinite(v)) v = 0.0f;
    s.values[first + k][out_at] = v;
  }
  return true;
}

void QuickSurfaces::mark_enclosed() {
  // The masked copy of a window with exterior but no interior background
  // is verified. Exterior cells joined to the cells around the window (all
  // exterior in the copy) or to the raster's edge stay exterior; a patch
  // of the window not so joined is a patch of the raster that lies wholly
  // inside the window, its neighbours too. So only the raster's exterior
  // patches away from its edge matter, and only for the window centres
  // whose square holds such a patch with a cell around it (the circle lies
  // within the square).
  const int rows = source_.rows;
  const int cols = source_.cols;
  const int r = plan_.shape.radius;
  const std::vector<Cell>& g = *source_.codes;
  const bool diag = source_.params->diag_on;
  std::vector<std::uint8_t> taken(g.size(), 0);
  std::vector<std::int32_t> stack;
  // Per centre, a count of the patches it must leave to the stages, as
  // differences along rows and columns.
  std::vector<std::int32_t> diff;
  for (int y0 = 0; y0 < rows; ++y0)
    for (int x0 = 0; x0 < cols; ++x0) {
      const std::size_t start = cell_index(cols, y0, x0);
      if (g[start] != EXTERIOR_BG || taken[start]) continue;
      int a0 = y0, a1 = y0, b0 = x0, b1 = x0;
      taken[start] = 1;
      stack.assign(1, static_cast<std::int32_t>(start));
      while (!stack.empty()) {
        const std::int32_t at = stack.back();
        stack.pop_back();
        const int y = at / cols, x = at % cols;
        a0 = std::min(a0, y);
        a1 = std::max(a1, y);
        b0 = std::min(b0, x);
        b1 = std::max(b1, x);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dy == 0 && dx == 0) || (!diag && dy != 0 && dx != 0)) continue;
            const int ny = y + dy, nx = x + dx;
            if (ny < 0 || nx < 0 || ny >= rows || nx >= cols) continue;
            const std::size_t n = cell_index(cols, ny, nx);
            if (g[n] != EXTERIOR_BG || taken[n]) continue;
            taken[n] = 1;
            stack.push_back(static_cast<std::int32_t>(n));
          }
      }
      if (a0 == 0 || b0 == 0 || a1 == rows - 1 || b1 == cols - 1) continue;
      // The centres whose square holds rows a0 - 1 .. a1 + 1 and columns
      // b0 - 1 .. b1 + 1.
      const int ya = std::max(a1 + 1 - r, 0), yb = std::min(a0 - 1 + r, rows - 1);
      const int xa = std::max(b1 + 1 - r, 0), xb = std::min(b0 - 1 + r, cols - 1);
      if (ya > yb || xa > xb) continue;
      if (diff.empty()) diff.assign(static_cast<std::size_t>(rows + 1) * (cols + 1), 0);
      const auto d = [&](int y, int x) -> std::int32_t& {
        return diff[static_cast<std::size_t>(y) * (cols + 1) + x];
      };
      ++d(ya, xa);
      --d(ya, xb + 1);
      --d(yb + 1, xa);
      ++d(yb + 1, xb + 1);
    }
  if (diff.empty()) return;
  enclosed_.assign(g.size(), 0);
  std::vector<std::int32_t> above(static_cast<std::size_t>(cols) + 1, 0);
  for (int y = 0; y < rows; ++y) {
    std::int32_t run = 0;
    for (int x = 0; x < cols; ++x) {
      run += diff[static_cast<std::size_t>(y) * (cols + 1) + x];
      above[static_cast<std::size_t>(x)] += run;
      enclosed_[cell_index(cols, y, x)] = above[static_cast<std::size_t>(x)] > 0 ? 1 : 0;
    }
  }
}

int QuickSurfaces::patches(int row, int col, PatchScratch& scratch, int only) const {
  const WindowShapeCells& w = plan_.shape;
  if (sliding_patches_ && !scratch.form) {
    auto it = std::find_if(scratch.sliding.begin(), scratch.sliding.end(),
                           [&](const PatchScratch::Sliding& e) { return e.only == only; });
    if (it == scratch.sliding.end()) {
      scratch.sliding.push_back(
          PatchScratch::Sliding{only, -1,
                                SlidingPatches(*source_.codes, column_run_ends_, source_.rows,
                                               source_.cols, source_.params->diag_on)});
      it = scratch.sliding.end() - 1;
    }
    if (it->row != row) {
      it->patches.start(row - w.radius, row + w.radius, w.radius, only);
      it->row = row;
    }
    const WindowPatchCounts counts = it->patches.window(col);
    scratch.largest = counts.largest;
    scratch.cells_sq = counts.cells_sq;
    return counts.patches;
  }
  const int r = w.radius;
  const std::vector<Cell>& g = *source_.codes;
  const bool diag = source_.params->diag_on;
  // The class runs of each window row, then the runs joined across rows by
  // a union-find: every join of two sets takes one patch away.
  std::vector<Run>& runs = scratch.runs;
  std::vector<std::int32_t>& parent = scratch.parent;
  std::vector<std::int32_t>& first = scratch.first;
  runs.clear();
  first.clear();
  for (int dr = -r; dr <= r; ++dr) {
    const int y = row + dr;
    if (y < 0 || y >= source_.rows) continue;
    first.push_back(static_cast<std::int32_t>(runs.size()));
    const int h = w.half[static_cast<std::size_t>(dr + r)];
    const int xa = std::max(col - h, 0);
    const int xb = std::min(col + h, source_.cols - 1);
    for (int x = xa; x <= xb;) {
      const int end = std::min<int>(run_end_[cell_index(source_.cols, y, x)], xb);
      const Cell code = cell_get(g, source_.cols, y, x);
      if (code >= 0 && (only < 0 || code == only))
        runs.push_back(Run{static_cast<std::int16_t>(x), static_cast<std::int16_t>(end), code});
      x = end + 1;
    }
  }
  first.push_back(static_cast<std::int32_t>(runs.size()));
  const auto n = static_cast<std::int32_t>(runs.size());
  parent.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) parent[static_cast<std::size_t>(i)] = i;
  auto find = [&](std::int32_t i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
      parent[static_cast<std::size_t>(i)] =
          parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
      i = parent[static_cast<std::size_t>(i)];
    }
    return i;
  };
  int joins = 0;
  const int reach = diag ? 1 : 0;
  // With form: each run's like sides, those within it and those it shares
  // with the runs below.
  if (scratch.form) {
    scratch.like.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      const Run& a = runs[static_cast<std::size_t>(i)];
      scratch.like[static_cast<std::size_t>(i)] = 2 * (a.end - a.start);
    }
  }
  for (std::size_t k = 0; k + 2 < first.size(); ++k) {
    const std::int32_t ie = first[k + 1], je = first[k + 2];
    std::int32_t j0 = ie;
    for (std::int32_t i = first[k]; i < ie; ++i) {
      const Run& a = runs[static_cast<std::size_t>(i)];
      // Runs below that end before a's reach meet no later run of a's row.
      while (j0 < je && runs[static_cast<std::size_t>(j0)].end + reach < a.start) ++j0;
      for (std::int32_t j = j0; j < je; ++j) {
        const Run& b = runs[static_cast<std::size_t>(j)];
        if (b.start > a.end + reach) break;
        if (b.code != a.code) continue;
        if (scratch.form) {
          // The sides the two runs' cells share (the cardinal ones).
          const int shared = std::min(a.end, b.end) - std::max(a.start, b.start) + 1;
          if (shared > 0) scratch.like[static_cast<std::size_t>(i)] += 2 * shared;
        }
        const std::int32_t ra = find(i), rb = find(j);
        if (ra != rb) {
          parent[static_cast<std::size_t>(ra)] = rb;
          ++joins;
        }
      }
    }
  }
  // The largest patch's cells.
  std::vector<std::int32_t>& size = scratch.size;
  size.assign(static_cast<std::size_t>(n), 0);
  scratch.largest = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const Run& a = runs[static_cast<std::size_t>(i)];
    std::int32_t& t = size[static_cast<std::size_t>(find(i))];
    t += a.end - a.start + 1;
    scratch.largest = std::max(scratch.largest, t);
  }
  scratch.cells_sq = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (parent[static_cast<std::size_t>(i)] == i) {
      const std::int64_t c = size[static_cast<std::size_t>(i)];
      scratch.cells_sq += c * c;
    }
  if (scratch.form) {
    // The patches in the order the class loop measures them: by class, each
    // class's in the order of their first cells (the runs are in row order).
    std::vector<std::int64_t>& like = scratch.set_like;
    like.assign(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t>& order = scratch.order;
    order.clear();
    std::vector<std::uint8_t>& seen = scratch.seen;
    seen.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t r = find(i);
      like[static_cast<std::size_t>(r)] += scratch.like[static_cast<std::size_t>(i)];
      if (!seen[static_cast<std::size_t>(r)]) {
        seen[static_cast<std::size_t>(r)] = 1;
        order.push_back(r);
      }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
      return runs[static_cast<std::size_t>(a)].code < runs[static_cast<std::size_t>(b)].code;
    });
    scratch.sides = 0;
    scratch.sides_root_cells = 0.0;
    for (const std::int32_t r : order) {
      const std::int32_t c = size[static_cast<std::size_t>(r)];
      const auto sides = static_cast<std::int32_t>(4 * c - like[static_cast<std::size_t>(r)]);
      scratch.sides += sides;
      scratch.sides_root_cells += sides * std::sqrt(static_cast<double>(c));
    }
  }
  return n - joins;
}

struct QuickSurfaces::RowState {
  int y = 0, y0 = 0, y1 = 0;
  // Class bins, then interior and exterior background; the classes with
  // cells in the window.
  std::vector<std::int32_t> hist;
  int classes = 0;
  // Class and border codes (a border code -K counts as K); the codes with
  // cells in the window.
  std::vector<std::int32_t> code_hist;
  int codes = 0;
  // Per window row, its first and last column.
  std::vector<int> lo, hi;
  // The classes' like sides of the window, and the columns they were
  // counted over, per window row.
  std::vector<std::int64_t> class_like;
  std::vector<int> east_lo, east_hi, south_lo, south_hi;
  std::vector<std::int32_t> pairs, adj, edge_pairs;
  PatchScratch scratch;
};

struct QuickSurfaces::WindowSides {
  std::int64_t inside = 0;  // cells of the window
  // Sides, the window's outline included in faces and weighted.
  std::int64_t faces = 0, inner = 0, weighted = 0, like = 0;
  // Without sliding bins: class cells, interior and exterior background.
  std::int64_t kind_cells = 0, kind_int = 0, kind_ext = 0;
};

inline int QuickSurfaces::bin_of(Cell v) const {
  if (v >= 0) return dense_[static_cast<std::size_t>(v)];
  if (v == INTERIOR_BG) return bins_;
  if (v == EXTERIOR_BG) return bins_ + 1;
  return -1;
}

inline void QuickSurfaces::window_range(const RowState& rs, int yy, int x, int& lo, int& hi) const {
  const WindowShapeCells& w = plan_.shape;
  const int h = w.half[static_cast<std::size_t>(yy - rs.y + w.radius)];
  lo = std::max(x - h, 0);
  hi = std::min(x + h, source_.cols - 1);
}

inline void QuickSurfaces::slide_bins(RowState& rs, int yy, int xa, int xb, int by) const {
  const Cell* line = source_.codes->data() + cell_index(source_.cols, yy, 0);
  const CellBins* bins = cell_bins_.data();
  for (int x = xa; x <= xb; ++x) {
    const CellBins b = bins[static_cast<std::uint16_t>(line[x])];
    if (need_codes_ && b.code >= 0) {
      std::int32_t& c = rs.code_hist[static_cast<std::size_t>(b.code)];
      if (by > 0 && c == 0) ++rs.codes;
      if (by < 0 && c == 1) --rs.codes;
      c += by;
    }
    if (b.bin < 0) continue;
    std::int32_t& h = rs.hist[static_cast<std::size_t>(b.bin)];
    if (b.bin < bins_) {
      if (by > 0 && h == 0) ++rs.classes;
      if (by < 0 && h == 1) --rs.classes;
    }
    h += by;
  }
}

inline void QuickSurfaces::slide_column(RowState& rs, int x, int by) const {
  const auto stride = static_cast<std::size_t>(source_.cols);
  const Cell* cell = source_.codes->data() + cell_index(source_.cols, rs.y0, x);
  const CellBins* bins = cell_bins_.data();
  std::int32_t* hist = rs.hist.data();
  for (int yy = rs.y0; yy <= rs.y1; ++yy, cell += stride) {
    const CellBins b = bins[static_cast<std::uint16_t>(*cell)];
    if (need_codes_ && b.code >= 0) {
      std::int32_t& c = rs.code_hist[static_cast<std::size_t>(b.code)];
      rs.codes += (by > 0 && c == 0) - (by < 0 && c == 1);
      c += by;
    }
    if (b.bin < 0) continue;
    std::int32_t& h = hist[b.bin];
    if (b.bin < bins_) rs.classes += (by > 0 && h == 0) - (by < 0 && h == 1);
    h += by;
  }
}

void QuickSurfaces::slide_window(RowState& rs, int x, int prev_x) const {
  if (square_sums_) {
    // Every window row has the same columns.
    int nlo, nhi;
    window_range(rs, rs.y, x, nlo, nhi);
    if (slide_) {
      int olo = 0, ohi = -1;
      if (prev_x >= 0) window_range(rs, rs.y, prev_x, olo, ohi);
      // The columns that leave, then those that come.
      for (int xc = olo; xc <= std::min(ohi, nlo - 1); ++xc) slide_column(rs, xc, -1);
      for (int xc = std::max(nlo, ohi + 1); xc <= nhi; ++xc) slide_column(rs, xc, 1);
    }
    std::fill(rs.lo.begin(), rs.lo.end(), nlo);
    std::fill(rs.hi.begin(), rs.hi.end(), nhi);
    return;
  }
  for (int yy = rs.y0; yy <= rs.y1; ++yy) {
    int nlo, nhi;
    window_range(rs, yy, x, nlo, nhi);
    if (!slide_) {
      // Class rows alone: the window's kinds of cells come from row sums.
    } else if (prev_x < 0) {
      slide_bins(rs, yy, nlo, nhi, 1);
    } else {
      int olo, ohi;
      window_range(rs, yy, prev_x, olo, ohi);
      slide_bins(rs, yy, olo, std::min(ohi, nlo - 1), -1);
      slide_bins(rs, yy, std::max(nlo, ohi + 1), nhi, 1);
    }
    rs.lo[static_cast<std::size_t>(yy - rs.y0)] = nlo;
    rs.hi[static_cast<std::size_t>(yy - rs.y0)] = nhi;
  }
}

void QuickSurfaces::slide_class_like(RowState& rs, int prev_x) const {
  // The classes' like sides slide as the class bins do: per window row,
  // the sides to the east by their west cell, [lo, hi - 1], and those to
  // the south over the row below's columns too.
  const std::vector<Cell>& g = *source_.codes;
  const int cols = source_.cols;
  for (int yy = rs.y0; yy <= rs.y1; ++yy) {
    const std::size_t k = static_cast<std::size_t>(yy - rs.y0);
    const Cell* line = g.data() + cell_index(cols, yy, 0);
    auto pairs_of = [&](int xa, int xb, int offset, int by) {
      for (int xx = xa; xx <= xb; ++xx)
        if (line[xx] >= 0 && line[xx + offset] == line[xx])
          rs.class_like[static_cast<std::size_t>(dense_[static_cast<std::size_t>(line[xx])])] +=
              2 * by;
    };
    // [a, b] without [c, d], taken by pairs_of; then what [c, d] adds.
    auto slide = [&](int& a, int& b, int c, int d, int offset) {
      if (prev_x >= 0) {
        if (c > d) {
          pairs_of(a, b, offset, -1);
        } else {
          pairs_of(a, std::min(b, c - 1), offset, -1);
          pairs_of(std::max(a, d + 1), b, offset, -1);
        }
        if (a > b) {
          pairs_of(c, d, offset, 1);
        } else {
          pairs_of(c, std::min(d, a - 1), offset, 1);
          pairs_of(std::max(c, b + 1), d, offset, 1);
        }
      } else {
        pairs_of(c, d, offset, 1);
      }
      a = c;
      b = d;
    };
    slide(rs.east_lo[k], rs.east_hi[k], rs.lo[k], rs.hi[k] - 1, 1);
    if (yy < rs.y1)
      slide(rs.south_lo[k], rs.south_hi[k], std::max(rs.lo[k], rs.lo[k + 1]),
            std::min(rs.hi[k], rs.hi[k + 1]), cols);
  }
}

QuickSurfaces::WindowSides QuickSurfaces::window_sides(const RowState& rs) const {
  // Inner sides from the prefix sums, the window's own outline (where the
  // masked copy holds exterior background) from the counts of cells that
  // take part.
  WindowSides w;
  if (square_sums_) {
    const int a = rs.lo[0], b = rs.hi[0], y0 = rs.y0, y1 = rs.y1;
    w.inside = static_cast<std::int64_t>(y1 - y0 + 1) * (b - a + 1);
    if (!slide_) {
      // The kinds' sums hold rows 0 .. y.
      auto kinds = [&](int xx) {
        const Kinds& k1 = kinds_[at(y1, xx)];
        if (y0 == 0) return k1;
        const Kinds& k0 = kinds_[at(y0 - 1, xx)];
        return Kinds{static_cast<std::uint16_t>(k1.cls - k0.cls),
                     static_cast<std::uint16_t>(k1.interior - k0.interior),
                     static_cast<std::uint16_t>(k1.exterior - k0.exterior)};
      };
      const Kinds k1 = kinds(b + 1), k0 = kinds(a);
      w.kind_cells = static_cast<std::uint16_t>(k1.cls - k0.cls);
      w.kind_int = static_cast<std::uint16_t>(k1.interior - k0.interior);
      w.kind_ext = static_cast<std::uint16_t>(k1.exterior - k0.exterior);
    }
    if (!need_sides_) return w;
    // The sums of the cells of rows ya .. yb and columns xa .. xb.
    auto corners = [&](int ya, int yb, int xa, int xb, std::size_t(&c)[4]) {
      c[0] = static_cast<std::size_t>(yb + 1) * stride_ + static_cast<std::size_t>(xb + 1);
      c[1] = static_cast<std::size_t>(ya) * stride_ + static_cast<std::size_t>(xb + 1);
      c[2] = static_cast<std::size_t>(yb + 1) * stride_ + static_cast<std::size_t>(xa);
      c[3] = static_cast<std::size_t>(ya) * stride_ + static_cast<std::size_t>(xa);
    };
    auto sides = [&](const std::vector<SideSums>& t, int ya, int yb, int xa, int xb) {
      if (ya > yb || xa > xb) return;
      std::size_t c[4];
      corners(ya, yb, xa, xb, c);
      const SideSums &p = t[c[0]], &q = t[c[1]], &u = t[c[2]], &v = t[c[3]];
      w.faces += static_cast<std::uint16_t>(p.faces - q.faces - u.faces + v.faces);
      w.inner += static_cast<std::uint16_t>(p.inner - q.inner - u.inner + v.inner);
      w.weighted += static_cast<std::uint16_t>(p.weighted - q.weighted - u.weighted + v.weighted);
      w.like += static_cast<std::uint16_t>(p.like - q.like - u.like + v.like);
    };
    auto taking = [&](int ya, int yb, int xa, int xb) -> std::int64_t {
      std::size_t c[4];
      corners(ya, yb, xa, xb, c);
      const std::vector<std::uint16_t>& t = sum_taking_;
      return static_cast<std::uint16_t>(t[c[0]] - t[c[1]] - t[c[2]] + t[c[3]]);
    };
    // East sides by their west cell, south sides by their north cell.
    sides(sum_east_, y0, y1, a, b - 1);
    sides(sum_south_, y0, y1 - 1, a, b);
    // The outline: the cells that take part of the first and last column
    // and of the first and last row.
    const std::int64_t outline =
        taking(y0, y1, a, a) + taking(y0, y1, b, b) + taking(y0, y0, a, b) + taking(y1, y1, a, b);
    w.faces += outline;
    w.weighted += outline;
    return w;
  }
  std::int64_t outline = 0;
  for (int yy = rs.y0; yy <= rs.y1; ++yy) {
    const std::size_t k = static_cast<std::size_t>(yy - rs.y0);
    const int a = rs.lo[k], b = rs.hi[k];
    w.inside += b - a + 1;
    if (!slide_) {
      const Kinds& k1 = kinds_[at(yy, b + 1)];
      const Kinds& k0 = kinds_[at(yy, a)];
      w.kind_cells += k1.cls - k0.cls;
      w.kind_int += k1.interior - k0.interior;
      w.kind_ext += k1.exterior - k0.exterior;
    }
    if (!need_sides_) continue;
    const Sides& e1 = east_[at(yy, b)];
    const Sides& e0 = east_[at(yy, a)];
    w.faces += e1.faces - e0.faces;
    w.like += e1.like - e0.like;
    w.inner += e1.inner - e0.inner;
    w.weighted += e1.weighted - e0.weighted;
    auto taking = [&](int ya, int xa, int xb) {
      return xa > xb ? 0 : taking_[at(ya, xb + 1)] - taking_[at(ya, xa)];
    };
    const int row_taking = taking(yy, a, b);
    outline += taking(yy, a, a) + taking(yy, b, b);
    // North and south: cells whose neighbour row does not hold them.
    if (yy > rs.y0) {
      const int oa = std::max(a, rs.lo[k - 1]), ob = std::min(b, rs.hi[k - 1]);
      outline += row_taking - taking(yy, oa, ob);
    } else {
      outline += row_taking;
    }
    if (yy < rs.y1) {
      const int oa = std::max(a, rs.lo[k + 1]), ob = std::min(b, rs.hi[k + 1]);
      outline += row_taking - taking(yy, oa, ob);
      if (oa <= ob) {
        const Sides& s1 = south_[at(yy, ob + 1)];
        const Sides& s0 = south_[at(yy, oa)];
        w.faces += s1.faces - s0.faces;
        w.inner += s1.inner - s0.inner;
        w.weighted += s1.weighted - s0.weighted;
        w.like += s1.like - s0.like;
      }
    } else {
      outline += row_taking;
    }
  }
  w.faces += outline;
  w.weighted += outline;
  return w;
}

bool QuickSurfaces::diversity(const RowState& rs, long double ta_lo, long double ta_hi,
                              std::int64_t terms, double& h, double& sq) const {
  // In class order, from class areas rounded to 32 bits. A share is bounded
  // through the reciprocals of the area's bounds in double: their rounding
  // and the products' stay well within 2^-48 of the quotient.
  const float cs = source_.params->cellsize;
  const auto by_hi = static_cast<double>(1.0L / ta_hi);
  const auto by_lo = static_cast<double>(1.0L / ta_lo);
  constexpr double widen = 0x1p-48;
  for (int b = 0; b < bins_; ++b) {
    const std::int32_t n = rs.hist[static_cast<std::size_t>(b)];
    if (n == 0) continue;
    float ca_f = std::nanf("");
    if (static_cast<std::size_t>(n) < class_areas_.size())
      ca_f = class_areas_[static_cast<std::size_t>(n)];
    if (std::isnan(ca_f)) {
      // The class's patches are no more than the window's.
      const long double ca_x = cell_ha(n, cs);
      const long double ca_err = (2.0L * std::min<std::int64_t>(n, terms) + 4) * 0x1p-52L;
      if (!settled(ca_x * (1 - ca_err), ca_x * (1 + ca_err), ca_f)) return false;
    }
    float pf = 0;
    if (!settled(ca_f * by_hi * (1 - widen), ca_f * by_lo * (1 + widen), pf)) return false;
    const float pr = pf;
    if (pr > 0) h += pr * std::log(static_cast<double>(pr));
    sq += pr * pr;
  }
  return true;
}

double QuickSurfaces::interspersion(RowState& rs, std::int64_t inner) const {
  // Class-pair edge sides as the landscape edge pass counts them, once per
  // side, between a class cell and a cell of another class or the border
  // cell of another class.
  const std::vector<Cell>& g = *source_.codes;
  const int cols = source_.cols;
  const auto nb = static_cast<std::size_t>(code_bins_);
  std::vector<std::int32_t>& edge_pairs = rs.edge_pairs;
  edge_pairs.assign(nb * nb, 0);
  auto code_of = [&](Cell v) -> std::size_t {
    return static_cast<std::size_t>(code_bin_[static_cast<std::size_t>(v >= 0 ? v : -v)]);
  };
  auto side = [&](Cell u, Cell v) {
    if (!(u >= 0 || border_code(u)) || !(v >= 0 || border_code(v))) return;
    if (u < 0 && v < 0) return;
    const int cu = u >= 0 ? u : -u;
    const int cv = v >= 0 ? v : -v;
    if (cu == cv) return;
    const std::size_t a = code_of(std::min<Cell>(static_cast<Cell>(cu), static_cast<Cell>(cv)));
    const std::size_t b = code_of(std::max<Cell>(static_cast<Cell>(cu), static_cast<Cell>(cv)));
    ++edge_pairs[a * nb + b];
  };
  // The window's rows and columns held apart: the counts' stores may not
  // change them.
  const int y0 = rs.y0, y1 = rs.y1;
  const int* const lo = rs.lo.data();
  const int* const hi = rs.hi.data();
  for (int yy = y0; yy <= y1; ++yy) {
    const std::size_t k = static_cast<std::size_t>(yy - y0);
    const Cell* line = g.data() + cell_index(cols, yy, 0);
    const Cell* below = yy < y1 ? line + cols : nullptr;
    const int a = lo[k], b = hi[k];
    const int below_a = below ? lo[k + 1] : 0, below_b = below ? hi[k + 1] : -1;
    for (int x = a; x <= b; ++x) {
      if (x < b) side(line[x], line[x + 1]);
      if (below && x >= below_a && x <= below_b) side(line[x], below[x]);
    }
  }
  double jsum = 0;
  const auto edge_adj = static_cast<float>(inner);
  for (std::int32_t e : edge_pairs) {
    if (e <= 0) continue;
    const float q = static_cast<float>(e) / edge_adj;
    jsum += q * std::log(static_cast<double>(q));
  }
  return jsum;
}

float QuickSurfaces::contagion(RowState& rs, std::int64_t cells) const {
  // Ordered pairs of side-neighbouring class cells inside the window, each
  // side counted from both cells.
  const std::vector<Cell>& g = *source_.codes;
  const int cols = source_.cols;
  const auto nb = static_cast<std::size_t>(bins_);
  std::vector<std::int32_t>& pairs = rs.pairs;
  std::vector<std::int32_t>& adj = rs.adj;
  pairs.assign(nb * nb, 0);
  adj.assign(nb, 0);
  const int y0 = rs.y0, y1 = rs.y1;
  const int* const lo = rs.lo.data();
  const int* const hi = rs.hi.data();
  for (int yy = y0; yy <= y1; ++yy) {
    const std::size_t k = static_cast<std::size_t>(yy - y0);
    const Cell* line = g.data() + cell_index(cols, yy, 0);
    const Cell* below = yy < y1 ? line + cols : nullptr;
    const int a0 = lo[k], a1 = hi[k];
    const int below_a = below ? lo[k + 1] : 0, below_b = below ? hi[k + 1] : -1;
    for (int x = a0; x <= a1; ++x) {
      if (line[x] < 0) continue;
      const auto a = static_cast<std::size_t>(dense_[static_cast<std::size_t>(line[x])]);
      auto join = [&](Cell other) {
        if (other < 0) return;
        const auto b = static_cast<std::size_t>(dense_[static_cast<std::size_t>(other)]);
        ++pairs[a * nb + b];
        ++pairs[b * nb + a];
        ++adj[a];
        ++adj[b];
      };
      if (x < a1) join(line[x + 1]);
      if (below && x >= below_a && x <= below_b) join(below[x]);
    }
  }
  const auto cellsf = static_cast<float>(cells);
  float sum = 0.0f;
  for (std::size_t a = 0; a < nb; ++a) {
    if (rs.hist[a] == 0) continue;
    for (std::size_t b = 0; b < nb; ++b) {
      const std::int32_t e = pairs[a * nb + b];
      if (e <= 0) continue;
      const float pa = static_cast<float>(rs.hist[a]) / cellsf;
      const float ga = static_cast<float>(e) / static_cast<float>(adj[a]);
      const float f = pa * ga;
      sum = static_cast<float>(sum + f * std::log(static_cast<double>(f)));
    }
  }
  return static_cast<float>(1 + sum / (2 * std::log(static_cast<double>(rs.codes))));
}

std::optional<double> QuickSurfaces::landscape_ai(const RowState& rs) const {
  // The classes' like sides, in class order.
  const auto nb = static_cast<std::size_t>(bins_);
  std::vector<std::int64_t> likes, counts;
  for (std::size_t b = 0; b < nb; ++b)
    if (rs.hist[b] > 0) {
      likes.push_back(rs.class_like[b]);
      counts.push_back(rs.hist[b]);
    }
  return landscape_aggregation_index(likes, counts);
}

int QuickSurfaces::row(int i, WindowLandscape& fallback, Surfaces& s,
                       const std::vector<float>* whole) const {
  const int r = plan_.shape.radius;
  const int rows = source_.rows;
  const int cols = source_.cols;
  const std::vector<Cell>& g = *source_.codes;
  const RunParams& p = *source_.params;

  RowState rs;
  rs.y = i * plan_.step;
  const int y = rs.y;
  rs.hist.assign(static_cast<std::size_t>(bins_ + 2), 0);
  const std::size_t b_int = static_cast<std::size_t>(bins_);
  const std::size_t b_ext = b_int + 1;
  rs.code_hist.assign(static_cast<std::size_t>(code_bins_), 0);
  rs.y0 = std::max(y - r, 0);
  rs.y1 = std::min(y + r, rows - 1);
  const std::size_t window_rows = static_cast<std::size_t>(rs.y1 - rs.y0 + 1);
  rs.lo.resize(window_rows);
  rs.hi.resize(window_rows);
  rs.class_like.assign(static_cast<std::size_t>(bins_), 0);
  rs.east_lo.resize(window_rows);
  rs.east_hi.resize(window_rows);
  rs.south_lo.resize(window_rows);
  rs.south_hi.resize(window_rows);
  PatchScratch& scratch = rs.scratch;

  const std::int64_t raster_cells = static_cast<std::int64_t>(rows) * cols;
  const float cs = p.cellsize;
  std::vector<LandFigure> figures;
  for (int c : plan_.columns) figures.push_back(land_figure(c));
  int fell_back = 0;
  int prev_x = -1;

  for (int j = 0; j < s.cols; ++j) {
    const int x = j * plan_.step;
    // Slide the class bins from the window at prev_x to the one at x.
    slide_window(rs, x, prev_x);
    if (need_class_like_) slide_class_like(rs, prev_x);
    prev_x = x;
    if (cell_get(g, cols, y, x) < 0) continue;

    const WindowSides sides = window_sides(rs);
    const std::size_t out_at = static_cast<std::size_t>(i) * s.cols + j;
    auto fall_back = [&]() {
      store_window(fallback, plan_, y, x, s, out_at);
      ++fell_back;
    };
    // A window covering the raster keeps the raster's own kinds: it is the
    // raster, measured once when whole is given. With only exterior
    // background in the masked copy the run verifies the background
    // patches, which may turn an enclosed one into interior background.
    const std::int64_t n_int = slide_ ? rs.hist[b_int] : sides.kind_int;
    const std::int64_t n_ext = slide_ ? rs.hist[b_ext] : sides.kind_ext;
    if (sides.inside == raster_cells) {
      if (whole) {
        for (std::size_t k = 0; k < s.values.size(); ++k) s.values[k][out_at] = (*whole)[k];
      } else {
        fall_back();
      }
      continue;
    }
    if (n_int == 0 && n_ext > 0 && !enclosed_.empty() && enclosed_[cell_index(cols, y, x)] != 0) {
      fall_back();
      continue;
    }

    WindowCounts w;
    std::int64_t cells = sides.kind_cells;
    if (slide_)
      for (int b = 0; b < bins_; ++b) cells += rs.hist[static_cast<std::size_t>(b)];
    w.cells = cells;
    w.cs = cs;
    // The run rounds each patch's area and each sum of them, the class's
    // and the landscape's: fewer roundings than cells where the patches are
    // counted.
    scratch.form = land_form_;
    if (need_patches_) w.np = patches(y, x, scratch);
    const std::int64_t terms = need_patches_ ? std::min<std::int64_t>(cells, w.np) : cells;
    const long double ta_x = cell_ha(cells, cs);
    const long double ta_err = (2.0L * terms + 4) * 0x1p-52L;
    w.ta_lo = ta_x * (1 - ta_err);
    w.ta_hi = ta_x * (1 + ta_err);
    bool ok = true;
    if (!plan_.columns.empty()) ok = settled(w.ta_lo, w.ta_hi, w.ta_f);

    if (ok && need_diversity_) ok = diversity(rs, w.ta_lo, w.ta_hi, terms, w.h, w.sq);

    w.largest = scratch.largest;
    w.land_cells_sq = scratch.cells_sq;
    w.land_sides = scratch.sides;
    w.land_sides_root_cells = scratch.sides_root_cells;
    w.nc = rs.classes;
    w.codes = rs.codes;
    w.te =
        static_cast<float>(sides.inner + static_cast<double>(p.bound_wght) * sides.weighted) * cs;
    w.faces_m = static_cast<float>(sides.faces) * cs;
    w.like = sides.like;
    w.max_classes_given = p.max_classes_given;
    w.max_classes = p.max_classes;

    if (ok && need_edge_pairs_ && rs.codes > 2) w.jsum = interspersion(rs, sides.inner);
    if (ok && need_pairs_ && rs.codes > 1) w.contag = contagion(rs, cells);
    if (ok && need_class_like_) w.land_ai = landscape_ai(rs);

    for (std::size_t k = 0; k < figures.size() && ok; ++k) {
      float v = 0;
      ok = figures[k] != nullptr && figures[k](w, v);
      if (v == 0.0f) v = 0.0f;
      if (!std::isfinite(v)) v = 0.0f;
      s.values[k][out_at] = v;
    }
    std::size_t first = plan_.columns.size();
    for (const ClassPlan& c : classes_) {
      if (!ok) break;
      ok = class_figures(c, first, y, x, rs.lo.data(), rs.hi.data(), rs.y0, rs.y1, cells, scratch,
                         s, out_at);
      first += plan_.class_columns.size();
    }
    if (!ok) fall_back();
  }
  return fell_back;
}

}  // namespace zelmora
