// costpaint: a cost surface classed by a fixed class width, with an inert
// colour for the internal background value, written as a binary PPM image.
#pragma once

#include <cstdint>
#include <cstdio>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout costpaint_layout;

// The palette slot of value v, or stop_run for a negative class.
std::int32_t costpaint_slot(const SurfaceJob& job, float v);

void costpaint(std::FILE* in, std::FILE* out);

}  // namespace paint
