// What the zone plan asks of GDAL and OGR, in zelmora's own types. The calls
// live in the GDAL module (zelmora/gdal/zones_module.cpp) under an entry of
// their own, so that a run without zones never loads GDAL for them. The
// module composes no message: it says what failed and hands back the facts
// the message names.
#pragma once

#include <string>
#include <vector>

#include "zelmora/formats/gdal_api.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora::zones {

// Raised whenever the table below changes, so that a stale module is refused.
inline constexpr int kZonesApiVersion = 2;

enum class Failure {
  none,
  cannot_open,    // neither a vector layer nor a raster GDAL can open; reason
  no_features,    // a vector file of no layer or no feature
  unknown_field,  // fields: the layer's fields
  no_georef,      // the landscape has no geotransform to lay features on
  reprojection,   // the layer's CRS can not be taken to the landscape's; reason
  bad_geometry,   // feature: a feature GDAL could not rasterize; reason
  no_value,       // feature: a feature whose zone field is not set
  off_grid,       // zone_grid: the zone raster's own grid
  not_integer,    // the zone raster's band is not of integers; reason: its type
  read_failed,    // a block could not be read; reason
  not_a_code,     // value, row, col (of the raster): a cell of no 32-bit integer
  box_too_large,  // a box GDAL's windows can not address
};

struct FailureFacts {
  Failure failure = Failure::none;
  std::string reason;
  std::vector<std::string> fields;
  std::string feature;
  Grid zone_grid;
  std::string value;
  std::int64_t row = 0;
  std::int64_t col = 0;
};

struct Api {
  int version;
  // The zones of the file at path laid on grid (see file_zones); false,
  // with the facts, on failure. A layer's features are rasterized on the
  // lanes; the zones are the same for every number of them.
  bool (*plan_file)(const Grid& grid, const std::string& path, const std::string& field,
                    const gdal::Lanes& lanes, std::vector<Zone>& zones, FailureFacts& facts);
  // The zone's box of the raster at path (see read_zone_box); false, with
  // the facts, on failure.
  bool (*read_box)(const std::string& path, const Zone& zone, int background, BoxCodes& codes,
                   FailureFacts& facts);
};

// The module's entry, or null when it can not be loaded; why, then, in why.
const Api* zones_api(std::string& why);

}  // namespace zelmora::zones

// The module's entry point for the zone calls.
extern "C" const zelmora::zones::Api* zelmora_zones_api();
