// Small GeoTIFFs made with GDAL's API for the tests of the GDAL reader and
// writer, and the cells of a GeoTIFF read back.
#pragma once

#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelmora::test {

struct TifPlan {
  int rows = 0;
  int cols = 0;
  GDALDataType type = GDT_Byte;
  std::vector<double> cells;  // row-major
  std::optional<double> nodata;
  std::string crs = "EPSG:5070";  // "" for none; any text SetFromUserInput takes
  std::optional<std::array<double, 6>> transform =
      std::array<double, 6>{1861005.0, 30.0, 0.0, 2337555.0, 0.0, -30.0};
  int bands = 1;
  bool tiled = false;  // 16 x 16 tiles, partial ones at the right and bottom
  // A signed byte band: Int8 where GDAL has it, else Byte marked
  // PIXELTYPE=SIGNEDBYTE (type is then ignored).
  bool signed_byte = false;
  std::vector<int> mask;                // a per-dataset mask band (0: masked); empty for none
  std::vector<int> alpha;               // band 2 as band 1's alpha band; empty for none
  std::vector<std::string> categories;  // the band's category names, by value from 0
  // A raster attribute table of (value, name) rows, with a value column
  // (GFU_MinMax) or, without, a row per value from 0 (the values unused).
  std::vector<std::pair<int, std::string>> rat;
  bool rat_values = true;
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

inline void write_tif(const std::string& path, const TifPlan& plan) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLStringList options;
  if (plan.tiled) {
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", "16");
    options.SetNameValue("BLOCKYSIZE", "16");
  }
  GDALDataType type = plan.type;
  // Signed bytes go in as the bytes they are where GDAL has no Int8.
  bool byte_cells = false;
  if (plan.signed_byte) {
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 7, 0)
    type = GDT_Int8;
#else
    type = GDT_Byte;
    options.SetNameValue("PIXELTYPE", "SIGNEDBYTE");
    byte_cells = true;
#endif
  }
  const int bands = plan.alpha.empty() ? plan.bands : 2;
  if (!plan.alpha.empty()) options.SetNameValue("ALPHA", "YES");
  GDALDatasetUniquePtr ds(
      driver->Create(path.c_str(), plan.cols, plan.rows, bands, type, options.List()));
  ASSERT_TRUE(ds) << path;
  if (plan.transform) {
    std::array<double, 6> gt = *plan.transform;
    ds->SetGeoTransform(gt.data());
  }
  if (!plan.crs.empty()) {
    OGRSpatialReference srs;
    srs.SetFromUserInput(plan.crs.c_str());
    ds->SetSpatialRef(&srs);
  }
  auto put = [&](GDALRasterBand* band, const std::vector<double>& values, bool as_bytes) {
    if (as_bytes) {
      std::vector<std::uint8_t> bytes;
      for (double v : values)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<int>(v) & 0xff));
      EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, plan.cols, plan.rows, bytes.data(), plan.cols,
                               plan.rows, GDT_Byte, 0, 0, nullptr),
                CE_None);
      return;
    }
    std::vector<double> cells = values;
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, plan.cols, plan.rows, cells.data(), plan.cols,
                             plan.rows, GDT_Float64, 0, 0, nullptr),
              CE_None);
  };
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBand* band = ds->GetRasterBand(b);
    if (b == 2 && !plan.alpha.empty()) {
      band->SetColorInterpretation(GCI_AlphaBand);
      put(band, std::vector<double>(plan.alpha.begin(), plan.alpha.end()), false);
      continue;
    }
    if (plan.nodata) band->SetNoDataValue(*plan.nodata);
    put(band, plan.cells, byte_cells);
  }
  GDALRasterBand* band = ds->GetRasterBand(1);
  if (!plan.mask.empty()) {
    ASSERT_EQ(ds->CreateMaskBand(GMF_PER_DATASET), CE_None);
    put(band->GetMaskBand(), std::vector<double>(plan.mask.begin(), plan.mask.end()), false);
  }
  if (!plan.categories.empty()) {
    CPLStringList names;
    for (const std::string& n : plan.categories) names.AddString(n.c_str());
    band->SetCategoryNames(names.List());
  }
  if (!plan.rat.empty()) {
    GDALDefaultRasterAttributeTable rat;
    if (plan.rat_values) rat.CreateColumn("Value", GFT_Integer, GFU_MinMax);
    rat.CreateColumn("Class_Name", GFT_String, GFU_Name);
    const int name = plan.rat_values ? 1 : 0;
    for (std::size_t i = 0; i < plan.rat.size(); ++i) {
      const int row = static_cast<int>(i);
      if (plan.rat_values) rat.SetValue(row, 0, plan.rat[i].first);
      rat.SetValue(row, name, plan.rat[i].second.c_str());
    }
    band->SetDefaultRAT(&rat);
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

// A GeoTIFF of 5 x 4 cells whose tiles are declared 16400 x 44560 cells (a
// fuzzer's find, 203 bytes): a reader must refuse it before GDAL takes a
// tile's memory.
inline std::string oversized_tiles_tiff() {
  static const char hex[] =
      "49492a00080000000f000001030001000000050000000101030001000000040000000201"
      "030001000000140000000301030001000000010000000601030001000000010000001501"
      "030001000000010000001c01030001000000010000004201030001000000104000004301"
      "03000100000010ae00004401040001000000000400000002010300000000020000530103"
      "0001000000020000000e830c000300ffffffff00000000000000a3000000000000000000"
      "000002454d000000fc0094020000000000000000000000";
  std::string bytes;
  for (std::size_t i = 0; hex[i] != '\0'; i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

}  // namespace zelmora::test
