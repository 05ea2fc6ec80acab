#include "zelmora/bands/band_finder.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "zelmora/support/fatal.h"

namespace zelmora {
namespace {

// Sides facing one code one after another (as along a neighbouring patch)
// are counted here and added to the patch's faces together.
struct FaceRun {
  BandPatch* patch = nullptr;
  Cell code = 0;
  std::int64_t count = 0;
  void flush() {
    if (count != 0) add_faces(*patch, code, count);
    count = 0;
  }
  void face(Cell c) {
    if (c != code) {
      flush();
      code = c;
    }
    ++count;
  }
};

// Whether run a of one row and run b of the next touch: at a side, or at a
// corner with diagonals on. Runs of both rows are in column order.
inline bool touching(const BandRun& a, const BandRun& b, int reach) {
  return a.first <= b.last + reach && b.first <= a.last + reach;
}

// Union-find over a block's fragments: the records of roots hold the sums.
struct Fragments {
  std::vector<BandPatch> records;
  std::vector<std::int32_t> parent;

  std::int32_t find(std::int32_t a) {
    while (parent[static_cast<std::size_t>(a)] != a) {
      const std::int32_t up = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(a)])];
      parent[static_cast<std::size_t>(a)] = up;
      a = up;
    }
    return a;
  }
  // Joins the fragments of a and b; the lower index stays the root.
  std::int32_t unite(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return a;
    if (b < a) std::swap(a, b);
    merge_patch(records[static_cast<std::size_t>(a)],
                std::move(records[static_cast<std::size_t>(b)]));
    parent[static_cast<std::size_t>(b)] = a;
    return a;
  }
};

}  // namespace

BlockPatches find_block_patches(const Cell* band, std::int64_t band_rows, std::int32_t cols,
                                std::int64_t begin, std::int64_t end, const Cell* above,
                                std::int64_t first_row, const std::vector<std::uint8_t>& is_class,
                                bool diag_on) {
  const int reach = diag_on ? 1 : 0;
  const auto width = static_cast<std::size_t>(cols);
  Fragments f;
  BlockPatches out;
  std::vector<BandRun> previous;
  std::vector<BandRun> current;
  std::vector<BandRun> first_runs;
  std::vector<std::uint8_t> edge(width, 0);
  const bool last_of_band = end == band_rows;

  for (std::int64_t r = begin; r < end; ++r) {
    const Cell* const row = band + static_cast<std::size_t>(r) * width;
    const Cell* const up =
        r > begin ? row - width : (r > 0 ? band + static_cast<std::size_t>(r - 1) * width : above);
    const Cell* const down = r + 1 < band_rows ? row + width : nullptr;
    const std::int64_t g = first_row + r;
    current.clear();
    std::size_t j = 0;  // the first run above that may touch the run at hand
    for (std::int32_t c = 0; c < cols;) {
      const Cell v = row[c];
      if (is_class[static_cast<std::size_t>(v + 32768)] == 0) {
        ++c;
        continue;
      }
      BandRun run;
      run.code = v;
      run.first = c;
      while (c < cols && row[c] == v) ++c;
      run.last = c - 1;

      // The run's fragment: that of the first run above it touches (joined
      // with every other it touches), or a new one.
      std::int32_t label = -1;
      while (j < previous.size() && previous[j].last + reach < run.first) ++j;
      for (std::size_t i = j; i < previous.size() && previous[i].first <= run.last + reach; ++i) {
        if (previous[i].code != v) continue;
        label = label < 0 ? f.find(previous[i].label) : f.unite(label, previous[i].label);
      }
      if (label < 0) {
        label = static_cast<std::int32_t>(f.records.size());
        BandPatch p;
        p.code = v;
        p.first_row = g;
        p.first_col = run.first;
        p.min_row = g;
        p.max_row = g;
        p.min_col = run.first;
        p.max_col = run.last;
        f.records.push_back(std::move(p));
        f.parent.push_back(label);
      }
      run.label = label;
      current.push_back(run);

      BandPatch& p = f.records[static_cast<std::size_t>(label)];
      p.max_row = g;
      p.min_col = std::min(p.min_col, run.first);
      p.max_col = std::max(p.max_col, run.last);
      p.cells += run.last - run.first + 1;
      FaceRun faces{&p};
      // West and east: the run's ends face another code or the rim.
      for (const std::int32_t side : {run.first - 1, run.last + 1}) {
        ++p.sides;
        if (side < 0 || side >= cols)
          ++p.rim_sides;
        else
          faces.face(row[side]);
      }
      edge[static_cast<std::size_t>(run.first)] = 1;
      edge[static_cast<std::size_t>(run.last)] = 1;
      for (std::int32_t x = run.first + 1; x < run.last; ++x) edge[static_cast<std::size_t>(x)] = 0;
      // North.
      if (up == nullptr) {
        p.sides += run.last - run.first + 1;
        p.rim_sides += run.last - run.first + 1;
        for (std::int32_t x = run.first; x <= run.last; ++x) edge[static_cast<std::size_t>(x)] = 1;
      } else {
        for (std::int32_t x = run.first; x <= run.last; ++x)
          if (up[x] != v) {
            ++p.sides;
            faces.face(up[x]);
            edge[static_cast<std::size_t>(x)] = 1;
          }
        if (diag_on) {
          // Corner pairs with the row above, each from its lower cell.
          for (std::int32_t x = run.first; x <= run.last; ++x) {
            if (x > 0 && up[x - 1] == v) ++p.corner_pairs;
            if (x + 1 < cols && up[x + 1] == v) ++p.corner_pairs;
          }
        }
      }
      // South, when the band holds the row below.
      if (down != nullptr) {
        for (std::int32_t x = run.first; x <= run.last; ++x)
          if (down[x] != v) {
            ++p.sides;
            faces.face(down[x]);
            edge[static_cast<std::size_t>(x)] = 1;
          }
        for (std::int32_t x = run.first; x <= run.last; ++x)
          p.edge_cells += edge[static_cast<std::size_t>(x)];
      }
      faces.flush();
    }
    if (r == begin) first_runs = current;
    if (r + 1 == end && last_of_band) {
      // The band's last row: its edge flags wait for the next band.
      out.last_edge.assign(width, 0);
      for (const BandRun& run : current)
        std::copy(edge.begin() + run.first, edge.begin() + run.last + 1,
                  out.last_edge.begin() + run.first);
    }
    std::swap(previous, current);
  }

  // Fragments that reach the block's first or last row stay open; every
  // other patch is whole.
  std::vector<std::int32_t> open_index(f.records.size(), -1);
  auto label_open = [&](std::vector<BandRun>& runs) {
    for (BandRun& run : runs) {
      const std::int32_t root = f.find(run.label);
      std::int32_t& at = open_index[static_cast<std::size_t>(root)];
      if (at < 0) {
        at = static_cast<std::int32_t>(out.open.size());
        out.open.push_back(std::move(f.records[static_cast<std::size_t>(root)]));
      }
      run.label = at;
    }
  };
  out.top = std::move(first_runs);
  out.bottom = std::move(previous);
  label_open(out.top);
  label_open(out.bottom);
  for (std::size_t i = 0; i < f.records.size(); ++i)
    if (f.parent[i] == static_cast<std::int32_t>(i) && open_index[i] < 0)
      out.closed.push_back(std::move(f.records[i]));
  return out;
}

