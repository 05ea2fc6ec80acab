/*
 * Opens a raster through the GDAL module, checks that it can be used, and hands out its rows as
 * grid codes in bands, top to bottom. A read picks the cell type from the band's kind, and a
 * callback turns each strip of raw values into codes in the caller's band through one shared cell
 * intake. That intake and the next-row position last for the whole raster, so bands must follow
 * one another without gaps, and the intake is closed once, after the last of them.
 */
#include "zelmora/bands/gdal_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/gdal_loader.h"
#include "zelmora/support/fatal.h"
#include "zelmora/support/format_text.h"

namespace zelmora {
namespace {

// Calls read(T{}) with the cell type the band is read in.
template <typename Read>
void by_band_type(gdal::CellKind kind, Read read) {
  // The zero passed is only a tag: the callback uses its type, not its value.
  switch (kind) {
    case gdal::CellKind::u8:
      return read(std::uint8_t{});
    case gdal::CellKind::i8:
      return read(std::int8_t{});
    case gdal::CellKind::i16:
      return read(std::int16_t{});
    case gdal::CellKind::u16:
      return read(std::uint16_t{});
    case gdal::CellKind::i32:
      return read(std::int32_t{});
    case gdal::CellKind::f64:
      return read(double{});
  }
}

}  // namespace

GdalBands::GdalBands(const std::string& path, int background, std::FILE* out)
    : path_(path), background_(background), api_(gdal_api()) {
  std::string reason;
  raster_ = api_.open(path, reason);
  if (raster_ == nullptr)
    fail("\nERROR opening image file: %s\n  %s\n", path.c_str(), reason.c_str());
  info_ = api_.describe(raster_);
  // The raster is closed by hand before failing here and below, since a constructor that does not
  // complete never runs its destructor.
  if (info_.bands != 1 && !info_.alpha) {
    api_.close(raster_);
    fail(
        "\nERROR! Image %s has %d bands; zelmora reads single-band rasters only"
        "\n  (gdal_translate -b N picks one)\n",
        path.c_str(), info_.bands);
  }
  if (info_.complex_or_unknown || info_.rows < 1 || info_.cols < 1) {
    api_.close(raster_);
    fail("\nERROR! Image %s has a band of complex or unknown values\n", path.c_str());
  }
  intake_ = std::make_unique<CellIntake>(background, findings_, out);
}

GdalBands::~GdalBands() { api_.close(raster_); }

void GdalBands::read(std::int64_t first, std::int64_t count, std::vector<Cell>& band) {
  const auto cols = static_cast<std::size_t>(info_.cols);
  band.resize(static_cast<std::size_t>(count) * cols);
  // An empty band passes before the order check and leaves the position as it was.
  if (count == 0) return;
  // The bands come in order, so that the intake takes the cells in file
  // order, as a whole read does.
  if (first != next_ || finished_)
    fail("\nERROR reading rows %lld to %lld of image %s: rows out of order\n",
         static_cast<long long>(first + 1), static_cast<long long>(first + count), path_.c_str());
  const int b = background_;
  CellIntake& intake = *intake_;
  const gdal::RasterInfo& info = info_;
  Cell* const dest = band.data();
  std::string reason;
  bool read_ok = true;
  by_band_type(info.kind, [&](auto type) {
    using T = decltype(type);
    const gdal::RowsSink sink = [&](const void* raw, const std::uint8_t* valid, std::int64_t r0,
                                    std::int64_t h) {
      const T* v = static_cast<const T*>(raw);
      // Strip rows count from the top of the raster, so the band's first row is taken off: with
      // first 100, r0 103 and 50 columns, the strip starts at cell 150.
      Cell* out = dest + static_cast<std::size_t>(r0 - first) * cols;
      const std::size_t n = static_cast<std::size_t>(h) * cols;
      auto refuse = [&](std::size_t i, const std::string& shown) {
        gdal_refuse_value(path_, shown, r0 + static_cast<std::int64_t>(i / cols),
                          static_cast<std::int64_t>(i % cols));
      };
      // Bands of 8 or 16 bits without a mask go through the intake in
      // chunks, nodata turned into -B on the way, as the whole read takes
      // them; a strip after which the intake has met a value out of the
      // grid's range or a reserved mark is searched for it.
      constexpr bool narrow = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t> ||
                              std::is_same_v<T, std::int16_t>;
      // Unsigned 16-bit bands go cell by cell below, as values above 32767 would not fit the
      // 16-bit buffer; nor would a -B outside that range.
      if (narrow && valid == nullptr && -b >= -32768 && -b <= 32767) {
        const bool int_nodata = info.nodata_int_match;
        const int nodata_int = info.nodata_int;
        std::array<std::int16_t, 4096> wide;
        // 10000 cells go in chunks of 4096, 4096 and 1808.
        for (std::size_t i0 = 0; i0 < n; i0 += wide.size()) {
          const std::size_t m = std::min(wide.size(), n - i0);
          for (std::size_t k = 0; k < m; ++k) {
            const int c = v[i0 + k];
            wide[k] = static_cast<std::int16_t>(int_nodata && c == nodata_int ? -b : c);
          }
          intake.take_all(wide.data(), out + i0, m);
        }
        if (intake.max_abs() > 32767 || intake.reserved() != 0)
          for (std::size_t i = 0; i < n; ++i) {
            const int c = v[i];
            // Nodata cells are passed over because the intake was given -B in their place.
            if (!(int_nodata && c == nodata_int) && !gdal_fits_grid(c, b))
              refuse(i, format_text("%d", c));
          }
        return;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, double>) {
          const double d = v[i];
          // A NaN nodata value needs its own test, since NaN equals nothing, itself included.
          if ((valid != nullptr && valid[i] == 0) ||
              (info.has_nodata && (info.nodata_is_nan ? std::isnan(d) : d == info.nodata))) {
            out[i] = intake.take(-b);
            continue;
          }
          // The first test refuses fractions and NaN; infinities pass it and fall to the range
          // tests. These must come before the cast, which is undefined for a double too large for
          // the integer.
          if (!(d == std::trunc(d)) || d < -32767.0 || d > 32767.0 ||
              !gdal_fits_grid(static_cast<long long>(d), b))
            refuse(i, gdal_shown_value(d));
          out[i] = intake.take(static_cast<int>(d));
        } else {
          const int c = v[i];
          if ((valid != nullptr && valid[i] == 0) ||
              (info.nodata_int_match && c == info.nodata_int)) {
            out[i] = intake.take(-b);
            continue;
          }
          if (!gdal_fits_grid(c, b)) refuse(i, format_text("%d", c));
          out[i] = intake.take(c);
        }
      }
    };
    read_ok = api_.read_rows(raster_, first, count, sink, reason);
  });
  if (!read_ok)
    fail("\nERROR reading rows %lld to %lld of image %s: %s\n", static_cast<long long>(first + 1),
         static_cast<long long>(first + count), path_.c_str(), reason.c_str());
  // Moved on only once the whole band has been read.
  next_ = first + count;
}

// The returned function holds this object's address, so the object must outlive it; band_rows must
// be positive, as a count of 0 is taken for the end.
BandSource GdalBands::source(std::int64_t band_rows) {
  return [this, band_rows](std::vector<Cell>& band) -> std::int64_t {
    // Ten rows in bands of 4 come as 4, 4 and 2, then 0.
    const std::int64_t count = std::min(band_rows, rows() - next_);
    if (count <= 0) {
      finish();
      band.clear();
      return 0;
    }
    read(next_, count, band);
    return count;
  };
}

void GdalBands::finish() {
  // A second call does nothing, so a caller may finish by hand after a source already has.
  if (finished_) return;
  finished_ = true;
  intake_->finish(path_);
}

}  // namespace zelmora
