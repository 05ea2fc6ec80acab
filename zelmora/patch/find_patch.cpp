#include "zelmora/patch/find_patch.h"

#include <algorithm>
#include <new>

#include "zelmora/support/allocate.h"

namespace zelmora {
namespace {

constexpr std::size_t kFirstCapacity = 8192;

// Allocates n zero-filled entries; on failure prints message and ends the run.
template <typename T>
void allocate(RunState& run, std::vector<T>& v, std::size_t n, const char* message) {
  allocate_or_fail(run.out, message, [&] { v.assign(n, T{}); });
}

// The size of the region of `code` at (col, row), every cell marked VISITED,
// found a row span at a time. The pre-scan needs only the sizes, not the walk
// fill's order, and spans cost a few steps per cell where the walk follows
// one cell after another.
std::int32_t region_size(std::vector<Cell>& image, int rows, int cols, int col, int row, Cell code,
                         bool diag, std::vector<std::uint32_t>& seeds) {
  std::int32_t count = 0;
  seeds.clear();
  seeds.push_back(static_cast<std::uint32_t>(row) << 16 | static_cast<std::uint32_t>(col));
  while (!seeds.empty()) {
    const std::uint32_t seed = seeds.back();
    seeds.pop_back();
    const int y = static_cast<int>(seed >> 16);
    const int x = static_cast<int>(seed & 0xFFFF);
    Cell* line = image.data() + cell_index(cols, y, 0);
    if (line[x] != code) continue;
    int xl = x;
    while (xl > 0 && line[xl - 1] == code) --xl;
    int xr = x;
    while (xr < cols - 1 && line[xr + 1] == code) ++xr;
    std::fill(line + xl, line + xr + 1, VISITED);
    count += xr - xl + 1;
    // Cells of the rows above and below that touch the span, a seed for
    // each run of them.
    const int lo = diag ? std::max(xl - 1, 0) : xl;
    const int hi = diag ? std::min(xr + 1, cols - 1) : xr;
    for (const int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= rows) continue;
      const Cell* next = image.data() + cell_index(cols, ny, 0);
      for (int i = lo; i <= hi; ++i) {
        if (next[i] != code) continue;
        seeds.push_back(static_cast<std::uint32_t>(ny) << 16 | static_cast<std::uint32_t>(i));
        while (i < hi && next[i + 1] == code) ++i;
      }
    }
  }
  return count;
}

}  // namespace

std::int32_t find_patch(RunState& run, int col, int row, int code) {
  PatchArrays& a = run.arrays;
  // alloc_patch_arrays sizes the lists to exactly max_patch_size entries.
  auto too_big = [&](std::int32_t count) {
    std::fprintf(run.out, "\nERROR! There are more than %d points", a.max_patch_size);
    std::fprintf(run.out, "\n  in this patch.  Currently, the maximum");
    std::fprintf(run.out, "\n  number of patch cells is %d!", a.max_patch_size);
    std::fprintf(run.out, "\n  numpts: %d", count);
    std::fprintf(run.out, "\n  EXITING ....\n");
    throw Fatal{};
  };
  const FillLists lists{a.stackx, a.stacky, a.check, a.fill_live};
  return walk_fill(run.grid.image, run.params.rows, run.params.cols, col, row,
                   static_cast<Cell>(code), VISITED, lists, fill_neighbours(run.params.diag_on),
                   too_big);
}

std::int32_t patchsize(RunState& run, GrowingLists& lists, int col, int row, int code) {
  if (lists.x.empty()) {
    allocate(run, lists.check, kFirstCapacity,
             "\nERROR! patchsize: can not allocate space for check!");
    allocate(run, lists.x, kFirstCapacity,
             "\nERROR! patchsize: can not allocate space for stackx!");
    allocate(run, lists.y, kFirstCapacity,
             "\nERROR! patchsize: can not allocate space for stacky!");
  }
  auto grow = [&](std::int32_t) {
    const std::size_t n = lists.x.size() * 2;
    allocate_or_fail(run.out, "\nERROR! patchsize: can not allocate space for new_ck",
                     [&] { lists.check.resize(n, 1); });
    allocate_or_fail(run.out, "\nERROR! patchsize: can not allocate space for new_x",
                     [&] { lists.x.resize(n, 0); });
    allocate_or_fail(run.out, "\nERROR! patchsize: can not allocate space for new_y",
                     [&] { lists.y.resize(n, 0); });
  };
  const FillLists fl{lists.x, lists.y, lists.check, lists.live};
  return walk_fill(run.grid.image, run.params.rows, run.params.cols, col, row,
                   static_cast<Cell>(code), VISITED, fl, fill_neighbours(run.params.diag_on), grow);
}

namespace {

// What the pre-scan counts, entry c for code c below the code limit.
struct RegionCounts {
  std::vector<std::uint8_t> class_exists;  // c has landscape cells
  std::vector<std::uint8_t> all_classes;   // c has landscape or border cells
  std::vector<std::int32_t> npatches;      // c's patches
  std::vector<std::int32_t> npts;          // c's cells
  std::int32_t largest_patch = 0;
  std::int32_t largest_background = 0;  // the largest background or border region
};

// Counts every region of the image, a row span at a time, in scan order;
// every cell is left VISITED.
void count_regions(std::vector<Cell>& image, int rows, int cols, bool diag, RegionCounts& counts) {
  std::vector<std::uint32_t> seeds;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int v = cell_get(image, cols, r, c);
      if (v == VISITED) continue;
      if (v >= 0) {
        counts.class_exists[v] = 1;
        counts.all_classes[v] = 1;
        const std::int32_t n =
            region_size(image, rows, cols, c, r, static_cast<Cell>(v), diag, seeds);
        counts.npts[v] += n;
        counts.largest_patch = std::max(counts.largest_patch, n);
        counts.npatches[v] += 1;
        continue;
      }
      if (v > INTERIOR_BG) counts.all_classes[-v] = 1;
      const std::int32_t n =
          region_size(image, rows, cols, c, r, static_cast<Cell>(v), diag, seeds);
      counts.largest_background = std::max(counts.largest_background, n);
    }
  }
}

