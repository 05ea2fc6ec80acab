/*
 * Runs rastpaint with 4 as last argument, its outcome becoming the exit status.
 */
#include "paint/fatal.h"
#include "paint/rastpaint.h"

int main(int argc, char** argv) {
  return console::exit_status_of([&] { paint::rastpaint(argc, argv, 4); });
}
