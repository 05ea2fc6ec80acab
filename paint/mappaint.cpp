#include "paint/mappaint.h"

#include <cstring>
#include <string>

#include "common/param_stream.h"
#include "common/raw_raster.h"
#include "paint/fatal.h"
#include "paint/picture.h"
#include "paint/steps.h"
#include "paint/stream.h"

namespace paint {

namespace {

namespace st = mappaint_status;

}  // namespace

LandscapePainter::LandscapePainter(const ClassColours& table, int pixel_bits)
    : pixel_bits_(pixel_bits), by_bits_(pixel_bits == 8 ? 256 : 65536) {
  for (std::size_t bits = 0; bits < by_bits_.size(); ++bits)
    by_bits_[bits] = packed(table.colour_of(pixel_bits == 8 ? static_cast<std::int8_t>(bits)
                                                            : static_cast<std::int16_t>(bits)));
}

void LandscapePainter::paint(const std::uint8_t* pixels, std::size_t cells,
                             std::uint8_t* rgb) const {
  const std::uint32_t* colours = by_bits_.data();
  if (pixel_bits_ == 8)
    paint_packed(cells, rgb, [&](std::size_t i) { return colours[pixels[i]]; });
  else
    paint_packed(cells, rgb, [&](std::size_t i) {
      return colours[console::load_le<std::uint16_t>(pixels + 2 * i)];
    });
}

void paint_landscape(const ClassColours& table, int pixel_bits, const std::uint8_t* pixels,
                     std::size_t cells, std::uint8_t* rgb) {
  LandscapePainter(table, pixel_bits).paint(pixels, cells, rgb);
}

void mappaint(std::FILE* in_file, std::FILE* out) {
  console::ParamStream in(in_file);
  ClassColours table;

  std::string landscape_path, ppm_path;
  std::int64_t rows64, cols64;
  std::uint16_t class_count;
  std::int16_t external_code;
  std::int32_t pixel_bits;
  need_field(in.word(landscape_path) && in.word(ppm_path) && in.i64(rows64) && in.i64(cols64) &&
                 in.u16(class_count) && in.i16(table.internal_code) && in.i16(external_code) &&
                 in.i32(pixel_bits),
             st::bad_stream);
  const long rows = static_cast<long>(rows64), cols = static_cast<long>(cols64);

  std::fprintf(out, "Landscape file: %s\n", landscape_path.c_str());
  std::fprintf(out, "Ppm file: %s\n", ppm_path.c_str());
  std::fprintf(out, "Number of rows: %ld\n", rows);
  std::fprintf(out, "Number of columns: %ld\n", cols);
  std::fprintf(out, "Number of classes: %hu\n", class_count);
  std::fprintf(out, "Pixel value for internal background: %hd\n", table.internal_code);
  std::fprintf(out, "Pixel value for external background: %hd\n", external_code);
  std::fprintf(out, "Pixel size: %d (bits)\n", pixel_bits);
  std::fprintf(out, "---------------\n");
  std::fflush(out);

  if (pixel_bits != 8 && pixel_bits != 16) throw Fatal{st::bad_pixel_size};

  try {
    table.colours.assign(std::size_t{class_count} + 1, console::Rgb{});
  } catch (const std::bad_alloc&) {
    throw Fatal{st::no_colour_memory};
  }
  for (std::size_t i = 1; i <= class_count; ++i) {
    std::uint16_t value;
    need_field(in.u16(value), st::bad_stream);
    ColourInts c = read_colour(in, st::bad_stream);
    if (value > max_class_value) {
      std::fprintf(out, "Error: Class value too large: %hu\n", value);
      std::fflush(out);
      throw Fatal{st::class_too_large};
    }
    table.lookup[value] = static_cast<std::int32_t>(i);
    std::fprintf(out, "Colour for class %2hu:  %3d  %3d  %3d\n", value, c.r, c.g, c.b);
    std::fflush(out);
    table.colours[i] = c.low_bytes();
  }
  ColourInts internal = read_colour(in, st::bad_stream);
  std::fprintf(out, "Colour values for internal background:  %3d  %3d  %3d\n", internal.r,
               internal.g, internal.b);
  std::fflush(out);
  ColourInts external = read_colour(in, st::bad_stream);
  std::fprintf(out, "Colour values for external background:  %3d  %3d  %3d\n", external.r,
               external.g, external.b);
  std::fflush(out);
  table.internal = internal.low_bytes();
  table.external = external.low_bytes();

  const auto pixel_bytes = static_cast<std::size_t>(pixel_bits / 8);
  const LandscapePainter painter(table, pixel_bits);
  const auto bytes = buffer_size(rows, cols, pixel_bytes);
  if (!bytes) throw Fatal{st::no_pixel_memory};
  // The whole-picture design's buffers are probed (not touched) in its
  // order, so every failure keeps its status and comes before the PPM.
  const Buffers buffers = probe_buffers(*bytes, rows, cols);
  if (buffers == Buffers::no_raster_memory) throw Fatal{st::no_pixel_memory};
  RasterFile file;
  if (!file.open(landscape_path)) throw Fatal{st::cannot_open_landscape};
  if (!file.regular()) {
    // A pipe or device tells its length only by being read: read it whole.
    std::vector<std::uint8_t> pixels =
        read_raster(landscape_path, rows, cols, pixel_bytes,
                    {st::no_pixel_memory, st::cannot_open_landscape, st::landscape_too_short});
    Picture picture;
    if (!picture.allocate(rows, cols)) throw Fatal{st::no_output_memory};
    painter.paint(pixels.data(), picture.cells(), picture.rgb());
    pixels = {};
    std::fflush(out);
    write_picture(picture, ppm_path, '\r', st::cannot_create_ppm, st::ppm_write_failed);
    return;
  }
  if (file.size() < *bytes) throw Fatal{st::landscape_too_short};
  if (buffers == Buffers::no_picture_memory) throw Fatal{st::no_output_memory};

  std::fflush(out);
  stream_picture(file, pixel_bytes, false, rows, cols, ppm_path, '\r',
                 {st::cannot_create_ppm, st::ppm_write_failed, st::landscape_too_short},
                 [&](const std::uint8_t* block, std::size_t, std::size_t count, std::uint8_t* rgb) {
                   painter.paint(block, count, rgb);
                 });
}

}  // namespace paint
