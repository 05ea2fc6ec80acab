// Helpers shared by the fuzz targets: a private scratch folder for the files
// a target hands to the code under test, a sink for messages, and a stream
// over the fuzzer's bytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

inline const std::string& scratch_dir();

inline void remove_scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir(), ignored);
}

// A folder of this process's own, made on first use and removed when the
// process ends normally (a crash leaves it, beside the crashing input).
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelmora-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  // Registered after dir is made, so it runs before dir is destroyed.
  [[maybe_unused]] static const bool removal = std::atexit(remove_scratch_dir) == 0;
  return dir;
}

inline std::string scratch(const std::string& name) { return scratch_dir() + "/" + name; }

// Writes bytes to path whole; aborts when it cannot, as the target would test nothing.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// Where messages and echoes go: nowhere.
inline std::FILE* sink() {
  static std::FILE* const f = std::fopen("/dev/null", "w");
  if (!f) std::abort();
  return f;
}

// A read stream over text (an empty text gives an empty stream).
class TextStream {
 public:
  explicit TextStream(const std::string& text) : text_(text) {
    file_ =
        text_.empty() ? std::fopen("/dev/null", "r") : fmemopen(text_.data(), text_.size(), "r");
    if (!file_) std::abort();
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream() { std::fclose(file_); }
  std::FILE* get() const { return file_; }

 private:
  std::string text_;
  std::FILE* file_;
};

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// True when the text starts with two decimal numbers whose product is above
// limit (or one of them is out of range): streams that would make the tools
// stream gigabytes of picture are skipped, as they test nothing but the disk.
inline bool too_many_cells(const std::string& text, long long limit) {
  long long rows = 0, cols = 0;
  if (std::sscanf(text.c_str(), "%lld %lld", &rows, &cols) != 2) return false;
  if (rows <= 0 || cols <= 0) return false;
  if (rows > limit || cols > limit) return true;
  return rows * cols > limit;
}

}  // namespace fuzz
