// The per-pixel stand lookup with a table of 10 million stands: stands of
// 8 x 8 pixels in row order (as stand rasters are), and identifiers drawn
// at random, where every pixel reads a far part of the table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "standmap/standmap.h"

namespace {

constexpr std::int64_t max_id = 10'000'000;
constexpr std::size_t side = 4096;

standmap::StandTable stand_table() {
  standmap::StandTable t(max_id + 1, -1);
  for (std::int64_t id = 1; id <= max_id; id += 1 + id % 3)
    t[id] = static_cast<std::int16_t>(id % 20);
  return t;
}

std::vector<std::uint8_t> raster(bool scattered) {
  std::vector<std::int32_t> ids(side * side);
  std::mt19937 rng(3);
  for (std::size_t r = 0; r < side; ++r)
    for (std::size_t c = 0; c < side; ++c)
      ids[r * side + c] = scattered ? static_cast<std::int32_t>(rng() % (max_id + 50))
                                    : static_cast<std::int32_t>((r / 8) * (side / 8) + c / 8 + 1);
  std::vector<std::uint8_t> bytes(ids.size() * 4);
  std::memcpy(bytes.data(), ids.data(), bytes.size());
  return bytes;
}

void map_pixels(benchmark::State& state) {
  const auto table = stand_table();
  const auto bytes = raster(state.range(0) != 0);
  std::vector<std::int16_t> out(side * side);
  for (auto _ : state) {
    auto c =
        standmap::map_pixels<std::int32_t>(bytes.data(), out.size(), table, 999, -999, out.data());
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(map_pixels)->Arg(0)->Arg(1)->ArgName("scattered")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
