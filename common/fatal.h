// A fatal error of a console tool: whatever message belongs to it is already
// printed; main ends the process with the status it carries. Nothing else
// ends a tool early.
#pragma once

namespace console {

struct Fatal {
  int status = 1;
};

// Runs a tool's whole sequence; its exit status is 0, or the status of the
// fatal error that ended it.
template <typename Run>
int exit_status_of(Run&& run) {
  try {
    run();
  } catch (const Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}

}  // namespace console
