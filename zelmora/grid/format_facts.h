// What a landscape's reader found in its file's header, carried with the
// landscape for the ID image writers and the index surfaces: the ERDAS
// header, the IDRISI documentation, a GDAL raster's place on the earth, its
// driver and its nodata cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelmora {

inline constexpr std::size_t ERDAS_HEADER_BYTES = 128;

// The texts, unit distance and extent of an IDRISI documentation file;
// empty texts and 0.0 where the file has no line for them.
struct IdrisiDoc {
  std::string ref_system;
  std::string ref_units;
  std::string posn_error;
  std::string resolution;
  float unit_dist = 0.0f;
  float min_x = 0.0f;
  float max_x = 0.0f;
  float min_y = 0.0f;
  float max_y = 0.0f;
};

// Where a GDAL raster (data_type 7) lies on the earth: its geotransform and
// coordinate system, kept for the georeferenced outputs (ID image, index
// surfaces). valid is false for the other formats.
struct GeoReference {
  bool valid = false;
  std::array<double, 6> transform{};  // GDAL's order: x0, dx, rx, y0, ry, dy
  std::string wkt;                    // empty when the raster names no CRS
};

struct FormatFacts {
  std::array<std::uint8_t, ERDAS_HEADER_BYTES> erdas_header{};
  bool erdas_header_saved = false;
  IdrisiDoc idrisi_doc;
  GeoReference geo;
  // Of a GDAL raster read last: its driver's short name (GTiff, ...), and
  // which cells were nodata (empty when the band has no nodata value), so
  // that the ID image marks the same cells as nodata.
  std::string gdal_driver;
  std::vector<bool> gdal_nodata;
  // The category names of a raster read once for the landscapes of a run
  // over its zones (gdal_code_names); none otherwise.
  const std::vector<std::string>* gdal_code_names = nullptr;
};

}  // namespace zelmora
