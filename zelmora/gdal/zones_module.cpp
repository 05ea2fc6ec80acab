// The zone calls of the module zelmora_gdal (zelmora/zones/zones_api.h): the
// features of a vector layer rasterized each on its own onto the landscape's
// grid, side by side on the run's threads, the values of a zone raster gathered block by block, and the window
// read of a zone's box. It composes no message.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zelmora/zones/zones_api.h"

namespace zelmora::zones {
namespace {

class QuietGdal {
 public:
  QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

std::string gdal_reason() {
  const char* msg = CPLGetLastErrorMsg();
  return msg != nullptr && *msg != '\0' ? msg : "no reason given";
}

// GDAL's drivers registered once, by the first call from whichever thread;
// the box reads of zones may then run side by side.
void register_drivers() {
  static const bool registered = (GDALAllRegister(), true);
  (void)registered;
}

bool fail(FailureFacts& facts, Failure failure, std::string reason = {}) {
  facts.failure = failure;
  facts.reason = std::move(reason);
  return false;
}

// The largest number of cells read at once in a strip of whole rows.
constexpr std::int64_t kStripCells = std::int64_t{1} << 22;

// ---- vector zones ----

// The box of grid cells whose centres may fall in the envelope: the
// envelope's corners taken to cell coordinates, widened by a cell and cut to
// the grid.
Box envelope_box(const Grid& grid, const double inverse[6], const OGREnvelope& env) {
  double c_lo = INFINITY, c_hi = -INFINITY, r_lo = INFINITY, r_hi = -INFINITY;
  for (double x : {env.MinX, env.MaxX})
    for (double y : {env.MinY, env.MaxY}) {
      const double c = inverse[0] + inverse[1] * x + inverse[2] * y;
      const double r = inverse[3] + inverse[4] * x + inverse[5] * y;
      c_lo = std::min(c_lo, c);
      c_hi = std::max(c_hi, c);
      r_lo = std::min(r_lo, r);
      r_hi = std::max(r_hi, r);
    }
  auto clip = [](double v, std::int64_t hi) {
    if (!(v > 0.0)) return std::int64_t{0};
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
  };
  const std::int64_t c0 = clip(std::floor(c_lo) - 1.0, grid.cols);
  const std::int64_t c1 = clip(std::ceil(c_hi) + 1.0, grid.cols);
  const std::int64_t r0 = clip(std::floor(r_lo) - 1.0, grid.rows);
  const std::int64_t r1 = clip(std::ceil(r_hi) + 1.0, grid.rows);
  Box b;
  if (c1 <= c0 || r1 <= r0) return b;
  b.first_row = r0;
  b.first_col = c0;
  b.rows = r1 - r0;
  b.cols = c1 - c0;
  return b;
}

// Adds the cell (row, col) of the zone's box to its runs, the cells coming
// row by row, left to right.
void add_cell(Zone& zone, std::int64_t row, std::int64_t col) {
  const auto r = static_cast<std::int32_t>(row), c = static_cast<std::int32_t>(col);
  if (!zone.runs.empty() && zone.runs.back().row == r && zone.runs.back().end == c)
    ++zone.runs.back().end;
  else
    zone.runs.push_back(Run{r, c, c + 1});
}

// The cells of burnt (over box, row-major; 1 where the geometry burnt a
// cell, else 0) as the zone's box, count and runs. Each row is searched a
// run at a time (memchr for the next 1, then the next 0), so that the empty
// corners of a buffer's envelope pass at the speed of memory.
void shrink_to_cells(const std::vector<std::uint8_t>& burnt, const Box& box, Zone& zone) {
  std::int64_t r_lo = box.rows, r_hi = -1, c_lo = box.cols, c_hi = -1, cells = 0;
  std::vector<Run> runs;  // rows and columns of box
  const auto cols = static_cast<std::size_t>(box.cols);
  for (std::int64_t r = 0; r < box.rows; ++r) {
    const std::uint8_t* const row = burnt.data() + static_cast<std::size_t>(r) * cols;
    const std::uint8_t* const end = row + cols;
    for (const std::uint8_t* at = row; at < end;) {
      const auto* first =
          static_cast<const std::uint8_t*>(std::memchr(at, 1, static_cast<std::size_t>(end - at)));
      if (first == nullptr) break;
      const auto* stop = static_cast<const std::uint8_t*>(
          std::memchr(first, 0, static_cast<std::size_t>(end - first)));
      if (stop == nullptr) stop = end;
      const auto c0 = static_cast<std::int32_t>(first - row);
      const auto c1 = static_cast<std::int32_t>(stop - row);
      runs.push_back(Run{static_cast<std::int32_t>(r), c0, c1});
      cells += c1 - c0;
      r_lo = std::min(r_lo, r);
      r_hi = r;
      c_lo = std::min<std::int64_t>(c_lo, c0);
      c_hi = std::max<std::int64_t>(c_hi, c1 - 1);
      at = stop;
    }
  }
  zone.cells = cells;
  zone.box = Box{};
  zone.runs.clear();
  if (cells == 0) return;
  zone.box = Box{box.first_row + r_lo, box.first_col + c_lo, r_hi - r_lo + 1, c_hi - c_lo + 1};
  if (cells == zone.box.area()) return;  // the whole box
  for (Run& run : runs) {
    run.row -= static_cast<std::int32_t>(r_lo);
    run.first -= static_cast<std::int32_t>(c_lo);
    run.end -= static_cast<std::int32_t>(c_lo);
  }
  runs.shrink_to_fit();
  zone.runs = std::move(runs);
}

// Burns geometry onto a grid of box's cells and returns them.
bool rasterize(const Grid& grid, const Box& box, OGRGeometry* geometry,
               std::vector<std::uint8_t>& burnt) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (mem == nullptr) return false;
  GDALDatasetUniquePtr ds(mem->Create("", static_cast<int>(box.cols), static_cast<int>(box.rows), 1,
                                      GDT_Byte, nullptr));
  if (!ds) return false;
  const auto& g = grid.transform;
  double gt[6] = {
      g[0] + static_cast<double>(box.first_col) * g[1] + static_cast<double>(box.first_row) * g[2],
      g[1],
      g[2],
      g[3] + static_cast<double>(box.first_col) * g[4] + static_cast<double>(box.first_row) * g[5],
      g[4],
      g[5]};
  ds->SetGeoTransform(gt);
  int band = 1;
  double burn = 1.0;
  OGRGeometryH handle = OGRGeometry::ToHandle(geometry);
  if (GDALRasterizeGeometries(GDALDataset::ToHandle(ds.get()), 1, &band, 1, &handle, nullptr,
                              nullptr, &burn, nullptr, nullptr, nullptr) != CE_None)
    return false;
  burnt.assign(static_cast<std::size_t>(box.area()), 0);
  return ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, static_cast<int>(box.cols),
                                        static_cast<int>(box.rows), burnt.data(),
                                        static_cast<int>(box.cols), static_cast<int>(box.rows),
                                        GDT_Byte, 0, 0, nullptr) == CE_None;
}

// A feature read, to be rasterized: its zone in the plan, its geometry in
// the landscape's coordinates and the box of cells it may burn.
struct Burn {
  std::size_t zone = 0;
  std::unique_ptr<OGRGeometry> geometry;
  Box box;
  bool failed = false;  // GDAL could not rasterize it; why in reason
  std::string reason;
  std::exception_ptr thrown;
};

// The most cells of the features' boxes burnt at once: a feature of more
// than its thread's share is burnt alone, so that the features in flight
// hold no more than this (twice over, the grid GDAL burns and the copy read
// back) whatever the threads.
constexpr std::int64_t kBurnCells = std::int64_t{1} << 27;

// Burns each feature of burns onto its box of the grid and takes its cells
// into its zone: the features of a box within a thread's share on the
// lanes, side by side (each on a grid of its own; GDAL's errors and
// handlers are the thread's), the larger ones after them one at a time.
void burn_all(const Grid& grid, std::vector<Burn>& burns, std::vector<Zone>& zones,
              const gdal::Lanes& lanes) {
  auto burn = [&](Burn& b) {
    try {
      QuietGdal quiet;
      CPLErrorReset();
      std::vector<std::uint8_t> burnt;
      if (rasterize(grid, b.box, b.geometry.get(), burnt)) {
        shrink_to_cells(burnt, b.box, zones[b.zone]);
      } else {
        b.failed = true;
        b.reason = gdal_reason();
      }
    } catch (...) {
      b.thrown = std::current_exception();
    }
    b.geometry.reset();
  };
  const int threads = lanes.run ? std::max(lanes.threads, 1) : 1;
  const std::int64_t share = kBurnCells / threads;
  std::vector<std::size_t> side_by_side, alone;
  for (std::size_t i = 0; i < burns.size(); ++i)
    (burns[i].box.area() <= share ? side_by_side : alone).push_back(i);
  if (threads > 1 && side_by_side.size() > 1)
    lanes.run(side_by_side.size(), threads,
              [&](std::size_t k) { burn(burns[side_by_side[k]]); });
  else
    for (const std::size_t i : side_by_side) burn(burns[i]);
  for (const std::size_t i : alone) burn(burns[i]);
}

bool plan_layer(const Grid& grid, GDALDataset& ds, const std::string& field,
                const gdal::Lanes& lanes, std::vector<Zone>& zones, FailureFacts& facts) {
  if (ds.GetLayerCount() < 1) return fail(facts, Failure::no_features);
  OGRLayer* layer = ds.GetLayer(0);
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  int field_index = -1;
  if (!field.empty()) {
    field_index = defn->GetFieldIndex(field.c_str());
    if (field_index < 0) {
      for (int i = 0; i < defn->GetFieldCount(); ++i)
        facts.fields.emplace_back(defn->GetFieldDefn(i)->GetNameRef());
      return fail(facts, Failure::unknown_field);
    }
  }
  if (!grid.has_transform) return fail(facts, Failure::no_georef);
  double inverse[6];
  if (!GDALInvGeoTransform(const_cast<double*>(grid.transform.data()), inverse))
    return fail(facts, Failure::no_georef);

  // The layer taken to the landscape's coordinate system when both name one
  // and they differ; coordinates in x, y order whatever the authority says.
  std::unique_ptr<OGRCoordinateTransformation> to_grid;
  const OGRSpatialReference* layer_srs = layer->GetSpatialRef();
  OGRSpatialReference grid_srs;
  if (layer_srs != nullptr && !grid.wkt.empty() &&
      grid_srs.importFromWkt(grid.wkt.c_str()) == OGRERR_NONE) {
    grid_srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference from(*layer_srs);
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!from.IsSame(&grid_srs)) {
      to_grid.reset(OGRCreateCoordinateTransformation(&from, &grid_srs));
      if (!to_grid) return fail(facts, Failure::reprojection, gdal_reason());
    }
  }

