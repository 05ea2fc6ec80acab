// A fatal error of a renderer: whatever message belongs to it has already
// been printed; main ends the process with the status it carries.
#pragma once

namespace paint {

struct Fatal {
  int status = 1;
};

}  // namespace paint
