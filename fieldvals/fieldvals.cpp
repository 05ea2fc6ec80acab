#include "fieldvals/fieldvals.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/allocate.h"
#include "common/cpus.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/lenient.h"

namespace fieldvals {

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The bytes of a word below `size` (at most 8 of them kept).
std::uint64_t low_bytes(std::uint64_t word, std::size_t size) {
  return size >= 8 ? word : word & ((std::uint64_t{1} << (8 * size)) - 1);
}

std::size_t slot_of(std::uint64_t head0, std::uint64_t head1, std::uint64_t size,
                    std::size_t mask) {
  const std::uint64_t h = (head0 ^ (head1 * 0x9E3779B97F4A7C15ull) ^ size) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(h >> 32) & mask;
}

}  // namespace

void Field::add(std::string_view value) {
  char head[16] = {};
  std::memcpy(head, value.data(), std::min<std::size_t>(value.size(), 16));
  add_with_head(value.data(), value.size(), load64(head), load64(head + 8));
}

void Field::add_padded(const char* p, std::size_t size) {
  const std::uint64_t head0 = low_bytes(load64(p), size);
  const std::uint64_t head1 = size <= 8 ? 0 : low_bytes(load64(p + 8), size - 8);
  add_with_head(p, size, head0, head1);
}

void Field::add_with_head(const char* p, std::size_t size, std::uint64_t head0,
                          std::uint64_t head1) {
  if (slots_.empty()) slots_.resize(64);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(head0, head1, size, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.position == 0) return insert(i, p, size, head0, head1);
    if (s.head0 == head0 && s.head1 == head1 && s.size == size &&
        (size <= 16 || std::memcmp(values_[s.position - 1].data() + 16, p + 16, size - 16) == 0))
      return;
  }
}

void Field::insert(std::size_t slot, const char* p, std::size_t size, std::uint64_t head0,
                   std::uint64_t head1) {
  values_.emplace_back(p, size);
  slots_[slot] = {head0, head1, size, values_.size()};
  if (2 * values_.size() > slots_.size()) grow();
}

void Field::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.position == 0) continue;
    std::size_t i = slot_of(s.head0, s.head1, s.size, mask);
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::vector<Field> parse_fields(const std::vector<std::string>& args) {
  std::vector<Field> fields;
  for (std::size_t k = 0; 3 * k + 3 < args.size(); ++k) {
    const std::int64_t start = console::lenient_int32(args[3 * k + 2]);
    const std::int64_t width = console::lenient_int32(args[3 * k + 3]);
    if (start < 0 || width < 0)
      throw Fatal{Status::negative_column, "field " + args[3 * k + 1] + ": start column " +
                                               std::to_string(start) + " or width " +
                                               std::to_string(width) + " below 0"};
    fields.emplace_back(args[3 * k + 1], start, width);
  }
  return fields;
}

std::string_view field_value(std::string_view line_with_space, std::int64_t start,
                             std::int64_t width) {
  const auto size = static_cast<std::int64_t>(line_with_space.size());
  if (start >= size) return {};
  return line_with_space.substr(static_cast<std::size_t>(start),
                                static_cast<std::size_t>(std::min(width, size - start)));
}

namespace {

// Reads the table in blocks and cuts it into the pieces that a line reader
// with room for 799 characters takes: up to and including a newline, or 799
// characters of a longer line. Each piece is looked at where it lies in the
// block: its field values are views into it, the byte before it made the
// space of column 0. Newlines are found 16 bytes at a time, and NUL bytes
// (where a piece's text ends) are looked for only in blocks that hold one.
class PieceReader {
 public:
  explicit PieceReader(std::vector<Field>& fields) : fields_(fields) {
    buffer_.resize(kFront + piece_length + kBlock + kPadding);
  }

