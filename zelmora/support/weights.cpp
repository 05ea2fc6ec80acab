#include "zelmora/support/weights.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "zelmora/support/allocate.h"
#include "zelmora/support/field_lines.h"

namespace zelmora {

namespace {

struct WeightLine {
  std::int16_t a;
  std::int16_t b;
  float w;
};

// A line that lacks one of its three fields is skipped in both passes, so
// the range and the weights come from the same lines.
std::optional<WeightLine> parse_weight_line(const std::string& line) {
  const auto fields = split_fields(line);
  if (fields.size() < 3) return std::nullopt;
  const auto a = leading_code(fields[0]);
  const auto b = leading_code(fields[1]);
  const auto w = leading_weight(fields[2]);
  if (!a || !b || !w) return std::nullopt;
  return WeightLine{*a, *b, *w};
}

std::vector<WeightLine> read_pass(const std::string& path) {
  std::string text;
  const FileRead got = read_whole_file(path, text);
  if (got == FileRead::cannot_open) {
    fail("\nERROR opening file: %s\n", path.c_str());
  }
  if (got == FileRead::read_failed) {
    fail("\nERROR! Can not read file: %s\n", path.c_str());
  }
  std::vector<WeightLine> lines;
  for (const std::string& line : complete_lines(text)) {
    if (auto parsed = parse_weight_line(line)) lines.push_back(*parsed);
  }
  return lines;
}

}  // namespace

void read_weight(std::FILE* out, const std::string& path, const Grid& grid, ClassTables& t) {
  const std::vector<WeightLine> first = read_pass(path);
  std::fprintf(out, "\n\n... reading weight file: %s ...\n", path.c_str());

  std::int16_t lo = 999;
  std::int16_t hi = -999;
  for (const WeightLine& l : first) {
    lo = std::min({lo, l.a, l.b});
    hi = std::max({hi, l.a, l.b});
  }
  t.matrix_min = lo;
  t.matrix_max = hi;
  if (hi < lo || grid.class_min < lo || grid.class_max > hi) {
    fail(
        "\nERROR! The weight file does not contain the min\nand/or max class value in the "
        "landscape!!");
  }
  // The edge and contrast matrices are indexed by border classes too, so a
  // border class outside the file's range would reach past them: refuse it.
  // The same pass notes the codes the image holds, which the matrices are
  // numbered by.
  std::vector<std::uint8_t> present(65536, 0);
  for (const Cell v : grid.image) {
    if (v >= 0) {
      present[static_cast<std::size_t>(v) + 32768] = 1;
    } else if (v > INTERIOR_BG) {
      if (-v < lo || -v > hi) {
        fail(
            "\nERROR! The weight file does not contain the landscape border"
            "\nclass %d of the image!!",
            -v);
      }
      present[static_cast<std::size_t>(-v) + 32768] = 1;
    }
  }

  t.matrix_size = hi - lo + 1;
  // The matrices hold only the codes that occur in the image: weights of
  // codes that do not occur are never looked up.
  index_pair_codes(t, present);
  const std::size_t size = static_cast<std::size_t>(t.side());
  allocate_or_fail("\nERROR! read_weight: can not allocate space for contrast!",
                   [&] { t.contrast.assign(size * size, 0.0f); });

  for (const WeightLine& l : read_pass(path)) {
    // A file changed between the passes must not reach past the matrix.
    const int i = t.slot_of(l.a);
    const int j = t.slot_of(l.b);
    if (i < 0 || j < 0) continue;
    const std::size_t si = static_cast<std::size_t>(i);
    const std::size_t sj = static_cast<std::size_t>(j);
    t.contrast[si * size + sj] = l.w;
    t.contrast[sj * size + si] = l.w;
  }
}

}  // namespace zelmora
