// Core area: the part of a patch at least edge_cells side steps from its edge.
#pragma once

#include <cstdint>

#include "zelmora/patch/class_stage.h"

namespace zelmora {

// Runs on the patch of n cells in stackx/stacky whose cells are marked
// MARK_EDGE (edge cells) and MARK_INNER (the others); sets core_area,
// core_area_index and core_area_patches of entry p. Leaves every cell of the
// patch MARK_EDGE; the list then holds the edge cells first, then the cells
// up to edge_cells - 1 side steps from them layer after layer, and the
// entries after those are written over.
void core_stage(ClassRun& run, std::int32_t n, std::int32_t p);

// The core stage on a patch whose edge_count edge cells stand first in
// stackx/stacky, the others after them; leaves the list as core_stage does.
void core_layers(ClassRun& run, std::int32_t n, std::int32_t edge_count, std::int32_t p);

// Number of separate core areas among the core_cells cells marked
// MARK_INNER that the core stage listed from entry first of stackx/stacky,
// joined with the patch-finding neighbourhood; the core cells end up
// MARK_EDGE. Counted in 32 bits: a patch may have more than 65535 core areas.
std::int32_t corearea(ClassRun& run, std::int32_t first, std::int32_t core_cells);

}  // namespace zelmora
