#include "zelmora/zones/part_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fd_io.h"
#include "common/replace_file.h"
#include "zelmora/zones/zone_plan.h"

// A part file is text with the reports' bytes kept as they are:
//
//   zelmora part file 1
//   fingerprint TEXT
//   part I of N
//   zones COUNT                      (the whole run's)
//   reports R
//   TEXT TEXT TEXT                   (suffix, header, lead), R times
//   entries Z                        (this part's zones)
//   zone INDEX TEXT TEXT...          (identifier, then one text per report), Z times
//   end
//
// where every TEXT is its length in bytes, a colon, the bytes and a line
// end ("6:.patch\n"), so that any byte (a line end, a NUL) survives, and
// every other item ends its line. The last line says the file is whole.

namespace zelmora::zones {
namespace {

constexpr std::string_view kMagic = "zelmora part file ";
constexpr int kVersion = 1;

std::string reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// The file's bytes, gathered and written in large pieces; the first failure
// is kept and every write after it skipped.
class PartWriter {
 public:
  explicit PartWriter(int fd) : fd_(fd) {}
  void line(std::string_view text) {
    put(text);
    put("\n");
  }
  void text(std::string_view bytes) {
    put(std::to_string(bytes.size()));
    put(":");
    put(bytes);
    put("\n");
  }
  // The error number of the first write that failed, else 0.
  int error() const { return error_; }
  // The bytes given so far, written or in the buffer.
  std::uint64_t bytes() const { return bytes_; }
  // False, with the error number, when some write failed.
  bool flush(int* error) {
    if (error_ == 0 && !buf_.empty() &&
        !console::write_fully(fd_, buf_.data(), buf_.size(), &error_) && error_ == 0)
      error_ = EIO;
    buf_.clear();
    *error = error_;
    return error_ == 0;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void put(std::string_view bytes) {
    bytes_ += bytes.size();
    if (error_ != 0) return;
    if (buf_.size() + bytes.size() > kChunk) {
      int ignored = 0;
      if (!flush(&ignored)) return;
      if (bytes.size() > kChunk) {
        if (!console::write_fully(fd_, bytes.data(), bytes.size(), &error_) && error_ == 0)
          error_ = EIO;
        return;
      }
    }
    buf_.append(bytes);
  }
  int fd_;
  int error_ = 0;
  std::uint64_t bytes_ = 0;
  std::string buf_;
};

// Writes pieces whole at offset at of fd (as pwrite, never moving the
// file's offset), the system's short writes taken up where they ended.
// False, with the error number, when it can not.
bool write_pieces_at(int fd, std::vector<iovec>& pieces, std::uint64_t at, int* error) {
  std::size_t first = 0;
  while (first < pieces.size()) {
    if (pieces[first].iov_len == 0) {
      ++first;
      continue;
    }
    const int n = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
    const ssize_t done = ::pwritev(fd, pieces.data() + first, n, static_cast<off_t>(at));
    if (done < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (done == 0) {
      *error = EIO;
      return false;
    }
    at += static_cast<std::uint64_t>(done);
    auto left = static_cast<std::size_t>(done);
    while (left > 0) {
      iovec& p = pieces[first];
      const std::size_t taken = std::min(left, p.iov_len);
      p.iov_base = static_cast<char*>(p.iov_base) + taken;
      p.iov_len -= taken;
      left -= taken;
      if (p.iov_len == 0) ++first;
    }
  }
  return true;
}

// The bytes of an item "TEXT" of size bytes: its length, a colon, the bytes
// and a line end.
std::uint64_t text_bytes(std::size_t size) {
  return std::to_string(size).size() + 1 + static_cast<std::uint64_t>(size) + 1;
}

}  // namespace

// Reads a part file's items in turn, through a buffer: a part's texts may
// be far larger than memory. Every way the file falls short of the layout
// ends in a ZoneError naming it.
class PartReader {
 public:
  explicit PartReader(const std::string& path) : path_(path) {
    int error = 0;
    fd_ = console::open_for_reading(path.c_str(), &error);
    if (!fd_.valid()) throw ZoneError{"Can not open part file " + path + ": " + reason(error)};
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) read_failed(errno);
    if (!S_ISREG(st.st_mode)) throw ZoneError{path + " is not a zelmora part file"};
    size_ = static_cast<std::uint64_t>(st.st_size);
  }

