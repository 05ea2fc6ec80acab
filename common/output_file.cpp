/*
 * Writes output files through one descriptor and remembers a failure until the end. create() or
 * append() opens the file and sets the flags, write() refuses to go on after a failure, and
 * close() turns the flags into a WriteResult. write_whole_file runs that sequence for callers with
 * all their bytes at hand, and require_written turns a bad result into a message and a Fatal.
 */
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace console {

bool OutputFile::create(const std::string& path) {
  // A new file first, so that a caller can tell whether it was there before;
  // any refusal of that (the file exists, or why not) leaves the ordinary
  // open to decide, with its own error.
  fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  made_new_ = fd_.valid();
  if (!made_new_) fd_ = create_for_writing(path.c_str(), &error_);
  opened_ = fd_.valid();
  failed_ = !opened_;
  return opened_;
}

bool OutputFile::append(const std::string& path) {
  fd_.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  error_ = fd_.valid() ? 0 : errno;
  opened_ = fd_.valid();
  failed_ = !opened_;
  struct stat st {};
  // Only a regular file has a length to return to; for a pipe or device, or when fstat fails, -1
  // turns off the cut in close().
  keep_ = opened_ && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  return opened_;
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (failed_) return false;
  // An empty write skips the call, so its data pointer is not looked at.
  if (size && !write_fully(fd_.get(), data, size, &error_)) failed_ = true;
  return !failed_;
}

WriteResult OutputFile::close() {
  if (!opened_) return WriteResult::cannot_open;
  // The cut needs the open descriptor, so it comes before the close: 30 bytes of a failed append
  // to a 100-byte file are dropped again.
  if (failed_ && keep_ >= 0) (void)::ftruncate(fd_.get(), static_cast<off_t>(keep_));
  const int closing = fd_.close();
  // An earlier failure keeps its own error number.
  if (closing && !failed_) {
    failed_ = true;
    error_ = closing;
  }
  return failed_ ? WriteResult::write_failed : WriteResult::ok;
}

WriteResult write_whole_file(const std::string& path, std::initializer_list<Bytes> parts,
                             int* error) {
  OutputFile file;
  if (file.create(path))
    for (const Bytes& part : parts)
      if (!file.write(part.data, part.size)) break;
  // close() runs even after a failed create(), since it supplies cannot_open.
  const WriteResult result = file.close();
  // Read after close(), which may itself set the number.
  if (error) *error = file.error();
  return result;
}

void require_written(WriteResult result, std::FILE* out, ExitStatus status, const std::string& path,
                     int error) {
  const std::string reason = error ? ": " + error_text(error) : std::string();
  switch (result) {
    case WriteResult::ok:
      return;
    case WriteResult::cannot_open:
      std::fputs("Error: Unable to open output file\n", out);
      throw Fatal{status, path + ": cannot open the output file" + reason};
    case WriteResult::write_failed:
      std::fputs("Error: Failure while writing output file\n", out);
      throw Fatal{status, path + ": cannot write the output file" + reason};
  }
}

void refuse_input_as_output(const std::string& input, const std::string& output,
                            const char* output_kind, ExitStatus status) {
  if (same_file(input, output))
    throw Fatal{status, output + ": the " + output_kind + " file is the input file " + input +
                            "; refused before it is overwritten"};
}

}  // namespace console
