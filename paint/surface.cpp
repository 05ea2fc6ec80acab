/*
 * Takes a float-surface run from its parameter text to the point where painting can start, and
 * supplies the steps for painting in memory. read_surface_job turns the stream into a SurfaceJob,
 * which the later steps read without changing. open_surface then checks paths, file length and
 * memory before a picture file is created. A surface that is not a regular file continues through
 * load_surface, allocate_picture and write_surface_picture, while a regular one can be streamed by
 * the templates in the header. A failing step ends the run with its own SurfaceStatus.
 */
#include "paint/surface.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "common/allocate.h"
#include "common/param_stream.h"
#include "common/tiff_signature.h"
#include "paint/fatal.h"
#include "paint/steps.h"

namespace paint {

namespace {

using st = SurfaceStatus;

// A background value must be a finite number: "nan" or "inf" would be
// echoed as such and match nothing.
void need_value(console::ParamStream& in, float& value, const char* field) {
  // The && keeps isfinite from looking at a value that did not parse.
  need_field(in.f32(value) && std::isfinite(value), st::bad_stream, field);
}

std::string size_text(const SurfaceJob& job) {
  return std::to_string(job.rows) + " x " + std::to_string(job.cols);
}

}  // namespace

// The optional parts follow the same layout flags, in the same order, as the reads in
// read_surface_job; a change to the stream's fields has to be made in both.
std::string surface_usage(const SurfaceLayout& layout) {
  std::string s = std::string("usage: ") + layout.program + " < parameters\n" +
                  "Colours a surface of 32-bit floats by class into a picture. The parameter\n"
                  "stream on standard input holds: surface file, picture file (PNG when its name\n"
                  "ends in .png, PPM otherwise), rows, columns, number of classes N";
  s += layout.class_width ? ", class width,\n" : ",\n";
  s += layout.inert ? "internal and external background values" : "background value";
  s += ", then N + 1 class colours (red green blue\neach, class 0 first)";
  s += layout.inert ? ", the inert colour" : "";
  s += " and the background colour.\n";
  return s;
}

// Fields are read strictly in stream order, and the header fields are echoed before their values
// are judged, so a refused run still shows what it was given. The colours come last because their
// number depends on the class count.
SurfaceJob read_surface_job(const SurfaceLayout& layout, std::FILE* in_file, std::FILE* out) {
  console::ParamStream in(in_file);
  SurfaceJob job;
  job.program = layout.program;
  need_field(in.word(job.surface_path), st::bad_stream, "surface file");
  need_field(in.word(job.ppm_path), st::bad_stream, "picture file");
  job.rows = static_cast<long>(need_size(in, in_file, st::bad_size, st::bad_stream, "rows"));
  job.cols = static_cast<long>(need_size(in, in_file, st::bad_size, st::bad_stream, "columns"));
  need_field(in.i32(job.classes), st::bad_stream, "number of classes");
  if (layout.class_width) need_field(in.i32(job.width), st::bad_stream, "class width");
  // Without an inert colour this is the single background value, and external_background stays 0.
  need_value(in, job.internal_background,
             layout.inert ? "internal background value" : "background value");
  if (layout.inert) need_value(in, job.external_background, "external background value");

  // The label is itself the format string, so it must contain exactly one string conversion, for
  // the path.
  std::fprintf(out, layout.file_label, job.surface_path.c_str());
  std::fprintf(out, "Ppm file:          %s\n", job.ppm_path.c_str());
  std::fprintf(out, "Number of rows:    %ld\n", job.rows);
  std::fprintf(out, "Number of columns: %ld\n", job.cols);
  std::fprintf(out, "Number of classes: %d\n", job.classes);
  if (layout.class_width) std::fprintf(out, "Class width:       %d\n", job.width);
  if (layout.inert) {
    std::fprintf(out, "Pixel value for internal background: %8.2f\n", job.internal_background);
    std::fprintf(out, "Pixel value for external background: %8.2f\n", job.external_background);
  } else {
    std::fprintf(out, "Background:        %f\n", job.internal_background);
  }
  std::fprintf(out, "---------------\n");
  // Flushed before the size check, so the echo block is out even when the next step ends the run.
  flush_output(out, st::output_write_failed);

  refuse_bad_size(job.rows, job.cols, job.ppm_path, st::bad_size);
  // A zero width would divide every value into infinity.
  if (layout.class_width && job.width == 0) fail(st::zero_class_width, "class width 0");

  // Palette slots are 32-bit: the class colours and the two special ones
  // must all be numbered.
  const std::int64_t class_colours = std::int64_t{job.classes} + 1;
  // A count of -1 gives 0 class colours and passes; -2 is refused. The 2 covers the inert and
  // background colours, even for a layout without the inert one. The largest count accepted is
  // 2147483644, as 2147483644 + 1 + 2 is exactly the 32-bit maximum.
  if (class_colours < 0 ||
      class_colours + 2 > std::int64_t{std::numeric_limits<std::int32_t>::max()})
    fail(st::no_colour_memory,
         "number of classes " + std::to_string(job.classes) + ": no colours for as many");
  const bool held = console::allocated([&] {
    // Grown as colours arrive, so a class count the stream does not back
    // costs no memory.
    job.palette.reserve(static_cast<std::size_t>(std::min<std::int64_t>(class_colours, 1 << 16)) +
                        2);
    // The push order fixes the slot numbers: class i lands in slot i. With N = 3 and an inert
    // colour, the classes take slots 0 to 3, inert 4 and background 5.
    for (std::int64_t i = 0; i < class_colours; ++i) {
      ColourInts c = read_colour(in, st::bad_stream, "class " + std::to_string(i));
      std::fprintf(out, "Colour for friction class %2hu:  %3d  %3d  %3d\n",
                   static_cast<unsigned short>(i), c.r, c.g, c.b);
      // The echo line shows the integers as read, while the palette keeps the result of low_bytes.
      job.palette.push_back(c.low_bytes());
    }
    if (layout.inert) {
      ColourInts c = read_colour(in, st::bad_stream, "the inert colour");
      std::fprintf(out, "Colour values for inert:  %3d  %3d  %3d\n", c.r, c.g, c.b);
      job.palette.push_back(c.low_bytes());
    }
    // Must be pushed last, because background_slot takes the final palette entry and inert_slot
    // the one before it.
    ColourInts c = read_colour(in, st::bad_stream, "the background colour");
    std::fprintf(out, "Colour values for background:  %3d  %3d  %3d\n", c.r, c.g, c.b);
    job.palette.push_back(c.low_bytes());
  });
  if (!held)
    fail(st::no_colour_memory,
         "no memory for the colours of " + std::to_string(job.classes) + " classes");
  flush_output(out, st::output_write_failed);
  return job;
}

// Expects the file as open_surface left it, still at its first byte. A surface of 1000 x 2000
// needs 8000000 bytes, four to a float.
std::vector<std::uint8_t> load_surface(const SurfaceJob& job, RasterFile& file) {
  auto bytes = buffer_size(job.rows, job.cols, 4);
  if (!bytes) fail(st::no_surface_memory, "no memory for a surface of " + size_text(job));
  std::vector<std::uint8_t> surface;
  read_whole(file, *bytes, surface, st::no_surface_memory, st::surface_too_short, st::read_error);
  return surface;
}

// Kept apart from load_surface so that lack of memory for the picture has its own status.
Picture allocate_picture(const SurfaceJob& job) {
  Picture picture;
  if (!picture.allocate(job.rows, job.cols))
    fail(st::no_output_memory, "no memory for a picture of " + size_text(job));
  return picture;
}

void open_surface(const SurfaceJob& job, RasterFile& file) {
  // Compared before the surface is opened and long before the picture is created, so a picture
  // name that leads to the surface cannot overwrite it.
  refuse_input_as_output(job.surface_path, job.ppm_path, st::input_is_output);
  if (!file.open(job.surface_path))
    fail(st::cannot_open_surface,
         "cannot open the surface " + job.surface_path + ": " + std::strerror(errno));
  // This only warns; the run goes on and reads the bytes as raw floats.
  console::warn_if_tiff(job.program, job.surface_path, "raw 32-bit floats",
                        console::kTiffToRawAdvice);
  auto bytes = buffer_size(job.rows, job.cols, 4);
  // A size for which buffer_size gives no value is reported just like memory that could not be
  // had.
  if (!bytes) fail(st::no_surface_memory, "no memory for a surface of " + size_text(job));
  // A regular file tells its length at once: one too short is refused before
  // any memory is asked for it.
  if (file.regular() && file.size() < *bytes)
    fail_short_read(file, file.size(), *bytes, st::surface_too_short, st::read_error);
  // The raster is probed before the picture, so when neither fits the surface status is given. The
  // failing cases need no break because fail does not return.
  switch (probe_buffers(*bytes, job.rows, job.cols)) {
    case Buffers::available:
      return;
    case Buffers::no_raster_memory:
      fail(st::no_surface_memory, "no memory for a surface of " + size_text(job));
    case Buffers::no_picture_memory:
      fail(st::no_output_memory, "no memory for a picture of " + size_text(job));
  }
}

// Called once painting is done, so a run stopped by a classing rule has not created the picture.
void write_surface_picture(const SurfaceJob& job, const Picture& picture) {
  write_picture(picture, job.ppm_path, '\n', st::cannot_create_ppm, st::ppm_write_failed);
}

}  // namespace paint
