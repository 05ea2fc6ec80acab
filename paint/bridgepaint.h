// bridgepaint: a spread surface classed by whole units above 1, written as a
// PPM (or PNG) image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout bridgepaint_layout;

std::int32_t bridgepaint_slot(const SurfaceJob& job, float v);

// bridgepaint_slot of count little-endian floats, on vector lanes.
void bridgepaint_slots(const SurfaceJob& job, const std::uint8_t* surface, std::size_t count,
                       std::int32_t* slots);

void bridgepaint(std::FILE* in, std::FILE* out);

}  // namespace paint
