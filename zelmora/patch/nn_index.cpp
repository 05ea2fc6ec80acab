/*
 * Turns the edge cells of a class's patches into runs along rows and arranges those runs for
 * neighbour searches. ClassRuns takes the patches in order and appends each one's runs by row,
 * then column, through whichever of three routes suits its cells: bit marks, long stretches or a
 * sort. EdgeIndex reads the finished runs, cuts them at bucket edges, lays the pieces out bucket
 * by bucket and builds a tree of boxes over them. Two bisections turn distance limits into squared
 * gaps in cells, so that searches can compare integers.
 */
#include "zelmora/patch/nn_index.h"

#include <bit>
#include <memory>

namespace zelmora::nn {

// Bisects over squared gaps, which relies on gap_metres never falling as the gap grows. The
// negated test also sends a NaN on either side to kFar, and it guarantees that hi meets the limit
// before the loop starts.
std::int64_t first_gap_at_least(float cellsize, double limit) {
  if (!(static_cast<double>(gap_metres(kMaxGap, cellsize)) >= limit)) return kFar;
  std::int64_t lo = 0, hi = kMaxGap;  // gap_metres(hi) >= limit
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (static_cast<double>(gap_metres(mid, cellsize)) >= limit)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The two early returns settle the ends, so the loop starts with 0 within the limit and kMaxGap
// beyond it. It stops when lo and hi are neighbours, and lo is then the last gap within.
std::int64_t last_gap_within(float cellsize, float limit) {
  if (!(gap_metres(0, cellsize) <= limit)) return -1;
  if (gap_metres(kMaxGap, cellsize) <= limit) return kMaxGap;
  std::int64_t lo = 0, hi = kMaxGap;  // within at lo, beyond at hi
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (gap_metres(mid, cellsize) <= limit)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Each patch's runs are appended to the shared x0, x1 and y, with first marking where they begin.
// A patch's place in the span is its label later on, so even an empty patch gets an entry in every
// per-patch list.
ClassRuns::ClassRuns(std::span<const NnPatch> patches) {
  std::size_t cells = 0, most = 0;
  for (const NnPatch& p : patches) {
    cells += p.cols.size();
    most = std::max(most, p.cols.size());
  }
  // A run per cell at most: room reserved, filled as the runs are found.
  x0.reserve(cells);
  x1.reserve(cells);
  y.reserve(cells);
  first.reserve(patches.size() + 1);
  top.reserve(patches.size());
  // Scratch for the largest patch, left uninitialised: only the parts a
  // patch uses are ever written (and so take memory).
  const auto keys = std::make_unique_for_overwrite<std::uint32_t[]>(most);
  const auto spare = std::make_unique_for_overwrite<std::uint32_t[]>(most);
  const auto count = std::make_unique_for_overwrite<std::int32_t[]>(most + 1);
  // add_stretches gives up before it holds more than this many.
  const auto stretches =
      std::make_unique_for_overwrite<std::uint64_t[]>((most + kStretchCells) / 8 + 4);
  // add_marked takes patches whose box needs at most this many words; they
  // are left all clear.
  std::vector<std::uint64_t> marks(2 * most + 64, 0);
  std::size_t nruns = 0;
  for (const NnPatch& p : patches) {
    first.push_back(static_cast<std::int32_t>(nruns));
    const std::size_t n = p.cols.size();
    if (n == 0) {
      // A top below any bottom gives an empty patch an empty range of rows, and its first equals
      // that of the next patch.
      top.push_back(32767);
      bottom.push_back(-1);
      row_base.push_back(-1);
      continue;
    }
    const std::size_t from = nruns;
    // The routes are tried from cheapest to most general. A route that returns false has added no
    // run, so the next one starts from the same state; the sort takes whatever is left.
    if (add_marked(p, marks)) {
    } else if (n < kStretchCells || !add_stretches(p, stretches.get())) {
      const std::uint32_t* sorted = sort_cells(p, keys.get(), spare.get(), count.get());
      for (std::size_t c = 0; c < n; ++c) {
        const std::uint32_t k = sorted[c];
        const auto cx = static_cast<std::int16_t>(k & 0xFFFF);
        const auto cy = static_cast<std::int16_t>(k >> 16);
        // The size test keeps the first cell of a patch from extending the last run of the patch
        // before, which may end right beside it in the same row.
        if (y.size() > from && y.back() == cy && x1.back() + 1 == cx) {
          x1.back() = cx;
        } else {
          x0.push_back(cx);
          x1.push_back(cx);
          y.push_back(cy);
        }
      }
    }
    nruns = y.size();
    top.push_back(y[from]);
    bottom.push_back(y.back());
    row_base.push_back(nruns - from > kRowIndexRuns ? index_rows(from, nruns) : -1);
  }
  // The closing entry lets first[p + 1] end the runs of the last patch too.
  first.push_back(static_cast<std::int32_t>(nruns));
}

bool ClassRuns::add_marked(const NnPatch& p, std::vector<std::uint64_t>& marks) {
  const std::size_t n = p.cols.size();
  int lo_x = p.cols[0], hi_x = lo_x, lo_y = p.rows[0], hi_y = lo_y;
  for (std::size_t c = 1; c < n; ++c) {
    lo_x = std::min<int>(lo_x, p.cols[c]);
    hi_x = std::max<int>(hi_x, p.cols[c]);
    lo_y = std::min<int>(lo_y, p.rows[c]);
    hi_y = std::max<int>(hi_y, p.rows[c]);
  }
  // Rounds the box's width up to whole words: columns 10 to 73 are 64 cells and give 127 / 64 = 1
  // word, columns 10 to 74 give 128 / 64 = 2.
  const auto words = static_cast<std::size_t>(hi_x - lo_x + 64) / 64;
  const auto h = static_cast<std::size_t>(hi_y - lo_y + 1);
  // The bound keeps the marks within the buffer, which holds 2 * most + 64 words, and the scan of
  // the box in proportion to the number of cells.
  if (h * words > 2 * n + 64) return false;
  std::uint64_t* const m = marks.data();
  for (std::size_t c = 0; c < n; ++c) {
    const auto dx = static_cast<unsigned>(p.cols[c] - lo_x);
    m[static_cast<std::size_t>(p.rows[c] - lo_y) * words + (dx >> 6)] |= std::uint64_t{1}
                                                                         << (dx & 63);
  }
  auto add = [&](std::size_t a, std::size_t b, std::size_t r) {
    x0.push_back(static_cast<std::int16_t>(lo_x + static_cast<int>(a)));
    x1.push_back(static_cast<std::int16_t>(lo_x + static_cast<int>(b)));
    y.push_back(static_cast<std::int16_t>(lo_y + static_cast<int>(r)));
  };
  for (std::size_t r = 0; r < h; ++r) {
    std::uint64_t* const row = m + r * words;
    if (words == 1) {
      std::uint64_t bits = row[0];
      row[0] = 0;
      // Peels off the lowest run each time: bits 1110110 give a = 1 and len = 2, so columns 1 to
      // 2, then 1110000 remains and gives columns 4 to 6.
      while (bits != 0) {
        const int a = std::countr_zero(bits);
        const int len = std::countr_one(bits >> a);
        add(static_cast<std::size_t>(a), static_cast<std::size_t>(a + len - 1), r);
        // A run that reaches bit 63 ends the word; shifting by 64 would be undefined.
        bits = a + len >= 64 ? 0 : bits & (~std::uint64_t{0} << (a + len));
      }
      continue;
    }
    // Runs across words: from each set bit to the next clear one.
    std::size_t w = 0;
    std::uint64_t bits = row[0];
    for (;;) {
      while (bits == 0 && ++w < words) bits = row[w];
      if (w >= words) break;
      const std::size_t a = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      // Looks for the first clear bit above a, going on through full words. With bits 60 to 70
      // set, word 0 has none left, word 1 has its first at 7, so e = 71 and the run is 60 to 70.
      std::uint64_t clear = ~row[w] & (~std::uint64_t{0} << (a & 63));
      while (clear == 0 && ++w < words) clear = ~row[w];
      const std::size_t e =
          w >= words ? words * 64 : w * 64 + static_cast<std::size_t>(std::countr_zero(clear));
      add(a, e - 1, r);
      if (w >= words) break;
      bits = row[w] & (~std::uint64_t{0} << (e & 63));
    }
    // The row is cleared only now because the scan reads its words again after each run. The next
    // patch expects clear marks.
    std::fill(row, row + words, 0);
  }
  return true;
}

// Collects stretches in list order, sorts them and joins those that touch. The class's vectors are
// written only after the last chance to give up, and p must have at least one cell.
bool ClassRuns::add_stretches(const NnPatch& p, std::uint64_t* stretches) {
  const std::size_t n = p.cols.size();
  // Row above lo above hi, 16 bits each, so that sorting the plain numbers orders stretches by row
  // and then by first column, as long as coordinates are not negative.
  auto key = [](int row, int lo, int hi) {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(row)) << 32) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(lo)) << 16) |
           static_cast<std::uint16_t>(hi);
  };
  std::size_t count = 0;
  int row = p.rows[0], lo = p.cols[0], hi = lo, last = lo, dir = 0;
  for (std::size_t c = 1; c < n; ++c) {
    const int x = p.cols[c];
    const int step = x - last;
    // With dir still 0 the first step may go either way. A turn back opens a new stretch: columns
    // 5, 6, 7, 6 give 5 to 7 and 6 to 6, which the joining below makes one again.
    if (p.rows[c] == row && (step == 1 || step == -1) && step != -dir) {
      dir = step;
      last = x;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
      continue;
    }
    // The test after this also bounds the buffer's use. If every cell opens a stretch, it gives up
    // at c = 10, where 80 > 74.
    stretches[count++] = key(row, lo, hi);
    // Stretches of fewer than 8 cells on average: the cells are sorted.
    if (8 * count > c + kStretchCells) return false;
    row = p.rows[c];
    lo = hi = last = x;
    dir = 0;
  }
  stretches[count++] = key(row, lo, hi);
  std::sort(stretches, stretches + count);
  const std::size_t from = y.size();
  for (std::size_t k = 0; k < count; ++k) {
    const auto cy = static_cast<std::int16_t>(stretches[k] >> 32);
    const auto a = static_cast<std::int16_t>(stretches[k] >> 16);
    const auto b = static_cast<std::int16_t>(stretches[k]);
    // Joins stretches that overlap or lie side by side, even when the list reached them at
    // different times. The later one may end inside the earlier, hence the max.
    if (y.size() > from && y.back() == cy && a <= x1.back() + 1) {
      x1.back() = std::max(x1.back(), b);
    } else {
      x0.push_back(a);
      x1.push_back(b);
      y.push_back(cy);
    }
  }
  return true;
}

