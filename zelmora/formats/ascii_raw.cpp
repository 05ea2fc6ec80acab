#include "zelmora/formats/ascii_raw.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <memory>

#include "zelmora/formats/file_io.h"
#include "zelmora/formats/intake.h"

namespace zelmora {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A short file must never turn silently into a landscape.
[[noreturn]] void too_short(const std::string& path, std::size_t got, std::size_t want) {
  fail("\nERROR! Image file %s ends after %zu of %zu cells!\n", path.c_str(), got, want);
}

// Buffered byte source over an open file.
class Bytes {
 public:
  explicit Bytes(std::FILE* f) : f_(f) {}
  // Next byte, or -1 at the end of the file or when a read failed (error()).
  int get() {
    if (pos_ == len_) {
      errno = 0;
      len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
      pos_ = 0;
      if (len_ == 0) {
        if (std::ferror(f_) && error_ == 0) error_ = errno != 0 ? errno : EIO;
        return -1;
      }
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  // Gives back the byte just read.
  void unget() { --pos_; }
  int error() const { return error_; }

 private:
  std::FILE* f_;
  std::array<char, 1 << 16> buf_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  int error_ = 0;
};

// A headerless image that holds more cells than rows x cols is read as told,
// but most often its rows and columns were given wrong (swapped, or taken
// from a tool that prints columns first): say so on standard error.
void warn_larger(const RunParams& p, Landscape& land, const std::string& path, long long held) {
  warn_of_read(land, format_text("zelmora: warning: image %s holds %lld cells, more than the %d"
                                 " rows x %d columns = %lld given; are rows and columns right?\n",
                                 path.c_str(), held, p.rows, p.cols,
                                 static_cast<long long>(p.rows) * p.cols));
}

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

File open_ascii(const std::string& path) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f) {
    fail("\nERROR reading file: %s\n", path.c_str());
  }
  return f;
}

// Reads the n cells of an ASCII image into dest through intake, or, with
// dest null, only checks that the file holds them (ending the run as the
// read would when it does not). Returns with in after the last cell.
void scan_ascii(const std::string& path, Bytes& in, std::size_t n, Cell* dest, CellIntake* intake) {
  for (std::size_t i = 0; i < n; ++i) {
    int c = in.get();
    while (is_space(c)) c = in.get();
    if (c == -1) {
      if (in.error() != 0) read_error(path, in.error());
      too_short(path, i, n);
    }
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      c = in.get();
    }
    if (c < '0' || c > '9') {
      fail("\nERROR! Image file %s: cell %zu is not a number!\n", path.c_str(), i + 1);
    }
    // Only the low 16 bits are kept, so the value may wrap freely.
    std::uint64_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      c = in.get();
    }
    if (c != -1) in.unget();
    if (negative) v = ~v + 1;
    if (dest) dest[i] = intake->take(static_cast<Cell>(static_cast<std::uint16_t>(v)));
  }
}

}  // namespace

void check_ascii_holds(const RunParams& p, const std::string& path) {
  const FileSize size = file_size_of(path);
  // A pipe is opened once, by the read.
  if (size.exists && !size.known && !size.directory) return;
  File f = open_ascii(path);
  refuse_directory(path, size);
  // Each cell takes a digit at least, and a blank before the next: a file
  // shorter than that holds too few of them, whatever its numbers.
  const std::int64_t n = declared_cells(p);
  if (!size.known || n == 0 || size.bytes >= 2 * n - 1) return;
  Bytes in(f.get());
  scan_ascii(path, in, static_cast<std::size_t>(n), nullptr, nullptr);
}

void check_raw_holds(const RunParams& p, const std::string& path, int width) {
  const FileSize size = file_size_of(path);
  // A pipe is opened once, by the read.
  if (size.exists && !size.known && !size.directory) return;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    fail("\nERROR! Can not open file: %s\n", path.c_str());
  }
  refuse_directory(path, size);
  const std::int64_t n = declared_cells(p);
  if (size.known && size.bytes / width < n)
    too_short(path, static_cast<std::size_t>(size.bytes / width), static_cast<std::size_t>(n));
}

void read_ascii(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land) {
  std::vector<Cell>& dest = land.codes;
  File f = open_ascii(path);
  const std::size_t n = cell_index(p.cols, p.rows, 0);
  CellIntake intake(p.background, land, out);
  Bytes in(f.get());
  scan_ascii(path, in, n, dest.data(), &intake);
  // Numbers beyond the last cell are counted for the warning only.
  long long extra = 0;
  bool in_number = false;
  for (int c = in.get(); c != -1; c = in.get()) {
    const bool blank = is_space(c);
    if (!blank && !in_number) ++extra;
    in_number = !blank;
  }
  if (in.error() != 0) read_error(path, in.error());
  f.reset();
  if (extra > 0) warn_larger(p, land, path, static_cast<long long>(n) + extra);
  intake.finish(path);
}

void read_raw(const RunParams& p, const std::string& path, int width, std::FILE* out,
              Landscape& land) {
  std::vector<Cell>& dest = land.codes;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    fail("\nERROR! Can not open file: %s\n", path.c_str());
  }
  const std::size_t n = cell_index(p.cols, p.rows, 0);
  CellIntake intake(p.background, land, out);
  // A chunk's cells as read (little-endian pairs of bytes for 16 bits) and
  // as values.
  std::array<unsigned char, 1 << 16> buf{};
  std::array<std::int16_t, 1 << 15> wide{};
  const std::size_t per_chunk = wide.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t want = std::min(per_chunk, n - i);
    errno = 0;
    const std::size_t got = std::fread(buf.data(), static_cast<std::size_t>(width), want, f.get());
    if (width == 1) {
      for (std::size_t k = 0; k < got; ++k) wide[k] = static_cast<std::int8_t>(buf[k]);
    } else {
      for (std::size_t k = 0; k < got; ++k)
        wide[k] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(buf[2 * k] | (buf[2 * k + 1] << 8)));
    }
    intake.take_all(wide.data(), dest.data() + i, got);
    i += got;
    if (got < want) {
      if (std::ferror(f.get())) read_error(path, errno != 0 ? errno : EIO);
      too_short(path, i, n);
    }
  }
  struct stat st {};
  const bool sized = fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode);
  f.reset();
  const long long held = sized ? static_cast<long long>(st.st_size) / width : 0;
  if (held > static_cast<long long>(n)) warn_larger(p, land, path, held);
  intake.finish(path);
}

}  // namespace zelmora
