// A fatal error of a run: its message has already been printed; main ends the
// process with the status it carries and prints nothing more.
#pragma once

namespace zelmora {

struct Fatal {
  int status = -1;
};

}  // namespace zelmora