  const std::string& path() const { return path_; }
  std::uint64_t at() const { return pos_; }
  // Reads on from offset at (one of at()'s earlier answers).
  void seek(std::uint64_t at) {
    pos_ = at;
    begin_ = end_ = 0;
    base_ = at;
  }

  // The first line, checked to be this layout's.
  void magic() {
    std::string line;
    const bool whole = read_line(line, 64);
    if (!line.starts_with(kMagic)) throw ZoneError{path_ + " is not a zelmora part file"};
    if (!whole && line.size() < 64) cut_short();
    if (line.substr(kMagic.size()) != std::to_string(kVersion))
      throw ZoneError{"Part file " + path_ + " is of another format (" +
                      line.substr(kMagic.size(), 16) + ", not " + std::to_string(kVersion) +
                      "): merge it with the zelmora that wrote it"};
  }
  // The line's words after word, which must start it.
  std::string line_after(std::string_view word) {
    item_ = pos_;
    std::string line;
    if (!read_line(line, 256)) {
      if (line.size() < 256) cut_short();
      damaged();
    }
    if (!line.starts_with(word)) damaged();
    return line.substr(word.size());
  }
  // A line "word N", N from 0 to most.
  std::uint64_t count(std::string_view word, std::uint64_t most) {
    const std::string n = line_after(std::string(word) + " ");
    return number(n, most);
  }
  // A text, kept in out, or passed over when out is null.
  void text(std::string* out) {
    item_ = pos_;
    std::string digits;
    for (;;) {
      const int c = get();
      if (c < 0) cut_short();
      if (c == ':') break;
      if (digits.size() == 20) damaged();
      digits += static_cast<char>(c);
    }
    const std::uint64_t size = number(digits, size_);
    // No more than the file holds: a damaged length asks for no memory.
    if (size + 1 > size_ - pos_) cut_short();
    if (out != nullptr) {
      // The string's memory is kept from its last text where it is enough.
      if (out->capacity() > 2 * size + 4096) std::string().swap(*out);
      out->resize(static_cast<std::size_t>(size));
    }
    std::uint64_t done = 0;
    while (done < size) {
      if (begin_ == end_ && !fill()) cut_short();
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, size - done));
      if (out != nullptr) std::memcpy(out->data() + done, buf_.data() + begin_, n);
      begin_ += n;
      pos_ += n;
      done += n;
    }
    const int c = get();
    if (c < 0) cut_short();
    if (c != '\n') damaged();
  }
  std::string text() {
    std::string t;
    text(&t);
    return t;
  }
  // The last line, and nothing after it.
  void end() {
    if (!line_after("end").empty()) damaged();
    item_ = pos_;
    if (get() >= 0) damaged();
  }
  std::uint64_t number(std::string_view digits, std::uint64_t most) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || v > most)
      damaged();
    return v;
  }
  [[noreturn]] void cut_short() const {
    throw ZoneError{"Part file " + path_ + " is cut short (its run may not have ended)"};
  }
  [[noreturn]] void damaged() const {
    throw ZoneError{"Part file " + path_ + " is damaged (at byte " + std::to_string(item_) + ")"};
  }

 private:
  [[noreturn]] void read_failed(int error) const {
    throw ZoneError{"Can not read part file " + path_ + ": " + reason(error)};
  }
  // More bytes in the buffer; false at the file's end.
  bool fill() {
    if (buf_.empty()) buf_.resize(std::size_t{1} << 16);
    base_ = pos_;
    begin_ = 0;
    int error = 0;
    end_ = console::read_fully_at(fd_.get(), buf_.data(), buf_.size(), base_, &error);
    if (error != 0) read_failed(error);
    return end_ > 0;
  }
  int get() {
    if (begin_ == end_ && !fill()) return -1;
    ++pos_;
    return static_cast<unsigned char>(buf_[begin_++]);
  }
  // The bytes up to the next line end (passed over), at most most of them;
  // false when the file or the most ends first.
  bool read_line(std::string& line, std::size_t most) {
    for (;;) {
      const int c = get();
      if (c < 0) return false;
      if (c == '\n') return true;
      if (line.size() == most) return false;
      line += static_cast<char>(c);
    }
  }

  std::string path_;
  console::UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::vector<char> buf_;
  std::uint64_t base_ = 0;  // the file offset of buf_[0]
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t item_ = 0;  // where the item being read starts
};

