/*
 * Counts the patches of sliding windows by run-based union-find, without visiting a window's cells
 * again. The run ends are made once per raster; start then resets the state for one band of rows,
 * and window is called with x not falling. window reads the left part's counts from what
 * build_left recorded, lets add_column extend the right part, and merges the two in a small
 * union-find of its own. Both parts take their runs from runs_of, which appends to the shared
 * band_runs_, so ranges there are kept as offsets and pointers are taken only once no more runs
 * will be added.
 */
#include "zelmora/window/window_patches.h"

#include <algorithm>
#include <limits>

namespace zelmora {

// Goes from the bottom row up, so the end of the cell below is known when a cell with the same
// code copies it. A column of codes 3, 3, 5 gives the ends 1, 1, 2. Negative codes form runs too,
// which lets runs_of step over them whole.
std::vector<std::int16_t> column_run_ends(const std::vector<Cell>& codes, int rows, int cols) {
  std::vector<std::int16_t> ends(codes.size());
  for (int y = rows - 1; y >= 0; --y)
    for (int x = 0; x < cols; ++x) {
      const std::size_t at = cell_index(cols, y, x);
      const bool same = y + 1 < rows && codes[at + static_cast<std::size_t>(cols)] == codes[at];
      ends[at] = same ? ends[at + static_cast<std::size_t>(cols)] : static_cast<std::int16_t>(y);
    }
  return ends;
}

// Only references to codes and run_ends are kept: both must outlive the object.
SlidingPatches::SlidingPatches(const std::vector<Cell>& codes,
                               const std::vector<std::int16_t>& run_ends, int rows, int cols,
                               bool diag)
    : codes_(codes), run_ends_(run_ends), rows_(rows), cols_(cols), diag_(diag) {}

void SlidingPatches::start(int y0, int y1, int r, int only) {
  y0_ = std::max(y0, 0);
  // A band wholly outside the raster gets height 0, for which window returns zero counts.
  height_ = std::max(std::min(y1, rows_ - 1) - y0_ + 1, 0);
  width_ = 2 * r + 1;
  only_ = only;
  left_made_ = right_made_ = false;
  touching_of_ = -1;
  const auto cells = static_cast<std::size_t>(height_) * static_cast<std::size_t>(width_);
  for (Part* p : {&left_, &right_}) {
    // Old contents may stay: add_column writes the entry of a run's first cell before anything
    // reads it, and no other cell of the run is looked up.
    p->parent.resize(cells);
    p->size.resize(cells);
  }
  // One half for the left part's sets, one for the right's. Stamp 0 means unused, as the first
  // window stamps with 1.
  stamp_.assign(2 * cells, 0);
  band_runs_.clear();
  // The cached runs depend on the band and on only_, so none carry over from the row of windows
  // before.
  column_runs_.assign(static_cast<std::size_t>(cols_), ColumnRuns{-1, 0});
  local_.resize(2 * cells);
  stamp_now_ = 0;
}

std::int32_t SlidingPatches::find(Part& p, std::int32_t i) const {
  std::int32_t* parent = p.parent.data();
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

SlidingPatches::ColumnRuns SlidingPatches::runs_of(std::int64_t column) {
  if (column < 0 || column >= cols_) return ColumnRuns{0, 0};
  const auto c = static_cast<std::size_t>(column);
  if (column_runs_[c].first >= 0) return column_runs_[c];
  const auto first = static_cast<std::int32_t>(band_runs_.size());
  const auto stride = static_cast<std::size_t>(cols_);
  for (int k = 0; k < height_;) {
    const std::size_t at = static_cast<std::size_t>(y0_ + k) * stride + c;
    const Cell v = codes_[at];
    // Run ends are raster rows and may lie below the band. With y0_ 10 and height_ 5, an end at
    // raster row 20 becomes min(10, 4) = 4. A run that began above the band simply starts at band
    // row 0.
    const int e = std::min(run_ends_[at] - y0_, height_ - 1);
    if (v >= 0 && (only_ < 0 || v == only_)) band_runs_.push_back(DownRun{k, e, v});
    k = e + 1;
  }
  column_runs_[c] = ColumnRuns{first, static_cast<std::int32_t>(band_runs_.size()) - first};
  return column_runs_[c];
}

void SlidingPatches::add_column(Part& p, int o) {
  // The column's runs down the band, each one set of cells; a run joins
  // the runs of the column beside it that touch it (by a side, or a corner
  // with diag).
  const std::int64_t c = p.block * width_ + o;
  // Both columns' runs found before either is read: finding one may move
  // the other.
  const ColumnRuns here = runs_of(c);
  const ColumnRuns there = runs_of(p.prev_column);
  const DownRun* const column = band_runs_.data() + here.first;
  const int reach = diag_ ? 1 : 0;
  const std::int32_t at = o * height_;
  std::int32_t* parent = p.parent.data();
  std::int32_t* size = p.size.data();
  auto find = [parent](std::int32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  const DownRun* beside = band_runs_.data() + there.first;
  const auto beside_n = static_cast<std::size_t>(there.count);
  const std::int32_t beside_at = p.prev_at;
  std::int32_t patches = p.patches, largest = p.largest;
  std::int64_t cells_sq = p.cells_sq;
  // Both columns' runs are in row order, so runs beside that end above this run can not touch a
  // later one either. j0 stops at the first that may, since one long run can touch several here.
  std::size_t j0 = 0;
  for (const DownRun* run_at = column; run_at != column + here.count; ++run_at) {
    const DownRun& run = *run_at;
    const std::int32_t id = at + run.first;
    const std::int32_t cells = run.last - run.first + 1;
    while (j0 < beside_n && beside[j0].last + reach < run.first) ++j0;
    std::int32_t set = -1;
    for (std::size_t j = j0; j < beside_n && beside[j].first <= run.last + reach; ++j) {
      if (beside[j].code != run.code) continue;
      const std::int32_t other = find(beside_at + beside[j].first);
      if (set < 0) {
        set = other;
        parent[id] = set;
        // The growth of the square, (s + c)^2 - s^2 = (2s + c)c: a set of 5 cells gaining a run of
        // 3 adds 13 * 3 = 39, which is 64 - 25.
        cells_sq += (2 * static_cast<std::int64_t>(size[set]) + cells) * cells;
        size[set] += cells;
        largest = std::max(largest, size[set]);
      } else if (other != set) {
        // Two sets joined: the larger keeps its root.
        std::int32_t ra = set, rb = other;
        if (size[ra] < size[rb]) std::swap(ra, rb);
        parent[rb] = ra;
        cells_sq += 2 * static_cast<std::int64_t>(size[ra]) * size[rb];
        size[ra] += size[rb];
        largest = std::max(largest, size[ra]);
        --patches;
        set = ra;
      }
    }
    // No run beside it has its code and touches it, so the run opens a patch of its own. A later
    // run of this or the next column may still join it to another.
    if (set < 0) {
      parent[id] = id;
      size[id] = cells;
      ++patches;
      cells_sq += static_cast<std::int64_t>(cells) * cells;
      largest = std::max(largest, cells);
    }
  }
  p.patches = patches;
  p.largest = largest;
  p.cells_sq = cells_sq;
  p.prev_column = c;
  p.prev_at = at;
}

// After each column the counts are those of a window part starting there, so they are recorded
// before the next column changes them.
void SlidingPatches::build_left(std::int64_t block) {
  Part& p = left_;
  p.block = block;
  p.patches = p.largest = 0;
  p.cells_sq = 0;
  p.prev_column = -1;
  const std::size_t w = static_cast<std::size_t>(width_);
  std::size_t n = 0;
  left_patches_.resize(w);
  left_largest_.resize(w);
  left_cells_sq_.resize(w);
  const std::int32_t seam_at = (width_ - 1) * height_;
  for (int o = width_ - 1; o >= 0; --o) {
    add_column(p, o);
    if (o == width_ - 1) {
      // The seam is the block's last column, the first one joined here. Its runs are copied
      // because band_runs_ goes on growing.
      const ColumnRuns seams = runs_of(p.prev_column);
      p.seams.assign(band_runs_.begin() + seams.first,
                     band_runs_.begin() + seams.first + seams.count);
      n = p.seams.size();
      left_seam_set_.resize(w * n);
      left_seam_size_.resize(w * n);
    }
    const auto u = static_cast<std::size_t>(o);
    left_patches_[u] = p.patches;
    left_largest_[u] = p.largest;
    left_cells_sq_[u] = p.cells_sq;
    for (std::size_t s = 0; s < n; ++s) {
      // Root and size are saved per start column, as later joins may change both.
      const std::int32_t set = find(p, seam_at + p.seams[s].first);
      left_seam_set_[u * n + s] = set;
      left_seam_size_[u * n + s] = p.size[static_cast<std::size_t>(set)];
    }
  }
  left_made_ = true;
}

WindowPatchCounts SlidingPatches::window(int x) {
  WindowPatchCounts out;
  if (height_ == 0) return out;
  const std::int64_t a = static_cast<std::int64_t>(x) - (width_ - 1) / 2;
  const std::int64_t w = width_;
  // Division rounding down, also for a window starting left of the raster: with w 5 and x 0, a is
  // -2, block -(6 / 5) = -1 and o 3, so two columns come from block -1 and three from block 0.
  const std::int64_t block = a >= 0 ? a / w : -((-a + w - 1) / w);
  const int o = static_cast<int>(a - block * w);
  if (!left_made_ || left_.block != block) build_left(block);
  const auto u = static_cast<std::size_t>(o);
  out.patches = left_patches_[u];
  out.largest = left_largest_[u];
  out.cells_sq = left_cells_sq_[u];
  // The window ends o columns into the next block.
  if (o == 0) return out;
  Part& q = right_;
  // The right part can only gain columns, which is why x must not fall within a row of windows; a
  // new block starts it empty.
  if (!right_made_ || q.block != block + 1) {
    q.block = block + 1;
    q.patches = q.largest = 0;
    q.cells_sq = 0;
    q.prev_column = -1;
    right_columns_ = 0;
    right_made_ = true;
  }
  while (right_columns_ < o) {
    add_column(q, right_columns_);
    if (right_columns_++ == 0) {
      const ColumnRuns seams = runs_of(q.prev_column);
      q.seams.assign(band_runs_.begin() + seams.first,
                     band_runs_.begin() + seams.first + seams.count);
    }
  }
  out.patches += q.patches;
  out.largest = std::max(out.largest, q.largest);
  out.cells_sq += q.cells_sq;

  // The seam runs that touch across the seam, found once per pair of blocks.
  const std::vector<DownRun>& ls = left_.seams;
  const std::vector<DownRun>& rs = q.seams;
  if (ls.empty() || rs.empty()) return out;
  // The start value -1 can not be mistaken for block -1: that block lies left of the raster, has
  // no seam runs, and has returned above.
  if (touching_of_ != block) {
    touching_.clear();
    const int reach = diag_ ? 1 : 0;
    std::size_t j0 = 0;
    for (std::size_t i = 0; i < ls.size(); ++i) {
      while (j0 < rs.size() && rs[j0].last + reach < ls[i].first) ++j0;
      for (std::size_t j = j0; j < rs.size() && rs[j].first <= ls[i].last + reach; ++j)
        if (rs[j].code == ls[i].code)
          touching_.emplace_back(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
    }
    touching_of_ = block;
  }
  if (touching_.empty()) return out;

  // A union-find over the sets the seam runs belong to, the left part's as
  // they were when it started at this window's first column.
  if (stamp_now_ == std::numeric_limits<std::int32_t>::max()) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    stamp_now_ = 0;
  }
  const std::int32_t now = ++stamp_now_;
  const std::size_t cells = static_cast<std::size_t>(height_) * static_cast<std::size_t>(width_);
  node_parent_.clear();
  node_size_.clear();
  // Gives a set its node at first sight in this window, so seam runs of one patch share a node. A
  // stamp from an earlier window marks local_ as stale, which saves clearing it each time.
  auto node = [&](std::size_t key, std::int32_t size) {
    if (stamp_[key] != now) {
      stamp_[key] = now;
      local_[key] = static_cast<std::int32_t>(node_parent_.size());
      node_parent_.push_back(local_[key]);
      node_size_.push_back(size);
    }
    return local_[key];
  };
  const std::size_t n = ls.size();
  left_node_.resize(n);
  for (std::size_t s = 0; s < n; ++s)
    left_node_[s] =
        node(static_cast<std::size_t>(left_seam_set_[u * n + s]), left_seam_size_[u * n + s]);
  right_node_.resize(rs.size());
  for (std::size_t s = 0; s < rs.size(); ++s) {
    // The right block's first column starts at cell 0, so a seam run's first row is its cell
    // index. The part holds just this window's o columns, so its present sets are the right ones.
    const std::int32_t set = find(q, rs[s].first);
    right_node_[s] =
        node(cells + static_cast<std::size_t>(set), q.size[static_cast<std::size_t>(set)]);
  }
  auto root = [&](std::int32_t i) {
    std::int32_t* parent = node_parent_.data();
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  // Joins go into the nodes only, leaving right_ fit to grow for the next window. If the left has
  // patches of 4 and 2 cells and the right one of 3, the sums start at 3 patches and 29; joining 4
  // and 3 gives 2 patches and 29 + 24 = 53 = 49 + 4.
  for (const auto& [i, j] : touching_) {
    std::int32_t ra = root(left_node_[static_cast<std::size_t>(i)]);
    std::int32_t rb = root(right_node_[static_cast<std::size_t>(j)]);
    // Patches that meet at several places on the seam are joined, and taken off the count, once.
    if (ra == rb) continue;
    const std::int64_t sa = node_size_[static_cast<std::size_t>(ra)];
    const std::int64_t sb = node_size_[static_cast<std::size_t>(rb)];
    node_parent_[static_cast<std::size_t>(rb)] = ra;
    node_size_[static_cast<std::size_t>(ra)] = static_cast<std::int32_t>(sa + sb);
    --out.patches;
    out.cells_sq += 2 * sa * sb;
    out.largest = std::max(out.largest, static_cast<std::int32_t>(sa + sb));
  }
  return out;
}

}  // namespace zelmora
