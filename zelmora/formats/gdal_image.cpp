#include "zelmora/formats/gdal_image.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "zelmora/formats/file_io.h"
#include "zelmora/formats/intake.h"

namespace zelmora {
namespace {

// GDAL reports its errors through the run's own messages, never on its own
// to standard error: a quiet handler for as long as a holder lives.
class QuietGdal {
 public:
  QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

// The last thing GDAL complained about, or a plain word when it said nothing.
std::string gdal_reason() {
  const char* msg = CPLGetLastErrorMsg();
  return msg != nullptr && *msg != '\0' ? msg : "no reason given";
}

// The open dataset and its single band. The band belongs to the dataset.
struct Raster {
  GDALDatasetUniquePtr dataset;
  GDALRasterBand* band = nullptr;
  int rows = 0;
  int cols = 0;
};

Raster open_raster(RunState& run, const std::string& path) {
  GDALAllRegister();
  Raster r;
  CPLErrorReset();
  r.dataset.reset(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!r.dataset)
    format_error(run, "\nERROR opening image file: %s\n  %s\n", path.c_str(),
                 gdal_reason().c_str());
  const int bands = r.dataset->GetRasterCount();
  if (bands != 1)
    format_error(run,
                 "\nERROR! Image %s has %d bands; zelmora reads single-band rasters only"
                 "\n  (gdal_translate -b N picks one)\n",
                 path.c_str(), bands);
  r.band = r.dataset->GetRasterBand(1);
  const long rows = r.dataset->GetRasterYSize();
  const long cols = r.dataset->GetRasterXSize();
  // The grid's coordinates are 16-bit.
  if (rows < 1 || cols < 1 || rows > 32767 || cols > 32767)
    format_error(run,
                 "\nERROR! Image %s has %ld rows and %ld columns; zelmora takes 1 to 32767 of"
                 "\n  each\n",
                 path.c_str(), rows, cols);
  r.rows = static_cast<int>(rows);
  r.cols = static_cast<int>(cols);
  const GDALDataType type = r.band->GetRasterDataType();
  if (GDALDataTypeIsComplex(type) || type == GDT_Unknown)
    format_error(run, "\nERROR! Image %s has a band of complex or unknown values\n", path.c_str());
  return r;
}

// Integer bands GDAL converts exactly into 32 bits are read so; the others
// (32-bit unsigned, 64-bit, float) as doubles, checked cell by cell.
bool reads_as_int32(GDALDataType type) {
  return type == GDT_Byte || type == GDT_Int16 || type == GDT_UInt16 || type == GDT_Int32;
}

// The band's nodata value, if it has one.
struct NoData {
  bool has = false;
  double value = 0.0;
  bool is_nan = false;
  bool int_match = false;  // some 32-bit integer equals the value
  std::int32_t as_int = 0;
};

NoData band_nodata(GDALRasterBand* band) {
  NoData nd;
  int has = 0;
  if (band->GetRasterDataType() == GDT_Int64) {
    const std::int64_t v = band->GetNoDataValueAsInt64(&has);
    nd.value = static_cast<double>(v);
    if (has && v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max()) {
      nd.int_match = true;
      nd.as_int = static_cast<std::int32_t>(v);
    }
  } else if (band->GetRasterDataType() == GDT_UInt64) {
    const std::uint64_t v = band->GetNoDataValueAsUInt64(&has);
    nd.value = static_cast<double>(v);
  } else {
    nd.value = band->GetNoDataValue(&has);
    nd.is_nan = std::isnan(nd.value);
    if (has && !nd.is_nan && nd.value == std::trunc(nd.value) && nd.value >= -2147483648.0 &&
        nd.value <= 2147483647.0) {
      nd.int_match = true;
      nd.as_int = static_cast<std::int32_t>(nd.value);
    }
  }
  nd.has = has != 0;
  return nd;
}

// Reads the band in strips of its block height, row-major, handing each cell
// to take(row, col, value, nodata) in grid order.
template <typename T, typename Take>
void read_strips(RunState& run, const std::string& path, Raster& r, GDALDataType as, Take take) {
  int block_cols = 0;
  int block_rows = 0;
  r.band->GetBlockSize(&block_cols, &block_rows);
  const int strip = std::clamp(block_rows, 1, r.rows);
  std::vector<T> buf(static_cast<std::size_t>(strip) * static_cast<std::size_t>(r.cols));
  for (int r0 = 0; r0 < r.rows; r0 += strip) {
    const int h = std::min(strip, r.rows - r0);
    CPLErrorReset();
    if (r.band->RasterIO(GF_Read, 0, r0, r.cols, h, buf.data(), r.cols, h, as, 0, 0, nullptr) !=
        CE_None)
      format_error(run, "\nERROR reading file: %s\n  %s\n", path.c_str(), gdal_reason().c_str());
    const T* v = buf.data();
    for (int y = r0; y < r0 + h; ++y)
      for (int x = 0; x < r.cols; ++x) take(y, x, *v++);
  }
}

[[noreturn]] void no_class_code(RunState& run, const std::string& path, const std::string& value,
                                int row, int col) {
  format_error(run,
               "\nERROR! Image %s holds the value %s at row %d, column %d (counted from 1);"
               "\n  a cell must be the band's nodata value or an integer from -32767 to 32767"
               "\n  that is no reserved mark (-990, -999, -777, -890, -899, -888, -800, -998)\n",
               path.c_str(), value.c_str(), row + 1, col + 1);
}

// The background values B and -B stand for themselves; every other code must
// be no mark the stages write.
bool fits_grid(long long v, int background) {
  if (v == background || v == -background) return true;
  return v >= -32767 && v <= 32767 && !is_reserved_code(static_cast<int>(v));
}

std::string shown_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return format_text("%.10g", v);
}

// The cell size that the geotransform gives, or the run ends saying why it
// gives none.
float cellsize_from(RunState& run, const std::string& path, GDALDataset& ds) {
  auto refuse = [&](const std::string& why) {
    format_error(run,
                 "\nERROR! Image %s %s;"
                 "\n  give the cell size in metres on the command line in place of $\n",
                 path.c_str(), why.c_str());
  };
  double gt[6];
  if (ds.GetGeoTransform(gt) != CE_None) refuse("has no geotransform");
  if (gt[2] != 0.0 || gt[4] != 0.0) refuse("has rotated cells");
  const double dx = std::fabs(gt[1]);
  const double dy = std::fabs(gt[5]);
  // A few units in the last place apart, as stored by software that
  // computed the size from the extent, are still square.
  if (!(dx > 0.0) || std::fabs(dx - dy) > 1e-9 * dx)
    refuse(format_text("has cells of %.10g by %.10g map units, which are not square", dx, dy));
  const OGRSpatialReference* srs = ds.GetSpatialRef();
  if (srs == nullptr) refuse("names no coordinate system");
  if (srs->IsGeographic()) refuse("lies in a geographic coordinate system (degrees)");
  if (!srs->IsProjected() && !srs->IsLocal()) refuse("names no projected coordinate system");
  const char* unit = nullptr;
  const double to_metre = srs->GetLinearUnits(&unit);
  if (to_metre != 1.0)
    refuse(format_text("is in a coordinate system whose unit is %s, not the metre",
                       unit != nullptr ? unit : "unknown"));
  return static_cast<float>(dx);
}

}  // namespace

std::string gdal_id_image_name(const std::string& in_image) {
  return in_image.substr(0, in_image.find('.')) + ".ID.tif";
}

void gdal_read_size(RunState& run, const std::string& path) {
  QuietGdal quiet;
  Raster r = open_raster(run, path);
  RunParams& p = run.params;
  p.rows = static_cast<std::int16_t>(r.rows);
  p.cols = static_cast<std::int16_t>(r.cols);
  std::fprintf(run.out, "\nNumber of rows, cols: %d, %d", p.rows, p.cols);

  GeoReference& geo = run.formats.geo;
  geo = GeoReference{};
  double gt[6];
  if (r.dataset->GetGeoTransform(gt) == CE_None) {
    geo.valid = true;
    std::copy(gt, gt + 6, geo.transform.begin());
  }
  if (const OGRSpatialReference* srs = r.dataset->GetSpatialRef()) {
    char* wkt = nullptr;
    if (srs->exportToWkt(&wkt) == OGRERR_NONE && wkt != nullptr) geo.wkt = wkt;
    CPLFree(wkt);
  }
  GDALDriver* driver = r.dataset->GetDriver();
  run.formats.gdal_driver = driver != nullptr ? driver->GetDescription() : "";

  if (p.cellsize == 0.0f) {
    p.cellsize = cellsize_from(run, path, *r.dataset);
    std::fprintf(run.out, "\nCellsize from the image: %.3f", static_cast<double>(p.cellsize));
  }
}

void gdal_read(RunState& run, const std::string& path, std::vector<Cell>& dest) {
  QuietGdal quiet;
  Raster r = open_raster(run, path);
  check_image_size(run, path, r.rows, r.cols);
  size_destination(run, dest);
  const NoData nd = band_nodata(r.band);
  std::vector<bool>& mask = run.formats.gdal_nodata;
  mask.assign(nd.has ? dest.size() : 0, false);

  CellIntake intake(run);
  const int exterior = -run.params.background;
  Cell* cell = dest.data();
  std::size_t at = 0;
  if (reads_as_int32(r.band->GetRasterDataType())) {
    read_strips<std::int32_t>(run, path, r, GDT_Int32, [&](int y, int x, std::int32_t v) {
      if (nd.int_match && v == nd.as_int) {
        mask[at] = true;
        cell[at++] = intake.take(exterior);
        return;
      }
      if (!fits_grid(v, run.params.background))
        no_class_code(run, path, format_text("%d", v), y, x);
      cell[at++] = intake.take(v);
    });
  } else {
    read_strips<double>(run, path, r, GDT_Float64, [&](int y, int x, double v) {
      if (nd.has && (nd.is_nan ? std::isnan(v) : v == nd.value)) {
        mask[at] = true;
        cell[at++] = intake.take(exterior);
        return;
      }
      if (!(v == std::trunc(v)) || v < -32767.0 || v > 32767.0 ||
          !fits_grid(static_cast<long long>(v), run.params.background))
        no_class_code(run, path, shown_double(v), y, x);
      cell[at++] = intake.take(static_cast<int>(v));
    });
  }
  intake.finish(path);
}

void gdal_read_ids(RunState& run, const std::string& path, std::vector<PatchId>& ids) {
  QuietGdal quiet;
  Raster r = open_raster(run, path);
  check_image_size(run, path, r.rows, r.cols);
  ids.assign(static_cast<std::size_t>(r.rows) * static_cast<std::size_t>(r.cols), 0);
  const NoData nd = band_nodata(r.band);
  std::size_t at = 0;
  if (reads_as_int32(r.band->GetRasterDataType())) {
    read_strips<std::int32_t>(run, path, r, GDT_Int32, [&](int, int, std::int32_t v) {
      ids[at++] = nd.int_match && v == nd.as_int ? 0 : v;
    });
  } else {
    read_strips<double>(run, path, r, GDT_Float64, [&](int y, int x, double v) {
      if (nd.has && (nd.is_nan ? std::isnan(v) : v == nd.value)) {
        ids[at++] = 0;
        return;
      }
      if (!(v == std::trunc(v)) || v < -2147483648.0 || v > 2147483647.0)
        format_error(run, "\nERROR! ID image %s holds the value %s at row %d, column %d\n",
                     path.c_str(), shown_double(v).c_str(), y + 1, x + 1);
      ids[at++] = static_cast<PatchId>(v);
    });
  }
}

void gdal_write_ids(RunState& run, const std::string& path, const std::vector<PatchId>& ids) {
  QuietGdal quiet;
  GDALAllRegister();
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (driver == nullptr)
    format_error(run, "\nERROR! This GDAL has no GeoTIFF driver to write %s\n", path.c_str());
  // No ID image is ever left half written: a failure removes the file.
  auto fail = [&]() {
    const std::string why = gdal_reason();
    VSIUnlink(path.c_str());
    format_error(run, "\nERROR! Can not write file: %s\n  %s\n", path.c_str(), why.c_str());
  };
  const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=IF_SAFER", nullptr};
  CPLErrorReset();
  GDALDatasetUniquePtr ds(
      driver->Create(path.c_str(), cols, rows, 1, GDT_Int32, const_cast<char**>(options)));
  if (!ds) format_error(run, "\nERROR! Can not open file: %s\n", path.c_str());
  const GeoReference& geo = run.formats.geo;
  if (geo.valid) {
    double gt[6];
    std::copy(geo.transform.begin(), geo.transform.end(), gt);
    if (ds->SetGeoTransform(gt) != CE_None) fail();
  }
  if (!geo.wkt.empty() && ds->SetProjection(geo.wkt.c_str()) != CE_None) fail();
  GDALRasterBand* band = ds->GetRasterBand(1);
  const std::vector<bool>& mask = run.formats.gdal_nodata;
  const bool with_nodata = mask.size() == ids.size() && !mask.empty();
  constexpr PatchId kNoData = -1;
  if (with_nodata && band->SetNoDataValue(kNoData) != CE_None) fail();

  const int strip = std::min(rows, 256);
  std::vector<PatchId> buf(static_cast<std::size_t>(strip) * static_cast<std::size_t>(cols));
  for (int r0 = 0; r0 < rows; r0 += strip) {
    const int h = std::min(strip, rows - r0);
    const std::size_t first = static_cast<std::size_t>(r0) * static_cast<std::size_t>(cols);
    const std::size_t n = static_cast<std::size_t>(h) * static_cast<std::size_t>(cols);
    for (std::size_t i = 0; i < n; ++i)
      buf[i] = with_nodata && mask[first + i] ? kNoData : ids[first + i];
    if (band->RasterIO(GF_Write, 0, r0, cols, h, buf.data(), cols, h, GDT_Int32, 0, 0, nullptr) !=
        CE_None)
      fail();
  }
  CPLErrorReset();
  ds->FlushCache();
  ds.reset();
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) fail();
}

}  // namespace zelmora
