#include "gridprep/gridprep.h"

#include "gridprep/arguments.h"
#include "gridprep/background.h"
#include "gridprep/convert.h"
#include "gridprep/report.h"

namespace gridprep {

void run_gridprep(int argc, const char* const* argv, std::FILE* out) {
  Arguments args = read_arguments(argc, argv, out);
  print_echo(args, out);
  BackgroundRule rule(split_background_list(args.internalBckgrnd),
                      split_background_list(args.externalBckgrnd));
  Conversion c = convert_raster(args, rule, out);
  c.tally.sort();
  print_report(c, out);
  write_output(args, rule, c, out);
}

}  // namespace gridprep
