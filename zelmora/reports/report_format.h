// Report text formed as printf would form it, without printf's per-call
// cost: the reports write many thousands of rows of fixed-width figures.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelmora {

// Writes finite v with p digits after the point exactly as printf's "%.*f"
// does and returns the end of the text, or nullptr when it does not fit
// between buf and end.
char* fixed_text(char* buf, char* end, double v, int p);

// Appends what vsnprintf into an unbounded buffer would write for format and
// args. The conversions %d, %f and %s with a width, a precision and the flag
// -, and %%, are formed here; any other format is handed to vsnprintf.
void append_vformat(std::string& out, const char* format, va_list args);

}  // namespace zelmora

namespace zelmora {

// A format of one conversion (%d, %f or %s; the flag -, a width and, for %f
// and %s, a precision) with literal text around it ("%%" for "%"), taken
// apart once so that many values are formed without reading it again. Each
// value's text is what snprintf into a buffer of `limit` bytes would leave.
class FieldFormat {
 public:
  explicit FieldFormat(const char* format, std::size_t limit = 512);

  // The most bytes one value's text takes.
  std::size_t most() const { return limit_ - 1; }

  // Writes the text of a value at p, which has room for most() + kSlack
  // bytes (the bytes past the text are left undefined), and
  // returns its end. The value must match the conversion.
  char* put(char* p, double v) const;
  char* put(char* p, int v) const;
  char* put(char* p, std::string_view text) const;
  // The same for a text without a NUL that can be read for kChunk bytes
  // from its start however short it is: it is copied a chunk at a time.
  char* put_chunked(char* p, std::string_view text) const;

  // Short pieces are copied a whole chunk at a time, past their ends into
  // the room that the rest of the field overwrites.
  static constexpr std::size_t kChunk = 32;
  static constexpr std::size_t kSlack = 2 * kChunk;

  // The text of a value.
  template <typename T>
  std::string text(T v) const {
    char buf[kMostLimit + kSlack];
    return std::string(buf, put(buf, v));
  }

 private:
  static constexpr std::size_t kMostLimit = 512;
  // The text of the conversion, len bytes at text, with the literals around.
  // When wide_text, text can be read for kChunk bytes whatever len.
  char* field(char* p, const char* text, std::size_t len, bool wide_text) const;
  // Writes the field's literals and fill around the len bytes body(p) puts
  // at p, whole chunks at a time (room for most() + kSlack at p).
  template <typename Body>
  char* framed(char* p, std::size_t fill, std::size_t len, Body&& body) const;

  const char* format_;
  std::size_t limit_;
  std::string before_, after_;
  char before_chunk_[2 * kChunk] = {};
  char after_chunk_[kChunk] = {};
  bool short_ = false;  // before_ and after_ fit their chunks
  bool left_ = false;
  int width_ = 0;
  int precision_ = -1;
  char conversion_ = 0;
};

}  // namespace zelmora
