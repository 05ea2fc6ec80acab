// What zelmora asks of GDAL, in its own plain types. GDAL itself lives in the
// module zelmora_gdal, which is loaded only by a run that reads or writes a
// GDAL raster (gdal_loader.h), so that every other run starts without GDAL's
// hundred-odd shared libraries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zelmora/grid/format_facts.h"

namespace zelmora::gdal {

// Raised whenever the table below changes, so that a stale module is refused.
inline constexpr int kApiVersion = 5;

// The cell type a band is read in: bands of 8, 16 and 32 bits as they are
// stored, all others (32-bit unsigned, 64-bit, float) as doubles. A signed
// byte band (GDAL's Int8, or a Byte band marked PIXELTYPE=SIGNEDBYTE) is i8.
enum class CellKind { u8, i8, i16, u16, i32, f64 };

// An open raster dataset; it belongs to the module.
struct Raster;

struct RasterInfo {
  int bands = 0;
  long rows = 0;
  long cols = 0;
  // Band 2 is band 1's alpha band (GDAL's mask flags say so): band 1 is
  // then the raster's one band of values.
  bool alpha = false;
  // The fields below describe band 1 and are set only when bands == 1 or
  // alpha.
  bool complex_or_unknown = false;
  CellKind kind = CellKind::f64;
  // The band's nodata value, if it has one.
  bool has_nodata = false;
  double nodata = 0.0;
  bool nodata_is_nan = false;
  bool nodata_int_match = false;  // some 32-bit integer equals the value
  std::int32_t nodata_int = 0;
  // The band has a mask that says more than its nodata value: a mask of the
  // dataset or the band (an internal or .msk mask), or the alpha band. Its
  // cells of 0 are nodata; read hands it over with the cells.
  bool has_mask = false;
  // The rows of one of the band's blocks (1 for a band stored row by row):
  // bands of rows read best in multiples of it.
  long block_rows = 1;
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
// row first_row, with the band's mask over the same cells (0: nodata), or
// null when the band has none (RasterInfo::has_mask).
using StripSink =
    std::function<void(const void* cells, const std::uint8_t* valid, int first_row, int rows)>;

// Takes rows read by read_rows: rows x cols cells (of the band's CellKind)
// that start at row first_row, with the band's mask over the same cells (0:
// nodata), or null when the band has none. Rows count 64-bit, as do the
// cells' offsets.
using RowsSink = std::function<void(const void* cells, const std::uint8_t* valid,
                                    std::int64_t first_row, std::int64_t rows)>;

enum class WriteStatus { ok, no_driver, not_created, failed };

// What a written raster says of itself: GDAL metadata items of the dataset
// (name, value) and its band's description.
struct RasterTags {
  std::vector<std::pair<std::string, std::string>> items;
  std::string description;
};

// The caller's threads, lent to a call that spreads work of its own:
// run(blocks, lanes, fn) calls fn(b) for every b in [0, blocks) on up to
// lanes threads at once, the calling one among them, and returns when every
// call has returned (fn must not throw). threads is the number GDAL may be
// given for its own compression threads.
struct Lanes {
  int threads = 1;
  std::function<void(std::size_t blocks, int lanes, const std::function<void(std::size_t)>& fn)>
      run;
};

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
  // The areal scale of the raster's projected CRS at the raster's centre
  // (the ratio of a small area on the map to the same area on the
  // ellipsoid), computed by the PROJ that GDAL uses. False, with the reason,
  // when it can not be computed.
  bool (*centre_areal_scale)(Raster* raster, double& scale, std::string& reason);
  // The names that band 1 gives the codes: its category names, else the
  // name column of its raster attribute table; an empty name where it gives
  // none. As stored, untrimmed.
  std::vector<std::string> (*class_names)(Raster* raster, const std::vector<int>& codes);
  // Writes ids (rows x cols) as a DEFLATE-compressed tiled 32-bit GeoTIFF
  // with geo; where mask (if of ids' size) is set the cells are nodata -1.
  // The tiles are filled on the caller's lanes and compressed on GDAL's
  // threads (lanes.threads); the file's bytes are the same for every number.
  // A file that fails part-way is removed.
  WriteStatus (*write_ids)(const std::string& path, int rows, int cols,
                           const std::vector<std::int32_t>& ids, const std::vector<bool>& mask,
                           const GeoReference& geo, const Lanes& lanes, std::string& reason);
  // Writes a surface of 32-bit floats with the nodata value nodata and the
  // tags, all inside the file; false when it could not be written completely
  // (the file is then removed).
  bool (*write_surface)(const std::string& path, int rows, int cols,
                        const std::vector<float>& values, float nodata, const GeoReference& geo,
                        int threads, const RasterTags& tags);
  // Reads rows [first_row, first_row + rows) of band 1 row-major, in cells
  // of its CellKind, in strips of whole rows that end on the band's rows of
  // blocks, handing each to sink. False, with GDAL's reason, when a strip
  // can not be read or the rows lie outside the raster. What sink throws
  // goes through to the caller.
  bool (*read_rows)(Raster* raster, std::int64_t first_row, std::int64_t rows, const RowsSink& sink,
                    std::string& reason);
};

}  // namespace zelmora::gdal

// The module's one entry point.
extern "C" const zelmora::gdal::Api* zelmora_gdal_api();
