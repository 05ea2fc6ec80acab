#include "zelmora/indices/pattern_formulas.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmora {

namespace {

// The square root, as std::sqrt gives it, without errno's test.
inline double root(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(v)));
#else
  return std::sqrt(v);
#endif
}

// q = floor(sqrt(n)) and m = n - q^2, exactly.
struct SquarePart {
  std::int64_t q;
  std::int64_t m;
};

SquarePart square_part(std::int64_t n) {
  auto q = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  while (q * q > n) --q;
  while ((q + 1) * (q + 1) <= n) ++q;
  return {q, n - q * q};
}

}  // namespace

std::int64_t max_shared_sides(std::int64_t n) {
  if (n <= 0) return 0;
  const auto [q, m] = square_part(n);
  const std::int64_t square = 2 * q * (q - 1);
  if (m == 0) return square;
  return square + 2 * m - (m <= q ? 1 : 2);
}

std::int64_t min_exposed_sides(std::int64_t n) {
  if (n <= 0) return 0;
  const auto [q, m] = square_part(n);
  if (m == 0) return 4 * q;
  return 4 * q + (m <= q ? 2 : 4);
}

std::optional<double> pladj(std::int64_t like_sides, std::int64_t cells) {
  if (cells <= 0) return std::nullopt;
  return 100.0 * static_cast<double>(like_sides) / (4.0 * static_cast<double>(cells));
}

std::optional<double> aggregation_index(std::int64_t like_sides, std::int64_t cells) {
  const std::int64_t g_max = max_shared_sides(cells);
  if (g_max == 0) return std::nullopt;
  return 100.0 * (static_cast<double>(like_sides) / 2.0) / static_cast<double>(g_max);
}

std::optional<double> landscape_aggregation_index(std::span<const std::int64_t> like_sides,
                                                  std::span<const std::int64_t> cells) {
  assert(like_sides.size() == cells.size());
  double weighted = 0.0;
  std::int64_t weight = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::optional<double> ai = aggregation_index(like_sides[i], cells[i]);
    if (!ai) continue;
    weighted += static_cast<double>(cells[i]) * *ai;
    weight += cells[i];
  }
  if (weight == 0) return std::nullopt;
  return weighted / static_cast<double>(weight);
}

std::optional<double> clumpy(std::int64_t like_sides, std::int64_t cells,
                             std::int64_t landscape_cells) {
  if (cells <= 0 || landscape_cells <= 0) return std::nullopt;
  const std::int64_t exposable = 4 * cells - min_exposed_sides(cells);
  if (exposable == 0 || cells == landscape_cells) return std::nullopt;
  const double g = static_cast<double>(like_sides) / static_cast<double>(exposable);
  const double p = static_cast<double>(cells) / static_cast<double>(landscape_cells);
  if (g < p && p < 0.5) return (g - p) / p;
  return (g - p) / (1.0 - p);
}

std::optional<double> cohesion(std::int64_t sides, double sides_root_cells,
                               std::int64_t landscape_cells) {
  if (landscape_cells <= 1 || sides_root_cells <= 0.0) return std::nullopt;
  const double connected = 1.0 - static_cast<double>(sides) / sides_root_cells;
  return 100.0 * connected / (1.0 - 1.0 / std::sqrt(static_cast<double>(landscape_cells)));
}

std::optional<double> effective_mesh(double area_squares, double total_area) {
  if (total_area <= 0.0) return std::nullopt;
  return area_squares / total_area / 10000.0;
}

std::optional<double> division(double area_squares, double total_area) {
  if (total_area <= 0.0) return std::nullopt;
  return 1.0 - area_squares / (total_area * total_area);
}

std::optional<double> splitting_index(double area_squares, double total_area) {
  if (total_area <= 0.0 || area_squares <= 0.0) return std::nullopt;
  return total_area * total_area / area_squares;
}

std::optional<double> perimeter_area_ratio(double perimeter, double area) {
  if (area <= 0.0) return std::nullopt;
  return perimeter / area;
}

double radius_of_gyration(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                          double cellsize) {
  assert(xs.size() == ys.size());
  const auto n = static_cast<std::int64_t>(xs.size());
  if (n <= 1) return 0.0;
  std::int64_t sx = 0;
  std::int64_t sy = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    sy += ys[i];
  }
  // The offsets from the centroid, scaled by n, are exact integers; the
  // distances are summed in list order.
  double sum = 0.0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto dx = static_cast<double>(n * xs[i] - sx);
    const auto dy = static_cast<double>(n * ys[i] - sy);
    sum += root(dx * dx + dy * dy);
  }
  const auto nd = static_cast<double>(n);
  return sum / (nd * nd) * cellsize;
}

