/*
 * Classes the floats of a spread surface into palette slots and has a picture written from them.
 * One slot function serves both routes: a regular file is streamed block by block, while other
 * input is loaded whole, painted into a Picture and then written.
 */
#include "paint/bridgepaint.h"

#include <cmath>
#include <cstring>

namespace paint {

const SurfaceLayout bridgepaint_layout{"bridgepaint", "Spread file:       %s\n", false, false};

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
    // Truncation is towards zero, so 0.5 gives -0.5 and still lands in class 0, while 3.7 gives
    // class 2 and -0.5 gives -1, the background.
    std::int32_t k = truncate_class_lanes(static_cast<double>(classed ? v : 0.0f) - 1.0);
    k = k > classes ? classes : k;
    slots[i] = (classed & (k >= 0)) ? k : background;
  }
}

void bridgepaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(bridgepaint_layout, in, out);
  const auto slots = [&job](const std::uint8_t* block, std::size_t count, std::int32_t* out) {
    bridgepaint_slots(job, block, count, out);
    return true;
  };
  RasterFile file;
  open_surface(job, file);
  if (!file.regular()) {
    const std::vector<std::uint8_t> surface = load_surface(job, file);
    Picture picture = allocate_picture(job);
    paint_surface(job, surface.data(), picture, slots);
    write_surface_picture(job, picture);
    return;
  }
  stream_slots(job, file, slots);
}

}  // namespace paint
