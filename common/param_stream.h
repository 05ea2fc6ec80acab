// The parameter stream: white-space separated fields read in a fixed order
// from standard input, each with its conversion. Every read says whether the
// field was there and parsed, so a tool can stop cleanly on a short or
// malformed stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace console {

class ParamStream {
 public:
  explicit ParamStream(std::FILE* in = stdin) : in_(in) {}

  // One white-space free word ("%s").
  bool word(std::string& out);
  // Decimal integers with the widths of "%ld", "%d", "%hd" and "%hu".
  bool i64(std::int64_t& out);
  bool i32(std::int32_t& out);
  bool i16(std::int16_t& out);
  bool u16(std::uint16_t& out);
  // A decimal number read as "%f".
  bool f32(float& out);

 private:
  std::FILE* in_;
};

}  // namespace console
