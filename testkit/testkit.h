// Small helpers for the suite's tests: temporary folders, files, landscapes
// written from text, and running a built program with its output captured.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testkit {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// A landscape written as text: rows separated by newlines, values by blanks,
// for example "1 1 2\n1 2 2".
struct TextGrid {
  int rows = 0;
  int cols = 0;
  std::vector<int> cells;  // row-major
};
TextGrid parse_grid(const std::string& text);

// Raw little-endian rasters of the grid's values.
std::string raw8(const TextGrid& g);
std::string raw16(const TextGrid& g);
std::string raw32(const TextGrid& g);

// Raw bytes from values: the low 8 bits of each int, or each float's four
// bytes in host (little-endian) order.
std::string bytes(std::initializer_list<int> values);
std::string floats(std::initializer_list<float> values);

// Raw bytes of values of any integer type, each in host (little-endian) order.
template <typename T>
std::string raw(std::initializer_list<T> values) {
  std::string s;
  for (T v : values) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    s.append(b, sizeof v);
  }
  return s;
}

bool ends_with(const std::string& text, const std::string& tail);

// The peak resident memory in KiB of this process, and of the largest of the
// programs it has run and waited for: a run that must not touch the memory
// for a stated size keeps these far below it.
long peak_kib();
long children_peak_kib();

// A FILE* whose text the test reads back: what a stage printed on the
// stream it was given.
struct Captured {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  Captured() = default;
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  ~Captured() {
    if (f) std::fclose(f);
    std::free(buf);
  }
  std::string text() {
    std::fflush(f);
    return std::string(buf, len);
  }
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status 0..255, or -1 when killed by a signal
};

// Runs program with args (argv[1..]) in folder cwd (empty: current folder),
// feeding stdin_text on standard input.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd = "", const std::string& stdin_text = "");

}  // namespace testkit
