/*
 * Moves image bytes between disk and memory through one block buffer per open file, and holds the
 * checks that image readers share. A reader refills its buffer only once it is drained and
 * remembers the errno of a failed read, so that a caller who comes up short can tell a broken read
 * from a short file. A writer only notes a failure while data flows; the result comes out at
 * close, which has to be called for the last buffered bytes to reach the file. The remaining
 * functions compare sizes, size the grid or end the run with a message.
 */
#include "zelmora/formats/file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "common/tiff_signature.h"

namespace zelmora {

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;
}

bool ByteReader::open(const std::string& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  buf_.resize(kBufferBytes);
  pos_ = end_ = 0;
  error_ = 0;
  return true;
}

// Leaves error_ as it is, so error() still answers after the file is closed; the next successful
// open resets it.
void ByteReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// Overwrites the buffer from its start, so it may be called only when pos_ == end_. errno is
// cleared first so that a stale value is not taken for this read's, and EIO stands in when the
// library sets none.
bool ByteReader::refill() {
  if (!file_) return false;
  pos_ = 0;
  errno = 0;
  end_ = std::fread(buf_.data(), 1, buf_.size(), file_);
  if (end_ == 0 && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
  return end_ > 0;
}

std::size_t ByteReader::read(void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t done = 0;
  while (done < n) {
    // With 1,000 bytes buffered and 3,000,000 asked for, the first pass copies the 1,000 and the
    // second reads the other 2,999,000 past the buffer.
    if (pos_ == end_) {
      // Large blocks go straight from the file into the destination.
      if (n - done >= buf_.size() && file_) {
        errno = 0;
        std::size_t got = std::fread(out + done, 1, n - done, file_);
        if (got < n - done && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
        done += got;
        break;
      }
      if (!refill()) break;
    }
    std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(out + done, buf_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

// Does not flush: bytes still in buf_ are dropped unless close() ran before.
ByteWriter::~ByteWriter() {
  if (file_) std::fclose(file_);
}

bool ByteWriter::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  buf_.resize(kBufferBytes);
  used_ = 0;
  failed_ = false;
  return true;
}

void ByteWriter::flush() {
  if (used_ && !failed_ && std::fwrite(buf_.data(), 1, used_, file_) != used_) failed_ = true;
  // Emptied even after a failure, so that put and write always find room again; later data is then
  // discarded.
  used_ = 0;
}

void ByteWriter::write(const void* data, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    if (used_ == buf_.size()) flush();
    std::size_t take = std::min(n, buf_.size() - used_);
    std::memcpy(buf_.data() + used_, in, take);
    used_ += take;
    in += take;
    n -= take;
  }
}

bool ByteWriter::close() {
  if (!file_) return !failed_;
  flush();
  // stdio buffers too, so a full disk may show only here or in fclose, after every fwrite has
  // succeeded.
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void finish_written_file(ByteWriter& writer, const std::string& path) {
  if (!writer.close())
    fail("\nERROR! Writing file %s failed part-way; the file is incomplete\n", path.c_str());
}

void short_image_error(const std::string& path, std::int64_t cells_read, std::int64_t cells) {
  fail("\nERROR! File %s ends after %lld of its %lld cells\n", path.c_str(),
       static_cast<long long>(cells_read), static_cast<long long>(cells));
}

void short_image_error(const ByteReader& in, const std::string& path, std::int64_t cells_read,
                       std::int64_t cells) {
  if (in.error() != 0) read_error(path, in.error());
  short_image_error(path, cells_read, cells);
}

void read_error(const std::string& path, int err) {
  fail("\nERROR reading file: %s: %s\n", path.c_str(), std::strerror(err));
}

void check_image_size(const RunParams& p, const std::string& path, long rows, long cols) {
  if (rows != p.rows || cols != p.cols)
    fail(
        "\nERROR! Image %s has %ld rows and %ld columns, but the landscape has"
        "\n  %d rows and %d columns\n",
        path.c_str(), rows, cols, p.rows, p.cols);
}

FileSize file_size_of(const std::string& path) {
  FileSize size;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return size;
  size.exists = true;
  size.directory = S_ISDIR(st.st_mode);
  size.known = S_ISREG(st.st_mode);
  // For anything but a regular file st_size is no count of readable bytes, so bytes stays 0.
  if (size.known) size.bytes = static_cast<std::int64_t>(st.st_size);
  return size;
}

void refuse_directory(const std::string& path, const FileSize& size) {
  if (size.directory) read_error(path, EISDIR);
}

std::int64_t declared_cells(const RunParams& p) {
  if (p.rows <= 0 || p.cols <= 0) return 0;
  return static_cast<std::int64_t>(p.rows) * p.cols;
}

void warn_if_tiff_image(const RunParams& p, const std::string& path) {
  const char* what = "";
  switch (p.data_type) {
    case ImageFormat::svf:
      what = "an SVF image (data_type 1)";
      break;
    case ImageFormat::ascii:
      what = "ASCII cells (data_type 2)";
      break;
    case ImageFormat::raw8:
      what = "raw 8-bit cells (data_type 3)";
      break;
    case ImageFormat::raw16:
      what = "raw 16-bit cells (data_type 4)";
      break;
    case ImageFormat::erdas:
      what = "an ERDAS image (data_type 5)";
      break;
    case ImageFormat::idrisi:
      what = "an IDRISI image (data_type 6)";
      break;
    case ImageFormat::gdal:
      return;
  }
  console::warn_if_tiff("zelmora", path, what, "give data_type 7 to read it through GDAL");
}

void size_destination(const RunParams& p, std::vector<Cell>& dest) {
  std::size_t cells = static_cast<std::size_t>(p.rows > 0 ? p.rows : 0) *
                      static_cast<std::size_t>(p.cols > 0 ? p.cols : 0);
  // A grid already of the right size keeps its old cells; only a resized one is zeroed.
  if (dest.size() != cells) dest.assign(cells, 0);
}

}  // namespace zelmora
