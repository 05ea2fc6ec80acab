// The module zelmora_gdal: every call zelmora makes to GDAL, behind the plain
// table of gdal_api.h. It holds no zelmora logic; the messages and the cell
// intake stay with the callers.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_rat.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "zelmora/formats/gdal_api.h"

namespace zelmora::gdal {

struct Raster {
  GDALDatasetUniquePtr dataset;
};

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

// GDAL before 3.7 keeps a signed byte band as Byte, marked in its image
// structure; from 3.7 on it is Int8 (and GTiff reads the mark as Int8).
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 7, 0)
constexpr GDALDataType kSignedByte = GDT_Int8;
#else
constexpr GDALDataType kSignedByte = GDT_Byte;
#endif

bool signed_byte(GDALRasterBand* band) {
  const GDALDataType type = band->GetRasterDataType();
  if (type == GDT_Byte) {
    const char* pixel = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    return pixel != nullptr && EQUAL(pixel, "SIGNEDBYTE");
  }
  return type == kSignedByte;
}

CellKind kind_of(GDALRasterBand* band) {
  if (signed_byte(band)) return CellKind::i8;
  switch (band->GetRasterDataType()) {
    case GDT_Byte:
      return CellKind::u8;
    case GDT_Int16:
      return CellKind::i16;
    case GDT_UInt16:
      return CellKind::u16;
    case GDT_Int32:
      return CellKind::i32;
    default:
      return CellKind::f64;
  }
}

template <typename T>
constexpr GDALDataType gdal_type() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return GDT_Byte;
  if constexpr (std::is_same_v<T, std::int8_t>) return kSignedByte;
  if constexpr (std::is_same_v<T, std::int16_t>) return GDT_Int16;
  if constexpr (std::is_same_v<T, std::uint16_t>) return GDT_UInt16;
  if constexpr (std::is_same_v<T, std::int32_t>) return GDT_Int32;
  return GDT_Float64;
}

// Band 2 is band 1's alpha band: a raster of one band of values that GDAL
// masks by its alpha.
bool alpha_pair(GDALDataset& ds) {
  if (ds.GetRasterCount() != 2) return false;
  return ds.GetRasterBand(2)->GetColorInterpretation() == GCI_AlphaBand &&
         (ds.GetRasterBand(1)->GetMaskFlags() & GMF_ALPHA) != 0;
}

// The band's mask where it says more than the nodata value (which the
// reader takes itself): an explicit mask of the dataset or of the band, or
// an alpha band. Null for a band whose cells are all valid or masked by
// its nodata value only.
GDALRasterBand* mask_of(GDALRasterBand* band) {
  const int flags = band->GetMaskFlags();
  if ((flags & (GMF_ALL_VALID | GMF_NODATA)) != 0) return nullptr;
  return band->GetMaskBand();
}

// what, and the reason after a colon when there is one.
std::string format_reason(const char* what, const std::string& why) {
  return why.empty() || why == "no reason given" ? what : std::string(what) + ": " + why;
}
std::string format_reason(const char* what, const char* why) {
  return format_reason(what, std::string(why != nullptr ? why : ""));
}

void band_nodata(GDALRasterBand* band, RasterInfo& info) {
  int has = 0;
  if (band->GetRasterDataType() == GDT_Int64) {
    const std::int64_t v = band->GetNoDataValueAsInt64(&has);
    info.nodata = static_cast<double>(v);
    if (has && v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max()) {
      info.nodata_int_match = true;
      info.nodata_int = static_cast<std::int32_t>(v);
    }
  } else if (band->GetRasterDataType() == GDT_UInt64) {
    const std::uint64_t v = band->GetNoDataValueAsUInt64(&has);
    info.nodata = static_cast<double>(v);
  } else {
    info.nodata = band->GetNoDataValue(&has);
    info.nodata_is_nan = std::isnan(info.nodata);
    if (has && !info.nodata_is_nan && info.nodata == std::trunc(info.nodata) &&
        info.nodata >= -2147483648.0 && info.nodata <= 2147483647.0) {
      info.nodata_int_match = true;
      info.nodata_int = static_cast<std::int32_t>(info.nodata);
    }
  }
  info.has_nodata = has != 0;
}

