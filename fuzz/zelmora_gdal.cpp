// The GDAL input (data_type 7): any bytes GDAL may take for a raster, read
// through the block reader and the cell intake rule.
#include "fuzz/zelmora_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch("land.tif");
  fuzz::write_file(path, fuzz::bytes_of(data, size));
  fuzz::QuietRun q;
  q.run.params.in_image = path;
  q.run.params.data_type = zelmora::ImageFormat::gdal;
  try {
    fuzz::load_landscape(q.run);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
