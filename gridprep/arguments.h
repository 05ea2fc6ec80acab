// gridprep's command line: the usage text, the eight arguments and the echo
// block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/fatal.h"
#include "common/raw_raster.h"
#include "tally/converter_status.h"

namespace gridprep {

using console::Fatal;

// Exit statuses, one per failed step, shared with valcount.
using Status = tally::ConverterStatus;

constexpr const char* kProgram = "gridprep";

struct Arguments {
  std::string inputFile;
  int inputFormat = 0;
  console::PixelType pixelType = console::PixelType::int8;
  std::int64_t numRows = 0;
  std::int64_t numCols = 0;
  std::string internalBckgrnd;
  std::string externalBckgrnd;
  std::string outputFile;
  int outputMode = 0;
};

// Prints the usage text and refuses a count other than eight, overlong file
// names, an unknown pixel type and an output mode other than 1 and 2.
Arguments read_arguments(int argc, const char* const* argv, std::FILE* out);

// The usage text, on out, as --help asks for it.
void print_usage(std::FILE* out);

// Refuses an input file that is also the output file (any link or spelling
// of it) before the output is opened for writing.
void refuse_input_as_output(const Arguments& args);

const char* format_name(console::PixelType type);

void print_echo(const Arguments& args, std::FILE* out);

}  // namespace gridprep