  // The features are read here, on the calling thread (the layer, its
  // dataset and the transformation are not to be shared between threads),
  // up to the first that can not be taken; those before it are burnt on the
  // lanes. The first failure in the layer's order is the one told, as when
  // each feature is burnt as it is read.
  layer->ResetReading();
  std::vector<Burn> burns;
  bool any = false;
  FailureFacts read_facts;
  for (auto& feature : *layer) {
    any = true;
    Zone zone;
    if (field_index >= 0) {
      if (!feature->IsFieldSetAndNotNull(field_index)) {
        read_facts.feature = std::to_string(feature->GetFID());
        fail(read_facts, Failure::no_value);
        break;
      }
      zone.id = feature->GetFieldAsString(field_index);
    } else {
      zone.id = std::to_string(feature->GetFID());
    }
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (geometry != nullptr && !geometry->IsEmpty()) {
      std::unique_ptr<OGRGeometry> own(geometry->clone());
      if (to_grid && own->transform(to_grid.get()) != OGRERR_NONE) {
        read_facts.feature = zone.id;
        fail(read_facts, Failure::reprojection, gdal_reason());
        break;
      }
      OGREnvelope env;
      own->getEnvelope(&env);
      const Box box = envelope_box(grid, inverse, env);
      if (box.rows > 0) {
        if (box.rows > INT_MAX || box.cols > INT_MAX) {
          read_facts.feature = zone.id;
          fail(read_facts, Failure::box_too_large);
          break;
        }
        Burn b;
        b.zone = zones.size();
        b.geometry = std::move(own);
        b.box = box;
        burns.push_back(std::move(b));
      }
    }
    zones.push_back(std::move(zone));
  }
  burn_all(grid, burns, zones, lanes);
  for (const Burn& b : burns) {
    if (b.thrown) std::rethrow_exception(b.thrown);
    if (b.failed) {
      facts.feature = zones[b.zone].id;
      return fail(facts, Failure::bad_geometry, b.reason);
    }
  }
  if (read_facts.failure != Failure::none) {
    facts = std::move(read_facts);
    return false;
  }
  if (!any) return fail(facts, Failure::no_features);
  return true;
}

