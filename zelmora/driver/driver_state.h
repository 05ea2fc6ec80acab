// Counters the run driver keeps over the class loop.
#pragma once

#include <cstdint>

namespace zelmora {

struct DriverState {
  std::int32_t patch_id = 0;
  std::int32_t largest_id = 0;
  std::int32_t npatch = 0;
  std::int32_t patches_done = 0;
  std::int32_t boundary_edges = 0;
};

}  // namespace zelmora
