// The CPUs this process may run on.
#pragma once

namespace console {

// The CPUs in the process's affinity set; 1 when the set can not be read.
int usable_cpus();

}  // namespace console