// GDAL takes a block's memory whole to read any cell of it. A block far
// larger than the raster is no layout the raster needs, and would let a file
// of a few hundred bytes ask for gigabytes: it is refused, with the reason.
bool oversized_blocks(GDALRasterBand* band, long long rows, int cols, std::string& reason) {
  int bx = 0;
  int by = 0;
  band->GetBlockSize(&bx, &by);
  const long long block_cells_all = static_cast<long long>(bx) * by;
  const long long block_bytes =
      block_cells_all * GDALGetDataTypeSizeBytes(band->GetRasterDataType());
  if (block_bytes > (64LL << 20) && block_cells_all > 2LL * rows * cols) {
    reason = "stored in blocks of " + std::to_string(bx) + " x " + std::to_string(by) +
             " cells (columns x rows), far larger than its " + std::to_string(cols) + " x " +
             std::to_string(rows) + " cells";
    return true;
  }
  return false;
}

// Reads the band row-major in strips of whole rows of blocks, in cells of
// type T, handing each strip to the sink. Blocks are read straight from the
// driver, past GDAL's block cache, which a single pass over the raster would
// only fill.
template <typename T, typename Take>
bool read_strips(GDALRasterBand* band, int rows, int cols_i, Take sink, std::string& reason) {
  int bx = 0;
  int by = 0;
  band->GetBlockSize(&bx, &by);
  const std::size_t cols = static_cast<std::size_t>(cols_i);
  auto fail = [&]() {
    reason = gdal_reason();
    return false;
  };
  if (oversized_blocks(band, rows, cols_i, reason)) return false;
  const GDALDataType native = band->GetRasterDataType();
  const int native_bytes = GDALGetDataTypeSizeBytes(native);
  // Bytes, signed or not, are taken as they are stored: a Byte band marked
  // signed is no Int8 to GDAL's conversions.
  const GDALDataType want = sizeof(T) == 1 && native_bytes == 1 ? native : gdal_type<T>();
  // A driver that keeps the raster in a few huge blocks is read by GDAL's
  // own strips instead.
  if (bx < 1 || by < 1 || static_cast<long long>(bx) * by > (1LL << 22)) {
    const int strip = std::clamp((1 << 16) / cols_i, 1, rows);
    std::vector<T> buf(static_cast<std::size_t>(strip) * cols);
    for (int r0 = 0; r0 < rows; r0 += strip) {
      const int h = std::min(strip, rows - r0);
      CPLErrorReset();
      if (band->RasterIO(GF_Read, 0, r0, cols_i, h, buf.data(), cols_i, h, want, 0, 0, nullptr) !=
          CE_None)
        return fail();
      if (!sink(buf.data(), r0, h)) return false;
    }
    return true;
  }
  const bool direct = bx == cols_i && native == want;
  // Several rows of blocks go to one strip (about 256K cells), so that the
  // decoding and the cells' intake each run in long stretches.
  const std::size_t block_cells = static_cast<std::size_t>(by) * cols;
  const int group =
      static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 18) / block_cells));
  std::vector<T> strip(static_cast<std::size_t>(group) * block_cells);
  std::vector<std::uint8_t> block(direct ? 0 : static_cast<std::size_t>(bx) * by * native_bytes);
  const int blocks_across = (cols_i + bx - 1) / bx;
  const int blocks_down = (rows + by - 1) / by;
  for (int yb0 = 0; yb0 < blocks_down; yb0 += group) {
    const int r0 = yb0 * by;
    const int yb_end = std::min(blocks_down, yb0 + group);
    for (int yb = yb0; yb < yb_end; ++yb) {
      T* const rows_out = strip.data() + static_cast<std::size_t>(yb - yb0) * block_cells;
      const int h = std::min(by, rows - yb * by);
      for (int xb = 0; xb < blocks_across; ++xb) {
        CPLErrorReset();
        if (direct) {
          if (band->ReadBlock(xb, yb, rows_out) != CE_None) return fail();
          continue;
        }
        if (band->ReadBlock(xb, yb, block.data()) != CE_None) return fail();
        const int x0 = xb * bx;
        const int w = std::min(bx, cols_i - x0);
        for (int y = 0; y < h; ++y)
          GDALCopyWords64(block.data() + static_cast<std::size_t>(y) * bx * native_bytes, native,
                          native_bytes, rows_out + static_cast<std::size_t>(y) * cols + x0, want,
                          sizeof(T), w);
      }
    }
    if (!sink(strip.data(), r0, std::min(rows, yb_end * by) - r0)) return false;
  }
  return true;
}

