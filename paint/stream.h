// Writing a picture a block of pixels at a time: the raster is read in
// blocks into one reusable buffer, each block is painted into one reusable
// output block and written, so no buffer of the whole raster or picture is
// ever touched. Every check that can fail is made before the PPM file is
// created, so a failing run still leaves an earlier picture alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace paint {

// A raster file opened for reading from its start.
class RasterFile {
 public:
  RasterFile() = default;
  RasterFile(const RasterFile&) = delete;
  RasterFile& operator=(const RasterFile&) = delete;
  ~RasterFile();

  // False when the file cannot be opened.
  bool open(const std::string& path);
  // A regular file, whose size is known before it is read. Other files
  // (pipes, devices) can be read only once and are read whole instead.
  bool regular() const { return regular_; }
  std::uint64_t size() const { return size_; }
  // Back to the first byte, for a second pass.
  bool rewind();
  // Reads up to n bytes; fewer only at the end of the file (a read error
  // counts as the end, as the whole-file reads take it).
  std::size_t read(std::uint8_t* buffer, std::size_t n);

 private:
  int fd_ = -1;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// Whether a buffer of raster_bytes and then, beside it, a picture of rows x
// cols could be had, as the whole-picture design held them; nothing is
// touched, so the probe costs no memory.
enum class Buffers { available, no_raster_memory, no_picture_memory };
Buffers probe_buffers(std::size_t raster_bytes, long rows, long cols);

// The statuses of a streamed picture's failures.
struct StreamStatuses {
  int cannot_create;
  int write_failed;
  int raster_short;  // the file ended early although it was long enough when checked
};

// Pixels per block: 768 KiB of output, 1 MiB of 32-bit input.
constexpr std::size_t stream_block_cells = std::size_t{1} << 18;

// Reads the raster of `cells` pixels of bytes_per_pixel bytes block by block;
// visit(block, first_cell, count) sees each and returns whether to go on. With zero_fill the cells
// the file does not hold read as zero bytes; otherwise a short file is Fatal{short_status}.
template <typename Visit>
void scan_raster(RasterFile& file, std::size_t cells, std::size_t bytes_per_pixel, bool zero_fill,
                 int short_status, Visit&& visit);

// Creates path (Fatal{cannot_create} when it cannot be), writes the header with
// the separator and then rows x cols pixels, painted block by block from the
// raster by paint(block, first_cell, count, rgb).
template <typename Paint>
void stream_picture(RasterFile& file, std::size_t bytes_per_pixel, bool zero_fill, long rows,
                    long cols, const std::string& path, char separator,
                    const StreamStatuses& status, Paint&& paint);

// The output side of stream_picture.
class PpmOutput {
 public:
  PpmOutput() = default;
  PpmOutput(const PpmOutput&) = delete;
  PpmOutput& operator=(const PpmOutput&) = delete;
  ~PpmOutput();
  // Creates or truncates path as fopen's "wb" does.
  bool create(const std::string& path);
  bool write(const void* data, std::size_t n);
  bool close();

 private:
  int fd_ = -1;
};

void throw_fatal(int status);

template <typename Visit>
void scan_raster(RasterFile& file, std::size_t cells, std::size_t bytes_per_pixel, bool zero_fill,
                 int short_status, Visit&& visit) {
  std::vector<std::uint8_t> block(std::min(cells, stream_block_cells) * bytes_per_pixel);
  bool ended = false;
  for (std::size_t first = 0; first < cells; first += stream_block_cells) {
    const std::size_t count = std::min(stream_block_cells, cells - first);
    const std::size_t want = count * bytes_per_pixel;
    std::size_t got = ended ? 0 : file.read(block.data(), want);
    if (got < want) {
      ended = true;
      if (!zero_fill) throw_fatal(short_status);
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(got),
                block.begin() + static_cast<std::ptrdiff_t>(want), std::uint8_t{0});
    }
    if (!visit(static_cast<const std::uint8_t*>(block.data()), first, count)) return;
  }
}

std::string picture_header(long rows, long cols, char separator);

template <typename Paint>
void stream_picture(RasterFile& file, std::size_t bytes_per_pixel, bool zero_fill, long rows,
                    long cols, const std::string& path, char separator,
                    const StreamStatuses& status, Paint&& paint) {
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<std::uint8_t> rgb(std::min(cells, stream_block_cells) * 3);
  PpmOutput out;
  if (!out.create(path)) throw_fatal(status.cannot_create);
  const std::string header = picture_header(rows, cols, separator);
  bool ok = out.write(header.data(), header.size());
  if (ok)
    scan_raster(file, cells, bytes_per_pixel, zero_fill, status.raster_short,
                [&](const std::uint8_t* block, std::size_t first, std::size_t count) {
                  paint(block, first, count, rgb.data());
                  ok = out.write(rgb.data(), count * 3);
                  return ok;
                });
  if (!out.close()) ok = false;
  if (!ok) throw_fatal(status.write_failed);
}

}  // namespace paint
