// The form of a patch for the CSV tables: its cells, radius of gyration,
// contiguity and related circumscribing circle, from its cell list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelmora/indices/pattern_formulas.h"
#include "zelmora/patch/patch_arrays.h"

namespace zelmora {

// Sets patch_cells, gyrate, contig and circle of patch pi from its n cells
// in stackx/stacky, as find_patch leaves them; scratch is kept between
// patches.
void measure_patch_form(PatchArrays& a, std::size_t pi, std::int32_t n, float cellsize,
                        PatchFormScratch& scratch);

}  // namespace zelmora
