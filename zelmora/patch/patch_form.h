// The form of a patch for the CSV tables: its cells, radius of gyration,
// contiguity and related circumscribing circle, from its cell list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelmora/grid/grid.h"
#include "zelmora/indices/pattern_formulas.h"
#include "zelmora/patch/patch_arrays.h"

namespace zelmora {

// Where the patch lies: the landscape's codes (rows x cols), its class and
// the run's neighbour rule and cell size.
struct PatchFormGrid {
  const Cell* codes;
  int rows;
  int cols;
  int k;
  bool diag_on;
  float cellsize;
};

// Sets patch_cells, gyrate, circle and, without diagonals, contig of patch
// pi from its n cells in stackx/stacky, as find_patch leaves them (scratch
// kept between patches). With diagonals every corner neighbour of the
// class is a cell of the patch: the corner pairs are counted in the grid
// and returned, for finish_patch_form; -1 without.
std::int64_t measure_patch_form(PatchValues& a, const ClassScratch& lists, std::size_t pi,
                                std::int32_t n, const PatchFormGrid& g, PatchFormScratch& scratch);

// With diagonals, contig of patch pi from its n cells, its sides (each side
// pair of the patch hides two of the 4 n sides) and its corner pairs.
void finish_patch_form(PatchValues& a, std::size_t pi, std::int32_t n, std::int32_t sides,
                       std::int64_t corner_pairs);

}  // namespace zelmora
