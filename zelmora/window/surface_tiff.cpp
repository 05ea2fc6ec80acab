#include "zelmora/window/surface_tiff.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>

#include <cstdio>
#include <string>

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

void register_tiff_driver() { GDALAllRegister(); }

bool write_surface_tiff(const std::string& path, int rows, int cols,
                        const std::vector<float>& values, const GeoReference& geo, int threads) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) return false;
  // Quiet: failures are reported by the caller in the program's own words.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
  char** options = nullptr;
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "TILED", "YES");
  if (threads > 1)
    options = CSLSetNameValue(options, "NUM_THREADS", std::to_string(threads).c_str());
  GDALDataset* ds = driver->Create(path.c_str(), cols, rows, 1, GDT_Float32, options);
  CSLDestroy(options);
  bool ok = ds != nullptr;
  if (ok && geo.valid) {
    double t[6];
    for (int i = 0; i < 6; ++i) t[i] = geo.transform[static_cast<std::size_t>(i)];
    ok = ds->SetGeoTransform(t) == CE_None;
    if (ok && !geo.wkt.empty()) ok = ds->SetProjection(geo.wkt.c_str()) == CE_None;
  }
  if (ok) {
    GDALRasterBand* band = ds->GetRasterBand(1);
    ok = band->SetNoDataValue(kSurfaceNodata) == CE_None;
    if (ok)
      ok = band->RasterIO(GF_Write, 0, 0, cols, rows, const_cast<float*>(values.data()), cols, rows,
                          GDT_Float32, 0, 0) == CE_None;
  }
  if (ds) {
    GDALClose(ds);
    if (CPLGetLastErrorType() >= CE_Failure) ok = false;
  }
  CPLPopErrorHandler();
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace zelmora
