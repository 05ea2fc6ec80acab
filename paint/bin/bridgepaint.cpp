/*
 * Runs bridgepaint from standard input to standard output, with help text built from its surface
 * layout.
 */
#include "paint/bridgepaint.h"

#include <cstdio>

#include "paint/program.h"

int main(int argc, char** argv) {
  return paint::stream_tool_main(argc, argv, "bridgepaint",
                                 paint::surface_usage(paint::bridgepaint_layout),
                                 [&] { paint::bridgepaint(stdin, stdout); });
}