namespace {

struct Box {
  int min_x, min_y, max_x, max_y;
  std::int64_t width() const { return std::int64_t{max_x} - min_x + 1; }
  std::int64_t height() const { return std::int64_t{max_y} - min_y + 1; }
};

Box box_of(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys) {
  Box b{xs[0], ys[0], xs[0], ys[0]};
  for (std::size_t i = 1; i < xs.size(); ++i) {
    b.min_x = std::min<int>(b.min_x, xs[i]);
    b.max_x = std::max<int>(b.max_x, xs[i]);
    b.min_y = std::min<int>(b.min_y, ys[i]);
    b.max_y = std::max<int>(b.max_y, ys[i]);
  }
  return b;
}

// The 3 x 3 weights of t_r, row by row.
constexpr int contig_weights[3][3] = {{1, 2, 1}, {2, 1, 2}, {1, 2, 1}};

}  // namespace

double contiguity(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys) {
  assert(xs.size() == ys.size());
  const std::size_t n = xs.size();
  if (n <= 1) return 0.0;
  const Box b = box_of(xs, ys);
  // Cells are looked up in a bitmap of the patch's box with a margin of one
  // cell, or, for a sparse box (a long diagonal patch), in the sorted cells.
  const std::int64_t stride = b.width() + 2;
  const std::int64_t box_cells = stride * (b.height() + 2);
  auto key = [&](int x, int y) {
    return (std::int64_t{y} - b.min_y + 1) * stride + (std::int64_t{x} - b.min_x + 1);
  };
  std::int64_t total = 0;
  if (box_cells <= 16 * static_cast<std::int64_t>(n) + 4096) {
    std::vector<std::uint8_t> in(static_cast<std::size_t>(box_cells), 0);
    for (std::size_t i = 0; i < n; ++i) in[static_cast<std::size_t>(key(xs[i], ys[i]))] = 1;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t at = key(xs[i], ys[i]);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (in[static_cast<std::size_t>(at + dy * stride + dx)] != 0)
            total += contig_weights[dy + 1][dx + 1];
    }
  } else {
    std::vector<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = key(xs[i], ys[i]);
    std::sort(keys.begin(), keys.end());
    for (const std::int64_t at : keys)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (std::binary_search(keys.begin(), keys.end(), at + dy * stride + dx))
            total += contig_weights[dy + 1][dx + 1];
  }
  const double mean = static_cast<double>(total) / static_cast<double>(n);
  return (mean - 1.0) / 12.0;
}

