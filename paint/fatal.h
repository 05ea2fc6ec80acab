// A fatal error of a renderer, with the line that tells what failed and on
// which file or value; main prints it on standard error, prefixed with the
// program's name, and ends the process with the status it carries.
#pragma once

#include <string>
#include <utility>

#include "common/fatal.h"

namespace paint {

using console::Fatal;

[[noreturn]] inline void fail(console::ExitStatus status, std::string what) {
  throw Fatal(status, std::move(what));
}

// Runs a renderer's whole sequence; 0, or the status of the failure that
// ended it after its line on standard error.
template <typename Run>
int run_program(const char* program, Run&& run) {
  return console::exit_status_of(program, std::forward<Run>(run));
}

}  // namespace paint
