/*
 * Answers version and help requests, otherwise colours a raster of 2-byte pixels.
 */
#include <cstdio>

#include "paint/program.h"
#include "paint/rastpaint.h"

int main(int argc, char** argv) {
  if (int status = 0; paint::answered_version(argc, argv, "rastpaint16", status)) return status;
  if (paint::asks_for_help(argc, argv)) {
    std::fputs(paint::rastpaint_usage("rastpaint16").c_str(), stdout);
    // Flushed here so that a failed write shows in the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return paint::run_program("rastpaint16", [&] { paint::rastpaint(argc, argv, 2); });
}
