#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/support/allocate.h"
#include "zelmora/support/executor.h"

namespace zelmora {

namespace {

// The sides between class cells of a row block, each counted once from the
// cell above or to the left of it, by (this cell's class, the other's), and
// the class cells. Every ordered count of the contagion pass (each cell's
// four sides) is such a count plus its transpose.
//
// Class positions run 0 .. k - 1; position k stands for every cell that is
// not a class cell (and for the missing neighbours past the grid), so that
// the counting needs no tests. With few classes the counts are spread over
// four tables (east and south sides, even and odd columns): runs of one
// class then do not wait on one counter.
class SideTally {
 public:
  SideTally(std::size_t classes, bool spread)
      : w_(classes + 1), copies_(spread ? 4 : 1), cells_(w_ * (spread ? 2 : 1) + kPad, 0) {
    if (dense(classes)) sides_.assign(w_ * w_ * copies_ + kPad, 0);
  }

  static bool dense(std::size_t classes) { return (classes + 1) * (classes + 1) <= kDenseLimit; }

  // Counts rows from .. to - 1 of the grid of positions given by row(r, out)
  // (cols + 1 entries, the last one k) and their sides to the row below.
  template <typename Positions>
  void count(int from, int to, int rows, int cols, Positions&& positions) {
    const auto width = static_cast<std::size_t>(cols) + 1;
    const auto none = static_cast<std::int32_t>(w_ - 1);
    std::vector<std::int32_t> lines(2 * width + kPad, none);
    std::int32_t* cur = lines.data();
    std::int32_t* below = cur + width;
    if (from < to) positions(from, cur);
    for (int r = from; r < to; ++r) {
      if (r + 1 < rows)
        positions(r + 1, below);
      else
        std::fill(below, below + width, none);
      if (sides_.empty())
        count_sparse(cur, below, cols);
      else if (copies_ == 4)
        count_spread(cur, below, cols);
      else
        count_single(cur, below, cols);
      std::swap(cur, below);
    }
  }

  // Adds the counts of other (of the same classes and layout).
  void merge(const SideTally& other) {
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] += other.cells_[i];
    for (std::size_t i = 0; i < sides_.size(); ++i) sides_[i] += other.sides_[i];
    for (const auto& [key, n] : other.sparse_) sparse_[key] += n;
  }

  // Once the counting is done: the spread tables added into the first, and
  // each pair of classes i != j given its count both ways (the count plus
  // its transpose, a sum of sides that fits 32 bits) in tiles that stay in
  // the cache.
  void fold() {
    const std::size_t table = w_ * w_;
    if (copies_ == 4) {
      for (std::size_t i = 0; i < w_; ++i) cells_[i] += cells_[w_ + i];
      if (!sides_.empty())
        for (std::size_t c = 1; c < copies_; ++c)
          for (std::size_t i = 0; i < table; ++i) sides_[i] += sides_[c * table + i];
      copies_ = 1;
    }
    if (sides_.empty()) return;
    const std::size_t k = w_ - 1;
    constexpr std::size_t tile = 64;
    for (std::size_t bi = 0; bi < k; bi += tile)
      for (std::size_t bj = bi; bj < k; bj += tile)
        for (std::size_t i = bi; i < std::min(bi + tile, k); ++i)
          for (std::size_t j = std::max(bj, i + 1); j < std::min(bj + tile, k); ++j) {
            const std::uint32_t both = sides_[i * w_ + j] + sides_[j * w_ + i];
            sides_[i * w_ + j] = both;
            sides_[j * w_ + i] = both;
          }
  }

  // The class cells of position i (after fold).
  std::int64_t cells(std::size_t i) const { return cells_[i]; }

