// Landscape indices and the landscape report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/indices/report_rows.h"

namespace zelmora {

inline constexpr std::size_t kLandFigures = 45;

void write_land_header(std::FILE* f);
void land_edges(RunState& run);
// The landscape row's figures in column order, from the run's sums (land_edges
// has run; contagion is counted here). Scales the class-edge lengths to metres
// once, so it is called once per run.
std::vector<ReportRow> landscape_rows(RunState& run);

// The column names of the landscape row after LID, in the order of
// landscape_rows.
extern const std::array<const char*, kLandFigures> kLandColumns;

// Appends the landscape block to .full and the landscape row to .land.
void landscape_statistics(RunState& run);
float rascont(RunState& run);

// The grid as loaded (and corrected by the background verification), for
// the passes that only read codes.
const std::vector<Cell>& clean_grid(RunState& run);

}  // namespace zelmora
