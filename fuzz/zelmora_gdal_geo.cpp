// A whole run on a GeoTIFF made from the fuzzer's bytes: its size, band
// type (signed bytes among them), nodata value, geotransform and CRS come
// from a header, the cells from the rest. The cell size is taken from the
// file (given as 0) or given, and the run writes its ID GeoTIFF. A run may
// refuse the file, but no report may hold "inf" or "nan".
//   byte 0, 1  rows and columns (1 to 16)
//   byte 2     band type, nodata on, CRS
//   byte 3     cell size: 0 from the file, else one of a table; bit 7: the
//              geotransform as raw doubles, else tame values
//   bytes 4-51 six doubles (raw), or scale bytes (tame); bytes 52-59 nodata
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz/zelmora_load.h"
#include "zelmora/driver/run_driver.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The CRS choices: none, projected in metres, geographic, projected in US
// feet, and a local one in metres.
const std::string& crs_wkt(int which) {
  static const std::vector<std::string> wkts = [] {
    std::vector<std::string> w(5);
    const int epsg[] = {0, 32617, 4326, 2229, 0};
    for (int i = 1; i < 4; ++i) {
      OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
      char* text = nullptr;
      if (OSRImportFromEPSG(srs, epsg[i]) == OGRERR_NONE &&
          OSRExportToWkt(srs, &text) == OGRERR_NONE)
        w[static_cast<std::size_t>(i)] = text;
      CPLFree(text);
      OSRDestroySpatialReference(srs);
    }
    w[4] = R"(LOCAL_CS["grid",UNIT["metre",1],AXIS["Easting",EAST],AXIS["Northing",NORTH]])";
    return w;
  }();
  return wkts[static_cast<std::size_t>(which % 5)];
}

double double_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint8_t b[8] = {};
  for (std::size_t k = 0; k < 8; ++k)
    if (at + k < size) b[k] = data[at + k];
  double d;
  std::memcpy(&d, b, sizeof d);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static bool registered = [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    return true;
  }();
  (void)registered;
  const int rows = 1 + data[0] % 16, cols = 1 + data[1] % 16;
  struct Band {
    GDALDataType type;
    bool signed_byte;
  };
  static const Band bands[] = {{GDT_Byte, false},    {GDT_Byte, true},   {GDT_Int16, false},
                               {GDT_UInt16, false},  {GDT_Int32, false}, {GDT_Float32, false},
                               {GDT_Float64, false}, {GDT_UInt32, false}};
  const Band band = bands[data[2] & 7];
  const bool has_nodata = data[2] & 8;
  const int crs = (data[2] >> 4) % 5;
  static const char* const cellsizes[] = {"0", "30", "1e-30", "3e38", "0.001", "1e19", "2.5", "0"};
  const char* cellsize = cellsizes[data[3] & 7];
  const bool raw_transform = data[3] & 128;

  double gt[6];
  if (raw_transform) {
    for (int i = 0; i < 6; ++i) gt[i] = double_at(data, size, 4 + 8 * static_cast<std::size_t>(i));
  } else {
    // Scales from 1e-30 to 1e30, rotation now and then, either sign.
    static const double scales[] = {30.0, 1.0,  0.5,  1e-30, 1e30, 1e-3,  1e19, 0.0,
                                    25.0, 30.0, 3e38, 1e-20, 10.0, 100.0, 7.5,  30.0};
    auto b = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
    const double dx = scales[b(4) % 16], dy = (b(5) & 16) ? dx : scales[b(5) % 16];
    gt[0] = 500000.0 * (b(6) % 4);
    gt[1] = (b(7) & 1) ? -dx : dx;
    gt[2] = (b(7) & 2) ? dx * 0.5 : 0.0;
    gt[3] = 4000000.0 * (b(8) % 4);
    gt[4] = (b(7) & 4) ? dy * 0.5 : 0.0;
    gt[5] = (b(7) & 8) ? dy : -dy;
  }
  const double nodata = double_at(data, size, 52);
  const std::size_t first_cell = std::min<std::size_t>(60, size);

  const std::string path = fuzz::scratch("geo.tif");
  GDALDriverH gtiff = GDALGetDriverByName("GTiff");
  if (!gtiff) std::abort();
  const char* options[] = {band.signed_byte ? "PIXELTYPE=SIGNEDBYTE" : nullptr, nullptr};
  GDALDatasetH ds =
      GDALCreate(gtiff, path.c_str(), cols, rows, 1, band.type, const_cast<char**>(options));
  if (!ds) std::abort();
  GDALSetGeoTransform(ds, gt);
  if (!crs_wkt(crs).empty()) GDALSetProjection(ds, crs_wkt(crs).c_str());
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  if (has_nodata) GDALSetRasterNoDataValue(b, nodata);
  // The cells: small codes mostly, now and then any value of the type.
  std::vector<double> cells(static_cast<std::size_t>(rows * cols), 1.0);
  const std::size_t n = size - first_cell;
  for (std::size_t i = 0; i < cells.size() && n > 0; ++i) {
    const std::uint8_t v = data[first_cell + i % n];
    cells[i] = v < 200   ? v % 7
               : v < 240 ? (has_nodata ? nodata : 999.0)
                         : double_at(data, size, first_cell + (i * 5) % n);
  }
  if (GDALRasterIO(b, GF_Write, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float64, 0, 0) !=
      CE_None)
    std::abort();
  GDALClose(ds);

  const std::string base = fuzz::scratch("geo");
  std::vector<std::string> args = {"zelmora", "--threads", "1", path,  base, cellsize, "0",
                                   "7",       "$",         "$", "999", "$",  "$",      "1",
                                   "$",       "0.5",       "y", "90",  "y",  "y",      "y"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  {
    fuzz::QuietRun q;
    q.run.params.cellsize = 0.0f;
    q.run.err = fuzz::sink();
    (void)zelmora::run_zelmora(q.run, static_cast<int>(args.size()), argv.data());
  }
  for (const char* ext : {".patch", ".class", ".land", ".full"}) {
    std::string text = read_all(base + ext);
    for (std::size_t at; (at = text.find(fuzz::scratch_dir())) != std::string::npos;)
      text.erase(at, fuzz::scratch_dir().size());
    for (const char* bad : {"inf", "nan", "INF", "NAN"})
      if (text.find(bad) != std::string::npos) __builtin_trap();
    std::remove((base + ext).c_str());
  }
  std::remove(fuzz::scratch("geo.ID.tif").c_str());
  std::remove(path.c_str());
  return 0;
}
