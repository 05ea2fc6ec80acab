// Texts formatted as printf would print them, for messages composed before
// they are printed.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zelmora {

// The text printf would print for format and args.
inline std::string vformat_text(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

__attribute__((format(printf, 1, 2))) inline std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  return text;
}

}  // namespace zelmora
