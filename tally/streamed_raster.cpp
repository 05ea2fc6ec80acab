#include "tally/streamed_raster.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/allocate.h"
#include "common/fd_io.h"

namespace tally {

namespace {

void tell(int* error, int value) {
  if (error) *error = value;
}

// Four interleaved tables of `values` counters, so that runs of one value do
// not wait on one counter.
void count_block(const std::uint8_t* d, std::size_t m, std::size_t width, std::uint32_t* c,
                 std::size_t values) {
  std::size_t i = 0;
  if (width == 1) {
    for (; i + 4 <= m; i += 4) {
      ++c[d[i]];
      ++c[values + d[i + 1]];
      ++c[2 * values + d[i + 2]];
      ++c[3 * values + d[i + 3]];
    }
    for (; i < m; ++i) ++c[d[i]];
    return;
  }
  auto word = [d](std::size_t k) { return console::load_le<std::uint16_t>(d + 2 * k); };
  for (; i + 4 <= m; i += 4) {
    ++c[word(i)];
    ++c[values + word(i + 1)];
    ++c[2 * values + word(i + 2)];
    ++c[3 * values + word(i + 3)];
  }
  for (; i < m; ++i) ++c[word(i)];
}

}  // namespace

bool streamable(const std::string& path, console::PixelType type) {
  if (type != console::PixelType::int8 && type != console::PixelType::int16) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

LoadResult count_streamed(const std::string& path, console::PixelType type, std::size_t n,
                          Blocks& blocks, TallyList& tally, int* error) {
  tell(error, 0);
  const auto width = static_cast<std::size_t>(console::pixel_bytes(type));
  const std::size_t chunks = (n + kBlockPixels - 1) / kBlockPixels;
  if (!console::allocated([&] { blocks.input.resize(kBlockPixels * width); }))
    return LoadResult::no_input_memory;
  if (!console::allocated([&] { blocks.image.resize(kBlockPixels); }))
    return LoadResult::no_image_memory;
  int opening = 0;
  const console::UniqueFd f = console::open_for_reading(path.c_str(), &opening);
  if (!f.valid()) {
    tell(error, opening);
    return LoadResult::cannot_open;
  }
  struct stat st;
  if (::fstat(f.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < n * width)
    return LoadResult::too_short;
  const std::size_t values = width == 1 ? 256 : 65536;
  std::vector<std::uint32_t> counts;
  if (!console::allocated([&] { counts.assign(4 * values, 0); }))
    return LoadResult::no_input_memory;
  std::uint8_t* block = blocks.input.data();
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t m = std::min(kBlockPixels, n - k * kBlockPixels);
    int failure = 0;
    if (console::read_fully_at(f.get(), block, m * width, std::uint64_t{k} * kBlockPixels * width,
                               &failure) != m * width) {
      tell(error, failure);
      return failure ? LoadResult::read_failed : LoadResult::too_short;
    }
    count_block(block, m, width, counts.data(), values);
  }
  // Ascending signed values: the raw bits of the negative half first.
  std::vector<classValueTally> counted;
  const int low = width == 1 ? -128 : -32768;
  for (int v = low; v < -low; ++v) {
    const std::size_t k = width == 1 ? static_cast<std::uint8_t>(v) : static_cast<std::uint16_t>(v);
    std::uint32_t total = 0;
    for (std::size_t t = 0; t < 4; ++t) total += counts[t * values + k];
    if (total) counted.push_back({v, static_cast<std::int32_t>(total)});
  }
  tally.merge(counted);
  return LoadResult::ok;
}

console::WriteResult convert_streamed(const std::string& path, console::PixelType type,
                                      std::size_t n, const std::vector<std::uint8_t>& table,
                                      Blocks& blocks, const std::string& out_path, int* error) {
  tell(error, 0);
  const auto width = static_cast<std::size_t>(console::pixel_bytes(type));
  const std::size_t chunks = (n + kBlockPixels - 1) / kBlockPixels;
  int opening = 0;
  const console::UniqueFd in = console::open_for_reading(path.c_str(), &opening);
  if (!in.valid()) {
    tell(error, opening);
    return console::WriteResult::write_failed;
  }
  console::OutputFile out;
  if (!out.create(out_path)) {
    tell(error, out.error());
    return console::WriteResult::cannot_open;
  }
  int failure = 0;
  const std::uint8_t* t = table.data();
  std::uint8_t* block = blocks.input.data();
  std::uint8_t* o = blocks.image.data();
  bool input_lost = false;
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t m = std::min(kBlockPixels, n - k * kBlockPixels);
    if (console::read_fully_at(in.get(), block, m * width, std::uint64_t{k} * kBlockPixels * width,
                               &failure) != m * width) {
      input_lost = true;
      break;
    }
    if (width == 1)
      for (std::size_t i = 0; i < m; ++i) o[i] = t[block[i]];
    else
      for (std::size_t i = 0; i < m; ++i) o[i] = t[console::load_le<std::uint16_t>(block + 2 * i)];
    if (!out.write(o, m)) break;
  }
  const console::WriteResult written = out.close();
  if (input_lost) {
    tell(error, failure);  // 0 for an input that ended early
    return console::WriteResult::write_failed;
  }
  tell(error, out.error());
  return written;
}

}  // namespace tally
