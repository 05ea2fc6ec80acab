// flowpaint: a spread surface classed by class width, with a progress sample
// every hundredth pixel, written as a PPM (or PNG) image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout flowpaint_layout;

// The progress samples, gathered and written in large blocks so that a big
// surface costs no output call per sample.
class ProgressSamples {
 public:
  explicit ProgressSamples(std::FILE* out) : out_(out) {}
  ~ProgressSamples() { flush(); }
  void add(float v, std::int32_t k);
  void flush();

 private:
  std::FILE* out_;
  std::string pending_;
};

// The progress samples of count little-endian floats, the first at 0-based
// first_cell: every pixel at a 1-based position that is a multiple of 100 and
// has a class (not the background value, a finite number) adds its value and
// its class, a negative class as it is.
void add_samples(const SurfaceJob& job, const std::uint8_t* block, std::size_t first_cell,
                 std::size_t count, ProgressSamples& samples);

// The palette slots of count little-endian floats: the class by class width,
// at most N; the background colour for the background value, a value that is
// not a finite number, or a negative class. Without a branch per value, so
// that the loop runs on vector lanes.
void flowpaint_colour_slots(const SurfaceJob& job, const std::uint8_t* surface, std::size_t count,
                            std::int32_t* slots);

void flowpaint(std::FILE* in, std::FILE* out);

}  // namespace paint
