/*
 * Prints the sorted tally and the totals, then settles the output file for the chosen mode.
 * Whichever way the file was written, its result and error code end in one require_written() call.
 */
#include "gridprep/report.h"

#include <string>
#include <vector>

#include "common/output_file.h"

namespace gridprep {

void print_report(const Conversion& c, std::FILE* out) {
  std::string text;
  tally::append_aligned_lines(text, c.tally, "Class: ");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fprintf(out, "\nNumber of classes: %zu\n", c.tally.size());
  std::fprintf(out, "Number of internal background pixels (converted to 99): %d\n",
               c.interiorCount);
  std::fprintf(out, "Number of external background pixels (converted to -99): %d\n",
               c.exteriorCount);
  std::fputs("\n", out);
}

void write_output(const Arguments& args, Conversion& c, std::FILE* out) {
  console::WriteResult result;
  int error = 0;
  if (args.outputMode == 1) {
    std::string list;
    // No prefix here, so the file holds the bare lines that the report shows after "Class: ".
    tally::append_aligned_lines(list, c.tally, "");
    result = console::write_whole_file(args.outputFile, {{list.data(), list.size()}}, &error);
  } else if (args.outputMode == 2 && c.streamed) {
    // Nothing is written now; a failure during the count surfaces here, after the report.
    result = c.written;
    error = c.writeError;
  } else if (args.outputMode == 2) {
    result = console::write_whole_file(args.outputFile, {{c.landscape.data(), c.landscape.size()}},
                                       &error);
  } else {
    return;
  }
  console::require_written(result, out, Status::output_failed, args.outputFile, error);
}

}  // namespace gridprep
