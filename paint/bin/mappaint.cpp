/*
 * Runs mappaint from standard input to standard output, with its fixed usage text.
 */
#include "paint/mappaint.h"

#include <cstdio>

#include "paint/program.h"

int main(int argc, char** argv) {
  return paint::stream_tool_main(argc, argv, "mappaint", paint::mappaint_usage,
                                 [&] { paint::mappaint(stdin, stdout); });
}
