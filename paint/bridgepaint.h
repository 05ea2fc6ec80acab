// bridgepaint: a spread surface classed by whole units above 1, written as a
// binary PPM image.
#pragma once

#include <cstdint>
#include <cstdio>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout bridgepaint_layout;

std::int32_t bridgepaint_slot(const SurfaceJob& job, float v);

void bridgepaint(std::FILE* in, std::FILE* out);

}  // namespace paint
