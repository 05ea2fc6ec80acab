// The parameter stream of costpaint, flowpaint or bridgepaint (chosen when
// built) after the two file names: size, classes, class width, backgrounds
// and the colour lines.
#include "fuzz/tool_files.h"
#include "paint/bridgepaint.h"
#include "paint/costpaint.h"
#include "paint/fatal.h"
#include "paint/flowpaint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string rest(fuzz::bytes_of(data, size));
  if (fuzz::too_many_cells(rest, fuzz::kMaxPictureCells)) return 0;
  // Float cells: byte values 0..63 make small, subnormal and ordinary floats.
  static const std::string surface = fuzz::fixed_raster("surface.f32", 4096, 64);
  fuzz::TextStream in(surface + " " + fuzz::scratch("surface.ppm") + " " + rest);
  try {
    paint::SURFACE_PROGRAM(in.get(), fuzz::sink());
  } catch (const paint::Fatal&) {
  }
  return 0;
}
