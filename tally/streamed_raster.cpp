#include "tally/streamed_raster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/allocate.h"
#include "common/fd_io.h"
#include "common/run_starts.h"

namespace tally {

namespace {

// Room before a block for the last pixel of the one before it, and after the
// image block for the whole-vector stores that paint a run past its end.
constexpr std::size_t kHeadroom = 64;
constexpr std::size_t kSlack = 32;
// A step with more run starts than this counts pixel by pixel instead.
constexpr int kMostRuns = 24;
using console::kRunStep;

// Counts the pixels of a raster a block at a time by its runs of one value:
// where runs are long (class maps), a run costs one counter update and, for
// the image, a few whole-vector stores of its byte, instead of one update and
// one store per pixel; where they are short, pixels are counted one by one.
// The run still open at the end of a block goes on into the next.
template <typename Word>
class RunCounter {
 public:
  RunCounter(std::uint32_t* counts, const std::uint8_t* table) : counts_(counts), table_(table) {}

  // v[0 .. m) is the block, v[-1] the pixel before it (for the first block,
  // a copy of v[0]); o (when writing) receives m bytes and has kSlack bytes
  // of room beyond them.
  void count(const Word* v, std::size_t m, std::uint8_t* o) {
    o_ = o;
    if (first_) {
      value_ = v[0];
      first_ = false;
    }
    start_ = 0;
    std::size_t j = 0;
    for (; j + kRunStep <= m; j += kRunStep) {
      std::uint64_t starts = console::run_starts(v, j);
      if (console::set_bits(starts) > kMostRuns) {
        one_by_one(v, j, j + kRunStep);
        continue;
      }
      while (starts) {
        const std::size_t i = j + static_cast<std::size_t>(std::countr_zero(starts));
        close_run(i);
        value_ = v[i];
        starts &= starts - 1;
      }
    }
    if (j < m) one_by_one(v, j, m);
    close_run(m);
  }

  // The blocks after this one are counted only.
  void stop_painting() { table_ = nullptr; }

 private:
  // The open run ends before pixel end.
  void close_run(std::size_t end) {
    const std::size_t length = end - start_;
    counts_[value_] += static_cast<std::uint32_t>(length);
    if (table_) paint(table_[value_], start_, length);
    start_ = end;
  }

  // Bytes start .. start + length; the stores may reach up to 31 bytes
  // beyond, which the runs after it paint over.
  void paint(std::uint8_t byte, std::size_t start, std::size_t length) {
#if defined(__SSE2__)
    const __m128i fill = _mm_set1_epi8(static_cast<char>(byte));
    std::uint8_t* p = o_ + start;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), fill);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), fill);
    for (std::size_t k = 32; k < length; k += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), fill);
#else
    std::memset(o_ + start, byte, length);
#endif
  }

  // Pixels from .. to counted one by one; the open run ends before them and
  // the last of them opens the next.
  void one_by_one(const Word* v, std::size_t from, std::size_t to) {
    close_run(from);
    if (table_)
      for (std::size_t i = from; i < to; ++i) {
        ++counts_[v[i]];
        o_[i] = table_[v[i]];
      }
    else
      for (std::size_t i = from; i < to; ++i) ++counts_[v[i]];
    value_ = v[to - 1];
    start_ = to;
  }

  std::uint32_t* counts_;
  const std::uint8_t* table_;
  std::uint8_t* o_ = nullptr;
  Word value_ = 0;
  std::size_t start_ = 0;
  bool first_ = true;
};

template <typename Word>
StreamedPass count_blocks(int fd, std::size_t n, Blocks& blocks, std::uint32_t* counts,
                          const StreamedImage* image, console::OutputFile& out, bool writing) {
  StreamedPass pass;
  RunCounter<Word> counter(counts, writing ? image->table->data() : nullptr);
  std::uint8_t* data = blocks.input.data() + kHeadroom;
  std::uint8_t* o = blocks.image.data();
  for (std::size_t first = 0; first < n; first += kBlockPixels) {
    const std::size_t m = std::min(kBlockPixels, n - first);
    if (first == 0) {
      if (console::read_fully(fd, data, m * sizeof(Word), &pass.read_error) != m * sizeof(Word)) {
        pass.loaded = pass.read_error ? LoadResult::read_failed : LoadResult::too_short;
        return pass;
      }
      std::memcpy(data - sizeof(Word), data, sizeof(Word));
    } else {
      // The last pixel of the block before stays in front of the new one.
      std::memcpy(data - sizeof(Word), data + kBlockPixels * sizeof(Word) - sizeof(Word),
                  sizeof(Word));
      if (console::read_fully(fd, data, m * sizeof(Word), &pass.read_error) != m * sizeof(Word)) {
        pass.loaded = pass.read_error ? LoadResult::read_failed : LoadResult::too_short;
        return pass;
      }
    }
    counter.count(reinterpret_cast<const Word*>(data), m, o);
    // A failed write stops the writing; the count goes on for the report.
    if (writing && !out.write(o, m)) {
      writing = false;
      counter.stop_painting();
    }
  }
  return pass;
}

}  // namespace

bool streamable(const std::string& path, console::PixelType type) {
  if (type != console::PixelType::int8 && type != console::PixelType::int16) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

StreamedPass count_streamed(const std::string& path, console::PixelType type, std::size_t n,
                            Blocks& blocks, TallyList& tally, const StreamedImage* image) {
  StreamedPass pass;
  const auto width = static_cast<std::size_t>(console::pixel_bytes(type));
  const auto end = [&pass](LoadResult loaded) {
    pass.loaded = loaded;
    return pass;
  };
  if (!console::allocated([&] { blocks.input.resize(kHeadroom + kBlockPixels * width); }))
    return end(LoadResult::no_input_memory);
  if (!console::allocated([&] { blocks.image.resize(kBlockPixels + kSlack); }))
    return end(LoadResult::no_image_memory);
  const std::size_t values = width == 1 ? 256 : 65536;
  std::vector<std::uint32_t> counts;
  if (!console::allocated([&] { counts.assign(values, 0); }))
    return end(LoadResult::no_input_memory);
  const console::UniqueFd f = console::open_for_reading(path.c_str(), &pass.read_error);
  if (!f.valid()) return end(LoadResult::cannot_open);
  struct stat st;
  if (::fstat(f.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < n * width)
    return end(LoadResult::too_short);
  console::OutputFile out;
  const bool writing = image && out.create(image->path);
  const StreamedPass read =
      width == 1
          ? count_blocks<std::uint8_t>(f.get(), n, blocks, counts.data(), image, out, writing)
          : count_blocks<std::uint16_t>(f.get(), n, blocks, counts.data(), image, out, writing);
  if (read.loaded != LoadResult::ok) {
    // The input failed part-way: no image of it is left behind that this
    // pass made.
    if (image) {
      (void)out.close();
      if (out.made_new()) ::unlink(image->path.c_str());
    }
    pass.read_error = read.read_error;
    return end(read.loaded);
  }
  if (image) {
    pass.written = out.close();
    pass.write_error = out.error();
  }
  // Ascending signed values: the raw bits of the negative half first.
  std::vector<classValueTally> counted;
  const int low = width == 1 ? -128 : -32768;
  for (int v = low; v < -low; ++v) {
    const std::size_t k = width == 1 ? static_cast<std::uint8_t>(v) : static_cast<std::uint16_t>(v);
    if (counts[k]) counted.push_back({v, static_cast<std::int32_t>(counts[k])});
  }
  tally.merge(counted);
  return pass;
}

}  // namespace tally
