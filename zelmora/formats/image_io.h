// Chooses the reader of the run's data_type.
#pragma once

#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"

namespace zelmora {

// Reads the size from the image header for the formats that carry one
// (data_type 1, 5, 6 and 7; for 6, and for 7 with a cell size of 0, also the
// cell size). Others keep the given size.
void read_image_size(RunState& run);

// Ends the run, before any grid is sized for them, when the landscape's
// rows x cols cells cannot be in in_image (too short for them, or for a
// header's size, more than it gives), as its reader would end it later; a
// landscape of up to 2^20 cells, whose grids take a few megabytes, is left
// to its reader. Says on standard error when in_image is a TIFF read as
// another format. Called by read_image_size.
void check_image_holds(RunState& run);

// Reads image file path into dest (its codes, rows x cols cells, and what
// the intake found) with the reader of data_type, applying the cell intake
// rule.
void read_image(RunState& run, const std::string& path, Landscape& land);

// The landscape at path (rows x cols cells) as the reader of data_type reads
// it under the cell intake rule, with what the intake found; codes lends its
// storage.
Landscape read_landscape(RunState& run, const std::string& path, std::vector<Cell> codes = {});

// Reads in_image into the run's grid (its storage reused) with what the
// intake found, the marks sized beside it and cleared; the parameters learn
// whether it has landscape-border cells.
void load_grid(RunState& run);

}  // namespace zelmora
