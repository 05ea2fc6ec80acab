// Allocations whose failure ends the run with a message of its own: the
// sizes come from the landscape, so the memory may not be had.
#pragma once

#include <cstdio>
#include <utility>

#include "common/allocate.h"
#include "zelmora/support/fatal.h"

namespace zelmora {

// Runs the allocation; when the memory cannot be had (or the size is beyond
// what a container holds), ends the run with message.
template <typename Allocate>
void allocate_or_fail(const char* message, Allocate&& allocate) {
  if (console::allocated(std::forward<Allocate>(allocate))) return;
  fail("%s", message);
}

}  // namespace zelmora
