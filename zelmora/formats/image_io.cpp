/*
 * Dispatches on run.params.data_type to the reader of one image format, first for the size and
 * then for the cells. No state is kept here; results land in run and dest.
 */
#include "zelmora/formats/image_io.h"

#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/erdas.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/svf.h"

namespace zelmora {

// The switch has no default, so a value outside the listed formats passes through here and is
// refused by read_image.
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
}

// Both raw formats share read_raw and differ in the 1 or 2 bytes a cell. An unknown format throws
// Fatal, so the caller never goes on with an unfilled dest.
void read_image(RunState& run, const std::string& path, std::vector<Cell>& dest) {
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
      std::fprintf(run.out, "\n\nERROR! Unsupported data type!\n\n");
      throw Fatal{};
  }
}

}  // namespace zelmora
