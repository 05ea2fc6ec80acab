// The float-surface renderers (costpaint, flowpaint, bridgepaint): one
// parameter stream layout with per-program fields, one echo block, one
// classing loop over the surface and one picture writer. Each program supplies
// only its classing rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/ppm.h"
#include "common/raw_raster.h"
#include "paint/fatal.h"
#include "paint/picture.h"
#include "paint/stream.h"

namespace paint {

// The exit statuses of costpaint, flowpaint and bridgepaint.
enum class SurfaceStatus {
  no_colour_memory = 5,
  cannot_open_surface = 20,
  no_surface_memory = 21,
  no_output_memory = 30,
  cannot_create_ppm = 31,
  negative_class = 50,  // costpaint only
  // A short or malformed parameter stream, a class width of 0, and a PPM
  // file that could not be written in full.
  bad_stream = 60,
  zero_class_width = 40,
  ppm_write_failed = 32,
  // Rows or columns of 0 or below, or no number (or beyond what a PNG holds).
  bad_size = 61,
  // The surface file named as the picture.
  input_is_output = 62,
  // The surface holds fewer than rows x columns floats.
  surface_too_short = 22,
  // Reading the surface failed (a folder, an input/output error).
  read_error = 23,
  // Standard output could not be written.
  output_write_failed = 33,
};

// Where the programs' streams and echo blocks differ.
struct SurfaceLayout {
  const char* program;
  const char* file_label;  // the first echo line, with its padding
  bool class_width;        // N is followed by the class width W
  bool inert;              // two background values (internal, external) and an inert colour
};

// A parameter stream as read, with the palette the classing rules index.
struct SurfaceJob {
  const char* program = "";  // for the warnings on standard error
  std::string surface_path, ppm_path;
  long rows = 0, cols = 0;
  std::int32_t classes = 0;       // N: colour classes 0 to N
  std::int32_t width = 0;         // W
  float internal_background = 0;  // the only background value without an inert colour
  float external_background = 0;
  // Class colours 0 to N, then the inert colour (when the layout has it),
  // then the background colour.
  std::vector<console::Rgb> palette;

  // The inert colour sits just before the background colour.
  std::int32_t inert_slot() const { return background_slot() - 1; }
  std::int32_t background_slot() const { return static_cast<std::int32_t>(palette.size()) - 1; }
};

// Reads the stream, writes the echo block and the colour lines; throws Fatal.
SurfaceJob read_surface_job(const SurfaceLayout& layout, std::FILE* in, std::FILE* out);

// What the parameter stream holds, for --help and a terminal.
std::string surface_usage(const SurfaceLayout& layout);

// The surface's leading rows x cols floats, read whole from a file that is
// not regular; a short one fails.
std::vector<std::uint8_t> load_surface(const SurfaceJob& job, RasterFile& file);

// The picture buffer of the job's size; throws Fatal when it cannot be had.
Picture allocate_picture(const SurfaceJob& job);

// Creates the PPM file and writes the picture with line-feed separators.
void write_surface_picture(const SurfaceJob& job, const Picture& picture);

// Opens the surface, refuses a regular one shorter than rows x cols floats
// and checks, without touching them, that the buffers of a surface read
// whole and of its whole picture could be had, with the statuses and in the
// order load_surface and allocate_picture give; throws Fatal. A file that is
// not regular is then read whole by load_surface instead of being streamed.
void open_surface(const SurfaceJob& job, RasterFile& file);

// A value divided (or shifted) into a class number, truncated toward zero and
// held to the 32-bit range, so a quotient beyond it takes the nearest end.
inline std::int32_t truncate_class(double q) {
  if (q >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (q <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(q);
}

// No palette slot: the rule ends the run.
constexpr std::int32_t stop_run = -1;

// The palette's colours packed for paint_packed.
inline std::vector<std::uint32_t> packed_palette(const SurfaceJob& job) {
  std::vector<std::uint32_t> palette;
  for (const console::Rgb& c : job.palette) palette.push_back(packed(c));
  return palette;
}

// Paints every cell of the picture from the whole surface, a block at a time
// by the same slots(block, count, out) rule the streamed picture uses (see
// stream_slots); false, with the picture part-painted, as soon as a block
// holds a stop_run (negative) slot.
template <typename Slots>
bool paint_surface(const SurfaceJob& job, const std::uint8_t* surface, Picture& picture,
                   Slots&& slots) {
  const std::vector<std::uint32_t> palette = packed_palette(job);
  std::vector<std::int32_t> block_slots(stream_block_cells);
  const std::size_t cells = picture.cells();
  for (std::size_t first = 0; first < cells; first += stream_block_cells) {
    const std::size_t count = std::min(stream_block_cells, cells - first);
    if (!slots(surface + 4 * first, count, block_slots.data())) return false;
    paint_packed(count, picture.rgb() + 3 * first,
                 [&](std::size_t i) { return palette[block_slots[i]]; });
  }
  return true;
}

// Reads the surface from the start of file and shows visit(block,
// first_cell, count) each block.
template <typename Visit>
void scan_surface(const SurfaceJob& job, RasterFile& file, Visit&& visit) {
  if (!file.rewind()) fail(SurfaceStatus::read_error, "cannot rewind " + job.surface_path);
  scan_raster(file, static_cast<std::size_t>(job.rows) * static_cast<std::size_t>(job.cols), 4,
              SurfaceStatus::surface_too_short, SurfaceStatus::read_error, visit);
}

// The picture streamed from palette slots: slots(block, count, out) writes the
// slots of count values and returns false when one is stop_run (negative),
// which only a surface changed under the run could give here.
template <typename Slots>
void stream_slots(const SurfaceJob& job, RasterFile& file, Slots&& slots) {
  const std::vector<std::uint32_t> palette = packed_palette(job);
  std::vector<std::int32_t> block_slots(stream_block_cells);
  if (!file.rewind()) fail(SurfaceStatus::read_error, "cannot rewind " + job.surface_path);
  stream_picture(file, 4, job.rows, job.cols, job.ppm_path, '\n',
                 {SurfaceStatus::cannot_create_ppm, SurfaceStatus::ppm_write_failed,
                  SurfaceStatus::surface_too_short, SurfaceStatus::read_error},
                 [&](const std::uint8_t* block, std::size_t, std::size_t count, std::uint8_t* rgb) {
                   if (!slots(block, count, block_slots.data()))
                     fail(SurfaceStatus::negative_class,
                          "a value of " + job.surface_path + " gives a negative class");
                   paint_packed(count, rgb, [&](std::size_t i) { return palette[block_slots[i]]; });
                 });
}

// A float quotient truncated as truncate_class does, without a branch: floats
// at or beyond 2^31 are at or beyond 2147483647.0 (held to INT32_MAX), those
// at or below -2^31 convert to INT32_MIN once held there.
inline std::int32_t truncate_class_lanes(float q) {
  constexpr float low = -2147483648.0f, high = 2147483648.0f;
  float held = q < low ? low : q;
  held = held >= high ? 0.0f : held;
  return q >= high ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(held);
}

// The same for a double quotient.
inline std::int32_t truncate_class_lanes(double q) {
  double held = q <= -2147483648.0 ? -2147483648.0 : q;
  held = held >= 2147483647.0 ? 2147483647.0 : held;
  return static_cast<std::int32_t>(held);
}

inline bool finite_bits(std::uint32_t bits) { return (bits & 0x7f800000u) != 0x7f800000u; }

}  // namespace paint
