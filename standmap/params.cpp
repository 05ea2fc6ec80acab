/*
 * Reads the run's parameters, echoes them and checks the sizes. read_params stops at the first
 * field it cannot read, so an echo appears only for a complete stream. The sizes are not judged
 * while reading but in pixel_count, which the run calls after the echo, so a refused size still
 * shows up in it.
 */
#include <limits>
#include <string>

#include "standmap/standmap.h"

namespace standmap {

const char kStreamFields[] =
    "basedataFile landscapeFile standDataFile rows cols maxStandID internalBackground "
    "externalBackground";

Params read_params(console::ParamStream& in) {
  Params p;
  int field = 0;
  // The counter rises before the result is tested, so fields are numbered from 1: a stream that
  // ends after seven fields reports field 8.
  auto next = [&field](bool read, const char* name) {
    ++field;
    if (!read)
      throw Fatal{Status::stream_ended_early, "parameter stream: field " + std::to_string(field) +
                                                  " (" + name + ") missing or not a number"};
  };
  next(in.word(p.basedata_file), "basedata file");
  next(in.word(p.landscape_file), "landscape file");
  next(in.word(p.stand_file), "stand data file");
  // Read in 64 bits so that an oversized value arrives whole and pixel_count can name it when
  // refusing it.
  next(in.i64(p.rows), "rows");
  next(in.i64(p.cols), "columns");
  next(in.i64(p.max_stand_id), "maximum expected stand ID");
  next(in.i16(p.internal_bg), "internal background value");
  next(in.i16(p.external_bg), "external background value");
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
  // Each side is compared with this limit before the product is formed, so the 64-bit product
  // stays below 2^62 and cannot overflow. 65536 x 65536 passes the side tests and is refused by
  // its product, 4294967296.
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  // The counts are 32-bit, so the raster's pixels must be one too.
  if (p.max_stand_id < 0 || p.max_stand_id > most || p.rows < 0 || p.cols < 0 || p.rows > most ||
      p.cols > most || p.rows * p.cols > most)
    throw Fatal{Status::bad_dimensions,
                "invalid size " + std::to_string(p.rows) + " x " + std::to_string(p.cols) +
                    " or maximum stand ID " + std::to_string(p.max_stand_id) +
                    ": the maximum must lie in 0 .. 2147483647, rows and columns "
                    "must not be below 0 and their product at most 2147483647"};
  return static_cast<std::size_t>(p.rows * p.cols);
}

}  // namespace standmap
