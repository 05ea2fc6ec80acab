/*
 * Turns gridprep's command line into an Arguments record and echoes it. read_arguments checks the
 * count, converts the words in order, then range-checks format and mode; the first failed check
 * throws Fatal with its own Status, so a returned record has a format of 1 to 4 and a mode of 1 or
 * 2. Row and column counts and background lists get no range check here. refuse_input_as_output is
 * a separate call, needed before the output file is opened.
 */
#include "gridprep/arguments.h"

#include "common/failure.h"
#include "common/file_name.h"
#include "common/lenient.h"
#include "common/output_file.h"

namespace gridprep {

static const char kUsage[] =
    "\n"
    "Usage:  gridprep inputFile inputFormat numRows numCols \\\n"
    "        internalBckgrnd externalBckgrnd outputFile outputMode\n\n"
    "   - valid values for inputFormat:\n"
    "      1 = 8-bit integer\n"
    "      2 = 16-bit integer\n"
    "      3 = 32-bit integer\n"
    "      4 = 32-bit float\n"
    "\n"
    "   - valid values for outputMode:\n"
    "      1 = text file list of classes and pixel count\n"
    "      2 = image converted to 8-bit format\n"
    "\n"
    "   - For multiple background values, enclose list of\n"
    "     space-delimited values in quotes.  For no background\n"
    "     value, use empty quotes.\n";

void print_usage(std::FILE* out) { std::fputs(kUsage, out); }

Arguments read_arguments(int argc, const char* const* argv, std::FILE* out) {
  // argc includes the program name, so eight arguments make 9. This test must precede the reads of
  // argv[1] to argv[8].
  if (argc != 9) {
    std::fputs(kUsage, out);
    throw Fatal{Status::usage, "expected 8 arguments, got " + std::to_string(argc - 1)};
  }
  Arguments a;
  a.inputFile = console::file_name_argument(argv[1], "Input", out, Status::name_too_long);
  a.inputFormat = console::lenient_int32(argv[2]);
  a.numRows = console::lenient_integer(argv[3]);
  a.numCols = console::lenient_integer(argv[4]);
  // Backgrounds stay text: a quoted list such as "0 255" arrives as one argument, and empty quotes
  // still count towards the eight.
  a.internalBckgrnd = argv[5];
  a.externalBckgrnd = argv[6];
  a.outputFile = console::file_name_argument(argv[7], "Output", out, Status::name_too_long);
  a.outputMode = console::lenient_int32(argv[8]);
  if (a.inputFormat < 1 || a.inputFormat > 4) {
    std::fprintf(out, "Error: Invalid input format number: %d\n", a.inputFormat);
    throw Fatal{Status::bad_format, "invalid input format number " + std::to_string(a.inputFormat) +
                                        ": valid are 1 to 4"};
  }
  // Any other mode would convert the raster and write nothing.
  if (a.outputMode != 1 && a.outputMode != 2) {
    std::fprintf(out, "Error: Invalid output mode: %d\n", a.outputMode);
    throw Fatal{Status::bad_mode, "invalid output mode " + std::to_string(a.outputMode) +
                                      ": valid are 1 (class list) and 2 (8-bit image)"};
  }
  // Must follow the range check, so that the cast sees 1 to 4; PixelType's values have to match
  // the usage text's numbers.
  a.pixelType = static_cast<console::PixelType>(a.inputFormat);
  return a;
}

void refuse_input_as_output(const Arguments& a) {
  console::refuse_input_as_output(a.inputFile, a.outputFile, "output", Status::input_is_output);
}

const char* format_name(console::PixelType type) {
  switch (type) {
    case console::PixelType::int8:
      return "8-bit integer";
    case console::PixelType::int16:
      return "16-bit integer";
    case console::PixelType::int32:
      return "32-bit integer";
    case console::PixelType::float32:
      return "32-bit float";
  }
  // Reached for a value outside the four cases; the empty string keeps print_echo's %s valid.
  return "";
}

void print_echo(const Arguments& a, std::FILE* out) {
  std::fprintf(out, "Input file name:     %s\n", a.inputFile.c_str());
  std::fprintf(out, "Input file format:   %s\n", format_name(a.pixelType));
  // std::int64_t may be long on some platforms, while %lld requires long long.
  std::fprintf(out, "Number of rows:      %lld\n", static_cast<long long>(a.numRows));
  std::fprintf(out, "Number of columns:   %lld\n", static_cast<long long>(a.numCols));
  std::fprintf(out, "Internal background: %s\n", a.internalBckgrnd.c_str());
  std::fprintf(out, "External background: %s\n", a.externalBckgrnd.c_str());
  std::fprintf(out, "Output filename:     %s\n", a.outputFile.c_str());
  std::fprintf(out, "Output mode:         %d\n", a.outputMode);
  std::fputs("---------------\n", out);
}

}  // namespace gridprep
