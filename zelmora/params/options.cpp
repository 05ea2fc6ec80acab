#include "zelmora/params/options.h"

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
      "OPTIONS (before the arguments, or alone before the dialogue):",
      "\n   --help               this text",
      "\n   --csv                also write out_file.patch.csv, .class.csv and .land.csv",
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
    if (arg.size() < 2 || arg.substr(0, 2) != "--") break;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--csv") {
      options.csv = true;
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
  return i;
}

}  // namespace zelmora
