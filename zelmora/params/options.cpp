/*
 * Sorts the command line into options and positional arguments, fills RunOptions and refuses
 * combinations that do not go together. The table kOptions drives both parsing and help:
 * find_option looks an argument up in it, the entry's take converts and stores the value, and
 * print_options lists the same entries. parse_options walks argv once, moves the options in front
 * of the positional arguments, then settles the thread count and checks the combinations, which
 * has to wait until all options are known. It returns the index of the first positional argument
 * in the reordered argv, or -1 with the reason in err.
 */
#include "zelmora/params/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/cpus.h"
#include "zelmora/zones/part_deal.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora {
namespace {

// A whole decimal integer in [lo, hi], nothing else in the text.
bool whole_number(const char* text, long lo, long hi, long& value) {
  // Null comes from an option at the end of argv. An empty text has to be refused here, because
  // strtol would turn it into 0 with nothing left over, which passes where lo is 0.
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // strtol clamps a number too big for long and reports it in errno alone. Where long has 32 bits,
  // 99999999999 would otherwise pass as 2147483647, the upper bound of --tiles.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  value = v;
  return true;
}

// Takes 0 up to 1e9 with nothing after the number, and leaves value alone on failure.
bool positive_metres(const char* text, double& value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Written as !(v >= 0.0) so that "nan", which strtod accepts, is refused too; v < 0.0 would let
  // it through. "inf" fails the upper bound.
  if (errno != 0 || *end != '\0' || !(v >= 0.0) || v > 1e9) return false;
  value = v;
  return true;
}

// Splits at commas and drops empty pieces: "SHDI,,ED," gives SHDI and ED. Blanks are kept as part
// of a name.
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

// What the options given so far settled, for the checks after them.
struct Given {
  // Tells a count given with --threads from the default, so the environment is consulted only
  // without one.
  bool threads = false;
  bool indices = false;
};

// An empty text is refused because the later checks read an empty string as "option not given".
bool take_text(std::string& into, const char* v) {
  if (!v || !*v) return false;
  into = v;
  return true;
}

// The options of a merge beside --merge: those of its outputs. The rest
// belong to the runs of the parts, whose part files hold what they chose.
bool merge_takes(const RunOptions& o) {
  return !o.csv && o.id_image.empty() && !o.window_on && o.indices.empty() &&
         o.window_classes.empty() && o.zones.empty() && o.zone_field.empty() && o.tiles == 0 &&
         o.batch.empty() && o.part.empty();
}

// An option: its name (and short form), the name of its value, its lines in
// --help (continuation lines start with "\n"), and what it sets; take is
// false for a bad value (null when the option takes a value and argv ends).
struct OptionSpec {
  const char* name;
  // Null when there is no short form, so it is tested before each use.
  const char* alias;
  // Also decides the parsing: when it is not null, parse_options takes the next argument as the
  // value and skips it.
  const char* value;
  const char* help;
  // A plain function pointer, so the lambdas in the table can not capture; whatever they need
  // comes in as a parameter.
  bool (*take)(RunOptions& options, const char* value, Given& given);
};

bool take_threads(RunOptions& o, const char* v, Given& given) {
  long n = 0;
  if (!whole_number(v, 1, 1024, n)) return false;
  o.threads = static_cast<int>(n);
  given.threads = true;
  return true;
}

bool take_window_shape(RunOptions& o, const char* v, Given&) {
  // v is null when the option ends argv, and strcmp must not see that.
  if (v && std::strcmp(v, "square") == 0)
    o.window_shape = WindowShape::square;
  else if (v && std::strcmp(v, "circle") == 0)
    o.window_shape = WindowShape::circle;
  else
    return false;
  return true;
}

bool take_step(RunOptions& o, const char* v, Given&) {
  long n = 0;
  if (!whole_number(v, 1, 32767, n)) return false;
  o.step = static_cast<int>(n);
  return true;
}

bool take_indices(RunOptions& o, const char* v, Given& given) {
  if (!v) return false;
  // Replaces the names of an earlier --indices. A list such as "," holds no names and counts as a
  // bad value.
  o.indices = split_list(v);
  if (o.indices.empty()) return false;
  given.indices = true;
  return true;
}

bool take_window_class(RunOptions& o, const char* v, Given&) {
  long n = 0;
  if (!whole_number(v, 0, 32767, n)) return false;
  // Adds to the list, so repeated options collect their codes in the order given, duplicates
  // included.
  o.window_classes.push_back(static_cast<int>(n));
  return true;
}

// In the order --help lists them.
constexpr OptionSpec kOptions[] = {
    {"--help", "-h", nullptr, "this text",
     [](RunOptions& o, const char*, Given&) { return o.help = true; }},
    {"--version", nullptr, nullptr, "the version of zelmora and of its suite",
     [](RunOptions& o, const char*, Given&) { return o.version = true; }},
    {"--quiet", nullptr, nullptr,
     "no banner, progress or notes on standard output;"
     "\nwarnings and errors are still printed",
     [](RunOptions& o, const char*, Given&) { return o.quiet = true; }},
    {"--id-image", nullptr, "FILE",
     "the name of the ID image to write [the file name of"
     "\nin_image up to its first \".\", then \".ID\"]; implies"
     "\nid_image 1 when id_image is left off or $",
     [](RunOptions& o, const char* v, Given&) {
       if (!v || !*v) return false;
       o.id_image = v;
       return true;
     }},
    {"--csv", nullptr, nullptr, "also write out_file.patch.csv, .class.csv and .land.csv",
     [](RunOptions& o, const char*, Given&) { return o.csv = true; }},
    {"--overwrite", nullptr, nullptr,
     "replace the reports, tables and surfaces of out_file"
     "\n(and the ID image) instead of appending to them",
     [](RunOptions& o, const char*, Given&) { return o.overwrite = true; }},
    {"--merge", nullptr, "BASENAME",
     "join the part files BASENAME.part-I-of-N of a zones run"
     "\nsplit with --part I/N into the reports of BASENAME,"
     "\nas one run over every zone writes them; takes no other"
     "\narguments (--overwrite and --quiet apply)",
     [](RunOptions& o, const char* v, Given&) {
       if (!v || !*v) return false;
       o.merge = v;
       return true;
     }},
    {"--threads", nullptr, "N",
     "use N threads [the CPUs this process may use;"
     "\nZELMORA_THREADS sets the default]",
     take_threads},
    {"--window", nullptr, "R",
     "index surfaces: landscape indices of the window of"
     "\nradius R metres around every landscape cell",
     [](RunOptions& o, const char* v, Given&) {
       if (!positive_metres(v, o.window_radius)) return false;
       // A radius of 0 is accepted, so a flag of its own has to tell that the option was given.
       o.window_on = true;
       return true;
     }},
    {"--window-shape", nullptr, "S", "square [default] or circle", take_window_shape},
    {"--step", nullptr, "S", "every S-th row and column only [1]", take_step},
    {"--indices", nullptr, "LIST", ".land columns to map, e.g. SHDI,ED,PD, or all", take_indices},
    {"--window-class", nullptr, "CODE",
     "also map the class row's figures in LIST (CA, %LAND,"
     "\nPLADJ, ...) of class CODE; repeatable",
     take_window_class},
    {"--zones", nullptr, "FILE",
     "one landscape per zone of FILE: a vector layer (each"
     "\nfeature rasterized on the image's grid) or an integer"
     "\nraster on the same grid (each value but nodata); GDAL"
     "\nimages (data_type 7) only",
     [](RunOptions& o, const char* v, Given&) { return take_text(o.zones, v); }},
    {"--zone-field", nullptr, "NAME", "the field that identifies a vector zone [the feature ID]",
     [](RunOptions& o, const char* v, Given&) { return take_text(o.zone_field, v); }},
    {"--tiles", nullptr, "N",
     "one landscape per N x N-cell tile, identified ROW_COL;"
     "\nGDAL images (data_type 7) only",
     [](RunOptions& o, const char* v, Given&) {
       long n = 0;
       // 0 is refused because tiles at 0 means that the option was not given.
       if (!whole_number(v, 1, 2147483647L, n)) return false;
       o.tiles = n;
       return true;
     }},
    {"--batch", nullptr, "LIST",
     "one landscape per line of the text file LIST, each in"
     "\nplace of in_image, with the same parameters",
     [](RunOptions& o, const char* v, Given&) { return take_text(o.batch, v); }},
    {"--part", nullptr, "I/N",
     "with --zones or --tiles: only part I of N, written to"
     "\nout_file.part-I-of-N for zelmora --merge",
     [](RunOptions& o, const char* v, Given&) { return take_text(o.part, v); }},
};

// The width of the options' column in --help, after its indentation.
constexpr std::size_t kOptionColumn = 21;

// Matches the full name or the short form only: neither "--thr" nor "--threads=4" is found. The
// pointer refers to the constant table and stays valid.
const OptionSpec* find_option(std::string_view arg) {
  for (const OptionSpec& o : kOptions)
    if (arg == o.name || (o.alias && arg == o.alias)) return &o;
  return nullptr;
}

// The options of a run over many landscapes go together only so.
bool check_many(const RunOptions& o, std::string& err) {
  // The tests form one chain, so the first clash found is the one reported.
  if (!o.zones.empty() && o.tiles > 0)
    err = "--zones and --tiles can not be given together";
  else if (!o.batch.empty() && o.zoned())
    err = std::string("--batch can not be given with ") + (o.tiles > 0 ? "--tiles" : "--zones");
  else if (!o.zone_field.empty() && o.zones.empty())
    err = "--zone-field needs --zones FILE";
  else if (!o.part.empty() && !o.zoned())
    err = "--part needs --zones FILE or --tiles N";
  else if (o.window_on && (o.zoned() || !o.batch.empty()))
    err = std::string("--window can not be given with ") + (!o.batch.empty() ? "--batch"
                                                            : o.tiles > 0    ? "--tiles"
                                                                             : "--zones");
  else if (!o.id_image.empty() && (o.zoned() || !o.batch.empty()))
    err = "--id-image names one ID image; a run over many landscapes writes one for each";
  // err doubles as the result of the chain, so it must be empty when the function is called.
  if (!err.empty()) return false;
  if (!o.part.empty()) {
    // Parses the part only to check it and drops the result, so that a malformed I/N is refused
    // along with the other option errors.
    try {
      (void)zones::parse_part(o.part);
    } catch (const zones::ZoneError& e) {
      err = e.what;
      return false;
    }
  }
  return true;
}

}  // namespace

