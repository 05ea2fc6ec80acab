#include "zelmora/params/arguments.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "zelmora/params/dialogue.h"

namespace zelmora {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_placeholder(const char* arg) { return arg[0] == '$' && arg[1] == '\0'; }

// "N" or "n" as first character switches off.
bool says_no(const char* arg) { return arg[0] == 'N' || arg[0] == 'n'; }

// A file that must exist is opened for reading and closed again at once.
void must_open(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "r");
  if (!f) {
    fail("\nERROR! Can not open file: %s\n", name.c_str());
  }
  std::fclose(f);
}

}  // namespace

float decimal_value(std::string_view text) {
  return static_cast<float>(leading_decimal(text).value_or(0.0));
}

std::optional<double> leading_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
    }
  }
  const std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

std::int16_t integer_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only the low 16 bits are kept, so the value may wrap freely.
  std::uint64_t v = 0;
  while (i < text.size() && is_digit(text[i]))
    v = v * 10 + static_cast<std::uint64_t>(text[i++] - '0');
  if (negative) v = ~v + 1;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

void check_name_length(const std::string& name, std::size_t limit, const char* what) {
  if (name.size() <= limit) return;
  fail("\nERROR! The %s name is longer than %zu characters: %s\n", what, limit, name.c_str());
}

namespace {

std::string usage_text() {
  static const char* const lines[] = {
      "\n\nUSAGE: ",
      "\n   zelmora in_image out_file cellsize edge_dist data_type [rows]",
      "\n   [cols] [background] [max_classes] [wt_file] [id_image] [desc_file]",
      "\n   [bound_wght] [diags] [prox_dist] [nndist] [patch_stats] [class_stats]",
      "\n\nin_image:    name of input image file {char}",
      "\nout_file:    basename for output files {char}",
      "\ncellsize:    size of cells in meters in in_image {float}",
      "\nedge_dist:   distance from edge in meters for core area {float}",
      "\ndata_type:   type of input image file {int}:",
      "\n             1 - SVF             2 - ascii  3 - 8 bit binary",
      "\n             4 - 16 bit binary   5 - ERDAS  6 - IDRISI",
      "\nrows:        optional; #rows in image; required if data_type 2,3,4 {int}",
      "\ncols:        optional; #cols in image; required if data_type 2,3,4 {int}",
      "\nbackground:  optional; value of background cells (positive) {int} {NONE]",
      "\nmax_classes: optional; max possible classes in landscape {int} [NONE]",
      "\nwt_file:     optional; name of file containing weights for each",
      "\n             combination of patch type {char} [NONE]",
      "\nid_image:    optional; method for assigning patch IDs:",
      "\n             1 - create and output ID image",
      "\n             2 - do not output an ID image [default]",
      "\n               - name of ID image; data_type must be same as in_image",
      "\ndesc_file:   optional; name of file containing character descriptors",
      "\n             for each patch type {char} [NONE]",
      "\nbound_wght:  optional; proportion of landscape boundary and background",
      "\n             class edges to be considered edge {float} [0.0]",
      "\ndiags:       optional; use diagonals in patch finding {y/n} [YES]",
      "\nprox_dist:   optional; search radius in meters for proximity {float} [NONE]",
      "\nnndist:      optional; calculate nearest neighbor {y/n} [YES] ",
      "\npatch_stats: optional; print patch level stats {y/n} [YES]",
      "\nclass_stats: optional; print class level stats {y/n} [YES]",
      "\n\nNOTE:  use a $ in place of skipped optional parameters",
      "\n\n",
  };
  std::string text;
  for (const char* line : lines) text += line;
  return text;
}

}  // namespace

void print_usage(RunState& run) { std::fputs(usage_text().c_str(), run.out); }

void fail_with_usage() {
  throw Fatal{usage_text(), "too few arguments; the usage is on standard output (zelmora --help)"};
}

void print_help(RunState& run) {
  print_usage(run);
  std::fputs(
      "data_type 7 - GeoTIFF, or any single-band raster GDAL reads: rows and cols\n"
      "             come from the file (give $ $); a cellsize of $ or 0 is taken\n"
      "             from its geotransform (square cells, projected CRS in meters\n"
      "             whose areas are true within 1% at the raster's centre).\n"
      "             Nodata cells lie outside the landscape; the ID image is\n"
      "             the file name of in_image up to its first \".\" followed by\n"
      "             \".ID.tif\", in in_image's folder (beside the reports for /vsi...).\n\n",
      run.out);
}

