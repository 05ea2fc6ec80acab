#include "paint/mappaint.h"

#include <cstdio>

#include "paint/fatal.h"

int main() {
  try {
    paint::mappaint(stdin, stdout);
  } catch (const paint::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
