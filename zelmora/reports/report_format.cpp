/*
 * Forms printf-style text by hand for the common conversions and leaves the rest to the C library.
 * A double is scaled to an integer that includes its decimals, rounded once, and then split into
 * digits. The one-off path reads its format on each call, while the prepared path reads it once at
 * construction and then places padding and literals around each value. Short pieces go in by
 * fixed-size copies that run past their ends, so the pieces have to be written from left to right.
 */
#include "zelmora/reports/report_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zelmora {

namespace {

constexpr std::uint64_t kPow10[4] = {1, 10, 100, 1000};

// a * 10^p rounded to an integer as printf rounds: a (finite, 0 <= a <
// 10^15, p 0 .. 3) times 10^p is formed exactly as a 63-bit integer over a
// power of two and rounded half to even on the exact binary value.
std::uint64_t scaled_units(double a, int p) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const auto biased = static_cast<int>(bits >> 52);  // sign bit clear
  // Subnormal values (biased exponent 0) are far below half a unit: 0.
  if (biased == 0) return 0;
  // Puts back the leading 1 bit that a normal double leaves out of its stored fraction, so m lies
  // in 2^52 .. 2^53 - 1.
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased;          // a = m / 2^shift, shift >= 3 here
  const std::uint64_t num = m * kPow10[p];  // below 2^63
  // num is below 2^63, so dividing by 2^64 or more gives less than one half, which rounds to 0.
  // The shifts below also need a count under 64.
  if (shift >= 64) return 0;
  std::uint64_t q = num >> shift;
  const std::uint64_t rem = num & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // Ties go to the even neighbour: 0.125 with p 2 gives 12.5 and stays 12, while 0.375 gives 37.5
  // and becomes 38.
  if (rem > half || (rem == half && (q & 1) != 0)) ++q;
  return q;
}

}  // namespace