namespace {

using Point = PatchFormScratch::Point;

struct Circle {
  double x, y, r2;
};

bool holds(const Circle& c, const Point& p) {
  const double dx = p.x - c.x;
  const double dy = p.y - c.y;
  // Corners lie on a lattice: a relative slack only absorbs the rounding of
  // the circle's centre.
  return dx * dx + dy * dy <= c.r2 * (1.0 + 1e-12) + 1e-9;
}

Circle circle_of(const Point& a, const Point& b) {
  const double cx = (a.x + b.x) / 2.0;
  const double cy = (a.y + b.y) / 2.0;
  const double dx = a.x - cx;
  const double dy = a.y - cy;
  return {cx, cy, dx * dx + dy * dy};
}

Circle circle_of(const Point& a, const Point& b, const Point& c) {
  const double bx = b.x - a.x;
  const double by = b.y - a.y;
  const double cx = c.x - a.x;
  const double cy = c.y - a.y;
  const double d = 2.0 * (bx * cy - by * cx);
  if (d == 0.0) {
    // Collinear: the circle on the two points farthest apart.
    Circle best = circle_of(a, b);
    for (const Circle& other : {circle_of(a, c), circle_of(b, c)})
      if (other.r2 > best.r2) best = other;
    return best;
  }
  const double b2 = bx * bx + by * by;
  const double c2 = cx * cx + cy * cy;
  const double ux = (cy * b2 - by * c2) / d;
  const double uy = (bx * c2 - cx * b2) / d;
  return {a.x + ux, a.y + uy, ux * ux + uy * uy};
}

// The corners' convex hull into w.points, from each cell row's leftmost and
// rightmost cell (w.spans; for a row without cells, left is past
// the box's right and right before its left), the rows from min_y on. In
// each corner row only the outermost corners can be vertices, the
// leftmost on the hull's left side and the rightmost on its right: a chain
// over each side keeps its vertices (a point in line with its neighbours
// goes).
void corner_hull(int min_y, std::size_t rows, PatchFormScratch& w) {
  using Lattice = PatchFormScratch::Lattice;
  if (w.candidates.size() < rows + 1) w.candidates.resize(rows + 1);
  if (w.hull.size() < rows + 1) w.hull.resize(rows + 1);
  Lattice* const lefts = w.candidates.data();
  Lattice* const rights = w.hull.data();
  const PatchFormScratch::Span* const span = w.spans.data();
  auto cross = [](const Lattice& o, const Lattice& a, const Lattice& c) {
    return (a.x - o.x) * (c.y - o.y) - (a.y - o.y) * (c.x - o.x);
  };
  std::size_t nl = 0;
  std::size_t nr = 0;
  // Corner row y is the top of cell row y and the bottom of cell row y - 1.
  for (std::size_t y = 0; y <= rows; ++y) {
    int lo = 0;
    int hi = 0;
    if (y == 0) {
      lo = span[0].left;
      hi = span[0].right + 1;
    } else if (y == rows) {
      lo = span[rows - 1].left;
      hi = span[rows - 1].right + 1;
    } else {
      lo = std::min(span[y - 1].left, span[y].left);
      hi = std::max(span[y - 1].right, span[y].right) + 1;
    }
    if (lo >= hi) continue;  // no cell above or below
    const std::int64_t cy = min_y + static_cast<std::int64_t>(y);
    const Lattice l{lo, cy};
    while (nl >= 2 && cross(lefts[nl - 2], lefts[nl - 1], l) >= 0) --nl;
    lefts[nl++] = l;
    const Lattice r{hi, cy};
    while (nr >= 2 && cross(rights[nr - 2], rights[nr - 1], r) <= 0) --nr;
    rights[nr++] = r;
  }
  w.points.resize(nl + nr);
  for (std::size_t i = 0; i < nl; ++i)
    w.points[i] = {static_cast<double>(lefts[i].x), static_cast<double>(lefts[i].y)};
  for (std::size_t i = 0; i < nr; ++i)
    w.points[nl + i] = {static_cast<double>(rights[i].x), static_cast<double>(rights[i].y)};
}

// The radius of the smallest circle holding the points: Welzl's algorithm,
// in its iterative form, over the points in an order shuffled by a fixed
// sequence so that every run finds the same circle.
double smallest_circle_radius(std::vector<Point>& pts) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  // An index below i from the top bits of a draw (a product, not a
  // division: cheaper, and as fixed).
  auto below = [&next](std::size_t i) {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(next()) * i) >> 64);
  };
  // A few points need no shuffle: the algorithm holds for any order, and
  // its worst order costs little over them.
  if (pts.size() > 12)
    for (std::size_t i = pts.size(); i > 1; --i) std::swap(pts[i - 1], pts[below(i)]);
  Circle c{pts[0].x, pts[0].y, 0.0};
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (holds(c, pts[i])) continue;
    c = {pts[i].x, pts[i].y, 0.0};
    for (std::size_t j = 0; j < i; ++j) {
      if (holds(c, pts[j])) continue;
      c = circle_of(pts[i], pts[j]);
      for (std::size_t k = 0; k < j; ++k)
        if (!holds(c, pts[k])) c = circle_of(pts[i], pts[j], pts[k]);
    }
  }
  return std::sqrt(c.r2);
}

// Starts the row spans of the box b in w: every row without a cell.
void clear_spans(const Box& b, PatchFormScratch& w) {
  w.spans.assign(static_cast<std::size_t>(b.height()), {b.max_x + 1, b.min_x - 1});
}

void add_span(const Box& b, int x, int y, PatchFormScratch& w) {
  PatchFormScratch::Span& s = w.spans[static_cast<std::size_t>(y - b.min_y)];
  s.left = std::min(s.left, x);
  s.right = std::max(s.right, x);
}

double spans_circle_radius(const Box& b, PatchFormScratch& w) {
  corner_hull(b.min_y, static_cast<std::size_t>(b.height()), w);
  return smallest_circle_radius(w.points);
}

