#include "common/lenient.h"

namespace console {

std::int64_t lenient_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint64_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int64_t>(value);
}

std::int32_t lenient_int32(std::string_view text) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lenient_integer(text)));
}

}  // namespace console