int available_threads() { return console::usable_cpus(); }

void print_options(std::FILE* out) {
  std::fputs("OPTIONS (anywhere among the arguments, up to a lone --):", out);
  // The 3 matches the blanks printed before each label below. Continuation lines thus start 24
  // characters in, under the first line of the help text.
  const std::string indent(3 + kOptionColumn, ' ');
  for (const OptionSpec& o : kOptions) {
    std::string label = o.name;
    if (o.alias) label += std::string(", ") + o.alias;
    if (o.value) label += std::string(" ") + o.value;
    // Pads the label to the column but never cuts it; one of 21 characters or more would run
    // straight into its help text.
    label.resize(std::max(label.size(), kOptionColumn), ' ');
    std::string help;
    for (const char* c = o.help; *c; ++c) help += *c == '\n' ? "\n" + indent : std::string(1, *c);
    std::fprintf(out, "\n   %s%s", label.c_str(), help.c_str());
  }
  std::fputs("\n\n", out);
}

// Reorders argv in place and writes to options as it goes, so after a -1 both may already be
// changed. err must come in empty, as check_many requires.
int parse_options(RunOptions& options, int argc, char** argv, std::string& err) {
  int i = 1;
  // The positions of the positional arguments, in order; the rest are
  // options and their values.
  std::vector<int> positional;
  Given given;
  // The value of an option that takes one, or null when argv ends.
  auto value_of = [&](int at) -> const char* { return at + 1 < argc ? argv[at + 1] : nullptr; };
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      // Everything after a lone "--" is positional, even if it looks like an option. The "--"
      // itself is not recorded here, so it moves to the front with the options.
      for (int rest = i + 1; rest < argc; ++rest) positional.push_back(rest);
      break;
    }
    // Apart from -h, a single dash does not make an option, so a negative number such as "-1"
    // stays a positional argument.
    if (arg != "-h" && (arg.size() < 2 || arg.substr(0, 2) != "--")) {
      positional.push_back(i);
      continue;
    }
    const OptionSpec* option = find_option(arg);
    if (!option) {
      err = "Unknown option: " + std::string(arg) + " (zelmora --help lists the options)";
      return -1;
    }
    // The next argument is taken as it stands, even if it begins with "--": "--merge --quiet"
    // names a base called "--quiet".
    const char* value = option->value ? value_of(i) : nullptr;
    // Every take that needs a value refuses null, so a missing value ends here and the skip below
    // stays within argv.
    if (!option->take(options, value, given)) {
      err = std::string("Bad value for ") + option->name + ": " + (value ? value : "(none)");
      return -1;
    }
    if (option->value) ++i;
  }
  // The options first, then the positional arguments in their order.
  std::vector<char*> named;
  // Marks the positional places; all others hold options, their values or the lone "--". For
  // "in.tif --quiet out 1" the new order is "--quiet in.tif out 1".
  std::vector<bool> is_positional(static_cast<std::size_t>(argc), false);
  for (const int at : positional) is_positional[static_cast<std::size_t>(at)] = true;
  for (int at = 1; at < argc; ++at)
    if (!is_positional[static_cast<std::size_t>(at)]) named.push_back(argv[at]);
  for (const int at : positional) named.push_back(argv[at]);
  // named holds each of the argc - 1 arguments once, so it fills the same places exactly and
  // argv[argc] is not touched.
  std::copy(named.begin(), named.end(), argv + 1);
  // With argc 5 and three positional arguments this is 2. Without any it equals argc, one past the
  // last argument.
  const int first = argc - static_cast<int>(positional.size());
  // Help and the version answer whatever the environment holds.
  if (options.help || options.version) return first;
  if (!given.threads) {
    long n = 0;
    const char* env = std::getenv("ZELMORA_THREADS");
    // A variable that is set but empty counts as not set. Any other value must pass the same
    // limits as --threads.
    if (env && *env) {
      if (!whole_number(env, 1, 1024, n)) {
        err = std::string("Bad value for ZELMORA_THREADS: ") + env;
        return -1;
      }
      options.threads = static_cast<int>(n);
    } else {
      options.threads = available_threads();
    }
  }
  if (!options.merge.empty()) {
    if (!positional.empty()) {
      // argv is already reordered, so first is the first stray argument, and it exists because
      // positional is not empty.
      err = std::string("--merge BASENAME takes no other arguments: ") + argv[first];
      return -1;
    }
    if (!merge_takes(options)) {
      err = "--merge takes only --overwrite, --quiet and --threads: the parts' runs chose the rest";
      return -1;
    }
  }
  if (!options.window_classes.empty() && !options.window_on && !options.help) {
    err = "--window-class needs --window R";
    return -1;
  }
  // The two options need each other: both or neither is fine, and the message names the one that
  // is absent.
  if (options.window_on != given.indices && !options.help) {
    err = options.window_on ? "--window needs --indices LIST" : "--indices needs --window R";
    return -1;
  }
  // check_many fills err itself when it refuses.
  return check_many(options, err) ? first : -1;
}

}  // namespace zelmora