// The run's class and code figures from the counts: the largest class,
// the totals, the classes present and their patch counts, the code range.
void form_class_figures(RunState& run, const RegionCounts& counts, int limit) {
  PatchArrays& a = run.arrays;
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

  allocate(run, a.patchtype, static_cast<std::size_t>(a.num_classes),
           "\nERROR! Can not allocate space for patchtype!");
  allocate(run, a.class_patches, static_cast<std::size_t>(a.num_classes),
           "\nERROR! Can not allocate space for patchtype!");
  std::size_t j = 0;
  for (int c = 0; c < limit; ++c)
    if (counts.class_exists[c]) {
      a.class_patches[j] = counts.npatches[c];
      a.patchtype[j++] = static_cast<std::int16_t>(c);
    }
}

}  // namespace

void count_patches(RunState& run) {
  const int limit = std::max(run.grid.code_limit, 1);
  RegionCounts counts;
  allocate(run, counts.class_exists, limit, "\nERROR! Can not allocate space for class_exists!");
  allocate(run, counts.all_classes, limit, "\nERROR! Can not allocate space for all_classes");
  allocate(run, counts.npatches, limit, "\nERROR! Can not allocate space for npatches");
  allocate(run, counts.npts, limit, "\nERROR! Can not allocate space for npts");

  // The codes of the class-pair matrices, read before the scan marks cells.
  std::vector<std::uint8_t> present;
  if (!run.params.use_weights) present = codes_present(run.grid.image);
  count_regions(run.grid.image, run.params.rows, run.params.cols, run.params.diag_on, counts);

  std::fprintf(run.out, "\n");
  for (int c = 0; c < limit; ++c)
    if (counts.class_exists[c])
      std::fprintf(run.out, "\nClass %5d: %9d cells, %8d patches", c, counts.npts[c],
                   counts.npatches[c]);
  std::fprintf(run.out, "\n");

  form_class_figures(run, counts, limit);
  PatchArrays& a = run.arrays;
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

void alloc_patch_arrays(RunState& run) {
  PatchArrays& a = run.arrays;
  const RunParams& p = run.params;
  const std::size_t per_patch = static_cast<std::size_t>(std::max(a.max_patches, 0));
  const std::size_t per_class = static_cast<std::size_t>(std::max(a.num_classes, 0));
  const std::size_t list = static_cast<std::size_t>(std::max(a.max_patch_size, 0));
  const std::size_t msize = static_cast<std::size_t>(std::max(run.tables.side(), 0));

  if (p.use_names)
    allocate(run, run.tables.name, per_class, "\nERROR! Can not allocate space for name!");
  allocate(run, a.stackx, list, "\nERROR! Can not allocate space for stackx!");
  allocate(run, a.stacky, list, "\nERROR! Can not allocate space for stacky!");
  allocate(run, a.check, list, "\nERROR! Can not allocate space for check!");
  // The fill's live list grows to the largest need and then stays: it holds
  // only the cells still able to expand, often far fewer than max_patch_size.
  a.fill_live.clear();
  allocate(run, a.ext_npts, per_patch, "\nERROR! Can not allocate space for ext_npts!");
  allocate(run, a.core_area_patches, per_patch,
           "\nERROR! Can not allocate space for core_area_patches!");
  allocate(run, a.patchid, per_patch, "\nERROR! Can not allocate space for patchid!");
  allocate(run, a.area, per_patch, "\nERROR! Can not allocate space for area!");
  allocate(run, a.perimeter, per_patch, "\nERROR! Can not allocate space for perimeter!");
  allocate(run, a.core_area, per_patch, "\nERROR! Can not allocate space for core_area!");
  allocate(run, a.core_area_index, per_patch,
           "\nERROR! Can not allocate space for core_area_index!");
  allocate(run, a.shape, per_patch, "\nERROR! Can not allocate space for shape!");
  allocate(run, a.fractal, per_patch, "\nERROR! Can not allocate space for fractal!");
  allocate(run, a.class_area, per_class, "\nERROR! Can not allocate space for class_area!");
  allocate(run, a.xx, static_cast<std::size_t>(std::max(a.total_patches, 0)),
           "\nERROR! Can not allocate space for xx!");
  allocate(run, a.yy, static_cast<std::size_t>(std::max(a.total_patches, 0)),
           "\nERROR! Can not allocate space for yy!");
  allocate(run, a.edge, msize * msize, "\nERROR! Can not allocate space for edge!");
  allocate(run, a.edgetype, msize, "\nERROR! Can not allocate space for edgetype!");
  if (p.use_weights)
    allocate(run, a.edge_contrast, per_patch, "\nERROR! Can not allocate space for edge_contrast!");
  if (p.nn_on)
    allocate(run, a.near_neigh_dist, per_patch,
             "\nERROR! Can not allocate space for near_neigh_dist!");
  if (p.prox_on) allocate(run, a.prox, per_patch, "\nERROR! Can not allocate space for prox!");
}

}  // namespace zelmora
