// A fatal error of a console tool: whatever message belongs to it on
// standard output is already printed; main ends the process with the status
// it carries. Nothing else ends a tool early.
#pragma once

#include <string>
#include <utility>

#include "common/failure.h"

namespace console {

struct Fatal {
  Fatal() = default;
  explicit Fatal(int status_) : status(status_) {}
  Fatal(int status_, std::string what_) : status(status_), what(std::move(what_)) {}

  int status = 1;
  // What failed and on which file or value, for the failure line on standard
  // error; empty when the thrower printed its own.
  std::string what;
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

// The same, and a fatal error's failure line on standard error under the
// program's name.
template <typename Run>
int exit_status_of(const char* program, Run&& run) {
  try {
    run();
  } catch (const Fatal& fatal) {
    if (!fatal.what.empty()) say_failure(program, fatal.what);
    return fatal.status;
  }
  return 0;
}

}  // namespace console
