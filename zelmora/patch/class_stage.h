// The class stage: every patch of one class found, numbered and measured,
// its border edges and its patches' nearest neighbours, as a function of
// what it reads (the landscape's codes, the parameters, the class tables,
// the pre-scan's lists) and what it owns (its scratch), returning the
// class's patch values. It takes no run record, so that many classes (or
// many landscapes) can be measured at once, each on a ClassRun of its own.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zelmora/grid/grid.h"
#include "zelmora/params/run_params.h"
#include "zelmora/patch/class_edges.h"
#include "zelmora/patch/patch_arrays.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

struct SpareThreads;

// The grids the class stage works on: the landscape's codes (read only),
// the marks beside them and the patch-ID grid (none without an ID image).
// Classes measured at once share them: a class marks and stamps only the
// cells of its own class and of its border code, and reads only those.
struct ClassGrid {
  const Cell* codes = nullptr;
  Mark* marks = nullptr;
  PatchId* ids = nullptr;
};

inline const Cell* codes_of(const ClassGrid& grid) { return grid.codes; }
inline Mark* marks_of(const ClassGrid& grid) { return grid.marks; }
inline PatchId* id_target(const ClassGrid& grid) { return grid.ids; }

// The running patch numbering of the class loop: the last ID given, the
// largest, and the patches of the class so far.
struct PatchNumbering {
  std::int32_t patch_id = 0;
  std::int32_t largest_id = 0;
  std::int32_t npatch = 0;
};

// Advances the running patch ID. IDs never repeat within a run: a landscape
// of more than 32,766 patches goes on with 32767, 32768, ..., and the ID
// image widens to hold them.
inline void advance_patch_id(PatchNumbering& n) {
  n.patch_id += 1;
  if (n.patch_id > n.largest_id) n.largest_id = n.patch_id;
}

// One class stage's record: what it reads, by reference, and what it owns.
// The stage prints nothing: a failure is a Fatal carrying its message.
struct ClassRun {
  ClassRun(const RunParams& params_, const ClassTables& tables_, const PrescanLists& lists_,
           ClassGrid grid_)
      : params(params_), tables(tables_), lists(lists_), grid(grid_) {}

  const RunParams& params;
  const ClassTables& tables;
  const PrescanLists& lists;
  ClassGrid grid;

  ClassScratch scratch;
  ClassEdges class_edges;  // the class's edge sums (and the search's edge cells)
  PatchValues values;      // the class's patch values
  PatchNumbering numbering;
  // Threads the class loop leaves spare, which a large class may borrow to
  // be measured in parts; none without.
  SpareThreads* spare = nullptr;
};

// Sizes run's patch values for n patches: those the run keeps (as in like,
// where a value not kept is empty).
void size_patch_values(PatchValues& values, const PatchValues& like, std::size_t n);
// The same for the values a run with params keeps.
void size_patch_values(PatchValues& values, const RunParams& params, std::size_t n);
// Those of them that measuring fills, without the neighbour distances and
// proximities that the search fills (a large class's parts).
void size_measured_values(PatchValues& values, const RunParams& params, std::size_t n);

// Finds, numbers and measures every patch of class k, from the numbering as
// it stands: the part of a class's turn before its border edges and its
// neighbour search. Its patch values, sums and edge row are left in run
// (the values sized for the class's patches where they do not hold them).
void scan_class(ClassRun& run, int k);

// The whole class stage of class k: scan_class, its border edges (with
// has_border) and its patches' nearest neighbours (with nn_on).
void class_stage(ClassRun& run, int k);

}  // namespace zelmora
