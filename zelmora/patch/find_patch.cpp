#include "zelmora/patch/find_patch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "zelmora/support/allocate.h"
#include "zelmora/support/executor.h"

namespace zelmora {
namespace {

constexpr std::size_t kFirstCapacity = 8192;

// Allocates n zero-filled entries; on failure ends the run with message.
template <typename T>
void allocate(std::vector<T>& v, std::size_t n, const char* message) {
  allocate_or_fail(message, [&] { v.assign(n, T{}); });
}

// The lists of find_patch grow as a fill needs them, up to max_patch_size,
// so that a worker holds lists for the patches of its class and not for the
// largest patch of the landscape.
ListFull grow_patch_lists(ClassScratch& a, std::int32_t max_patch_size) {
  return [&a, max_patch_size](std::int32_t count) {
    const auto limit = static_cast<std::size_t>(std::max(max_patch_size, 0));
    const std::size_t have = std::min({a.stackx.size(), a.stacky.size(), a.check.size()});
    if (have >= limit) {
      fail(
          "\nERROR! There are more than %d points"
          "\n  in this patch.  Currently, the maximum"
          "\n  number of patch cells is %d!"
          "\n  numpts: %d"
          "\n  EXITING ....\n",
          max_patch_size, max_patch_size, count);
    }
    const std::size_t n = std::min(limit, std::max<std::size_t>(2 * have, kFirstCapacity));
    allocate_or_fail("\nERROR! Can not allocate space for stackx!", [&] { a.stackx.resize(n); });
    allocate_or_fail("\nERROR! Can not allocate space for stacky!", [&] { a.stacky.resize(n); });
    allocate_or_fail("\nERROR! Can not allocate space for check!", [&] { a.check.resize(n); });
  };
}

}  // namespace

std::int32_t find_patch(ClassRun& run, int col, int row, int code) {
  ClassScratch& a = run.scratch;
  const FillLists lists{a.stackx, a.stacky, a.check, a.fill_live};
  return walk_fill(codes_of(run.grid), marks_of(run.grid), run.params.rows, run.params.cols, col,
                   row, static_cast<Cell>(code), MARK_VISITED, lists,
                   fill_neighbours(run.params.diag_on),
                   grow_patch_lists(a, run.lists.max_patch_size));
}

std::int32_t find_background(std::vector<Cell>& image, const RunParams& p, ClassScratch& a,
                             std::int32_t max_patch_size, int col, int row, int code) {
  const FillLists lists{a.stackx, a.stacky, a.check, a.fill_live};
  return walk_fill(image, p.rows, p.cols, col, row, static_cast<Cell>(code), VISITED, lists,
                   fill_neighbours(p.diag_on), grow_patch_lists(a, max_patch_size));
}

void fit_patch_lists(ClassRun& run, std::int32_t largest) {
  ClassScratch& a = run.scratch;
  // No list grows past max_patch_size: a larger fill ends the run.
  const auto need =
      static_cast<std::size_t>(std::max(std::min(largest, run.lists.max_patch_size), 0));
  const std::size_t have = std::min({a.stackx.size(), a.stacky.size(), a.check.size()});
  // Lists for exactly the class's largest patch (a fill that grows them
  // would overshoot), and lists left by a much larger patch of an earlier
  // class given back.
  if (have >= need && have <= 2 * std::max(need, kFirstCapacity)) return;
  const std::size_t n = std::max(need, std::min(have, kFirstCapacity));
  auto refit = [&](auto& list) {
    using List = std::remove_reference_t<decltype(list)>;
    list = List{};
    allocate_or_fail("\nERROR! Can not allocate space for stackx!", [&] { list.resize(n); });
  };
  refit(a.stackx);
  refit(a.stacky);
  refit(a.check);
  if (a.fill_live.size() > 2 * std::max(need, kFirstCapacity)) a.fill_live = {};
}

std::int32_t patchsize(std::vector<Cell>& image, const RunParams& p, GrowingLists& lists, int col,
                       int row, int code) {
  if (lists.x.empty()) {
    allocate(lists.check, kFirstCapacity, "\nERROR! patchsize: can not allocate space for check!");
    allocate(lists.x, kFirstCapacity, "\nERROR! patchsize: can not allocate space for stackx!");
    allocate(lists.y, kFirstCapacity, "\nERROR! patchsize: can not allocate space for stacky!");
  }
  auto grow = [&](std::int32_t) {
    const std::size_t n = lists.x.size() * 2;
    allocate_or_fail("\nERROR! patchsize: can not allocate space for new_ck",
                     [&] { lists.check.resize(n, 1); });
    allocate_or_fail("\nERROR! patchsize: can not allocate space for new_x",
                     [&] { lists.x.resize(n, 0); });
    allocate_or_fail("\nERROR! patchsize: can not allocate space for new_y",
                     [&] { lists.y.resize(n, 0); });
  };
  const FillLists fl{lists.x, lists.y, lists.check, lists.live};
  return walk_fill(image, p.rows, p.cols, col, row, static_cast<Cell>(code), VISITED, fl,
                   fill_neighbours(p.diag_on), grow);
}

namespace {

// What the pre-scan counts, entry c for code c below the code limit.
struct RegionCounts {
  std::vector<std::uint8_t> class_exists;  // c has landscape cells
  std::vector<std::uint8_t> all_classes;   // c has landscape or border cells
  std::vector<std::int32_t> npatches;      // c's patches
  std::vector<std::int32_t> npts;          // c's cells
  std::vector<std::int32_t> largest;       // c's largest patch
  std::int32_t largest_patch = 0;
  std::int32_t largest_background = 0;  // the largest background or border region
  // The first cell (in scan order) of every patch and of every border region
  // as found, with its class.
  std::vector<std::pair<std::int16_t, std::uint32_t>> patches;
  std::vector<std::pair<std::int16_t, std::uint32_t>> borders;
  std::vector<std::int32_t> sizes;  // each patch's cells, as patches
};

// A region as a band of rows finds it: its code, its first cell (in scan
// order) and its cells within the band.
struct BandRegion {
  Cell code;
  std::uint32_t first;
  std::int32_t cells;
};

// The regions of rows [top, bottom) in scan order of their first cells; the
// band's first and last rows get the index of the region of each cell.
struct Band {
  int top = 0;
  int bottom = 0;
  std::vector<BandRegion> regions;
  std::vector<std::int32_t> first_row;
  std::vector<std::int32_t> last_row;
};

#if defined(__SSE2__)
// Bit i set where row[c + i] equals row[c + i - 1], for 16 cells (c >= 1).
inline unsigned same_as_before(const Cell* row, int c) {
  const auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)); };
  const __m128i same_lo = _mm_cmpeq_epi16(at(c), at(c - 1));
  const __m128i same_hi = _mm_cmpeq_epi16(at(c + 8), at(c + 7));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(same_lo, same_hi)));
}
#endif