// GDAL's drivers registered once, by the first call from whichever thread:
// GDALAllRegister run again on one thread while another opens or writes a
// raster (the zones of a run, side by side) races on the driver manager.
void register_drivers() {
  static const bool registered = (GDALAllRegister(), true);
  (void)registered;
}

Raster* open(const std::string& path, std::string& reason) {
  QuietGdal quiet;
  register_drivers();
  CPLErrorReset();
  GDALDatasetUniquePtr ds(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!ds) {
    reason = gdal_reason();
    return nullptr;
  }
  return new Raster{std::move(ds)};
}

RasterInfo describe(Raster* r) {
  QuietGdal quiet;
  RasterInfo info;
  GDALDataset& ds = *r->dataset;
  info.bands = ds.GetRasterCount();
  info.rows = ds.GetRasterYSize();
  info.cols = ds.GetRasterXSize();
  info.alpha = alpha_pair(ds);
  if (info.bands == 1 || info.alpha) {
    GDALRasterBand* band = ds.GetRasterBand(1);
    const GDALDataType type = band->GetRasterDataType();
    info.complex_or_unknown = GDALDataTypeIsComplex(type) || type == GDT_Unknown;
    info.kind = kind_of(band);
    band_nodata(band, info);
    info.has_mask = mask_of(band) != nullptr;
    int bx = 0;
    int by = 0;
    band->GetBlockSize(&bx, &by);
    info.block_rows = std::max(by, 1);
  }
  double gt[6];
  if (ds.GetGeoTransform(gt) == CE_None) {
    info.has_transform = true;
    std::copy(gt, gt + 6, info.transform.begin());
  }
  if (const OGRSpatialReference* srs = ds.GetSpatialRef()) {
    info.has_srs = true;
    char* wkt = nullptr;
    if (srs->exportToWkt(&wkt) == OGRERR_NONE && wkt != nullptr) info.wkt = wkt;
    CPLFree(wkt);
    info.geographic = srs->IsGeographic();
    info.projected = srs->IsProjected();
    info.local = srs->IsLocal();
    const char* unit = nullptr;
    info.to_metre = srs->GetLinearUnits(&unit);
    info.has_unit_name = unit != nullptr;
    if (unit != nullptr) info.unit_name = unit;
  }
  GDALDriver* driver = ds.GetDriver();
  info.driver = driver != nullptr ? driver->GetDescription() : "";
  return info;
}

bool read(Raster* r, const StripSink& sink, std::string& reason) {
  QuietGdal quiet;
  GDALDataset& ds = *r->dataset;
  GDALRasterBand* band = ds.GetRasterBand(1);
  const int rows = ds.GetRasterYSize();
  const int cols = ds.GetRasterXSize();
  // The mask's rows of each strip, read as the strip comes.
  GDALRasterBand* mask = mask_of(band);
  std::vector<std::uint8_t> valid;
  auto take = [&](const void* cells, int r0, int h) {
    if (mask != nullptr) {
      valid.resize(static_cast<std::size_t>(h) * static_cast<std::size_t>(cols));
      CPLErrorReset();
      if (mask->RasterIO(GF_Read, 0, r0, cols, h, valid.data(), cols, h, GDT_Byte, 0, 0, nullptr) !=
          CE_None) {
        reason = gdal_reason();
        return false;
      }
    }
    sink(cells, mask != nullptr ? valid.data() : nullptr, r0, h);
    return true;
  };
  switch (kind_of(band)) {
    case CellKind::u8:
      return read_strips<std::uint8_t>(band, rows, cols, take, reason);
    case CellKind::i8:
      return read_strips<std::int8_t>(band, rows, cols, take, reason);
    case CellKind::i16:
      return read_strips<std::int16_t>(band, rows, cols, take, reason);
    case CellKind::u16:
      return read_strips<std::uint16_t>(band, rows, cols, take, reason);
    case CellKind::i32:
      return read_strips<std::int32_t>(band, rows, cols, take, reason);
    case CellKind::f64:
      break;
  }
  return read_strips<double>(band, rows, cols, take, reason);
}

