// Class indices and the class report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

void write_class_header(std::FILE* f);
void class_statistics(RunState& run, int k, int j);

struct LineFit {
  double b = 0.0;  // slope
  double a = 0.0;  // intercept
};
LineFit fit_line(const double* x, const double* y, std::int32_t n);

}  // namespace zelmora
