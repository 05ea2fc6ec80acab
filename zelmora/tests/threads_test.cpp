#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/driver/run_driver.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/support/executor.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using testkit::TempDir;

TEST(Executor, EveryBlockOnceForAnyCount) {
  for (const int threads : {1, 2, 5}) {
    Executor executor(threads);
    EXPECT_GE(executor.threads(), 1);
    EXPECT_LE(executor.threads(), threads);
    EXPECT_EQ(executor.lanes(0), 1);
    EXPECT_EQ(executor.lanes(1000), executor.threads());
    for (const std::size_t blocks :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      for (const int lanes : {1, 2, 8}) {
        std::vector<std::atomic<int>> calls(blocks);
        executor.for_blocks(blocks, lanes, [&](std::size_t b) { calls[b] += 1; });
        for (std::size_t b = 0; b < blocks; ++b)
          EXPECT_EQ(calls[b], 1) << threads << " " << lanes << " " << b;
      }
    }
    // Row blocks cover the rows once, in order, also with more blocks than rows.
    for (const int rows : {0, 1, 7, 1000}) {
      for (const std::size_t blocks : {std::size_t{1}, std::size_t{4}, std::size_t{9}}) {
        int next = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
          const RowBlock rb = row_block(rows, blocks, b);
          EXPECT_EQ(rb.begin, next);
          EXPECT_LE(rb.begin, rb.end);
          next = rb.end;
        }
        EXPECT_EQ(next, rows);
      }
    }
  }
}

// Long tasks that each spread work of their own over the same executor (the
// class workers and a large class's parts) finish, every block once, even
// when the tasks hold every worker: a call waits only for the helpers that
// started, never for one queued behind a busy worker.
TEST(Executor, StagesOnWorkersSpreadTheirOwnWork) {
  for (const int threads : {1, 2, 4}) {
    Executor executor(threads);
    constexpr int kTasks = 6;
    constexpr std::size_t kBlocks = 50;
    std::vector<std::vector<std::atomic<int>>> calls(kTasks);
    for (auto& c : calls) c = std::vector<std::atomic<int>>(kBlocks);
    {
      Executor::Group group(executor);
      for (int t = 0; t < kTasks; ++t)
        group.run([&, t] {
          executor.for_blocks(kBlocks, threads, [&](std::size_t b) {
            executor.for_blocks(2, 2, [&](std::size_t half) {
              if (half == 0) calls[static_cast<std::size_t>(t)][b] += 1;
            });
          });
        });
    }
    for (int t = 0; t < kTasks; ++t)
      for (std::size_t b = 0; b < kBlocks; ++b)
        EXPECT_EQ(calls[static_cast<std::size_t>(t)][b], 1) << threads << " " << t << " " << b;
  }
}

// A random landscape as text: runs of a few classes, landscape-border cells,
// interior (999) and exterior (-999) background.
std::string random_landscape(std::mt19937& rng, int rows, int cols) {
  std::string text;
  int last = 1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const unsigned t = rng() % 100;
      int v;
      if (t < 45)
        v = last;
      else if (t < 75)
        v = 1 + static_cast<int>(rng() % 7);
      else if (t < 85)
        v = -1 - static_cast<int>(rng() % 5);
      else if (t < 93)
        v = 999;
      else
        v = -999;
      if (v > 0 && v < 999) last = v;
      text += std::to_string(v) + " ";
    }
    text += "\n";
  }
  return text;
}

// Every file a run leaves in dir, the .full report's date line left out.
std::vector<std::pair<std::string, std::string>> outputs(const TempDir& dir,
                                                         const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) {
    std::string text = testkit::file_exists(dir.file(name)) ? testkit::read_file(dir.file(name))
                                                            : std::string("(none)");
    const std::size_t date = text.find("\nDate:  ");
    if (date != std::string::npos) text.erase(date, text.find('\n', date + 1) - date);
    files.emplace_back(name, text);
  }
  return files;
}