  // Calls f(i, j, count) for every ordered pair of classes with a count
  // above 0, i then j ascending (after fold). A side between two cells of
  // one class counts from both.
  template <typename F>
  void each_pair(F&& f) const {
    const std::size_t k = w_ - 1;
    if (!sides_.empty()) {
      for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < k; ++j) {
          const std::int64_t once = sides_[i * w_ + j];
          const std::int64_t e = i == j ? 2 * once : once;
          if (e > 0) f(i, j, e);
        }
      return;
    }
    std::vector<std::pair<std::uint64_t, std::int64_t>> v;
    v.reserve(2 * sparse_.size());
    for (const auto& [key, n] : sparse_) {
      const std::uint64_t i = key / w_, j = key % w_;
      if (i >= k || j >= k) continue;
      v.emplace_back(key, n);
      v.emplace_back(j * w_ + i, n);
    }
    std::sort(v.begin(), v.end());
    for (std::size_t a = 0; a < v.size();) {
      std::int64_t e = 0;
      std::size_t b = a;
      for (; b < v.size() && v[b].first == v[a].first; ++b) e += v[b].second;
      if (e > 0) f(v[a].first / w_, v[a].first % w_, e);
      a = b;
    }
  }

 private:
  static constexpr std::size_t kDenseLimit = std::size_t{1} << 22;
  // Entries past the end of the tables the counting writes, so that no two
  // threads' tables share a cache line.
  static constexpr std::size_t kPad = 16;

  void count_single(const std::int32_t* cur, const std::int32_t* below, int cols) {
    std::uint32_t* sides = sides_.data();
    std::uint32_t* cells = cells_.data();
    for (int c = 0; c < cols; ++c) {
      const auto i = static_cast<std::size_t>(cur[c]);
      std::uint32_t* row = sides + i * w_;
      ++cells[i];
      ++row[static_cast<std::size_t>(cur[c + 1])];
      ++row[static_cast<std::size_t>(below[c])];
    }
  }

  void count_spread(const std::int32_t* cur, const std::int32_t* below, int cols) {
    const std::size_t table = w_ * w_;
    std::uint32_t* east0 = sides_.data();
    std::uint32_t* south0 = east0 + table;
    std::uint32_t* east1 = south0 + table;
    std::uint32_t* south1 = east1 + table;
    std::uint32_t* cells0 = cells_.data();
    std::uint32_t* cells1 = cells0 + w_;
    int c = 0;
    for (; c + 1 < cols; c += 2) {
      const auto i0 = static_cast<std::size_t>(cur[c]);
      const auto i1 = static_cast<std::size_t>(cur[c + 1]);
      ++cells0[i0];
      ++cells1[i1];
      ++east0[i0 * w_ + static_cast<std::size_t>(cur[c + 1])];
      ++east1[i1 * w_ + static_cast<std::size_t>(cur[c + 2])];
      ++south0[i0 * w_ + static_cast<std::size_t>(below[c])];
      ++south1[i1 * w_ + static_cast<std::size_t>(below[c + 1])];
    }
    if (c < cols) {
      const auto i = static_cast<std::size_t>(cur[c]);
      ++cells0[i];
      ++east0[i * w_ + static_cast<std::size_t>(cur[c + 1])];
      ++south0[i * w_ + static_cast<std::size_t>(below[c])];
    }
  }

  void count_sparse(const std::int32_t* cur, const std::int32_t* below, int cols) {
    const auto none = static_cast<std::int32_t>(w_ - 1);
    for (int c = 0; c < cols; ++c) {
      const std::int32_t i = cur[c];
      if (i == none) continue;
      ++cells_[static_cast<std::size_t>(i)];
      for (const std::int32_t j : {cur[c + 1], below[c]})
        if (j != none)
          ++sparse_[static_cast<std::uint64_t>(i) * w_ + static_cast<std::uint64_t>(j)];
    }
  }

  std::size_t w_;
  std::size_t copies_;
  std::vector<std::uint32_t> cells_;
  std::vector<std::uint32_t> sides_;
  std::unordered_map<std::uint64_t, std::uint32_t> sparse_;
};

}  // namespace

namespace {

// Contagion of image over the classes (codes ascending) on threads, into adj
// and carea (k entries each, zeroed); num_codes the codes of the landscape.
float count_contagion(const LandContext& run, const std::vector<Cell>& image,
                      const std::vector<std::int16_t>& classes, std::int32_t num_codes,
                      int threads_wanted, std::vector<std::int64_t>& adj,
                      std::vector<std::int64_t>& carea);

}  // namespace

