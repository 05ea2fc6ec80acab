// valcount's command line: the usage text, four or five arguments and the
// echo block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/fatal.h"
#include "tally/converter_status.h"

namespace valcount {

using console::Fatal;

// Exit statuses, one per failed step, shared with gridprep (which alone has
// an output mode to refuse). Cannot open, no memory and short input print
// nothing on standard output; every failure says what failed on standard
// error.
using Status = tally::ConverterStatus;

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
