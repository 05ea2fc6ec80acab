// A run record whose messages are captured, for the image format and dialogue
// tests, and small byte helpers for building image files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora::testing {

struct CapturedRun {
  char* buf = nullptr;
  size_t len = 0;
  RunState run;
  CapturedRun() { run.out = open_memstream(&buf, &len); }
  ~CapturedRun() {
    std::fclose(run.out);
    std::free(buf);
  }
  CapturedRun(const CapturedRun&) = delete;
  CapturedRun& operator=(const CapturedRun&) = delete;
  // Everything printed so far.
  std::string out() {
    std::fflush(run.out);
    return std::string(buf, len);
  }
  void size(int rows, int cols) {
    run.params.rows = static_cast<std::int16_t>(rows);
    run.params.cols = static_cast<std::int16_t>(cols);
  }
};

inline std::string le16(int v) {
  auto u = static_cast<std::uint16_t>(v);
  return std::string{static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
}
inline std::string le32(std::int64_t v) {
  auto u = static_cast<std::uint32_t>(v);
  std::string s;
  for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
  return s;
}
inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v & 0xff));
  return s;
}

inline std::vector<Cell> cells(std::initializer_list<int> values) {
  return std::vector<Cell>(values.begin(), values.end());
}

inline std::vector<PatchId> ids(std::initializer_list<int> values) {
  return std::vector<PatchId>(values.begin(), values.end());
}
inline std::vector<PatchId> as_ids(const std::vector<Cell>& v) {
  return std::vector<PatchId>(v.begin(), v.end());
}

// A grid of pseudo-random codes in 0..limit-1 with runs of equal values.
inline std::vector<Cell> random_codes(std::size_t n, int limit, unsigned seed) {
  std::vector<Cell> v(n);
  std::uint32_t x = seed * 2654435761u + 1;
  Cell code = 0;
  for (auto& c : v) {
    x = x * 1664525u + 1013904223u;
    if ((x >> 28) < 6) code = static_cast<Cell>((x >> 8) % static_cast<std::uint32_t>(limit));
    c = code;
  }
  return v;
}

}  // namespace zelmora::testing
