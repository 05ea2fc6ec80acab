/*
 * Counts the calling thread's affinity mask, falling back to 1 so callers get a positive number.
 */
#include "common/cpus.h"

#include <sched.h>

namespace console {

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return 1;
}

}  // namespace console
