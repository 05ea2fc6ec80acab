/*
 * Pulls fields one at a time from a C stream; the reads share its position, so fields must be
 * asked for in the order written.
 */
#include "common/param_stream.h"

namespace console {

bool ParamStream::word(std::string& out) {
  out.clear();
  int c;
  while ((c = std::fgetc(in_)) != EOF && (c == ' ' || (c >= '\t' && c <= '\r'))) {
  }
  while (c != EOF && !(c == ' ' || (c >= '\t' && c <= '\r'))) {
    out.push_back(static_cast<char>(c));
    c = std::fgetc(in_);
  }
  // The separator goes back, so the next read starts right after the word.
  if (c != EOF) std::ungetc(c, in_);
  return !out.empty();
}

bool ParamStream::i64(std::int64_t& out) {
  long v;
  // The long matches "%ld" whatever type int64_t is.
  if (std::fscanf(in_, "%ld", &v) != 1) return false;
  out = v;
  return true;
}

bool ParamStream::i32(std::int32_t& out) { return std::fscanf(in_, "%d", &out) == 1; }
bool ParamStream::i16(std::int16_t& out) { return std::fscanf(in_, "%hd", &out) == 1; }
bool ParamStream::u16(std::uint16_t& out) { return std::fscanf(in_, "%hu", &out) == 1; }
bool ParamStream::f32(float& out) { return std::fscanf(in_, "%f", &out) == 1; }

}  // namespace console
