#include "fieldvals/fieldvals.h"

int main(int argc, char** argv) {
  return fieldvals::run_fieldvals(std::vector<std::string>(argv + 1, argv + argc), stdout);
}
