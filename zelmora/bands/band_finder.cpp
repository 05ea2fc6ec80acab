#include "zelmora/bands/band_finder.h"

#include <algorithm>
#include <exception>
#include <new>
#include <numeric>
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

std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t a) {
  while (parent[static_cast<std::size_t>(a)] != a) {
    const std::int32_t up = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(a)])];
    parent[static_cast<std::size_t>(a)] = up;
    a = up;
  }
  return a;
}

// Union-find over a block's fragments: the records of roots hold the sums.
struct Fragments {
  std::vector<BandPatch> records;
  std::vector<std::int32_t> parent;

  std::int32_t find(std::int32_t a) { return find_root(parent, a); }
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

// Union-find over a block's core areas, each with a fragment of its patch.
struct CoreAreas {
  std::vector<std::int32_t> parent;
  std::vector<std::int32_t> patch;

  std::int32_t find(std::int32_t a) { return find_root(parent, a); }
  std::int32_t unite(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (b < a) std::swap(a, b);
    parent[static_cast<std::size_t>(b)] = a;
    return a;
  }
};

// The label of the run at hand from the runs of the row above it touches
// (same code; at the sides, or the corners with reach 1), joined with
// unite; -1 when it touches none. from is the first run above that may
// touch it, moved on as the row's runs go on.
template <typename Unite, typename Find>
std::int32_t label_from_above(const std::vector<BandRun>& above, std::size_t& from,
                              const BandRun& run, int reach, Find&& find, Unite&& unite) {
  std::int32_t label = -1;
  while (from < above.size() && above[from].last + reach < run.first) ++from;
  for (std::size_t i = from; i < above.size() && above[i].first <= run.last + reach; ++i) {
    if (above[i].code != run.code) continue;
    label = label < 0 ? find(above[i].label) : unite(label, above[i].label);
  }
  return label;
}

}  // namespace

