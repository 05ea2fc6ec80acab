// Reading the small text tables of class names and contrast weights: whole
// lines, fields split at runs of blanks and commas, numbers read from the
// start of a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// Reads a whole file into text. A read that fails part-way (a folder given
// as the file: EISDIR, an I/O error) is no short file but a failure.
enum class FileRead { ok, cannot_open, read_failed };
FileRead read_whole_file(const std::string& path, std::string& text);

// The lines of a text that end with a newline, without it; text after the
// last newline is not a line. Lines are taken whole, however long.
std::vector<std::string> complete_lines(const std::string& text);

// The lines of a text, the last one included when no newline ends it.
std::vector<std::string> all_lines(const std::string& text);

// The fields of a line: separated by runs of blanks, tabs, commas and
// carriage returns (so a file with CRLF line ends reads like one without).
std::vector<std::string_view> split_fields(std::string_view line);

// The leading decimal integer of a field (optional sign, digits), kept in 16
// bits; nothing when the field does not start with one.
std::optional<std::int16_t> leading_code(std::string_view field);

// The leading decimal number of a field (optional sign, digits with an
// optional point and fraction, optional exponent) as a 32-bit float; nothing
// when the field does not start with one or the value is not finite.
std::optional<float> leading_weight(std::string_view field);

}  // namespace zelmora
