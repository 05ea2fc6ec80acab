#include "paint/flowpaint.h"

#include <cmath>

namespace paint {

const SurfaceLayout flowpaint_layout{"Spread file:       %s\n", true, false};

void ProgressSamples::add(float v, std::int32_t k) {
  char text[128];
  int n = std::snprintf(text, sizeof text, "Friction: %8.2f Class: %2d   ", v, k);
  pending_.append(text, static_cast<std::size_t>(n));
  if (pending_.size() >= (1u << 20)) flush();
}

void ProgressSamples::flush() {
  if (pending_.empty()) return;
  std::fwrite(pending_.data(), 1, pending_.size(), out_);
  pending_.clear();
}

std::int32_t flowpaint_slot(const SurfaceJob& job, float v, std::size_t position,
                            ProgressSamples& samples) {
  // A value that is not a finite number has no class and prints no sample.
  if (v == job.internal_background || !std::isfinite(v)) return job.background_slot();
  std::int32_t k = truncate_class(v / static_cast<float>(job.width));
  if (k > job.classes) k = job.classes;
  if (position % 100 == 0) samples.add(v, k);
  if (k < 0) return job.background_slot();
  return k;
}

void flowpaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(flowpaint_layout, in, out);
  const std::vector<std::uint8_t> surface = load_surface(job);
  Picture picture = allocate_picture(job);
  ProgressSamples samples(out);
  class_surface(job, surface.data(), picture, [&](float v, std::size_t position) {
    return flowpaint_slot(job, v, position, samples);
  });
  samples.flush();
  write_surface_picture(job, picture);
}

}  // namespace paint