// The runs of one row (stretches of one code, each run's neighbours of
// other codes): where each starts, with cols after the last, and its code.
// Returns the number of runs.
int row_runs(const Cell* row, int cols, std::int32_t* start, Cell* code) {
  int n = 0;
  start[n] = 0;
  code[n++] = row[0];
  int c = 1;
#if defined(__SSE2__)
  // Sixteen cells at a time, one bit for each that differs from the cell
  // before it.
  for (; c + 16 <= cols; c += 16) {
    auto changed = same_as_before(row, c) ^ 0xFFFFu;
    while (changed != 0) {
      const int x = c + std::countr_zero(changed);
      start[n] = x;
      code[n++] = row[x];
      changed &= changed - 1;
    }
  }
#endif
  for (; c < cols; ++c)
    if (row[c] != row[c - 1]) {
      start[n] = c;
      code[n++] = row[c];
    }
  start[n] = cols;
  return n;
}

// The number of runs of one row, as row_runs finds them.
int count_row_runs(const Cell* row, int cols) {
  int n = 1;
  int c = 1;
#if defined(__SSE2__)
  for (; c + 16 <= cols; c += 16) n += 16 - std::popcount(same_as_before(row, c));
#endif
  for (; c < cols; ++c) n += row[c] != row[c - 1];
  return n;
}

