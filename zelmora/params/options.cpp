#include "zelmora/params/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/cpus.h"

namespace zelmora {
namespace {

// A whole decimal integer in [lo, hi], nothing else in the text.
bool whole_number(const char* text, long lo, long hi, long& value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  value = v;
  return true;
}

bool positive_metres(const char* text, double& value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !(v >= 0.0) || v > 1e9) return false;
  value = v;
  return true;
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::size_t stop = comma == std::string_view::npos ? list.size() : comma;
    if (stop > start) names.emplace_back(list.substr(start, stop - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace

int available_threads() { return console::usable_cpus(); }

void print_options(std::FILE* out) {
  static const char* const lines[] = {
      "OPTIONS (anywhere among the arguments, up to a lone --):",
      "\n   --help, -h           this text",
      "\n   --version            the version of zelmora and of its suite",
      "\n   --quiet              no banner, progress or notes on standard output;",
      "\n                        warnings and errors are still printed",
      "\n   --id-image FILE      the name of the ID image to write [the file name of",
      "\n                        in_image up to its first \".\", then \".ID\"]; implies",
      "\n                        id_image 1 when id_image is left off or $",
      "\n   --csv                also write out_file.patch.csv, .class.csv and .land.csv",
      "\n   --overwrite          replace the reports, tables and surfaces of out_file",
      "\n                        (and the ID image) instead of appending to them",
      "\n   --threads N          use N threads [the CPUs this process may use;",
      "\n                        ZELMORA_THREADS sets the default]",
      "\n   --window R           index surfaces: landscape indices of the window of",
      "\n                        radius R metres around every landscape cell",
      "\n   --window-shape S     square [default] or circle",
      "\n   --step S             every S-th row and column only [1]",
      "\n   --indices LIST       .land columns to map, e.g. SHDI,ED,PD, or all",
      "\n   --window-class CODE  also map the class row's figures in LIST (CA, %LAND,",
      "\n                        PLADJ, ...) of class CODE; repeatable",
      "\n\n",
  };
  for (const char* line : lines) std::fputs(line, out);
}

int parse_options(RunOptions& options, int argc, char** argv, std::string& err) {
  int i = 1;
  // The positions of the positional arguments, in order; the rest are
  // options and their values.
  std::vector<int> positional;
  bool threads_given = false;
  bool indices_given = false;
  // The value of an option that takes one, or null when argv ends.
  auto value_of = [&](int at) -> const char* { return at + 1 < argc ? argv[at + 1] : nullptr; };
  auto bad_value = [&](const char* option, const char* value) {
    err = std::string("Bad value for ") + option + ": " + (value ? value : "(none)");
    return -1;
  };
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      for (int rest = i + 1; rest < argc; ++rest) positional.push_back(rest);
      break;
    }
    if (arg != "-h" && (arg.size() < 2 || arg.substr(0, 2) != "--")) {
      positional.push_back(i);
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--id-image") {
      const char* v = value_of(i);
      if (!v || !*v) return bad_value("--id-image", v);
      options.id_image = v;
      ++i;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else if (arg == "--threads") {
      long n = 0;
      if (!whole_number(value_of(i), 1, 1024, n)) return bad_value("--threads", value_of(i));
      options.threads = static_cast<int>(n);
      threads_given = true;
      ++i;
    } else if (arg == "--window") {
      if (!positive_metres(value_of(i), options.window_radius))
        return bad_value("--window", value_of(i));
      options.window_on = true;
      ++i;
    } else if (arg == "--window-shape") {
      const char* v = value_of(i);
      if (v && std::strcmp(v, "square") == 0)
        options.window_shape = WindowShape::square;
      else if (v && std::strcmp(v, "circle") == 0)
        options.window_shape = WindowShape::circle;
      else
        return bad_value("--window-shape", v);
      ++i;
    } else if (arg == "--step") {
      long n = 0;
      if (!whole_number(value_of(i), 1, 32767, n)) return bad_value("--step", value_of(i));
      options.step = static_cast<int>(n);
      ++i;
    } else if (arg == "--indices") {
      const char* v = value_of(i);
      if (!v) return bad_value("--indices", v);
      options.indices = split_list(v);
      if (options.indices.empty()) return bad_value("--indices", v);
      indices_given = true;
      ++i;
    } else if (arg == "--window-class") {
      long n = 0;
      if (!whole_number(value_of(i), 0, 32767, n)) return bad_value("--window-class", value_of(i));
      options.window_classes.push_back(static_cast<int>(n));
      ++i;
    } else {
      err = "Unknown option: " + std::string(arg) + " (zelmora --help lists the options)";
      return -1;
    }
  }
  // The options first, then the positional arguments in their order.
  std::vector<char*> named;
  std::vector<bool> is_positional(static_cast<std::size_t>(argc), false);
  for (const int at : positional) is_positional[static_cast<std::size_t>(at)] = true;
  for (int at = 1; at < argc; ++at)
    if (!is_positional[static_cast<std::size_t>(at)]) named.push_back(argv[at]);
  for (const int at : positional) named.push_back(argv[at]);
  std::copy(named.begin(), named.end(), argv + 1);
  const int first = argc - static_cast<int>(positional.size());
  // Help and the version answer whatever the environment holds.
  if (options.help || options.version) return first;
  if (!threads_given) {
    long n = 0;
    const char* env = std::getenv("ZELMORA_THREADS");
    if (env && *env) {
      if (!whole_number(env, 1, 1024, n)) return bad_value("ZELMORA_THREADS", env);
      options.threads = static_cast<int>(n);
    } else {
      options.threads = available_threads();
    }
  }
  if (!options.window_classes.empty() && !options.window_on && !options.help) {
    err = "--window-class needs --window R";
    return -1;
  }
  if (options.window_on != indices_given && !options.help) {
    err = options.window_on ? "--window needs --indices LIST" : "--indices needs --window R";
    return -1;
  }
  return first;
}

}  // namespace zelmora
