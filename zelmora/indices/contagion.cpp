#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "zelmora/grid/image_copy.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/support/allocate.h"
#include "zelmora/support/thread_pool.h"

namespace zelmora {

namespace {

// Ordered class-pair adjacency counts over the classes present: a dense
// matrix when it is small, else only the pairs that occur.
class PairCounts {
 public:
  explicit PairCounts(std::size_t classes) : k_(classes) {
    if (k_ * k_ <= kDenseLimit) dense_.assign(k_ * k_, 0);
  }
  void add(std::size_t i, std::size_t j) {
    if (!dense_.empty())
      ++dense_[i * k_ + j];
    else
      ++sparse_[i * k_ + j];
  }
  // Adds the counts of other (of the same classes).
  void merge(const PairCounts& other) {
    if (!dense_.empty()) {
      for (std::size_t i = 0; i < dense_.size(); ++i) dense_[i] += other.dense_[i];
      return;
    }
    for (const auto& [key, count] : other.sparse_) sparse_[key] += count;
  }
  // Calls f(i, j, count) for every pair with a count, i then j ascending.
  template <typename F>
  void each(F&& f) const {
    if (!dense_.empty()) {
      for (std::size_t i = 0; i < k_; ++i)
        for (std::size_t j = 0; j < k_; ++j)
          if (dense_[i * k_ + j] > 0) f(i, j, dense_[i * k_ + j]);
      return;
    }
    std::vector<std::pair<std::size_t, std::int32_t>> v(sparse_.begin(), sparse_.end());
    std::sort(v.begin(), v.end());
    for (const auto& [key, count] : v) f(key / k_, key % k_, count);
  }

 private:
  static constexpr std::size_t kDenseLimit = std::size_t{1} << 22;
  std::size_t k_;
  std::vector<std::int32_t> dense_;
  std::unordered_map<std::size_t, std::int32_t> sparse_;
};

}  // namespace

float rascont(RunState& run) {
  // Only codes are read, so the clean copy serves without restoring image.
  const std::vector<Cell>& image = clean_grid(run);
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  const std::vector<std::int16_t>& classes = run.arrays.patchtype;
  // Class codes present, ascending, give the same order as indexing by
  // code - class_min while skipping the codes that do not occur.
  const int top = classes.empty() ? 0 : classes.back();
  std::vector<std::int32_t> position(static_cast<std::size_t>(top) + 1, -1);
  for (std::size_t i = 0; i < classes.size(); ++i)
    position[static_cast<std::size_t>(classes[i])] = static_cast<std::int32_t>(i);

  std::vector<std::int32_t> adj, carea;
  allocate_or_fail(run.out, "\nERROR! rascont: Can not allocate space for adj!",
                   [&] { adj.assign(classes.size(), 0); });
  allocate_or_fail(run.out, "\nERROR! rascont: Can not allocate space for carea!",
                   [&] { carea.assign(classes.size(), 0); });
  PairCounts pairs(classes.size());

  // The class position of a code, -1 for codes that are not classes.
  auto class_of = [&](Cell v) {
    return v >= 0 && v <= top ? position[static_cast<std::size_t>(v)] : std::int32_t{-1};
  };
  // The counts are integers: row blocks count apart and are added up.
  // Each row's class positions are looked up once and kept while the row is
  // the one above, the current or the one below.
  auto count_rows = [&](int from, int to, std::vector<std::int32_t>& adj_b,
                        std::vector<std::int32_t>& carea_b, PairCounts& pairs_b) {
    const auto width = static_cast<std::size_t>(cols);
    std::vector<std::int32_t> lines(3 * width, -1);
    auto positions = [&](int r, std::int32_t* out) {
      const Cell* row = image.data() + cell_index(cols, r, 0);
      for (int c = 0; c < cols; ++c) out[c] = class_of(row[c]);
    };
    std::int32_t* up = lines.data();
    std::int32_t* mid = up + width;
    std::int32_t* down = mid + width;
    if (from > 0) positions(from - 1, up);
    if (from < to) positions(from, mid);
    for (int r = from; r < to; ++r) {
      const bool has_up = r > 0;
      const bool has_down = r + 1 < rows;
      if (has_down) positions(r + 1, down);
      for (int c = 0; c < cols; ++c) {
        const std::int32_t i = mid[c];
        if (i < 0) continue;
        carea_b[static_cast<std::size_t>(i)] += 1;
        // North, east, south, west, inside the grid.
        const std::int32_t around[4] = {has_up ? up[c] : -1, c + 1 < cols ? mid[c + 1] : -1,
                                        has_down ? down[c] : -1, c > 0 ? mid[c - 1] : -1};
        for (std::int32_t d : around) {
          if (d < 0) continue;
          adj_b[static_cast<std::size_t>(i)] += 1;
          pairs_b.add(static_cast<std::size_t>(i), static_cast<std::size_t>(d));
        }
      }
      std::int32_t* old_up = up;
      up = mid;
      mid = down;
      down = old_up;
    }
  };
  // Blocks keep counts of their own: with many classes one pass costs less.
  const bool few_classes = classes.size() * classes.size() <= (std::size_t{1} << 16);
  const int threads = few_classes ? std::min(run.options.threads, rows / 64) : 1;
  if (threads <= 1) {
    count_rows(0, rows, adj, carea, pairs);
  } else {
    const auto blocks = static_cast<std::size_t>(threads);
    std::vector<std::vector<std::int32_t>> adj_b(blocks, adj), carea_b(blocks, carea);
    std::vector<PairCounts> pairs_b(blocks, PairCounts(classes.size()));
    ThreadPool pool(threads);
    pool.for_blocks(blocks, [&](std::size_t b) {
      const RowBlock rb = row_block(rows, blocks, b);
      count_rows(rb.begin, rb.end, adj_b[b], carea_b[b], pairs_b[b]);
    });
    for (std::size_t b = 0; b < blocks; ++b) {
      for (std::size_t i = 0; i < classes.size(); ++i) {
        adj[i] += adj_b[b][i];
        carea[i] += carea_b[b][i];
      }
      pairs.merge(pairs_b[b]);
    }
  }

  const auto cells = static_cast<float>(run.grid.landscape_cells);
  float sum = 0.0f;
  pairs.each([&](std::size_t i, std::size_t, std::int32_t e) {
    const float p = static_cast<float>(carea[i]) / cells;
    const float g = static_cast<float>(e) / static_cast<float>(adj[i]);
    const float f = p * g;
    sum = static_cast<float>(sum + f * std::log(static_cast<double>(f)));
  });
  return static_cast<float>(1 + sum / (2 * std::log(static_cast<double>(run.arrays.num_codes))));
}

}  // namespace zelmora
