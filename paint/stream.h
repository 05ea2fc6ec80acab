// Writing a picture a block of pixels at a time: the raster is read in
// blocks into one reusable buffer, each block is painted into one reusable
// output block and written, so no buffer of the whole raster or picture is
// ever touched. Every check that can fail is made before the picture file is
// created, and the picture takes its name only once complete, so a failing
// run still leaves an earlier picture alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fd_io.h"
#include "common/png.h"
#include "common/replace_file.h"
#include "paint/fatal.h"

namespace paint {

// A raster file opened for reading from its start.
class RasterFile {
 public:
  RasterFile() = default;
  RasterFile(const RasterFile&) = delete;
  RasterFile& operator=(const RasterFile&) = delete;

  // False when the file cannot be opened.
  bool open(const std::string& path);
  // A regular file, whose size is known before it is read. Other files
  // (pipes, devices) can be read only once and are read whole instead.
  bool regular() const { return regular_; }
  std::uint64_t size() const { return size_; }
  // Back to the first byte, for a second pass.
  bool rewind();
  // Reads up to n bytes; fewer at the end of the file or on a read error,
  // which error() then tells.
  std::size_t read(std::uint8_t* buffer, std::size_t n);
  // The errno of the last failed read, or 0.
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  console::UniqueFd fd_;
  int error_ = 0;
  std::string path_;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// Whether a buffer of raster_bytes and then, beside it, a picture of rows x
// cols could be had, as a raster read whole needs them; nothing is touched,
// so the probe costs no memory.
enum class Buffers { available, no_raster_memory, no_picture_memory };
Buffers probe_buffers(std::size_t raster_bytes, long rows, long cols);

// The statuses of a streamed picture's failures.
struct StreamStatuses {
  console::ExitStatus cannot_create;
  console::ExitStatus write_failed;
  console::ExitStatus
      raster_short;                // the file ended early although it was long enough when checked
  console::ExitStatus read_error;  // a read failed
};

// Ends the run for a raster that ended after `got` of `want` bytes: a read
// error with its message, or a file too short.
[[noreturn]] void fail_short_read(const RasterFile& file, std::uint64_t got, std::uint64_t want,
                                  console::ExitStatus short_status,
                                  console::ExitStatus read_error_status);

// Reads the leading `bytes` bytes of a file that tells its length only by
// being read (a pipe or device) into out; no_memory when they cannot be held.
void read_whole(RasterFile& file, std::size_t bytes, std::vector<std::uint8_t>& out,
                console::ExitStatus no_memory, console::ExitStatus short_status,
                console::ExitStatus read_error_status);

// Writes a whole picture from memory to path; Fatal with the given statuses.
void write_whole_picture(const std::string& path, long rows, long cols, char separator,
                         const std::uint8_t* rgb, console::ExitStatus cannot_create,
                         console::ExitStatus write_failed);

// Pixels per block: 768 KiB of output, 1 MiB of 32-bit input.
constexpr std::size_t stream_block_cells = std::size_t{1} << 16;

// Reads the raster of `cells` pixels of bytes_per_pixel bytes block by block;
// visit(block, first_cell, count) sees each and returns whether to go on. A
// file that ends early fails with short_status, a read error with read_error.
template <typename Visit>
void scan_raster(RasterFile& file, std::size_t cells, std::size_t bytes_per_pixel,
                 console::ExitStatus short_status, console::ExitStatus read_error, Visit&& visit);

// Creates path (failing with cannot_create when it cannot be), writes the
// header with the separator and then rows x cols pixels, painted block by
// block from the raster by paint(block, first_cell, count, rgb).
template <typename Paint>
void stream_picture(RasterFile& file, std::size_t bytes_per_pixel, long rows, long cols,
                    const std::string& path, char separator, const StreamStatuses& status,
                    Paint&& paint);

// A picture file being written: PNG when the name ends in ".png" (any case),
// PPM otherwise. A PPM picture in a regular file is written in whole pages of
// the file, the bytes past the last whole page kept until the next write:
// writes that begin or end inside a page cost the file system far more. A regular file, or a name
// not yet taken, is written under a temporary name beside it and renamed onto it once complete, so
// the picture appears only whole and a failed run leaves an earlier one alone; a device or pipe
// (and a folder where no temporary file can be made) is written in place.
class PictureOutput {
 public:
  PictureOutput() = default;
  PictureOutput(const PictureOutput&) = delete;
  PictureOutput& operator=(const PictureOutput&) = delete;
  // Removes an unfinished temporary file.
  ~PictureOutput();
  // False when the file cannot be created.
  bool create(const std::string& path);
  // The header of a rows x cols picture (PPM items each followed by
  // separator).
  bool start(long rows, long cols, char separator);
  // The next cells RGB triples in pixel order.
  bool write(const std::uint8_t* rgb, std::size_t cells);
  // Completes, closes and renames the file onto its name.
  bool finish();
  // Why the last step failed.
  const std::string& error() const { return error_; }

 private:
  bool write_bytes(const void* data, std::size_t n);
  bool write_in_pages(const std::uint8_t* data, std::size_t n);
  void discard();

  console::ReplacementFile file_;
  bool in_pages_ = false;
  std::uint64_t offset_ = 0;         // bytes written, whole pages when in_pages_
  std::vector<std::uint8_t> carry_;  // bytes not yet written, less than a page
  std::string error_;
  bool png_ = false;
  console::PngWriter png_writer_;
  std::vector<std::uint8_t> row_;
  std::size_t row_fill_ = 0;
};

template <typename Visit>
void scan_raster(RasterFile& file, std::size_t cells, std::size_t bytes_per_pixel,
                 console::ExitStatus short_status, console::ExitStatus read_error, Visit&& visit) {
  std::vector<std::uint8_t> block(std::min(cells, stream_block_cells) * bytes_per_pixel);
  for (std::size_t first = 0; first < cells; first += stream_block_cells) {
    const std::size_t count = std::min(stream_block_cells, cells - first);
    const std::size_t want = count * bytes_per_pixel;
    const std::size_t got = file.read(block.data(), want);
    if (got < want)
      fail_short_read(file, first * bytes_per_pixel + got, cells * bytes_per_pixel, short_status,
                      read_error);
    if (!visit(static_cast<const std::uint8_t*>(block.data()), first, count)) return;
  }
}

[[noreturn]] void fail_picture(const PictureOutput& out, const std::string& path,
                               console::ExitStatus status);

template <typename Paint>
void stream_picture(RasterFile& file, std::size_t bytes_per_pixel, long rows, long cols,
                    const std::string& path, char separator, const StreamStatuses& status,
                    Paint&& paint) {
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<std::uint8_t> rgb(std::min(cells, stream_block_cells) * 3);
  PictureOutput out;
  if (!out.create(path))
    fail(status.cannot_create, "cannot create the picture " + path + ": " + out.error());
  if (!out.start(rows, cols, separator)) fail_picture(out, path, status.write_failed);
  scan_raster(file, cells, bytes_per_pixel, status.raster_short, status.read_error,
              [&](const std::uint8_t* block, std::size_t first, std::size_t count) {
                paint(block, first, count, rgb.data());
                if (!out.write(rgb.data(), count)) fail_picture(out, path, status.write_failed);
                return true;
              });
  if (!out.finish()) fail_picture(out, path, status.write_failed);
}

}  // namespace paint
