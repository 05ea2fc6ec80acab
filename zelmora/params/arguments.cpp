#include "zelmora/params/arguments.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "zelmora/params/dialogue.h"
#include "zelmora/support/fatal.h"

namespace zelmora {
namespace {

// Compared by hand, so it ignores the locale and takes a negative char, which std::isdigit must
// not be given.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a lone "$" counts, so "$5" is an ordinary value. For an empty argument the first test fails
// and arg[1] is not read.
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

// Values outside the 16-bit range wrap instead of being refused: 70000 becomes 4464 (70000 -
// 65536) and 40000 becomes -25536. A caller that needs a range must check the result itself.
std::int16_t integer_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only the low 16 bits are kept, so the value may wrap freely.
  std::uint64_t v = 0;
  while (i < text.size() && is_digit(text[i]))
    v = v * 10 + static_cast<std::uint64_t>(text[i++] - '0');
  // Two's complement negation in unsigned arithmetic, which can't overflow: for "-1" v becomes all
  // ones, and its low 16 bits read as -1.
  if (negative) v = ~v + 1;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

void check_name_length(const std::string& name, std::size_t limit, const char* what) {
  if (name.size() <= limit) return;
  fail("\nERROR! The %s name is longer than %zu characters: %s\n", what, limit, name.c_str());
}

void print_usage(std::FILE* out) { print_parameter_usage(out); }

void fail_with_usage() {
  throw Fatal{parameter_usage(),
              "too few arguments; the usage is on standard output (zelmora --help)"};
}

void print_help(std::FILE* out) {
  print_usage(out);
  print_parameter_help(out);
}

namespace {

// The cell size (argument 3) or the edge distance (4): "$" (not given, 0) or
// a number that is not negative; a cell size must also keep its value as a
// 32-bit float.
float distance_argument(const char* text, int position) {
  if (is_placeholder(text)) return 0.0f;
  const char* slip = nullptr;
  const std::optional<double> number = leading_decimal(text);
  const float value = static_cast<float>(number.value_or(0.0));
  if (!number)
    slip = "is not a number";
  else if (value < 0.0f)
    slip = "is negative";
  else if (position == kCellsize && *number != 0.0 && !std::isnormal(value))
    slip = "is beyond the range of a 32-bit float";
  // -0 is 0: the run block would print "-0.0".
  if (!slip) return value == 0.0f ? 0.0f : value;
  fail("\nERROR! Argument %d (%s) %s: %s\n", position, parameter(position).name, slip, text);
}

// Arguments 1 to 7: the files, the cell size and edge distance, the data
// type, and the size of a format that has no header.
void parse_image_arguments(const ParameterInput& run, int n, char** argv) {
  RunParams& p = run.params;
  p.in_image = argv[kInImage];
  check_name_length(p.in_image, kMaxNameLength, "image file");
  p.out_file = argv[kOutFile];
  check_name_length(p.out_file, kMaxBasenameLength, "output base");
  p.cellsize = distance_argument(argv[kCellsize], kCellsize);
  p.edge_dist = distance_argument(argv[kEdgeDist], kEdgeDist);
  if (!image_format_of(integer_value(argv[kDataType]), p.data_type)) {
    // The message is the one it always was; the error stream names the value.
    throw Fatal{"\n\nERROR! Unsupported data type!\n\n",
                std::string("ERROR! Unsupported data type: ") + argv[kDataType] + " (argument " +
                    std::to_string(kDataType) + ", " + parameter(kDataType).name +
                    ", takes 1 to 7)"};
  }
  if (sized_by_caller(p.data_type)) {
    if (n < kCols) {
      fail_with_usage();
    }
    p.rows = integer_value(argv[kRows]);
    p.cols = integer_value(argv[kCols]);
  }
}

// Arguments 8 to 12: background, classes, weight file, ID image, names.
void parse_table_arguments(const ParameterInput& run, int n, char** argv) {
  RunParams& p = run.params;
  if (n >= kBackground)
    p.background = is_placeholder(argv[kBackground]) ? 999 : integer_value(argv[kBackground]);
  if (n >= kMaxClasses && !is_placeholder(argv[kMaxClasses])) {
    p.max_classes = integer_value(argv[kMaxClasses]);
    p.max_classes_given = true;
  }
  if (n >= kWtFile && !is_placeholder(argv[kWtFile])) {
    p.wt_file = argv[kWtFile];
    check_name_length(p.wt_file, kMaxNameLength, "weight file");
    p.use_weights = true;
    must_open(p.wt_file);
  }
  if (n >= kIdImage) {
    const std::string id = argv[kIdImage];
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
  if (!run.id_image.empty() && (n < kIdImage || is_placeholder(argv[kIdImage])))
    p.id_mode = IdMode::write;
  if (n >= kDescFile && !is_placeholder(argv[kDescFile])) {
    p.desc_file = argv[kDescFile];
    check_name_length(p.desc_file, kMaxNameLength, "descriptor file");
    p.use_names = true;
    must_open(p.desc_file);
  }
}

// Arguments 13 to 18: the boundary weight and the switches.
void parse_switches(const ParameterInput& run, int n, char** argv) {
  RunParams& p = run.params;
  if (n >= kBoundWght) {
    p.bound_wght = decimal_value(argv[kBoundWght]);
    if (p.bound_wght < 0.0f || p.bound_wght > 1.0f) {
      fail("\nERROR! Invalid contrast weight: %f\n", static_cast<double>(p.bound_wght));
    }
  }
  if (n >= kDiags && says_no(argv[kDiags])) p.diag_on = false;
  if (n >= kProxDist && !is_placeholder(argv[kProxDist])) {
    p.prox_on = true;
    p.prox_dist = decimal_value(argv[kProxDist]);
  }
  if (n >= kNndist && says_no(argv[kNndist])) p.nn_on = false;
  if (n >= kPatchStats && says_no(argv[kPatchStats])) p.patch_out = false;
  if (n >= kClassStats && says_no(argv[kClassStats])) p.class_out = false;
}

}  // namespace

void parse_arguments(const ParameterInput& run, int argc, char** argv) {
  const int n = argc - 1;
  if (n <= 0) {
    ask_parameters(run);
    return;
  }
  if (n < kDataType) {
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
