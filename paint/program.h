// What every renderer's main does around its run: --help prints the usage on
// standard output and ends with 0; a stream tool whose standard input is a
// terminal first says on standard error what it reads; a failure prints its
// line on standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "paint/fatal.h"

namespace paint {

inline bool asks_for_help(int argc, const char* const* argv) {
  return argc == 2 && std::strcmp(argv[1], "--help") == 0;
}

// A tool that reads its parameter stream from standard input.
template <typename Run>
int stream_tool_main(int argc, const char* const* argv, const char* program,
                     const std::string& usage, Run&& run) {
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
