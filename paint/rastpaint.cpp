#include "paint/rastpaint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/allocate.h"
#include "common/lenient.h"
#include "common/param_stream.h"
#include "common/raw_raster.h"
#include "common/tiff_signature.h"
#include "paint/fatal.h"
#include "paint/picture.h"
#include "paint/steps.h"
#include "paint/stream.h"

namespace paint {

namespace {

using st = RasterStatus;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The palette file: magic word, width N, height, maximum value (the three
// last ignored but for N), then at least N triples.
std::vector<console::Rgb> read_palette(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file)
    fail(st::cannot_open_palette, "cannot open the palette " + path + ": " + std::strerror(errno));
  console::ParamStream in(file.get());
  std::string magic;
  std::int32_t length, height, max_value;
  const bool header = in.word(magic) && in.i32(length) && in.i32(height) && in.i32(max_value);
  if (std::ferror(file.get()))
    fail(st::read_error, "cannot read the palette " + path + ": " + std::strerror(errno));
  if (!header)
    fail(st::bad_palette, "palette " + path + ": no valid header (magic, width, height, maximum)");
  if (length <= 0)
    fail(st::bad_palette,
         "palette " + path + ": length " + std::to_string(length) + ": must be 1 or more");
  std::vector<console::Rgb> palette;
  // Grown as triples arrive, so a length the file does not back costs no memory.
  const bool held = console::allocated([&] {
    palette.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), 1 << 16));
    for (std::int32_t i = 0; i < length; ++i)
      palette.push_back(
          read_colour(in, st::bad_palette, "colour " + std::to_string(i), "palette " + path)
              .low_bytes());
  });
  if (!held) fail(st::no_memory, "no memory for the palette " + path);

  return palette;
}

// Whether the text holds a number where the lenient reading looks for one:
// white space, a sign, then at least one digit.
bool has_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+' || *text == '-') ++text;
  return *text >= '0' && *text <= '9';
}

}  // namespace

RasterPainter::RasterPainter(const std::vector<console::Rgb>& palette, int pixel_bytes)
    : pixel_bytes_(pixel_bytes), mod_(static_cast<std::uint32_t>(palette.size())) {
  for (const console::Rgb& c : palette) palette_.push_back(packed(c));
  if (pixel_bytes != 2) return;
  const auto n = static_cast<std::uint32_t>(palette.size());
  by_value_.resize(65536);
  for (std::uint32_t v = 0; v < 65536; ++v) by_value_[v] = palette_[v % n];
}

void RasterPainter::paint(const std::uint8_t* pixels, std::size_t cells, std::uint8_t* rgb) const {
  if (pixel_bytes_ == 2) {
    const std::uint32_t* colours = by_value_.data();
    paint_packed(cells, rgb, [&](std::size_t i) {
      return colours[console::load_le<std::uint16_t>(pixels + 2 * i)];
    });
    return;
  }
  const std::uint32_t* colours = palette_.data();
  paint_packed(cells, rgb, [&](std::size_t i) {
    return colours[mod_.of(console::load_le<std::uint32_t>(pixels + 4 * i))];
  });
}

void paint_raster(const std::vector<console::Rgb>& palette, int pixel_bytes,
                  const std::uint8_t* pixels, std::size_t cells, std::uint8_t* rgb) {
  RasterPainter(palette, pixel_bytes).paint(pixels, cells, rgb);
}

std::string rastpaint_usage(const char* program) {
  return std::string("usage: ") + program +
         " RASTER PICTURE PALETTE ROWS COLUMNS\n"
         "Colours an unsigned integer raster by value modulo the palette length (the first\n"
         "row of a plain PPM file); the picture is PNG when its name ends in .png, PPM\n"
         "otherwise.\n";
}

void rastpaint(int argc, const char* const* argv, int pixel_bytes) {
  const char* program = pixel_bytes == 2 ? "rastpaint16" : "rastpaint32";
  if (argc != 6)
    fail(st::bad_arguments, "5 arguments wanted, " + std::to_string(argc - 1) + " given; " +
                                program + " --help tells them");
  const std::string raster_path = argv[1], ppm_path = argv[2], palette_path = argv[3];
  // Rows and columns are read leniently (leading digits), but a text with no
  // number at all, or a count of 0 or below, makes no picture.
  const auto size_of = [&](const char* text, const char* name) {
    const std::int64_t v = console::lenient_integer(text);
    if (v == 0 && !has_number(text))
      fail(st::bad_size, std::string(name) + " \"" + text + "\": no number");
    return static_cast<long>(v);
  };
  const long rows = size_of(argv[4], "rows");
  const long cols = size_of(argv[5], "columns");
  refuse_bad_size(rows, cols, ppm_path, st::bad_size);
  refuse_input_as_output(palette_path, ppm_path, st::input_is_output);

  const std::vector<console::Rgb> palette = read_palette(palette_path);

  // The picture file is created only once every other step has succeeded,
  // so a missing or short raster leaves an earlier picture of the same name
  // intact. The buffers a pipe's raster needs (the raster whole, then the
  // picture whole) are probed, not touched, for every input, so a size
  // beyond memory fails with the same status whatever the input is.
  const RasterPainter painter(palette, pixel_bytes);
  const auto bytes_per_pixel = static_cast<std::size_t>(pixel_bytes);
  const auto bytes = buffer_size(rows, cols, bytes_per_pixel);
  const std::string size_text = std::to_string(rows) + " x " + std::to_string(cols);
  if (!bytes) fail(st::no_memory, "no memory for " + size_text + " pixels");
  const Buffers buffers = probe_buffers(*bytes, rows, cols);
  if (buffers == Buffers::no_raster_memory)
    fail(st::no_memory, "no memory for " + size_text + " pixels");
  refuse_input_as_output(raster_path, ppm_path, st::input_is_output);
  RasterFile file;
  if (!file.open(raster_path))
    fail(st::cannot_open_raster,
         "cannot open the raster " + raster_path + ": " + std::strerror(errno));
  console::warn_if_tiff(program, raster_path,
                        pixel_bytes == 2 ? "raw 16-bit pixels" : "raw 32-bit pixels",
                        console::kTiffToRawAdvice);
  if (!file.regular()) {
    // A pipe or device tells its length only by being read: read it whole.
    std::vector<std::uint8_t> pixels;
    read_whole(file, *bytes, pixels, st::no_memory, st::raster_too_short, st::read_error);
    Picture picture;
    if (!picture.allocate(rows, cols))
      fail(st::no_memory, "no memory for a picture of " + size_text);
    painter.paint(pixels.data(), picture.cells(), picture.rgb());
    pixels = {};
    write_picture(picture, ppm_path, '\r', st::cannot_create_ppm, st::ppm_write_failed);
    return;
  }
  if (file.size() < *bytes)
    fail_short_read(file, file.size(), *bytes, st::raster_too_short, st::read_error);
  if (buffers == Buffers::no_picture_memory)
    fail(st::no_memory, "no memory for a picture of " + size_text);

  stream_picture(
      file, bytes_per_pixel, rows, cols, ppm_path, '\r',
      {st::cannot_create_ppm, st::ppm_write_failed, st::raster_too_short, st::read_error},
      [&](const std::uint8_t* block, std::size_t, std::size_t count, std::uint8_t* rgb) {
        painter.paint(block, count, rgb);
      });
}

}  // namespace paint
