// Output files that appear only whole: a file is written under a temporary
// name in its own folder and renamed onto its name once complete, so that a
// run that fails or is killed part-way leaves the earlier file as it was.
// The temporary file is ".NAME.PID-N.tmp" beside NAME, locked (flock) by its
// writer for as long as it writes, so that a later run can tell the leftovers
// of a killed run from a file another live run is writing.
#pragma once

#include <string>
#include <vector>

#include "common/fd_io.h"

namespace console {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes an unfinished temporary file.
  ~ReplacementFile();

  // Opens the temporary file beside path. A regular file is replaced at its
  // final name (a link's target, so that the link stays a link); a device
  // or pipe is written in place, as is a file in a folder that takes no new
  // file but lets the file itself be written. False, with error(), when the
  // file can not be opened: a folder that takes no file (missing, read-only),
  // an earlier regular file that may not be written (it is not replaced
  // either), a folder of that name. A file written in place is truncated
  // unless truncate is false (for a writer that opens it by its name itself,
  // so that the earlier file stays until then).
  bool open(const std::string& path, bool truncate = true);
  // The descriptor to write to; the file name to write under, for writers
  // that open the file themselves (the temporary name, or the name itself
  // when written in place).
  int fd() const { return fd_.get(); }
  const std::string& writing_name() const { return temp_.empty() ? path_ : temp_; }
  // The name open() was given, and the name the file gets when complete.
  const std::string& name() const { return name_; }
  const std::string& final_name() const { return path_; }
  bool in_place() const { return temp_.empty(); }
  // Closes the file and renames it onto its name; false, with error(), when
  // the close or the rename failed (the temporary file is then removed).
  bool commit();
  // Closes and removes the temporary file; an earlier file stays as it was.
  void discard();
  // The error number of the last failure.
  int error() const { return error_; }

 private:
  UniqueFd fd_;
  std::string name_, path_, temp_;
  int error_ = 0;
};

// A temporary file name beside path for this process ("DIR/.NAME.PID-N.tmp").
std::string temporary_name(const std::string& path, int attempt);

// Creates a new temporary file beside path, locked by this process: its
// descriptor, its name in *name; invalid, with the error number in *error,
// when the folder takes no new file.
UniqueFd create_temporary(const std::string& path, std::string* name, int* error);

// Removes the temporary files beside the paths that a killed run left:
// those whose writer is gone (no such process, no lock held on them).
void remove_stale_temporaries(const std::vector<std::string>& paths);

}  // namespace console
