// The leading options of zelmora: arguments that start with "--" and come
// before the positional arguments (or before the dialogue). They are parsed
// once into one plain record; the positional forms stay as they are.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zelmora {

enum class WindowShape { square, circle };

struct RunOptions {
  bool help = false;  // --help: usage on standard output, status 0
  bool csv = false;   // --csv: CSV tables beside the text reports
  int threads = 0;    // --threads N or ZELMORA_THREADS; 0 until resolved

  // Index surfaces: --window R [--window-shape square|circle] [--step S]
  // --indices LIST
  bool window_on = false;
  double window_radius = 0.0;  // metres
  WindowShape window_shape = WindowShape::square;
  int step = 1;
  std::vector<std::string> indices;  // column names as given, or "all"
  // --window-class CODE (repeatable): the class rows of these classes too.
  std::vector<int> window_classes;
};

// The number of threads this process may use: the CPUs of its affinity mask,
// at least 1.
int available_threads();

// The options section that --help prints after the usage text.
void print_options(std::FILE* out);

// Parses the leading options of argv[1..argc-1] into options. Returns the
// index of the first positional argument (argc when none follows). A lone
// "--" ends the options and is skipped. An unknown option or a bad value
// (ZELMORA_THREADS included) sets err to a line naming it and returns -1.
int parse_options(RunOptions& options, int argc, char** argv, std::string& err);

}  // namespace zelmora
