// Class indices and the class report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/reports/report_rows.h"

namespace zelmora {

void write_class_header(std::FILE* f);

// Folds the class's patch values into its indices and the landscape
// accumulators and, with class_out, appends the class to ".full" and
// ".class". k is the class code, j its position in patchtype. With figures,
// the class row's figures (those of the CSV class table, in its column order)
// go there too, whether or not the row is written.
void class_statistics(RunState& run, int k, int j, std::vector<ReportRow>* figures = nullptr);

struct LineFit {
  double b = 0.0;  // slope
  double a = 0.0;  // intercept
};
// Least-squares line through (x, y): magnitudes of slope and intercept, each
// 0 when its numerator and denominator agree within 9e-8.
LineFit fit_line(const double* x, const double* y, std::int32_t n);

// The landscape's area in hectares from its cell count (32 bits).
float landscape_area_ha(const RunState& run);

inline constexpr std::size_t kClassFigures = 38;
// The column names of the class row after LID and TYPE, in row order.
extern const std::array<const char*, kClassFigures> kClassColumns;

}  // namespace zelmora