// Boxes of at most this many rows and columns have their circles kept.
constexpr std::int64_t kKeptRows = 16;
constexpr std::int64_t kKeptCols = 15;
constexpr int kCircleBits = 12;

// spans_circle_radius through w.circles: a small box's spans, relative to
// its left column, make a key of a byte a row (the row's left offset and its
// right offset plus one, never byte 0, so that the key tells the rows
// apart however many there are), and the hull and the circle hang
// on nothing else. The radius is that of the same spans anywhere: the hull's
// points differ by a whole shift, the circle's radius is formed from their
// differences, and the tests of a corner against a circle hold a slack far
// above the rounding of its centre and far below the gap of a lattice
// corner off a circle through lattice corners of so small a box.
double kept_circle_radius(const Box& b, PatchFormScratch& w) {
  if (b.height() > kKeptRows || b.width() > kKeptCols) return spans_circle_radius(b, w);
  // Rows 0 to 7 in the first word, 8 to 15 in the second.
  std::uint64_t key[2] = {0, 0};
  const std::size_t rows = w.spans.size();
  for (std::size_t r = 0; r < rows; ++r) {
    const PatchFormScratch::Span& s = w.spans[r];
    std::uint64_t& k = key[r >> 3];
    k = k << 8 | static_cast<std::uint64_t>(s.left - b.min_x) << 4 |
        static_cast<std::uint64_t>(s.right - b.min_x + 1);
  }
  if (w.circles.empty()) w.circles.assign(std::size_t{1} << kCircleBits, {0, 0, 0.0});
  const std::uint64_t mixed = (key[0] ^ (key[1] * 0xff51afd7ed558ccdull)) * 0x9e3779b97f4a7c15ull;
  PatchFormScratch::CircleEntry& e =
      w.circles[static_cast<std::size_t>(mixed >> (64 - kCircleBits))];
  if (e.key != key[0] || e.key_more != key[1]) e = {key[0], key[1], spans_circle_radius(b, w)};
  return e.radius;
}

// The sum, in list order, of the distances of the n cells' centres from
// their centroid, scaled by n: sqrt((n x - sx)^2 + (n y - sy)^2), each
// offset an exact integer (as radius_of_gyration forms them), two roots at
// a time and added one by one.
double centre_distances(const std::int16_t* xs, const std::int16_t* ys, std::size_t n,
                        std::int64_t sx, std::int64_t sy) {
  const auto count = static_cast<std::int64_t>(n);
  double sum = 0.0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d nd = _mm_set1_pd(static_cast<double>(count));
  const __m128d mx = _mm_set1_pd(static_cast<double>(sx));
  const __m128d my = _mm_set1_pd(static_cast<double>(sy));
  // n x and sx are below 2^53: the offsets are exact in double as well.
  auto roots = [&](__m128i x4, __m128i y4) {
    const __m128d dx = _mm_sub_pd(_mm_mul_pd(nd, _mm_cvtepi32_pd(x4)), mx);
    const __m128d dy = _mm_sub_pd(_mm_mul_pd(nd, _mm_cvtepi32_pd(y4)), my);
    return _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
  };
  for (; i + 4 <= n; i += 4) {
    std::int64_t bx = 0;
    std::int64_t by = 0;
    std::memcpy(&bx, xs + i, 8);
    std::memcpy(&by, ys + i, 8);
    const __m128i vx = _mm_cvtsi64_si128(bx);
    const __m128i vy = _mm_cvtsi64_si128(by);
    const __m128i x4 = _mm_srai_epi32(_mm_unpacklo_epi16(vx, vx), 16);
    const __m128i y4 = _mm_srai_epi32(_mm_unpacklo_epi16(vy, vy), 16);
    const __m128d lo = roots(x4, y4);
    const __m128d hi = roots(_mm_unpackhi_epi64(x4, x4), _mm_unpackhi_epi64(y4, y4));
    sum += _mm_cvtsd_f64(lo);
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo));
    sum += _mm_cvtsd_f64(hi);
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
  }
#endif
  for (; i < n; ++i) {
    const auto dx = static_cast<double>(count * xs[i] - sx);
    const auto dy = static_cast<double>(count * ys[i] - sy);
    sum += root(dx * dx + dy * dy);
  }
  return sum;
}

// The circle around one cell's corners: half its diagonal.
const double kOneCellRadius = std::sqrt(0.5);

