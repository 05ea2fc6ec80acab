// bridgepaint: a spread surface classed by whole units above 1, written as a
// PPM (or PNG) image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout bridgepaint_layout;

// The palette slots of count little-endian floats: the class v - 1 truncated,
// at most N; the background colour for the background value, 0.0 (not
// reached), a value that is not a finite number, or a negative class.
// Without a branch per value, so that the loop runs on vector lanes.
void bridgepaint_slots(const SurfaceJob& job, const std::uint8_t* surface, std::size_t count,
                       std::int32_t* slots);

void bridgepaint(std::FILE* in, std::FILE* out);

}  // namespace paint
