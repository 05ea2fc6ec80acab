// Index surfaces: for every class cell of the raster (every step-th row and
// column), landscape indices of the window around it, written as one
// GeoTIFF per index.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/support/executor.h"
#include "zelmora/window/window_landscape.h"

namespace zelmora {

struct SurfacePlan {
  std::vector<int> columns;  // positions in land_column_names, in the order asked
  // --window-class: the classes whose rows are mapped, and the positions in
  // the class row (class_column_names) of the figures mapped for each.
  std::vector<int> class_codes;
  std::vector<int> class_columns;
  WindowShapeCells shape;
  int step = 1;
  // The radius reached past the raster's diagonal and was cut down to it:
  // every window is then the whole raster.
  bool clamped = false;

  // The surfaces: the landscape columns, then per class its class columns.
  std::size_t surfaces() const {
    return columns.size() + class_codes.size() * class_columns.size();
  }
};

// The figures of the class row and of the landscape row, in their order
// (those of the CSV tables): the text reports' columns, then the pattern
// figures (PLADJ, AI, ...).
std::vector<const char*> class_column_names();
std::vector<const char*> land_column_names();

// Whether the plan maps a pattern figure: the windows gather their sums.
bool wants_pattern(const SurfacePlan& plan);

// The plan of run.options: the indices named (column names of the landscape
// report; with --window-class, a name of the class row maps the classes
// instead; or "all", every figure of both) and the
// window in cells of run.params.cellsize, no wider than the raster's
// diagonal once the raster's size is known. An unknown name is fatal, and
// so is a name that the run's parameters leave without a value (CWED
// without a weight file, ...); "all" leaves those out and, when notes is
// not null, says there which and why.
SurfacePlan plan_surfaces(RunState& run, std::FILE* notes = nullptr);

// The index that surface k of the plan maps (a .land or a .class column),
// and the class code of a class surface (empty for a landscape one).
std::string surface_index(const SurfacePlan& plan, std::size_t k);
std::string surface_class(const SurfacePlan& plan, std::size_t k);

// The file of surface k of the plan: out.INDEX.tif, or out.CODE.INDEX.tif.
std::string surface_path(const std::string& out_file, const SurfacePlan& plan, std::size_t k);

// The files of the plan's surfaces, in the plan's order.
std::vector<std::string> surface_paths(const RunState& run, const SurfacePlan& plan);

// Surfaces of the sampled grid: ceil(rows / step) x ceil(cols / step)
// cells, one float vector per planned surface; kSurfaceNodata where the
// sampled cell is no class cell or the index has no value. A class figure
// in a window without a cell of the class has no class row: its count and
// area figures (CA, %LAND, LPI, NP, PD, TE, ED, CWED, C%LAND, TCA, NCA, CAD,
// MESH) are 0 there, the others nodata.
struct Surfaces {
  int rows = 0;
  int cols = 0;
  std::vector<std::vector<float>> values;
};

// Computes the surfaces on the executor's threads; the result does not
// depend on their number. progress, when not null, gets a bar. Should a window's stage
// fail (Fatal), its message goes to messages (when not null) and the failure
// is thrown on.
Surfaces compute_surfaces(const WindowSource& source, const SurfacePlan& plan,
                          const Executor& executor, std::FILE* progress,
                          std::FILE* messages = nullptr);

// The same figures one window at a time through the run's stages, the
// reference the faster passes are held to.
Surfaces compute_surfaces_literal(const WindowSource& source, const SurfacePlan& plan);

// Whether the window of shape around (row, col) holds every cell of a
// rows x cols raster: its masked copy is then the raster itself.
bool covers_raster(const WindowShapeCells& shape, int rows, int cols, int row, int col);

// The surface values of the window around (row, col) by the run's stages
// (engine made with the plan's classes), into cell at of every surface.
void store_window(WindowLandscape& engine, const SurfacePlan& plan, int row, int col, Surfaces& s,
                  std::size_t at);

// The engine of a plan: its classes, and the neighbour stages only when a
// planned figure needs them.
WindowLandscape plan_engine(const WindowSource& source, const SurfacePlan& plan, std::FILE* out);

// The surface value of a landscape row: the float the report prints from,
// nodata for a figure without value.
float surface_value(const ReportRow& row);

// After the usual run: takes the run's codes back to those read and writes out.INDEX.tif
// for every planned index.
void write_surfaces(RunState& run, const SurfacePlan& plan);

}  // namespace zelmora
