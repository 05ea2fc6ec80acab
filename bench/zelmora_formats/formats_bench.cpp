// Reading and writing a 4096 x 4096 grid of patch IDs (runs of a few cells,
// IDs up to 300) in each format with a header of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/formats/erdas.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/svf.h"

namespace {

using namespace zelmora;

constexpr int side = 4096;

// A linear congruential generator with a fixed start, so every run gets the same grid; x wraps at
// 32 bits by design. A new code is drawn when the top four bits are below 4, 4 cases in 16, so
// runs average about 4 cells. The codes range from 0 to 299.
std::vector<PatchId> ids() {
  std::vector<PatchId> v(static_cast<std::size_t>(side) * side);
  std::uint32_t x = 7;
  Cell code = 0;
  for (auto& c : v) {
    x = x * 1664525u + 1013904223u;
    if ((x >> 28) < 4) code = static_cast<Cell>((x >> 8) % 300);
    c = code;
  }
  return v;
}

// Each benchmark function builds its own Bench, but all share one path in the temporary directory,
// so two processes running at once would overwrite each other's files.
struct Bench {
  RunState run;
  std::vector<PatchId> grid = ids();
  std::string base = (std::filesystem::temp_directory_path() / "zelmora-formats-bench").string();
  Bench() {
    run.out = std::fopen("/dev/null", "w");
    run.params.rows = side;
    run.params.cols = side;
    run.params.background = 9999;
  }
  ~Bench() {
    std::fclose(run.out);
    // Not every format leaves all three files; removing a path that does not exist is no error.
    for (const char* ext : {"", ".doc", ".img"}) std::filesystem::remove(base + ext);
  }
};

void svf(benchmark::State& state) {
  Bench b;
  const bool write = state.range(0) == 0;
  // Written once before timing so that the read case has a file to read; in the write case the
  // timed loop then replaces an existing file.
  write_svf(id_image_target(b.run), b.base, b.grid);
  Landscape dest;
  dest.codes.resize(b.grid.size());
  for (auto _ : state) {
    if (write)
      write_svf(id_image_target(b.run), b.base, b.grid);
    else
      svf_read(b.run.params, b.base, b.run.out, dest);
  }
  // Items are cells, so the reported rate is cells per second for writing and reading alike.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.grid.size()));
}

void erdas(benchmark::State& state) {
  Bench b;
  const bool write = state.range(0) == 0;
  erdas_write(id_image_target(b.run), b.base, b.grid, 2);
  Landscape dest;
  dest.codes.resize(b.grid.size());
  for (auto _ : state) {
    if (write)
      erdas_write(id_image_target(b.run), b.base, b.grid, 2);
    else
      erdas_read(b.run.params, b.base, b.run.out, dest);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.grid.size()));
}

void idrisi(benchmark::State& state) {
  Bench b;
  const bool write = state.range(0) == 0;
  // The extent has to be set before the first write, because the target is built from b.run.
  b.run.grid.facts.idrisi_doc.max_x = side;
  b.run.grid.facts.idrisi_doc.max_y = side;
  idrisi_write(id_image_target(b.run), b.base, b.grid, true, 300);
  Landscape dest;
  dest.codes.resize(b.grid.size());
  for (auto _ : state) {
    if (write)
      idrisi_write(id_image_target(b.run), b.base, b.grid, true, 300);
    else
      idrisi_read(b.run.params, b.base, b.run.out, dest);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.grid.size()));
}

void ascii_write(benchmark::State& state) {
  Bench b;
  // Only writing is timed here, so no file is prepared and state.range is not called.
  for (auto _ : state) write_ascii_id_image(id_image_target(b.run), b.base, b.grid);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.grid.size()));
}

}  // namespace

// Argument 0 writes, 1 reads.
BENCHMARK(svf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(erdas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(idrisi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Registered without an argument, which works only because ascii_write never asks for one.
BENCHMARK(ascii_write)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
