/*
 * Runs costpaint from standard input to standard output, with help text built from its surface
 * layout.
 */
#include "paint/costpaint.h"

#include <cstdio>

#include "paint/program.h"

int main(int argc, char** argv) {
  return paint::stream_tool_main(argc, argv, "costpaint",
                                 paint::surface_usage(paint::costpaint_layout),
                                 [&] { paint::costpaint(stdin, stdout); });
}