// Needs a non-empty range sorted by row. Rows 5, 5, 6, 8 from run 0 on give 0, 2, 3, 3, 4: a row
// without runs starts where the next one does, and the last entry equals to.
std::int32_t ClassRuns::index_rows(std::size_t from, std::size_t to) {
  const auto base = static_cast<std::int32_t>(row_first.size());
  const int t = y[from], h = y[to - 1] - t + 1;
  std::size_t r = from;
  for (int k = 0; k <= h; ++k) {
    while (r < to && y[r] < t + k) ++r;
    row_first.push_back(static_cast<std::int32_t>(r));
  }
  return base;
}

const std::uint32_t* ClassRuns::sort_cells(const NnPatch& p, std::uint32_t* keys,
                                           std::uint32_t* spare, std::int32_t* count) {
  const std::size_t n = p.cols.size();
  bool ordered = true;
  std::uint32_t lo_y = 0xFFFF, hi_y = 0;
  for (std::size_t c = 0; c < n; ++c) {
    const std::uint32_t cy = static_cast<std::uint16_t>(p.rows[c]);
    keys[c] = (cy << 16) | static_cast<std::uint16_t>(p.cols[c]);
    lo_y = std::min(lo_y, cy);
    hi_y = std::max(hi_y, cy);
    if (c > 0 && keys[c] < keys[c - 1]) ordered = false;
  }
  if (ordered) return keys;
  auto insertion_sort = [](std::uint32_t* k0, std::uint32_t* k1) {
    for (std::uint32_t* c = k0 + 1; c < k1; ++c) {
      const std::uint32_t k = *c;
      std::uint32_t* at = c;
      for (; at > k0 && at[-1] > k; --at) *at = at[-1];
      *at = k;
    }
  };
  // Any other list than a patch's edge cells is sorted as a whole.
  if (n <= 16 || hi_y - lo_y >= n) {
    // This branch also takes lists whose rows span more than n values, for which count would have
    // no room.
    if (n <= 16)
      insertion_sort(keys, keys + n);
    else
      std::sort(keys, keys + n);
    return keys;
  }
  const std::size_t span = hi_y - lo_y + 1;
  std::fill(count, count + span + 1, 0);
  // Counts go one slot up, so that the sums below leave each row's start in count[v]. Rows of 2
  // and 1 cells give 0, 2, 1, then 0, 2, 3; placing the cells moves each start on to its row's
  // end.
  for (std::size_t c = 0; c < n; ++c) ++count[(keys[c] >> 16) - lo_y + 1];
  for (std::size_t v = 1; v <= span; ++v) count[v] += count[v - 1];
  for (std::size_t c = 0; c < n; ++c) {
    const std::uint32_t k = keys[c];
    spare[count[(k >> 16) - lo_y]++] = k;
  }
  // count[v] now ends row lo_y + v.
  std::size_t begin = 0;
  for (std::size_t v = 0; v < span; ++v) {
    const auto end = static_cast<std::size_t>(count[v]);
    if (end - begin <= 32)
      insertion_sort(spare + begin, spare + end);
    else
      std::sort(spare + begin, spare + end);
    begin = end;
  }
  return spare;
}

