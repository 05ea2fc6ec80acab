// costpaint: a cost surface classed by a fixed class width, with an inert
// colour for the internal background value, written as a PPM (or PNG) image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout costpaint_layout;

// The palette slots of count little-endian floats: the inert colour for the
// internal and the background colour for the external background value, the
// background colour for a value that is not a finite number, else the class
// by class width, at most N. Without a branch per value, so that the loop
// runs on vector lanes; a negative class gives a negative slot (stop_run).
// Returns whether no slot is negative.
bool costpaint_slots(const SurfaceJob& job, const std::uint8_t* surface, std::size_t count,
                     std::int32_t* slots);

void costpaint(std::FILE* in, std::FILE* out);

}  // namespace paint
