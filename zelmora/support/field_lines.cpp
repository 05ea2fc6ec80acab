/*
 * Takes a text file into memory and breaks it down in steps: lines, then fields, then numbers.
 * Lines are copies, but the fields of split_fields are views into the line passed in, which must
 * outlive them. Bad input is reported through the return value, so the caller decides whether to
 * skip it or end the run.
 */
#include "zelmora/support/field_lines.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelmora {

FileRead read_whole_file(const std::string& path, std::string& text) {
  text.clear();
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return FileRead::cannot_open;
  char buf[65536];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
  // and it must be asked before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (!failed) return FileRead::ok;
  text.clear();
  return FileRead::read_failed;
}

std::vector<std::string> complete_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.emplace_back(text, start, nl - start);
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string> all_lines(const std::string& text) {
  std::vector<std::string> lines = complete_lines(text);
  const std::size_t last = text.rfind('\n');
  // For "a\nb" the last newline is at 1, so b is added from 2; for "a\n" start equals the size and
  // nothing is added.
  const std::size_t start = last == std::string::npos ? 0 : last + 1;
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_separator(line[i])) ++i;
    // Separators at the line's end leave an empty stretch, which is dropped: "1,,2," gives 1 and
    // 2.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::optional<std::int16_t> leading_code(std::string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i >= field.size() || !is_digit(field[i])) return std::nullopt;
  // Only the low 16 bits survive, so wrapping arithmetic keeps them exact
  // however long the digit string is.
  std::uint32_t value = 0;
  for (; i < field.size() && is_digit(field[i]); ++i) {
    value = value * 10u + static_cast<std::uint32_t>(field[i] - '0');
  }
  if (negative) value = 0u - value;
  // 40000 comes out as 40000 - 65536 = -25536, and 65537 as 1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::optional<float> leading_weight(std::string_view field) {
  std::size_t i = 0;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  // Digits on both sides of the point count together, so ".5" and "5." are numbers but "." is not.
  std::size_t digits = 0;
  for (; i < field.size() && is_digit(field[i]); ++i) ++digits;
  if (i < field.size() && field[i] == '.') {
    for (++i; i < field.size() && is_digit(field[i]); ++i) ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    // j looks ahead and i moves only once an exponent digit is found, so "2e+" is read as 2.
    std::size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    if (j < field.size() && is_digit(field[j])) {
      while (j < field.size() && is_digit(field[j])) ++j;
      i = j;
    }
  }
  // Converting the decimal text straight to float rounds once, as reading
  // a float with a scanf conversion does.
  const std::string text(field.substr(0, i));
  // Only the checked part is converted, so strtof can't take forms of its own: "0x10" gives 0.
  const float value = std::strtof(text.c_str(), nullptr);
  // A value too large for a float, such as 1e99, becomes infinity and is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace zelmora