namespace {

// What a part file holds before its zones.
PartContents read_head(PartReader& r) {
  r.magic();
  PartContents c;
  r.line_after("fingerprint");
  c.fingerprint = r.text();
  {
    const std::string part = r.line_after("part ");
    const std::size_t of = part.find(" of ");
    if (of == std::string::npos) r.damaged();
    c.part.number = static_cast<int>(r.number(std::string_view(part).substr(0, of), 1 << 30));
    c.part.parts = static_cast<int>(r.number(std::string_view(part).substr(of + 4), 1 << 30));
    if (c.part.number < 1 || c.part.number > c.part.parts) r.damaged();
  }
  // Counts beyond any run's are damage; none of them sizes a table.
  c.zone_count = r.count("zones", std::uint64_t{1} << 40);
  const std::uint64_t reports = r.count("reports", 1 << 20);
  for (std::uint64_t i = 0; i < reports; ++i) {
    PartReport report;
    report.suffix = r.text();
    // A report's name stays beside the basename.
    if (report.suffix.size() < 2 || report.suffix[0] != '.' ||
        report.suffix.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      r.damaged();
    report.header = r.text();
    report.lead = r.text();
    c.reports.push_back(std::move(report));
  }
  return c;
}

// One zone of a part file: its place and identifier, and its texts (one per
// report) kept in texts or, when it is null, passed over.
PartZone read_zone(PartReader& r, const PartContents& head, std::vector<std::string>* texts) {
  PartZone z;
  // The entries are no more than the zones: the count is not 0 here.
  z.zone = r.count("zone", head.zone_count - 1);
  z.id = r.text();
  if (texts != nullptr) texts->resize(head.reports.size());
  for (std::size_t t = 0; t < head.reports.size(); ++t)
    r.text(texts != nullptr ? &(*texts)[t] : nullptr);
  return z;
}

// "BASENAME.part-I-of-N" for a file name of the basename's folder: I and N,
// or none.
bool part_name(std::string_view name, std::string_view prefix, Part& part) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const std::size_t of = name.find("-of-");
  if (of == std::string_view::npos) return false;
  auto whole = [](std::string_view t, int& v) {
    if (t.empty() || t.front() < '1' || t.front() > '9') return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc{} && end == t.data() + t.size();
  };
  return whole(name.substr(0, of), part.number) && whole(name.substr(of + 4), part.parts) &&
         part.number <= part.parts;
}

}  // namespace

std::string part_path(const std::string& basename, Part part) {
  return basename + ".part-" + std::to_string(part.number) + "-of-" + std::to_string(part.parts);
}

struct PartFileWriter::Out {
  console::ReplacementFile file;
  std::unique_ptr<PartWriter> w;
};

PartFileWriter::PartFileWriter(const std::string& path, const PartContents& head,
                               std::size_t entries)
    : path_(path), out_(std::make_unique<Out>()), reports_(head.reports.size()), left_(entries) {
  if (!out_->file.open(path)) failed(out_->file.error());
  out_->w = std::make_unique<PartWriter>(out_->file.fd());
  PartWriter& w = *out_->w;
  w.line(std::string(kMagic) + std::to_string(kVersion));
  w.line("fingerprint");
  w.text(head.fingerprint);
  w.line("part " + std::to_string(head.part.number) + " of " + std::to_string(head.part.parts));
  w.line("zones " + std::to_string(head.zone_count));
  w.line("reports " + std::to_string(head.reports.size()));
  for (const PartReport& r : head.reports) {
    w.text(r.suffix);
    w.text(r.header);
    w.text(r.lead);
  }
  w.line("entries " + std::to_string(entries));
  // The entries go at their places from here, each written whole at once.
  int error = 0;
  if (!w.flush(&error)) failed(error);
  end_ = w.bytes();
  out_->w.reset();
}

PartFileWriter::~PartFileWriter() {
  if (out_) out_->file.discard();
}

void PartFileWriter::failed(int error) {
  if (out_) out_->file.discard();
  throw ZoneError{"Can not write part file " + path_ + ": " + reason(error)};
}