BandFinder::BandFinder(BandSettings settings, const Executor& executor, PatchSink sink)
    : settings_(std::move(settings)), executor_(executor), sink_(std::move(sink)) {
  is_class_.assign(65536, 0);
  for (const Cell k : settings_.classes)
    if (k >= 0) is_class_[static_cast<std::size_t>(k + 32768)] = 1;
}

std::int32_t BandFinder::find(std::int32_t a) {
  while (parent_[static_cast<std::size_t>(a)] != a) {
    const std::int32_t up = parent_[static_cast<std::size_t>(parent_[static_cast<std::size_t>(a)])];
    parent_[static_cast<std::size_t>(a)] = up;
    a = up;
  }
  return a;
}

void BandFinder::unite(std::int32_t a, std::int32_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return;
  if (b < a) std::swap(a, b);
  merge_patch(open_[static_cast<std::size_t>(a)], std::move(open_[static_cast<std::size_t>(b)]));
  parent_[static_cast<std::size_t>(b)] = a;
}

void BandFinder::join_rows(const std::vector<BandRun>& above, const std::vector<BandRun>& below) {
  const int reach = settings_.diag_on ? 1 : 0;
  std::size_t j = 0;
  for (const BandRun& run : below) {
    while (j < above.size() && above[j].last + reach < run.first) ++j;
    for (std::size_t i = j; i < above.size() && above[i].first <= run.last + reach; ++i)
      if (above[i].code == run.code && touching(above[i], run, reach))
        unite(above[i].label, run.label);
  }
}

void BandFinder::emit(BandPatch&& p) {
  if (found_ >= kMaxBandPatches) too_many_patches();
  ++found_;
  sort_faces(p);
  sink_(std::move(p));
}