// A PROJ context that looks for its data where GDAL's PROJ does, and says
// nothing on standard error.
struct ProjContext {
  PJ_CONTEXT* ctx = proj_context_create();
  ProjContext() {
    if (ctx == nullptr) return;
    proj_log_level(ctx, PJ_LOG_NONE);
    if (char** paths = OSRGetPROJSearchPaths()) {
      proj_context_set_search_paths(ctx, CSLCount(paths), paths);
      CSLDestroy(paths);
    }
  }
  ~ProjContext() {
    if (ctx != nullptr) proj_context_destroy(ctx);
  }
  ProjContext(const ProjContext&) = delete;
  ProjContext& operator=(const ProjContext&) = delete;
};

struct PjFree {
  void operator()(PJ* p) const { proj_destroy(p); }
};

bool centre_areal_scale(Raster* r, double& scale, std::string& reason) {
  QuietGdal quiet;
  GDALDataset& ds = *r->dataset;
  const OGRSpatialReference* srs = ds.GetSpatialRef();
  double gt[6];
  if (srs == nullptr || !srs->IsProjected() || ds.GetGeoTransform(gt) != CE_None) {
    reason = "it has no projected coordinate system and geotransform";
    return false;
  }
  // The centre in the CRS, then in longitude and latitude of its own
  // geographic CRS.
  const double px = 0.5 * ds.GetRasterXSize();
  const double py = 0.5 * ds.GetRasterYSize();
  double x = gt[0] + px * gt[1] + py * gt[2];
  double y = gt[3] + px * gt[4] + py * gt[5];
  OGRSpatialReference map(*srs);
  map.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRSpatialReference> geographic(map.CloneGeogCS());
  if (!geographic) {
    reason = "its geographic coordinate system is unknown";
    return false;
  }
  geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLErrorReset();
  std::unique_ptr<OGRCoordinateTransformation> to_geographic(
      OGRCreateCoordinateTransformation(&map, geographic.get()));
  if (!to_geographic || !to_geographic->Transform(1, &x, &y)) {
    reason = format_reason("the raster's centre has no longitude and latitude", gdal_reason());
    return false;
  }
  const double radians = geographic->GetAngularUnits(nullptr);
  char* wkt = nullptr;
  const char* const wkt_options[] = {"FORMAT=WKT2_2019", nullptr};
  const bool exported = map.exportToWkt(&wkt, wkt_options) == OGRERR_NONE && wkt != nullptr;
  const std::string text = exported ? wkt : "";
  CPLFree(wkt);
  ProjContext proj;
  if (proj.ctx == nullptr || text.empty()) {
    reason = "PROJ could not be started";
    return false;
  }
  const std::unique_ptr<PJ, PjFree> crs(proj_create(proj.ctx, text.c_str()));
  if (!crs) {
    reason = format_reason("PROJ does not take the coordinate system",
                           proj_context_errno_string(proj.ctx, proj_context_errno(proj.ctx)));
    return false;
  }
  const PJ_FACTORS f = proj_factors(crs.get(), proj_coord(x * radians, y * radians, 0, 0));
  const int err = proj_errno(crs.get());
  if (err != 0 || !std::isfinite(f.areal_scale) || !(f.areal_scale > 0.0)) {
    reason = format_reason("PROJ gives no scale factors there",
                           err != 0 ? proj_context_errno_string(proj.ctx, err) : nullptr);
    return false;
  }
  scale = f.areal_scale;
  return true;
}

