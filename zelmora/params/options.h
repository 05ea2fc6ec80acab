// The options of zelmora: arguments that start with "--" (and -h), wherever
// they stand among the positional arguments, up to a lone "--". They are
// parsed once into one plain record; the positional forms stay as they are.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zelmora {

enum class WindowShape { square, circle };

struct RunOptions {
  bool help = false;     // --help or -h: usage on standard output, status 0
  bool version = false;  // --version: one line on standard output, status 0
  bool quiet = false;    // --quiet: no banner or progress; errors and warnings stay
  bool csv = false;      // --csv: CSV tables beside the text reports
  // --overwrite: the basename's reports, CSV tables and surfaces, and the ID
  // image, replaced instead of appended to
  bool overwrite = false;
  int threads = 0;       // --threads N or ZELMORA_THREADS; 0 until resolved
  std::string id_image;  // --id-image FILE: the name of the ID image a run writes
  // --merge BASENAME: the part files of a zones run split with --part
  // joined into its reports; empty for any other run
  std::string merge;

  // Index surfaces: --window R [--window-shape square|circle] [--step S]
  // --indices LIST
  bool window_on = false;
  double window_radius = 0.0;  // metres
  WindowShape window_shape = WindowShape::square;
  int step = 1;
  std::vector<std::string> indices;  // column names as given, or "all"
  // --window-class CODE (repeatable): the class rows of these classes too.
  std::vector<int> window_classes;

  // Many landscapes in one run. --zones FILE: every zone of a vector layer
  // or an integer raster on the landscape's grid is a landscape of its own,
  // identified by --zone-field NAME (the feature ID when none); --tiles N:
  // every N x N-cell tile is; --batch LIST: every landscape named in the
  // text file LIST is. --part I/N: only part I of the zones' N.
  std::string zones;
  std::string zone_field;
  long tiles = 0;
  std::string batch;
  std::string part;  // as given, "I/N"; checked by parse_options
  bool zoned() const { return !zones.empty() || tiles > 0; }
};

// The number of threads this process may use: the CPUs of its affinity mask,
// at least 1.
int available_threads();

// The options section that --help prints after the usage text.
void print_options(std::FILE* out);

// Parses the options of argv[1..argc-1] into options, wherever they stand,
// and moves them (with their values) before the positional arguments, which
// keep their order. Returns the index of the first positional argument (argc
// when there is none). A lone "--" ends the options: everything after it is
// positional. An unknown option or a bad value (ZELMORA_THREADS included)
// sets err to a line naming it and returns -1, except that with --help or
// --version the environment is not looked at.
int parse_options(RunOptions& options, int argc, char** argv, std::string& err);

}  // namespace zelmora
