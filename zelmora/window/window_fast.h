// The quick pass of the index surfaces for the figures made of counts: class
// cells, sides and patches of each window. Class counts slide along a row of
// windows (a step adds and removes a column of cells), side counts come from
// per-row prefix sums (the cost of a window grows with r, not r^2), patches
// are counted by one labelling of the window.
//
// The figures are those of the run's stages to the bit. Areas are sums of
// per-patch doubles in the run, so the pass bounds their rounding and takes
// a figure only where every value inside the bound rounds to the same
// float; a window where that fails, or whose background the verification
// would reclassify, is measured by the run's stages instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zelmora/support/executor.h"
#include "zelmora/window/window_landscape.h"
#include "zelmora/window/window_patches.h"
#include "zelmora/window/window_surfaces.h"

namespace zelmora {

// An allocator whose elements are left unset by resize: large prefix arrays
// that the rows fill on several threads, each touching its own pages first.
template <typename T>
struct RowsFill : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = RowsFill<U>;
  };
  RowsFill() = default;
  template <typename U>
  RowsFill(const RowsFill<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// True for the columns of kLandColumns the quick pass computes.
bool quick_column(int column);
// True for the class-row figures (class_column_names) it computes.
bool quick_class_column(const char* name);

class QuickSurfaces {
 public:
  // The class rows' sums spread over up to lanes of the executor's threads.
  QuickSurfaces(const WindowSource& source, const SurfacePlan& plan,
                const Executor& executor = Executor(1), int lanes = 1);

  // False when the plan holds a column the pass does not compute, or the
  // edge length of a window is not an exact sum in 32 bits.
  bool usable() const { return usable_; }

  // Fills surface row i; windows the pass cannot settle go to fallback.
  // Returns the number of windows that went there. whole, when given, holds
  // the values of a window that covers the whole raster (plan order).
  int row(int i, WindowLandscape& fallback, Surfaces& s,
          const std::vector<float>* whole = nullptr) const;

 private:
  struct Sides {
    std::uint16_t faces = 0;
    std::uint16_t inner = 0;     // class-to-class edge sides (edge_len += 1)
    std::uint16_t weighted = 0;  // background and boundary edge sides (+= bound_wght)
    std::uint16_t like = 0;      // class cells facing their class, counted from both
  };
  std::size_t at(int row, int j) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>(j);
  }
  struct Run {
    std::int16_t start, end;  // columns
    Cell code;
  };
  struct PatchScratch {
    std::vector<Run> runs;
    std::vector<std::int32_t> parent;
    std::vector<std::int32_t> first;  // per window row, its first run
    std::vector<std::int32_t> size;   // cells per set
    std::int32_t largest = 0;         // cells of the largest patch
    std::int64_t cells_sq = 0;        // sum of the patches' cells squared
    // With form: per run its like sides, then per patch; the patches' sides
    // and sum of sides times the root of cells, in the class loop's order.
    bool form = false;
    std::vector<std::int64_t> like, set_like;
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> seen;
    std::int64_t sides = 0;
    double sides_root_cells = 0.0;
    // Without form, on a square window: the patches sliding along the row
    // of windows, per class counted (-1 for every class) and the row they
    // were started for.
    struct Sliding {
      int only, row;
      SlidingPatches patches;
    };
    std::vector<Sliding> sliding;
  };
  // Fills enclosed_.
  void mark_enclosed();

  // A row of windows as it slides along the raster row, and the sides of
  // one window of it.
  struct RowState;
  struct WindowSides;
  // A cell's bin: its class's, then interior and exterior background; -1
  // for none.
  [[gnu::always_inline]] int bin_of(Cell v) const;
  // The columns of raster row yy in the window of the row's centre row at
  // column x.
  [[gnu::always_inline]] void window_range(const RowState& rs, int yy, int x, int& lo,
                                           int& hi) const;
  // Adds (by 1) or takes out (by -1) the cells [xa, xb] of row yy from the
  // row's bins.
  [[gnu::always_inline]] void slide_bins(RowState& rs, int yy, int xa, int xb, int by) const;
  // The same for column x of every window row.
  [[gnu::always_inline]] void slide_column(RowState& rs, int x, int by) const;
  // Moves the row's window from column prev_x (-1: none yet) to x.
  void slide_window(RowState& rs, int x, int prev_x) const;
  // The same for the classes' like sides.
  void slide_class_like(RowState& rs, int prev_x) const;
  WindowSides window_sides(const RowState& rs) const;
  // The diversity sums over the window's class shares; false when a share
  // is not settled. terms bounds the roundings of a class's area (its cells,
  // or the window's patches).
  bool diversity(const RowState& rs, long double ta_lo, long double ta_hi, std::int64_t terms,
                 double& h, double& sq) const;
  // The interspersion sum of the window, inner its class-to-class sides.
  double interspersion(RowState& rs, std::int64_t inner) const;
  float contagion(RowState& rs, std::int64_t cells) const;
  // The landscape's aggregation index of the window.
  std::optional<double> landscape_ai(const RowState& rs) const;
  // The patches of the window around (row, col); of class only alone when
  // it is 0 or above.
  int patches(int row, int col, PatchScratch& scratch, int only = -1) const;

  // Per --window-class class K, row prefix sums of the sides between two
  // cells that its class row counts: K cells facing each other (twice: the
  // like sides count a side from both cells), and the sides its edge length adds 1 or bound_wght
  // for (from its cells and from its border cells -K); and of its cells, for the window's outline.
  struct ClassSides {
    std::uint16_t like;
    std::uint16_t inner;
    std::uint16_t weighted;
  };
  struct ClassPlan {
    int code = 0;
    int bin = -1;  // its bin in dense_, -1 when the raster holds no K cell
    // Left unset when made: the rows fill them on their threads.
    std::vector<ClassSides, RowsFill<ClassSides>> east, south;
    std::vector<std::uint16_t, RowsFill<std::uint16_t>> cells;
  };
  // Fills c's sums; each_row calls its function for every raster row.
  void plan_class(ClassPlan& c,
                  const std::function<void(const std::function<void(int)>&)>& each_row) const;
  // Fills the class columns of class c at out_at; false when a figure is
  // not settled.
  bool class_figures(const ClassPlan& c, std::size_t first, int y, int x, const int* lo,
                     const int* hi, int y0, int y1, std::int64_t cells, PatchScratch& scratch,
                     Surfaces& s, std::size_t out_at) const;
  std::vector<ClassPlan> classes_;
  // Without landscape figures the class bins do not slide: per row, prefix
  // counts of class cells and of either background.
  bool slide_ = true;
  struct Kinds {
    std::uint16_t cls, interior, exterior;
  };
  std::vector<Kinds, RowsFill<Kinds>> kinds_;
  std::vector<int> class_kind_;  // per planned class column, its figure
  bool class_patches_ = false;
  bool class_form_ = false;  // COHESION of a class: its patches' sides
  bool land_form_ = false;   // the landscape's COHESION

  const WindowSource& source_;
  const SurfacePlan& plan_;
  bool usable_ = false;
  bool need_patches_ = false;
  bool sliding_patches_ = false;  // square windows not too large for SlidingPatches
  std::vector<std::int16_t> column_run_ends_;
  bool need_pairs_ = false;
  bool need_edge_pairs_ = false;
  bool need_class_like_ = false;  // the landscape's AI: each class's like sides
  bool need_sides_ = false;       // the landscape's side counts (TE, ED, LSI, PLADJ, IJI)
  bool need_diversity_ = false;   // the class shares' sums (SHDI, SIDI, ...)
  int stride_ = 0;
  // With square windows: sums over the rows above and the columns to the
  // left, of the sides east of cells, south of cells, and of cells that take
  // part. They wrap at 16 bits: a window's count (at most 2 a cell) is below
  // that, so the differences wrap back to it.
  struct SideSums {
    std::uint16_t faces = 0, inner = 0, weighted = 0, like = 0;
    void add(const Sides& s) {
      faces += s.faces;
      inner += s.inner;
      weighted += s.weighted;
      like += s.like;
    }
    SideSums plus(const SideSums& o) const {
      return {static_cast<std::uint16_t>(faces + o.faces),
              static_cast<std::uint16_t>(inner + o.inner),
              static_cast<std::uint16_t>(weighted + o.weighted),
              static_cast<std::uint16_t>(like + o.like)};
    }
  };
  bool square_sums_ = false;
  bool need_codes_ = false;  // the count of class and border codes (IJI, CONTAG)
  struct CellBins {
    std::int16_t bin, code;  // -1 for none
  };
  std::vector<CellBins> cell_bins_;  // by a cell's code as 16 bits
  std::vector<float> class_areas_;
  std::vector<SideSums> sum_east_, sum_south_;
  std::vector<std::uint16_t> sum_taking_;
  std::vector<Sides> east_;   // per row: prefix sums of the sides east of cells
  std::vector<Sides> south_;  // per row: prefix sums of the sides south of cells
  std::vector<std::uint16_t> taking_;
  std::vector<std::int16_t> run_end_;  // per cell: the last column of its run of one code  // per
                                       // row: prefix counts of cells that take part
  std::vector<int> dense_;             // class code -> bin, -1 for none
  int bins_ = 0;
  std::vector<int> code_bin_;  // class or border code -> bin, -1 for none
  int code_bins_ = 0;
  // Per window centre: the window may hold a whole patch of exterior
  // background that touches neither the raster's edge nor the cells around
  // the window, which the background verification of its masked copy could
  // make interior. Empty when the raster holds no such patch anywhere.
  std::vector<std::uint8_t> enclosed_;
};

}  // namespace zelmora