// Labels the band a row of runs at a time: each run joined to the runs of
// the same code in the row above that touch it (diagonally too when diag),
// the runs numbered in scan order and every set of joined runs kept under
// its lowest number, which is the run holding the region's first cell.
void find_band_regions(const std::vector<Cell>& image, Mark* marks, int cols, bool diag,
                       Band& band) {
  const int reach = diag ? 1 : 0;
  const auto width = static_cast<std::size_t>(cols);
  // The run every run was joined to (itself if none), four bytes a run,
  // for the band's runs counted first. The list is kept in the band's part
  // of the marks, which the pre-scan does not use otherwise, where it fits
  // (runs of four cells on average or more), so that the pre-scan takes no
  // more memory than the marks it clears.
  std::size_t runs = 0;
  for (int r = band.top; r < band.bottom; ++r)
    runs += static_cast<std::size_t>(count_row_runs(image.data() + cell_index(cols, r, 0), cols));
  std::vector<std::uint32_t> own;
  std::uint8_t* links = marks + cell_index(cols, band.top, 0);
  if (4 * runs > cell_index(cols, band.bottom - band.top, 0)) {
    own.resize(runs);
    links = reinterpret_cast<std::uint8_t*>(own.data());
  }
  auto parent_of = [links](std::uint32_t i) {
    std::uint32_t v = 0;
    std::memcpy(&v, links + 4 * static_cast<std::size_t>(i), sizeof v);
    return v;
  };
  auto set_parent = [links](std::uint32_t i, std::uint32_t v) {
    std::memcpy(links + 4 * static_cast<std::size_t>(i), &v, sizeof v);
  };
  std::vector<std::uint32_t> row_first;  // each row's first run, then the total
  std::vector<std::int32_t> up_start(width + 1), here_start(width + 1);
  std::vector<Cell> up_code(width), here_code(width);
  auto root = [&](std::uint32_t i) {
    for (std::uint32_t p = parent_of(i); p != i; p = parent_of(i)) {
      const std::uint32_t grand = parent_of(p);
      set_parent(i, grand);
      i = grand;
    }
    return i;
  };
  int up_runs = 0;
  std::uint32_t base = 0;
  for (int r = band.top; r < band.bottom; ++r) {
    const int n =
        row_runs(image.data() + cell_index(cols, r, 0), cols, here_start.data(), here_code.data());
    row_first.push_back(base);
    for (int i = 0; i < n; ++i)
      set_parent(base + static_cast<std::uint32_t>(i), base + static_cast<std::uint32_t>(i));
    if (r > band.top) {
      const std::uint32_t up_base = base - static_cast<std::uint32_t>(up_runs);
      int k = 0;
      for (int i = 0; i < n; ++i) {
        const int lo = here_start[i] - reach;
        const int hi = here_start[i + 1] - 1 + reach;
        // The first run above that reaches lo (the last run above ends at
        // cols - 1, past any lo).
        while (up_start[k + 1] <= lo) ++k;
        const Cell v = here_code[i];
        for (int j = k; j < up_runs && up_start[j] <= hi; ++j) {
          if (up_code[j] != v) continue;
          const std::uint32_t x = root(up_base + static_cast<std::uint32_t>(j));
          const std::uint32_t y = root(base + static_cast<std::uint32_t>(i));
          if (x < y) set_parent(y, x);
          if (y < x) set_parent(x, y);
        }
      }
    }
    std::swap(up_start, here_start);
    std::swap(up_code, here_code);
    up_runs = n;
    base += static_cast<std::uint32_t>(n);
  }
  row_first.push_back(base);

  // The regions in order of their first runs; each run's entry of parent
  // becomes its region's index (a run's parent is never after it, so the
  // parent's entry holds its region by then).
  band.first_row.assign(width, 0);
  band.last_row.assign(width, 0);
  for (int r = band.top; r < band.bottom; ++r) {
    const std::uint32_t first = row_first[static_cast<std::size_t>(r - band.top)];
    const std::uint32_t end = row_first[static_cast<std::size_t>(r - band.top) + 1];
    const std::size_t line = cell_index(cols, r, 0);
    // The row's runs found again: their starts are not kept.
    row_runs(image.data() + line, cols, here_start.data(), here_code.data());
    for (std::uint32_t i = first; i < end; ++i) {
      const int x = here_start[i - first];
      const int to = here_start[i - first + 1];
      std::uint32_t region = 0;
      const std::uint32_t p = parent_of(i);
      if (p == i) {
        region = static_cast<std::uint32_t>(band.regions.size());
        const std::size_t at = line + static_cast<std::size_t>(x);
        band.regions.push_back({image[at], static_cast<std::uint32_t>(at), 0});
      } else {
        region = parent_of(p);
      }
      set_parent(i, region);
      band.regions[region].cells += to - x;
      if (r == band.top)
        std::fill(band.first_row.begin() + x, band.first_row.begin() + to,
                  static_cast<std::int32_t>(region));
      if (r == band.bottom - 1)
        std::fill(band.last_row.begin() + x, band.last_row.begin() + to,
                  static_cast<std::int32_t>(region));
    }
  }
}

