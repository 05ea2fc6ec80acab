// Allocations whose failure is an ordinary outcome: a raster's stated size
// comes from outside, so a buffer for it may not be had. The caller tells
// the failure in its own words and status.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace console {

// Runs the allocation; false when the memory cannot be had or the size is
// beyond what a container can hold.
template <typename Allocate>
bool allocated(Allocate&& allocate) {
  try {
    allocate();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

// Reserves room for n elements (nothing is touched); false when it cannot.
template <typename T>
bool try_reserve(std::vector<T>& v, std::size_t n) {
  return allocated([&] { v.reserve(n); });
}

}  // namespace console