std::uint64_t PartFileWriter::place(const PartZone& z) {
  if (left_ == 0)
    throw ZoneError{"Can not write part file " + path_ + ": more zones than its entries"};
  if (z.texts.size() != reports_)
    throw ZoneError{"Can not write part file " + path_ + ": zone " + z.id + " has " +
                    std::to_string(z.texts.size()) + " texts for " + std::to_string(reports_) +
                    " reports"};
  if (!out_) throw ZoneError{"Can not write part file " + path_ + ": it is closed"};
  --left_;
  const std::uint64_t at = end_;
  end_ += std::string_view("zone ").size() + std::to_string(z.zone).size() + 1 +
          text_bytes(z.id.size());
  for (const std::string& t : z.texts) end_ += text_bytes(t.size());
  return at;
}

void PartFileWriter::put(const PartZone& z, std::uint64_t at) const {
  // The short items made here, the texts written from where they are.
  std::vector<std::string> heads;
  heads.reserve(2 + z.texts.size());
  std::vector<iovec> pieces;
  pieces.reserve(1 + 3 * (1 + z.texts.size()));
  static constexpr char kEnd = '\n';
  auto piece = [&](const char* data, std::size_t size) {
    pieces.push_back(iovec{const_cast<char*>(data), size});
  };
  auto text = [&](const std::string& t) {
    heads.push_back(std::to_string(t.size()) + ":");
    piece(heads.back().data(), heads.back().size());
    piece(t.data(), t.size());
    piece(&kEnd, 1);
  };
  heads.push_back("zone " + std::to_string(z.zone) + "\n");
  piece(heads.back().data(), heads.back().size());
  text(z.id);
  for (const std::string& t : z.texts) text(t);
  int error = 0;
  if (!out_ || !write_pieces_at(out_->file.fd(), pieces, at, &error))
    throw ZoneError{"Can not write part file " + path_ + ": " + reason(error)};
}

void PartFileWriter::add(const PartZone& z) { put(z, place(z)); }

void PartFileWriter::commit() {
  if (left_ != 0)
    throw ZoneError{"Can not write part file " + path_ + ": " + std::to_string(left_) +
                    " of its zones not given"};
  static constexpr std::string_view kLast = "end\n";
  std::vector<iovec> last{iovec{const_cast<char*>(kLast.data()), kLast.size()}};
  int error = 0;
  // On the disk before it takes its name, so that a machine that fails
  // just after leaves the whole file or none.
  if (write_pieces_at(out_->file.fd(), last, end_, &error) && ::fsync(out_->file.fd()) != 0 &&
      errno != EINVAL && errno != EROFS)
    error = errno;
  if (error != 0) failed(error);
  if (!out_->file.commit()) {
    const int closing = out_->file.error();
    out_.reset();
    throw ZoneError{"Can not write part file " + path_ + ": " + reason(closing)};
  }
  out_.reset();
}

void write_part(const std::string& path, const PartContents& contents) {
  PartFileWriter writer(path, contents, contents.zones.size());
  for (const PartZone& z : contents.zones) writer.add(z);
  writer.commit();
}

PartContents read_part(const std::string& path) {
  PartReader r(path);
  PartContents c = read_head(r);
  const std::uint64_t entries = r.count("entries", c.zone_count);
  for (std::uint64_t i = 0; i < entries; ++i) {
    std::vector<std::string> texts;
    PartZone z = read_zone(r, c, &texts);
    z.texts = std::move(texts);
    c.zones.push_back(std::move(z));
  }
  r.end();
  return c;
}

struct PartMerge::Held {
  PartZone zone;  // its texts not read
  int part;
  std::uint64_t at;  // where its entry starts in the part's file
};