std::vector<std::string> class_names(Raster* r, const std::vector<int>& codes) {
  QuietGdal quiet;
  GDALRasterBand* band = r->dataset->GetRasterBand(1);
  std::vector<std::string> names(codes.size());
  char** categories = band->GetCategoryNames();
  const int listed = CSLCount(categories);
  GDALRasterAttributeTable* rat = band->GetDefaultRAT();
  const int name_column = rat != nullptr ? rat->GetColOfUsage(GFU_Name) : -1;
  // A table without a value column (nor linear binning) has a row per
  // value from 0, as GDAL's category names do.
  const bool rows_are_values = rat != nullptr && rat->GetColOfUsage(GFU_MinMax) < 0 &&
                               rat->GetColOfUsage(GFU_Min) < 0 && rat->GetColOfUsage(GFU_Max) < 0;
  double row0 = 0.0;
  double bin = 0.0;
  const bool binned = rat != nullptr && rat->GetLinearBinning(&row0, &bin);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code >= 0 && code < listed && categories[code][0] != '\0') {
      names[i] = categories[code];
      continue;
    }
    if (name_column < 0) continue;
    int row = rat->GetRowOfValue(code);
    if (row < 0 && rows_are_values && !binned && code >= 0) row = code;
    if (row >= 0 && row < rat->GetRowCount())
      if (const char* name = rat->GetValueAsString(row, name_column)) names[i] = name;
  }
  return names;
}

void close(Raster* r) {
  QuietGdal quiet;
  delete r;
}

// Copies the cells of the tiles xb0 to xb1 of tile row yb (tiles of bx x by
// cells) into strip, one tile after another; cells past the grid's edge and
// those set in mask (if given) are fill. Rows y0 to y1 of the tiles are
// filled.
void fill_tiles(const std::vector<std::int32_t>& ids, const std::vector<bool>* mask, int rows,
                int cols, int bx, int by, int yb, int y0, int y1, int xb0, int xb1,
                std::int32_t fill, std::int32_t* strip) {
  const std::size_t ucols = static_cast<std::size_t>(cols);
  const std::size_t tile_cells = static_cast<std::size_t>(bx) * static_cast<std::size_t>(by);
  const int r0 = yb * by;
  for (int y = y0; y < y1; ++y) {
    const bool inside = r0 + y < rows;
    const std::size_t row = static_cast<std::size_t>(r0 + y) * ucols;
    for (int xb = xb0; xb < xb1; ++xb) {
      const int c0 = xb * bx;
      std::int32_t* to = strip + static_cast<std::size_t>(xb - xb0) * tile_cells +
                         static_cast<std::size_t>(y) * static_cast<std::size_t>(bx);
      const int w = inside ? std::min(bx, cols - c0) : 0;
      const std::size_t from = row + static_cast<std::size_t>(c0);
      if (mask != nullptr) {
        for (int x = 0; x < w; ++x)
          to[x] = (*mask)[from + static_cast<std::size_t>(x)]
                      ? fill
                      : ids[from + static_cast<std::size_t>(x)];
      } else if (w > 0) {
        std::copy_n(ids.data() + from, w, to);
      }
      std::fill(to + w, to + bx, fill);
    }
  }
}