// Below 10^15 and with at most 3 digits through scaled_units; otherwise
// to_chars, whose digits are printf's too.
char* fixed_text(char* buf, char* end, double v, int p) {
  const double a = std::fabs(v);
  // Written as a negation so that NaN takes this branch too. The longest text formed below is 20
  // bytes (sign, 15 digits, point, 3 decimals), so with 24 free the writes need no further checks.
  if (p < 0 || p > 3 || !(a < 1e15) || end - buf < 24) {
    const std::to_chars_result r = std::to_chars(buf, end, v, std::chars_format::fixed, p);
    return r.ec == std::errc{} ? r.ptr : nullptr;
  }
  const std::uint64_t q = scaled_units(a, p);
  char* out = buf;
  // The sign comes from v and not from the rounded q, so -0.0004 with 3 digits gives "-0.000", as
  // printf does.
  if (std::signbit(v)) *out++ = '-';
  out = std::to_chars(out, end, q / kPow10[p]).ptr;
  if (p > 0) {
    *out++ = '.';
    // Filled from the right so that zeros after the point are kept: q = 205 with p 2 leaves f = 5
    // and writes "05".
    std::uint64_t f = q % kPow10[p];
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
  // The loop uses up args, so the fallback needs a copy that still starts at the first value.
  va_copy(spare, args);
  const std::size_t start = out.size();
  bool done = true;
  for (const char* f = format; *f != '\0' && done; ++f) {
    if (*f != '%') {
      const char* to = std::strchr(f, '%');
      const std::size_t run = to != nullptr ? static_cast<std::size_t>(to - f) : std::strlen(f);
      out.append(f, run);
      // The loop's own ++f makes the last step, landing on the next '%' or the end.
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
    // Holds the largest double with the default 6 decimals (317 bytes with its sign). A longer
    // text makes fixed_text return nullptr, which leads to the fallback.
    char buf[400];
    const char* text = buf;
    std::size_t len = 0;
    if (*f == 'd') {
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, va_arg(args, int));
      len = static_cast<std::size_t>(r.ptr - buf);
      // A precision on %d sets a least number of digits, which is not formed here.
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
    // Drops what this call has appended so far, since the fallback forms the whole format again.
    out.resize(start);
    char buf[512];
    const int len = std::vsnprintf(buf, sizeof buf, format, spare);
    if (len > 0) out.append(buf, static_cast<std::size_t>(len) < sizeof buf ? len : sizeof buf - 1);
  }
  va_end(spare);
}

}  // namespace zelmora

namespace zelmora {

namespace {

// The literal text of a format piece: "%%" stands for "%".
std::string literal(const char* from, const char* to) {
  std::string s;
  for (const char* c = from; c < to; ++c) {
    s += *c;
    if (c[0] == '%' && c + 1 < to && c[1] == '%') ++c;
  }
  return s;
}

// The first "%" of format that is no "%%", or its end.
const char* conversion_start(const char* f) {
  for (; *f != '\0'; ++f) {
    if (*f != '%') continue;
    if (f[1] != '%') return f;
    ++f;
  }
  return f;
}

}  // namespace

// The format pointer is kept for the snprintf fallbacks in put, so the string must outlive the
// object. The limit is at least 1, or most() would wrap around, and at most the size of put's
// buffers. "Sum %-8.2f%%" gives before_ "Sum ", left_ set, width_ 8, precision_ 2 and after_ "%".
FieldFormat::FieldFormat(const char* format, std::size_t limit)
    : format_(format), limit_(std::clamp<std::size_t>(limit, 1, kMostLimit)) {
  const char* start = conversion_start(format);
  before_ = literal(format, start);
  if (*start == '\0') return;
  const char* f = start + 1;
  if (*f == '-') left_ = true, ++f;
  while (*f >= '0' && *f <= '9') width_ = width_ * 10 + (*f++ - '0');
  if (*f == '.') {
    ++f;
    precision_ = 0;
    while (*f >= '0' && *f <= '9') precision_ = precision_ * 10 + (*f++ - '0');
  }
  conversion_ = *f;
  if (*f != '\0') ++f;
  const char* rest = f;
  while (*f != '\0') ++f;
  after_ = literal(rest, f);
  // The fill is at most the width, so this bound lets one chunk of spaces cover it.
  short_ = before_.size() <= sizeof before_chunk_ && after_.size() <= sizeof after_chunk_ &&
           width_ <= static_cast<int>(kChunk);
  if (short_) {
    std::memcpy(before_chunk_, before_.data(), before_.size());
    std::memcpy(after_chunk_, after_.data(), after_.size());
  }
}

// Each copy writes a full chunk, but p advances by the piece's real length, so the next piece
// overwrites the excess. Callers must have checked short_ and that the total is within most(); the
// excess after the last piece falls into kSlack.
template <typename Body>
char* FieldFormat::framed(char* p, std::size_t fill, std::size_t len, Body&& body) const {
  static constexpr char spaces[kChunk + 1] = "                                ";
  std::memcpy(p, before_chunk_, sizeof before_chunk_);
  p += before_.size();
  if (!left_) {
    std::memcpy(p, spaces, kChunk);
    p += fill;
  }
  body(p);
  p += len;
  if (left_) {
    std::memcpy(p, spaces, kChunk);
    p += fill;
  }
  std::memcpy(p, after_chunk_, sizeof after_chunk_);
  return p + after_.size();
}

char* FieldFormat::field(char* p, const char* text, std::size_t len, bool wide_text) const {
  const auto width = static_cast<std::size_t>(width_);
  const std::size_t fill = width > len ? width - len : 0;
  const std::size_t total = before_.size() + fill + len + after_.size();
  // The chunks write at most kSlack bytes past the field's end.
  if (short_ && wide_text && len <= kChunk && total <= most())
    return framed(p, fill, len, [text](char* at) { std::memcpy(at, text, kChunk); });
  // Exact copies, for a text that may not be readable past its end or for pieces too long for the
  // chunks.
  if (total <= most()) {
    p = std::copy(before_.begin(), before_.end(), p);
    if (!left_) p = std::fill_n(p, fill, ' ');
    p = std::copy(text, text + len, p);
    if (left_) p = std::fill_n(p, fill, ' ');
    return std::copy(after_.begin(), after_.end(), p);
  }
  // Longer than the buffer: cut as snprintf cuts.
  std::string s = before_;
  if (!left_) s.append(fill, ' ');
  s.append(text, len);
  if (left_) s.append(fill, ' ');
  s += after_;
  return std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(most()), p);
}

char* FieldFormat::put(char* p, double v) const {
  const double a = std::fabs(v);
  if (conversion_ == 'f' && short_ && precision_ >= 0 && precision_ <= 3 && a < 1e15) {
    // The digits are written straight into place, right to left, once their
    // count is known.
    std::uint64_t q = scaled_units(a, precision_);
    const std::uint64_t whole = q / kPow10[precision_];
    std::size_t digits = 1;
    for (std::uint64_t t = whole; t >= 10; t /= 10) ++digits;
    const bool negative = std::signbit(v);
    // Must equal what the lambda writes: -3.14159 under "%8.2f" gives q = 314, one whole digit,
    // len 5 and fill 3, hence "   -3.14".
    const std::size_t len = (negative ? 1 : 0) + digits +
                            (precision_ > 0 ? static_cast<std::size_t>(precision_) + 1 : 0);
    const auto width = static_cast<std::size_t>(width_);
    const std::size_t fill = width > len ? width - len : 0;
    const std::size_t total = before_.size() + fill + len + after_.size();
    if (total <= most())
      return framed(p, fill, len, [&](char* at) {
        char* e = at + len;
        for (int i = 0; i < precision_; ++i) {
          *--e = static_cast<char>('0' + q % 10);
          q /= 10;
        }
        if (precision_ > 0) *--e = '.';
        // Runs at least once, so a value below 1 still gets its "0" before the point.
        do {
          *--e = static_cast<char>('0' + q % 10);
          q /= 10;
        } while (q != 0);
        if (negative) *--e = '-';
      });
  }
  char buf[400];
  const char* e = conversion_ == 'f' && std::isfinite(v)
                      ? fixed_text(buf, buf + sizeof buf, v, precision_ < 0 ? 6 : precision_)
                      : nullptr;
  if (e != nullptr) return field(p, buf, static_cast<std::size_t>(e - buf), true);
  char out[kMostLimit];
  const int n = std::snprintf(out, limit_, format_, v);
  // snprintf returns the length it wanted, which can exceed what it stored.
  const std::size_t len = n > 0 ? std::min(static_cast<std::size_t>(n), most()) : 0;
  return std::copy(out, out + len, p);
}

char* FieldFormat::put(char* p, int v) const {
  if (conversion_ == 'd' && precision_ < 0) {
    // A full chunk in size, because field may read kChunk bytes from it.
    char buf[kChunk];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return field(p, buf, static_cast<std::size_t>(r.ptr - buf), true);
  }
  char out[kMostLimit];
  const int n = std::snprintf(out, limit_, format_, v);
  const std::size_t len = n > 0 ? std::min(static_cast<std::size_t>(n), most()) : 0;
  return std::copy(out, out + len, p);
}

char* FieldFormat::put(char* p, std::string_view text) const {
  // %s stops at a NUL, as it does for the C string.
  std::size_t len = std::min(text.size(), text.find('\0'));
  if (precision_ >= 0) len = std::min(len, static_cast<std::size_t>(precision_));
  // A view may end anywhere, so it is not read past len.
  return field(p, text.data(), len, false);
}

char* FieldFormat::put_chunked(char* p, std::string_view text) const {
  std::size_t len = text.size();
  if (precision_ >= 0) len = std::min(len, static_cast<std::size_t>(precision_));
  return field(p, text.data(), len, true);
}

}  // namespace zelmora
