// PNG pictures: 8-bit RGB rows written through libpng to an open file
// descriptor, one row at a time, so that no buffer of the whole picture is
// needed. A failure (a full disk, a size PNG cannot hold) is told as false,
// never printed by the library and never a jump out of the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// True when the name ends in ".png" in any case: such a picture is written
// as PNG, every other as PPM.
bool png_name(std::string_view path);

// The largest width or height a PNG file holds.
constexpr long png_max_side = 0x7fffffffL;

class PngWriter {
 public:
  PngWriter() = default;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter();

  // Writes the signature and header of a cols x rows RGB picture to fd,
  // which stays the caller's to close.
  bool start(int fd, long rows, long cols);
  // One row of cols RGB triples; rows arrive first row first.
  bool write_row(const std::uint8_t* rgb);
  // The end of the picture, after its last row.
  bool finish();

  // What libpng said about the first failure, or what the write said.
  const std::string& error() const { return error_; }

  // libpng's handles and what its callbacks report.
  struct State;

 private:
  State* state_ = nullptr;
  std::string error_;
};

}  // namespace console
