// A patch as the banded finder keeps it: sums that two fragments of one
// patch add up to those of the whole, so that a patch cut by the seams of
// the bands comes out as the walk over its cells would count it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

// Sides of a patch's cells facing cells of one code: a class (another
// patch), a landscape-border cell (its class as -c, the patch's own among
// them), either background or any other code.
struct FaceCount {
  std::int64_t sides = 0;
  Cell code = 0;
};

// The mergeable sums of one patch (or of a fragment of it, while the patch
// is open). Rows count from the first row of the landscape, 64-bit, so that
// a map of any height numbers them.
struct BandPatch {
  Cell code = 0;  // the class
  // The first cell in row-major order: the start of the leftmost run of the
  // patch's top row. The patch IDs follow it.
  std::int64_t first_row = 0;
  std::int32_t first_col = 0;
  // The bounding box (the edge cells' box is the same: a patch's outermost
  // cell in any direction is an edge cell).
  std::int64_t min_row = 0;
  std::int64_t max_row = 0;
  std::int32_t min_col = 0;
  std::int32_t max_col = 0;
  std::int64_t cells = 0;
  std::int64_t sides = 0;       // sides facing anything but the patch
  std::int64_t rim_sides = 0;   // of them, on the landscape's rim
  std::int64_t edge_cells = 0;  // cells with at least one such side
  // Pairs of the patch's cells that touch at a corner, each pair once, with
  // diagonals on (a corner neighbour of the class is then of the patch);
  // 0 with diagonals off.
  std::int64_t corner_pairs = 0;
  // Cells at least the edge depth from the patch's edge, and the separate
  // groups they form (by the patch rule: 8 neighbours with diagonals, else
  // 4).
  std::int64_t core_cells = 0;
  std::int64_t core_areas = 0;
  // The sides off the rim by the code they face, codes ascending once the
  // patch is closed (in any order while open).
  std::vector<FaceCount> faces;
  std::uint32_t id = 0;  // given by number_band_patches; 0 before
};

// The most patches a run numbers: IDs are 32-bit unsigned, 0 and the
// largest value kept for cells of no patch.
inline constexpr std::uint64_t kMaxBandPatches = 0xFFFFFFFEull;

// Adds n sides facing code to the patch's faces.
void add_faces(BandPatch& p, Cell code, std::int64_t n);

// Takes the fragment from into the patch into (the two are one patch).
void merge_patch(BandPatch& into, BandPatch&& from);

// Puts the faces in ascending code order (done as a patch closes).
void sort_faces(BandPatch& p);

// The sides of the patch facing code.
std::int64_t sides_facing(const BandPatch& p, Cell code);

// The sides the edge figures weigh with the boundary weight: on the rim or
// facing either background.
std::int64_t boundary_sides(const BandPatch& p);

// The patch's contrast-weighted edge in metres, formed as the patch
// measure forms it: the sides facing each class (landscape and border cells
// of a class together) times their weight in ascending code order, in
// 32-bit float, plus bound_wght once per boundary side, times the cell size.
float band_edge_contrast(const BandPatch& p, const ClassTables& tables, float bound_wght,
                         float cellsize);

// The patch's core area in hectares and its core area index in percent,
// formed as the core stage forms them.
double band_core_area(const BandPatch& p, float cellsize);
float band_core_area_index(const BandPatch& p);

// The patch's area in hectares, formed as the patch measure forms it.
double band_area(const BandPatch& p, float cellsize);

// The patch's shape figures, formed from its cells and sides as the patch
// measure forms them: perimeter (m), shape index and fractal dimension.
struct BandShape {
  float perimeter = 0.0f;
  float shape = 0.0f;
  float fractal = 0.0f;
};
BandShape band_shape(const BandPatch& p, float cellsize);

// A class's edge sums from its patches' side counts, in whole sides: the
// patch measure's class sums, each exact as a count (faces_all, edge_inner,
// edge_adj, the class's row of the pair edges) but for the weighted edge
// behind Total Edge, which the patch measure adds side by side in the walk
// order of each patch's cells (1 for a side facing another class, bound_wght
// for one on the rim or facing background) and which is kept here as its
// two counts, to be weighed and rounded once.
struct BandClassEdges {
  std::int64_t faces_all = 0;
  std::int64_t unit_sides = 0;      // sides adding 1 to the weighted edge
  std::int64_t boundary_sides = 0;  // sides adding bound_wght to it
  std::int64_t edge_inner = 0;
  std::int64_t edge_adj = 0;
  std::vector<std::int32_t> edge_row;  // tables.side() entries
  double class_area_sum = 0.0;         // the patches' areas added in ID order
};

// Adds patch p (of the class of e, the patches taken in ID order) to e.
void add_class_edges(BandClassEdges& e, const BandPatch& p, const ClassTables& tables,
                     float cellsize);

// The weighted edge behind Total Edge from its counts, rounded once to 32
// bits. It may differ from the sum the walk makes in its last bits where
// bound_wght is not a whole number.
float band_edge_len(const BandClassEdges& e, float bound_wght);

// Numbers the patches as the class loop does: the classes in the order of
// classes, within a class in the order of the patches' first cells, IDs
// from first_id + 1 on. The patches are left in ID order. More than
// kMaxBandPatches ends the run.
void number_band_patches(std::vector<BandPatch>& patches, std::span<const Cell> classes,
                         std::uint32_t first_id = 0);

// The failure of a landscape of more patches than 32-bit IDs number.
[[noreturn]] void too_many_patches();

}  // namespace zelmora
