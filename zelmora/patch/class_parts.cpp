#include "zelmora/patch/class_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/support/allocate.h"
#include "zelmora/support/executor.h"

namespace zelmora {

int SpareThreads::take(int want) {
  int have = count.load();
  while (have > 0 && want > 0) {
    const int n = std::min(have, want);
    if (count.compare_exchange_weak(have, have - n)) return n;
  }
  return 0;
}

namespace {

constexpr int kMostParts = 16;

// One part of a class: its own class record (the class's settings, tables,
// lists and grids shared, scratch and values for its patches only), the
// patches it takes and what it leaves.
struct Part {
  explicit Part(const ClassRun& run) : r(run.params, run.tables, run.lists, run.grid) {}
  ClassRun r;
  std::size_t from = 0;  // the class's patch ordinals [from, to)
  std::size_t to = 0;
  std::int32_t largest = 0;
  std::int64_t cells = 0;
  std::vector<std::uint32_t> log;  // its additions to the edge length, in order
  int failure = 0;                 // 1: Fatal (kept in fatal), 2: out of memory
  Fatal fatal;
};

// Where the parts of n patches start: runs of about equal cells, in order,
// none empty; the last entry is n.
std::vector<std::size_t> part_starts(const std::int32_t* sizes, std::size_t n, int parts,
                                     std::int64_t total) {
  std::vector<std::size_t> starts{0};
  std::int64_t done = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    done += sizes[i];
    const auto next = static_cast<std::int64_t>(starts.size());
    if (next < parts && done * parts >= total * next) starts.push_back(i + 1);
  }
  starts.push_back(n);
  return starts;
}

void set_up_part(Part& part, const ClassRun& run) {
  ClassRun& r = part.r;
  PatchValues& b = r.values;
  const std::size_t n = part.to - part.from;
  // The figures a part measures; its neighbours are searched after the join.
  size_measured_values(b, run.params, n);
  r.scratch.edgetype.assign(run.scratch.edgetype.size(), 0);
  b.edge_row.assign(run.values.edge_row.size(), 0);
  fit_patch_lists(r, part.largest);
  r.class_edges.len_log = &part.log;
  if (run.params.nn_on) {
    // Room for every cell as an edge cell; only the pages used are touched.
    r.class_edges.edge_x.reserve(static_cast<std::size_t>(part.cells));
    r.class_edges.edge_y.reserve(static_cast<std::size_t>(part.cells));
    r.class_edges.patch_bounds.reserve(n);
  }
}

// The patches of part, in order, in its own record; a failure is kept for the
// join to report in its place.
void measure_part(Part& part, const ClassRun& run, int k, std::int32_t j, PatchId base) {
  try {
    set_up_part(part, run);
    const RunParams& p = run.params;
    const PrescanLists& a = run.lists;
    const auto first = static_cast<std::size_t>(a.patch_first[static_cast<std::size_t>(j)]);
    const auto cols = static_cast<std::uint32_t>(p.cols);
    for (std::size_t i = part.from; i < part.to; ++i) {
      const std::uint32_t at = a.patch_seeds[first + i];
      const std::size_t q = i - part.from;
      if (p.id_mode == IdMode::read)
        part.r.values.patchid[q] = id_target(run.grid)[at];
      else if (p.id_mode == IdMode::write || (p.id_mode == IdMode::none && p.patch_out))
        part.r.values.patchid[q] = base + static_cast<PatchId>(i) + 1;
      const std::int32_t cells =
          find_patch(part.r, static_cast<int>(at % cols), static_cast<int>(at / cols), k);
      measure_patch(part.r, cells, k, static_cast<std::int32_t>(q));
    }
  } catch (const Fatal& fatal) {
    part.failure = 1;
    part.fatal = fatal;
  } catch (const std::bad_alloc&) {
    part.failure = 2;
  } catch (const std::exception&) {
    part.failure = 2;
  }
}

template <typename T>
void put_back(std::vector<T>& to, const std::vector<T>& from, std::size_t at) {
  std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

// Joins the parts into the class's record in their order: a failure in its
// place, the patch values, the class sums and the edge sums as one walk over
// the class makes them, the edge-cell records and the class's row of the
// edge matrix.
void join_parts(ClassRun& run, std::vector<Part>& parts, int k) {
  PatchValues& a = run.values;
  ClassEdges& e = run.class_edges;
  const RunParams& p = run.params;
  double faces_all = 0, edge_inner = 0, edge_adj = 0;
  if (p.nn_on) {
    std::size_t edge_cells = e.edge_x.size();
    std::size_t bounds = e.patch_bounds.size();
    for (const Part& part : parts) {
      edge_cells += part.r.class_edges.edge_x.size();
      bounds += part.r.class_edges.patch_bounds.size();
    }
    allocate_or_fail("\nERROR Failed to allocate memory for patch boundary\n", [&] {
      e.edge_x.reserve(edge_cells);
      e.edge_y.reserve(edge_cells);
      e.patch_bounds.reserve(bounds);
    });
  }
  for (Part& part : parts) {
    if (part.failure == 1) throw part.fatal;
    if (part.failure == 2) throw std::bad_alloc{};
    const PatchValues& b = part.r.values;
    put_back(a.ext_npts, b.ext_npts, part.from);
    put_back(a.core_area_patches, b.core_area_patches, part.from);
    put_back(a.patchid, b.patchid, part.from);
    put_back(a.area, b.area, part.from);
    put_back(a.perimeter, b.perimeter, part.from);
    put_back(a.core_area, b.core_area, part.from);
    put_back(a.core_area_index, b.core_area_index, part.from);
    put_back(a.shape, b.shape, part.from);
    put_back(a.fractal, b.fractal, part.from);
    if (p.use_weights) put_back(a.edge_contrast, b.edge_contrast, part.from);
    if (p.pattern_on) {
      put_back(a.patch_cells, b.patch_cells, part.from);
      put_back(a.patch_sides, b.patch_sides, part.from);
      put_back(a.gyrate, b.gyrate, part.from);
      put_back(a.contig, b.contig, part.from);
      put_back(a.circle, b.circle, part.from);
    }
    const ClassEdges& f = part.r.class_edges;
    faces_all += f.faces_all.exact();
    edge_inner += f.edge_inner.exact();
    edge_adj += f.edge_adj.exact();
    if (p.nn_on) {
      const auto offset = static_cast<std::int32_t>(e.edge_x.size());
      allocate_or_fail("\nERROR Failed to allocate memory for patch boundary\n", [&] {
        e.edge_x.insert(e.edge_x.end(), f.edge_x.begin(), f.edge_x.end());
        e.edge_y.insert(e.edge_y.end(), f.edge_y.begin(), f.edge_y.end());
        for (PatchBoundary bound : f.patch_bounds) {
          bound.first += offset;
          e.patch_bounds.push_back(bound);
        }
      });
    }
    if (run.tables.slot_of(k) >= 0)
      for (std::size_t m = 0; m < a.edge_row.size() && m < b.edge_row.size(); ++m)
        a.edge_row[m] += b.edge_row[m];
    part.r.values = PatchValues{};
    part.r.scratch = ClassScratch{};
    part.r.class_edges = ClassEdges{};
  }
  // Whole side counts add up to the same sums in any order; the edge
  // length, with its fractional bound weights, is added again in the walk's
  // order.
  e.faces_all = WideSum::of_count(faces_all);
  e.edge_inner = WideSum::of_count(edge_inner);
  e.edge_adj = WideSum::of_count(edge_adj);
  const float bound_wght = p.bound_wght;
  for (const Part& part : parts)
    for (const std::uint32_t entry : part.log) {
      const float v = (entry & 1u) == 0 ? 1.0f : bound_wght;
      for (std::uint32_t n = entry >> 1; n > 0; --n) e.edge_len += v;
    }
  const auto n = static_cast<std::size_t>(parts.back().to);
  for (std::size_t i = 0; i < n; ++i) e.class_area_sum += a.area[i];
}

}  // namespace

int parts_wanted(const PrescanLists& a, std::int32_t j, std::int64_t part_cells) {
  const auto jj = static_cast<std::size_t>(j);
  if (a.patch_sizes.size() != a.patch_seeds.size()) return 0;
  const auto n = static_cast<std::size_t>(a.patch_first[jj + 1] - a.patch_first[jj]);
  const std::int64_t cells = a.class_cells[jj];
  // Parts of at least part_cells cells each, and no more parts than the
  // largest patch leaves room for.
  const std::int64_t largest = a.class_largest[jj];
  const std::int64_t by_cells =
      std::min<std::int64_t>(cells / std::max<std::int64_t>(part_cells, 1), kMostParts);
  const std::int64_t by_shape = largest > 0 ? (cells + largest - 1) / largest : 1;
  const int want =
      static_cast<int>(std::min<std::int64_t>({by_cells, by_shape, static_cast<std::int64_t>(n)})) -
      1;
  return std::max(want, 0);
}

bool measure_class_in_parts(ClassRun& run, int k, std::int32_t j, SpareThreads& spare) {
  const PrescanLists& a = run.lists;
  const auto jj = static_cast<std::size_t>(j);
  const int want = parts_wanted(a, j, spare.part_cells);
  if (want < 1) return false;
  const auto first = static_cast<std::size_t>(a.patch_first[jj]);
  const auto n = static_cast<std::size_t>(a.patch_first[jj + 1]) - first;
  const std::int64_t cells = a.class_cells[jj];
  const int took = spare.take(want);
  if (took == 0) return false;
  struct GiveBack {
    SpareThreads& spare;
    int n;
    ~GiveBack() { spare.give(n); }
  } give_back{spare, took};

  const std::int32_t* sizes = a.patch_sizes.data() + first;
  const std::vector<std::size_t> starts = part_starts(sizes, n, took + 1, cells);
  std::vector<Part> parts;
  parts.reserve(starts.size() - 1);
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) parts.emplace_back(run);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Part& part = parts[i];
    part.from = starts[i];
    part.to = starts[i + 1];
    for (std::size_t q = part.from; q < part.to; ++q) {
      part.largest = std::max(part.largest, sizes[q]);
      part.cells += sizes[q];
    }
  }
  PatchNumbering& d = run.numbering;
  const PatchId base = d.patch_id;
  {
    const Executor& executor = spare.executor != nullptr ? *spare.executor : one_thread();
    executor.for_blocks(parts.size(), static_cast<int>(parts.size()),
                        [&](std::size_t b) { measure_part(parts[b], run, k, j, base); });
  }
  join_parts(run, parts, k);
  spare.classes_parted.fetch_add(1);
  const auto count = static_cast<std::int32_t>(n);
  for (std::int32_t i = 0; i < count; ++i) advance_patch_id(d);
  d.npatch = count;
  PatchValues& v = run.values;
  if (run.params.nn_on)
    std::fill(v.near_neigh_dist.begin(), v.near_neigh_dist.begin() + count, 0.0);
  if (run.params.prox_on) std::fill(v.prox.begin(), v.prox.begin() + count, 0.0f);
  return true;
}

}  // namespace zelmora
