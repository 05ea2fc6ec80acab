// The landscape figures of the quick window pass, one function per figure,
// from the counts of a window; and the rounding bounds they settle by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zelmora/indices/land_columns.h"
#include "zelmora/indices/pattern_formulas.h"

namespace zelmora::quick {

// The landscape columns the quick pass computes, by their positions.
inline constexpr int kTA = land_column("TA");
inline constexpr int kLPI = land_column("LPI");
inline constexpr int kNP = land_column("NP");
inline constexpr int kPD = land_column("PD");
inline constexpr int kMPS = land_column("MPS");
inline constexpr int kTE = land_column("TE");
inline constexpr int kED = land_column("ED");
inline constexpr int kLSI = land_column("LSI");
inline constexpr int kSHDI = land_column("SHDI");
inline constexpr int kSIDI = land_column("SIDI");
inline constexpr int kMSIDI = land_column("MSIDI");
inline constexpr int kPR = land_column("PR");
inline constexpr int kPRD = land_column("PRD");
inline constexpr int kRPR = land_column("RPR");
inline constexpr int kSHEI = land_column("SHEI");
inline constexpr int kSIEI = land_column("SIEI");
inline constexpr int kMSIEI = land_column("MSIEI");
inline constexpr int kIJI = land_column("IJI");
inline constexpr int kCONTAG = land_column("CONTAG");
inline constexpr int kLandPLADJ = land_column("PLADJ");
inline constexpr int kLandAI = land_column("AI");
inline constexpr int kLandCOHESION = land_column("COHESION");
inline constexpr int kLandMESH = land_column("MESH");
inline constexpr int kLandDIVISION = land_column("DIVISION");
inline constexpr int kLandSPLIT = land_column("SPLIT");

// The float every real in [lo, hi] rounds to, through a double as the stages
// round; false when the interval holds a rounding boundary.
inline bool settled(long double lo, long double hi, float& out) {
  constexpr long double slack = 0x1p-58L;
  const auto a = static_cast<float>(static_cast<double>(lo * (1 - slack)));
  const auto b = static_cast<float>(static_cast<double>(hi * (1 + slack)));
  if (a != b) return false;
  out = a;
  return true;
}

// MESH, DIVISION and SPLIT of patches whose cells' squares sum to cells_sq in
// a landscape of cells class cells, as the pattern figures form them.
struct Subdivision {
  std::optional<double> mesh, division, split;
};
inline Subdivision subdivision(std::int64_t cells_sq, std::int64_t cells, float cellsize) {
  const auto cs = static_cast<double>(cellsize);
  const double cell_area = cs * cs;
  const double squares = static_cast<double>(cells_sq) * (cell_area * cell_area);
  const double total = static_cast<double>(cells) * cell_area;
  return {effective_mesh(squares, total), division(squares, total),
          splitting_index(squares, total)};
}

// Rounding of k operations in double, as a relative bound.
inline long double roundings(int k) { return k * 0x1p-53L; }

// A class count as an area in hectares, exactly.
inline long double cell_ha(std::int64_t n, float cs) {
  return static_cast<long double>(n) * cs * cs * static_cast<long double>(0.0001);
}

// What the landscape figures of one window are made of.
struct WindowCounts {
  std::int64_t cells = 0;  // class cells
  float cs = 0;            // cell size
  // The bounds of the total area as the run sums it, and the float it
  // rounds to.
  long double ta_lo = 0, ta_hi = 0;
  float ta_f = 0;
  std::int32_t np = 0;       // patches
  std::int32_t largest = 0;  // cells of the largest patch
  float te = 0;              // total edge (m)
  float faces_m = 0;         // every side of the class cells (m)
  std::int64_t like = 0;     // like sides, counted from both cells
  double h = 0, sq = 0;      // sums of p ln p and p^2 over the class shares
  std::int32_t nc = 0;       // classes
  int codes = 0;             // class and border codes
  double jsum = 0;           // interspersion sum
  float contag = 0;
  std::optional<double> land_ai;
  std::int64_t land_sides = 0;
  double land_sides_root_cells = 0;
  std::int64_t land_cells_sq = 0;
  bool max_classes_given = false;
  std::int16_t max_classes = 0;
};

// One landscape figure of a window into v; false when it is not settled.
using LandFigure = bool (*)(const WindowCounts& w, float& v);

// The quick pass's figure of a landscape column; none for a column it does
// not compute.
LandFigure land_figure(int column);

// The class-row figures of the quick pass.
enum ClassKind {
  kCA,
  kClassTA,
  kPLAND,
  kClassLPI,
  kClassNP,
  kClassPD,
  kClassMPS,
  kClassTE,
  kClassED,
  kPLADJ,
  kAI,
  kCLUMPY,
  kMESH,
  kDIVISION,
  kSPLIT,
  kCOHESION,
  kNoKind
};

// The kind of the class-row column named name; kNoKind for one the pass
// does not compute.
int class_kind(const char* name);

// What the class-row figures of one class in one window are made of.
struct ClassCounts {
  std::int64_t cells = 0;  // the window's class cells
  std::int32_t n = 0;      // the class's cells
  float cs = 0;            // cell size
  float ta = 0;            // the window's area as the class stage rounds it
  // The bounds of the class's area as a sum of patch areas in double.
  long double ca_lo = 0, ca_hi = 0;
  std::int32_t np = 0;       // the class's patches
  std::int32_t largest = 0;  // cells of its largest patch
  float edge_len = 0;        // its edge length in sides (weighted)
  std::int64_t like = 0;     // its like sides, counted from both cells
  std::int64_t sides = 0;    // its patches' sides
  double sides_root_cells = 0;
  std::int64_t cells_sq = 0;  // sum of its patches' cells squared
};

// One class-row figure into v; false when it is not settled.
using ClassFigure = bool (*)(const ClassCounts& w, float& v);

// The quick pass's figure of a class-row kind; none for kNoKind.
ClassFigure class_figure(int kind);

}  // namespace zelmora::quick
