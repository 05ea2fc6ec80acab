// costpaint: a cost surface classed by a fixed class width, with an inert
// colour for the internal background value, written as a PPM (or PNG) image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "paint/surface.h"

namespace paint {

extern const SurfaceLayout costpaint_layout;

// The palette slot of value v, or stop_run for a negative class.
std::int32_t costpaint_slot(const SurfaceJob& job, float v);

// costpaint_slot of count little-endian floats into slots, without a branch
// per value so that the loop runs on vector lanes; stop_run is any negative
// slot. Returns whether no slot is negative.
bool costpaint_slots(const SurfaceJob& job, const std::uint8_t* surface, std::size_t count,
                     std::int32_t* slots);

void costpaint(std::FILE* in, std::FILE* out);

}  // namespace paint
