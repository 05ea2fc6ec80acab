/*
 * Parses a decimal prefix in one pass: an unsigned magnitude is collected first, sign and limits
 * are applied last, and the 32-bit form narrows that result.
 */
#include "common/lenient.h"

#include <limits>

namespace console {

std::int64_t lenient_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The magnitude stops growing past 2^63, so no digit string, however long,
  // comes back as a small number.
  constexpr std::uint64_t beyond = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Dividing tests for overflow before multiplying: 922337203685477580 followed by 8 gives
    // exactly 2^63, followed by 9 gives beyond + 1, which further digits keep.
    magnitude = magnitude > (beyond - digit) / 10 ? beyond + 1 : magnitude * 10 + digit;
  }
  if (negative)
    return magnitude >= beyond ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
  return magnitude >= beyond ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(magnitude);
}

std::int32_t lenient_int32(std::string_view text) {
  // The 64-bit limit applies before narrowing, which keeps just the low 32 bits.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lenient_integer(text)));
}

}  // namespace console