// Runs zelmora with --threads 1 and --threads 4 in folders of their own on
// the same inputs; standard output, status, the four reports and the ID
// image must be the same bytes. With no_thread_starts, the four-thread run
// has a stack limit no thread's stack fits in, so that no thread can be
// started. With csv, the runs write the CSV tables too, which must be the
// same bytes as well.
void expect_same_for_any_threads(const std::vector<std::pair<std::string, std::string>>& inputs,
                                 const std::vector<std::string>& args, const std::string& id_file,
                                 const std::string& what, bool no_thread_starts = false,
                                 bool csv = false) {
  std::vector<std::vector<std::pair<std::string, std::string>>> got;
  std::vector<testkit::RunResult> runs;
  for (const char* threads : {"1", "4"}) {
    TempDir dir;
    for (const auto& [name, bytes] : inputs) testkit::write_file(dir.file(name), bytes);
    std::vector<std::string> all = {"--threads", threads};
    if (csv) all.push_back("--csv");
    all.insert(all.end(), args.begin(), args.end());
    if (no_thread_starts && std::string(threads) == "4") {
      all.insert(all.begin(), {"-c", "ulimit -s 1073741824 && exec \"$0\" \"$@\"", ZELMORA_BIN});
      runs.push_back(testkit::run("/bin/sh", all, dir.path()));
    } else {
      runs.push_back(testkit::run(ZELMORA_BIN, all, dir.path()));
    }
    std::vector<std::string> files = {"out.patch", "out.class", "out.land", "out.full", id_file};
    if (csv) files.insert(files.end(), {"out.patch.csv", "out.class.csv", "out.land.csv"});
    got.push_back(outputs(dir, files));
  }
  EXPECT_EQ(runs[0].status, runs[1].status) << what;
  EXPECT_EQ(runs[0].out, runs[1].out) << what;
  for (std::size_t i = 0; i < got[0].size(); ++i)
    EXPECT_EQ(got[0][i].second, got[1][i].second) << what << " " << got[0][i].first;
  EXPECT_NE(got[0][2].second, "(none)") << what << test::shown(runs[0].out.substr(0, 3000));
}

// Contagion by the literal counts: code-indexed tables over class_min ..
// class_max, every pair of the K x K block visited in order.
float literal_contagion(const RunState& run) {
  const int rows = run.params.rows, cols = run.params.cols;
  const std::vector<Cell>& g = run.grid.image;
  int lo = 32767, hi = -1;
  for (Cell v : g)
    if (v >= 0) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
  const int k = hi - lo + 1;
  std::vector<std::int32_t> adj(k, 0), carea(k, 0), edge(static_cast<std::size_t>(k) * k, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell v = g[cell_index(cols, r, c)];
      if (v < 0) continue;
      carea[v - lo] += 1;
      const int dr[4] = {-1, 0, 1, 0}, dc[4] = {0, 1, 0, -1};
      for (int n = 0; n < 4; ++n) {
        const int nr = r + dr[n], nc = c + dc[n];
        if (nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
        const Cell d = g[cell_index(cols, nr, nc)];
        if (d < 0) continue;
        adj[v - lo] += 1;
        edge[static_cast<std::size_t>(v - lo) * k + (d - lo)] += 1;
      }
    }
  float sum = 0;
  for (int i = 0; i < k; ++i) {
    if (carea[i] == 0) continue;
    const float p = static_cast<float>(carea[i]) / static_cast<float>(run.grid.landscape_cells);
    for (int j = 0; j < k; ++j) {
      const std::int32_t e = edge[static_cast<std::size_t>(i) * k + j];
      if (e <= 0) continue;
      const float gf = static_cast<float>(e) / static_cast<float>(adj[i]);
      const float f = p * gf;
      sum = static_cast<float>(sum + f * std::log(static_cast<double>(f)));
    }
  }
  return static_cast<float>(1 + sum / (2 * std::log(static_cast<double>(run.prescan.num_codes))));
}

TEST(Threads, RowBlockCountsAsOnePass) {
  // Contagion and the boundary count over row blocks against one pass, on
  // landscapes tall enough to be split; contagion also against the literal
  // counts.
  std::mt19937 rng(61);
  for (int round = 0; round < 6; ++round) {
    const int rows = 130 + static_cast<int>(rng() % 300), cols = 3 + static_cast<int>(rng() % 40);
    const std::string land = random_landscape(rng, rows, cols);
    float contag[2];
    std::int32_t boundary[2];
    for (const int threads : {1, 4}) {
      RunState run;
      test::set_grid(run, land);
      run.options.threads = threads;
      const Executor executor(threads);
      run.executor = &executor;
      std::vector<int> seen(1000, 0);
      for (Cell& v : run.grid.image) {
        if (v == 999) v = INTERIOR_BG;  // as the reader recodes them
        if (v == -999) v = EXTERIOR_BG;
        if (v >= 0) seen[static_cast<std::size_t>(v)] = 1, ++run.grid.landscape_cells;
      }
      for (int c = 0; c < 1000; ++c)
        if (seen[static_cast<std::size_t>(c)] != 0)
          run.prescan.patchtype.push_back(static_cast<std::int16_t>(c));
      run.prescan.num_codes = static_cast<std::int32_t>(run.prescan.patchtype.size()) + 2;
      contag[threads == 4] = rascont(land_context(run));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(contag[threads == 4]),
                std::bit_cast<std::uint32_t>(literal_contagion(run)))
          << round << " " << threads;
      boundary[threads == 4] = boundary_pass(run);
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(contag[0]), std::bit_cast<std::uint32_t>(contag[1]))
        << round;
    EXPECT_EQ(boundary[0], boundary[1]) << round;
  }
}

