// Output files: created or truncated (the tools' outputs) or appended to
// (zelmora's reports), written, closed and checked, telling a file that
// cannot be opened from a write that fails part-way (a full disk), so that
// neither passes as success.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "common/fatal.h"
#include "common/fd_io.h"

namespace console {

enum class WriteResult { ok, cannot_open, write_failed };

// One output file written front to back. Every failure is kept (the first
// one's error number with it), and close() reports it; a file left unclosed
// is closed without a report when the object goes.
class OutputFile {
 public:
  // Creates or truncates path; false when it cannot be opened.
  bool create(const std::string& path);
  // Whether create() made a file that was not there before.
  bool made_new() const { return made_new_; }
  // Opens path for appending (created when missing); false when it cannot be
  // opened. Should any write or the close fail, a regular file is cut back
  // to its length before, so that what was appended is whole or absent.
  bool append(const std::string& path);
  // Appends the bytes; false when this or an earlier write failed, after
  // which nothing more is written.
  bool write(const void* data, std::size_t size);
  // Closes the file and tells how the whole of it went.
  WriteResult close();
  // The error number of the first failure; 0 while there is none.
  int error() const { return error_; }

 private:
  UniqueFd fd_;
  bool opened_ = false;
  bool failed_ = false;
  bool made_new_ = false;
  long long keep_ = -1;  // an appended regular file's length before, else -1
  int error_ = 0;
};

// Creates or truncates path and writes the parts one after the other. error,
// when given, receives the error number of a failed open or write.
struct Bytes {
  const void* data;
  std::size_t size;
};
WriteResult write_whole_file(const std::string& path, std::initializer_list<Bytes> parts,
                             int* error = nullptr);

// Nothing when the file was written; otherwise "Error: Unable to open output
// file" or "Error: Failure while writing output file" on out, and a fatal
// error with `status` whose failure line names path and the error number's
// text (none for 0).
void require_written(WriteResult result, std::FILE* out, ExitStatus status, const std::string& path,
                     int error);

// A fatal error with `status` when output names the input file (any link or
// spelling of it), before the output is opened and the input truncated; its
// failure line calls the output by its kind ("output", "landscape").
void refuse_input_as_output(const std::string& input, const std::string& output,
                            const char* output_kind, ExitStatus status);

}  // namespace console
