// Writing a whole output file at once, telling an unopenable file from a
// write that fails part-way (a full disk), so that neither passes as success.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace console {

enum class WriteResult { ok, cannot_open, write_failed };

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
void require_written(WriteResult result, std::FILE* out, int status, const std::string& path,
                     int error);

}  // namespace console
