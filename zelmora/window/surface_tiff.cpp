/*
 * Prepares and writes index surfaces: the raster's georeference is widened for sampled cells, the
 * run's settings become metadata, and the values go to the loaded GDAL interface.
 * register_tiff_driver must run once before write_surface_tiff is called from several threads; the
 * georeference and the tags depend on their arguments and constants alone.
 */
#include "zelmora/window/surface_tiff.h"

#include <cstdlib>
#include <string>

#include "common/version.h"
#include "zelmora/formats/file_io.h"
#include "zelmora/formats/gdal_loader.h"

namespace zelmora {

GeoReference surface_georeference(const GeoReference& geo, int step) {
  if (!geo.valid || step == 1) return geo;
  GeoReference g = geo;
  const auto& t = geo.transform;
  // The corner of surface cell (0, 0) lies half a surface cell up and left
  // of raster cell (0, 0)'s centre.
  const double shift = 0.5 - 0.5 * step;
  // With step 3 shift is -1: an unrotated origin of 1000 and cells 10 wide give 990, so the first
  // surface cell spans 990 to 1020 and its centre, 1005, is that of raster cell 0.
  g.transform[0] = t[0] + shift * t[1] + shift * t[2];
  g.transform[3] = t[3] + shift * t[4] + shift * t[5];
  g.transform[1] = t[1] * step;
  g.transform[2] = t[2] * step;
  g.transform[4] = t[4] * step;
  g.transform[5] = t[5] * step;
  return g;
}

namespace {

// The fewest digits from six on that read back as v.
std::string shortest(double v) {
  for (int digits = 6; digits < 17; ++digits) {
    const std::string t = format_text("%.*g", digits, v);
    if (std::strtod(t.c_str(), nullptr) == v) return t;
  }
  // 17 significant digits read back exactly for any finite double, so this needs no check.
  return format_text("%.17g", v);
}

}  // namespace

gdal::RasterTags surface_tags(const std::string& index, double radius_m, int radius_cells,
                              bool circle, int step, const std::string& class_code) {
  gdal::RasterTags tags;
  tags.items = {
      {"INDEX", index},
      {"WINDOW_RADIUS", shortest(radius_m)},
      {"WINDOW_RADIUS_CELLS", std::to_string(radius_cells)},
      {"WINDOW_SHAPE", circle ? "circle" : "square"},
      {"STEP", std::to_string(step)},
      {"PROGRAM", "zelmora"},
      {"VERSION", console::kSuiteVersion},
      {"TIFFTAG_SOFTWARE", std::string("zelmora ") + console::kSuiteVersion},
  };
  tags.description = index;
  if (!class_code.empty()) {
    tags.items.insert(tags.items.begin() + 1, {"CLASS", class_code});
    tags.description = index + " of class " + class_code;
  }
  return tags;
}

void register_tiff_driver() { gdal_api().register_drivers(); }

bool write_surface_tiff(const std::string& path, int rows, int cols,
                        const std::vector<float>& values, const GeoReference& geo, int threads,
                        const gdal::RasterTags& tags) {
  // GDAL that can not be loaded gives false here, where register_tiff_driver ends the run.
  const gdal::Api* api = gdal_api_or_null();
  return api != nullptr &&
         api->write_surface(path, rows, cols, values, kSurfaceNodata, geo, threads, tags);
}

}  // namespace zelmora
