// Class indices and the class report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/indices/land_accum.h"
#include "zelmora/indices/pattern_figures.h"
#include "zelmora/params/run_params.h"
#include "zelmora/patch/class_edges.h"
#include "zelmora/patch/patch_arrays.h"
#include "zelmora/reports/report_rows.h"
#include "zelmora/support/class_tables.h"
#include "zelmora/support/fatal.h"

namespace zelmora {

inline constexpr std::size_t kClassFigures = 38;
// The column names of the class row after LID and TYPE, in row order.
extern const std::array<const char*, kClassFigures> kClassColumns;

// A class's figures, as the class report prints them: the class row (in
// kClassColumns' order) and, with pattern_on, the pattern figures the CSV
// class table adds.
struct ClassFigures {
  int code = 0;      // k
  int position = 0;  // j, the class's position in patchtype
  std::array<ReportRow, kClassFigures> rows{};
  bool with_rows = false;
  std::array<ReportRow, kClassPatternFigures> pattern{};
  bool with_pattern = false;
  // The figures of the CSV class table's row, in its column order.
  std::vector<ReportRow> table_row() const;
};

// What the class indices read beside a class's values, the same for every
// class: the run's parameters and tables, the pre-scan's code count, the
// landscape's class cells and boundary sides, and the class-pair edge
// counts (the class's own row filled).
struct ClassContext {
  const RunParams& params;
  const ClassTables& tables;
  std::int32_t num_codes = 0;
  std::int64_t landscape_cells = 0;
  std::int32_t boundary_edges = 0;
  const std::vector<std::int32_t>& edge;
};

// A class's results as its stage returns them: its patch values (the first
// npatch of them), its edge sums and its patch count.
struct ClassValues {
  const PatchValues& values;
  const ClassEdges& edges;
  std::int32_t npatch = 0;
};

// Folds the class's values into its indices and the landscape's sums (land,
// and the class's area and log perimeters and areas in tables) and returns
// its figures; the class row only with rows_wanted. k is the class code, j
// its position in patchtype. Prints nothing but a failure.
ClassFigures class_figures(const ClassContext& c, const ClassValues& cls, LandAccum& land,
                           LandTables& tables, int k, int j, bool rows_wanted);

struct LineFit {
  double b = 0.0;  // slope
  double a = 0.0;  // intercept
};
// Least-squares line through (x, y): magnitudes of slope and intercept, each
// 0 when its numerator and denominator agree within 9e-8.
LineFit fit_line(const double* x, const double* y, std::int32_t n);

// The landscape's area in hectares from its cell count (32 bits).
float landscape_area_ha(std::int64_t landscape_cells, float cellsize);

}  // namespace zelmora
