// rastpaint's palette file: magic word, length, height, maximum and the
// colour triples, for a fixed 16-bit raster.
#include "fuzz/tool_files.h"
#include "paint/fatal.h"
#include "paint/rastpaint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string raster = fuzz::fixed_raster("raster16.raw", 2 * 16 * 16, 256);
  const std::string palette = fuzz::scratch("palette.ppm");
  fuzz::write_file(palette, fuzz::bytes_of(data, size));
  const std::string picture = fuzz::scratch("raster.ppm");
  const char* const argv[] = {"rastpaint16",   raster.c_str(), picture.c_str(),
                              palette.c_str(), "16",           "16"};
  try {
    paint::rastpaint(6, argv, 2);
  } catch (const paint::Fatal&) {
  }
  return 0;
}
