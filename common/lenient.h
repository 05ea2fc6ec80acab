// Lenient decimal integers, as the console tools read their arguments:
// leading white space, an optional sign, then digits up to the first
// non-digit; text without leading digits reads as 0. A value beyond 64 bits
// is held at the nearest end, as the C library's conversion holds it.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

std::int64_t lenient_integer(std::string_view text);

// The same value kept in 32 bits, as a C long-to-int conversion would keep it.
std::int32_t lenient_int32(std::string_view text);

}  // namespace console
