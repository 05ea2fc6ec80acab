#include <cstdio>

#include "paint/flowpaint.h"
#include "paint/fatal.h"

int main() {
  try {
    paint::flowpaint(stdin, stdout);
  } catch (const paint::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