BlockPatches find_block_patches(const HeldRows& held, std::int64_t begin, std::int64_t end,
                                const std::vector<std::uint8_t>& is_class, bool diag_on,
                                std::int32_t edge_cells) {
  const int reach = diag_on ? 1 : 0;
  const std::int32_t cols = held.cols;
  const auto width = static_cast<std::size_t>(cols);
  const std::int64_t held_end = held.first_row + held.count;
  // A row of the landscape, or nullptr beyond its first or last row.
  auto row_at = [&](std::int64_t g) -> const Cell* {
    if (g < 0 || g >= held_end) return nullptr;
    return held.codes + static_cast<std::size_t>(g - held.first_row) * width;
  };

  // With an edge depth: for each cell of the rows within the depth of the
  // block, how far along its row its code reaches to either side (1 for a
  // cell whose neighbour to the west or east is of another code or off the
  // landscape), up to depth + 1.
  const std::int32_t depth = std::max(edge_cells, 0);
  const std::int64_t reach_first = std::max<std::int64_t>(begin - depth, 0);
  const std::int64_t reach_end = std::min<std::int64_t>(end + depth, held_end);
  std::vector<std::uint32_t> along;
  const std::int64_t cap = std::int64_t{depth} + 1;
  if (depth > 0) {
    along.resize(static_cast<std::size_t>(reach_end - reach_first) * width);
    for (std::int64_t g = reach_first; g < reach_end; ++g) {
      const Cell* const row = row_at(g);
      std::uint32_t* const out = along.data() + static_cast<std::size_t>(g - reach_first) * width;
      for (std::int32_t s = 0; s < cols;) {
        std::int32_t e = s;
        while (e + 1 < cols && row[e + 1] == row[s]) ++e;
        for (std::int32_t x = s; x <= e; ++x)
          out[x] =
              static_cast<std::uint32_t>(std::min<std::int64_t>(std::min(x - s, e - x) + 1, cap));
        s = e + 1;
      }
    }
  }
  // A core cell: every cell within the depth in side steps is of its class.
  auto is_core = [&](std::int64_t g, std::int32_t x, Cell k) {
    for (std::int32_t dy = -depth; dy <= depth; ++dy) {
      const Cell* const row = row_at(g + dy);
      if (row == nullptr || row[x] != k) return false;
      const std::int64_t need = std::int64_t{depth} + 1 - (dy < 0 ? -dy : dy);
      if (along[static_cast<std::size_t>(g + dy - reach_first) * width +
                static_cast<std::size_t>(x)] < need)
        return false;
    }
    return true;
  };

  Fragments f;
  CoreAreas cores;
  BlockPatches out;
  std::vector<BandRun> previous, current, first_runs;
  std::vector<BandRun> core_previous, core_current, core_first_runs;
  auto find = [&](std::int32_t a) { return f.find(a); };
  auto unite = [&](std::int32_t a, std::int32_t b) { return f.unite(a, b); };
  auto find_core = [&](std::int32_t a) { return cores.find(a); };
  auto unite_core = [&](std::int32_t a, std::int32_t b) { return cores.unite(a, b); };

  for (std::int64_t g = begin; g < end; ++g) {
    const Cell* const row = row_at(g);
    const Cell* const up = row_at(g - 1);
    const Cell* const down = row_at(g + 1);
    current.clear();
    core_current.clear();
    std::size_t from = 0;
    std::size_t core_from = 0;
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
      std::int32_t label = label_from_above(previous, from, run, reach, find, unite);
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
      FaceRun north{&p};
      FaceRun south{&p};
      // West and east: the run's ends face another code or the rim.
      for (const std::int32_t side : {run.first - 1, run.last + 1}) {
        ++p.sides;
        if (side < 0 || side >= cols)
          ++p.rim_sides;
        else
          north.face(row[side]);
      }
      for (std::int32_t x = run.first; x <= run.last; ++x) {
        bool edge = x == run.first || x == run.last;
        if (up == nullptr) {
          ++p.sides;
          ++p.rim_sides;
          edge = true;
        } else if (up[x] != v) {
          ++p.sides;
          north.face(up[x]);
          edge = true;
        }
        if (down == nullptr) {
          ++p.sides;
          ++p.rim_sides;
          edge = true;
        } else if (down[x] != v) {
          ++p.sides;
          south.face(down[x]);
          edge = true;
        }
        p.edge_cells += edge ? 1 : 0;
      }
      north.flush();
      south.flush();
      if (diag_on && up != nullptr) {
        // Corner pairs with the row above, each from its lower cell.
        for (std::int32_t x = run.first; x <= run.last; ++x) {
          if (x > 0 && up[x - 1] == v) ++p.corner_pairs;
          if (x + 1 < cols && up[x + 1] == v) ++p.corner_pairs;
        }
      }

      // The run's core cells, in runs of their own joined as the patches'
      // are: none within the depth of the run's ends.
      if (depth > 0) {
        for (std::int32_t x = run.first + depth; x <= run.last - depth;) {
          if (!is_core(g, x, v)) {
            ++x;
            continue;
          }
          BandRun core;
          core.code = v;
          core.first = x;
          while (x <= run.last - depth && is_core(g, x, v)) ++x;
          core.last = x - 1;
          p.core_cells += core.last - core.first + 1;
          std::int32_t area =
              label_from_above(core_previous, core_from, core, reach, find_core, unite_core);
          if (area < 0) {
            area = static_cast<std::int32_t>(cores.parent.size());
            cores.parent.push_back(area);
            cores.patch.push_back(label);
          }
          core.label = area;
          core_current.push_back(core);
        }
      }
    }
    if (g == begin) {
      first_runs = current;
      core_first_runs = core_current;
    }
    std::swap(previous, current);
    std::swap(core_previous, core_current);
  }

  // Core areas that reach the block's first or last row stay open; every
  // other is whole and counts for its patch.
  std::vector<std::int32_t> core_open(cores.parent.size(), -1);
  auto label_open_cores = [&](std::vector<BandRun>& runs) {
    for (BandRun& run : runs) {
      const std::int32_t root = cores.find(run.label);
      std::int32_t& at = core_open[static_cast<std::size_t>(root)];
      if (at < 0) {
        at = static_cast<std::int32_t>(out.core_patch.size());
        out.core_patch.push_back(cores.patch[static_cast<std::size_t>(root)]);
      }
      run.label = at;
    }
  };
  out.core_top = std::move(core_first_runs);
  out.core_bottom = std::move(core_previous);
  label_open_cores(out.core_top);
  label_open_cores(out.core_bottom);
  for (std::size_t i = 0; i < cores.parent.size(); ++i)
    if (cores.parent[i] == static_cast<std::int32_t>(i) && core_open[i] < 0)
      ++f.records[static_cast<std::size_t>(f.find(cores.patch[i]))].core_areas;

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
  // An open core area's patch has a run in the same row: it is open too.
  for (std::int32_t& patch : out.core_patch)
    patch = open_index[static_cast<std::size_t>(f.find(patch))];
  for (std::size_t i = 0; i < f.records.size(); ++i)
    if (f.parent[i] == static_cast<std::int32_t>(i) && open_index[i] < 0)
      out.closed.push_back(std::move(f.records[i]));
  return out;
}

