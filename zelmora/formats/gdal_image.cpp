#include "zelmora/formats/gdal_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>

#include "zelmora/formats/file_io.h"
#include "zelmora/formats/gdal_loader.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/formats/intake.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/support/class_names.h"
#include "zelmora/support/executor.h"

namespace zelmora {
namespace {

// An open raster, closed by the module when the holder goes.
class OpenRaster {
 public:
  OpenRaster(const gdal::Api& api, gdal::Raster* raster) : api_(api), raster_(raster) {}
  ~OpenRaster() { api_.close(raster_); }
  OpenRaster(const OpenRaster&) = delete;
  OpenRaster& operator=(const OpenRaster&) = delete;
  gdal::Raster* get() const { return raster_; }

 private:
  const gdal::Api& api_;
  gdal::Raster* raster_;
};

// The open dataset and what it holds.
struct Raster {
  const gdal::Api& api;
  std::unique_ptr<OpenRaster> open;
  gdal::RasterInfo info;
  int rows = 0;
  int cols = 0;
};

// With any_size the raster may be of any size GDAL reads (a run over its
// zones reads it a box at a time); rows and cols are then left at 0.
Raster open_raster(const std::string& path, bool any_size = false) {
  const gdal::Api& api = gdal_api();
  std::string reason;
  gdal::Raster* raster = api.open(path, reason);
  if (raster == nullptr)
    fail("\nERROR opening image file: %s\n  %s\n", path.c_str(), reason.c_str());
  Raster r{api, std::make_unique<OpenRaster>(api, raster), api.describe(raster)};
  const int bands = r.info.bands;
  // Band 2 may be band 1's alpha band, which masks it.
  if (bands != 1 && !r.info.alpha)
    fail(
        "\nERROR! Image %s has %d bands; zelmora reads single-band rasters only"
        "\n  (gdal_translate -b N picks one)\n",
        path.c_str(), bands);
  const long rows = r.info.rows;
  const long cols = r.info.cols;
  if (any_size) {
    if (r.info.complex_or_unknown)
      fail("\nERROR! Image %s has a band of complex or unknown values\n", path.c_str());
    return r;
  }
  // The grid's coordinates are 16-bit.
  if (rows < 1 || cols < 1 || rows > 32767 || cols > 32767)
    fail(
        "\nERROR! Image %s has %ld rows and %ld columns; zelmora takes 1 to 32767 of"
        "\n  each\n",
        path.c_str(), rows, cols);
  r.rows = static_cast<int>(rows);
  r.cols = static_cast<int>(cols);
  if (r.info.complex_or_unknown)
    fail("\nERROR! Image %s has a band of complex or unknown values\n", path.c_str());
  return r;
}

// Reads the band in strips, handing each to take(cells, valid, first row,
// rows) in cells of type T, the type of the band's CellKind, with the band's
// mask (0: nodata) or null when it has none. The run ends when a block can
// not be read.
template <typename T, typename Take>
void read_strips(const std::string& path, Raster& r, Take take) {
  std::string reason;
  const gdal::StripSink sink = [&](const void* cells, const std::uint8_t* valid, int r0, int h) {
    take(static_cast<const T*>(cells), valid, r0, h);
  };
  if (!r.api.read(r.open->get(), sink, reason))
    fail("\nERROR reading file: %s\n  %s\n", path.c_str(), reason.c_str());
}

// Calls read(T{}) with the cell type the band is read in.
template <typename Read>
void by_band_type(gdal::CellKind kind, Read read) {
  switch (kind) {
    case gdal::CellKind::u8:
      read(std::uint8_t{});
      break;
    case gdal::CellKind::i8:
      read(std::int8_t{});
      break;
    case gdal::CellKind::i16:
      read(std::int16_t{});
      break;
    case gdal::CellKind::u16:
      read(std::uint16_t{});
      break;
    case gdal::CellKind::i32:
      read(std::int32_t{});
      break;
    case gdal::CellKind::f64:
      read(double{});
      break;
  }
}

// The band's nodata value, if it has one.
struct NoData {
  bool has = false;
  double value = 0.0;
  bool is_nan = false;
  bool int_match = false;  // some 32-bit integer equals the value
  std::int32_t as_int = 0;
};

NoData nodata_of(const gdal::RasterInfo& info) {
  return NoData{info.has_nodata, info.nodata, info.nodata_is_nan, info.nodata_int_match,
                info.nodata_int};
}

}  // namespace

void gdal_refuse_value(const std::string& path, const std::string& value, std::int64_t row,
                       std::int64_t col) {
  fail(
      "\nERROR! Image %s holds the value %s at row %lld, column %lld (counted from 1);"
      "\n  a cell must be the band's nodata value or an integer from -32767 to 32767"
      "\n  that is no reserved mark (-990, -999, -777, -890, -899, -888, -800, -998)\n",
      path.c_str(), value.c_str(), static_cast<long long>(row + 1),
      static_cast<long long>(col + 1));
}

bool gdal_fits_grid(long long v, int background) {
  if (v == background || v == -background) return true;
  return v >= -32767 && v <= 32767 && !is_reserved_code(static_cast<int>(v));
}

std::string gdal_shown_value(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return format_text("%.10g", v);
}

namespace {

// Beyond this share the CRS's areas at the raster's centre are too far from
// the ground's for a cell size taken from the map.
constexpr double kArealTolerance = 0.01;

// The fewest digits from six on that read back as v.
std::string shown_float(float v) {
  for (int digits = 6; digits < 9; ++digits) {
    const std::string t = format_text("%.*g", digits, static_cast<double>(v));
    if (std::strtof(t.c_str(), nullptr) == v) return t;
  }
  return format_text("%.9g", static_cast<double>(v));
}

// The cell size that the geotransform gives, or the run ends saying why it
// gives none. A conformal CRS far from its true scale (Web Mercator) gives
// cells whose areas are not the ground's: refused with the figure.
float cellsize_from(std::FILE* err, const std::string& path, const Raster& r) {
  const gdal::RasterInfo& info = r.info;
  auto refuse = [&](const std::string& why) {
    fail(
        "\nERROR! Image %s %s;"
        "\n  give the cell size in metres on the command line in place of $\n",
        path.c_str(), why.c_str());
  };
  if (!info.has_transform) refuse("has no geotransform");
  const auto& gt = info.transform;
  if (gt[2] != 0.0 || gt[4] != 0.0) refuse("has rotated cells");
  const double dx = std::fabs(gt[1]);
  const double dy = std::fabs(gt[5]);
  // A few units in the last place apart, as stored by software that
  // computed the size from the extent, are still square.
  if (!(dx > 0.0) || std::fabs(dx - dy) > 1e-9 * dx)
    refuse(format_text("has cells of %.10g by %.10g map units, which are not square", dx, dy));
  if (!info.has_srs) refuse("names no coordinate system");
  if (info.geographic) refuse("lies in a geographic coordinate system (degrees)");
  if (!info.projected && !info.local) refuse("names no projected coordinate system");
  if (info.to_metre != 1.0)
    refuse(format_text("is in a coordinate system whose unit is %s, not the metre",
                       info.has_unit_name ? info.unit_name.c_str() : "unknown"));
  if (info.projected) {
    double scale = 0.0;
    std::string why;
    if (!r.api.centre_areal_scale(r.open->get(), scale, why)) {
      std::fprintf(err,
                   "zelmora: warning: the areal scale of image %s's coordinate system could not"
                   " be computed (%s); its %.3f m cells are taken as they are\n",
                   path.c_str(), why.c_str(), dx);
    } else if (std::fabs(scale - 1.0) > kArealTolerance) {
      fail(
          "\nERROR! Image %s lies in a coordinate system whose areal scale at the"
          " raster's centre is %.4f:"
          "\n  areas would come out %+.1f%% off (its %.3f m cells are about %.3f m on the"
          " ground there);"
          "\n  reproject it to an equal-area CRS, or give the cell size in metres in"
          " place of $\n",
          path.c_str(), scale, (scale - 1.0) * 100.0, dx, dx / std::sqrt(scale));
    }
  }
  return static_cast<float>(dx);
}

// A cell size given for a raster whose geotransform tells another in metres
// is used as given, with a warning naming both. A size that is the ground's
// in a CRS far from its true scale (the advice for Web Mercator) is no
// slip.
void check_given_cellsize(const RunParams& p, std::FILE* err, const std::string& path,
                          const Raster& r) {
  const gdal::RasterInfo& info = r.info;
  if (!info.has_transform || !(info.projected || info.local) || !(info.to_metre > 0.0)) return;
  const auto& gt = info.transform;
  const double dx = std::fabs(gt[1]);
  const double dy = std::fabs(gt[5]);
  if (gt[2] != 0.0 || gt[4] != 0.0 || !(dx > 0.0) || std::fabs(dx - dy) > 1e-9 * dx) return;
  const double file = dx * info.to_metre;
  const double given = p.cellsize;
  if (!std::isfinite(file) || std::fabs(given - file) <= 1e-4 * file) return;
  double scale = 0.0;
  std::string why;
  if (info.projected && r.api.centre_areal_scale(r.open->get(), scale, why) &&
      std::fabs(scale - 1.0) > kArealTolerance &&
      std::fabs(given - file / std::sqrt(scale)) <= kArealTolerance * given)
    return;
  const std::string shown = shown_float(p.cellsize);
  std::fprintf(err,
               "zelmora: warning: the cell size given, %s, differs from the %.10g m of image %s's"
               " geotransform; the run uses %s\n",
               shown.c_str(), file, path.c_str(), shown.c_str());
}

// A category name as the reports show it, as IDRISI's are: blanks at either
// end removed, blanks and control characters inside made '_'.
std::string report_name(const std::string& text) {
  auto blank = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && blank(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && blank(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string name = text.substr(b, e - b);
  for (char& ch : name)
    if (blank(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

}  // namespace

std::string gdal_id_image_name(const std::string& in_image) {
  return id_image_name(in_image) + ".tif";
}

namespace {

// The raster's place on the earth and its driver, as its facts keep them.
void take_raster_facts(const Raster& r, FormatFacts& facts) {
  GeoReference& geo = facts.geo;
  geo = GeoReference{};
  if (r.info.has_transform) {
    geo.valid = true;
    geo.transform = r.info.transform;
  }
  geo.wkt = r.info.wkt;
  facts.gdal_driver = r.info.driver;
}

}  // namespace

void gdal_read_size(RunParams& p, const std::string& path, std::FILE* out, std::FILE* err,
                    FormatFacts& header) {
  Raster r = open_raster(path);
  p.rows = static_cast<std::int16_t>(r.rows);
  p.cols = static_cast<std::int16_t>(r.cols);
  std::fprintf(out, "\nNumber of rows, cols: %d, %d", p.rows, p.cols);
  take_raster_facts(r, header);

  if (p.cellsize == 0.0f) {
    p.cellsize = cellsize_from(err, path, r);
    std::fprintf(out, "\nCellsize from the image: %.3f", static_cast<double>(p.cellsize));
  } else {
    check_given_cellsize(p, err, path, r);
  }
}

void gdal_read_extent(RunParams& p, const std::string& path, std::FILE* err,
                      FormatFacts& header, std::int64_t& rows, std::int64_t& cols) {
  Raster r = open_raster(path, true);
  rows = r.info.rows;
  cols = r.info.cols;
  take_raster_facts(r, header);
  if (p.cellsize == 0.0f)
    p.cellsize = cellsize_from(err, path, r);
  else
    check_given_cellsize(p, err, path, r);
}

std::vector<std::string> gdal_code_names(const std::string& path) {
  Raster r = open_raster(path, true);
  std::vector<int> codes;
  for (int code = -32767; code <= 32767; ++code) codes.push_back(code);
  return r.api.class_names(r.open->get(), codes);
}

bool gdal_read_names(const std::string& path, const std::vector<std::int16_t>& patchtype,
                     std::int32_t num_classes, ClassTables& tables,
                     const std::vector<std::string>* by_code) {
  const std::size_t classes =
      std::min(patchtype.size(), static_cast<std::size_t>(std::max(num_classes, 0)));
  std::vector<int> codes(patchtype.begin(),
                         patchtype.begin() + static_cast<std::ptrdiff_t>(classes));
  std::vector<std::string> names;
  if (by_code != nullptr) {
    for (const int code : codes) {
      const long at = static_cast<long>(code) + 32767;
      names.push_back(at >= 0 && at < static_cast<long>(by_code->size())
                          ? (*by_code)[static_cast<std::size_t>(at)]
                          : std::string());
    }
  } else {
    // The names do not depend on the raster's size: a zone's names come
    // from a raster of any size.
    Raster r = open_raster(path, true);
    names = r.api.class_names(r.open->get(), codes);
  }
  std::vector<std::string> shown(names.size());
  bool any = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    shown[i] = report_name(names[i]);
    any = any || !shown[i].empty();
  }
  if (!any) return false;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (!shown[i].empty()) set_class_name(tables, static_cast<int>(i), shown[i]);
  return true;
}

void gdal_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land) {
  std::vector<Cell>& dest = land.codes;
  Raster r = open_raster(path);
  check_image_size(p, path, r.rows, r.cols);
  size_destination(p, dest);
  take_raster_facts(r, land.facts);
  const NoData nd = nodata_of(r.info);
  std::vector<bool>& mask = land.facts.gdal_nodata;
  mask.assign(nd.has || r.info.has_mask ? dest.size() : 0, false);

  CellIntake intake(p.background, land, out);
  const int b = p.background;
  const int cols = r.cols;
  Cell* const cell = dest.data();
  // Kept in locals, so that the loop keeps them in registers.
  const bool int_nodata = nd.int_match;
  const int nodata_int = nd.as_int;
  by_band_type(r.info.kind, [&](auto type) {
    using T = decltype(type);
    read_strips<T>(path, r, [&](const T* v, const std::uint8_t* valid, int r0, int h) {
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
          if ((valid != nullptr && valid[i] == 0) ||
              (nd.has && (nd.is_nan ? std::isnan(d) : d == nd.value))) {
            mask[at] = true;
            cell[at] = intake.take(-b);
            continue;
          }
          if (!(d == std::trunc(d)) || d < -32767.0 || d > 32767.0 ||
              !gdal_fits_grid(static_cast<long long>(d), b))
            gdal_refuse_value(path, gdal_shown_value(d), y(at), x(at));
          cell[at] = intake.take(static_cast<int>(d));
        }
      } else if (valid != nullptr) {
        // The cells the mask leaves out are nodata whatever they hold.
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t at = first + i;
          const int c = v[i];
          if (valid[i] == 0 || (int_nodata && c == nodata_int)) {
            mask[at] = true;
            cell[at] = intake.take(-b);
            continue;
          }
          if (!gdal_fits_grid(c, b)) gdal_refuse_value(path, format_text("%d", c), y(at), x(at));
          cell[at] = intake.take(c);
        }
      } else {
        // The cells take the raw reader's road, nodata turned into -B on the
        // way. Only a strip after which the intake has met a value out of the
        // grid's range or a reserved mark is searched for it, and only one
        // that held exterior background for the nodata cells to mark.
        const std::int64_t exterior_before = intake.exterior();
        Cell* const out = cell + first;
        // Bands of 8 or 16 bits go through in chunks, as the raw reader's
        // cells do, when -B fits the 16-bit values handed on.
        constexpr bool narrow = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t> ||
                                std::is_same_v<T, std::int16_t>;
        if (narrow && -b >= -32768 && -b <= 32767) {
          std::array<std::int16_t, 4096> wide;
          for (std::size_t i0 = 0; i0 < n; i0 += wide.size()) {
            const std::size_t m = std::min(wide.size(), n - i0);
            if (int_nodata) {
              for (std::size_t k = 0; k < m; ++k) {
                const int c = v[i0 + k];
                wide[k] = static_cast<std::int16_t>(c == nodata_int ? -b : c);
              }
            } else {
              for (std::size_t k = 0; k < m; ++k) wide[k] = static_cast<std::int16_t>(v[i0 + k]);
            }
            intake.take_all(wide.data(), out + i0, m);
          }
        } else if (int_nodata) {
          for (std::size_t i = 0; i < n; ++i) {
            const int c = v[i];
            out[i] = intake.take(c == nodata_int ? -b : c);
          }
        } else {
          for (std::size_t i = 0; i < n; ++i) out[i] = intake.take(v[i]);
        }
        if (intake.max_abs() > 32767 || intake.reserved() != 0)
          for (std::size_t i = 0; i < n; ++i)
            if (!(int_nodata && v[i] == nodata_int) && !gdal_fits_grid(v[i], b))
              gdal_refuse_value(path, format_text("%d", static_cast<int>(v[i])), y(first + i),
                                x(first + i));
        if (int_nodata && intake.exterior() != exterior_before)
          for (std::size_t i = 0; i < n; ++i)
            if (v[i] == nodata_int) mask[first + i] = true;
      }
    });
  });
  intake.finish(path);
}

void gdal_read_ids(const RunParams& p, const std::string& path, std::vector<PatchId>& ids) {
  Raster r = open_raster(path);
  check_image_size(p, path, r.rows, r.cols);
  ids.assign(static_cast<std::size_t>(r.rows) * static_cast<std::size_t>(r.cols), 0);
  const NoData nd = nodata_of(r.info);
  const int cols = r.cols;
  by_band_type(r.info.kind, [&](auto type) {
    using T = decltype(type);
    read_strips<T>(path, r, [&](const T* v, const std::uint8_t* valid, int r0, int h) {
      const std::size_t first = cell_index(cols, r0, 0);
      const std::size_t n = static_cast<std::size_t>(h) * static_cast<std::size_t>(cols);
      for (std::size_t i = 0; i < n; ++i) {
        if (valid != nullptr && valid[i] == 0) {
          ids[first + i] = 0;
          continue;
        }
        if constexpr (std::is_same_v<T, double>) {
          const double d = v[i];
          if (nd.has && (nd.is_nan ? std::isnan(d) : d == nd.value)) {
            ids[first + i] = 0;
            continue;
          }
          if (!(d == std::trunc(d)) || d < -2147483648.0 || d > 2147483647.0)
            fail("\nERROR! ID image %s holds the value %s at row %zu, column %zu\n", path.c_str(),
                 gdal_shown_value(d).c_str(), (first + i) / static_cast<std::size_t>(cols) + 1,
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

void gdal_write_ids(const IdImageTarget& t, const std::string& path,
                    const std::vector<PatchId>& ids) {
  const gdal::Api& api = gdal_api();
  // The module fills the tiles on the run's threads.
  const Executor& executor = t.executor != nullptr ? *t.executor : one_thread();
  gdal::Lanes lanes;
  lanes.threads = executor.threads();
  lanes.run = [&executor](std::size_t blocks, int n, const std::function<void(std::size_t)>& fn) {
    executor.for_blocks(blocks, n, fn);
  };
  std::string reason;
  switch (api.write_ids(output_name(t.outputs, path), t.params.rows, t.params.cols, ids,
                        t.facts.gdal_nodata, t.facts.geo, lanes, reason)) {
    case gdal::WriteStatus::ok:
      return;
    case gdal::WriteStatus::no_driver:
      fail("\nERROR! This GDAL has no GeoTIFF driver to write %s\n", path.c_str());
    case gdal::WriteStatus::not_created:
      fail("\nERROR! Can not open file: %s\n", path.c_str());
    case gdal::WriteStatus::failed:
      break;
  }
  fail("\nERROR! Can not write file: %s\n  %s\n", path.c_str(), reason.c_str());
}

}  // namespace zelmora
