#include "zelmora/formats/gdal_image.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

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

template <typename T>
constexpr GDALDataType gdal_type() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return GDT_Byte;
  if constexpr (std::is_same_v<T, std::int16_t>) return GDT_Int16;
  if constexpr (std::is_same_v<T, std::uint16_t>) return GDT_UInt16;
  if constexpr (std::is_same_v<T, std::int32_t>) return GDT_Int32;
  return GDT_Float64;
}

// Reads the band row-major in strips of whole rows of blocks, in cells of
// type T, handing each strip to take(cells, first row, rows). Bands of 8, 16
// and 32 bits are read as they are stored; the others (32-bit unsigned,
// 64-bit, float) as doubles. Blocks are read straight from the driver, past
// GDAL's block cache, which a single pass over the raster would only fill.
template <typename T, typename Take>
void read_strips(RunState& run, const std::string& path, Raster& r, Take take) {
  int bx = 0;
  int by = 0;
  r.band->GetBlockSize(&bx, &by);
  const std::size_t cols = static_cast<std::size_t>(r.cols);
  auto fail = [&]() {
    format_error(run, "\nERROR reading file: %s\n  %s\n", path.c_str(), gdal_reason().c_str());
  };
  // A driver that keeps the raster in a few huge blocks is read by GDAL's
  // own strips instead.
  if (bx < 1 || by < 1 || static_cast<long long>(bx) * by > (1LL << 22)) {
    const int strip = std::clamp((1 << 16) / r.cols, 1, r.rows);
    std::vector<T> buf(static_cast<std::size_t>(strip) * cols);
    for (int r0 = 0; r0 < r.rows; r0 += strip) {
      const int h = std::min(strip, r.rows - r0);
      CPLErrorReset();
      if (r.band->RasterIO(GF_Read, 0, r0, r.cols, h, buf.data(), r.cols, h, gdal_type<T>(), 0, 0,
                           nullptr) != CE_None)
        fail();
      take(buf.data(), r0, h);
    }
    return;
  }
  const GDALDataType native = r.band->GetRasterDataType();
  const int native_bytes = GDALGetDataTypeSizeBytes(native);
  const bool direct = bx == r.cols && native == gdal_type<T>();
  // Several rows of blocks go to one strip (about 256K cells), so that the
  // decoding and the cells' intake each run in long stretches.
  const std::size_t block_cells = static_cast<std::size_t>(by) * cols;
  const int group =
      static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 18) / block_cells));
  std::vector<T> strip(static_cast<std::size_t>(group) * block_cells);
  std::vector<std::uint8_t> block(direct ? 0 : static_cast<std::size_t>(bx) * by * native_bytes);
  const int blocks_across = (r.cols + bx - 1) / bx;
  const int blocks_down = (r.rows + by - 1) / by;
  for (int yb0 = 0; yb0 < blocks_down; yb0 += group) {
    const int r0 = yb0 * by;
    const int yb_end = std::min(blocks_down, yb0 + group);
    for (int yb = yb0; yb < yb_end; ++yb) {
      T* const rows_out = strip.data() + static_cast<std::size_t>(yb - yb0) * block_cells;
      const int h = std::min(by, r.rows - yb * by);
      for (int xb = 0; xb < blocks_across; ++xb) {
        CPLErrorReset();
        if (direct) {
          if (r.band->ReadBlock(xb, yb, rows_out) != CE_None) fail();
          continue;
        }
        if (r.band->ReadBlock(xb, yb, block.data()) != CE_None) fail();
        const int x0 = xb * bx;
        const int w = std::min(bx, r.cols - x0);
        for (int y = 0; y < h; ++y)
          GDALCopyWords64(block.data() + static_cast<std::size_t>(y) * bx * native_bytes, native,
                          native_bytes, rows_out + static_cast<std::size_t>(y) * cols + x0,
                          gdal_type<T>(), sizeof(T), w);
      }
    }
    take(strip.data(), r0, std::min(r.rows, yb_end * by) - r0);
  }
}