WriteStatus write_ids(const std::string& path, int rows, int cols,
                      const std::vector<std::int32_t>& ids, const std::vector<bool>& mask,
                      const GeoReference& geo, const Lanes& lanes, std::string& reason) {
  QuietGdal quiet;
  register_drivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (driver == nullptr) return WriteStatus::no_driver;
  // No ID image is ever left half written: a failure removes the file.
  auto fail = [&]() {
    reason = gdal_reason();
    VSIUnlink(path.c_str());
    return WriteStatus::failed;
  };
  // GDAL compresses the tiles on its own threads and writes them in the
  // order they are handed over, each compressed as one thread would: the
  // file is the same for every number of threads. No more threads than the
  // tiles (GTiff's 256 x 256) to compress.
  constexpr long long kTile = 256;
  const int threads = static_cast<int>(std::min<long long>(
      lanes.threads, ((rows + kTile - 1) / kTile) * ((cols + kTile - 1) / kTile)));
  char** options = nullptr;
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "TILED", "YES");
  options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  if (threads > 1)
    options = CSLSetNameValue(options, "NUM_THREADS", std::to_string(threads).c_str());
  CPLErrorReset();
  GDALDatasetUniquePtr ds(driver->Create(path.c_str(), cols, rows, 1, GDT_Int32, options));
  CSLDestroy(options);
  if (!ds) return WriteStatus::not_created;
  if (geo.valid) {
    double gt[6];
    std::copy(geo.transform.begin(), geo.transform.end(), gt);
    if (ds->SetGeoTransform(gt) != CE_None) return fail();
  }
  if (!geo.wkt.empty() && ds->SetProjection(geo.wkt.c_str()) != CE_None) return fail();
  GDALRasterBand* band = ds->GetRasterBand(1);
  const bool with_nodata = mask.size() == ids.size() && !mask.empty();
  constexpr std::int32_t kNoData = -1;
  if (with_nodata && band->SetNoDataValue(kNoData) != CE_None) return fail();
  const std::vector<bool>* cell_mask = with_nodata ? &mask : nullptr;
  // Cells of a tile beyond the grid's edge are written as nodata (or 0).
  const std::int32_t fill = with_nodata ? kNoData : 0;

  // Straight to the driver, past GDAL's block cache, which would otherwise
  // hold the whole ID raster until the file is closed.
  int bx = 0;
  int by = 0;
  band->GetBlockSize(&bx, &by);
  const std::size_t tile_cells = static_cast<std::size_t>(bx) * static_cast<std::size_t>(by);
  const int blocks_across = (cols + bx - 1) / bx;
  const int blocks_down = (rows + by - 1) / by;
  if (threads <= 1) {
    // Tile by tile: each is compressed while its cells are still in cache.
    std::vector<std::int32_t> tile(tile_cells);
    for (int yb = 0; yb < blocks_down; ++yb)
      for (int xb = 0; xb < blocks_across; ++xb) {
        fill_tiles(ids, cell_mask, rows, cols, bx, by, yb, 0, by, xb, xb + 1, fill, tile.data());
        if (band->WriteBlock(xb, yb, tile.data()) != CE_None) return fail();
      }
  } else {
    // A row of tiles at a time; the next one is filled (in threads - 1
    // parts, on the caller's lanes) while this one is handed over. Lanes the
    // caller has not free leave their share to those it has.
    const int fillers = std::clamp(threads - 1, 1, by);
    auto fill_row = [&](int yb, std::int32_t* strip) {
      lanes.run(static_cast<std::size_t>(fillers), fillers, [&, yb, strip](std::size_t part) {
        const int t = static_cast<int>(part);
        fill_tiles(ids, cell_mask, rows, cols, bx, by, yb, by * t / fillers, by * (t + 1) / fillers,
                   0, blocks_across, fill, strip);
      });
    };
    const std::size_t strip_cells = static_cast<std::size_t>(blocks_across) * tile_cells;
    std::vector<std::int32_t> strips(2 * strip_cells);
    auto strip_of = [&](int yb) {
      return strips.data() + static_cast<std::size_t>(yb % 2) * strip_cells;
    };
    fill_row(0, strip_of(0));
    for (int yb = 0; yb < blocks_down; ++yb) {
      // This row handed over (block 0) beside the next one filled (block 1).
      const bool last = yb + 1 >= blocks_down;
      bool written = true;
      lanes.run(last ? 1 : 2, 2, [&, yb](std::size_t b) {
        if (b == 1) {
          fill_row(yb + 1, strip_of(yb + 1));
          return;
        }
        for (int xb = 0; xb < blocks_across && written; ++xb)
          written =
              band->WriteBlock(xb, yb, strip_of(yb) + static_cast<std::size_t>(xb) * tile_cells) ==
              CE_None;
      });
      if (!written) return fail();
    }
  }
  CPLErrorReset();
  ds->FlushCache();
  ds.reset();
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) return fail();
  return WriteStatus::ok;
}

