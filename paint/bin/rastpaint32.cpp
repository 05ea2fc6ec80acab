#include "paint/fatal.h"
#include "paint/rastpaint.h"

int main(int argc, char** argv) {
  try {
    paint::rastpaint(argc, argv, 4);
  } catch (const paint::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