// Adds a region, whole, to the counts, the regions taken in scan order of
// their first cells.
void count_region(const BandRegion& region, RegionCounts& counts) {
  const int v = region.code;
  const std::int32_t n = region.cells;
  if (v >= 0) {
    counts.class_exists[v] = 1;
    counts.all_classes[v] = 1;
    counts.npts[v] += n;
    counts.largest_patch = std::max(counts.largest_patch, n);
    counts.largest[v] = std::max(counts.largest[v], n);
    counts.npatches[v] += 1;
    counts.patches.emplace_back(static_cast<std::int16_t>(v), region.first);
    counts.sizes.push_back(n);
    return;
  }
  if (v > INTERIOR_BG) {
    counts.all_classes[-v] = 1;
    counts.borders.emplace_back(static_cast<std::int16_t>(-v), region.first);
  }
  counts.largest_background = std::max(counts.largest_background, n);
}

// Counts every region of the image in scan order, and notes where each patch
// and border region starts; marks (cleared) serve the bands as room and are
// left to be cleared again. The rows go in bands, on threads: the parts of a region that crosses
// from one band into the next are joined, the region kept at its first part (the first in scan
// order) with the cells of all.
void count_regions(const Executor& executor, const std::vector<Cell>& image, Mark* marks, int rows,
                   int cols, bool diag, int bands, RegionCounts& counts) {
  bands = std::max(std::min(bands, rows), 1);
  std::vector<Band> found(static_cast<std::size_t>(bands));
  for (std::size_t b = 0; b < found.size(); ++b) {
    const RowBlock rb = row_block(rows, found.size(), b);
    found[b].top = rb.begin;
    found[b].bottom = rb.end;
  }
  if (bands == 1) {
    find_band_regions(image, marks, cols, diag, found[0]);
    for (const BandRegion& region : found[0].regions) count_region(region, counts);
    return;
  }
  bool short_of_memory = false;
  {
    std::mutex m;
    executor.for_blocks(found.size(), bands, [&](std::size_t b) {
      try {
        find_band_regions(image, marks, cols, diag, found[b]);
      } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(m);
        short_of_memory = true;
      }
    });
  }
  if (short_of_memory) throw std::bad_alloc{};
  // Every region by its index over all bands, which is its scan order; each
  // joined region goes under its lowest index.
  std::vector<std::size_t> offset(found.size() + 1, 0);
  for (std::size_t b = 0; b < found.size(); ++b)
    offset[b + 1] = offset[b] + found[b].regions.size();
  std::vector<std::uint32_t> parent(offset.back());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<std::uint32_t>(i);
  auto root = [&](std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  for (std::size_t b = 0; b + 1 < found.size(); ++b) {
    const Band& above = found[b];
    const Band& below = found[b + 1];
    const Cell* up = image.data() + cell_index(cols, above.bottom - 1, 0);
    const Cell* down = image.data() + cell_index(cols, below.top, 0);
    for (int c = 0; c < cols; ++c) {
      const int lo = diag ? std::max(c - 1, 0) : c;
      const int hi = diag ? std::min(c + 1, cols - 1) : c;
      for (int i = lo; i <= hi; ++i) {
        if (down[i] != up[c]) continue;
        const std::uint32_t x = root(static_cast<std::uint32_t>(
            offset[b] + static_cast<std::size_t>(above.last_row[static_cast<std::size_t>(c)])));
        const std::uint32_t y = root(static_cast<std::uint32_t>(
            offset[b + 1] +
            static_cast<std::size_t>(below.first_row[static_cast<std::size_t>(i)])));
        if (x < y) parent[y] = x;
        if (y < x) parent[x] = y;
      }
    }
  }
  std::vector<std::int32_t> cells(parent.size(), 0);
  for (std::size_t b = 0; b < found.size(); ++b)
    for (std::size_t i = 0; i < found[b].regions.size(); ++i)
      cells[root(static_cast<std::uint32_t>(offset[b] + i))] += found[b].regions[i].cells;
  for (std::size_t b = 0; b < found.size(); ++b)
    for (std::size_t i = 0; i < found[b].regions.size(); ++i) {
      const auto at = static_cast<std::uint32_t>(offset[b] + i);
      if (parent[at] != at) continue;
      BandRegion region = found[b].regions[i];
      region.cells = cells[at];
      count_region(region, counts);
    }
}