void BandFinder::add_band(const Cell* codes, std::int64_t rows) {
  if (rows <= 0) return;
  const std::int32_t cols = settings_.cols;
  const auto width = static_cast<std::size_t>(cols);

  // The row blocks of the band, on the run's threads.
  const auto blocks = static_cast<std::size_t>(std::min<std::int64_t>(executor_.threads(), rows));
  blocks_.assign(blocks, BlockPatches{});
  std::vector<std::exception_ptr> failures(blocks);
  const Cell* const above = carried_codes_.empty() ? nullptr : carried_codes_.data();
  executor_.for_blocks(blocks, static_cast<int>(blocks), [&](std::size_t b) {
    const std::int64_t begin =
        rows * static_cast<std::int64_t>(b) / static_cast<std::int64_t>(blocks);
    const std::int64_t end =
        rows * static_cast<std::int64_t>(b + 1) / static_cast<std::int64_t>(blocks);
    try {
      blocks_[b] = find_block_patches(codes, rows, cols, begin, end, above, rows_read_, is_class_,
                                      settings_.diag_on);
    } catch (...) {
      failures[b] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failures)
    if (e) std::rethrow_exception(e);

  // The south sides of the last row read face the band's first row.
  for (const BandRun& run : carried_) {
    BandPatch& p = open_[static_cast<std::size_t>(find(run.label))];
    FaceRun faces{&p};
    for (std::int32_t x = run.first; x <= run.last; ++x) {
      const bool side = codes[x] != run.code;
      if (side) {
        ++p.sides;
        faces.face(codes[x]);
      }
      p.edge_cells += (side || carried_edge_[static_cast<std::size_t>(x)] != 0) ? 1 : 0;
    }
    faces.flush();
  }

  // The blocks' fragments join the open ones, each block's first row with
  // the row above it.
  const std::vector<BandRun>* above_runs = &carried_;
  for (BlockPatches& block : blocks_) {
    const auto base = static_cast<std::int32_t>(open_.size());
    for (BandPatch& p : block.open) {
      parent_.push_back(static_cast<std::int32_t>(open_.size()));
      open_.push_back(std::move(p));
    }
    block.open = {};
    for (BandRun& run : block.top) run.label += base;
    for (BandRun& run : block.bottom) run.label += base;
    join_rows(*above_runs, block.top);
    for (BandPatch& p : block.closed) emit(std::move(p));
    block.closed = {};
    above_runs = &block.bottom;
  }
  most_joined_ = std::max(most_joined_, open_.size());

  // The fragments the band's last row reaches stay open; every other is a
  // whole patch.
  std::vector<BandRun> last = std::move(blocks_.back().bottom);
  std::vector<std::int32_t> kept(open_.size(), -1);
  std::vector<BandPatch> still_open;
  for (BandRun& run : last) {
    const std::int32_t root = find(run.label);
    std::int32_t& at = kept[static_cast<std::size_t>(root)];
    if (at < 0) {
      at = static_cast<std::int32_t>(still_open.size());
      still_open.push_back(std::move(open_[static_cast<std::size_t>(root)]));
    }
    run.label = at;
  }
  for (std::size_t i = 0; i < open_.size(); ++i)
    if (parent_[i] == static_cast<std::int32_t>(i) && kept[i] < 0) emit(std::move(open_[i]));
  open_ = std::move(still_open);
  parent_.resize(open_.size());
  for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = static_cast<std::int32_t>(i);
  most_open_ = std::max(most_open_, open_.size());

  carried_ = std::move(last);
  carried_codes_.assign(codes + static_cast<std::size_t>(rows - 1) * width,
                        codes + static_cast<std::size_t>(rows) * width);
  carried_edge_ = std::move(blocks_.back().last_edge);
  blocks_.clear();
  rows_read_ += rows;
}

void BandFinder::finish() {
  // The last row's south sides lie on the rim: each of its cells is an edge
  // cell.
  for (const BandRun& run : carried_) {
    BandPatch& p = open_[static_cast<std::size_t>(find(run.label))];
    const std::int64_t n = run.last - run.first + 1;
    p.sides += n;
    p.rim_sides += n;
    p.edge_cells += n;
  }
  for (std::size_t i = 0; i < open_.size(); ++i)
    if (parent_[i] == static_cast<std::int32_t>(i)) emit(std::move(open_[i]));
  open_.clear();
  parent_.clear();
  carried_.clear();
  carried_codes_.clear();
  carried_edge_.clear();
}

std::uint64_t find_band_patches(const BandSource& source, const BandSettings& settings,
                                const Executor& executor, const PatchSink& sink) {
  BandFinder finder(settings, executor, sink);
  std::vector<Cell> band;
  for (;;) {
    band.clear();
    const std::int64_t rows = source(band);
    if (rows <= 0) break;
    finder.add_band(band.data(), rows);
  }
  finder.finish();
  return finder.patches_found();
}

}  // namespace zelmora
