#include "zelmora/formats/image_io.h"

#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/erdas.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/svf.h"

namespace zelmora {

void read_image_size(RunState& run) {
  switch (run.params.data_type) {
    case 1:
      svf_read_size(run);
      break;
    case 5:
      erdas_read_size(run);
      break;
    case 6:
      idrisi_read_size(run);
      break;
    case 7:
      gdal_read_size(run, run.params.in_image);
      break;
    default:
      break;
  }
}

void read_image(RunState& run, const std::string& path, std::vector<Cell>& dest) {
  switch (run.params.data_type) {
    case 1:
      svf_read(run, path, dest);
      break;
    case 2:
      read_ascii(run, path, dest);
      break;
    case 3:
      read_raw(run, path, 1, dest);
      break;
    case 4:
      read_raw(run, path, 2, dest);
      break;
    case 5:
      erdas_read(run, path, dest);
      break;
    case 6:
      idrisi_read(run, path, dest);
      break;
    case 7:
      gdal_read(run, path, dest);
      break;
    default:
      std::fprintf(run.out, "\n\nERROR! Unsupported data type!\n\n");
      throw Fatal{};
  }
}

}  // namespace zelmora