TEST(Threads, ContagionAsLiteralCountsForFewAndManyClasses) {
  // Class counts on both sides of every change of counting layout (spread
  // tables, one table, pairs by key), codes with gaps, background and border
  // cells, one column and one row.
  std::mt19937 rng(1612);
  struct Case {
    int rows, cols, span;
  };
  for (const Case& k : {Case{200, 37, 2}, Case{150, 61, 40}, Case{130, 50, 70}, Case{300, 1, 9},
                        Case{1, 300, 9}, Case{140, 90, 400}, Case{90, 90, 6000}}) {
    RunState run;
    run.params.rows = static_cast<std::int16_t>(k.rows);
    run.params.cols = static_cast<std::int16_t>(k.cols);
    std::vector<std::uint8_t> seen(32768, 0);
    int last = 0;
    for (int i = 0; i < k.rows * k.cols; ++i) {
      const unsigned t = rng() % 100;
      Cell v = static_cast<Cell>(t < 40 ? last : static_cast<int>(rng() % k.span) * 3 + 2);
      if (t >= 90) v = t < 94 ? INTERIOR_BG : t < 97 ? EXTERIOR_BG : static_cast<Cell>(-v);
      if (v >= 0) last = v, seen[static_cast<std::size_t>(v)] = 1, ++run.grid.landscape_cells;
      run.grid.image.push_back(v);
    }
    run.grid.loaded = true;
    for (int c = 0; c < 32768; ++c)
      if (seen[static_cast<std::size_t>(c)] != 0)
        run.prescan.patchtype.push_back(static_cast<std::int16_t>(c));
    run.prescan.num_codes = static_cast<std::int32_t>(run.prescan.patchtype.size()) + 2;
    const auto want = std::bit_cast<std::uint32_t>(literal_contagion(run));
    for (const int threads : {1, 4}) {
      run.options.threads = threads;
      const Executor executor(threads);
      run.executor = &executor;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(rascont(land_context(run))), want)
          << k.rows << "x" << k.cols << " span " << k.span << " threads " << threads;
    }
  }
}

