#include "paint/rastpaint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/lenient.h"
#include "common/param_stream.h"
#include "common/raw_raster.h"
#include "paint/fatal.h"
#include "paint/picture.h"
#include "paint/steps.h"
#include "paint/stream.h"

namespace paint {

namespace {

namespace st = rastpaint_status;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The palette file: magic word, width N, height, maximum value (the three
// last ignored but for N), then at least N triples.
std::vector<console::Rgb> read_palette(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file) throw Fatal{st::cannot_open_palette};
  console::ParamStream in(file.get());
  std::string magic;
  std::int32_t length, height, max_value;
  if (!in.word(magic) || !in.i32(length) || !in.i32(height) || !in.i32(max_value) || length <= 0)
    throw Fatal{st::bad_palette};
  std::vector<console::Rgb> palette;
  try {
    // Grown as triples arrive, so a length the file does not back costs no memory.
    palette.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), 1 << 16));
    for (std::int32_t i = 0; i < length; ++i)
      palette.push_back(read_colour(in, st::bad_palette).low_bytes());
  } catch (const std::bad_alloc&) {
    throw Fatal{st::no_memory};
  }
  return palette;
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

void rastpaint(int argc, const char* const* argv, int pixel_bytes) {
  if (argc != 6) throw Fatal{st::bad_arguments};
  const std::string raster_path = argv[1], ppm_path = argv[2], palette_path = argv[3];
  const long rows = static_cast<long>(console::lenient_integer(argv[4]));
  const long cols = static_cast<long>(console::lenient_integer(argv[5]));

  const std::vector<console::Rgb> palette = read_palette(palette_path);

  // The PPM file is created only once every other step has succeeded, so a
  // missing or short raster leaves an earlier picture of the same name
  // intact. The whole-picture design's buffers are probed (not touched) in
  // its order, so every failure keeps its status.
  const RasterPainter painter(palette, pixel_bytes);
  const auto bytes_per_pixel = static_cast<std::size_t>(pixel_bytes);
  const auto bytes = buffer_size(rows, cols, bytes_per_pixel);
  if (!bytes) throw Fatal{st::no_memory};
  const Buffers buffers = probe_buffers(*bytes, rows, cols);
  if (buffers == Buffers::no_raster_memory) throw Fatal{st::no_memory};
  RasterFile file;
  if (!file.open(raster_path)) throw Fatal{st::cannot_open_raster};
  if (!file.regular()) {
    // A pipe or device tells its length only by being read: read it whole.
    std::vector<std::uint8_t> pixels =
        read_raster(raster_path, rows, cols, bytes_per_pixel,
                    {st::no_memory, st::cannot_open_raster, st::raster_too_short});
    Picture picture;
    if (!picture.allocate(rows, cols)) throw Fatal{st::no_memory};
    painter.paint(pixels.data(), picture.cells(), picture.rgb());
    pixels = {};
    write_picture(picture, ppm_path, '\r', st::cannot_create_ppm, st::ppm_write_failed);
    return;
  }
  if (file.size() < *bytes) throw Fatal{st::raster_too_short};
  if (buffers == Buffers::no_picture_memory) throw Fatal{st::no_memory};

  stream_picture(file, bytes_per_pixel, false, rows, cols, ppm_path, '\r',
                 {st::cannot_create_ppm, st::ppm_write_failed, st::raster_too_short},
                 [&](const std::uint8_t* block, std::size_t, std::size_t count, std::uint8_t* rgb) {
                   painter.paint(block, count, rgb);
                 });
}

}  // namespace paint
