// Readers of headerless landscape images: ASCII text (data_type 2) and raw
// little-endian 8- or 16-bit signed cells (data_type 3 and 4).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/grid/landscape.h"
#include "zelmora/params/run_params.h"

namespace zelmora {

// Reads rows x cols decimal integers (any white space between them); each
// cell is the low 16 bits of its number.
void read_ascii(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land);

// Before the grid is sized: ends the run, as the reader would, for a file
// that cannot be opened, a folder, or one too short for rows x cols cells
// (for ASCII, shorter than a digit and a blank a cell: such a file is then
// scanned to tell where it ends).
void check_ascii_holds(const RunParams& p, const std::string& path);
void check_raw_holds(const RunParams& p, const std::string& path, int width);

// Reads rows x cols signed cells of width bytes (1 or 2).
void read_raw(const RunParams& p, const std::string& path, int width, std::FILE* out,
              Landscape& land);

}  // namespace zelmora