bool write_surface(const std::string& path, int rows, int cols, const std::vector<float>& values,
                   float nodata, const GeoReference& geo, int threads, const RasterTags& tags) {
  register_drivers();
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
  // GTiff keeps the items and the band's description in the file itself.
  for (const auto& [name, value] : tags.items)
    if (ok) ok = ds->SetMetadataItem(name.c_str(), value.c_str()) == CE_None;
  if (ok && !tags.description.empty())
    ds->GetRasterBand(1)->SetDescription(tags.description.c_str());
  if (ok) {
    GDALRasterBand* band = ds->GetRasterBand(1);
    ok = band->SetNoDataValue(nodata) == CE_None;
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

// Reads rows [first, first + count) of the band in strips of whole rows, in
// cells of type T: about 2^18 cells a strip, each but the last ending on a
// row of the band's blocks, so that no block is decoded for two strips in a
// row. The mask's rows come with each strip.
template <typename T>
bool read_row_range(GDALRasterBand* band, GDALRasterBand* mask, int cols_i, std::int64_t first,
                    std::int64_t count, const RowsSink& sink, std::string& reason) {
  int bx = 0;
  int by = 0;
  band->GetBlockSize(&bx, &by);
  by = std::max(by, 1);
  const GDALDataType native = band->GetRasterDataType();
  const int native_bytes = GDALGetDataTypeSizeBytes(native);
  const GDALDataType want = sizeof(T) == 1 && native_bytes == 1 ? native : gdal_type<T>();
  const std::size_t cols = static_cast<std::size_t>(cols_i);
  const std::int64_t per_strip = std::max<std::int64_t>(1, (std::int64_t{1} << 18) / cols_i);
  const std::int64_t end = first + count;
  std::vector<T> cells;
  std::vector<std::uint8_t> valid;
  for (std::int64_t r0 = first; r0 < end;) {
    std::int64_t r1 = std::min(end, r0 + per_strip);
    // Back to the last row of blocks that ends inside the strip, if any.
    if (r1 < end && r1 / by * by > r0) r1 = r1 / by * by;
    const int h = static_cast<int>(r1 - r0);
    cells.resize(static_cast<std::size_t>(h) * cols);
    CPLErrorReset();
    if (band->RasterIO(GF_Read, 0, static_cast<int>(r0), cols_i, h, cells.data(), cols_i, h, want,
                       0, 0, nullptr) != CE_None) {
      reason = gdal_reason();
      return false;
    }
    if (mask != nullptr) {
      valid.resize(static_cast<std::size_t>(h) * cols);
      CPLErrorReset();
      if (mask->RasterIO(GF_Read, 0, static_cast<int>(r0), cols_i, h, valid.data(), cols_i, h,
                         GDT_Byte, 0, 0, nullptr) != CE_None) {
        reason = gdal_reason();
        return false;
      }
    }
    sink(cells.data(), mask != nullptr ? valid.data() : nullptr, r0, h);
    r0 = r1;
  }
  return true;
}

bool read_rows(Raster* r, std::int64_t first, std::int64_t count, const RowsSink& sink,
               std::string& reason) {
  QuietGdal quiet;
  GDALDataset& ds = *r->dataset;
  GDALRasterBand* band = ds.GetRasterBand(1);
  const std::int64_t rows = ds.GetRasterYSize();
  const int cols = ds.GetRasterXSize();
  if (first < 0 || count < 0 || first > rows || count > rows - first) {
    reason = "the raster has " + std::to_string(rows) + " rows";
    return false;
  }
  if (count == 0 || cols < 1) return true;
  if (oversized_blocks(band, rows, cols, reason)) return false;
  GDALRasterBand* mask = mask_of(band);
  switch (kind_of(band)) {
    case CellKind::u8:
      return read_row_range<std::uint8_t>(band, mask, cols, first, count, sink, reason);
    case CellKind::i8:
      return read_row_range<std::int8_t>(band, mask, cols, first, count, sink, reason);
    case CellKind::i16:
      return read_row_range<std::int16_t>(band, mask, cols, first, count, sink, reason);
    case CellKind::u16:
      return read_row_range<std::uint16_t>(band, mask, cols, first, count, sink, reason);
    case CellKind::i32:
      return read_row_range<std::int32_t>(band, mask, cols, first, count, sink, reason);
    case CellKind::f64:
      break;
  }
  return read_row_range<double>(band, mask, cols, first, count, sink, reason);
}

constexpr Api kApi = {kApiVersion, register_drivers,   open,        describe,  read,
                      close,       centre_areal_scale, class_names, write_ids, write_surface,
                      read_rows};

}  // namespace
}  // namespace zelmora::gdal

extern "C" const zelmora::gdal::Api* zelmora_gdal_api() { return &zelmora::gdal::kApi; }
