// Times the walk fill over every region of an 8-bit raw landscape, the way
// patch finding runs it (codes kept, cells marked), and prints a hash of the
// cell lists so that two builds can be seen to list the same cells in the
// same order.
//
//   fill_bench FILE ROWS COLS [NEIGHBOURS [REPEATS]]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "zelmora/patch/walk_fill.h"

int main(int argc, char** argv) {
  using namespace zelmora;
  if (argc < 4) {
    std::fprintf(stderr, "usage: fill_bench FILE ROWS COLS [NEIGHBOURS [REPEATS]]\n");
    return 2;
  }
  const int rows = std::atoi(argv[2]);
  const int cols = std::atoi(argv[3]);
  const int neighbours = argc > 4 ? std::atoi(argv[4]) : 8;
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), {});
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  if (raw.size() < cells) {
    std::fprintf(stderr, "fill_bench: short file\n");
    return 2;
  }
  std::vector<Cell> grid(cells);
  for (std::size_t i = 0; i < cells; ++i) grid[i] = static_cast<Cell>(raw[i]);
  std::vector<Mark> marks(cells);
  std::vector<std::int16_t> x(cells), y(cells);
  std::vector<std::uint8_t> check(cells);
  std::vector<std::int32_t> live;
  const FillLists lists{x, y, check, live};
  const ListFull never = [](std::int32_t) { std::abort(); };
  double best = 1e9;
  std::uint64_t hash = 0;
  std::size_t regions = 0;
  for (int rep = 0; rep < repeats; ++rep) {
    std::fill(marks.begin(), marks.end(), UNMARKED);
    hash = 1469598103934665603ull;
    regions = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const std::size_t at = static_cast<std::size_t>(r) * cols + c;
        if (marks[at] != UNMARKED) continue;
        const std::int32_t n = walk_fill(grid.data(), marks.data(), rows, cols, c, r, grid[at],
                                         MARK_VISITED, lists, neighbours, never);
        ++regions;
        // Cheap enough beside the fill: one multiply per cell.
        for (std::int32_t i = 0; i < n; ++i)
          hash = (hash ^ (static_cast<std::uint32_t>(y[i]) << 16 | static_cast<std::uint16_t>(x[i]))) *
                 1099511628211ull;
      }
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t < best) best = t;
  }
  std::printf("regions %zu hash %016llx best %.4f s (%.1f ns per cell)\n", regions,
              static_cast<unsigned long long>(hash), best, best * 1e9 / static_cast<double>(cells));
  return 0;
}
