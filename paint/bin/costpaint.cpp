#include "paint/costpaint.h"

#include <cstdio>

#include "paint/fatal.h"

int main() {
  try {
    paint::costpaint(stdin, stdout);
  } catch (const paint::Fatal& fatal) {
    return fatal.status;
  }
  return 0;
}
