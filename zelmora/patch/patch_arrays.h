// The patch arrays of a run, in three parts by who writes them: the
// pre-scan's lists (written once before the class loop, read by every class
// and worker), a class stage's scratch (its own), and a class's patch values
// (its result); beside them the landscape's tables that the class loop fills
// in class order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelmora {

// What the pre-scan found: read-only from the class loop on.
struct PrescanLists {
  std::int32_t max_patch_size = 0;
  std::int32_t max_patches = 0;
  std::int32_t total_patches = 0;
  std::int32_t num_classes = 0;
  std::int32_t num_codes = 0;
  int lowest_code = 0;
  int highest_code = 0;
  std::vector<std::int16_t> patchtype;      // class codes present, ascending
  std::vector<std::int32_t> class_patches;  // patches per class, by position in patchtype
  std::vector<std::int32_t> class_largest;  // cells of each class's largest patch, likewise
  std::vector<std::int32_t> class_cells;    // cells of each class, likewise
  // The first cell (row * cols + col) of every patch, class after class in
  // patchtype's order, in scan order within a class: the patches of class
  // position j are entries patch_first[j] to patch_first[j + 1] - 1. The
  // same for the border regions (cells -k) of each class.
  std::vector<std::uint32_t> patch_seeds;
  std::vector<std::int32_t> patch_first;
  std::vector<std::int32_t> patch_sizes;  // the cells of each patch, as patch_seeds
  std::vector<std::uint32_t> border_seeds;
  std::vector<std::int32_t> border_first;
};

// A class stage's own working lists, kept from patch to patch and class to
// class.
struct ClassScratch {
  // The current patch's cells, in fill order, and their expand flags.
  std::vector<std::int16_t> stackx;
  std::vector<std::int16_t> stacky;
  std::vector<std::uint8_t> check;
  std::vector<std::int32_t> fill_live;  // scratch of the walk fill, kept between patches
  // One patch's edge sides by neighbouring code.
  std::vector<std::int32_t> edgetype;
};

// What the class stage returns for its class: per patch, indexed by the
// patch's ordinal in the class, and the class's row of the class-pair edge
// counts.
struct PatchValues {
  std::vector<std::int32_t> ext_npts;
  std::vector<std::int32_t> core_area_patches;
  std::vector<std::int32_t> patchid;  // IDs run past 32767 on large landscapes
  std::vector<double> area;
  std::vector<float> perimeter;
  std::vector<double> core_area;
  std::vector<float> core_area_index;
  std::vector<float> shape;
  std::vector<float> fractal;
  std::vector<float> edge_contrast;
  std::vector<double> near_neigh_dist;
  std::vector<float> prox;
  // With pattern_on (the CSV tables): each patch's cells and sides (PERIM /
  // cellsize), its radius of gyration (m), contiguity and related
  // circumscribing circle.
  std::vector<std::int32_t> patch_cells;
  std::vector<std::int32_t> patch_sides;
  std::vector<double> gyrate;
  std::vector<double> contig;
  std::vector<double> circle;

  std::vector<std::int32_t> edge_row;  // sides facing each code, by slot
};

// Calls f(a's list, b's list) for each per-patch value of two PatchValues.
template <typename A, typename B, typename F>
void each_patch_value(A& a, B& b, F&& f) {
  f(a.ext_npts, b.ext_npts);
  f(a.core_area_patches, b.core_area_patches);
  f(a.patchid, b.patchid);
  f(a.area, b.area);
  f(a.perimeter, b.perimeter);
  f(a.core_area, b.core_area);
  f(a.core_area_index, b.core_area_index);
  f(a.shape, b.shape);
  f(a.fractal, b.fractal);
  f(a.edge_contrast, b.edge_contrast);
  f(a.near_neigh_dist, b.near_neigh_dist);
  f(a.prox, b.prox);
  f(a.patch_cells, b.patch_cells);
  f(a.patch_sides, b.patch_sides);
  f(a.gyrate, b.gyrate);
  f(a.contig, b.contig);
  f(a.circle, b.circle);
}

// The landscape's tables the class loop fills, class after class.
struct LandTables {
  // Per class, indexed by the class's position in patchtype.
  std::vector<float> class_area;
  // Per patch of the whole landscape.
  std::vector<double> xx;
  std::vector<double> yy;
  // Class-pair edge counts.
  std::vector<std::int32_t> edge;
};

// The position of class code k in patchtype, or -1.
inline std::int32_t class_position(const PrescanLists& a, int k) {
  const auto it = std::lower_bound(a.patchtype.begin(), a.patchtype.end(), k);
  if (it == a.patchtype.end() || *it != k) return -1;
  return static_cast<std::int32_t>(it - a.patchtype.begin());
}

}  // namespace zelmora
