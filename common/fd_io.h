// Whole reads and writes on file descriptors. A read or write may move fewer
// bytes than asked, or be interrupted by a signal before it moves any; these
// loops go on until the whole count has moved, the file ends, or a call
// fails, so a caller sees only "all of it" or a real end or failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// Owns a descriptor and closes it on every way out.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes the descriptor (if any) without looking at the result.
  void reset(int fd = -1);
  // Closes the descriptor; the error number of a failed close, else 0. A
  // close that fails may mean that written bytes never reached the file.
  int close();

 private:
  int fd_ = -1;
};

// Opens path for reading; an invalid descriptor with the error number in
// *error (when given) when it cannot be opened.
UniqueFd open_for_reading(const char* path, int* error = nullptr);

// Creates or truncates path for writing (mode 0666 before the umask).
UniqueFd create_for_writing(const char* path, int* error = nullptr);

// Reads from the descriptor's position until `want` bytes arrived or the file
// ended; the bytes read. A failed read ends early too, its error number in
// *error (when given); *error is left alone otherwise.
std::size_t read_fully(int fd, void* to, std::size_t want, int* error = nullptr);

// The same at a fixed offset, leaving the descriptor's position alone.
std::size_t read_fully_at(int fd, void* to, std::size_t want, std::uint64_t offset,
                          int* error = nullptr);

// Writes all `size` bytes; false on a failed write, its error number in
// *error (when given; EIO for a write that moved nothing without saying why).
bool write_fully(int fd, const void* from, std::size_t size, int* error = nullptr);

}  // namespace console
