// The landscape report: the landscape block of ".full", the ".land" row and
// the CSV landscape table's row, from the landscape's figures.
#pragma once

#include <cstdio>

#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/reports/report_file.h"

namespace zelmora {

// The column header of a new .land file.
void write_land_header(std::FILE* f);

// Appends the landscape block to .full, the landscape row to .land and (with
// --csv) to the CSV landscape table.
void write_land_report(const ReportTarget& target, const LandFigures& figures);

}  // namespace zelmora
