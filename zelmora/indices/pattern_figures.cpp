/*
 * Gathers per-patch measures into running sums and turns them into the pattern columns of the CSV
 * tables. add_patch is called once per patch; afterwards shared_figures computes what a class and
 * the landscape have in common, and class_pattern_rows or land_pattern_rows adds its own
 * aggregation figures and fixes the column order. Values stay optional until pattern_row, so an
 * undefined figure is not mistaken for 0.
 */
#include "zelmora/indices/pattern_figures.h"

#include <cmath>

#include "zelmora/indices/pattern_formulas.h"

namespace zelmora {

const std::array<const char*, kPatchPatternFigures> kPatchPatternColumns = {"PARA", "GYRATE",
                                                                            "CONTIG", "CIRCLE"};

// The names match the rows of class_pattern_rows by position, so both lists must change together.
const std::array<const char*, kClassPatternFigures> kClassPatternColumns = {
    "PLADJ", "AI",        "CLUMPY",    "COHESION", "MESH",    "DIVISION",
    "SPLIT", "GYRATE_AM", "CONTIG_MN", "PARA_MN",  "AREA_MD", "ENN_MD"};

// A 2 x 2 patch has 4 cells and 8 sides; at cellsize 30 that is 240 m over 3600 m^2, or 0.067.
// Without cells the result is 0.
double patch_para(std::int32_t cells, std::int32_t sides, float cellsize) {
  const auto cs = static_cast<double>(cellsize);
  return perimeter_area_ratio(sides * cs, cells * cs * cs).value_or(0.0);
}

void add_patch(PatternSums& s, std::int32_t cells, std::int32_t sides, double gyrate, double contig,
               double area, double near, float cellsize) {
  // Widened before squaring: 50,000 cells squared is 2.5 billion, more than 32 bits hold.
  const std::int64_t c = cells;
  s.patches += 1;
  s.cells += c;
  s.sides += sides;
  s.cells_sq += c * c;
  s.sides_root_cells += sides * std::sqrt(static_cast<double>(c));
  s.cells_gyrate += static_cast<double>(c) * gyrate;
  s.contig += contig;
  s.para += patch_para(cells, sides, cellsize);
  s.areas.push_back(area);
  // A distance of 0 stands for no neighbour and would pull the median down.
  if (near > 0) s.near.push_back(near);
}

ReportRow pattern_row(std::optional<double> value) {
  return ReportRow{.full = "",
                   .table = "",
                   .value = value.value_or(0.0),
                   .absent = !value.has_value(),
                   .absent_full = "",
                   .absent_table = ""};
}

namespace {

// The figures a class and the landscape share, over the patches of s.
struct Shared {
  std::optional<double> pladj, cohesion, mesh, division, split, gyrate_am, contig_mn, para_mn,
      area_md, enn_md;
};

Shared shared_figures(const PatternSums& s, std::int64_t landscape_cells, float cellsize,
                      bool nn_on) {
  Shared f;
  const auto cs = static_cast<double>(cellsize);
  // Of each cell's four sides, those not exposed touch the same patch, and each shared side counts
  // from both cells. A 2 x 2 patch has 16 - 8 = 8 like sides.
  f.pladj = pladj(4 * s.cells - s.sides, s.cells);
  f.cohesion = cohesion(s.sides, s.sides_root_cells, landscape_cells);
  const double cell_area = cs * cs;
  // Areas in m^2: patches of 6 and 4 cells filling 10 cells at cellsize 10 give squares of 520,000
  // and a total of 1000, hence a division of 0.48.
  const double squares = static_cast<double>(s.cells_sq) * (cell_area * cell_area);
  const double total = static_cast<double>(landscape_cells) * cell_area;
  f.mesh = effective_mesh(squares, total);
  f.division = division(squares, total);
  f.split = splitting_index(squares, total);
  // Without patches the means stay empty instead of dividing by 0.
  if (s.patches > 0) {
    const auto np = static_cast<double>(s.patches);
    f.gyrate_am = s.cells_gyrate / static_cast<double>(s.cells);
    f.contig_mn = s.contig / np;
    f.para_mn = s.para / np;
  }
  f.area_md = median(s.areas);
  if (nn_on) f.enn_md = median(s.near);
  return f;
}

}  // namespace

std::array<ReportRow, kClassPatternFigures> class_pattern_rows(const PatternSums& s,
                                                               std::int64_t landscape_cells,
                                                               float cellsize, bool nn_on) {
  const Shared f = shared_figures(s, landscape_cells, cellsize, nn_on);
  const std::int64_t like = 4 * s.cells - s.sides;
  return {pattern_row(f.pladj),
          pattern_row(aggregation_index(like, s.cells)),
          pattern_row(clumpy(like, s.cells, landscape_cells)),
          pattern_row(f.cohesion),
          pattern_row(f.mesh),
          pattern_row(f.division),
          pattern_row(f.split),
          pattern_row(f.gyrate_am),
          pattern_row(f.contig_mn),
          pattern_row(f.para_mn),
          pattern_row(f.area_md),
          pattern_row(f.enn_md)};
}

// The aggregation index cannot come from s, which merges the classes, so it takes two parallel
// lists where one index means one class. There is no CLUMPY here, so positions after PLADJ and AI
// differ from the class rows.
std::array<ReportRow, kLandPatternFigures> land_pattern_rows(
    const PatternSums& s, std::span<const std::int64_t> class_like_sides,
    std::span<const std::int64_t> class_cells, std::int64_t landscape_cells, float cellsize,
    bool nn_on) {
  const Shared f = shared_figures(s, landscape_cells, cellsize, nn_on);
  return {pattern_row(f.pladj),
          pattern_row(landscape_aggregation_index(class_like_sides, class_cells)),
          pattern_row(f.cohesion),
          pattern_row(f.mesh),
          pattern_row(f.division),
          pattern_row(f.split),
          pattern_row(f.gyrate_am),
          pattern_row(f.contig_mn),
          pattern_row(f.para_mn),
          pattern_row(f.area_md),
          pattern_row(f.enn_md)};
}

}  // namespace zelmora