// ---- raster zones ----

bool integer_type(GDALDataType t) {
  switch (t) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_UInt32:
    case GDT_Int32:
    case GDT_Int64:
    case GDT_UInt64:
      return true;
    default:
      return false;
  }
}

// The same grid: the same size, and a geotransform whose terms differ by no
// more than a millionth of a cell.
bool same_grid(const Grid& a, const Grid& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.has_transform != b.has_transform) return false;
  if (!a.has_transform) return true;
  const double cell = std::max(std::fabs(a.transform[1]), std::fabs(a.transform[5]));
  const double tol = 1e-6 * (cell > 0.0 ? cell : 1.0);
  for (int i = 0; i < 6; ++i)
    if (std::fabs(a.transform[i] - b.transform[i]) > tol) return false;
  return true;
}

struct ValueZone {
  std::int64_t r_lo = INT64_MAX, r_hi = -1, c_lo = INT64_MAX, c_hi = -1, cells = 0;
  std::size_t index = 0;  // in the plan
};

// Reads band in strips of whole rows as 64-bit integers, calling take(row,
// values of the strip's rows, rows).
template <typename Take>
bool read_int_strips(GDALRasterBand* band, std::int64_t rows, std::int64_t cols,
                     FailureFacts& facts, Take&& take) {
  int bx = 0, by = 0;
  band->GetBlockSize(&bx, &by);
  const std::int64_t per = std::max<std::int64_t>(
      1, std::min<std::int64_t>(std::max(by, 1), kStripCells / std::max<std::int64_t>(cols, 1)));
  std::vector<std::int64_t> strip;
  for (std::int64_t r0 = 0; r0 < rows; r0 += per) {
    const std::int64_t h = std::min(per, rows - r0);
    strip.resize(static_cast<std::size_t>(h * cols));
    if (band->RasterIO(GF_Read, 0, static_cast<int>(r0), static_cast<int>(cols),
                       static_cast<int>(h), strip.data(), static_cast<int>(cols),
                       static_cast<int>(h), GDT_Int64, 0, 0, nullptr) != CE_None)
      return fail(facts, Failure::read_failed, gdal_reason());
    // The strip's blocks leave GDAL's cache: a pass over the whole raster
    // must not keep it.
    band->FlushCache();
    take(r0, strip.data(), h);
  }
  return true;
}

