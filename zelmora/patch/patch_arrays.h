// Results of the pre-scan and the per-patch and per-class working arrays,
// sized once before the class loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelmora {

struct PatchArrays {
  // Pre-scan results.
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

  // The current patch's cells, in fill order, and their expand flags.
  std::vector<std::int16_t> stackx;
  std::vector<std::int16_t> stacky;
  std::vector<std::uint8_t> check;
  std::vector<std::int32_t> fill_live;  // scratch of the walk fill, kept between patches

  // Per patch of the current class, indexed by the patch's ordinal.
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

  // Per class, indexed by the class's position in patchtype.
  std::vector<float> class_area;

  // Per patch of the whole landscape.
  std::vector<double> xx;
  std::vector<double> yy;

  // Class-pair edge counts and one patch's edge sides by neighbouring code.
  std::vector<std::int32_t> edge;
  std::vector<std::int32_t> edgetype;
};

// The position of class code k in patchtype, or -1.
inline std::int32_t class_position(const PatchArrays& a, int k) {
  const auto it = std::lower_bound(a.patchtype.begin(), a.patchtype.end(), k);
  if (it == a.patchtype.end() || *it != k) return -1;
  return static_cast<std::int32_t>(it - a.patchtype.begin());
}

}  // namespace zelmora
