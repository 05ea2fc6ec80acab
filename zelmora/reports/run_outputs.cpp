#include "zelmora/reports/run_outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace zelmora {
namespace {

// The lines of the file behind fd, a last line without its newline too.
long long count_lines(int fd) {
  std::vector<char> buf(std::size_t{1} << 20);
  long long lines = 0;
  char last = '\n';
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = console::read_fully_at(fd, buf.data(), buf.size(), at);
    if (got == 0) break;
    at += got;
    for (std::size_t i = 0; i < got; ++i) lines += buf[i] == '\n';
    last = buf[got - 1];
    if (got < buf.size()) break;
  }
  return lines + (last != '\n');
}

long long newlines(std::string_view text) {
  long long n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void finish_cut_appends(const std::vector<std::string>& reports) {
  for (const std::string& report : reports) {
    const std::filesystem::path path(report);
    const std::string name = path.filename().string();
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = "." + name + ".";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      // ".NAME.PID-N.LENGTH.append"
      const std::string entry = e.path().filename().string();
      if (!entry.starts_with(prefix) || !entry.ends_with(".append")) continue;
      const std::string middle =
          entry.substr(prefix.size(), entry.size() - prefix.size() - std::strlen(".append"));
      const std::size_t dash = middle.find('-');
      const std::size_t dot = middle.find('.');
      if (dash == std::string::npos || dot == std::string::npos || dot < dash ||
          !all_digits(middle.substr(0, dash)) ||
          !all_digits(middle.substr(dash + 1, dot - dash - 1)) ||
          !all_digits(middle.substr(dot + 1)))
        continue;
      const long pid = std::strtol(middle.c_str(), nullptr, 10);
      if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
      const std::string rows = e.path().string();
      console::UniqueFd fd(::open(rows.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      struct stat held {};
      if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
          ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        continue;
      // The report as the killed run left it: its length before, then part
      // or all of the rows. Part of them is cut back; a report changed
      // otherwise since is left alone.
      const long long before = std::strtoll(middle.c_str() + dot + 1, nullptr, 10);
      struct stat now {};
      if (::stat(report.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size >= before &&
          now.st_size < before + held.st_size)
        (void)::truncate(report.c_str(), static_cast<off_t>(before));
      ::unlink(rows.c_str());
    }
  }
}

std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return n < 0 ? "-" + s : s;
}

struct RunOutputs::Report {
  enum class Mode { replace, append, direct };
  std::string path;
  Mode mode = Mode::direct;
  console::ReplacementFile whole;  // replace: header and rows, renamed into place
  console::UniqueFd target;        // append, direct: the report, opened for appending
  console::UniqueFd rows;          // append: this run's rows
  std::string rows_name;
  long long kept = 0;  // bytes of rows (or of the file, direct) that are whole

  ~Report() {
    rows.reset();
    if (!rows_name.empty()) ::unlink(rows_name.c_str());
  }
  int staging_fd() const {
    return mode == Mode::replace ? whole.fd() : mode == Mode::append ? rows.get() : target.get();
  }
};

RunOutputs::RunOutputs(std::FILE* err, bool overwrite) : err_(err), overwrite_(overwrite) {}

RunOutputs::RunOutputs(std::FILE* err, bool overwrite, Capture)
    : err_(err), overwrite_(overwrite), capturing_(true) {}

RunOutputs::Captured& RunOutputs::captured(const std::string& path) {
  for (Captured& c : captured_)
    if (c.path == path) return c;
  captured_.push_back(Captured{path, {}, {}});
  return captured_.back();
}

RunOutputs::~RunOutputs() {
  discard_files();
  reports_.clear();
  // A ".full" file made for the lock alone (a run that failed before its run
  // block) goes again, as it came.
  struct stat held {};
  struct stat now {};
  if (!lock_name_.empty() && ::fstat(lock_.get(), &held) == 0 && held.st_size == 0 &&
      ::stat(lock_name_.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
      now.st_ino == held.st_ino)
    ::unlink(lock_name_.c_str());
}

void RunOutputs::lock_basename(const std::string& full_file, const std::string& out_file) {
  if (capturing_) return;
  bool said = false;
  for (int tries = 0; tries < 1000; ++tries) {
    bool created = false;
    console::UniqueFd fd(::open(full_file.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) {
      fd.reset(::open(full_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      created = fd.valid();
      if (!fd.valid() && errno == EEXIST) continue;
    }
    if (!fd.valid()) fd.reset(::open(full_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return;  // a file system without locks
      if (!said && err_) {
        std::fprintf(err_, "zelmora: waiting for another run on basename %s to finish\n",
                     out_file.c_str());
        std::fflush(err_);
        said = true;
      }
      int r;
      while ((r = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (r != 0) return;
    }
    // A replacing run may have renamed a new file onto the name meanwhile:
    // the lock must be the one on the file the name now leads to.
    struct stat now {};
    if (::stat(full_file.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino) {
      lock_ = std::move(fd);
      lock_name_ = created ? full_file : std::string();
      return;
    }
  }
}

RunOutputs::Opened RunOutputs::open_report(const std::string& path, std::string_view header,
                                           bool count_rows, int* error) {
  if (capturing_) {
    captured(path).header = header;
    return Opened::ok;
  }
  auto report = std::make_unique<Report>();
  Report& r = *report;
  r.path = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const bool regular = exists && S_ISREG(st.st_mode);
  // A report that is there keeps its header and takes the rows after it;
  // a new one, or one left empty (its header cut back on a full disk, or a
  // ".full" file the lock made), is written whole and renamed into place,
  // header or not, so that its rows are never copied.
  const bool has_content = regular && st.st_size > 0;
  if (!exists || (regular && (overwrite_ || !has_content)))
    r.mode = Report::Mode::replace;
  else if (regular)
    r.mode = Report::Mode::append;
  else
    r.mode = Report::Mode::direct;

  if (r.mode == Report::Mode::replace) {
    if (exists && S_ISDIR(st.st_mode)) {
      *error = EISDIR;
      return Opened::cannot_open;
    }
    if (!r.whole.open(path)) {
      *error = r.whole.error();
      return Opened::cannot_open;
    }
    if (!console::write_fully(r.whole.fd(), header.data(), header.size(), error))
      return Opened::cannot_write;
    r.kept = static_cast<long long>(header.size());
    reports_.push_back(std::move(report));
    return Opened::ok;
  }
  r.target.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!r.target.valid()) {
    *error = errno;
    return Opened::cannot_open;
  }
  if (r.mode == Report::Mode::append) {
    struct stat opened {};
    if (::fstat(r.target.get(), &opened) == 0 && opened.st_size > 0 && err_) {
      console::UniqueFd in(count_rows ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
      if (in.valid()) {
        const long long count = std::max(0LL, count_lines(in.get()) - newlines(header));
        std::fprintf(err_, "zelmora: appending to %s (%s %s)\n", path.c_str(),
                     grouped(count).c_str(), count == 1 ? "row" : "rows");
      } else {
        std::fprintf(err_, "zelmora: appending to %s\n", path.c_str());
      }
      std::fflush(err_);
    }
    int ignored = 0;
    r.rows = console::create_temporary(path, &r.rows_name, &ignored);
    // A folder that takes no new file: the rows go straight to the report.
    if (!r.rows.valid()) {
      r.rows_name.clear();
      r.mode = Report::Mode::direct;
    }
  }
  if (r.mode == Report::Mode::direct) {
    struct stat opened {};
    r.kept = ::fstat(r.target.get(), &opened) == 0 && S_ISREG(opened.st_mode) ? opened.st_size : -1;
  }
  reports_.push_back(std::move(report));
  return Opened::ok;
}

RunOutputs::Staged RunOutputs::append(const std::string& path, std::string_view text, int* error) {
  if (capturing_) {
    captured(path).text += text;
    return Staged::ok;
  }
  for (const auto& report : reports_) {
    Report& r = *report;
    if (r.path != path) continue;
    if (console::write_fully(r.staging_fd(), text.data(), text.size(), error)) {
      if (r.kept >= 0) r.kept += static_cast<long long>(text.size());
      return Staged::ok;
    }
    // What was kept before stays whole.
    if (r.kept >= 0) (void)::ftruncate(r.staging_fd(), static_cast<off_t>(r.kept));
    return Staged::failed;
  }
  return Staged::not_here;
}

bool RunOutputs::commit_reports(bool run_failed, std::string* failed, int* error) {
  // A capturing run's texts go where its caller puts them.
  if (capturing_) return true;
  bool ok = true;
  for (const auto& report : reports_) {
    Report& r = *report;
    int e = 0;
    bool done = true;
    switch (r.mode) {
      case Report::Mode::replace: {
        if (run_failed && overwrite_) {
          r.whole.discard();
          break;
        }
        // The file the basename's lock is on takes the lock with it: the
        // new file is locked before it takes the name (a run waiting for the
        // lock then finds it on the new file), and the old one let go.
        console::UniqueFd carried;
        struct stat locked {};
        struct stat target {};
        if (lock_.valid() && !r.whole.in_place() && ::fstat(lock_.get(), &locked) == 0 &&
            ::stat(r.whole.final_name().c_str(), &target) == 0 && target.st_dev == locked.st_dev &&
            target.st_ino == locked.st_ino) {
          carried.reset(::fcntl(r.whole.fd(), F_DUPFD_CLOEXEC, 0));
          if (carried.valid() && ::flock(carried.get(), LOCK_EX | LOCK_NB) != 0) carried.reset();
        }
        done = r.whole.commit() || ((e = r.whole.error()), false);
        // A ".full" file the lock made and no run filled still goes at the
        // end, as it came (see ~RunOutputs).
        if (done && carried.valid()) lock_ = std::move(carried);
        break;
      }
      case Report::Mode::append: {
        // The rows of the run go after the report's end in one piece; should
        // any write fail, the report is cut back to its length before.
        struct stat st {};
        const bool sized = ::fstat(r.target.get(), &st) == 0;
        // The rows' file, renamed to carry the report's length before, tells
        // the next run on the basename how far to cut the report back should
        // this one be killed while it appends (finish_cut_appends).
        if (sized && r.rows_name.ends_with(".tmp")) {
          const std::string appending = r.rows_name.substr(0, r.rows_name.size() - 4) + "." +
                                        std::to_string(st.st_size) + ".append";
          if (::rename(r.rows_name.c_str(), appending.c_str()) == 0) r.rows_name = appending;
        }
        // The copy's buffer: 1 MiB where the memory is there, else a small
        // one of its own, so that a run that failed for want of memory still
        // appends its rows.
        char small[std::size_t{1} << 16];
        const std::unique_ptr<char[]> big(new (std::nothrow) char[std::size_t{1} << 20]);
        char* const buf = big ? big.get() : small;
        const std::size_t buf_size = big ? std::size_t{1} << 20 : sizeof small;
        std::uint64_t at = 0;
        while (done && at < static_cast<std::uint64_t>(r.kept)) {
          const std::size_t want = static_cast<std::size_t>(
              std::min<std::uint64_t>(buf_size, static_cast<std::uint64_t>(r.kept) - at));
          const std::size_t got = console::read_fully_at(r.rows.get(), buf, want, at, &e);
          if (got < want) {
            if (e == 0) e = EIO;
            done = false;
          } else if (!console::write_fully(r.target.get(), buf, got, &e)) {
            done = false;
          }
          at += got;
        }
        if (!done && sized) (void)::ftruncate(r.target.get(), st.st_size);
        if (const int closing = r.target.close(); closing != 0 && done) {
          e = closing;
          done = false;
        }
        r.rows.reset();
        ::unlink(r.rows_name.c_str());
        r.rows_name.clear();
        break;
      }
      case Report::Mode::direct:
        if (const int closing = r.target.close(); closing != 0) {
          e = closing;
          done = false;
        }
        break;
    }
    if (!done && ok) {
      ok = false;
      if (failed) *failed = r.path;
      if (error) *error = e;
    }
  }
  reports_.clear();
  if (ok && !run_failed)
    for (const std::string& path : removed_) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
  removed_.clear();
  return ok;
}

bool RunOutputs::open_file(const std::string& path, int* error) {
  auto whole = std::make_unique<WholeFile>();
  // Its writer opens it by its name: a file written in place (in a folder
  // that takes no new file) keeps its bytes until then.
  if (!whole->file.open(path, false)) {
    *error = whole->file.error();
    return false;
  }
  files_.push_back(std::move(whole));
  return true;
}

std::string RunOutputs::writing_name(const std::string& path) const {
  for (const auto& whole : files_)
    if (whole->file.name() == path) return whole->file.writing_name();
  return path;
}

void RunOutputs::file_done(const std::string& path) {
  for (const auto& whole : files_)
    if (whole->file.name() == path) whole->done = true;
}

bool RunOutputs::commit_files(std::string* failed, int* error) {
  bool ok = true;
  for (const auto& whole : files_) {
    if (!whole->done) {
      whole->file.discard();
    } else if (!whole->file.commit() && ok) {
      ok = false;
      if (failed) *failed = whole->file.name();
      if (error) *error = whole->file.error();
    }
  }
  files_.clear();
  return ok;
}

void RunOutputs::discard_files() {
  for (const auto& whole : files_) whole->file.discard();
  files_.clear();
}

}  // namespace zelmora
