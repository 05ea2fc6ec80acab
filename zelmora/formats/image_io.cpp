#include "zelmora/formats/image_io.h"

#include <utility>

#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/erdas.h"
#include "zelmora/formats/file_io.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/svf.h"
#include "zelmora/support/allocate.h"

namespace zelmora {

namespace {
constexpr std::int64_t kGridReadAsAlways = std::int64_t{1} << 20;
}

FormatFacts read_image_size(RunParams& p, std::FILE* out, std::FILE* err) {
  FormatFacts header;
  switch (p.data_type) {
    case ImageFormat::svf:
      svf_read_size(p, out);
      break;
    case ImageFormat::erdas:
      erdas_read_size(p, out, header);
      break;
    case ImageFormat::idrisi:
      idrisi_read_size(p);
      break;
    case ImageFormat::gdal:
      gdal_read_size(p, p.in_image, out, err, header);
      break;
    case ImageFormat::ascii:
    case ImageFormat::raw8:
    case ImageFormat::raw16:
      break;  // sized by the caller
  }
  check_image_holds(p, header, out);
  return header;
}

void check_image_holds(const RunParams& p, const FormatFacts& header, std::FILE* out) {
  // An image without cells is refused with its size by the caller.
  if (p.data_type == ImageFormat::gdal || declared_cells(p) == 0) return;
  warn_if_tiff_image(p, p.data_type == ImageFormat::idrisi ? p.in_image + ".img" : p.in_image);
  // The grids of a landscape this small take a few megabytes: it is read as
  // always, and its reader says what is wrong with the file in its place.
  if (declared_cells(p) <= kGridReadAsAlways) return;
  switch (p.data_type) {
    case ImageFormat::svf:
      svf_check_holds(p, out);
      break;
    case ImageFormat::ascii:
      check_ascii_holds(p, p.in_image);
      break;
    case ImageFormat::raw8:
      check_raw_holds(p, p.in_image, 1);
      break;
    case ImageFormat::raw16:
      check_raw_holds(p, p.in_image, 2);
      break;
    case ImageFormat::erdas:
      erdas_check_holds(p, header);
      break;
    case ImageFormat::idrisi:
      idrisi_check_holds(p);
      break;
    case ImageFormat::gdal:
      break;
  }
}

void read_image(const RunParams& p, const std::string& path, std::FILE* out, Landscape& dest) {
  // The landscape was looked at when its size was read.
  if (path != p.in_image)
    warn_if_tiff_image(p, p.data_type == ImageFormat::idrisi ? path + ".img" : path);
  switch (p.data_type) {
    case ImageFormat::svf:
      svf_read(p, path, out, dest);
      break;
    case ImageFormat::ascii:
      read_ascii(p, path, out, dest);
      break;
    case ImageFormat::raw8:
      read_raw(p, path, 1, out, dest);
      break;
    case ImageFormat::raw16:
      read_raw(p, path, 2, out, dest);
      break;
    case ImageFormat::erdas:
      erdas_read(p, path, out, dest);
      break;
    case ImageFormat::idrisi:
      idrisi_read(p, path, out, dest);
      break;
    case ImageFormat::gdal:
      gdal_read(p, path, out, dest);
      break;
    default:
      fail("\n\nERROR! Unsupported data type!\n\n");
  }
}

Landscape read_landscape(const RunParams& p, const std::string& path, std::FILE* out,
                         std::vector<Cell> codes) {
  Landscape land;
  land.rows = p.rows;
  land.cols = p.cols;
  land.codes = std::move(codes);
  const std::size_t n = cell_index(land.cols, land.rows, 0);
  if (land.codes.size() != n) land.codes.assign(n, 0);
  read_image(p, path, out, land);
  return land;
}

void load_grid(Grid& grid, RunParams& p, std::FILE* out) {
  // The marks first, as always: a landscape whose marks find no memory is
  // refused before it is read.
  const std::size_t n = cell_index(p.cols, p.rows, 0);
  allocate_or_fail("\nERROR! Can not allocate space for image copy\n",
                   [&] { grid.marks.assign(n, UNMARKED); });
  Landscape land = read_landscape(p, p.in_image, out, std::move(grid.image));
  p.has_border = land.has_border;
  take_landscape(grid, std::move(land));
}

}  // namespace zelmora
