/*
 * Runs flowpaint from standard input to standard output, with help text built from its surface
 * layout.
 */
#include "paint/flowpaint.h"

#include <cstdio>

#include "paint/program.h"

int main(int argc, char** argv) {
  return paint::stream_tool_main(argc, argv, "flowpaint",
                                 paint::surface_usage(paint::flowpaint_layout),
                                 [&] { paint::flowpaint(stdin, stdout); });
}