// The landscape edge pass on grid at the given threads: its sums' bits and
// the class-pair counts.
std::vector<std::uint64_t> land_edge_sums(const std::string& grid, int rows, int cols, int threads,
                                          float bound_wght, bool weights) {
  RunState run;
  if (!grid.empty()) {
    test::set_grid(run, grid);
  } else {  // a checkerboard of classes 1 and 2
    run.params.rows = static_cast<std::int16_t>(rows);
    run.params.cols = static_cast<std::int16_t>(cols);
    run.grid.image.resize(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        run.grid.image[static_cast<std::size_t>(r) * cols + c] = static_cast<Cell>(1 + (r + c) % 2);
    run.grid.loaded = true;
  }
  for (Cell& v : run.grid.image) {
    if (v == 999) v = INTERIOR_BG;
    if (v == -999) v = EXTERIOR_BG;
  }
  run.options.threads = threads;
  const Executor executor(threads);
  run.executor = &executor;
  run.params.bound_wght = bound_wght;
  run.params.use_weights = weights;
  run.tables.matrix_min = 1;
  run.tables.matrix_size = 7;
  run.land_tables.edge.assign(49, 0);
  if (weights) {
    run.tables.contrast.resize(49);
    for (int i = 0; i < 49; ++i)
      run.tables.contrast[i] = static_cast<float>((i * 37) % 100) / 99.0f;
  }
  land_edges(land_context(run));
  std::vector<std::uint64_t> got = {std::bit_cast<std::uint32_t>(run.class_edges.faces_all.value()),
                                    std::bit_cast<std::uint32_t>(run.class_edges.edge_len.value()),
                                    std::bit_cast<std::uint32_t>(run.class_edges.edge_adj.value()),
                                    std::bit_cast<std::uint32_t>(run.land.land_cw)};
  got.insert(got.end(), run.land_tables.edge.begin(), run.land_tables.edge.end());
  return got;
}

// The literal landscape edge pass of land_edge_sums' landscapes: cells
// marked COUNTED as they are handled, 32-bit sums, the weights and pairs
// looked up by code - matrix_min (codes outside the 7 x 7 matrices weigh 0
// and are not counted).
std::vector<std::uint64_t> literal_land_edge_sums(const std::string& text, float bw, bool weights) {
  RunState run;
  test::set_grid(run, text);
  std::vector<Cell> g = run.grid.image;
  for (Cell& v : g) {
    if (v == 999) v = INTERIOR_BG;
    if (v == -999) v = EXTERIOR_BG;
  }
  const int rows = run.params.rows, cols = run.params.cols;
  constexpr Cell counted = -998;
  std::vector<float> contrast(49);
  for (int i = 0; i < 49; ++i) contrast[i] = static_cast<float>((i * 37) % 100) / 99.0f;
  auto slot = [](int code) { return code >= 1 && code <= 7 ? code - 1 : -1; };
  auto weight = [&](int a, int b) {
    return slot(a) < 0 || slot(b) < 0 ? 0.0f : contrast[slot(a) * 7 + slot(b)];
  };
  float faces = 0, len = 0, adj = 0, cw = 0;
  std::vector<std::int32_t> edge(49, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell s = g[cell_index(cols, r, c)];
      if (s < 0 && s != INTERIOR_BG) continue;
      const int dr[4] = {-1, 0, 1, 0}, dc[4] = {0, 1, 0, -1};
      for (int n = 0; n < 4; ++n) {
        const int nr = r + dr[n], nc = c + dc[n];
        if (nr < 0 || nc < 0 || nr >= rows || nc >= cols) {
          faces += 1, len += bw;
          if (weights) cw += bw;
          continue;
        }
        const Cell b = g[cell_index(cols, nr, nc)];
        if (b == counted || b == s) continue;
        faces += 1;
        const bool border = b < 0 && b > INTERIOR_BG;
        const bool other = b >= 0 || (border && b != -s);
        const bool background = b == EXTERIOR_BG || b == INTERIOR_BG;
        if (other && s == INTERIOR_BG) len += bw;
        if (other && s != INTERIOR_BG) len += 1, adj += 1;
        if (background) len += bw;
        if (weights) {
          if (s == INTERIOR_BG)
            cw += bw;
          else if (b >= 0)
            cw += weight(s, b);
          else if (border)
            cw += weight(s, -b);
          else if (background)
            cw += bw;
        }
        if (s >= 0 && other) {
          const int u = std::abs(static_cast<int>(b));
          const int i = slot(std::min<int>(s, u)), j = slot(std::max<int>(s, u));
          if (i >= 0 && j >= 0) edge[static_cast<std::size_t>(i) * 7 + j] += 1;
        }
      }
      g[cell_index(cols, r, c)] = counted;
    }
  std::vector<std::uint64_t> got = {
      std::bit_cast<std::uint32_t>(faces), std::bit_cast<std::uint32_t>(len),
      std::bit_cast<std::uint32_t>(adj), std::bit_cast<std::uint32_t>(cw)};
  got.insert(got.end(), edge.begin(), edge.end());
  return got;
}

TEST(Threads, LandEdgesAsTheLiteralPass) {
  // Random landscapes with border cells of every class, both backgrounds,
  // codes beyond the matrices (9, 12) and other negative codes (-995).
  std::mt19937 rng(1216);
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 9, 12, -1, -2, -7, -9, 999, -999, -995};
  for (int round = 0; round < 12; ++round) {
    const int rows = 1 + static_cast<int>(rng() % 90), cols = 1 + static_cast<int>(rng() % 90);
    std::string land;
    int last = 1;
    for (int r = 0; r < rows; ++r, land += "\n")
      for (int c = 0; c < cols; ++c) {
        if (rng() % 100 >= 50) last = codes[rng() % std::size(codes)];
        land += std::to_string(last) + " ";
      }
    const float bw = round % 3 == 0 ? 1.0f : static_cast<float>(rng() % 100) / 99.0f;
    const bool weights = round % 2 == 0;
    const std::vector<std::uint64_t> want = literal_land_edge_sums(land, bw, weights);
    for (const int threads : {1, 4})
      EXPECT_EQ(land_edge_sums(land, rows, cols, threads, bw, weights), want)
          << round << " threads " << threads;
  }
}

