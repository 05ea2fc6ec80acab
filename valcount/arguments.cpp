/*
 * Turns the command line into an Arguments value and prints it back on the stream the caller
 * gives. read_arguments itself checks only how many arguments there are; it compares neither the
 * sizes nor the format with a range.
 */
#include "valcount/arguments.h"

#include "common/file_name.h"
#include "common/lenient.h"

namespace valcount {

static const char kUsage[] =
    "\n"
    "Usage:  valcount infile numRows numCols"
    " format {8-bit-outfile}\n\n"
    "   - valid values for format (of infile):\n"
    "      1 = 8-bit integer\n"
    "      2 = 16-bit integer\n"
    "      3 = 32-bit integer\n"
    "      4 = 32-bit float\n"
    "   - the 8-bit-outfile is optional\n";

void print_usage(std::FILE* out) { std::fputs(kUsage, out); }

Arguments read_arguments(int argc, const char* const* argv, std::FILE* out) {
  // argc includes the program's name, so 5 means no output file and 6 means one; argc 3 is
  // reported as "got 2".
  if (argc != 5 && argc != 6) {
    std::fputs(kUsage, out);
    throw Fatal{Status::usage, "expected 4 or 5 arguments, got " + std::to_string(argc - 1)};
  }
  Arguments a;
  a.infile = console::file_name_argument(argv[1], "Input", out, Status::name_too_long);
  a.numRows = console::lenient_integer(argv[2]);
  a.numCols = console::lenient_integer(argv[3]);
  a.format = console::lenient_int32(argv[4]);
  a.writeImage = argc == 6;
  // Without the sixth entry argv[5] is the null that ends argv, so it is read only under this
  // flag.
  if (a.writeImage)
    a.outfile = console::file_name_argument(argv[5], "Output", out, Status::name_too_long);
  return a;
}

void print_echo(const Arguments& a, std::FILE* out) {
  std::fprintf(out, "Landscape file:    %s\n", a.infile.c_str());
  // The casts make the arguments match %lld whatever integer type the fields have.
  std::fprintf(out, "Number of rows:    %lld\n", static_cast<long long>(a.numRows));
  std::fprintf(out, "Number of columns: %lld\n", static_cast<long long>(a.numCols));
  std::fprintf(out, "Format:            %d\n", a.format);
  if (a.writeImage) std::fprintf(out, "Output file:       %s\n", a.outfile.c_str());
  std::fputs("---------------\n", out);
}

}  // namespace valcount
