#include "zelmora/zones/part_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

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
  std::string buf_;
};

// Reads a part file's items from its bytes; every way the bytes fall short
// of the layout ends in a ZoneError naming the file.
class PartReader {
 public:
  PartReader(const std::string& path, std::string bytes) : path_(path), bytes_(std::move(bytes)) {}

  // The line's words after word, which must start it.
  std::string_view line_after(std::string_view word) {
    item_ = at_;
    const std::size_t end = bytes_.find('\n', at_);
    if (end == std::string::npos) cut_short();
    const std::string_view line = std::string_view(bytes_).substr(at_, end - at_);
    if (!line.starts_with(word)) damaged();
    at_ = end + 1;
    return line.substr(word.size());
  }
  // A line "word N", N from 0 to most.
  std::uint64_t count(std::string_view word, std::uint64_t most) {
    return number(line_after(std::string(word) + " "), most);
  }
  std::string text() {
    item_ = at_;
    const std::size_t colon = bytes_.find(':', at_);
    if (colon == std::string::npos) cut_short();
    const std::uint64_t size =
        number(std::string_view(bytes_).substr(at_, colon - at_), bytes_.size());
    if (bytes_.size() - (colon + 1) < size + 1) cut_short();
    if (bytes_[colon + 1 + size] != '\n') damaged();
    std::string t = bytes_.substr(colon + 1, size);
    at_ = colon + 1 + size + 1;
    return t;
  }
  // The last line, and nothing after it.
  void end() {
    if (!line_after("end").empty()) damaged();
    item_ = at_;
    if (at_ != bytes_.size()) damaged();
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
  const std::string& path_;
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t item_ = 0;  // where the item being read starts
};

std::string read_whole(const std::string& path) {
  int error = 0;
  const console::UniqueFd fd = console::open_for_reading(path.c_str(), &error);
  if (!fd.valid()) throw ZoneError{"Can not open part file " + path + ": " + reason(error)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    const int failed = errno;
    throw ZoneError{"Can not read part file " + path + ": " + reason(failed)};
  }
  if (!S_ISREG(st.st_mode)) throw ZoneError{path + " is not a zelmora part file"};
  std::string bytes;
  std::size_t at = 0;
  // A file may still grow or shrink as it is read: read to its end.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    const std::size_t got =
        console::read_fully(fd.get(), bytes.data() + at, bytes.size() - at, &error);
    at += got;
    if (error != 0) throw ZoneError{"Can not read part file " + path + ": " + reason(error)};
    if (at < bytes.size()) break;
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(at);
  return bytes;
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

void write_part(const std::string& path, const PartContents& contents) {
  console::ReplacementFile file;
  if (!file.open(path))
    throw ZoneError{"Can not write part file " + path + ": " + reason(file.error())};
  PartWriter w(file.fd());
  w.line(std::string(kMagic) + std::to_string(kVersion));
  w.line("fingerprint");
  w.text(contents.fingerprint);
  w.line("part " + std::to_string(contents.part.number) + " of " +
         std::to_string(contents.part.parts));
  w.line("zones " + std::to_string(contents.zone_count));
  w.line("reports " + std::to_string(contents.reports.size()));
  for (const PartReport& r : contents.reports) {
    w.text(r.suffix);
    w.text(r.header);
    w.text(r.lead);
  }
  w.line("entries " + std::to_string(contents.zones.size()));
  for (const PartZone& z : contents.zones) {
    if (z.texts.size() != contents.reports.size()) {
      file.discard();
      throw ZoneError{"Can not write part file " + path + ": zone " + z.id + " has " +
                      std::to_string(z.texts.size()) + " texts for " +
                      std::to_string(contents.reports.size()) + " reports"};
    }
    w.line("zone " + std::to_string(z.zone));
    w.text(z.id);
    for (const std::string& t : z.texts) w.text(t);
  }
  w.line("end");
  int error = 0;
  // On the disk before it takes its name, so that a machine that fails
  // just after leaves the whole file or none.
  if (w.flush(&error) && ::fsync(file.fd()) != 0 && errno != EINVAL && errno != EROFS)
    error = errno;
  if (error != 0) {
    file.discard();
    throw ZoneError{"Can not write part file " + path + ": " + reason(error)};
  }
  if (!file.commit())
    throw ZoneError{"Can not write part file " + path + ": " + reason(file.error())};
}

PartContents read_part(const std::string& path) {
  std::string bytes = read_whole(path);
  // Not a part file at all, or one of another layout.
  const std::size_t first = bytes.find('\n');
  const std::string_view magic = std::string_view(bytes).substr(0, first);
  if (!magic.starts_with(kMagic)) throw ZoneError{path + " is not a zelmora part file"};
  if (first == std::string::npos)
    throw ZoneError{"Part file " + path + " is cut short (its run may not have ended)"};
  if (magic.substr(kMagic.size()) != std::to_string(kVersion))
    throw ZoneError{"Part file " + path + " is of another format (" +
                    std::string(magic.substr(kMagic.size())) + ", not " + std::to_string(kVersion) +
                    "): merge it with the zelmora that wrote it"};

  PartReader r(path, std::move(bytes));
  r.line_after(magic);
  PartContents c;
  r.line_after("fingerprint");
  c.fingerprint = r.text();
  {
    const std::string_view part = r.line_after("part ");
    const std::size_t of = part.find(" of ");
    if (of == std::string_view::npos) r.damaged();
    c.part.number = static_cast<int>(r.number(part.substr(0, of), 1 << 30));
    c.part.parts = static_cast<int>(r.number(part.substr(of + 4), 1 << 30));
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
  const std::uint64_t entries = r.count("entries", c.zone_count);
  for (std::uint64_t i = 0; i < entries; ++i) {
    PartZone z;
    z.zone = r.count("zone", c.zone_count - 1);  // entries <= zone_count: not 0 here
    z.id = r.text();
    z.texts.reserve(c.reports.size());
    for (std::size_t t = 0; t < c.reports.size(); ++t) z.texts.push_back(r.text());
    c.zones.push_back(std::move(z));
  }
  r.end();
  return c;
}

MergedRun merge_parts(const std::string& basename) {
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

  MergedRun merged;
  const std::string first = part_path(basename, Part{1, parts});
  std::size_t zone_count = 0;
  // Each zone with the part that holds it. Sorted rather than counted in
  // a table of the zone count, which a damaged file could make vast.
  std::vector<std::pair<PartZone, int>> held;
  for (int n = 1; n <= parts; ++n) {
    const std::string path = part_path(basename, Part{n, parts});
    PartContents c = read_part(path);
    if (c.part != Part{n, parts})
      throw ZoneError{path + " holds part " + std::to_string(c.part.number) + " of " +
                      std::to_string(c.part.parts) + ", not part " + std::to_string(n) + " of " +
                      std::to_string(parts)};
    if (n == 1) {
      merged.fingerprint = std::move(c.fingerprint);
      merged.reports = std::move(c.reports);
      zone_count = c.zone_count;
    } else {
      // The leads may differ (a run block's date); the rest may not.
      bool same = c.fingerprint == merged.fingerprint && c.zone_count == zone_count &&
                  c.reports.size() == merged.reports.size();
      for (std::size_t i = 0; same && i < c.reports.size(); ++i)
        same = c.reports[i].suffix == merged.reports[i].suffix &&
               c.reports[i].header == merged.reports[i].header;
      if (!same) throw ZoneError{path + " is a part of another run than " + first};
    }
    for (PartZone& z : c.zones) held.emplace_back(std::move(z), n);
  }
  std::stable_sort(held.begin(), held.end(),
                   [](const auto& a, const auto& b) { return a.first.zone < b.first.zone; });
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto& [z, n] = held[i];
    if (i > 0 && held[i - 1].first.zone == z.zone) {
      const int was = held[i - 1].second;
      const std::string path = part_path(basename, Part{n, parts});
      throw ZoneError{was == n ? "Zone " + z.id + " is twice in " + path
                               : "Zone " + z.id + " is in both " +
                                     part_path(basename, Part{was, parts}) + " and " + path};
    }
  }
  // Every zone once: the zones held are 0, 1, ... in turn up to the count.
  for (std::size_t i = 0; i <= held.size() && i < zone_count; ++i)
    if (i == held.size() || held[i].first.zone != i)
      throw ZoneError{"Zone " + std::to_string(i + 1) + " of " + std::to_string(zone_count) +
                      " is in no part file of " + basename};
  merged.zones.reserve(held.size());
  for (auto& [z, n] : held) merged.zones.push_back(std::move(z));
  return merged;
}

}  // namespace zelmora::zones