// A landscape of rows far wider than the sixteen cells the pass looks at
// at once, with sums large enough to round at every addition: short runs of
// classes, border cells and both backgrounds, so that every kind of side
// comes often, as the literal pass counts them.
TEST(Threads, LandEdgesAsTheLiteralPassOnALargeLandscape) {
  std::mt19937 rng(4096);
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, -1, -3, -6, 999, -999};
  const int rows = 300, cols = 301;
  std::string land;
  int last = 1;
  for (int r = 0; r < rows; ++r, land += "\n")
    for (int c = 0; c < cols; ++c) {
      if (rng() % 100 >= 40) last = codes[rng() % std::size(codes)];
      land += std::to_string(last) + " ";
    }
  for (const float bw : {0.3f, 0.71f}) {
    const std::vector<std::uint64_t> want = literal_land_edge_sums(land, bw, true);
    for (const int threads : {1, 4})
      EXPECT_EQ(land_edge_sums(land, rows, cols, threads, bw, true), want)
          << "bw " << bw << " threads " << threads;
  }
}

TEST(Threads, LandEdgesAsOnePass) {
  std::mt19937 rng(29);
  for (int round = 0; round < 8; ++round) {
    const int rows = 20 + static_cast<int>(rng() % 400), cols = 2 + static_cast<int>(rng() % 60);
    const std::string land = random_landscape(rng, rows, cols);
    const float bw = round % 3 == 0 ? 1.0f : static_cast<float>(rng() % 100) / 99.0f;
    const bool weights = round % 2 == 0;
    EXPECT_EQ(land_edge_sums(land, rows, cols, 1, bw, weights),
              land_edge_sums(land, rows, cols, 4, bw, weights))
        << round;
  }
  // Past 2^24 sides, where the 32-bit sums hand over to 64 bits.
  EXPECT_EQ(land_edge_sums("", 4100, 4100, 1, 0.3f, true),
            land_edge_sums("", 4100, 4100, 4, 0.3f, true));
}

TEST(Threads, SameOutputForOneAndFourThreadsOnRandomLandscapes) {
  std::mt19937 rng(16);
  std::string weights;
  for (int a = 1; a <= 7; ++a)
    for (int b = a; b <= 7; ++b)
      weights += std::to_string(a) + " " + std::to_string(b) + " " +
                 std::to_string(static_cast<int>(rng() % 100) / 100.0) + "\n";
  std::string names;
  for (int a = 1; a <= 7; ++a) names += std::to_string(a) + " Cover_" + std::to_string(a) + "\n";
  for (int round = 0; round < 12; ++round) {
    const int rows = 4 + static_cast<int>(rng() % 70), cols = 4 + static_cast<int>(rng() % 70);
    const std::string land = random_landscape(rng, rows, cols);
    const bool diag = round % 2 == 0;
    const bool weighted = round % 3 != 2;
    const bool nn = round % 5 != 4;
    // Proximity needs the nearest neighbours.
    const std::string prox = round % 4 == 3 || !nn ? "$" : std::to_string(30 + 40 * (round % 5));
    const std::vector<std::string> args = {"l.txt",
                                           "out",
                                           "30",
                                           std::to_string(30 * (round % 3)),
                                           "2",
                                           std::to_string(rows),
                                           std::to_string(cols),
                                           "999",
                                           "$",
                                           weighted ? "w.txt" : "$",
                                           "1",
                                           round % 4 == 1 ? "n.txt" : "$",
                                           round % 2 == 0 ? "0.5" : "0",
                                           diag ? "y" : "n",
                                           prox,
                                           nn ? "y" : "n",
                                           "y",
                                           "y"};
    // Every other round with the CSV tables and the figures only they hold.
    expect_same_for_any_threads({{"l.txt", land}, {"w.txt", weights}, {"n.txt", names}}, args,
                                "l.ID", "round " + std::to_string(round), false, round % 2 == 1);
  }
}

