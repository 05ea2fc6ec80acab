// Writes the benchmark landscapes as raw 16-bit rasters (zelmora data type 4,
// background 999): clustered random land cover of 20 classes with a
// landscape border and both kinds of background, and two hard shapes.
//
//   landgen clustered ROWS COLS SEED OUT
//   landgen enclosed  ROWS COLS SEED OUT   one patch holding many small ones
//   landgen snakes    ROWS COLS SEED OUT   long one-cell-wide snakes
//   landgen giant     ROWS COLS SEED OUT   one patch holding single cells 13 apart
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::uint64_t hash3(std::uint64_t seed, std::uint64_t a, std::uint64_t b) {
  return mix(seed ^ mix(a * 0x100000001b3ull ^ mix(b)));
}

constexpr int kClasses = 20;
constexpr std::int16_t kInterior = 999;
constexpr std::int16_t kExterior = -999;

// Nearest jittered seed, with a little noise on the distance so that patch
// outlines are ragged like classified imagery.
void clustered(int rows, int cols, std::uint64_t seed, std::vector<std::int16_t>& g) {
  const int s = 11;  // seed spacing in cells
  const int border = 6;
  for (int r = 0; r < rows; ++r) {
    const int br = r / s;
    for (int c = 0; c < cols; ++c) {
      const int bc = c / s;
      long best = -1;
      std::uint64_t best_h = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const std::uint64_t h =
              hash3(seed, std::uint64_t(br + dr + 4), std::uint64_t(bc + dc + 4));
          const long sr = long(br + dr) * s + long(h % s);
          const long sc = long(bc + dc) * s + long((h >> 8) % s);
          long d = (sr - r) * (sr - r) + (sc - c) * (sc - c);
          d = d * 4 + long(hash3(seed ^ 77, std::uint64_t(r), std::uint64_t(c)) % 23);
          if (best < 0 || d < best) {
            best = d;
            best_h = h;
          }
        }
      std::int16_t v;
      if ((best_h >> 20) % 100 < 3)
        v = kInterior;
      else
        v = std::int16_t(1 + (best_h >> 32) % kClasses);
      const bool in_border = r < border || c < border || r >= rows - border || c >= cols - border;
      if (long(r) + c < (rows + cols) / 16)
        v = kExterior;  // a corner outside the landscape
      else if (in_border)
        v = v == kInterior ? kExterior : std::int16_t(-v);
      g[std::size_t(r) * cols + c] = v;
    }
  }
}

// Class 1 everywhere, with single cells of class 2 on a lattice of step 6.
void enclosed(int rows, int cols, std::vector<std::int16_t>& g) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      g[std::size_t(r) * cols + c] = (r % 6 == 3 && c % 6 == 3) ? 2 : 1;
}

// One patch of class 1 around single cells of class 2, one every 13 rows
// and 13 columns: on 4096 x 4096, 315 x 315 = 99,225 islands.
void giant(int rows, int cols, std::vector<std::int16_t>& g) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      g[std::size_t(r) * cols + c] = (r % 13 == 6 && c % 13 == 6 && r + 7 <= rows && c + 7 <= cols)
                                         ? 2
                                         : 1;
}

// Vertical bands, each holding one serpentine snake of class 1 in class 2,
// bands separated by a column of class 3.
void snakes(int rows, int cols, std::vector<std::int16_t>& g) {
  const int band = cols / 8 > 3 ? cols / 8 : cols;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int lo = (c / band) * band;
      const int hi = lo + band - 2;  // last snake column of the band
      std::int16_t v;
      if (c == lo + band - 1)
        v = 3;
      else if (r % 2 == 0)
        v = 1;
      else if (r % 4 == 1)
        v = c == hi ? 1 : 2;
      else
        v = c == lo ? 1 : 2;
      g[std::size_t(r) * cols + c] = v;
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: landgen clustered|enclosed|giant|snakes ROWS COLS SEED OUT\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int rows = std::atoi(argv[2]);
  const int cols = std::atoi(argv[3]);
  const std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  if (rows <= 0 || cols <= 0 || rows > 32767 || cols > 32767) {
    std::fprintf(stderr, "landgen: rows and cols must be 1..32767\n");
    return 2;
  }
  std::vector<std::int16_t> g(std::size_t(rows) * cols);
  if (kind == "clustered")
    clustered(rows, cols, seed, g);
  else if (kind == "enclosed")
    enclosed(rows, cols, g);
  else if (kind == "giant")
    giant(rows, cols, g);
  else if (kind == "snakes")
    snakes(rows, cols, g);
  else {
    std::fprintf(stderr, "landgen: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::FILE* f = std::fopen(argv[5], "wb");
  if (!f || std::fwrite(g.data(), 2, g.size(), f) != g.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "landgen: cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