BandFinder::BandFinder(BandSettings settings, const Executor& executor, PatchSink sink)
    : settings_(std::move(settings)), executor_(executor), sink_(std::move(sink)) {
  if (settings_.cols < 1) fail("\nERROR! A band needs at least one column\n");
  is_class_.assign(65536, 0);
  for (const Cell k : settings_.classes)
    if (k >= 0) is_class_[static_cast<std::size_t>(k + 32768)] = 1;
  context_ = std::max(settings_.edge_cells, 1);
}

std::int32_t BandFinder::find(std::int32_t a) { return find_root(parent_, a); }

std::int32_t BandFinder::find_core(std::int32_t a) { return find_root(core_parent_, a); }

void BandFinder::unite(std::int32_t a, std::int32_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return;
  if (b < a) std::swap(a, b);
  merge_patch(open_[static_cast<std::size_t>(a)], std::move(open_[static_cast<std::size_t>(b)]));
  parent_[static_cast<std::size_t>(b)] = a;
}

void BandFinder::join_rows(const std::vector<BandRun>& above, const std::vector<BandRun>& below,
                           bool core) {
  const int reach = settings_.diag_on ? 1 : 0;
  std::size_t j = 0;
  for (const BandRun& run : below) {
    while (j < above.size() && above[j].last + reach < run.first) ++j;
    for (std::size_t i = j; i < above.size() && above[i].first <= run.last + reach; ++i) {
      if (above[i].code != run.code) continue;
      if (!core) {
        unite(above[i].label, run.label);
        continue;
      }
      std::int32_t a = find_core(above[i].label);
      std::int32_t b = find_core(run.label);
      if (b < a) std::swap(a, b);
      core_parent_[static_cast<std::size_t>(b)] = a;
    }
  }
}

void BandFinder::emit(BandPatch&& p) {
  if (found_ >= kMaxBandPatches) too_many_patches();
  ++found_;
  if (settings_.edge_cells <= 0) {
    // Every cell is core: one core area, the patch.
    p.core_cells = p.cells;
    p.core_areas = 1;
  }
  sort_faces(p);
  sink_(std::move(p));
}