EdgeIndex::EdgeIndex(const ClassRuns& runs) {
  const std::size_t nruns = runs.y.size();
  // Without runs the pieces and levels stay empty, which the searches test before they touch a
  // bucket or node.
  if (nruns == 0) return;
  int min_x = 32767, min_y = 32767, max_x = 0, max_y = 0;
  for (std::size_t r = 0; r < nruns; ++r) {
    min_x = std::min<int>(min_x, runs.x0[r]);
    max_x = std::max<int>(max_x, runs.x1[r]);
    min_y = std::min<int>(min_y, runs.y[r]);
    max_y = std::max<int>(max_y, runs.y[r]);
  }
  // Buckets of about eight runs each over the runs' extent: smaller ones
  // make the gathers around a patch read more buckets of few pieces.
  const double extent = (max_x - min_x + 1.0) * (max_y - min_y + 1.0);
  // The cells that hold eight runs on average. For 2000 runs over 1000 x 1000 cells this is 4000,
  // and the loop stops at shift 6, the first whose square, 4096, is not below 2000.
  const double wanted = 8.0 * extent / static_cast<double>(nruns);
  shift_ = 1;
  while (shift_ < 14 && double(1 << shift_) * double(1 << shift_) < 0.5 * wanted) ++shift_;

  bx0_ = min_x >> shift_;
  by0_ = min_y >> shift_;
  nbx_ = (max_x >> shift_) - bx0_ + 1;
  nby_ = (max_y >> shift_) - by0_ + 1;
  buckets_.assign(static_cast<std::size_t>(nbx_) * static_cast<std::size_t>(nby_), Bucket{});

  // Pieces: runs cut where they cross into the next bucket. A first pass
  // counts each bucket's pieces, the buckets are laid out in Z order (an
  // aligned square of them is a stretch of it), and a second pass puts
  // each piece into its bucket's stretch, in the runs' order.
  std::size_t npieces = 0;
  // During this pass end serves as a plain counter; lay_out turns it into a position.
  for_each_piece(runs, [&](std::size_t b, const Candidate&) {
    ++buckets_[b].end;
    ++npieces;
  });
  // Z order needs a square with a power of two as its side; lay_out skips the parts outside the
  // grid.
  int side = 1;
  while (side < nbx_ || side < nby_) side *= 2;
  std::int32_t offset = 0;
  lay_out(0, 0, side, offset);
  entries_.resize(npieces);
  for_each_piece(runs, [&](std::size_t b, const Candidate& c) {
    Bucket& bucket = buckets_[b];
    // The first piece sets the label, and another patch's piece makes it kMixed for good, since no
    // patch has that number. This reads end == begin as still empty, so it must come before end
    // moves on.
    if (bucket.end == bucket.begin)
      bucket.label = c.label;
    else if (bucket.label != c.label)
      bucket.label = kMixed;
    entries_[static_cast<std::size_t>(bucket.end++)] = c;
  });
  build_levels();
}

