/*
 * Hands one run state and the command line to the driver, whose result becomes the exit status.
 */
#include "zelmora/driver/run_driver.h"

int main(int argc, char** argv) {
  zelmora::RunState run;
  return zelmora::run_zelmora(run, argc, argv);
}
