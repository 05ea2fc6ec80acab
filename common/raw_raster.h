// Headerless little-endian rasters: reading the leading bytes of a file and
// decoding the pixel types the tools share.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace console {

static_assert(std::endian::native == std::endian::little, "rasters are read in host order");

enum class ReadResult { ok, cannot_open, too_short, no_memory };

// Reads the first `bytes` bytes of path into out; bytes after them are never
// read. The buffer is reserved before the file is opened, so a lack of memory
// is told first; out holds exactly `bytes` bytes on success, and what the
// file held when it is too short. A read that fails (a directory given as the
// file) is too short as well; error, when given, receives its error number
// (0 for a file that merely ends early) and, for cannot_open, the open's.
ReadResult read_leading_bytes(const std::string& path, std::size_t bytes,
                              std::vector<std::uint8_t>& out, int* error = nullptr);

// Reads as many of the first `bytes` bytes as the file holds into out, which
// is resized to `bytes` and zero-filled beyond what was read. Returns the
// number of bytes read, -1 when the file cannot be opened, or -2 when a read
// fails (never taken for a short file); error, when given, receives the
// error number of either.
std::int64_t read_up_to(const std::string& path, std::size_t bytes, std::vector<std::uint8_t>& out,
                        int* error = nullptr);

template <typename T>
inline T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The pixel types numbered 1 to 4 by the converters.
enum class PixelType { int8 = 1, int16 = 2, int32 = 3, float32 = 4 };

inline int pixel_bytes(PixelType t) {
  return t == PixelType::int8 ? 1 : t == PixelType::int16 ? 2 : 4;
}

// A float truncated toward zero through 64 bits, keeping the low 32 bits;
// NaN, infinities and values beyond the 64-bit range give 0.
inline std::int32_t truncate_float(float f) {
  constexpr float two63 = 9223372036854775808.0f;
  if (std::isnan(f) || f >= two63 || f < -two63) return 0;
  auto wide = static_cast<std::int64_t>(f);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

// The 32-bit signed value of pixel i of a buffer of the given type.
inline std::int32_t pixel_value(PixelType t, const std::uint8_t* data, std::size_t i) {
  switch (t) {
    case PixelType::int8:
      return static_cast<std::int8_t>(data[i]);
    case PixelType::int16:
      return load_le<std::int16_t>(data + 2 * i);
    case PixelType::int32:
      return load_le<std::int32_t>(data + 4 * i);
    case PixelType::float32:
      return truncate_float(load_le<float>(data + 4 * i));
  }
  return 0;
}

}  // namespace console
