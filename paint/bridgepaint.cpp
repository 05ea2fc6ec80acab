#include "paint/bridgepaint.h"

#include <cmath>
#include <cstring>

namespace paint {

const SurfaceLayout bridgepaint_layout{"bridgepaint", "Spread file:       %s\n", false, false};

std::int32_t bridgepaint_slot(const SurfaceJob& job, float v) {
  // 0.0 means not reached; a value that is not a finite number has no class.
  if (v == job.internal_background || v == 0.0 || !std::isfinite(v)) return job.background_slot();
  std::int32_t k = truncate_class(v - 1.0);
  if (k > job.classes) k = job.classes;
  if (k < 0) return job.background_slot();
  return k;
}

__attribute__((target_clones("avx2", "default"))) void bridgepaint_slots(
    const SurfaceJob& job, const std::uint8_t* surface, std::size_t count, std::int32_t* slots) {
  const float internal = job.internal_background;
  const std::int32_t classes = job.classes, background = job.background_slot();
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, surface + 4 * i, 4);
    float v;
    std::memcpy(&v, &bits, 4);
    const bool classed = finite_bits(bits) & (v != internal) & (v != 0.0f);
    std::int32_t k = truncate_class_lanes(static_cast<double>(classed ? v : 0.0f) - 1.0);
    k = k > classes ? classes : k;
    slots[i] = (classed & (k >= 0)) ? k : background;
  }
}

void bridgepaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(bridgepaint_layout, in, out);
  const auto rule = [&job](float v, std::size_t) { return bridgepaint_slot(job, v); };
  RasterFile file;
  open_surface(job, file);
  if (!file.regular()) {
    const std::vector<std::uint8_t> surface = load_surface(job, file);
    Picture picture = allocate_picture(job);
    class_surface(job, surface.data(), picture, rule);
    write_surface_picture(job, picture);
    return;
  }
  stream_slots(job, file, [&](const std::uint8_t* block, std::size_t count, std::int32_t* slots) {
    bridgepaint_slots(job, block, count, slots);
    return true;
  });
}

}  // namespace paint
