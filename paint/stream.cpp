#include "paint/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "common/ppm.h"
#include "paint/fatal.h"
#include "paint/picture.h"

namespace paint {

void throw_fatal(int status) { throw Fatal{status}; }

std::string picture_header(long rows, long cols, char separator) {
  return console::ppm_header(rows, cols, separator);
}

RasterFile::~RasterFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RasterFile::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return true;
}

bool RasterFile::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

std::size_t RasterFile::read(std::uint8_t* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, buffer + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Buffers probe_buffers(std::size_t raster_bytes, long rows, long cols) {
  std::vector<std::uint8_t> raster;
  try {
    raster.reserve(raster_bytes);
  } catch (const std::bad_alloc&) {
    return Buffers::no_raster_memory;
  } catch (const std::length_error&) {
    return Buffers::no_raster_memory;
  }
  Picture picture;
  return picture.allocate(rows, cols) ? Buffers::available : Buffers::no_picture_memory;
}

PpmOutput::~PpmOutput() {
  if (fd_ >= 0) ::close(fd_);
}

bool PpmOutput::create(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool PpmOutput::write(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool PpmOutput::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace paint