  // read(to, want, error): the bytes it put at to, fewer than want only at
  // the end of what is to be read or on a failed read (its number in error).
  template <typename Read>
  bool read_all(Read&& read, int* error) {
    std::size_t carried = 0;  // bytes of an unfinished piece before the block
    for (;;) {
      char* data = buffer_.data() + kFront;
      const std::size_t got = read(data + carried, kBlock, error);
      const bool at_end = got < kBlock;
      if (at_end && *error != 0) return false;
      const std::size_t n = carried + got;
      std::memset(data + n, 0, kPadding);
      const std::size_t done = scan(data, n, at_end);
      if (at_end) return true;
      carried = n - done;
      std::memmove(data, data + done, carried);
    }
  }

 private:
  static constexpr std::size_t kFront = 64;  // room for column 0's space
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  static constexpr std::size_t kPadding = 128;

  // Pieces of data[0 .. n); the start of the unfinished last piece (n when
  // none is left, or at the end of the table, where it is taken as it is).
  std::size_t scan(char* data, std::size_t n, bool at_end) {
    has_nul_ = std::memchr(data, 0, n) != nullptr;
    std::size_t start = 0;
    for (std::size_t chunk = 0; chunk < n; chunk += 64) {
      std::uint64_t newlines = newline_bits(data + chunk);
      if (chunk + 64 > n) newlines &= (std::uint64_t{1} << (n - chunk)) - 1;
      while (newlines) {
        const std::size_t end = chunk + static_cast<std::size_t>(std::countr_zero(newlines)) + 1;
        newlines &= newlines - 1;
        while (end - start > piece_length) {
          piece(data, start, piece_length);
          start += piece_length;
        }
        piece(data, start, end - start);
        start = end;
      }
    }
    while (n - start >= piece_length) {
      piece(data, start, piece_length);
      start += piece_length;
    }
    if (at_end && start < n) {
      piece(data, start, n - start);
      start = n;
    }
    return start;
  }

  // Bit i set where p[i] is a newline, for 64 bytes.
  static std::uint64_t newline_bits(const char* p) {
#if defined(__SSE2__)
    std::uint64_t bits = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      bits |= std::uint64_t{static_cast<std::uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))}
              << (16 * k);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i) bits |= std::uint64_t{p[i] == '\n'} << i;
    return bits;
#endif
  }

  void piece(char* data, std::size_t start, std::size_t length) {
    if (has_nul_)
      if (const void* nul = std::memchr(data + start, 0, length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - (data + start));
    // The byte before the piece belongs to one already taken (or to the
    // room in front of the block).
    char* line = data + start - 1;
    *line = ' ';
    const auto size = static_cast<std::int64_t>(length + 1);
    for (Field& f : fields_) {
      const std::int64_t from = f.start();
      const std::size_t taken =
          from >= size ? 0 : static_cast<std::size_t>(std::min(f.width(), size - from));
      f.add_padded(from >= size ? line : line + from, taken);
    }
  }

  std::vector<Field>& fields_;
  std::vector<char> buffer_;
  bool has_nul_ = false;
};

// The offsets just past the first newline at or after each of parts - 1
// evenly spaced offsets of a file of size bytes (size where none follows), so
// that each part starts a line; false on a failed read.
bool line_starts(int fd, std::uint64_t size, unsigned parts, std::vector<std::uint64_t>& starts,
                 int* error) {
  starts.assign(1, 0);
  std::vector<char> window(std::size_t{1} << 16);
  for (unsigned k = 1; k < parts; ++k) {
    std::uint64_t at = std::max(size / parts * k, starts.back());
    for (;;) {
      if (at >= size) break;
      const std::size_t got = console::read_fully_at(fd, window.data(), window.size(), at, error);
      if (got == 0) {
        if (*error != 0) return false;
        at = size;
        break;
      }
      if (const void* nl = std::memchr(window.data(), '\n', got)) {
        at += static_cast<std::uint64_t>(static_cast<const char*>(nl) - window.data()) + 1;
        break;
      }
      at += got;
    }
    starts.push_back(std::min(at, size));
  }
  starts.push_back(size);
  return true;
}

