// The pattern figures of the CSV tables (aggregation, cohesion, subdivision,
// patch form, medians) from sums over a set of patches: a class's, or the
// whole landscape's. The sums are gathered patch by patch in the class
// stage; the rows follow the csv columns after the text report's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zelmora/indices/land_columns.h"
#include "zelmora/reports/report_rows.h"

namespace zelmora {

struct PatternSums {
  std::int64_t patches = 0;
  std::int64_t cells = 0;         // sum of c, the patches' cells
  std::int64_t sides = 0;         // sum of s, their sides (PERIM / cellsize)
  std::int64_t cells_sq = 0;      // sum of c^2
  double sides_root_cells = 0.0;  // sum of s sqrt(c)
  double cells_gyrate = 0.0;      // sum of c GYRATE
  double contig = 0.0;            // sum of CONTIG
  double para = 0.0;              // sum of PARA
  std::vector<double> areas;      // the patches' areas (ha)
  std::vector<double> near;       // their nearest-neighbour distances above 0 (m)
};

// PARA (m per m^2) of a patch of the given cells and sides.
double patch_para(std::int32_t cells, std::int32_t sides, float cellsize);

// Adds one patch: its cells, sides, GYRATE (m), CONTIG, area (ha) and
// nearest-neighbour distance (m; 0 for none, or without the search).
void add_patch(PatternSums& s, std::int32_t cells, std::int32_t sides, double gyrate, double contig,
               double area, double near, float cellsize);

// A CSV-only figure: an empty field when there is no value.
ReportRow pattern_row(std::optional<double> value);

inline constexpr std::size_t kPatchPatternFigures = 4;
extern const std::array<const char*, kPatchPatternFigures> kPatchPatternColumns;

inline constexpr std::size_t kClassPatternFigures = 12;
extern const std::array<const char*, kClassPatternFigures> kClassPatternColumns;
// The class's pattern figures from its patches' sums; landscape_cells is Z,
// the landscape's class cells. nn_on: the nearest-neighbour search ran.
std::array<ReportRow, kClassPatternFigures> class_pattern_rows(const PatternSums& s,
                                                               std::int64_t landscape_cells,
                                                               float cellsize, bool nn_on);

// The landscape's pattern figures from the sums over all its patches and,
// for AI, each class's like sides and cells.
std::array<ReportRow, kLandPatternFigures> land_pattern_rows(
    const PatternSums& s, std::span<const std::int64_t> class_like_sides,
    std::span<const std::int64_t> class_cells, std::int64_t landscape_cells, float cellsize,
    bool nn_on);

}  // namespace zelmora
