// Class indices and the class report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/indices/pattern_figures.h"
#include "zelmora/reports/report_rows.h"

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

// Folds the class's patch values (in the run's arrays, with its edge sums
// and patch count) into its indices and the landscape accumulators and
// returns its figures; the class row only with rows_wanted. k is the class
// code, j its position in patchtype. Prints nothing but a failure.
ClassFigures class_figures(RunState& run, int k, int j, bool rows_wanted);

struct LineFit {
  double b = 0.0;  // slope
  double a = 0.0;  // intercept
};
// Least-squares line through (x, y): magnitudes of slope and intercept, each
// 0 when its numerator and denominator agree within 9e-8.
LineFit fit_line(const double* x, const double* y, std::int32_t n);

// The landscape's area in hectares from its cell count (32 bits).
float landscape_area_ha(const RunState& run);

}  // namespace zelmora
