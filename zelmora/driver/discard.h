// A stream that takes everything and keeps nothing: standard output of a
// quiet run past its dialogue, and the messages of a zone run side by side
// with others.
#pragma once

#include <sys/types.h>

#include <cstdio>

namespace zelmora {

class Discard {
 public:
  Discard() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, std::size_t size) -> ssize_t {
      return static_cast<ssize_t>(size);
    };
    stream_ = fopencookie(nullptr, "w", io);
  }
  ~Discard() {
    if (stream_) std::fclose(stream_);
  }
  Discard(const Discard&) = delete;
  Discard& operator=(const Discard&) = delete;
  // None when the stream could not be made.
  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
};

}  // namespace zelmora
