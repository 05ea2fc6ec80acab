// One pass over a raw raster: every pixel's value goes into the tally, and
// every pixel gets the byte that the tool's rule gives its value in the 8-bit
// image. The cost is linear in the pixels whatever the number of distinct
// values:
// - bytes go through 256-entry tables (the rule asked for every byte value
//   up front), close to the speed of reading the file;
// - values within a range of at most 2^20 (16-bit rasters, class maps of the
//   wider types) are counted in a direct table, one lookup per pixel;
// - both enter the tally in order of first appearance;
// - wider values (surfaces) are radix-sorted and counted in runs, and enter
//   the tally in ascending order.
// The tally printed after sorting is the same either way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/raw_raster.h"
#include "tally/class_value_tally.h"

namespace tally {

// The input raster and the 8-bit image of n pixels, reserved in that order
// before the file is opened, so that a lack of memory is told before a
// missing file. A read that fails (a directory given as the raster) is
// read_failed, never a short or empty raster; error, when given, receives the
// error number of a failed open or read.
enum class LoadResult { ok, no_input_memory, no_image_memory, cannot_open, too_short, read_failed };
LoadResult load_raster(const std::string& path, console::PixelType type, std::size_t n,
                       std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& image,
                       int* error = nullptr);

// Sorts keys ascending (least significant byte first); scratch is resized.
void radix_sort(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& scratch);

namespace detail {

constexpr std::int64_t kDenseLimit = std::int64_t{1} << 20;

template <typename ByteRule>
void tally_bytes(const std::uint8_t* data, std::size_t n, TallyList& tally, std::uint8_t* image,
                 ByteRule& byte_for) {
  auto value = [](std::uint8_t b) { return std::int32_t{static_cast<std::int8_t>(b)}; };
  std::uint8_t bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = byte_for(value(static_cast<std::uint8_t>(b)));
  // Four histograms, so that runs of one value do not wait on one counter.
  std::uint32_t counts[4][256] = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint8_t a = data[i], b = data[i + 1], c = data[i + 2], d = data[i + 3];
    ++counts[0][a];
    ++counts[1][b];
    ++counts[2][c];
    ++counts[3][d];
    image[i] = bytes[a];
    image[i + 1] = bytes[b];
    image[i + 2] = bytes[c];
    image[i + 3] = bytes[d];
  }
  for (; i < n; ++i) {
    ++counts[0][data[i]];
    image[i] = bytes[data[i]];
  }
  std::uint32_t total[256];
  int distinct = 0;
  for (int b = 0; b < 256; ++b) {
    total[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
    if (total[b]) ++distinct;
  }
  // The order of first appearance, from the front of the raster until every
  // value present has been met.
  std::vector<classValueTally> counted;
  bool seen[256] = {};
  for (std::size_t j = 0; j < n && static_cast<int>(counted.size()) < distinct; ++j)
    if (!seen[data[j]]) {
      seen[data[j]] = true;
      counted.push_back({value(data[j]), static_cast<std::int32_t>(total[data[j]])});
    }
  tally.merge(counted);
}

template <typename Decode, typename ByteRule>
void tally_dense(const std::uint8_t* data, std::size_t n, std::size_t width, std::int32_t low,
                 std::size_t size, TallyList& tally, std::uint8_t* image, ByteRule& byte_for,
                 Decode decode) {
  std::vector<std::uint32_t> counts(size, 0);
  std::vector<std::uint8_t> bytes(size, 0);
  std::vector<std::int32_t> order;  // values in order of first appearance
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t v = decode(data + i * width);
    auto k = static_cast<std::size_t>(std::int64_t{v} - low);
    if (counts[k]++ == 0) {
      order.push_back(v);
      bytes[k] = byte_for(v);
    }
    image[i] = bytes[k];
  }
  std::vector<classValueTally> counted;
  counted.reserve(order.size());
  for (std::int32_t v : order)
    counted.push_back(
        {v, static_cast<std::int32_t>(counts[static_cast<std::size_t>(std::int64_t{v} - low)])});
  tally.merge(counted);
}

template <typename Decode, typename ByteRule>
void tally_wide(const std::uint8_t* data, std::size_t n, TallyList& tally, std::uint8_t* image,
                ByteRule& byte_for, Decode decode) {
  // Flipping the sign bit makes unsigned order the signed order.
  std::vector<std::uint32_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t v = decode(data + 4 * i);
    image[i] = byte_for(v);
    keys[i] = static_cast<std::uint32_t>(v) ^ 0x80000000u;
  }
  {
    std::vector<std::uint32_t> scratch;
    radix_sort(keys, scratch);
  }
  std::vector<classValueTally> counted;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && keys[j] == keys[i]) ++j;
    counted.push_back(
        {static_cast<std::int32_t>(keys[i] ^ 0x80000000u), static_cast<std::int32_t>(j - i)});
    i = j;
  }
  tally.merge(counted);
}

template <typename Decode, typename ByteRule>
void tally_32bit(const std::uint8_t* data, std::size_t n, TallyList& tally, std::uint8_t* image,
                 ByteRule& byte_for, Decode decode) {
  if (n == 0) return;
  std::int32_t low = decode(data), high = low;
  for (std::size_t i = 1; i < n; ++i) {
    std::int32_t v = decode(data + 4 * i);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  std::int64_t size = std::int64_t{high} - low + 1;
  if (size <= kDenseLimit)
    tally_dense(data, n, 4, low, static_cast<std::size_t>(size), tally, image, byte_for, decode);
  else
    tally_wide(data, n, tally, image, byte_for, decode);
}

}  // namespace detail

// data holds n pixels of the given type; image receives n bytes.
// byte_for: std::int32_t -> std::uint8_t, a function of the value alone.
template <typename ByteRule>
void tally_raster(console::PixelType type, const std::uint8_t* data, std::size_t n,
                  TallyList& tally, std::uint8_t* image, ByteRule byte_for) {
  using console::load_le;
  switch (type) {
    case console::PixelType::int8:
      detail::tally_bytes(data, n, tally, image, byte_for);
      break;
    case console::PixelType::int16:
      detail::tally_dense(
          data, n, 2, -32768, 65536, tally, image, byte_for,
          [](const std::uint8_t* p) { return std::int32_t{load_le<std::int16_t>(p)}; });
      break;
    case console::PixelType::int32:
      detail::tally_32bit(data, n, tally, image, byte_for,
                          [](const std::uint8_t* p) { return load_le<std::int32_t>(p); });
      break;
    case console::PixelType::float32:
      detail::tally_32bit(data, n, tally, image, byte_for, [](const std::uint8_t* p) {
        return console::truncate_float(load_le<float>(p));
      });
      break;
  }
}

}  // namespace tally
