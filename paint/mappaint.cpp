#include "paint/mappaint.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/allocate.h"
#include "common/param_stream.h"
#include "common/raw_raster.h"
#include "common/run_starts.h"
#include "common/tiff_signature.h"
#include "paint/fatal.h"
#include "paint/picture.h"
#include "paint/steps.h"
#include "paint/stream.h"

namespace paint {

namespace {

using st = MapStatus;

}  // namespace

LandscapePainter::LandscapePainter(const ClassColours& table, int pixel_bits)
    : pixel_bits_(pixel_bits), by_bits_(pixel_bits == 8 ? 256 : 65536) {
  for (std::size_t bits = 0; bits < by_bits_.size(); ++bits)
    by_bits_[bits] = packed(table.colour_of(pixel_bits == 8 ? static_cast<std::int8_t>(bits)
                                                            : static_cast<std::int16_t>(bits)));
  if (pixel_bits != 8) return;
  runs_.resize(256 * 3 * kRunCells);
  for (std::size_t bits = 0; bits < 256; ++bits)
    for (std::size_t k = 0; k < kRunCells; ++k)
      std::memcpy(&runs_[(bits * kRunCells + k) * 3], &by_bits_[bits], 3);
}

namespace {

// A step of 64 pixels with more run starts than this is painted pixel by
// pixel.
constexpr int kMostRuns = 24;

}  // namespace

// The open run (from `start`, of pixel value `value`) is painted when the
// next run starts, by whole run stores that may reach past its end into
// pixels painted after it; the stores stop short of the end of rgb. Steps of
// short runs, the first and the last pixels go pixel by pixel.
void LandscapePainter::paint_runs(const std::uint8_t* pixels, std::size_t cells,
                                  std::uint8_t* rgb) const {
  const std::uint32_t* colours = by_bits_.data();
  const std::uint8_t* runs = runs_.data();
  const auto one_by_one = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      std::memcpy(rgb + 3 * i, &colours[pixels[i]], i + 1 < cells ? 4 : 3);
  };
  const auto paint_run = [&](std::size_t from, std::size_t to, std::uint8_t value) {
    const std::uint8_t* run = runs + std::size_t{value} * 3 * kRunCells;
    // Most runs are short: two run stores, with no loop to leave.
    if (to - from <= 2 * kRunCells && from + 2 * kRunCells <= cells) {
      std::memcpy(rgb + 3 * from, run, 3 * kRunCells);
      std::memcpy(rgb + 3 * (from + kRunCells), run, 3 * kRunCells);
      return;
    }
    for (std::size_t p = from; p < to; p += kRunCells) {
      if (p + kRunCells > cells) {
        one_by_one(p, to);
        return;
      }
      std::memcpy(rgb + 3 * p, run, 3 * kRunCells);
    }
  };
  const std::size_t step = console::kRunStep;
  one_by_one(0, step);
  std::size_t start = step;
  std::uint8_t value = pixels[step];
  std::size_t j = step;
  for (; j + step <= cells; j += step) {
    std::uint64_t starts = console::run_starts(pixels, j);
    if (console::set_bits(starts) > kMostRuns) {
      paint_run(start, j, value);
      one_by_one(j, j + step);
      start = j + step;
      value = pixels[j + step - 1];
      continue;
    }
    while (starts) {
      const std::size_t i = j + static_cast<std::size_t>(std::countr_zero(starts));
      paint_run(start, i, value);
      start = i;
      value = pixels[i];
      starts &= starts - 1;
    }
  }
  paint_run(start, j, value);
  one_by_one(j, cells);
}