// t_r summed over the cells is n, plus 2 for each ordered pair of side
// neighbours and 1 for each ordered pair of corner neighbours: here each
// unordered pair is counted once, from its upper or left cell, and looked
// up in the sorted keys (row-major within the box, with a margin of one).
std::int64_t sorted_contig_total(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                                 const Box& b, std::int64_t stride,
                                 std::vector<std::int64_t>& keys) {
  const std::size_t n = xs.size();
  keys.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    keys[i] = (std::int64_t{ys[i]} - b.min_y + 1) * stride + (std::int64_t{xs[i]} - b.min_x + 1);
  std::sort(keys.begin(), keys.end());
  auto has = [&](std::int64_t k) {
    return std::binary_search(keys.begin(), keys.end(), k) ? 1 : 0;
  };
  std::int64_t sides = 0;
  std::int64_t corners = 0;
  for (const std::int64_t at : keys) {
    sides += has(at + 1) + has(at + stride);
    corners += has(at + stride - 1) + has(at + stride + 1);
  }
  return static_cast<std::int64_t>(n) + 4 * sides + 2 * corners;
}

}  // namespace

double corner_circle_radius(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys) {
  assert(xs.size() == ys.size() && !xs.empty());
  if (xs.size() == 1) return kOneCellRadius;
  PatchFormScratch w;
  const Box b = box_of(xs, ys);
  clear_spans(b, w);
  for (std::size_t i = 0; i < xs.size(); ++i) add_span(b, xs[i], ys[i], w);
  return spans_circle_radius(b, w);
}

namespace {

#if defined(__SSE2__)
// The least and the greatest of the eight lanes.
int least_lane(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xb1));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xb1));
  return static_cast<std::int16_t>(_mm_cvtsi128_si32(v) & 0xffff);
}
int greatest_lane(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xb1));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xb1));
  return static_cast<std::int16_t>(_mm_cvtsi128_si32(v) & 0xffff);
}
std::int64_t lane_sum(__m128i v) {
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}
#endif

// The box of the n cells (n at least 1) and the sums of their columns and
// rows, eight cells at a time.
Box box_and_sums(const std::int16_t* xs, const std::int16_t* ys, std::size_t n, std::int64_t& sx,
                 std::int64_t& sy) {
  Box b{xs[0], ys[0], xs[0], ys[0]};
  sx = 0;
  sy = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 8) {
    __m128i lo_x = _mm_set1_epi16(xs[0]);
    __m128i hi_x = lo_x;
    __m128i lo_y = _mm_set1_epi16(ys[0]);
    __m128i hi_y = lo_y;
    const __m128i ones = _mm_set1_epi16(1);
    // Each lane of the sums takes two cells a step, at most 2^16 in
    // magnitude: emptied into sx and sy every 2^14 steps.
    while (i + 8 <= n) {
      __m128i acc_x = _mm_setzero_si128();
      __m128i acc_y = _mm_setzero_si128();
      const std::size_t end = std::min(n - (n - i) % 8, i + (std::size_t{8} << 14));
      for (; i < end; i += 8) {
        const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i));
        const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i));
        lo_x = _mm_min_epi16(lo_x, vx);
        hi_x = _mm_max_epi16(hi_x, vx);
        lo_y = _mm_min_epi16(lo_y, vy);
        hi_y = _mm_max_epi16(hi_y, vy);
        acc_x = _mm_add_epi32(acc_x, _mm_madd_epi16(vx, ones));
        acc_y = _mm_add_epi32(acc_y, _mm_madd_epi16(vy, ones));
      }
      sx += lane_sum(acc_x);
      sy += lane_sum(acc_y);
    }
    b = {least_lane(lo_x), least_lane(lo_y), greatest_lane(hi_x), greatest_lane(hi_y)};
  }
#endif
  for (; i < n; ++i) {
    const int x = xs[i];
    const int y = ys[i];
    b.min_x = std::min(b.min_x, x);
    b.max_x = std::max(b.max_x, x);
    b.min_y = std::min(b.min_y, y);
    b.max_y = std::max(b.max_y, y);
    sx += x;
    sy += y;
  }
  return b;
}

