/*
 * Forms printf-style text with integer arithmetic where it can. append_vformat walks the format
 * once, copying plain runs and passing finite %f values to fixed_text, which rounds small ordinary
 * cases itself and leaves the rest to to_chars. When a conversion cannot be formed here, the text
 * appended so far is dropped and the whole format goes to vsnprintf.
 */
#include "zelmora/patch/report_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zelmora {

// Below 10^15 and with at most 3 digits, v * 10^p is formed exactly as a
// 63-bit integer over a power of two and rounded half to even by hand, as
// printf rounds the exact binary value; otherwise to_chars, whose digits are
// printf's too.
char* fixed_text(char* buf, char* end, double v, int p) {
  const double a = std::fabs(v);
  // The negated comparison also sends NaN to to_chars. 24 characters cover a sign, 16 digits
  // (999999999999999.875 with p = 0 rounds up to 10^15), the point and three decimals, so the
  // writes below need no bounds checks.
  if (p < 0 || p > 3 || !(a < 1e15) || end - buf < 24) {
    const std::to_chars_result r = std::to_chars(buf, end, v, std::chars_format::fixed, p);
    return r.ec == std::errc{} ? r.ptr : nullptr;
  }
  static constexpr std::uint64_t pow10[4] = {1, 10, 100, 1000};
  std::uint64_t q = 0;
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const auto biased = static_cast<int>(bits >> 52);  // sign bit clear
  // Subnormal values (biased exponent 0) are far below half a unit: q is 0.
  if (biased != 0) {
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - biased;         // a = m / 2^shift, shift >= 3 here
    const std::uint64_t num = m * pow10[p];  // below 2^63
    // From a shift of 64 on, num / 2^shift is below one half, so q stays 0.
    if (shift < 64) {
      q = num >> shift;
      const std::uint64_t rem = num & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      // With v = 0.125 and p = 2, num / 2^55 is 12.5, a tie that stays at the even 12 (0.12);
      // 0.375 gives 37.5 and goes up to 38.
      if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    }
  }
  char* out = buf;
  if (std::signbit(v)) *out++ = '-';
  out = std::to_chars(out, end, q / pow10[p]).ptr;
  if (p > 0) {
    *out++ = '.';
    std::uint64_t f = q % pow10[p];
    // Filled from the last decimal back, which keeps leading zeros: 2.0625 with p = 3 gives q =
    // 2062, f = 62 and the decimals 062.
    for (int i = p - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    out += p;
  }
  return out;
}

void append_vformat(std::string& out, const char* format, va_list args) {
  va_list spare;
  // The va_arg calls below consume args, so the fallback needs a copy taken before the first of
  // them.
  va_copy(spare, args);
  const std::size_t start = out.size();
  bool done = true;
  for (const char* f = format; *f != '\0' && done; ++f) {
    if (*f != '%') {
      const char* to = std::strchr(f, '%');
      const std::size_t run = to != nullptr ? static_cast<std::size_t>(to - f) : std::strlen(f);
      out.append(f, run);
      f += run - 1;
      continue;
    }
    ++f;
    if (*f == '%') {
      out.push_back('%');
      continue;
    }
    bool left = false;
    if (*f == '-') {
      left = true;
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    int precision = -1;
    if (*f == '.') {
      ++f;
      precision = 0;
      while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
    }
    char buf[400];
    const char* text = buf;
    std::size_t len = 0;
    if (*f == 'd') {
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, va_arg(args, int));
      len = static_cast<std::size_t>(r.ptr - buf);
      if (precision >= 0) done = false;
    } else if (*f == 'f') {
      const double v = va_arg(args, double);
      const char* e = std::isfinite(v)
                          ? fixed_text(buf, buf + sizeof buf, v, precision < 0 ? 6 : precision)
                          : nullptr;
      if (e != nullptr)
        len = static_cast<std::size_t>(e - buf);
      else
        done = false;
    } else if (*f == 's') {
      text = va_arg(args, const char*);
      len = std::strlen(text);
      if (precision >= 0) len = std::min(len, static_cast<std::size_t>(precision));
    } else {
      done = false;
    }
    if (!done) break;
    const std::size_t fill = static_cast<std::size_t>(width) > len ? width - len : 0;
    if (!left) out.append(fill, ' ');
    out.append(text, len);
    if (left) out.append(fill, ' ');
  }
  if (!done) {
    // Removes only this call's partial text; what the caller had in out stays.
    out.resize(start);
    char buf[512];
    const int len = std::vsnprintf(buf, sizeof buf, format, spare);
    if (len > 0) out.append(buf, static_cast<std::size_t>(len) < sizeof buf ? len : sizeof buf - 1);
  }
  va_end(spare);
}

}  // namespace zelmora
