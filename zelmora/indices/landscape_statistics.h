// Landscape indices, as figure records for the landscape report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/indices/land_accum.h"
#include "zelmora/indices/land_columns.h"
#include "zelmora/indices/pattern_figures.h"
#include "zelmora/params/run_params.h"
#include "zelmora/patch/class_edges.h"
#include "zelmora/patch/patch_arrays.h"
#include "zelmora/reports/report_rows.h"
#include "zelmora/support/class_tables.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// What the landscape stage reads and fills, after the class loop: the run's
// parameters and tables, the pre-scan's lists, the landscape's tables and
// sums, the edge sums the class loop left, the grid (loaded by the stage
// when it is not: a stage run on its own), the patches counted, the stream
// for the messages of such a load and the run's threads (none: one).
struct LandContext {
  const RunParams& params;
  const ClassTables& tables;
  const PrescanLists& prescan;
  LandTables& land_tables;
  ClassEdges& class_edges;
  LandAccum& land;
  Grid& grid;
  std::int32_t patches_done = 0;
  std::FILE* out = stdout;
  const Executor* executor = nullptr;
};

// The stage's threads.
inline const Executor& run_executor(const LandContext& c) {
  return c.executor != nullptr ? *c.executor : one_thread();
}

// The landscape's edge sums: the sides of the class cells (all, facing other
// classes, and the weighted edge length), the contrast-weighted edge and the
// class-pair edge counts.
void land_edges(const LandContext& run);
// The same sums of grid (the grid as loaded) on threads, the run only read,
// kept apart (edge_size entries of class-pair counts) until they are put
// into the run.
struct LandEdgeSums {
  float faces_all = 0.0f;
  float edge_len = 0.0f;
  float edge_adj = 0.0f;
  float land_cw = 0.0f;
  std::vector<std::int32_t> edge;
};
LandEdgeSums count_land_edges(const LandContext& run, const std::vector<Cell>& grid,
                              std::size_t edge_size, int threads);
void put_land_edges(const LandContext& run, LandEdgeSums& sums);
// The landscape row's figures in column order, from the run's sums (land_edges
// has run; contagion is counted here). Scales the class-edge lengths to metres
// once, so it is called once per run.
std::vector<ReportRow> landscape_rows(const LandContext& run);

// The landscape's pattern figures (the CSV table's columns after those of
// landscape_rows), from the sums the class stage gathers with pattern_on.
std::array<ReportRow, kLandPatternFigures> landscape_pattern_rows(const LandContext& run);

// The landscape's figures, as the landscape report prints them: the
// landscape row (in kLandColumns' order) and, with pattern_on, the pattern
// figures the CSV landscape table adds.
struct LandFigures {
  std::vector<ReportRow> rows;
  std::array<ReportRow, kLandPatternFigures> pattern{};
  bool with_pattern = false;
};
// The landscape's figures from the run's sums (land_edges has run), once
// per run: landscape_rows and landscape_pattern_rows.
LandFigures land_figures(const LandContext& run);
float rascont(const LandContext& run);
// The same contagion of image (the grid as loaded) over the classes (codes
// ascending) on this thread, the run only read.
float contagion_apart(const LandContext& run, const std::vector<Cell>& image,
                      const std::vector<std::int16_t>& classes, std::int32_t num_codes);

// The grid as loaded (and corrected by the background verification), for
// the passes that only read codes.
const std::vector<Cell>& clean_grid(const LandContext& run);

}  // namespace zelmora
