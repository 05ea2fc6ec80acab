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

void read_image_size(RunState& run) {
  switch (run.params.data_type) {
    case ImageFormat::svf:
      svf_read_size(run);
      break;
    case ImageFormat::erdas:
      erdas_read_size(run);
      break;
    case ImageFormat::idrisi:
      idrisi_read_size(run);
      break;
    case ImageFormat::gdal:
      gdal_read_size(run, run.params.in_image);
      break;
    case ImageFormat::ascii:
    case ImageFormat::raw8:
    case ImageFormat::raw16:
      break;  // sized by the caller
  }
  check_image_holds(run);
}

void check_image_holds(RunState& run) {
  const RunParams& p = run.params;
  // An image without cells is refused with its size by the caller.
  if (p.data_type == ImageFormat::gdal || declared_cells(run) == 0) return;
  warn_if_tiff_image(run, p.data_type == ImageFormat::idrisi ? p.in_image + ".img" : p.in_image);
  // The grids of a landscape this small take a few megabytes: it is read as
  // always, and its reader says what is wrong with the file in its place.
  if (declared_cells(run) <= kGridReadAsAlways) return;
  switch (p.data_type) {
    case ImageFormat::svf:
      svf_check_holds(run);
      break;
    case ImageFormat::ascii:
      check_ascii_holds(run, p.in_image);
      break;
    case ImageFormat::raw8:
      check_raw_holds(run, p.in_image, 1);
      break;
    case ImageFormat::raw16:
      check_raw_holds(run, p.in_image, 2);
      break;
    case ImageFormat::erdas:
      erdas_check_holds(run);
      break;
    case ImageFormat::idrisi:
      idrisi_check_holds(run);
      break;
    case ImageFormat::gdal:
      break;
  }
}

void read_image(RunState& run, const std::string& path, Landscape& dest) {
  // The landscape was looked at when its size was read.
  if (path != run.params.in_image)
    warn_if_tiff_image(run, run.params.data_type == ImageFormat::idrisi ? path + ".img" : path);
  switch (run.params.data_type) {
    case ImageFormat::svf:
      svf_read(run, path, dest);
      break;
    case ImageFormat::ascii:
      read_ascii(run, path, dest);
      break;
    case ImageFormat::raw8:
      read_raw(run, path, 1, dest);
      break;
    case ImageFormat::raw16:
      read_raw(run, path, 2, dest);
      break;
    case ImageFormat::erdas:
      erdas_read(run, path, dest);
      break;
    case ImageFormat::idrisi:
      idrisi_read(run, path, dest);
      break;
    case ImageFormat::gdal:
      gdal_read(run, path, dest);
      break;
    default:
      fail("\n\nERROR! Unsupported data type!\n\n");
  }
}

Landscape read_landscape(RunState& run, const std::string& path, std::vector<Cell> codes) {
  Landscape land;
  land.rows = run.params.rows;
  land.cols = run.params.cols;
  land.codes = std::move(codes);
  const std::size_t n = cell_index(land.cols, land.rows, 0);
  if (land.codes.size() != n) land.codes.assign(n, 0);
  read_image(run, path, land);
  return land;
}

void load_grid(RunState& run) {
  // The marks first, as always: a landscape whose marks find no memory is
  // refused before it is read.
  const std::size_t n = cell_index(run.params.cols, run.params.rows, 0);
  allocate_or_fail("\nERROR! Can not allocate space for image copy\n",
                   [&] { run.grid.marks.assign(n, UNMARKED); });
  Landscape land = read_landscape(run, run.params.in_image, std::move(run.grid.image));
  run.params.has_border = land.has_border;
  take_landscape(run.grid, std::move(land));
}

}  // namespace zelmora