// The found regions grouped by class position (classes in ascending code
// order), each group in scan order; first gets the start of each group and
// the end of the last.
template <typename T>
void group_by_class(const std::vector<std::pair<std::int16_t, T>>& found,
                    const std::vector<std::int32_t>& position, std::size_t classes,
                    std::vector<T>& seeds, std::vector<std::int32_t>& first) {
  first.assign(classes + 1, 0);
  for (const auto& [code, at] : found) {
    const std::int32_t j = position[static_cast<std::size_t>(code)];
    if (j >= 0) ++first[static_cast<std::size_t>(j) + 1];
  }
  for (std::size_t j = 0; j < classes; ++j) first[j + 1] += first[j];
  seeds.assign(static_cast<std::size_t>(first[classes]), 0);
  std::vector<std::int32_t> next(first.begin(), first.end() - 1);
  for (const auto& [code, at] : found) {
    const std::int32_t j = position[static_cast<std::size_t>(code)];
    if (j >= 0) seeds[static_cast<std::size_t>(next[static_cast<std::size_t>(j)]++)] = at;
  }
}

// The run's class and code figures from the counts: the largest class,
// the totals, the classes present and their patch counts, the code range.
void form_class_figures(const PrescanContext& run, const RegionCounts& counts, int limit) {
  PrescanLists& a = run.prescan;
  a.max_patch_size = counts.largest_patch;
  a.max_patches = 0;
  a.total_patches = 0;
  a.num_classes = 0;
  a.num_codes = 0;
  a.lowest_code = 0;
  a.highest_code = 0;
  bool any_code = false;
  for (int c = 0; c < limit; ++c) {
    a.max_patches = std::max(a.max_patches, counts.npatches[c]);
    a.total_patches += counts.npatches[c];
    if (counts.class_exists[c]) ++a.num_classes;
    if (counts.all_classes[c]) {
      ++a.num_codes;
      if (!any_code) a.lowest_code = c;
      a.highest_code = c;
      any_code = true;
    }
  }

  allocate(a.patchtype, static_cast<std::size_t>(a.num_classes),
           "\nERROR! Can not allocate space for patchtype!");
  allocate(a.class_patches, static_cast<std::size_t>(a.num_classes),
           "\nERROR! Can not allocate space for patchtype!");
  std::vector<std::int32_t> position(static_cast<std::size_t>(limit), -1);
  a.class_largest.assign(static_cast<std::size_t>(a.num_classes), 0);
  a.class_cells.assign(static_cast<std::size_t>(a.num_classes), 0);
  std::size_t j = 0;
  for (int c = 0; c < limit; ++c)
    if (counts.class_exists[c]) {
      a.class_patches[j] = counts.npatches[c];
      a.class_largest[j] = counts.largest[c];
      a.class_cells[j] = counts.npts[c];
      position[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(j);
      a.patchtype[j++] = static_cast<std::int16_t>(c);
    }
  const auto classes = static_cast<std::size_t>(a.num_classes);
  group_by_class(counts.patches, position, classes, a.patch_seeds, a.patch_first);
  // The patch sizes in the same order.
  std::vector<std::pair<std::int16_t, std::int32_t>> sized(counts.patches.size());
  for (std::size_t i = 0; i < sized.size(); ++i)
    sized[i] = {counts.patches[i].first, counts.sizes[i]};
  std::vector<std::int32_t> size_first;
  group_by_class(sized, position, classes, a.patch_sizes, size_first);
  group_by_class(counts.borders, position, classes, a.border_seeds, a.border_first);
}

}  // namespace

