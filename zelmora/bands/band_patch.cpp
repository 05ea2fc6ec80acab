#include "zelmora/bands/band_patch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "zelmora/patch/measure_patch.h"
#include "zelmora/support/fatal.h"

namespace zelmora {

// The open fragments' cost in memory is stated by the finder's header.
static_assert(sizeof(BandPatch) <= 136);

void add_faces(BandPatch& p, Cell code, std::int64_t n) {
  // Most patches face a handful of codes, and the same ones again and
  // again along a run: the last entry first.
  if (!p.faces.empty() && p.faces.back().code == code) {
    p.faces.back().sides += n;
    return;
  }
  for (FaceCount& f : p.faces)
    if (f.code == code) {
      f.sides += n;
      std::swap(f, p.faces.back());
      return;
    }
  p.faces.push_back({n, code});
}

void merge_patch(BandPatch& into, BandPatch&& from) {
  if (std::tie(from.first_row, from.first_col) < std::tie(into.first_row, into.first_col)) {
    into.first_row = from.first_row;
    into.first_col = from.first_col;
  }
  into.min_row = std::min(into.min_row, from.min_row);
  into.max_row = std::max(into.max_row, from.max_row);
  into.min_col = std::min(into.min_col, from.min_col);
  into.max_col = std::max(into.max_col, from.max_col);
  into.cells += from.cells;
  into.sides += from.sides;
  into.rim_sides += from.rim_sides;
  into.edge_cells += from.edge_cells;
  into.corner_pairs += from.corner_pairs;
  into.core_cells += from.core_cells;
  into.core_areas += from.core_areas;
  if (into.faces.size() < from.faces.size()) std::swap(into.faces, from.faces);
  for (const FaceCount& f : from.faces) add_faces(into, f.code, f.sides);
  from.faces = {};
}

void sort_faces(BandPatch& p) {
  std::sort(p.faces.begin(), p.faces.end(),
            [](const FaceCount& a, const FaceCount& b) { return a.code < b.code; });
}

std::int64_t sides_facing(const BandPatch& p, Cell code) {
  for (const FaceCount& f : p.faces)
    if (f.code == code) return f.sides;
  return 0;
}

std::int64_t boundary_sides(const BandPatch& p) {
  return p.rim_sides + sides_facing(p, EXTERIOR_BG) + sides_facing(p, INTERIOR_BG);
}

float band_edge_contrast(const BandPatch& p, const ClassTables& tables, float bound_wght,
                         float cellsize) {
  // The sides facing each class, landscape and border cells of the class
  // together, by the class's number in the matrices (ascending as codes).
  std::vector<std::pair<int, std::int64_t>> by_slot;
  for (const FaceCount& f : p.faces) {
    if (f.code == EXTERIOR_BG || f.code == INTERIOR_BG) continue;
    if (f.code < 0 && f.code <= INTERIOR_BG) continue;  // no class behind it
    const int m = tables.slot_of(f.code >= 0 ? f.code : -f.code);
    if (m < 0) continue;
    by_slot.emplace_back(m, f.sides);
  }
  std::sort(by_slot.begin(), by_slot.end());
  float c = 0.0f;
  const int row = tables.slot_of(p.code);
  const int msize = tables.side();
  if (row >= 0)
    for (std::size_t i = 0; i < by_slot.size();) {
      const int m = by_slot[i].first;
      std::int64_t count = 0;
      for (; i < by_slot.size() && by_slot[i].first == m; ++i) count += by_slot[i].second;
      c += matrix_get(tables.contrast, msize, row, m) *
           static_cast<float>(static_cast<std::int32_t>(count));
    }
  // The boundary weight is added side by side, as the walk adds it.
  float b = 0.0f;
  for (std::int64_t i = boundary_sides(p); i > 0; --i) b += bound_wght;
  return (c + b) * cellsize;
}

double band_core_area(const BandPatch& p, float cellsize) {
  return static_cast<double>(static_cast<float>(p.core_cells) * cellsize * cellsize) * 0.0001;
}

float band_core_area_index(const BandPatch& p) {
  return static_cast<float>(static_cast<float>(p.core_cells) / static_cast<float>(p.cells) * 100.0);
}

double band_area(const BandPatch& p, float cellsize) {
  return static_cast<double>(static_cast<long double>(p.cells) * cellsize * cellsize *
                             static_cast<long double>(0.0001));
}

BandShape band_shape(const BandPatch& p, float cellsize) {
  BandShape s;
  s.perimeter = static_cast<float>(p.sides) * cellsize;
  s.shape = static_cast<float>(0.25 * static_cast<double>(p.sides) /
                               std::sqrt(static_cast<double>(p.cells)));
  // The fractal dimension reads the cells and sides only to tell a patch of
  // one cell and four sides: counts past 32 bits are passed as what they
  // tell.
  s.fractal = patch_fractal(static_cast<std::int32_t>(std::min<std::int64_t>(p.cells, 2)),
                            static_cast<std::int32_t>(std::min<std::int64_t>(p.sides, 5)),
                            s.perimeter, band_area(p, cellsize));
  return s;
}

void add_class_edges(BandClassEdges& e, const BandPatch& p, const ClassTables& tables,
                     float cellsize) {
  e.faces_all += p.sides;
  e.boundary_sides += p.rim_sides;
  const auto side = static_cast<std::size_t>(std::max(tables.side(), 0));
  if (e.edge_row.size() != side) e.edge_row.assign(side, 0);
  // The sides facing each class by its number, landscape and border cells
  // together, as the pair edges take them.
  std::vector<std::pair<int, std::int64_t>> by_slot;
  for (const FaceCount& f : p.faces) {
    if (f.code >= 0) {
      e.unit_sides += f.sides;
      e.edge_inner += f.sides;
      e.edge_adj += f.sides;
    } else if (f.code == EXTERIOR_BG || f.code == INTERIOR_BG) {
      e.boundary_sides += f.sides;
      continue;
    } else if (f.code > INTERIOR_BG) {
      if (-f.code != p.code) {
        e.unit_sides += f.sides;
        e.edge_adj += f.sides;
      }
    } else {
      continue;  // a code that is no class: counted in faces_all only
    }
    const int m = tables.slot_of(f.code >= 0 ? f.code : -f.code);
    if (m >= 0) by_slot.emplace_back(m, f.sides);
  }
  const int row = tables.slot_of(p.code);
  if (row >= 0) {
    std::sort(by_slot.begin(), by_slot.end());
    for (std::size_t i = 0; i < by_slot.size();) {
      const int m = by_slot[i].first;
      std::int64_t count = 0;
      for (; i < by_slot.size() && by_slot[i].first == m; ++i) count += by_slot[i].second;
      std::int32_t& pair = e.edge_row[static_cast<std::size_t>(m)];
      pair = m == row ? 0 : pair + static_cast<std::int32_t>(count);
    }
  }
  e.class_area_sum += band_area(p, cellsize);
}

float band_edge_len(const BandClassEdges& e, float bound_wght) {
  return static_cast<float>(static_cast<double>(e.unit_sides) +
                            static_cast<double>(e.boundary_sides) *
                                static_cast<double>(bound_wght));
}

void too_many_patches() {
  fail("\nERROR! More than %llu patches: patch IDs are 32-bit\n",
       static_cast<unsigned long long>(kMaxBandPatches));
}

void number_band_patches(std::vector<BandPatch>& patches, std::span<const Cell> classes,
                         std::uint32_t first_id) {
  if (patches.size() > kMaxBandPatches - first_id) too_many_patches();
  // Position of each class code in the class order; codes not listed last.
  std::vector<std::int32_t> position(65536, static_cast<std::int32_t>(classes.size()));
  for (std::size_t j = 0; j < classes.size(); ++j)
    position[static_cast<std::size_t>(classes[j] + 32768)] = static_cast<std::int32_t>(j);
  auto key = [&](const BandPatch& p) {
    return std::tuple(position[static_cast<std::size_t>(p.code + 32768)], p.first_row, p.first_col);
  };
  std::sort(patches.begin(), patches.end(),
            [&](const BandPatch& a, const BandPatch& b) { return key(a) < key(b); });
  std::uint32_t id = first_id;
  for (BandPatch& p : patches) p.id = ++id;
}

}  // namespace zelmora
