// A fatal error of a renderer: whatever message belongs to it has already
// been printed; main ends the process with the status it carries.
#pragma once

#include "common/fatal.h"

namespace paint {

using console::Fatal;

}  // namespace paint
