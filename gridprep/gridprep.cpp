/*
 * Runs one conversion in stages, passing the parsed arguments and the background rule to the
 * conversion, then its result to the report and the output step.
 */
#include "gridprep/gridprep.h"

#include "common/failure.h"
#include "common/standard_flags.h"
#include "gridprep/arguments.h"
#include "gridprep/background.h"
#include "gridprep/convert.h"
#include "gridprep/report.h"

namespace gridprep {

void run_gridprep(int argc, const char* const* argv, std::FILE* out) {
  switch (console::standard_flag(argc, argv)) {
    case console::StandardFlag::help:
      print_usage(out);
      return;
    case console::StandardFlag::version:
      console::print_version(out, kProgram);
      return;
    case console::StandardFlag::none:
      break;
  }
  Arguments args = read_arguments(argc, argv, out);
  print_echo(args, out);
  // Must come before convert_raster, which in mode 2 may already write the output file while it
  // reads the raster.
  refuse_input_as_output(args);
  BackgroundRule rule(split_background_list(args.internalBckgrnd),
                      split_background_list(args.externalBckgrnd));
  Conversion c = convert_raster(args, rule, out);
  c.tally.sort();
  print_report(c, out);
  write_output(args, c, out);
}

}  // namespace gridprep
