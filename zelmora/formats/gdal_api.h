// What zelmora asks of GDAL, in its own plain types. GDAL itself lives in the
// module zelmora_gdal, which is loaded only by a run that reads or writes a
// GDAL raster (gdal_loader.h), so that every other run starts without GDAL's
// hundred-odd shared libraries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zelmora/formats/format_state.h"

namespace zelmora::gdal {

// Raised whenever the table below changes, so that a stale module is refused.
inline constexpr int kApiVersion = 2;

// The cell type a band is read in: bands of 8, 16 and 32 bits as they are
// stored, all others (32-bit unsigned, 64-bit, float) as doubles.
enum class CellKind { u8, i16, u16, i32, f64 };

// An open raster dataset; it belongs to the module.
struct Raster;

struct RasterInfo {
  int bands = 0;
  long rows = 0;
  long cols = 0;
  // The fields below describe band 1 and are set only when bands == 1.
  bool complex_or_unknown = false;
  CellKind kind = CellKind::f64;
  // The band's nodata value, if it has one.
  bool has_nodata = false;
  double nodata = 0.0;
  bool nodata_is_nan = false;
  bool nodata_int_match = false;  // some 32-bit integer equals the value
  std::int32_t nodata_int = 0;
  // The dataset's geotransform and coordinate system.
  bool has_transform = false;
  std::array<double, 6> transform{};
  std::string wkt;
  std::string driver;  // short name: GTiff, ...
  bool has_srs = false;
  bool geographic = false;
  bool projected = false;
  bool local = false;
  double to_metre = 0.0;  // the linear unit in metres
  bool has_unit_name = false;
  std::string unit_name;
};

// Takes a strip of rows x cols cells (of the band's CellKind) that starts at
// row first_row.
using StripSink = std::function<void(const void* cells, int first_row, int rows)>;

enum class WriteStatus { ok, no_driver, not_created, failed };

// Every call keeps GDAL quiet: its complaints come back as reason texts,
// never on standard error.
struct Api {
  int version;
  // Registers GDAL's drivers; called once before files are written from
  // several threads.
  void (*register_drivers)();
  // Opens a raster for reading; null, with GDAL's reason, on failure.
  Raster* (*open)(const std::string& path, std::string& reason);
  RasterInfo (*describe)(Raster* raster);
  // Reads band 1 row-major in strips of whole rows, in cells of its
  // CellKind. False, with GDAL's reason, when a block can not be read.
  // What sink throws goes through to the caller.
  bool (*read)(Raster* raster, const StripSink& sink, std::string& reason);
  void (*close)(Raster* raster);
  // Writes ids (rows x cols) as a DEFLATE-compressed tiled 32-bit GeoTIFF
  // with geo; where mask (if of ids' size) is set the cells are nodata -1.
  // The tiles are compressed on threads threads; the file's bytes are the
  // same for every number. A file that fails part-way is removed.
  WriteStatus (*write_ids)(const std::string& path, int rows, int cols,
                           const std::vector<std::int32_t>& ids, const std::vector<bool>& mask,
                           const GeoReference& geo, int threads, std::string& reason);
  // Writes a surface of 32-bit floats with the nodata value nodata; false
  // when it could not be written completely (the file is then removed).
  bool (*write_surface)(const std::string& path, int rows, int cols,
                        const std::vector<float>& values, float nodata, const GeoReference& geo,
                        int threads);
};

}  // namespace zelmora::gdal

// The module's one entry point.
extern "C" const zelmora::gdal::Api* zelmora_gdal_api();
