// Buffered reading and writing of image files for the format readers and the
// ID image writers: short files and writes that fail part-way are told apart
// from success, so neither turns silently into a landscape or an ID image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/params/run_params.h"
#include "zelmora/support/fatal.h"
#include "zelmora/support/format_text.h"

namespace zelmora {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ~ByteReader() { close(); }

  bool open(const std::string& path);
  void close();
  // The errno of a read that failed (a directory given as a file: EISDIR),
  // 0 while every read succeeded or merely met the end of the file.
  int error() const { return error_; }

  // The next byte, or -1 at the end of the file.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return buf_[pos_++];
  }
  // Reads up to n bytes; returns how many were read.
  std::size_t read(void* dst, std::size_t n);
  bool read_exact(void* dst, std::size_t n) {
    if (end_ - pos_ >= n) {
      std::memcpy(dst, buf_.data() + pos_, n);
      pos_ += n;
      return true;
    }
    return read(dst, n) == n;
  }
  // A little-endian 16-bit value; false at the end of the file.
  bool read_u16(std::uint16_t& v) {
    std::uint8_t b[2];
    if (!read_exact(b, 2)) return false;
    v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
  }

 private:
  bool refill();
  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

class ByteWriter {
 public:
  ByteWriter() = default;
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  ~ByteWriter();

  bool open(const std::string& path);
  void put(std::uint8_t b) {
    if (used_ == buf_.size()) flush();
    buf_[used_++] = b;
  }
  void put16(std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    put(static_cast<std::uint8_t>(u & 0xff));
    put(static_cast<std::uint8_t>(u >> 8));
  }
  void write(const void* data, std::size_t n);
  void text(const std::string& s) { write(s.data(), s.size()); }
  // Room for n more bytes (n at most 64) at the end of the buffer; commit
  // says how many of them were filled.
  char* room(std::size_t n) {
    if (buf_.size() - used_ < n) flush();
    return reinterpret_cast<char*>(buf_.data() + used_);
  }
  void commit(std::size_t n) { used_ += n; }
  // Flushes and closes; false when any write, the flush or the close failed.
  bool close();

 private:
  void flush();
  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buf_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// Closes writer and ends the run when the file could not be written whole.
void finish_written_file(ByteWriter& writer, const std::string& path);

// Ends the run for an image file that holds fewer cells than its size promises.
[[noreturn]] void short_image_error(const std::string& path, std::int64_t cells_read,
                                    std::int64_t cells);
// The same for a file read through in, unless its data ended because a read
// failed: then that failure ends the run (read_error).
[[noreturn]] void short_image_error(const ByteReader& in, const std::string& path,
                                    std::int64_t cells_read, std::int64_t cells);

// Ends the run for a file whose reading failed with errno err: never taken
// for a short or empty file.
[[noreturn]] void read_error(const std::string& path, int err);

// Ends the run for an image whose size differs from the landscape's.
void check_image_size(const RunParams& p, const std::string& path, long rows, long cols);

// What a file's size can tell before any grid is sized for it.
struct FileSize {
  bool exists = false;     // the path names something (a file, a folder, a pipe, ...)
  bool known = false;      // a regular file: bytes is its length
  bool directory = false;  // a folder given as the file
  std::int64_t bytes = 0;
};
FileSize file_size_of(const std::string& path);

// Ends the run, as the reader would when it came to read it, for a folder
// given as the image file (read_error with EISDIR).
void refuse_directory(const std::string& path, const FileSize& size);

// The cells of the landscape's rows x cols, 0 unless both are positive.
std::int64_t declared_cells(const RunParams& p);

// Says on standard error that a landscape or ID image path is a TIFF read as
// another format (data_type 7 reads it through GDAL); the run goes on.
void warn_if_tiff_image(const RunParams& p, const std::string& path);

// The destination grid, sized for rows x cols cells of the landscape.
void size_destination(const RunParams& p, std::vector<Cell>& dest);

}  // namespace zelmora
