// Writes the renderer benchmark's inputs for a ROWS x COLS raster:
// land.u8 and land.u16 (class codes 0..19 with background codes 99 and -99),
// land.u32 (the same codes), surface.f32 (values from -1 to 3000).
//
//   paintgen ROWS COLS DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Scrambles a number with wrapping 64-bit arithmetic and no stored state, so equal cell indexes
// give equal hashes and repeated runs write identical files.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Holds one row in memory at a time. A cell's value depends just on its index r * cols + c, so
// with 100 columns row 2, column 5 hashes 205 in whichever file is written.
template <typename T>
bool write_rows(const std::string& path, long rows, long cols, T (*value)(std::uint64_t)) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<T> row(static_cast<std::size_t>(cols));
  bool ok = true;
  for (long r = 0; r < rows && ok; ++r) {
    for (long c = 0; c < cols; ++c) row[c] = value(mix(static_cast<std::uint64_t>(r * cols + c)));
    ok = std::fwrite(row.data(), sizeof(T), row.size(), f) == row.size();
  }
  // The close comes first so that it happens even after a failed write, and its own failure
  // counts, since buffered bytes may be written only then.
  return std::fclose(f) == 0 && ok;
}

// Remainders 0 to 19 are classes as they stand; 20 becomes 99 and 21 becomes -99, about one cell
// in 22 each.
int code(std::uint64_t h) {
  int v = static_cast<int>(h % 22);
  return v == 20 ? 99 : v == 21 ? -99 : v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: paintgen ROWS COLS DIR\n");
    return 1;
  }
  const long rows = std::atol(argv[1]), cols = std::atol(argv[2]);
  const std::string dir = argv[3];
  bool ok =
      write_rows<std::int8_t>(dir + "/land.u8", rows, cols,
                              [](std::uint64_t h) { return static_cast<std::int8_t>(code(h)); }) &&
      write_rows<std::int16_t>(
          dir + "/land.u16", rows, cols,
          [](std::uint64_t h) { return static_cast<std::int16_t>(code(h)); }) &&
      write_rows<std::uint32_t>(dir + "/land.u32", rows, cols,
                                [](std::uint64_t h) { return static_cast<std::uint32_t>(h); }) &&
      write_rows<float>(dir + "/surface.f32", rows, cols, [](std::uint64_t h) {
        // The shift leaves 53 bits, which a double holds exactly; dividing by 2 to the 53rd gives
        // 0 up to but not including 1. A fraction of 0.5 becomes 1499.5.
        return static_cast<float>(static_cast<double>(h >> 11) / 9007199254740992.0 * 3001.0 - 1.0);
      });
  return ok ? 0 : 1;
}
