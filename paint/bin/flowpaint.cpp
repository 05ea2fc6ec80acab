#include "paint/flowpaint.h"

#include <cstdio>

#include "paint/fatal.h"

int main() {
  try {
    paint::flowpaint(stdin, stdout);
  } catch (const paint::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
