#include "paint/surface.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/param_stream.h"
#include "paint/fatal.h"
#include "paint/steps.h"

namespace paint {

namespace {

namespace st = surface_status;

// A background value must be a finite number: "nan" or "inf" would be
// echoed as such and match nothing.
void need_value(console::ParamStream& in, float& value) {
  need_field(in.f32(value) && std::isfinite(value), st::bad_stream);
}

}  // namespace

SurfaceJob read_surface_job(const SurfaceLayout& layout, std::FILE* in_file, std::FILE* out) {
  console::ParamStream in(in_file);
  SurfaceJob job;
  std::int64_t rows, cols;
  need_field(in.word(job.surface_path) && in.word(job.ppm_path) && in.i64(rows) && in.i64(cols) &&
                 in.i32(job.classes),
             st::bad_stream);
  job.rows = static_cast<long>(rows);
  job.cols = static_cast<long>(cols);
  if (layout.class_width) need_field(in.i32(job.width), st::bad_stream);
  need_value(in, job.internal_background);
  if (layout.inert) need_value(in, job.external_background);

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
  std::fflush(out);

  // A zero width would divide every value into infinity.
  if (layout.class_width && job.width == 0) throw Fatal{st::zero_class_width};

  const std::int64_t class_colours = std::int64_t{job.classes} + 1;
  if (class_colours < 0) throw Fatal{st::no_colour_memory};
  try {
    // Grown as colours arrive, so a class count the stream does not back
    // costs no memory.
    job.palette.reserve(static_cast<std::size_t>(std::min<std::int64_t>(class_colours, 1 << 16)) +
                        2);
    for (std::int64_t i = 0; i < class_colours; ++i) {
      ColourInts c = read_colour(in, st::bad_stream);
      std::fprintf(out, "Colour for friction class %2hu:  %3d  %3d  %3d\n",
                   static_cast<unsigned short>(i), c.r, c.g, c.b);
      job.palette.push_back(c.low_bytes());
    }
    if (layout.inert) {
      ColourInts c = read_colour(in, st::bad_stream);
      std::fprintf(out, "Colour values for inert:  %3d  %3d  %3d\n", c.r, c.g, c.b);
      job.palette.push_back(c.low_bytes());
    }
    ColourInts c = read_colour(in, st::bad_stream);
    std::fprintf(out, "Colour values for background:  %3d  %3d  %3d\n", c.r, c.g, c.b);
    job.palette.push_back(c.low_bytes());
  } catch (const std::bad_alloc&) {
    throw Fatal{st::no_colour_memory};
  }
  std::fflush(out);
  return job;
}

std::vector<std::uint8_t> load_surface(const SurfaceJob& job) {
  // The file is opened before the buffer is sized, as the statuses order them.
  std::FILE* probe = std::fopen(job.surface_path.c_str(), "rb");
  if (!probe) throw Fatal{st::cannot_open_surface};
  std::fclose(probe);
  auto bytes = buffer_size(job.rows, job.cols, 4);
  if (!bytes) throw Fatal{st::no_surface_memory};
  std::vector<std::uint8_t> surface;
  try {
    if (console::read_up_to(job.surface_path, *bytes, surface) < 0)
      throw Fatal{st::cannot_open_surface};
  } catch (const std::bad_alloc&) {
    throw Fatal{st::no_surface_memory};
  }
  return surface;
}

Picture allocate_picture(const SurfaceJob& job) {
  Picture picture;
  if (!picture.allocate(job.rows, job.cols)) throw Fatal{st::no_output_memory};
  return picture;
}

void open_surface(const SurfaceJob& job, RasterFile& file) {
  if (!file.open(job.surface_path)) throw Fatal{st::cannot_open_surface};
  auto bytes = buffer_size(job.rows, job.cols, 4);
  if (!bytes) throw Fatal{st::no_surface_memory};
  switch (probe_buffers(*bytes, job.rows, job.cols)) {
    case Buffers::available:
      return;
    case Buffers::no_raster_memory:
      throw Fatal{st::no_surface_memory};
    case Buffers::no_picture_memory:
      throw Fatal{st::no_output_memory};
  }
}

void write_surface_picture(const SurfaceJob& job, const Picture& picture) {
  write_picture(picture, job.ppm_path, '\n', st::cannot_create_ppm, st::ppm_write_failed);
}

}  // namespace paint
