// mappaint's parameter stream after the two file names: size, class count,
// background codes, pixel size and the colour lines.
#include "fuzz/tool_files.h"
#include "paint/fatal.h"
#include "paint/mappaint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string rest(fuzz::bytes_of(data, size));
  if (fuzz::too_many_cells(rest, fuzz::kMaxPictureCells)) return 0;
  static const std::string land = fuzz::fixed_raster("land8.raw", 4096, 12);
  fuzz::TextStream in(land + " " + fuzz::scratch("map.ppm") + " " + rest);
  try {
    paint::mappaint(in.get(), fuzz::sink());
  } catch (const paint::Fatal&) {
  }
  return 0;
}