// Visits the four quarters in a fixed order, handing out offsets as it goes. A grid of 3 by 2
// buckets, with side 4, is laid out as (0,0), (1,0), (0,1), (1,1), (2,0), (2,1) in column, row.
void EdgeIndex::lay_out(int c, int r, int side, std::int32_t& offset) {
  if (c >= nbx_ || r >= nby_) return;
  if (side == 1) {
    Bucket& b = buckets_[static_cast<std::size_t>(r) * static_cast<std::size_t>(nbx_) +
                         static_cast<std::size_t>(c)];
    // The count must be read before end is overwritten with the offset.
    const std::int32_t n = b.end;
    b.begin = b.end = offset;
    offset += n;
    return;
  }
  const int half = side / 2;
  lay_out(c, r, half, offset);
  lay_out(c + half, r, half, offset);
  lay_out(c, r + half, half, offset);
  lay_out(c + half, r + half, half, offset);
}

// Needs the pieces in their final places, at least one of them. Each level halves the one below,
// rounding up: 20 pieces make 3 leaves, then 2 nodes, then the root. A leaf may span several
// buckets, as it goes by position alone.
void EdgeIndex::build_levels() {
  const std::size_t n = entries_.size();
  std::vector<Node> leaves((n + kLeafSize - 1) / kLeafSize);
  for (std::size_t l = 0; l < leaves.size(); ++l) {
    const std::size_t from = l * kLeafSize;
    const std::size_t to = std::min(from + kLeafSize, n);
    Node node = entry_box(entries_[from]);
    for (std::size_t i = from + 1; i < to; ++i) {
      const Candidate& e = entries_[i];
      node.x0 = std::min(node.x0, e.x0);
      node.x1 = std::max(node.x1, e.x1);
      node.y0 = std::min(node.y0, e.y);
      node.y1 = std::max(node.y1, e.y);
      if (e.label != node.label) node.label = kMixed;
    }
    leaves[l] = node;
  }
  levels_.push_back(std::move(leaves));
  while (levels_.back().size() > 1) {
    const std::vector<Node>& below = levels_.back();
    std::vector<Node> up((below.size() + 1) / 2);
    for (std::size_t k = 0; k < up.size(); ++k) {
      Node node = below[2 * k];
      // An odd last node has no partner and is carried up unchanged.
      if (2 * k + 1 < below.size()) {
        const Node& o = below[2 * k + 1];
        node.x0 = std::min(node.x0, o.x0);
        node.x1 = std::max(node.x1, o.x1);
        node.y0 = std::min(node.y0, o.y0);
        node.y1 = std::max(node.y1, o.y1);
        if (o.label != node.label) node.label = kMixed;
      }
      up[k] = node;
    }
    // Pushed only once below has been read to its end, since growing levels_ can invalidate that
    // reference.
    levels_.push_back(std::move(up));
  }
}

}  // namespace zelmora::nn
