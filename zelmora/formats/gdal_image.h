// Landscape images that GDAL reads (data_type 7; GeoTIFF first), and the
// georeferenced ID image written for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/formats/id_target.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/params/run_params.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

// Opens the single-band raster at path (a file name or any GDAL path such as
// /vsimem/...; band 2 may be band 1's alpha band) and sets rows and cols from
// it. With a cell size of 0 the cell size comes from the geotransform, which
// must then be square, unrotated and in a projected CRS in metres whose
// areal scale at the raster's centre is within 1% of 1. A cell size given
// that differs from the geotransform's is warned about on err. Keeps the
// geotransform, the CRS and the driver's name in header.
void gdal_read_size(RunParams& p, const std::string& path, std::FILE* out, std::FILE* err,
                    FormatFacts& header);

// As gdal_read_size for a raster of any size GDAL reads (its zones or tiles
// are the landscapes): its rows and columns into rows and cols, the cell
// size, the geotransform, the CRS and the driver's name as gdal_read_size
// sets them; the run's rows and cols are left alone.
void gdal_read_extent(RunParams& p, const std::string& path, std::FILE* err,
                      FormatFacts& header, std::int64_t& rows, std::int64_t& cols);

// The raster's category names (as gdal_read_names finds them, before they
// are shown) of every code from -32767 to 32767, at code + 32767: read once
// for the landscapes of a run over the raster's zones, which gdal_read_names
// then names from them (by_code).
std::vector<std::string> gdal_code_names(const std::string& path);

// With no class-names file: names the classes of the landscape (counted by
// the pre-scan) by the raster's category names, or the name column of its
// attribute table, as IDRISI's categories name them (blanks inside become
// '_'). Returns whether it named any (the run then uses the names). With
// by_code (gdal_code_names of the raster) the names come from there and the
// raster is not opened again.
bool gdal_read_names(const std::string& path, const std::vector<std::int16_t>& patchtype,
                     std::int32_t num_classes, ClassTables& tables,
                     const std::vector<std::string>* by_code = nullptr);

// Reads the raster at path into dest (rows x cols cells, set by
// gdal_read_size) block by block under the cell intake rule. The band's nodata
// cells, and those its mask band leaves out, become the exterior background
// -B; any other value must be an integer
// from -32767 to 32767 that is no reserved mark, else the run ends naming the
// value, its row and its column.
// The raster's geotransform, CRS, driver and nodata cells go to land's
// facts.
void gdal_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land);

// The cell rule of a GDAL read, shared by the whole read and the banded one:
// whether a cell value v (not nodata) is taken as a code under the
// background value (B and -B stand for themselves; every other value must
// be an integer from -32767 to 32767 that is no reserved mark), the run's
// end for one that is not (row and col counted from 0 from the raster's
// first row and column, named from 1), and a double cell value as that
// message shows it.
bool gdal_fits_grid(long long v, int background);
[[noreturn]] void gdal_refuse_value(const std::string& path, const std::string& value,
                                    std::int64_t row, std::int64_t col);
std::string gdal_shown_value(double v);

// Reads an ID GeoTIFF written by gdal_write_ids (or any integral raster of the
// landscape's size) into ids; nodata cells read as 0.
void gdal_read_ids(const RunParams& p, const std::string& path, std::vector<PatchId>& ids);

// Writes ids as a DEFLATE-compressed 32-bit GeoTIFF with the landscape's
// geotransform and CRS; the cells that were nodata in the landscape are
// nodata here as well. The tiles are compressed on the run's threads; the
// file's bytes are the same for every number of them.
void gdal_write_ids(const IdImageTarget& t, const std::string& path,
                    const std::vector<PatchId>& ids);

// The ID GeoTIFF's name: id_image_name followed by ".tif".
std::string gdal_id_image_name(const std::string& in_image);

}  // namespace zelmora