void LandscapePainter::paint(const std::uint8_t* pixels, std::size_t cells,
                             std::uint8_t* rgb) const {
  const std::uint32_t* colours = by_bits_.data();
  if (pixel_bits_ == 8 && cells >= 2 * console::kRunStep)
    paint_runs(pixels, cells, rgb);
  else if (pixel_bits_ == 8)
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

const char* const mappaint_usage =
    "usage: mappaint < parameters\n"
    "Colours a landscape image (8 or 16 bits a pixel) through a class colour table.\n"
    "The parameter stream on standard input holds: landscape file, picture file\n"
    "(PNG when its name ends in .png, PPM otherwise), rows, columns, class count,\n"
    "internal and external background codes, pixel size in bits (8 or 16), then\n"
    "per class its value and red green blue, then the internal and the external\n"
    "background colours (red green blue each).\n";

namespace {

// The stream's head: the files, the size, the class count and the pixel size.
struct MapJob {
  std::string landscape_path, ppm_path;
  long rows = 0, cols = 0;
  std::uint16_t class_count = 0;
  std::int32_t pixel_bits = 0;
};

// Reads the stream's head and the background codes into table, echoes them
// and refuses a bad size or pixel size.
MapJob read_map_job(console::ParamStream& in, std::FILE* in_file, std::FILE* out,
                    ClassColours& table) {
  MapJob job;
  std::int16_t external_code;
  need_field(in.word(job.landscape_path), st::bad_stream, "landscape file");
  need_field(in.word(job.ppm_path), st::bad_stream, "picture file");
  job.rows = static_cast<long>(need_size(in, in_file, st::bad_size, st::bad_stream, "rows"));
  job.cols = static_cast<long>(need_size(in, in_file, st::bad_size, st::bad_stream, "columns"));
  need_field(in.u16(job.class_count), st::bad_stream, "class count");
  need_field(in.i16(table.internal_code), st::bad_stream, "internal background code");
  need_field(in.i16(external_code), st::bad_stream, "external background code");
  need_field(in.i32(job.pixel_bits), st::bad_stream, "pixel size");

  std::fprintf(out, "Landscape file: %s\n", job.landscape_path.c_str());
  std::fprintf(out, "Ppm file: %s\n", job.ppm_path.c_str());
  std::fprintf(out, "Number of rows: %ld\n", job.rows);
  std::fprintf(out, "Number of columns: %ld\n", job.cols);
  std::fprintf(out, "Number of classes: %hu\n", job.class_count);
  std::fprintf(out, "Pixel value for internal background: %hd\n", table.internal_code);
  std::fprintf(out, "Pixel value for external background: %hd\n", external_code);
  std::fprintf(out, "Pixel size: %d (bits)\n", job.pixel_bits);
  std::fprintf(out, "---------------\n");
  flush_output(out, st::output_write_failed);

  refuse_bad_size(job.rows, job.cols, job.ppm_path, st::bad_size);
  if (job.pixel_bits != 8 && job.pixel_bits != 16)
    fail(st::bad_pixel_size, "pixel size " + std::to_string(job.pixel_bits) + ": must be 8 or 16");

  return job;
}

// Reads the class colours and the two background colours into table,
// echoing each as it comes.
void read_map_colours(console::ParamStream& in, std::FILE* out, std::uint16_t class_count,
                      ClassColours& table) {
  if (!console::allocated(
          [&] { table.colours.assign(std::size_t{class_count} + 1, console::Rgb{}); }))
    fail(st::no_colour_memory,
         "no memory for the colours of " + std::to_string(class_count) + " classes");
  for (std::size_t i = 1; i <= class_count; ++i) {
    std::uint16_t value;
    need_field(in.u16(value), st::bad_stream, "class value");
    ColourInts c = read_colour(in, st::bad_stream, "class " + std::to_string(value));
    if (value > max_class_value) {
      std::fprintf(out, "Error: Class value too large: %hu\n", value);
      flush_output(out, st::output_write_failed);
      fail(st::class_too_large,
           "class value " + std::to_string(value) + ": at most " + std::to_string(max_class_value));
    }
    table.lookup[value] = static_cast<std::int32_t>(i);
    std::fprintf(out, "Colour for class %2hu:  %3d  %3d  %3d\n", value, c.r, c.g, c.b);
    flush_output(out, st::output_write_failed);
    table.colours[i] = c.low_bytes();
  }
  ColourInts internal = read_colour(in, st::bad_stream, "the internal background");
  std::fprintf(out, "Colour values for internal background:  %3d  %3d  %3d\n", internal.r,
               internal.g, internal.b);
  flush_output(out, st::output_write_failed);
  ColourInts external = read_colour(in, st::bad_stream, "the external background");
  std::fprintf(out, "Colour values for external background:  %3d  %3d  %3d\n", external.r,
               external.g, external.b);
  flush_output(out, st::output_write_failed);
  table.internal = internal.low_bytes();
  table.external = external.low_bytes();
}

// Probes the buffers, opens the landscape and writes the picture: streamed
// from a regular file, painted whole from anything else.
void paint_map(const MapJob& job, const ClassColours& table, std::FILE* out) {
  const std::string& landscape_path = job.landscape_path;
  const std::string& ppm_path = job.ppm_path;
  const long rows = job.rows, cols = job.cols;
  const std::int32_t pixel_bits = job.pixel_bits;
  const auto pixel_bytes = static_cast<std::size_t>(pixel_bits / 8);
  const LandscapePainter painter(table, pixel_bits);
  const auto bytes = buffer_size(rows, cols, pixel_bytes);
  const std::string size_text = std::to_string(rows) + " x " + std::to_string(cols);
  if (!bytes) fail(st::no_pixel_memory, "no memory for " + size_text + " pixels");
  // A pipe's landscape is held whole beside the whole picture; those two
  // buffers are probed (not touched) for every input, raster first, so a
  // size beyond memory fails with the same status whatever the input is,
  // and before the picture is created.
  const Buffers buffers = probe_buffers(*bytes, rows, cols);
  if (buffers == Buffers::no_raster_memory)
    fail(st::no_pixel_memory, "no memory for " + size_text + " pixels");
  refuse_input_as_output(landscape_path, ppm_path, st::input_is_output);
  RasterFile file;
  if (!file.open(landscape_path))
    fail(st::cannot_open_landscape,
         "cannot open the landscape file " + landscape_path + ": " + std::strerror(errno));
  console::warn_if_tiff("mappaint", landscape_path,
                        pixel_bits == 8 ? "raw 8-bit pixels" : "raw 16-bit pixels",
                        console::kTiffToRawAdvice);
  if (!file.regular()) {
    // A pipe or device tells its length only by being read: read it whole.
    std::vector<std::uint8_t> pixels;
    read_whole(file, *bytes, pixels, st::no_pixel_memory, st::landscape_too_short, st::read_error);
    Picture picture;
    if (!picture.allocate(rows, cols))
      fail(st::no_output_memory, "no memory for a picture of " + size_text);
    painter.paint(pixels.data(), picture.cells(), picture.rgb());
    pixels = {};
    flush_output(out, st::output_write_failed);
    write_picture(picture, ppm_path, '\r', st::cannot_create_ppm, st::ppm_write_failed);
    return;
  }
  if (file.size() < *bytes)
    fail_short_read(file, file.size(), *bytes, st::landscape_too_short, st::read_error);
  if (buffers == Buffers::no_picture_memory)
    fail(st::no_output_memory, "no memory for a picture of " + size_text);

  flush_output(out, st::output_write_failed);
  stream_picture(
      file, pixel_bytes, rows, cols, ppm_path, '\r',
      {st::cannot_create_ppm, st::ppm_write_failed, st::landscape_too_short, st::read_error},
      [&](const std::uint8_t* block, std::size_t, std::size_t count, std::uint8_t* rgb) {
        painter.paint(block, count, rgb);
      });
  flush_output(out, st::output_write_failed);
}

}  // namespace

void mappaint(std::FILE* in_file, std::FILE* out) {
  console::ParamStream in(in_file);
  ClassColours table;
  const MapJob job = read_map_job(in, in_file, out, table);
  read_map_colours(in, out, job.class_count, table);
  paint_map(job, table, out);
}

}  // namespace paint
