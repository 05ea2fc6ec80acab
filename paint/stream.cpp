/*
 * Moves raster bytes in and picture bytes out, reporting a failure either as a false return with a
 * stored reason or by ending the run with the caller's status. RasterFile keeps the error of a
 * read, which fail_short_read later uses to tell a broken read from a short file. PictureOutput
 * has to be driven as create, start, any number of writes, then finish. Its create step settles
 * the route the bytes take: PNG rows, whole pages or plain writes.
 */
#include "paint/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/allocate.h"
#include "common/ppm.h"
#include "paint/fatal.h"
#include "paint/picture.h"

namespace paint {

// A failed read also returns fewer bytes than wanted, so the stored errno is tested first; with
// none stored, the file simply ended.
void fail_short_read(const RasterFile& file, std::uint64_t got, std::uint64_t want,
                     console::ExitStatus short_status, console::ExitStatus read_error_status) {
  if (file.error() != 0)
    fail(read_error_status, "cannot read " + file.path() + ": " + std::strerror(file.error()));
  fail(short_status, file.path() + " is too short: " + std::to_string(got) + " bytes, " +
                         std::to_string(want) + " wanted");
}

// Starts at the file's current position and does not rewind, since a pipe could not. Bytes past
// the wanted count are left unread.
void read_whole(RasterFile& file, std::size_t bytes, std::vector<std::uint8_t>& out,
                console::ExitStatus no_memory, console::ExitStatus short_status,
                console::ExitStatus read_error_status) {
  if (!console::allocated([&] { out.resize(bytes); }))
    fail(no_memory, "no memory for the " + std::to_string(bytes) + " bytes of " + file.path());
  const std::size_t got = file.read(out.data(), bytes);
  if (got < bytes) fail_short_read(file, got, bytes, short_status, read_error_status);
}

void fail_picture(const PictureOutput& out, const std::string& path, console::ExitStatus status) {
  fail(status, "cannot write the picture " + path + ": " + out.error());
}

// The steps are chained with ||, so the first failure stops the rest and error() still holds its
// reason.
void write_whole_picture(const std::string& path, long rows, long cols, char separator,
                         const std::uint8_t* rgb, console::ExitStatus cannot_create,
                         console::ExitStatus write_failed) {
  PictureOutput out;
  if (!out.create(path))
    fail(cannot_create, "cannot create the picture " + path + ": " + out.error());
  if (!out.start(rows, cols, separator) ||
      !out.write(rgb, static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) ||
      !out.finish())
    fail_picture(out, path, write_failed);
}

bool RasterFile::open(const std::string& path) {
  path_ = path;
  fd_ = console::open_for_reading(path.c_str());
  if (!fd_.valid()) return false;
  struct stat st;
  // When fstat fails the file counts as not regular and its size stays 0, which sends callers to
  // the whole read.
  if (fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
    posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return true;
}

// Fails on a pipe, which cannot seek; error() is not set by this.
bool RasterFile::rewind() { return lseek(fd_.get(), 0, SEEK_SET) == 0; }

std::size_t RasterFile::read(std::uint8_t* buffer, std::size_t n) {
  return console::read_fully(fd_.get(), buffer, n, &error_);
}

// The raster reservation is still held while the picture is allocated, so the answer covers both
// together. Both are released on return: the result is a check, not a reservation.
Buffers probe_buffers(std::size_t raster_bytes, long rows, long cols) {
  std::vector<std::uint8_t> raster;
  if (!console::try_reserve(raster, raster_bytes)) return Buffers::no_raster_memory;
  Picture picture;
  return picture.allocate(rows, cols) ? Buffers::available : Buffers::no_picture_memory;
}

// A failure thrown between create and finish unwinds through here, so callers such as
// stream_picture need no cleanup of their own.
PictureOutput::~PictureOutput() { discard(); }

void PictureOutput::discard() { file_.discard(); }

bool PictureOutput::create(const std::string& path) {
  png_ = console::png_name(path);
  console::remove_stale_temporaries({path});
  if (!file_.open(path)) {
    error_ = std::strerror(file_.error());
    return false;
  }
  struct stat opened;
  // Page-wise writing is for PPM in a regular file; if fstat fails, plain writes are used.
  in_pages_ = !png_ && ::fstat(file_.fd(), &opened) == 0 && S_ISREG(opened.st_mode);
  return true;
}

bool PictureOutput::start(long rows, long cols, char separator) {
  if (png_) {
    // Three bytes per pixel: a row of 1000 columns takes 3000 bytes. The buffer's size later
    // serves write as the row length.
    if (!console::allocated([&] { row_.assign(static_cast<std::size_t>(cols) * 3, 0); })) {
      error_ = "no memory for a row of " + std::to_string(cols) + " pixels";
      return false;
    }
    row_fill_ = 0;
    if (!png_writer_.start(file_.fd(), rows, cols)) {
      error_ = png_writer_.error();
      return false;
    }
    return true;
  }
  const std::string header = console::ppm_header(rows, cols, separator);
  // The header takes the same route as the pixels, so page boundaries count from the start of the
  // file. A 15-byte header waits in carry_, and the first pixel write adds 4081 bytes to fill the
  // page.
  if (in_pages_)
    return write_in_pages(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  return write_bytes(header.data(), header.size());
}

bool PictureOutput::write(const std::uint8_t* rgb, std::size_t cells) {
  std::size_t n = cells * 3;
  if (in_pages_) return write_in_pages(rgb, n);
  if (!png_) return write_bytes(rgb, n);
  const std::size_t row_bytes = row_.size();
  while (n > 0) {
    // Blocks do not end on row boundaries. With 3000-byte rows, a block of 196608 bytes gives 65
    // rows passed straight from the caller's buffer and 1608 bytes kept in row_; the next call
    // first copies 1392 more to complete that row.
    if (row_fill_ == 0 && n >= row_bytes) {
      if (!png_writer_.write_row(rgb)) break;
      rgb += row_bytes;
      n -= row_bytes;
      continue;
    }
    const std::size_t part = std::min(n, row_bytes - row_fill_);
    std::memcpy(row_.data() + row_fill_, rgb, part);
    row_fill_ += part;
    rgb += part;
    n -= part;
    if (row_fill_ == row_bytes) {
      row_fill_ = 0;
      if (!png_writer_.write_row(row_.data())) break;
    }
  }
  if (n == 0) return true;
  error_ = png_writer_.error();
  return false;
}

// Between successful calls carry_ holds less than a page. With 15 bytes carried and 196608
// arriving, 4081 complete the first page, 47 whole pages go out directly and 15 bytes are carried
// again.
bool PictureOutput::write_in_pages(const std::uint8_t* data, std::size_t n) {
  constexpr std::size_t page = 4096;
  if (carry_.size() + n < page) {
    carry_.insert(carry_.end(), data, data + n);
    return true;
  }
  // The carried bytes completed to a page, then the data's whole pages, each
  // in one write of one piece (a write of several pieces costs more again).
  if (!carry_.empty()) {
    const std::size_t fill = page - carry_.size();
    carry_.insert(carry_.end(), data, data + fill);
    if (!write_bytes(carry_.data(), page)) return false;
    data += fill;
    n -= fill;
  }
  const std::size_t whole = n / page * page;
  if (!write_bytes(data, whole)) return false;
  carry_.assign(data + whole, data + n);
  return true;
}

bool PictureOutput::write_bytes(const void* data, std::size_t n) {
  int error = 0;
  if (console::write_fully(file_.fd(), data, n, &error)) return true;
  error_ = std::strerror(error);
  return false;
}

// The order matters: the PNG end or the last partial page has to be in the file before commit
// gives it its name. A PNG never fills carry_, so the flush is skipped for it.
bool PictureOutput::finish() {
  if (png_ && !png_writer_.finish()) {
    error_ = png_writer_.error();
    return false;
  }
  if (!carry_.empty() && !write_bytes(carry_.data(), carry_.size())) return false;
  carry_.clear();
  if (!file_.commit()) {
    error_ = std::strerror(file_.error());
    return false;
  }
  return true;
}

}  // namespace paint
