// What every renderer's main does around its run: -h/--help prints the usage on
// standard output and ends with 0, --version the version; a stream tool whose standard input is a
// terminal first says on standard error what it reads; a failure prints its
// line on standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/standard_flags.h"
#include "paint/fatal.h"

namespace paint {

inline bool asks_for_help(int argc, const char* const* argv) {
  return console::standard_flag(argc, argv) == console::StandardFlag::help;
}

// --version: the program's name and the suite's version; true when asked
// (the status is 0 when standard output took it).
inline bool answered_version(int argc, const char* const* argv, const char* program, int& status) {
  if (console::standard_flag(argc, argv) != console::StandardFlag::version) return false;
  console::print_version(stdout, program);
  status = std::fflush(stdout) == 0 ? 0 : 1;
  return true;
}

// A tool that reads its parameter stream from standard input.
template <typename Run>
int stream_tool_main(int argc, const char* const* argv, const char* program,
                     const std::string& usage, Run&& run) {
  if (int status = 0; answered_version(argc, argv, program, status)) return status;
  if (asks_for_help(argc, argv)) {
    std::fputs(usage.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (isatty(STDIN_FILENO)) {
    std::fputs(usage.c_str(), stderr);
    std::fputs("Type the parameters, then end the input (Ctrl-D).\n", stderr);
  }
  return run_program(program, run);
}

}  // namespace paint