float rascont(const LandContext& run) {
  // Only codes are read, so the clean copy serves without restoring image.
  const std::vector<Cell>& image = clean_grid(run);
  const std::size_t k = run.prescan.patchtype.size();
  std::vector<std::int64_t> adj, carea;
  allocate_or_fail("\nERROR! rascont: Can not allocate space for adj!", [&] { adj.assign(k, 0); });
  allocate_or_fail("\nERROR! rascont: Can not allocate space for carea!",
                   [&] { carea.assign(k, 0); });
  return count_contagion(run, image, run.prescan.patchtype, run.prescan.num_codes,
                         run_executor(run).threads(), adj, carea);
}

float contagion_apart(const LandContext& run, const std::vector<Cell>& image,
                      const std::vector<std::int16_t>& classes, std::int32_t num_codes) {
  std::vector<std::int64_t> adj(classes.size(), 0), carea(classes.size(), 0);
  return count_contagion(run, image, classes, num_codes, 1, adj, carea);
}

namespace {

float count_contagion(const LandContext& run, const std::vector<Cell>& image,
                      const std::vector<std::int16_t>& classes, std::int32_t num_codes,
                      int threads_wanted, std::vector<std::int64_t>& adj,
                      std::vector<std::int64_t>& carea) {
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  const std::size_t k = classes.size();
  // Class codes present, ascending, give the same order as indexing by
  // code - class_min while skipping the codes that do not occur.
  const int top = classes.empty() ? 0 : classes.back();
  const auto none = static_cast<std::int32_t>(k);
  std::vector<std::int32_t> position(static_cast<std::size_t>(top) + 1, none);
  for (std::size_t i = 0; i < k; ++i)
    position[static_cast<std::size_t>(classes[i])] = static_cast<std::int32_t>(i);

  // A row's class positions; codes that are no class (the background's are
  // negative, above top as 16-bit unsigned) stand as k.
  const auto top_code = static_cast<std::uint16_t>(top);
  auto positions = [&](int r, std::int32_t* out) {
    const Cell* row = image.data() + cell_index(cols, r, 0);
    for (int c = 0; c < cols; ++c) {
      const auto v = static_cast<std::uint16_t>(row[c]);
      out[c] = v <= top_code ? position[v] : none;
    }
    out[cols] = none;
  };

  // The counts are integers: row blocks count apart and are added up.
  // Blocks keep counts of their own: with many classes one pass costs less.
  const bool few_classes = k * k <= (std::size_t{1} << 16);
  const bool spread = (k + 1) * (k + 1) <= (std::size_t{1} << 12);
  const int threads = few_classes ? std::min(threads_wanted, rows / 64) : 1;
  const auto blocks = static_cast<std::size_t>(std::max(threads, 1));
  std::vector<SideTally> tally(blocks, SideTally(k, spread));
  if (blocks == 1) {
    tally[0].count(0, rows, rows, cols, positions);
  } else {
    run_executor(run).for_blocks(blocks, threads, [&](std::size_t b) {
      const RowBlock rb = row_block(rows, blocks, b);
      tally[b].count(rb.begin, rb.end, rows, cols, positions);
    });
    for (std::size_t b = 1; b < blocks; ++b) tally[0].merge(tally[b]);
  }
  tally[0].fold();
  const SideTally& counts = tally[0];
  for (std::size_t i = 0; i < k; ++i) carea[i] = counts.cells(i);
  counts.each_pair([&](std::size_t i, std::size_t, std::int64_t e) { adj[i] += e; });

  const auto cells = static_cast<float>(run.grid.landscape_cells);
  float sum = 0.0f;
  counts.each_pair([&](std::size_t i, std::size_t, std::int64_t e) {
    const float p = static_cast<float>(carea[i]) / cells;
    const float g = static_cast<float>(e) / static_cast<float>(adj[i]);
    const float f = p * g;
    sum = static_cast<float>(sum + f * std::log(static_cast<double>(f)));
  });
  return static_cast<float>(1 + sum / (2 * std::log(static_cast<double>(num_codes))));
}

}  // namespace

}  // namespace zelmora