void count_patches(const PrescanContext& run) {
  // Bands of at least 64 rows, one per thread.
  const int bands = std::max(std::min(run_executor(run).threads(), run.params.rows / 64), 1);
  count_patches(run, bands);
}

void count_patches(const PrescanContext& run, int bands) {
  const int limit = std::max(run.grid.code_limit, 1);
  RegionCounts counts;
  allocate(counts.class_exists, limit, "\nERROR! Can not allocate space for class_exists!");
  allocate(counts.all_classes, limit, "\nERROR! Can not allocate space for all_classes");
  allocate(counts.npatches, limit, "\nERROR! Can not allocate space for npatches");
  allocate(counts.npts, limit, "\nERROR! Can not allocate space for npts");
  allocate(counts.largest, limit, "\nERROR! Can not allocate space for npts");

  // The codes of the class-pair matrices.
  std::vector<std::uint8_t> present;
  if (!run.params.use_weights) present = codes_present(run.grid.image);
  std::vector<Mark>& marks = run.grid.marks;
  allocate_or_fail("\nERROR! Can not allocate space for image copy\n",
                   [&] { marks.assign(run.grid.image.size(), UNMARKED); });
  allocate_or_fail("\nERROR! Can not allocate space for npatches", [&] {
    count_regions(run_executor(run), run.grid.image, marks.data(), run.params.rows, run.params.cols,
                  run.params.diag_on, bands, counts);
  });
  std::fill(marks.begin(), marks.end(), UNMARKED);

  std::fprintf(run.out, "\n");
  for (int c = 0; c < limit; ++c)
    if (counts.class_exists[c])
      std::fprintf(run.out, "\nClass %5d: %9d cells, %8d patches", c, counts.npts[c],
                   counts.npatches[c]);
  std::fprintf(run.out, "\n");

  form_class_figures(run, counts, limit);
  PrescanLists& a = run.prescan;
  std::fprintf(run.out, "\nnumber of classes: %d", a.num_classes);
  std::fprintf(run.out, "\nmax patches/class: %d", a.max_patches);
  if (counts.largest_background > a.max_patch_size) {
    std::fprintf(run.out, "\nmax_patch_size: %d (background/border patch)",
                 counts.largest_background);
    a.max_patch_size = counts.largest_background;
  } else {
    std::fprintf(run.out, "\nmax patch size: %d\n", a.max_patch_size);
  }

  if (!run.params.use_weights) {
    run.tables.matrix_min = a.lowest_code;
    run.tables.matrix_max = a.highest_code;
    run.tables.matrix_size = a.highest_code - a.lowest_code + 1;
    index_pair_codes(run.tables, present);
  }
}

