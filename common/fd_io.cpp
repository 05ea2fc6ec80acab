/*
 * Moves whole buffers through descriptors and manages their ownership. The loops advance by what
 * each call moved and retry when a signal interrupts. Errors go out through an optional pointer
 * that is written only on failure, so callers set it to 0 beforehand to tell end of file from a
 * failed read.
 */
#include "common/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace console {

namespace {

void tell(int* error, int value) {
  if (error) *error = value;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The guard matters: on self-assignment, release would empty this object and the descriptor
  // would be lost to it.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Ownership is given up before closing, so the destructor can not close the same number again,
  // even when this close fails.
  const int fd = release();
  return ::close(fd) == 0 ? 0 : (errno ? errno : EIO);
}

UniqueFd open_for_reading(const char* path, int* error) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) tell(error, errno);
  return fd;
}

UniqueFd create_for_writing(const char* path, int* error) {
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) tell(error, errno);
  return fd;
}

std::size_t read_fully(int fd, void* to, std::size_t want, int* error) {
  auto* bytes = static_cast<std::uint8_t*>(to);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = ::read(fd, bytes + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) tell(error, errno);
    // Zero means end of file: the loop stops with a short count and no error.
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

std::size_t read_fully_at(int fd, void* to, std::size_t want, std::uint64_t offset, int* error) {
  auto* bytes = static_cast<std::uint8_t*>(to);
  std::size_t got = 0;
  while (got < want) {
    // The offset moves along with got: after 100 bytes from offset 4096, the next read starts at
    // 4196.
    const ssize_t r = ::pread(fd, bytes + got, want - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) tell(error, errno);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

bool write_fully(int fd, const void* from, std::size_t size, int* error) {
  const auto* bytes = static_cast<const std::uint8_t*>(from);
  std::size_t put = 0;
  while (put < size) {
    const ssize_t r = ::write(fd, bytes + put, size - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      tell(error, r < 0 ? errno : EIO);
      return false;
    }
    put += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace console
