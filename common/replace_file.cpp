/*
 * Replaces a file by writing a hidden temporary beside it and renaming that over the target, so
 * the old content stays until the new is complete. ReplacementFile goes from open through the
 * caller's writes to commit; discard, which the destructor also runs, removes a temporary that was
 * not committed. Where no temporary can be used, the path itself is opened and written in place.
 * remove_stale_temporaries clears leftovers of dead processes and relies on the name format and
 * the lock set here.
 */
#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

namespace console {
namespace {

// The folder part of path ("." for none) and the file name.
struct PathParts {
  std::string dir;
  std::string name;
};

PathParts split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "map.png" gives "." and "map.png"; "/map.png" keeps "/" as its folder.
  if (slash == std::string::npos) return {std::string(1, '.'), path};
  return {std::string(path, 0, slash == 0 ? 1 : slash), std::string(path, slash + 1)};
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string temporary_name(const std::string& path, int attempt) {
  const auto [dir, name] = split_path(path);
  const std::string folder = path.find('/') == std::string::npos ? std::string() : dir + "/";
  // For "out/map.png", process 812 and attempt 0 this is "out/.map.png.812-0.tmp". Staying in the
  // target's folder keeps both names on one file system, which rename needs.
  return folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
         ".tmp";
}

UniqueFd create_temporary(const std::string& path, std::string* name, int* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(path, attempt);
    // O_EXCL refuses a name already in use, so another writer's file is never opened here; EEXIST
    // moves on to the next number, and other errors end the search.
    UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) {
      (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
      *name = std::move(temp);
      return fd;
    }
    if (errno != EEXIST) {
      if (error) *error = errno;
      return UniqueFd();
    }
  }
  if (error) *error = EEXIST;
  return UniqueFd();
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  fd_.reset();
  // An empty temp_ means there is nothing to remove: the file was committed, or is written in
  // place.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool ReplacementFile::open(const std::string& path, bool truncate) {
  discard();
  name_ = path;
  path_ = path;
  error_ = 0;
  std::string target = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
    return false;
  }
  if (exists && S_ISREG(st.st_mode)) {
    // A file that could not be truncated is not replaced either.
    if (::access(path.c_str(), W_OK) != 0) {
      error_ = errno;
      return false;
    }
    // Resolving links makes the rename replace the file a link leads to, not the link itself.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  // Devices, pipes and the like are skipped here, since a rename would put a regular file in their
  // place.
  if (!exists || S_ISREG(st.st_mode)) {
    int error = 0;
    fd_ = create_temporary(target, &temp_, &error);
    if (fd_.valid()) {
      path_ = target;
      // An earlier file keeps its permissions, as truncating it would.
      if (exists) (void)::fchmod(fd_.get(), st.st_mode & 07777);
      return true;
    }
    temp_.clear();
  }
  if (truncate) {
    fd_ = create_for_writing(path.c_str(), &error_);
  } else {
    // Without truncate, existing bytes stay until they are overwritten.
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd_.valid()) error_ = errno;
  }
  return fd_.valid();
}

bool ReplacementFile::commit() {
  // Closing comes before the rename because a failed close may mean lost bytes, and then the old
  // file must stay.
  if (const int error = fd_.close(); error != 0) {
    error_ = error;
    discard();
    return false;
  }
  if (temp_.empty()) return true;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    // errno is saved before discard, whose own calls may change it.
    error_ = errno;
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

void remove_stale_temporaries(const std::vector<std::string>& paths) {
  // One pass over each folder for all the names in it.
  std::map<std::string, std::set<std::string>> names_in;
  for (const std::string& path : paths) {
    const auto [dir, name] = split_path(path);
    // A path ending in a slash has no file name and is passed over. Bare names go under an empty
    // key.
    if (!name.empty()) names_in[path.find('/') == std::string::npos ? "" : dir].insert(name);
  }
  const std::string suffix = ".tmp";
  for (const auto& [dir, names] : names_in) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = ::readdir(d)) {
      // ".NAME.PID-N.tmp"
      const std::string entry = e->d_name;
      if (entry.size() < 1 + suffix.size() || entry[0] != '.' ||
          entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string inner = entry.substr(1, entry.size() - 1 - suffix.size());
      // The last dot is the one that counts, as the name may hold dots itself: "map.png.812-0"
      // splits into "map.png" and "812-0".
      const std::size_t dot = inner.rfind('.');
      if (dot == std::string::npos || names.count(inner.substr(0, dot)) == 0) continue;
      const std::string middle = inner.substr(dot + 1);
      const std::size_t dash = middle.find('-');
      if (dash == std::string::npos || !all_digits(middle.substr(0, dash)) ||
          !all_digits(middle.substr(dash + 1)))
        continue;
      // A writer that is still there keeps its file: alive, or holding its
      // lock.
      const long pid = std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
      // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does,
      // under another user.
      if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
          errno == EPERM)
        continue;
      const std::string file = dir.empty() ? entry : dir + "/" + entry;
      // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe of that name from stalling
      // the open.
      UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      struct stat st {};
      if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(file.c_str());
    }
    ::closedir(d);
  }
}

}  // namespace console