void BandFinder::label_rows(std::int64_t begin, std::int64_t end, bool at_end) {
  const HeldRows held{held_.data(), held_first_, held_rows_, settings_.cols, at_end};
  const std::int64_t rows = end - begin;
  // Runs and fragments are numbered in 32 bits: the rows labelled at once
  // hold fewer runs than that, with the fragments open.
  if (rows * settings_.cols > std::int64_t{0x7fffffff} - static_cast<std::int64_t>(open_.size()))
    fail(
        "\nERROR! A band of %lld rows of %d cells is too large: at most 2147483647 cells at once\n",
        static_cast<long long>(rows), settings_.cols);

  // The row blocks, on the run's threads.
  const auto blocks = static_cast<std::size_t>(std::min<std::int64_t>(executor_.threads(), rows));
  std::vector<BlockPatches> found(blocks);
  std::vector<std::exception_ptr> failures(blocks);
  executor_.for_blocks(blocks, static_cast<int>(blocks), [&](std::size_t b) {
    const auto n = static_cast<std::int64_t>(blocks);
    const auto i = static_cast<std::int64_t>(b);
    try {
      found[b] = find_block_patches(held, begin + rows * i / n, begin + rows * (i + 1) / n,
                                    is_class_, settings_.diag_on, settings_.edge_cells);
    } catch (...) {
      failures[b] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failures)
    if (e) std::rethrow_exception(e);

  // The blocks' fragments and core areas join the open ones, each block's
  // first row with the row above it.
  const std::vector<BandRun>* above = &carried_;
  const std::vector<BandRun>* core_above = &core_carried_;
  for (BlockPatches& block : found) {
    const auto base = static_cast<std::int32_t>(open_.size());
    for (BandPatch& p : block.open) {
      parent_.push_back(static_cast<std::int32_t>(open_.size()));
      open_.push_back(std::move(p));
    }
    block.open = {};
    for (BandRun& run : block.top) run.label += base;
    for (BandRun& run : block.bottom) run.label += base;
    const auto core_base = static_cast<std::int32_t>(core_parent_.size());
    for (const std::int32_t patch : block.core_patch) {
      core_parent_.push_back(static_cast<std::int32_t>(core_parent_.size()));
      core_patch_.push_back(base + patch);
    }
    for (BandRun& run : block.core_top) run.label += core_base;
    for (BandRun& run : block.core_bottom) run.label += core_base;
    join_rows(*above, block.top, false);
    join_rows(*core_above, block.core_top, true);
    for (BandPatch& p : block.closed) emit(std::move(p));
    block.closed = {};
    above = &block.bottom;
    core_above = &block.core_bottom;
  }
  most_joined_ = std::max(most_joined_, open_.size());

  // Core areas the last row does not reach are whole: each counts for its
  // patch (open still, or finishing below).
  std::vector<BandRun> core_last = std::move(found.back().core_bottom);
  std::vector<std::int32_t> core_kept(core_parent_.size(), -1);
  std::vector<std::int32_t> core_patch;
  for (BandRun& run : core_last) {
    const std::int32_t root = find_core(run.label);
    std::int32_t& at = core_kept[static_cast<std::size_t>(root)];
    if (at < 0) {
      at = static_cast<std::int32_t>(core_patch.size());
      core_patch.push_back(core_patch_[static_cast<std::size_t>(root)]);
    }
    run.label = at;
  }
  for (std::size_t i = 0; i < core_parent_.size(); ++i)
    if (core_parent_[i] == static_cast<std::int32_t>(i) && core_kept[i] < 0)
      ++open_[static_cast<std::size_t>(find(core_patch_[i]))].core_areas;

  // The fragments the last row reaches stay open; every other is a whole
  // patch.
  std::vector<BandRun> last = std::move(found.back().bottom);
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
  for (std::int32_t& patch : core_patch) patch = kept[static_cast<std::size_t>(find(patch))];
  for (std::size_t i = 0; i < open_.size(); ++i)
    if (parent_[i] == static_cast<std::int32_t>(i) && kept[i] < 0) emit(std::move(open_[i]));
  open_ = std::move(still_open);
  parent_.resize(open_.size());
  std::iota(parent_.begin(), parent_.end(), 0);
  carried_ = std::move(last);
  core_patch_ = std::move(core_patch);
  core_parent_.resize(core_patch_.size());
  std::iota(core_parent_.begin(), core_parent_.end(), 0);
  core_carried_ = std::move(core_last);
  most_open_ = std::max(most_open_, open_.size());
  next_ = end;
}

void BandFinder::add_band(const Cell* codes, std::int64_t rows) {
  if (rows <= 0) return;
  const auto width = static_cast<std::size_t>(settings_.cols);
  held_.insert(held_.end(), codes, codes + static_cast<std::size_t>(rows) * width);
  held_rows_ += rows;
  // Rows with the context they need below them are labelled.
  const std::int64_t ready = held_first_ + held_rows_ - context_;
  if (ready > next_) label_rows(next_, ready, false);
  // The rows above the next one to label, as far as its context reaches,
  // are kept; those before them go.
  const std::int64_t keep = std::max(held_first_, next_ - context_);
  if (keep > held_first_) {
    held_.erase(held_.begin(),
                held_.begin() + static_cast<std::ptrdiff_t>(
                                    static_cast<std::size_t>(keep - held_first_) * width));
    held_rows_ -= keep - held_first_;
    held_first_ = keep;
  }
}

void BandFinder::finish() {
  const std::int64_t end = held_first_ + held_rows_;
  if (end > next_) label_rows(next_, end, true);
  for (std::size_t i = 0; i < core_parent_.size(); ++i)
    if (core_parent_[i] == static_cast<std::int32_t>(i))
      ++open_[static_cast<std::size_t>(find(core_patch_[i]))].core_areas;
  for (std::size_t i = 0; i < open_.size(); ++i)
    if (parent_[i] == static_cast<std::int32_t>(i)) emit(std::move(open_[i]));
  open_.clear();
  parent_.clear();
  carried_.clear();
  core_parent_.clear();
  core_patch_.clear();
  core_carried_.clear();
  held_.clear();
  held_first_ += held_rows_;
  held_rows_ = 0;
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
