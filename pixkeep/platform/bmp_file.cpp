#include "pixkeep/platform/bmp_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pixkeep/platform/le_bytes.h"

namespace pixkeep::platform {

std::string bmp_file_bytes(const ScreenBitmap& bitmap) {
  const uint64_t row_bytes = (static_cast<uint64_t>(bitmap.width) * 3 + 3) / 4 * 4;
  const uint64_t image_size = row_bytes * static_cast<uint64_t>(bitmap.height);
  const uint32_t offset = 14 + 40;
  std::string out;
  out.reserve(offset + image_size);
  out += "BM";
  put32(out, static_cast<uint32_t>(offset + image_size));
  put32(out, 0);  // two reserved words
  put32(out, offset);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(bitmap.width));
  put32(out, static_cast<uint32_t>(bitmap.height));  // positive: rows stored bottom-up
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // uncompressed
  put32(out, static_cast<uint32_t>(image_size));
  put32(out, 0);  // no resolution recorded
  put32(out, 0);
  put32(out, 0);  // no colour table
  put32(out, 0);
  const size_t padding = row_bytes - static_cast<uint64_t>(bitmap.width) * 3;
  for (int32_t y = bitmap.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < bitmap.width; ++x) {
      const Rgb c = bitmap.pixel(x, y);
      out.push_back(static_cast<char>(c.blue));
      out.push_back(static_cast<char>(c.green));
      out.push_back(static_cast<char>(c.red));
    }
    out.append(padding, '\0');
  }
  return out;
}

bool save_bmp_file(const std::string& path, const ScreenBitmap& bitmap, std::string& error) {
  if (path.empty()) {
    error = "no file name was given";
    return false;
  }
  if (bitmap.empty()) {
    error = "the picture is empty";
    return false;
  }
  // A picture too large for the format's 32-bit sizes cannot be written.
  const uint64_t row_bytes = (static_cast<uint64_t>(bitmap.width) * 3 + 3) / 4 * 4;
  if (row_bytes * static_cast<uint64_t>(bitmap.height) + 54 > 0xffffffffu) {
    error = "the picture is too large for a bitmap file";
    return false;
  }
  const std::string bytes = bmp_file_bytes(bitmap);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  // Only a regular file is taken away when the write fails: the name may
  // stand for a device or a pipe, which must stay.
  struct stat status {};
  const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  error = std::strerror(written ? errno : write_errno);
  if (regular) std::remove(path.c_str());
  return false;
}

}  // namespace pixkeep::platform
