// Results of the pre-scan and the per-patch and per-class working arrays,
// sized once before the class loop.
#pragma once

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

  // Per class, indexed by the class's position in patchtype.
  std::vector<float> class_area;

  // Per patch of the whole landscape.
  std::vector<double> xx;
  std::vector<double> yy;

  // Class-pair edge counts and one patch's edge sides by neighbouring code.
  std::vector<std::int32_t> edge;
  std::vector<std::int32_t> edgetype;
};

}  // namespace zelmora
