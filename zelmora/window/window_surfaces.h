// Index surfaces: for every class cell of the raster (every step-th row and
// column), landscape indices of the window around it, written as one
// GeoTIFF per index.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/window/window_landscape.h"

namespace zelmora {

struct SurfacePlan {
  std::vector<int> columns;  // positions in kLandColumns, in the order asked
  WindowShapeCells shape;
  int step = 1;
};

// The plan of run.options: the indices named (column names of the landscape
// report, or "all") and the window in cells of run.params.cellsize. An
// unknown name is fatal.
SurfacePlan plan_surfaces(RunState& run);

// The files of the plan's surfaces: out_file.INDEX.tif, in the plan's order.
std::vector<std::string> surface_paths(const RunState& run, const SurfacePlan& plan);

// Surfaces of the sampled grid: ceil(rows / step) x ceil(cols / step)
// cells, one float vector per planned index; kSurfaceNodata where the
// sampled cell is no class cell or the index has no value.
struct Surfaces {
  int rows = 0;
  int cols = 0;
  std::vector<std::vector<float>> values;
};

// Computes the surfaces with threads workers; the result does not depend on
// their number. progress, when not null, gets a bar. Should a window's stage
// fail (Fatal), its message goes to messages (when not null) and the failure
// is thrown on.
Surfaces compute_surfaces(const WindowSource& source, const SurfacePlan& plan, int threads,
                          std::FILE* progress, std::FILE* messages = nullptr);

// The same figures one window at a time through the run's stages, the
// reference the faster passes are held to.
Surfaces compute_surfaces_literal(const WindowSource& source, const SurfacePlan& plan);

// The surface value of a landscape row: the float the report prints from,
// nodata for a figure without value.
float surface_value(const ReportRow& row);

// After the usual run: reloads the raster as read and writes out.INDEX.tif
// for every planned index.
void write_surfaces(RunState& run, const SurfacePlan& plan);

}  // namespace zelmora
