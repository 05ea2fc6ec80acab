#include "common/output_file.h"

#include <cerrno>
#include <cstdio>

#include "common/fatal.h"

namespace console {

WriteResult write_whole_file(const std::string& path, std::initializer_list<Bytes> parts,
                             int* error) {
  int failure = 0;
  auto note = [&failure] {
    if (!failure) failure = errno ? errno : EIO;
  };
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = errno;
    return WriteResult::cannot_open;
  }
  for (const Bytes& part : parts)
    if (part.size && std::fwrite(part.data, 1, part.size, f) != part.size) note();
  if (std::fflush(f) != 0) note();
  if (std::fclose(f) != 0) note();
  if (error) *error = failure;
  return failure ? WriteResult::write_failed : WriteResult::ok;
}

void require_written(WriteResult result, std::FILE* out, int status, const std::string& path,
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

}  // namespace console
