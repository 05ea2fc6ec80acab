// The command line of zelmora: the 18 positional arguments, their
// conversions and checks, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zelmora/params/dialogue.h"
#include "zelmora/params/parameters.h"

namespace zelmora {

// Longest file names the record takes: in_image, wt_file, id_image and
// desc_file (and the report names), and out_file, which leaves room for the
// longest extension.
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kMaxBasenameLength = 249;

// Fills run.params from the command line (argv[1..argc-1]); with no
// arguments asks for them through the dialogue. Checks run in position
// order; a bad argument prints its message and throws Fatal.
void parse_arguments(const ParameterInput& run, int argc, char** argv);

// The usage text (print_parameter_usage) on out.
void print_usage(std::FILE* out);
// Ends the run with the usage as its message: too few arguments.
[[noreturn]] void fail_with_usage();

// The usage text, then what it leaves out: data_type 7 and the sizes and
// cell size that such a raster brings. Printed for --help.
void print_help(std::FILE* out);

// The decimal conversion: the longest leading decimal number of text (leading
// white space skipped, optional sign, digits with an optional point and
// fraction, optional exponent) as a 32-bit float; 0 when text starts with no
// number.
float decimal_value(std::string_view text);

// The same number at full width; nothing when text starts with no number.
std::optional<double> leading_decimal(std::string_view text);

// The white space the number conversions skip (C's isspace in the C locale).
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The integer conversion: the leading decimal integer of text kept in 16 bits;
// 0 when text starts with no number.
std::int16_t integer_value(std::string_view text);

// Refuses (Fatal, after a message) a name longer than limit characters;
// what names the parameter in the message.
void check_name_length(const std::string& name, std::size_t limit, const char* what);

}  // namespace zelmora
