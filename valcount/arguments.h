// valcount's command line: the usage text, four or five arguments and the
// echo block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/fatal.h"

namespace valcount {

using console::Fatal;

// Exit statuses, one per failed step. 20, 21 and 22 print nothing on
// standard output; every failure says what failed on standard error.
namespace status {
constexpr int usage = 1;
constexpr int cannot_open_input = 20;
constexpr int no_memory = 21;  // also dimensions that cannot size a raster
constexpr int short_input = 22;
constexpr int output_failed = 23;
constexpr int name_too_long = 24;
constexpr int input_is_output = 25;
constexpr int stdout_failed = 26;
constexpr int bad_format = 50;
}  // namespace status

constexpr const char* kProgram = "valcount";

struct Arguments {
  std::string infile;
  std::int64_t numRows = 0;
  std::int64_t numCols = 0;
  int format = 0;
  bool writeImage = false;
  std::string outfile;
};

// Prints the usage text and refuses a count other than four or five, and
// overlong file names. The format is checked after the echo.
Arguments read_arguments(int argc, const char* const* argv, std::FILE* out);

// The usage text, on out, as --help asks for it.
void print_usage(std::FILE* out);

void print_echo(const Arguments& args, std::FILE* out);

}  // namespace valcount
