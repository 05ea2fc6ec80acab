/*
 * Turns a cost surface into a picture by dividing each value by the class width, with slots of
 * their own for the background values. costpaint_slots reports whether a block is free of negative
 * slots, and costpaint fails when it is not. Input that is not a regular file is loaded and
 * painted in memory before it is written; a regular file is scanned once for negative classes and
 * then streamed.
 */
#include "paint/costpaint.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "paint/fatal.h"

namespace paint {

const SurfaceLayout costpaint_layout{"costpaint", "Surface file:      %s\n", true, true};

// Eight lanes where the processor has them; the same IEEE operations either way.
__attribute__((target_clones("avx2", "default"))) bool costpaint_slots(const SurfaceJob& job,
                                                                       const std::uint8_t* surface,
                                                                       std::size_t count,
                                                                       std::int32_t* slots) {
  const float width = static_cast<float>(job.width);
  const float internal = job.internal_background, external = job.external_background;
  const std::int32_t classes = job.classes, inert = job.inert_slot(),
                     background = job.background_slot();
  std::int32_t negative = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, surface + 4 * i, 4);
    float v;
    std::memcpy(&v, &bits, 4);
    const bool finite = finite_bits(bits);
    // With a width of 10, 37.0 gives class 3 and -5.0 gives -0.5, which truncates to class 0; only
    // values at or below -10.0 turn negative.
    std::int32_t k = truncate_class_lanes((finite ? v : 0.0f) / width);
    k = k > classes ? classes : k;
    std::int32_t slot = finite ? k : background;
    slot = v == external ? background : slot;
    // Tested last, so a value equal to both backgrounds gets the inert slot. Background values are
    // replaced before the sign check, so a negative one is not judged by its class.
    slot = v == internal ? inert : slot;
    negative |= slot < 0 ? 1 : 0;
    slots[i] = slot;
  }
  return negative == 0;
}

void costpaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(costpaint_layout, in, out);
  const auto slots = [&job](const std::uint8_t* block, std::size_t count, std::int32_t* out) {
    return costpaint_slots(job, block, count, out);
  };
  RasterFile file;
  open_surface(job, file);
  if (!file.regular()) {
    const std::vector<std::uint8_t> surface = load_surface(job, file);
    Picture picture = allocate_picture(job);
    if (!paint_surface(job, surface.data(), picture, slots))
      fail(SurfaceStatus::negative_class,
           "a value of " + job.surface_path + " gives a negative class");
    write_surface_picture(job, picture);
    return;
  }
  // A negative class ends the run before the PPM file is created.
  std::vector<std::int32_t> block_slots(stream_block_cells);
  scan_surface(job, file, [&](const std::uint8_t* block, std::size_t, std::size_t count) {
    if (!slots(block, count, block_slots.data()))
      fail(SurfaceStatus::negative_class,
           "a value of " + job.surface_path + " gives a negative class");
    return true;
  });
  stream_slots(job, file, slots);
}

}  // namespace paint
