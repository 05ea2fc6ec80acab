// One pass over a raw raster: every pixel's value goes into the tally, and
// every pixel gets the byte that the tool's rule gives its value in the 8-bit
// image. The rule is asked once per distinct value, when that value first
// appears, so the pass costs one tally lookup per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/raw_raster.h"
#include "tally/class_value_tally.h"

namespace tally {

// The input raster and the 8-bit image of n pixels, reserved in that order
// before the file is opened, so that a lack of memory is told before a
// missing file.
enum class LoadResult { ok, no_input_memory, no_image_memory, cannot_open, too_short };
LoadResult load_raster(const std::string& path, console::PixelType type, std::size_t n,
                       std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& image);

namespace detail {

template <typename Decode, typename ByteRule>
void tally_loop(const std::uint8_t* data, std::size_t n, int width, TallyList& tally,
                std::uint8_t* image, ByteRule& byte_for, Decode decode) {
  // The bytes of the records already present, so positions line up.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(tally.size() + 256);
  for (const classValueTally& r : tally.records()) bytes.push_back(byte_for(r.classValue));
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t v = decode(data + i * static_cast<std::size_t>(width));
    std::size_t position = tally.add(v);
    if (position == bytes.size()) bytes.push_back(byte_for(v));
    image[i] = bytes[position];
  }
}

}  // namespace detail

// data holds n pixels of the given type; image receives n bytes.
// byte_for: std::int32_t -> std::uint8_t.
template <typename ByteRule>
void tally_raster(console::PixelType type, const std::uint8_t* data, std::size_t n,
                  TallyList& tally, std::uint8_t* image, ByteRule byte_for) {
  using console::load_le;
  switch (type) {
    case console::PixelType::int8:
      detail::tally_loop(data, n, 1, tally, image, byte_for, [](const std::uint8_t* p) {
        return std::int32_t{static_cast<std::int8_t>(*p)};
      });
      break;
    case console::PixelType::int16:
      detail::tally_loop(data, n, 2, tally, image, byte_for, [](const std::uint8_t* p) {
        return std::int32_t{load_le<std::int16_t>(p)};
      });
      break;
    case console::PixelType::int32:
      detail::tally_loop(data, n, 4, tally, image, byte_for,
                         [](const std::uint8_t* p) { return load_le<std::int32_t>(p); });
      break;
    case console::PixelType::float32:
      detail::tally_loop(data, n, 4, tally, image, byte_for, [](const std::uint8_t* p) {
        return console::truncate_float(load_le<float>(p));
      });
      break;
  }
}

}  // namespace tally
