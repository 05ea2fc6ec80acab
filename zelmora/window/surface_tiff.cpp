#include "zelmora/window/surface_tiff.h"

#include <string>

#include "zelmora/formats/gdal_loader.h"

namespace zelmora {

GeoReference surface_georeference(const GeoReference& geo, int step) {
  if (!geo.valid || step == 1) return geo;
  GeoReference g = geo;
  const auto& t = geo.transform;
  // The corner of surface cell (0, 0) lies half a surface cell up and left
  // of raster cell (0, 0)'s centre.
  const double shift = 0.5 - 0.5 * step;
  g.transform[0] = t[0] + shift * t[1] + shift * t[2];
  g.transform[3] = t[3] + shift * t[4] + shift * t[5];
  g.transform[1] = t[1] * step;
  g.transform[2] = t[2] * step;
  g.transform[4] = t[4] * step;
  g.transform[5] = t[5] * step;
  return g;
}

void register_tiff_driver(RunState& run) { gdal_api(run).register_drivers(); }

bool write_surface_tiff(const std::string& path, int rows, int cols,
                        const std::vector<float>& values, const GeoReference& geo, int threads) {
  const gdal::Api* api = gdal_api_or_null();
  return api != nullptr &&
         api->write_surface(path, rows, cols, values, kSurfaceNodata, geo, threads);
}

}  // namespace zelmora
