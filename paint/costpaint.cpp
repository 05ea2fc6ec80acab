#include "paint/costpaint.h"

#include <cmath>

#include "paint/fatal.h"

namespace paint {

const SurfaceLayout costpaint_layout{"Surface file:      %s\n", true, true};

std::int32_t costpaint_slot(const SurfaceJob& job, float v) {
  if (v == job.internal_background) return job.inert_slot();
  if (v == job.external_background) return job.background_slot();
  // Not a number, or infinite: no class can hold it.
  if (!std::isfinite(v)) return job.background_slot();
  std::int32_t k = truncate_class(v / static_cast<float>(job.width));
  if (k > job.classes) k = job.classes;
  if (k < 0) return stop_run;
  return k;
}

void costpaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(costpaint_layout, in, out);
  const auto rule = [&job](float v, std::size_t) { return costpaint_slot(job, v); };
  RasterFile file;
  open_surface(job, file);
  if (!file.regular()) {
    const std::vector<std::uint8_t> surface = load_surface(job);
    Picture picture = allocate_picture(job);
    if (!class_surface(job, surface.data(), picture, rule))
      throw Fatal{surface_status::negative_class};
    write_surface_picture(job, picture);
    return;
  }
  // A negative class ends the run before the PPM file is created.
  scan_surface(job, file, [&](const std::uint8_t* block, std::size_t, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (costpaint_slot(job, console::load_le<float>(block + 4 * i)) == stop_run)
        throw Fatal{surface_status::negative_class};
    return true;
  });
  stream_surface(job, file, rule);
}

}  // namespace paint
