// zelmora's Fatal lives in support/ beside the allocations and files that
// throw it; this name stays for code written before the move.
#pragma once

#include "zelmora/support/fatal.h"