bool plan_raster(const Grid& grid, GDALDataset& ds, std::vector<Zone>& zones, FailureFacts& facts) {
  Grid own;
  own.rows = ds.GetRasterYSize();
  own.cols = ds.GetRasterXSize();
  own.has_transform = ds.GetGeoTransform(own.transform.data()) == CE_None;
  if (!own.has_transform) own.transform = {};
  if (!same_grid(grid, own)) {
    facts.zone_grid = own;
    return fail(facts, Failure::off_grid);
  }
  if (ds.GetRasterCount() < 1) return fail(facts, Failure::no_features);
  GDALRasterBand* band = ds.GetRasterBand(1);
  const GDALDataType type = band->GetRasterDataType();
  if (!integer_type(type)) return fail(facts, Failure::not_integer, GDALGetDataTypeName(type));
  int has = 0;
  std::int64_t nodata = 0;
  if (type == GDT_Int64) {
    nodata = band->GetNoDataValueAsInt64(&has);
  } else if (type == GDT_UInt64) {
    const std::uint64_t u = band->GetNoDataValueAsUInt64(&has);
    if (has && u > static_cast<std::uint64_t>(INT64_MAX)) has = 0;  // no cell can hold it
    nodata = static_cast<std::int64_t>(u);
  } else {
    const double d = band->GetNoDataValue(&has);
    // A nodata value no integer cell can equal marks no cell.
    if (has && (d != std::trunc(d) || std::isnan(d))) has = 0;
    nodata = has ? static_cast<std::int64_t>(d) : 0;
  }
  const std::int64_t cols = own.cols;

  // First pass: each value's box and count.
  std::map<std::int64_t, ValueZone> by_value;
  if (!read_int_strips(band, own.rows, cols, facts,
                       [&](std::int64_t r0, const std::int64_t* v, std::int64_t h) {
                         auto last = by_value.end();
                         std::int64_t last_value = 0;
                         for (std::int64_t r = 0; r < h; ++r)
                           for (std::int64_t c = 0; c < cols; ++c) {
                             const std::int64_t x = v[r * cols + c];
                             if (has && x == nodata) continue;
                             if (last == by_value.end() || last_value != x) {
                               last = by_value.try_emplace(x).first;
                               last_value = x;
                             }
                             ValueZone& z = last->second;
                             ++z.cells;
                             z.r_lo = std::min(z.r_lo, r0 + r);
                             z.r_hi = std::max(z.r_hi, r0 + r);
                             z.c_lo = std::min(z.c_lo, c);
                             z.c_hi = std::max(z.c_hi, c);
                           }
                       }))
    return false;
  if (by_value.empty()) return fail(facts, Failure::no_features);

  for (auto& [value, z] : by_value) {
    Zone zone;
    zone.id = std::to_string(value);
    zone.cells = z.cells;
    zone.box = Box{z.r_lo, z.c_lo, z.r_hi - z.r_lo + 1, z.c_hi - z.c_lo + 1};
    z.index = zones.size();
    zones.push_back(std::move(zone));
  }

  // Second pass: the runs of the zones that do not fill their boxes.
  const bool ok = read_int_strips(
      band, own.rows, cols, facts, [&](std::int64_t r0, const std::int64_t* v, std::int64_t h) {
        auto last = by_value.end();
        std::int64_t last_value = 0;
        for (std::int64_t r = 0; r < h; ++r)
          for (std::int64_t c = 0; c < cols; ++c) {
            const std::int64_t x = v[r * cols + c];
            if (has && x == nodata) continue;
            if (last == by_value.end() || last_value != x) {
              last = by_value.find(x);
              last_value = x;
            }
            Zone& zone = zones[last->second.index];
            if (zone.cells == zone.box.area()) continue;
            add_cell(zone, r0 + r - zone.box.first_row, c - zone.box.first_col);
          }
      });
  for (Zone& zone : zones) zone.runs.shrink_to_fit();
  return ok;
}

