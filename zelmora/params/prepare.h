// The preparation of a run, once its parameters are known: sizing and
// loading the grid, the optional ID image, weights and class names, the
// pre-scan, the background verification and the report files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"

namespace zelmora {

void prepare_run(RunState& run);

// The preparation of one zone's landscape of a run over zones (land, read
// and taken through the cell intake already; rows and cols its box): the
// checks of its size and cell size, its grids, tables and pre-scan, the
// report names and its ID image opened. No report is started and no run
// block written: the run over the zones does that once.
void prepare_zone_run(RunState& run, Landscape&& land);

// The report files' names from out_file.
void name_reports(RunParams& params);

// The reports of the run named (name_reports) started: the basename locked,
// what a killed run left cleared, each report opened with its header (the
// CSV tables with a ZONE column after LID when zones), .full last.
void start_reports(RunState& run, bool zones);

// For a replacing run, the reports and tables of the basename that it does
// not write, removed when it ends.
void remove_unwritten_reports(RunState& run);
// Whether the figures of a rows x cols landscape of this cell size stay
// within a 32-bit float: the landscape's area in hectares and its edge
// lengths in metres do not overflow, and the density per 100 ha of one
// cell's area (the smallest area) does not either.
bool cellsize_fits_float(float cellsize, int rows, int cols);

// The edge depth in cells: edge_dist / cellsize + 0.5, truncated.
std::int16_t edge_cells_of(float edge_dist, float cellsize);

// Creates the report file path with its column header when it does not exist
// yet; an existing file is left as it is.
void prepare_report_file(RunState& run, const std::string& path, void (*write_header)(std::FILE*));

// Appends the run block to full_file, dated with the local time.
void write_run_block(RunState& run);

// The run block's text for the date line text (which ends in a newline).
std::string run_block(const RunState& run, const std::string& date_line);
// The same for a raster of rows x cols cells (of any size), with
// zones_line, when not empty, after the image's name.
std::string run_block(const RunState& run, const std::string& date_line, std::int64_t rows,
                      std::int64_t cols, const std::string& zones_line);

// The local time as "Mon Dec 21 09:05:07 2026\n".
std::string date_line_now();

}  // namespace zelmora