// The set bits of a and b together, counted side by side (no popcount
// instruction in the base instruction set): each byte's count of the two
// is at most 16.
int bits_of_two(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t m1 = 0x5555555555555555ull;
  constexpr std::uint64_t m2 = 0x3333333333333333ull;
  constexpr std::uint64_t m4 = 0x0f0f0f0f0f0f0f0full;
  a -= a >> 1 & m1;
  b -= b >> 1 & m1;
  a = (a & m2) + (a >> 2 & m2);
  b = (b & m2) + (b >> 2 & m2);
  const std::uint64_t bytes = ((a + (a >> 4)) & m4) + ((b + (b >> 4)) & m4);
  return static_cast<int>((bytes * 0x0101010101010101ull) >> 56);
}

// GYRATE, CIRCLE and, with_contig, CONTIG in one pass over the cells.
PatchForm patch_form_of(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                        double cellsize, PatchFormScratch& w, bool with_contig,
                        const CodeGrid* grid, std::int64_t* corners);
}  // namespace

PatchForm patch_form(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                     double cellsize) {
  PatchFormScratch w;
  return patch_form(xs, ys, cellsize, w);
}

PatchForm patch_form(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                     double cellsize, PatchFormScratch& w) {
  return patch_form_of(xs, ys, cellsize, w, true, nullptr, nullptr);
}

PatchForm patch_gyrate_circle(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                              double cellsize, const CodeGrid& grid, std::int64_t& corner_pairs,
                              PatchFormScratch& scratch) {
  corner_pairs = 0;
  return patch_form_of(xs, ys, cellsize, scratch, false, &grid, &corner_pairs);
}

double contiguity_of_pairs(std::int64_t cells, std::int64_t side_pairs, std::int64_t corner_pairs) {
  if (cells <= 1) return 0.0;
  const std::int64_t total = cells + 4 * side_pairs + 2 * corner_pairs;
  return (static_cast<double>(total) / static_cast<double>(cells) - 1.0) / 12.0;
}