namespace {

// The cell size (argument 3) or the edge distance (4): "$" (not given, 0) or
// a number that is not negative; a cell size must also keep its value as a
// 32-bit float.
float distance_argument(const char* text, int position, const char* name) {
  if (is_placeholder(text)) return 0.0f;
  const char* slip = nullptr;
  const std::optional<double> number = leading_decimal(text);
  const float value = static_cast<float>(number.value_or(0.0));
  if (!number)
    slip = "is not a number";
  else if (value < 0.0f)
    slip = "is negative";
  else if (position == 3 && *number != 0.0 && !std::isnormal(value))
    slip = "is beyond the range of a 32-bit float";
  // -0 is 0: the run block would print "-0.0".
  if (!slip) return value == 0.0f ? 0.0f : value;
  fail("\nERROR! Argument %d (%s) %s: %s\n", position, name, slip, text);
}

// Arguments 1 to 7: the files, the cell size and edge distance, the data
// type, and the size of a format that has no header.
void parse_image_arguments(RunState& run, int n, char** argv) {
  RunParams& p = run.params;
  p.in_image = argv[1];
  check_name_length(p.in_image, kMaxNameLength, "image file");
  p.out_file = argv[2];
  check_name_length(p.out_file, kMaxBasenameLength, "output base");
  p.cellsize = distance_argument(argv[3], 3, "cellsize");
  p.edge_dist = distance_argument(argv[4], 4, "edge_dist");
  if (!image_format_of(integer_value(argv[5]), p.data_type)) {
    // The message is the one it always was; the error stream names the value.
    throw Fatal{"\n\nERROR! Unsupported data type!\n\n",
                std::string("ERROR! Unsupported data type: ") + argv[5] +
                    " (argument 5, data_type, takes 1 to 7)"};
  }
  if (sized_by_caller(p.data_type)) {
    if (n < 7) {
      fail_with_usage();
    }
    p.rows = integer_value(argv[6]);
    p.cols = integer_value(argv[7]);
  }
}

// Arguments 8 to 12: background, classes, weight file, ID image, names.
void parse_table_arguments(RunState& run, int n, char** argv) {
  RunParams& p = run.params;
  if (n >= 8) p.background = is_placeholder(argv[8]) ? 999 : integer_value(argv[8]);
  if (n >= 9 && !is_placeholder(argv[9])) {
    p.max_classes = integer_value(argv[9]);
    p.max_classes_given = true;
  }
  if (n >= 10 && !is_placeholder(argv[10])) {
    p.wt_file = argv[10];
    check_name_length(p.wt_file, kMaxNameLength, "weight file");
    p.use_weights = true;
    must_open(p.wt_file);
  }
  if (n >= 11) {
    const std::string id = argv[11];
    if (id == "1") {
      p.id_mode = IdMode::write;
    } else if (id == "2" || id == "$") {
      p.id_mode = IdMode::none;
    } else {
      p.id_image = id;
      check_name_length(p.id_image, kMaxNameLength, "ID image");
      p.id_mode = IdMode::read;
      // An IDRISI image is named without extension: its documentation must open.
      must_open(p.data_type == ImageFormat::idrisi ? p.id_image + ".doc" : p.id_image);
    }
  }
  // --id-image names the ID image to write and asks for one where id_image
  // is not given; one that says otherwise is refused in preparation.
  if (!run.options.id_image.empty() && (n < 11 || is_placeholder(argv[11])))
    p.id_mode = IdMode::write;
  if (n >= 12 && !is_placeholder(argv[12])) {
    p.desc_file = argv[12];
    check_name_length(p.desc_file, kMaxNameLength, "descriptor file");
    p.use_names = true;
    must_open(p.desc_file);
  }
}

// Arguments 13 to 18: the boundary weight and the switches.
void parse_switches(RunState& run, int n, char** argv) {
  RunParams& p = run.params;
  if (n >= 13) {
    p.bound_wght = decimal_value(argv[13]);
    if (p.bound_wght < 0.0f || p.bound_wght > 1.0f) {
      fail("\nERROR! Invalid contrast weight: %f\n", static_cast<double>(p.bound_wght));
    }
  }
  if (n >= 14 && says_no(argv[14])) p.diag_on = false;
  if (n >= 15 && !is_placeholder(argv[15])) {
    p.prox_on = true;
    p.prox_dist = decimal_value(argv[15]);
  }
  if (n >= 16 && says_no(argv[16])) p.nn_on = false;
  if (n >= 17 && says_no(argv[17])) p.patch_out = false;
  if (n >= 18 && says_no(argv[18])) p.class_out = false;
}

}  // namespace

void parse_arguments(RunState& run, int argc, char** argv) {
  const int n = argc - 1;
  if (n <= 0) {
    ask_parameters(run);
    return;
  }
  if (n <= 4) {
    fail_with_usage();
  }
  if (n > kMaxArguments) {
    fail("\nERROR! Too many arguments: %d given, at most %d are taken (the %dth is %s)\n", n,
         kMaxArguments, kMaxArguments + 1, argv[kMaxArguments + 1]);
  }
  parse_image_arguments(run, n, argv);
  parse_table_arguments(run, n, argv);
  parse_switches(run, n, argv);
}

}  // namespace zelmora
