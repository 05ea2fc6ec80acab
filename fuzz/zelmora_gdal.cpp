// The GDAL input (data_type 7): any bytes GDAL may take for a raster, read
// through the block reader and the cell intake rule. Byte 0 gives the cell
// size: 0 (taken from the file's geotransform, which must then be square,
// unrotated and in metres) or one given; the file is the bytes after it.
#include "fuzz/zelmora_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const float cellsizes[] = {0.0f, 1.0f, 30.0f, 1e-30f, 3e38f, 0.25f, 0.0f, 0.0f};
  const std::string path = fuzz::scratch("land.tif");
  fuzz::write_file(path, fuzz::bytes_of(data + 1, size - 1));
  fuzz::QuietRun q;
  q.run.params.in_image = path;
  q.run.params.data_type = zelmora::ImageFormat::gdal;
  q.run.params.cellsize = cellsizes[data[0] & 7];
  try {
    fuzz::load_landscape(q.run);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