// Calls read(T{}) with the cell type the band is read in.
template <typename Read>
void by_band_type(GDALDataType type, Read read) {
  switch (type) {
    case GDT_Byte:
      read(std::uint8_t{});
      break;
    case GDT_Int16:
      read(std::int16_t{});
      break;
    case GDT_UInt16:
      read(std::uint16_t{});
      break;
    case GDT_Int32:
      read(std::int32_t{});
      break;
    default:
      read(double{});
      break;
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
  const int b = run.params.background;
  const int cols = r.cols;
  Cell* const cell = dest.data();
  // Kept in locals, so that the loop keeps them in registers.
  const bool int_nodata = nd.int_match;
  std::vector<int> values;  // a strip's cells with -B in place of nodata
  const int nodata_int = nd.as_int;
  by_band_type(r.band->GetRasterDataType(), [&](auto type) {
    using T = decltype(type);
    read_strips<T>(run, path, r, [&](const T* v, int r0, int h) {
      const std::size_t first = cell_index(cols, r0, 0);
      const std::size_t n = static_cast<std::size_t>(h) * static_cast<std::size_t>(cols);
      // Where a refused cell stands is worked out only for its message.
      auto y = [&](std::size_t at) {
        return static_cast<int>(at / static_cast<std::size_t>(cols));
      };
      auto x = [&](std::size_t at) {
        return static_cast<int>(at % static_cast<std::size_t>(cols));
      };
      if constexpr (std::is_same_v<T, double>) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t at = first + i;
          const double d = v[i];
          if (nd.has && (nd.is_nan ? std::isnan(d) : d == nd.value)) {
            mask[at] = true;
            cell[at] = intake.take(-b);
            continue;
          }
          if (!(d == std::trunc(d)) || d < -32767.0 || d > 32767.0 ||
              !fits_grid(static_cast<long long>(d), b))
            no_class_code(run, path, shown_double(d), y(at), x(at));
          cell[at] = intake.take(static_cast<int>(d));
        }
      } else {
        // The cells take the raw reader's road, nodata turned into -B on the
        // way. Only a strip after which the intake has met a value out of the
        // grid's range or a reserved mark is searched for it, and only one
        // that held exterior background for the nodata cells to mark.
        const std::int64_t exterior_before = intake.exterior();
        Cell* const out = cell + first;
        if (int_nodata) {
          // A pass of its own, which the compiler turns into vector code.
          if (values.size() < n) values.resize(n);
          for (std::size_t i = 0; i < n; ++i) {
            const int c = v[i];
            values[i] = c == nodata_int ? -b : c;
          }
          for (std::size_t i = 0; i < n; ++i) out[i] = intake.take(values[i]);
        } else {
          for (std::size_t i = 0; i < n; ++i) out[i] = intake.take(v[i]);
        }
        if (intake.max_abs() > 32767 || intake.reserved() != 0)
          for (std::size_t i = 0; i < n; ++i)
            if (!(int_nodata && v[i] == nodata_int) && !fits_grid(v[i], b))
              no_class_code(run, path, format_text("%d", static_cast<int>(v[i])), y(first + i),
                            x(first + i));
        if (int_nodata && intake.exterior() != exterior_before)
          for (std::size_t i = 0; i < n; ++i)
            if (v[i] == nodata_int) mask[first + i] = true;
      }
    });
  });
  intake.finish(path);
}

void gdal_read_ids(RunState& run, const std::string& path, std::vector<PatchId>& ids) {
  QuietGdal quiet;
  Raster r = open_raster(run, path);
  check_image_size(run, path, r.rows, r.cols);
  ids.assign(static_cast<std::size_t>(r.rows) * static_cast<std::size_t>(r.cols), 0);
  const NoData nd = band_nodata(r.band);
  const int cols = r.cols;
  by_band_type(r.band->GetRasterDataType(), [&](auto type) {
    using T = decltype(type);
    read_strips<T>(run, path, r, [&](const T* v, int r0, int h) {
      const std::size_t first = cell_index(cols, r0, 0);
      const std::size_t n = static_cast<std::size_t>(h) * static_cast<std::size_t>(cols);
      for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, double>) {
          const double d = v[i];
          if (nd.has && (nd.is_nan ? std::isnan(d) : d == nd.value)) {
            ids[first + i] = 0;
            continue;
          }
          if (!(d == std::trunc(d)) || d < -2147483648.0 || d > 2147483647.0)
            format_error(run, "\nERROR! ID image %s holds the value %s at row %zu, column %zu\n",
                         path.c_str(), shown_double(d).c_str(),
                         (first + i) / static_cast<std::size_t>(cols) + 1,
                         (first + i) % static_cast<std::size_t>(cols) + 1);
          ids[first + i] = static_cast<PatchId>(d);
        } else {
          const PatchId id = v[i];
          ids[first + i] = nd.int_match && id == nd.as_int ? 0 : id;
        }
      }
    });
  });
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

  // Tile by tile straight to the driver, past GDAL's block cache, which
  // would otherwise hold the whole ID raster until the file is closed.
  int bx = 0;
  int by = 0;
  band->GetBlockSize(&bx, &by);
  std::vector<PatchId> tile(static_cast<std::size_t>(bx) * static_cast<std::size_t>(by));
  for (int yb = 0, r0 = 0; r0 < rows; ++yb, r0 += by) {
    for (int xb = 0, c0 = 0; c0 < cols; ++xb, c0 += bx) {
      // Cells of a tile beyond the grid's edge are written as nodata (or 0).
      std::fill(tile.begin(), tile.end(), with_nodata ? kNoData : 0);
      const int h = std::min(by, rows - r0);
      const int w = std::min(bx, cols - c0);
      for (int y = 0; y < h; ++y) {
        const std::size_t from = cell_index(cols, r0 + y, c0);
        PatchId* to = tile.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bx);
        for (int x = 0; x < w; ++x)
          to[x] = with_nodata && mask[from + static_cast<std::size_t>(x)]
                      ? kNoData
                      : ids[from + static_cast<std::size_t>(x)];
      }
      if (band->WriteBlock(xb, yb, tile.data()) != CE_None) fail();
    }
  }
  CPLErrorReset();
  ds->FlushCache();
  ds.reset();
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) fail();
}

}  // namespace zelmora