// A regular file's lines in parts, one thread each, every part with fields of
// its own; then each field takes the values of the parts in their order, so a
// value stands where it first occurs in the table, as one reader finds it.
bool tally_in_parts(int table, std::uint64_t size, unsigned parts, std::vector<Field>& fields,
                    int* error) {
  std::vector<std::uint64_t> starts;
  if (!line_starts(table, size, parts, starts, error)) return false;
  std::vector<std::vector<Field>> found(parts);
  std::vector<int> errors(parts, 0);
  std::vector<char> read(parts, 0);
  std::vector<std::exception_ptr> failures(parts);
  auto work = [&](unsigned k) {
    try {
      for (const Field& f : fields) found[k].emplace_back(f.name(), f.start(), f.width());
      std::uint64_t at = starts[k];
      const std::uint64_t end = starts[k + 1];
      read[k] = PieceReader(found[k]).read_all(
          [&](char* to, std::size_t want, int* e) {
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - at));
            const std::size_t got = console::read_fully_at(table, to, room, at, e);
            at += got;
            // A part that could not be read in full is a failed read, not
            // the table's end.
            if (got < room && *e == 0) *e = EIO;
            return got;
          },
          &errors[k]);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < parts; ++k) {
    try {
      threads.emplace_back(work, k);
    } catch (const std::system_error&) {
      work(k);  // a thread that cannot start: its part read here
    }
  }
  work(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
  for (unsigned k = 0; k < parts; ++k)
    if (!read[k]) {
      *error = errors[k];
      return false;
    }
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (unsigned k = 0; k < parts; ++k)
      for (const std::string& v : found[k][i].values()) fields[i].add(v);
  return true;
}

}  // namespace

bool tally(int table, std::vector<Field>& fields, int* error, unsigned threads,
           std::uint64_t part_bytes) {
  *error = 0;
  struct stat st;
  if (threads > 1 && part_bytes > 0 && ::fstat(table, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto parts =
        static_cast<unsigned>(std::min<std::uint64_t>(threads, size / part_bytes));
    if (parts > 1) return tally_in_parts(table, size, parts, fields, error);
  }
  return PieceReader(fields).read_all(
      [table](char* to, std::size_t want, int* e) { return console::read_fully(table, to, want, e); },
      error);
}

std::string format_lists(const std::vector<Field>& fields) {
  std::string out;
  for (const Field& f : fields) {
    out += "{ ";
    out += f.name();
    out += ' ';
    for (const std::string& v : f.values()) {
      out += v;
      out += ' ';
    }
    out += "}  ";
  }
  return out;
}

const char kUsage[] =
    "\n"
    "Usage:  fieldvals tableFile fieldName startColumn width"
    " {fieldName startColumn width ...}\n\n"
    "   - prints the distinct values of each field, columns counted from 1\n";

namespace {

void run_or_throw(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() < 4)
    throw Fatal{Status::too_few_arguments,
                "expected a table file and at least one field (name, start column, width), got " +
                    std::to_string(args.size()) + " arguments"};
  std::vector<Field> fields = parse_fields(args);
  int error = 0;
  console::UniqueFd table = console::open_for_reading(args[0].c_str(), &error);
  if (!table.valid())
    throw Fatal{Status::table_unopened,
                args[0] + ": cannot open the table file: " + console::error_text(error)};
  bool read = false;
  const bool had_memory = console::allocated([&] { read = tally(table.get(), fields, &error, std::min(static_cast<unsigned>(console::usable_cpus()), 8u)); });
  table.reset();
  if (!had_memory) throw std::bad_alloc();
  // A read that fails is no end of the table: the lists would be empty.
  if (!read)
    throw Fatal{Status::table_unread, args[0] + ": cannot read the table file: " +
                                          console::error_text(error ? error : EIO)};
  const std::string lists = format_lists(fields);
  std::fwrite(lists.data(), 1, lists.size(), out);
}

}  // namespace

int run_fieldvals(const std::vector<std::string>& args, std::FILE* out) {
  return console::exit_status_of(kProgram, [&] {
    try {
      run_or_throw(args, out);
    } catch (const std::bad_alloc&) {
      throw Fatal{Status::no_memory, "not enough memory for the fields' values"};
    }
  });
}

}  // namespace fieldvals
