#include <limits>

#include "standmap/standmap.h"

namespace standmap {

Params read_params(console::ParamStream& in) {
  Params p;
  bool ok = in.word(p.basedata_file) && in.word(p.landscape_file) && in.word(p.stand_file) &&
            in.i64(p.rows) && in.i64(p.cols) && in.i64(p.max_stand_id) && in.i16(p.internal_bg) &&
            in.i16(p.external_bg);
  if (!ok) throw Fatal{stream_ended_early};
  return p;
}

void print_echo(std::FILE* out, const Params& p) {
  std::fprintf(out, "---------------\n");
  std::fprintf(out, "Basedata file:  %s\n", p.basedata_file.c_str());
  std::fprintf(out, "Landscape file: %s\n", p.landscape_file.c_str());
  std::fprintf(out, "Number of rows: %ld\n", static_cast<long>(p.rows));
  std::fprintf(out, "Number of cols: %ld\n", static_cast<long>(p.cols));
  std::fprintf(out, "Maximum expected stand ID: %ld\n", static_cast<long>(p.max_stand_id));
  std::fprintf(out, "Pixel value for internal background: %hd\n", p.internal_bg);
  std::fprintf(out, "Pixel value for external background: %hd\n", p.external_bg);
  std::fflush(out);
}

std::size_t pixel_count(const Params& p) {
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  // The counts are 32-bit, so the raster's pixels must be one too.
  if (p.max_stand_id < 0 || p.max_stand_id > most || p.rows < 0 || p.cols < 0 || p.rows > most ||
      p.cols > most || p.rows * p.cols > most)
    throw Fatal{bad_dimensions};
  return static_cast<std::size_t>(p.rows * p.cols);
}

}  // namespace standmap