// A class larger than a worker's share of the cells is found and measured
// in parts on all the threads before the other classes, and its neighbour
// search goes to the workers with them: the same output as one thread. Here
// blocks of class 1 (most of the cells, in many patches) between lines of
// class 2, with cells of classes 3 and 4 strewn over them.
TEST(Threads, SameOutputWithALargeClassInParts) {
  std::mt19937 rng(41);
  const int side = 420;
  std::string land;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      int v = r % 53 == 0 || c % 47 == 0 ? 2 : 1;
      if (v == 1 && rng() % 13 == 0) v = 3 + static_cast<int>(rng() % 2);
      land += std::to_string(v) + " ";
    }
    land += "\n";
  }
  for (const char* diag : {"y", "n"})
    for (const bool csv : {false, true})
      expect_same_for_any_threads(
          {{"l.txt", land}},
          {"l.txt", "out", "30", "30", "2", std::to_string(side), std::to_string(side), "999", "$",
           "$", "1", "$", "0.5", diag, "200", "y", "y", "y"},
          "l.ID", std::string("large class, diagonals ") + diag + (csv ? ", csv" : ""), false, csv);
}

// Threads the system cannot start are left out: the run goes on with those
// it has, none at worst, and gives the same output (it used to end through
// std::terminate, its output lost).
TEST(Threads, SameOutputWhenNoThreadCanBeStarted) {
  std::mt19937 rng(21);
  const std::string land = random_landscape(rng, 150, 70);
  expect_same_for_any_threads({{"l.txt", land}},
                              {"l.txt", "out", "30", "30", "2", "150", "70", "999", "$", "$", "1",
                               "$", "0.5", "y", "100", "y", "y", "y"},
                              "l.ID", "no thread started", true);
}

TEST(Threads, SameOutputWithAnIdImageRead) {
  // Patch IDs taken from an ID image (the one a first run writes).
  std::mt19937 rng(3);
  const std::string land = random_landscape(rng, 50, 61);
  TempDir first;
  testkit::write_file(first.file("l.txt"), land);
  ASSERT_EQ(testkit::run(ZELMORA_BIN,
                         {"--threads", "1", "l.txt", "o", "30",  "30", "2",   "50", "61", "999",
                          "$",         "$", "1",     "$", "0.5", "y",  "100", "y",  "y",  "y"},
                         first.path())
                .status,
            0);
  expect_same_for_any_threads({{"l.txt", land}, {"ids.ID", testkit::read_file(first.file("l.ID"))}},
                              {"l.txt", "out", "30", "30", "2", "50", "61", "999", "$", "$",
                               "ids.ID", "$", "0.5", "y", "100", "y", "y", "y"},
                              "out.ID", "id image read");
}

TEST(Threads, SameOutputOnTheSampleAndOverThePatchIdWrap) {
  const std::string examples = EXAMPLES_DIR;
  expect_same_for_any_threads({{"s.u8", testkit::read_file(examples + "/nlcd_400x500.u8")},
                               {"w.txt", testkit::read_file(examples + "/nlcd_contrast.txt")},
                               {"n.txt", testkit::read_file(examples + "/nlcd_classes.txt")}},
                              {"s.u8", "out", "30", "90", "3", "400", "500", "$", "$", "w.txt", "1",
                               "n.txt", "0.5", "y", "300", "y", "y", "y"},
                              "s.ID", "sample");
  // A checkerboard without diagonals of three classes: 33,124 one-cell
  // patches, the numbering wraps inside a class, with its messages.
  std::string land;
  for (int r = 0; r < 182; ++r) {
    for (int c = 0; c < 182; ++c)
      land += std::to_string((r + c) % 2 != 0 ? 2 : 1 + 2 * (c % 2)) + " ";
    land += "\n";
  }
  expect_same_for_any_threads({{"l.txt", land}},
                              {"l.txt", "out", "30", "0", "2", "182", "182", "$", "$", "$", "1",
                               "$", "0", "n", "$", "n", "y", "y"},
                              "l.ID", "wrap");
}

}  // namespace
}  // namespace zelmora
