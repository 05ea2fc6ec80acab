// Small GeoTIFFs made with GDAL's API for the tests of the GDAL reader and
// writer, and the cells of a GeoTIFF read back.
#pragma once

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zelmora::test {

struct TifPlan {
  int rows = 0;
  int cols = 0;
  GDALDataType type = GDT_Byte;
  // Must hold rows * cols values by the time write_tif runs, since that many are read from it for
  // each band.
  std::vector<double> cells;  // row-major
  // Unset leaves the band without a declared nodata value.
  std::optional<double> nodata;
  std::string crs = "EPSG:5070";  // "" for none; any text SetFromUserInput takes
  // GDAL's order: left edge, cell width, row rotation, top edge, column rotation, cell height,
  // which is negative with north up. nullopt writes no geotransform.
  std::optional<std::array<double, 6>> transform =
      std::array<double, 6>{1861005.0, 30.0, 0.0, 2337555.0, 0.0, -30.0};
  int bands = 1;
  bool tiled = false;  // 16 x 16 tiles, partial ones at the right and bottom
};

// A single-band Albers GeoTIFF of 30 m cells holding cells (row-major).
inline TifPlan tif(int rows, int cols, std::vector<double> cells, GDALDataType type = GDT_Byte) {
  TifPlan s;
  s.rows = rows;
  s.cols = cols;
  s.cells = std::move(cells);
  s.type = type;
  return s;
}

// Sets the georeferencing, then gives each band the same cells. The dataset closes when ds goes
// out of scope, which completes the file, so it can be read once this returns.
inline void write_tif(const std::string& path, const TifPlan& plan) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  // GDAL expects the option list to end in a null pointer.
  const char* tiles[] = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", nullptr};
  GDALDatasetUniquePtr ds(driver->Create(path.c_str(), plan.cols, plan.rows, plan.bands, plan.type,
                                         plan.tiled ? const_cast<char**>(tiles) : nullptr));
  if (plan.transform) {
    std::array<double, 6> gt = *plan.transform;
    ds->SetGeoTransform(gt.data());
  }
  if (!plan.crs.empty()) {
    OGRSpatialReference srs;
    srs.SetFromUserInput(plan.crs.c_str());
    ds->SetSpatialRef(&srs);
  }
  for (int b = 1; b <= plan.bands; ++b) {
    GDALRasterBand* band = ds->GetRasterBand(b);
    if (plan.nodata) band->SetNoDataValue(*plan.nodata);
    // RasterIO takes a non-const buffer, hence the copy. The values go in as doubles and GDAL
    // converts them to the band's type.
    std::vector<double> cells = plan.cells;
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, plan.cols, plan.rows, cells.data(), plan.cols,
                             plan.rows, GDT_Float64, 0, 0, nullptr),
              CE_None);
  }
}

// A GeoTIFF as the tests look at it.
struct TifRead {
  int rows = 0;
  int cols = 0;
  GDALDataType type = GDT_Unknown;
  std::vector<long> cells;
  bool has_nodata = false;
  // Meaningful only when has_nodata is true.
  double nodata = 0.0;
  std::array<double, 6> transform{};
  std::string wkt;
  std::string compression;
};

// A file that does not open gives a default TifRead with 0 rows and no cells. Only band 1 is read.
inline TifRead read_tif(const std::string& path) {
  GDALAllRegister();
  TifRead r;
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds) return r;
  r.rows = ds->GetRasterYSize();
  r.cols = ds->GetRasterXSize();
  GDALRasterBand* band = ds->GetRasterBand(1);
  r.type = band->GetRasterDataType();
  int has = 0;
  r.nodata = band->GetNoDataValue(&has);
  r.has_nodata = has != 0;
  ds->GetGeoTransform(r.transform.data());
  if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
    char* wkt = nullptr;
    srs->exportToWkt(&wkt);
    r.wkt = wkt != nullptr ? wkt : "";
    // exportToWkt leaves the string to its caller to free, so it is copied into r first.
    CPLFree(wkt);
  }
  if (const char* c = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE")) r.compression = c;
  std::vector<double> v(static_cast<std::size_t>(r.rows) * static_cast<std::size_t>(r.cols));
  EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, r.cols, r.rows, v.data(), r.cols, r.rows, GDT_Float64, 0,
                           0, nullptr),
            CE_None);
  // Doubles hold 32-bit integers exactly, so IDs survive the detour; fractions would be dropped.
  r.cells.assign(v.begin(), v.end());
  return r;
}

}  // namespace zelmora::test
