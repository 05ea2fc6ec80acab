#include "common/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace console {

bool png_name(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view end = path.substr(path.size() - 4);
  const char* want = ".png";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

// libpng reports a failure by calling the error function, which must not
// return: it jumps back to the setjmp of the step in progress. Every step
// below holds only trivially destructible locals across that jump.
struct PngWriter::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;
  int write_errno = 0;
  char message[256] = {};
  bool failed = false;
};

namespace {

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriter::State*>(png_get_error_ptr(png));
  if (state->message[0] == '\0')
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t n) {
  auto* state = static_cast<PngWriter::State*>(png_get_io_ptr(png));
  while (n > 0) {
    const ssize_t w = ::write(state->fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      state->write_errno = w < 0 ? errno : ENOSPC;
      std::snprintf(state->message, sizeof state->message, "%s", std::strerror(state->write_errno));
      png_error(png, state->message);
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void on_flush(png_structp) {}

}  // namespace

PngWriter::~PngWriter() {
  if (!state_) return;
  png_destroy_write_struct(&state_->png, &state_->info);
  delete state_;
}

bool PngWriter::start(int fd, long rows, long cols) {
  if (rows <= 0 || cols <= 0 || rows > png_max_side || cols > png_max_side) {
    error_ = "a PNG picture holds 1 to 2147483647 rows and columns";
    return false;
  }
  state_ = new State;
  state_->fd = fd;
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_, on_error, on_warning);
  if (state_->png) state_->info = png_create_info_struct(state_->png);
  if (!state_->png || !state_->info) {
    error_ = "out of memory for the PNG writer";
    state_->failed = true;
    return false;
  }
  State* s = state_;
  if (setjmp(png_jmpbuf(s->png))) {
    s->failed = true;
    error_ = s->message;
    return false;
  }
  png_set_write_fn(s->png, s, on_write, on_flush);
  // The library's limits are for reading; a written picture may be as wide
  // and as tall as the format allows.
  png_set_user_limits(s->png, static_cast<png_uint_32>(png_max_side),
                      static_cast<png_uint_32>(png_max_side));
  // Class maps are few colours in runs: unfiltered rows at zlib level 3 write
  // four to five times faster than the library's default and are at most
  // 1.6 times as large.
  png_set_compression_level(s->png, 3);
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(cols), static_cast<png_uint_32>(rows), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s->png, s->info);
  return true;
}

bool PngWriter::write_row(const std::uint8_t* rgb) {
  State* s = state_;
  if (!s || s->failed) return false;
  if (setjmp(png_jmpbuf(s->png))) {
    s->failed = true;
    error_ = s->message;
    return false;
  }
  png_write_row(s->png, const_cast<png_bytep>(rgb));
  return true;
}

bool PngWriter::finish() {
  State* s = state_;
  if (!s || s->failed) return false;
  if (setjmp(png_jmpbuf(s->png))) {
    s->failed = true;
    error_ = s->message;
    return false;
  }
  png_write_end(s->png, s->info);
  return true;
}

}  // namespace console
