// The one way a console tool fails: a fatal error carried to main. Whatever
// message belongs to it on standard output is already printed; its failure
// line for standard error and its exit status travel with it, and main ends
// the process with that status. Nothing else ends a tool early.
//
// Each program names its statuses in an enum class of its own (for example
// gridprep::Status); a Fatal takes one of those or a plain number.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "common/exit_status.h"
#include "common/failure.h"

namespace console {

struct Fatal {
  Fatal() = default;
  explicit Fatal(ExitStatus status_) : status(status_.number()) {}
  Fatal(ExitStatus status_, std::string what_) : status(status_.number()), what(std::move(what_)) {}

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
// program's name. A tool whose standard output and failure line should reach
// a shared terminal in the order they happened names its output as
// flush_first: it is flushed before the failure line.
template <typename Run>
int exit_status_of(const char* program, Run&& run, std::FILE* flush_first = nullptr) {
  try {
    run();
  } catch (const Fatal& fatal) {
    if (flush_first) std::fflush(flush_first);
    if (!fatal.what.empty()) say_failure(program, fatal.what);
    return fatal.status;
  }
  return 0;
}

// A tool's whole main: the run's status as exit_status_of gives it, then
// standard output flushed, closed and checked; a run that succeeded but
// whose output was lost ends with stdout_failed.
template <typename Run>
int main_status(const char* program, ExitStatus stdout_failed, Run&& run) {
  return finish_standard_output(program, exit_status_of(program, std::forward<Run>(run)),
                                stdout_failed);
}

}  // namespace console
