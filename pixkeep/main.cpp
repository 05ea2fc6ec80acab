/*
 * Passes the command line on and returns the resulting exit status.
 */
#include "pixkeep/pixkeep_form.h"

int main(int argc, char** argv) { return pixkeep::run_pixkeep(argc, argv); }
