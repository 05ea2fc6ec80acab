#include "paint/costpaint.h"

#include <cstdio>

#include "paint/fatal.h"

int main() {
  return console::exit_status_of([&] { paint::costpaint(stdin, stdout); });
}