bool plan_file(const Grid& grid, const std::string& path, const std::string& field,
               const gdal::Lanes& lanes, std::vector<Zone>& zones, FailureFacts& facts) {
  QuietGdal quiet;
  register_drivers();
  zones.clear();
  CPLErrorReset();
  GDALDatasetUniquePtr vector(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (vector && vector->GetLayerCount() > 0) return plan_layer(grid, *vector, field, lanes, zones, facts);
  vector.reset();
  CPLErrorReset();
  GDALDatasetUniquePtr raster(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  // A zone raster's zones are its values; it has no fields to name them by.
  if (raster && !field.empty()) return fail(facts, Failure::unknown_field);
  if (raster) return plan_raster(grid, *raster, zones, facts);
  CPLErrorReset();
  // Opened again to learn why it can not be: a file no driver takes says so
  // only when asked for any kind of dataset.
  GDALDatasetUniquePtr any(GDALDataset::Open(path.c_str(), GDAL_OF_READONLY));
  if (any) return fail(facts, Failure::no_features);
  return fail(facts, Failure::cannot_open, gdal_reason());
}

// ---- a zone's box ----

std::string shown_value(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", d);
  return text;
}

bool read_box(const std::string& path, const Zone& zone, int background, BoxCodes& out,
              FailureFacts& facts) {
  QuietGdal quiet;
  register_drivers();
  out = BoxCodes{};
  const Box& b = zone.box;
  out.rows = b.rows;
  out.cols = b.cols;
  if (b.rows <= 0 || b.cols <= 0) return true;
  if (b.first_row < 0 || b.first_col < 0 || b.first_row + b.rows > INT_MAX ||
      b.first_col + b.cols > INT_MAX)
    return fail(facts, Failure::box_too_large);
  CPLErrorReset();
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds) return fail(facts, Failure::cannot_open, gdal_reason());
  if (ds->GetRasterCount() < 1) return fail(facts, Failure::read_failed, "no band");
  if (b.first_row + b.rows > ds->GetRasterYSize() || b.first_col + b.cols > ds->GetRasterXSize())
    return fail(facts, Failure::box_too_large);
  // Runs that leave the box, or come out of order, would be taken past it.
  for (std::size_t i = 0; i < zone.runs.size(); ++i) {
    const Run& run = zone.runs[i];
    const bool in_box = run.row >= 0 && run.row < b.rows && run.first >= 0 && run.first < run.end &&
                        run.end <= b.cols;
    const bool after = i == 0 || run.row > zone.runs[i - 1].row ||
                       (run.row == zone.runs[i - 1].row && run.first > zone.runs[i - 1].end);
    if (!in_box || !after)
      return fail(facts, Failure::read_failed, "its cells lie outside its box");
  }
  GDALRasterBand* band = ds->GetRasterBand(1);
  int has = 0;
  const double nodata = band->GetNoDataValue(&has);
  const bool nodata_nan = has && std::isnan(nodata);

  out.codes.assign(static_cast<std::size_t>(b.area()), -background);
  std::vector<bool> exterior(static_cast<std::size_t>(b.area()), false);
  bool any_exterior = false;
  int bx = 0, by = 0;
  band->GetBlockSize(&bx, &by);
  const std::int64_t per =
      std::max<std::int64_t>(1, std::min<std::int64_t>(std::max(by, 1), kStripCells / b.cols));
  std::vector<double> strip;
  std::size_t next = 0;  // the zone's first run not yet taken
  for (std::int64_t r0 = 0; r0 < b.rows; r0 += per) {
    const std::int64_t h = std::min(per, b.rows - r0);
    strip.resize(static_cast<std::size_t>(h * b.cols));
    if (band->RasterIO(GF_Read, static_cast<int>(b.first_col), static_cast<int>(b.first_row + r0),
                       static_cast<int>(b.cols), static_cast<int>(h), strip.data(),
                       static_cast<int>(b.cols), static_cast<int>(h), GDT_Float64, 0, 0,
                       nullptr) != CE_None)
      return fail(facts, Failure::read_failed, gdal_reason());
    band->FlushCache();
    for (std::int64_t r = 0; r < h; ++r) {
      const std::int64_t row = r0 + r;
      // The zone's cells of the row, as runs; a whole box is one run a row.
      while (next < zone.runs.size() && zone.runs[next].row < row) ++next;
      std::int64_t inside_to = 0;  // the row's cells before this one are done
      auto take = [&](std::int64_t first, std::int64_t end) -> bool {
        for (std::int64_t c = inside_to; c < first; ++c)
          exterior[static_cast<std::size_t>(row * b.cols + c)] = true;
        any_exterior |= inside_to < first;
        for (std::int64_t c = first; c < end; ++c) {
          const std::size_t at = static_cast<std::size_t>(row * b.cols + c);
          const double d = strip[static_cast<std::size_t>(r * b.cols + c)];
          if (has && (nodata_nan ? std::isnan(d) : d == nodata)) {
            exterior[at] = true;
            any_exterior = true;
            continue;
          }
          if (!(d == std::trunc(d)) || d < -2147483648.0 || d > 2147483647.0) {
            facts.value = shown_value(d);
            facts.row = b.first_row + row;
            facts.col = b.first_col + c;
            return fail(facts, Failure::not_a_code);
          }
          out.codes[at] = static_cast<std::int32_t>(d);
        }
        inside_to = end;
        return true;
      };
      if (zone.whole()) {
        if (!take(0, b.cols)) return false;
      } else {
        for (; next < zone.runs.size() && zone.runs[next].row == row; ++next)
          if (!take(zone.runs[next].first, zone.runs[next].end)) return false;
      }
      if (!take(b.cols, b.cols)) return false;  // the row's cells after its last run
    }
  }
  if (any_exterior) out.exterior = std::move(exterior);
  return true;
}

constexpr Api kApi{kZonesApiVersion, plan_file, read_box};

}  // namespace
}  // namespace zelmora::zones

extern "C" const zelmora::zones::Api* zelmora_zones_api() { return &zelmora::zones::kApi; }
