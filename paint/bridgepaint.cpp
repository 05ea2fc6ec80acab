#include "paint/bridgepaint.h"

#include <cmath>

namespace paint {

const SurfaceLayout bridgepaint_layout{"Spread file:       %s\n", false, false};

std::int32_t bridgepaint_slot(const SurfaceJob& job, float v) {
  // 0.0 means not reached; a value that is not a finite number has no class.
  if (v == job.internal_background || v == 0.0 || !std::isfinite(v)) return job.background_slot();
  std::int32_t k = truncate_class(v - 1.0);
  if (k > job.classes) k = job.classes;
  if (k < 0) return job.background_slot();
  return k;
}

void bridgepaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(bridgepaint_layout, in, out);
  const auto rule = [&job](float v, std::size_t) { return bridgepaint_slot(job, v); };
  RasterFile file;
  open_surface(job, file);
  if (!file.regular()) {
    const std::vector<std::uint8_t> surface = load_surface(job);
    Picture picture = allocate_picture(job);
    class_surface(job, surface.data(), picture, rule);
    write_surface_picture(job, picture);
    return;
  }
  stream_surface(job, file, rule);
}

}  // namespace paint
