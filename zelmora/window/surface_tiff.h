// Index surfaces as GeoTIFF files: one band of 32-bit floats, DEFLATE
// compressed, tiled, with a nodata value.
#pragma once

#include <string>
#include <vector>

#include "zelmora/formats/gdal_api.h"
#include "zelmora/grid/format_facts.h"

namespace zelmora {

inline constexpr float kSurfaceNodata = -9999.0f;

// The georeference of a surface that samples every step-th row and column
// of a raster with georeference geo: each surface cell is centred on the
// raster cell it was computed for and is step cells wide. Invalid stays
// invalid.
GeoReference surface_georeference(const GeoReference& geo, int step);

// Loads GDAL and registers its drivers; called once before files are written
// from several threads. The run ends when GDAL can not be loaded.
void register_tiff_driver();

// What a surface records of itself: its index, window and step, and the
// program and version that made it, as GDAL metadata items; the index's
// name as its band's description. A class surface (class_code not empty)
// records its class too.
gdal::RasterTags surface_tags(const std::string& index, double radius_m, int radius_cells,
                              bool circle, int step, const std::string& class_code = {});

// Writes values (rows x cols, row-major) to path with tags. Returns false
// when the file could not be created or written completely; a partly
// written file is removed. threads workers compress the tiles.
bool write_surface_tiff(const std::string& path, int rows, int cols,
                        const std::vector<float>& values, const GeoReference& geo, int threads = 1,
                        const gdal::RasterTags& tags = {});

}  // namespace zelmora