namespace {

PatchForm patch_form_of(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                        double cellsize, PatchFormScratch& w, bool with_contig,
                        const CodeGrid* grid, std::int64_t* corners) {
  assert(xs.size() == ys.size() && !xs.empty());
  const std::size_t n = xs.size();
  if (n == 1) return {0.0, 0.0, 1.0 - 1.0 / (std::numbers::pi * kOneCellRadius * kOneCellRadius)};
  std::int64_t sx = 0;
  std::int64_t sy = 0;
  const Box b = box_and_sums(xs.data(), ys.data(), n, sx, sy);
  const std::int64_t stride = b.width() + 2;
  const std::int64_t box_cells = stride * (b.height() + 2);
  // The cells are looked up in a bitmap of the box with a margin of one
  // cell, all zero between patches, or, for a sparse box (a long diagonal
  // patch), in the sorted cells.
  const bool dense = with_contig && box_cells <= 64 * static_cast<std::int64_t>(n) + 65536;
  if (dense && w.in.size() < static_cast<std::size_t>(box_cells))
    w.in.resize(static_cast<std::size_t>(box_cells), 0);
  // The centre distances (as radius_of_gyration), then one pass takes the
  // row spans and, in the bitmap, the pairs of neighbours each cell makes
  // with the cells before it: every unordered pair once, as
  // sorted_contig_total counts them. The lists are held in locals: the
  // bitmap's bytes could otherwise stand for any of them.
  const double distances = centre_distances(xs.data(), ys.data(), n, sx, sy);
  clear_spans(b, w);
  PatchFormScratch::Span* const span = w.spans.data();
  const std::int16_t* const px = xs.data();
  const std::int16_t* const py = ys.data();
  const int min_y = b.min_y;
  std::int64_t total = 0;
  if (dense) {
    std::uint8_t* const in = w.in.data();
    const std::int64_t origin = (1 - std::int64_t{b.min_y}) * stride + (1 - std::int64_t{b.min_x});
    const auto st = static_cast<std::size_t>(stride);
    std::int64_t sides = 0;
    std::int64_t corners = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int x = px[i];
      const int y = py[i];
      PatchFormScratch::Span& s = span[y - min_y];
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
      const auto at = static_cast<std::size_t>(origin + y * stride + x);
      sides += in[at - 1] + in[at + 1] + in[at - st] + in[at + st];
      corners += in[at - st - 1] + in[at - st + 1] + in[at + st - 1] + in[at + st + 1];
      in[at] = 1;
    }
    for (std::size_t i = 0; i < n; ++i)
      in[static_cast<std::size_t>(origin + py[i] * stride + px[i])] = 0;
    total = static_cast<std::int64_t>(n) + 4 * sides + 2 * corners;
  } else if (grid != nullptr &&
             b.height() * ((b.width() + 63) / 64) <= static_cast<std::int64_t>(n) + 4096) {
    // The cells as a bit a cell, rows of whole words: each row's span from
    // its first and last bit, and the corner pairs, each once from its upper
    // cell, a word of cells at a time (with diagonal neighbours every corner
    // neighbour of the class is a cell of the patch).
    const auto row_words = static_cast<std::size_t>((b.width() + 63) / 64);
    const auto rows = static_cast<std::size_t>(b.height());
    const std::size_t words = row_words * rows;
    if (w.bits.size() < words) w.bits.resize(words, 0);
    std::uint64_t* const bits = w.bits.data();
    const int min_x = b.min_x;
    if (row_words == 1) {
      for (std::size_t i = 0; i < n; ++i)
        bits[py[i] - min_y] |= std::uint64_t{1} << static_cast<unsigned>(px[i] - min_x);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const auto dx = static_cast<unsigned>(px[i] - min_x);
        bits[static_cast<std::size_t>(py[i] - min_y) * row_words + (dx >> 6)] |= std::uint64_t{1}
                                                                                 << (dx & 63);
      }
    }
    std::int64_t found = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint64_t* const row = bits + r * row_words;
      std::size_t first = 0;
      while (first < row_words && row[first] == 0) ++first;
      if (first < row_words) {
        std::size_t last = row_words - 1;
        while (row[last] == 0) --last;
        span[r] = {min_x + static_cast<int>(64 * first) + std::countr_zero(row[first]),
                   min_x + static_cast<int>(64 * last) + 63 - std::countl_zero(row[last])};
      }
      if (r + 1 == rows) break;
      const std::uint64_t* const next = row + row_words;
      for (std::size_t k = 0; k < row_words; ++k) {
        // Bit x: the cell at x + 1, and at x - 1, in the row below.
        const std::uint64_t right = next[k] >> 1 | (k + 1 < row_words ? next[k + 1] << 63 : 0);
        const std::uint64_t left = next[k] << 1 | (k > 0 ? next[k - 1] >> 63 : 0);
        found += bits_of_two(row[k] & right, row[k] & left);
      }
    }
    std::memset(bits, 0, words * sizeof *bits);
    if (corners != nullptr) *corners = found;
  } else if (grid != nullptr) {
    // With a grid, each corner pair of the class once, from its upper cell
    // (the cells below-left and below-right); a cell off the grid's first
    // and last columns and above its last row has both on the grid.
    const std::int16_t* const codes = grid->codes;
    const std::ptrdiff_t cols = grid->cols;
    const auto inner_cols = static_cast<unsigned>(grid->cols - 2);
    const int last_col = grid->cols - 1;
    const int last_row = grid->rows - 1;
    const auto code = static_cast<std::int16_t>(grid->code);
    std::int64_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int x = px[i];
      const int y = py[i];
      PatchFormScratch::Span& s = span[y - min_y];
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
      const std::int16_t* const below = codes + (y + 1) * cols + x;
      if ((static_cast<unsigned>(x - 1) < inner_cols) & (y < last_row)) {
        found += (below[-1] == code) + (below[1] == code);
      } else if (y < last_row) {
        found += (x > 0 && below[-1] == code) + (x < last_col && below[1] == code);
      }
    }
    if (corners != nullptr) *corners = found;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      PatchFormScratch::Span& s = span[py[i] - min_y];
      s.left = std::min<int>(s.left, px[i]);
      s.right = std::max<int>(s.right, px[i]);
    }
  }
  if (!dense && with_contig) total = sorted_contig_total(xs, ys, b, stride, w.keys);
  const auto nd = static_cast<double>(n);
  const double r = kept_circle_radius(b, w);
  return {distances / (nd * nd) * cellsize,
          with_contig ? (static_cast<double>(total) / nd - 1.0) / 12.0 : 0.0,
          1.0 - nd / (std::numbers::pi * r * r)};
}

}  // namespace

double related_circumscribing_circle(std::span<const std::int16_t> xs,
                                     std::span<const std::int16_t> ys, std::int64_t cells) {
  const double r = corner_circle_radius(xs, ys);
  return 1.0 - static_cast<double>(cells) / (std::numbers::pi * r * r);
}

std::optional<double> median(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  std::vector<double> v(values.begin(), values.end());
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2.0;
}

}  // namespace zelmora
