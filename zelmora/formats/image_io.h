// Chooses the reader of the run's data_type.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/grid/landscape.h"
#include "zelmora/params/run_params.h"

namespace zelmora {

// Reads the size from the image header for the formats that carry one
// (data_type 1, 5, 6 and 7; for 6, and for 7 with a cell size of 0, also the
// cell size) into p. Others keep the given size. Returns the facts the
// header gives (an ERDAS header; a GDAL raster's place and driver). Its
// messages go to out, a GDAL raster's cell size warnings to err.
FormatFacts read_image_size(RunParams& p, std::FILE* out, std::FILE* err);

// Ends the run, before any grid is sized for them, when the landscape's
// rows x cols cells cannot be in in_image (too short for them, or for a
// header's size, more than it gives), as its reader would end it later; a
// landscape of up to 2^20 cells, whose grids take a few megabytes, is left
// to its reader. Says on standard error when in_image is a TIFF read as
// another format. Called by read_image_size.
void check_image_holds(const RunParams& p, const FormatFacts& header, std::FILE* out);

// Reads image file path into dest (its codes, rows x cols cells, what the
// intake found, its header's facts and what the read said) with the reader
// of data_type, applying the cell intake rule; messages go to out.
void read_image(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land);

// The landscape at path (rows x cols cells) as the reader of data_type reads
// it under the cell intake rule, with what the intake found, its header's
// facts and what the read said; codes lends its storage.
Landscape read_landscape(const RunParams& p, const std::string& path, std::FILE* out,
                         std::vector<Cell> codes = {});

// Reads in_image into grid (its storage reused) with what the intake found,
// the marks sized beside it and cleared; p learns whether it has
// landscape-border cells.
void load_grid(Grid& grid, RunParams& p, std::FILE* out);

}  // namespace zelmora
