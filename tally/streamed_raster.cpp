#include "tally/streamed_raster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace tally {

namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly `want` bytes at `offset` unless the file ends first or a
// read fails (its error number in *error); the bytes read.
std::size_t read_fully(int fd, std::uint8_t* to, std::size_t want, std::uint64_t offset,
                       int* error) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd, to + got, want - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) *error = errno;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

bool write_fully(int fd, const std::uint8_t* from, std::size_t size, int* error) {
  std::size_t put = 0;
  while (put < size) {
    ssize_t r = ::write(fd, from + put, size - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *error = r < 0 ? errno : EIO;
      return false;
    }
    put += static_cast<std::size_t>(r);
  }
  return true;
}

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
  try {
    blocks.input.resize(kBlockPixels * width);
  } catch (const std::bad_alloc&) {
    return LoadResult::no_input_memory;
  }
  try {
    blocks.image.resize(kBlockPixels);
  } catch (const std::bad_alloc&) {
    return LoadResult::no_image_memory;
  }
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    tell(error, errno);
    return LoadResult::cannot_open;
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < n * width)
    return LoadResult::too_short;
  const std::size_t values = width == 1 ? 256 : 65536;
  std::vector<std::uint32_t> counts;
  try {
    counts.assign(4 * values, 0);
  } catch (const std::bad_alloc&) {
    return LoadResult::no_input_memory;
  }
  std::uint8_t* block = blocks.input.data();
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t m = std::min(kBlockPixels, n - k * kBlockPixels);
    int failure = 0;
    if (read_fully(f.fd, block, m * width, std::uint64_t{k} * kBlockPixels * width, &failure) !=
        m * width) {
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
  Fd in;
  in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) {
    tell(error, errno);
    return console::WriteResult::write_failed;
  }
  Fd out;
  out.fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.fd < 0) {
    tell(error, errno);
    return console::WriteResult::cannot_open;
  }
  int failure = 0;
  const std::uint8_t* t = table.data();
  std::uint8_t* block = blocks.input.data();
  std::uint8_t* o = blocks.image.data();
  bool ok = true;
  for (std::size_t k = 0; ok && k < chunks; ++k) {
    const std::size_t m = std::min(kBlockPixels, n - k * kBlockPixels);
    if (read_fully(in.fd, block, m * width, std::uint64_t{k} * kBlockPixels * width, &failure) !=
        m * width) {
      ok = false;
      break;
    }
    if (width == 1)
      for (std::size_t i = 0; i < m; ++i) o[i] = t[block[i]];
    else
      for (std::size_t i = 0; i < m; ++i) o[i] = t[console::load_le<std::uint16_t>(block + 2 * i)];
    ok = write_fully(out.fd, o, m, &failure);
  }
  if (::close(out.fd) != 0) {
    if (ok) failure = errno;
    ok = false;
  }
  out.fd = -1;
  tell(error, failure);
  return ok ? console::WriteResult::ok : console::WriteResult::write_failed;
}

}  // namespace tally
