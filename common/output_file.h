// Writing a whole output file at once, telling an unopenable file from a
// write that fails part-way (a full disk), so that neither passes as success.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace console {

enum class WriteResult { ok, cannot_open, write_failed };

// Creates or truncates path and writes the parts one after the other.
struct Bytes {
  const void* data;
  std::size_t size;
};
WriteResult write_whole_file(const std::string& path, std::initializer_list<Bytes> parts);

// Nothing when the file was written; otherwise "Error: Unable to open output
// file" or "Error: Failure while writing output file" on out, and a fatal
// error with `status`.
void require_written(WriteResult result, std::FILE* out, int status);

}  // namespace console
