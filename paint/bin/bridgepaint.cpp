#include "paint/bridgepaint.h"

#include <cstdio>

#include "paint/fatal.h"

int main() {
  try {
    paint::bridgepaint(stdin, stdout);
  } catch (const paint::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