PartMerge::PartMerge(const std::string& basename) {
  const std::size_t slash = basename.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : basename.substr(0, slash);
  const std::string prefix =
      (slash == std::string::npos ? basename : basename.substr(slash + 1)) + ".part-";

  // The parts there, by their count of parts.
  std::map<int, std::vector<int>> found;
  {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      const int failed = errno;
      throw ZoneError{"Can not list the part files of " + basename + " in " + dir + ": " +
                      reason(failed)};
    }
    while (const dirent* e = ::readdir(d)) {
      Part p;
      if (part_name(e->d_name, prefix, p)) found[p.parts].push_back(p.number);
    }
    ::closedir(d);
  }
  if (found.empty())
    throw ZoneError{"No part files of " + basename + " (" + basename +
                    ".part-I-of-N, written by zelmora --part I/N)"};
  if (found.size() > 1) {
    auto lowest = [&](const auto& entry) {
      return part_path(
          basename, Part{*std::min_element(entry.second.begin(), entry.second.end()), entry.first});
    };
    throw ZoneError{"Part files of two runs: " + lowest(*found.begin()) + " and " +
                    lowest(*std::next(found.begin())) + "; remove those of the other run"};
  }
  const int parts = found.begin()->first;
  std::vector<bool> here(static_cast<std::size_t>(parts) + 1, false);
  for (const int n : found.begin()->second) here[static_cast<std::size_t>(n)] = true;
  std::string missing;
  int missing_count = 0;
  for (int n = 1; n <= parts; ++n) {
    if (here[static_cast<std::size_t>(n)]) continue;
    missing += (missing.empty() ? "" : ", ") + part_path(basename, Part{n, parts});
    ++missing_count;
  }
  if (missing_count > 0)
    throw ZoneError{(missing_count == 1 ? "Missing part file: " : "Missing part files: ") +
                    missing};

  // Every part read through once and checked whole, its zones' texts
  // passed over; each zone's place kept (sorted rather than counted in a
  // table of the zone count, which a damaged file could make vast).
  const std::string first = part_path(basename, Part{1, parts});
  PartContents& head = head_;
  std::vector<Held>& held = held_;
  for (int n = 1; n <= parts; ++n) {
    auto r = std::make_unique<PartReader>(part_path(basename, Part{n, parts}));
    const std::string& path = r->path();
    PartContents c = read_head(*r);
    if (c.part != Part{n, parts})
      throw ZoneError{path + " holds part " + std::to_string(c.part.number) + " of " +
                      std::to_string(c.part.parts) + ", not part " + std::to_string(n) + " of " +
                      std::to_string(parts)};
    if (n == 1) {
      head = std::move(c);
    } else {
      // The leads may differ (a run block's date); the rest may not.
      bool same = c.fingerprint == head.fingerprint && c.zone_count == head.zone_count &&
                  c.reports.size() == head.reports.size();
      for (std::size_t i = 0; same && i < c.reports.size(); ++i)
        same = c.reports[i].suffix == head.reports[i].suffix &&
               c.reports[i].header == head.reports[i].header;
      if (!same) throw ZoneError{path + " is a part of another run than " + first};
    }
    const std::uint64_t entries = r->count("entries", head.zone_count);
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t at = r->at();
      held.push_back(Held{read_zone(*r, head, nullptr), n, at});
    }
    r->end();
    readers_.push_back(std::move(r));
  }
  std::stable_sort(held.begin(), held.end(),
                   [](const Held& a, const Held& b) { return a.zone.zone < b.zone.zone; });
  for (std::size_t i = 1; i < held.size(); ++i) {
    const Held& h = held[i];
    if (held[i - 1].zone.zone != h.zone.zone) continue;
    const int was = held[i - 1].part;
    const std::string path = part_path(basename, Part{h.part, parts});
    throw ZoneError{was == h.part ? "Zone " + h.zone.id + " is twice in " + path
                                  : "Zone " + h.zone.id + " is in both " +
                                        part_path(basename, Part{was, parts}) + " and " + path};
  }
  // Every zone once: the zones held are 0, 1, ... in turn up to the count.
  for (std::size_t i = 0; i <= held.size() && i < head.zone_count; ++i)
    if (i == held.size() || held[i].zone.zone != i)
      throw ZoneError{"Zone " + std::to_string(i + 1) + " of " + std::to_string(head.zone_count) +
                      " is in no part file of " + basename};
}

PartMerge::~PartMerge() = default;

bool PartMerge::next(PartZone& zone) {
  if (next_ == held_.size()) return false;
  Held& h = held_[next_++];
  PartReader& r = *readers_[static_cast<std::size_t>(h.part - 1)];
  r.seek(h.at);
  // Into the texts of the zone handed over before, which go now.
  const PartZone read = read_zone(r, head_, &zone.texts);
  if (read.zone != h.zone.zone || read.id != h.zone.id) r.damaged();
  zone.zone = h.zone.zone;
  zone.id = std::move(h.zone.id);
  return true;
}

MergedRun merge_parts(const std::string& basename) {
  PartMerge merge(basename);
  MergedRun merged;
  merged.fingerprint = merge.fingerprint();
  merged.reports = merge.reports();
  PartZone z;
  while (merge.next(z)) merged.zones.push_back(std::move(z));
  return merged;
}

}  // namespace zelmora::zones