void alloc_patch_arrays(const PrescanContext& run) {
  const RunParams& p = run.params;
  const std::size_t per_patch = static_cast<std::size_t>(std::max(run.prescan.max_patches, 0));
  const std::size_t per_class = static_cast<std::size_t>(std::max(run.prescan.num_classes, 0));
  const std::size_t list = static_cast<std::size_t>(std::max(run.prescan.max_patch_size, 0));
  const std::size_t msize = static_cast<std::size_t>(std::max(run.tables.side(), 0));

  if (p.use_names)
    allocate(run.tables.name, per_class, "\nERROR! Can not allocate space for name!");
  // The patch lists start small and grow to the largest patch a fill meets.
  const std::size_t first_list = std::min(list, kFirstCapacity);
  allocate(run.scratch.stackx, first_list, "\nERROR! Can not allocate space for stackx!");
  allocate(run.scratch.stacky, first_list, "\nERROR! Can not allocate space for stacky!");
  allocate(run.scratch.check, first_list, "\nERROR! Can not allocate space for check!");
  // The fill's live list grows to the largest need and then stays: it holds
  // only the cells still able to expand, often far fewer than max_patch_size.
  run.scratch.fill_live.clear();
  allocate(run.values.ext_npts, per_patch, "\nERROR! Can not allocate space for ext_npts!");
  allocate(run.values.core_area_patches, per_patch,
           "\nERROR! Can not allocate space for core_area_patches!");
  allocate(run.values.patchid, per_patch, "\nERROR! Can not allocate space for patchid!");
  allocate(run.values.area, per_patch, "\nERROR! Can not allocate space for area!");
  allocate(run.values.perimeter, per_patch, "\nERROR! Can not allocate space for perimeter!");
  allocate(run.values.core_area, per_patch, "\nERROR! Can not allocate space for core_area!");
  allocate(run.values.core_area_index, per_patch,
           "\nERROR! Can not allocate space for core_area_index!");
  allocate(run.values.shape, per_patch, "\nERROR! Can not allocate space for shape!");
  allocate(run.values.fractal, per_patch, "\nERROR! Can not allocate space for fractal!");
  allocate(run.land_tables.class_area, per_class,
           "\nERROR! Can not allocate space for class_area!");
  allocate(run.land_tables.xx, static_cast<std::size_t>(std::max(run.prescan.total_patches, 0)),
           "\nERROR! Can not allocate space for xx!");
  allocate(run.land_tables.yy, static_cast<std::size_t>(std::max(run.prescan.total_patches, 0)),
           "\nERROR! Can not allocate space for yy!");
  allocate(run.land_tables.edge, msize * msize, "\nERROR! Can not allocate space for edge!");
  allocate(run.scratch.edgetype, msize, "\nERROR! Can not allocate space for edgetype!");
  if (p.use_weights)
    allocate(run.values.edge_contrast, per_patch,
             "\nERROR! Can not allocate space for edge_contrast!");
  if (p.nn_on)
    allocate(run.values.near_neigh_dist, per_patch,
             "\nERROR! Can not allocate space for near_neigh_dist!");
  if (p.prox_on) allocate(run.values.prox, per_patch, "\nERROR! Can not allocate space for prox!");
  if (p.pattern_on) {
    allocate(run.values.patch_cells, per_patch, "\nERROR! Can not allocate space for patch_cells!");
    allocate(run.values.patch_sides, per_patch, "\nERROR! Can not allocate space for patch_sides!");
    allocate(run.values.gyrate, per_patch, "\nERROR! Can not allocate space for gyrate!");
    allocate(run.values.contig, per_patch, "\nERROR! Can not allocate space for contig!");
    allocate(run.values.circle, per_patch, "\nERROR! Can not allocate space for circle!");
  }
}

}  // namespace zelmora
