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

// The palette slot of the pixel at 1-based position with value v; a classed
// pixel at a multiple of 100 adds its sample.
std::int32_t flowpaint_slot(const SurfaceJob& job, float v, std::size_t position,
                            ProgressSamples& samples);

// flowpaint_slot of count little-endian floats, without the samples, on
// vector lanes.
void flowpaint_colour_slots(const SurfaceJob& job, const std::uint8_t* surface, std::size_t count,
                            std::int32_t* slots);

void flowpaint(std::FILE* in, std::FILE* out);

}  // namespace paint
