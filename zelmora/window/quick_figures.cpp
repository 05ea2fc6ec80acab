/*
 * Turns the counts of one window into its landscape and class-row figures, each a 32-bit float.
 * Callers look a function up by column or kind and call it on a window's counts; the functions
 * share no state. Where an area is known only between two bounds, both ends of the figure go
 * through settled, and a false return makes QuickSurfaces measure that window with its fallback. A
 * figure that has no value is still a settled answer: it writes kSurfaceNodata and returns true.
 */
#include "zelmora/window/quick_figures.h"

#include <cmath>
#include <string>

#include "zelmora/reports/report_rows.h"
#include "zelmora/window/surface_tiff.h"

namespace zelmora::quick {
namespace {

bool land_ta(const WindowCounts& w, float& v) {
  v = w.ta_f;
  return true;
}

bool land_np(const WindowCounts& w, float& v) {
  v = static_cast<float>(w.np);
  return true;
}

bool land_lpi(const WindowCounts& w, float& v) {
  // The largest patch area as the patch pass rounds it.
  const auto largest = static_cast<float>(static_cast<double>(
      static_cast<long double>(w.largest) * w.cs * w.cs * static_cast<long double>(0.0001)));
  // Dividing by the upper area bound gives the lower end, and by the lower bound the upper end.
  // roundings(2) widens both for the division and the multiplication done in double.
  return settled(largest / w.ta_hi * 100 * (1 - roundings(2)),
                 largest / w.ta_lo * 100 * (1 + roundings(2)), v);
}

bool land_pd(const WindowCounts& w, float& v) {
  // Dividing by a hundredth of the area gives patches per 100 hectares: 6 patches in 50 ha make 6
  // / 0.5 = 12.
  return settled(w.np / (0.01L * w.ta_hi) * (1 - roundings(2)),
                 w.np / (0.01L * w.ta_lo) * (1 + roundings(2)), v);
}

bool land_mps(const WindowCounts& w, float& v) {
  // A count of zero is left unsettled, before anything is divided by it.
  return w.np > 0 &&
         settled(w.ta_lo / w.np * (1 - roundings(1)), w.ta_hi / w.np * (1 + roundings(1)), v);
}

bool land_te(const WindowCounts& w, float& v) {
  v = w.te;
  return true;
}

bool land_ed(const WindowCounts& w, float& v) {
  return settled(w.te / w.ta_hi * (1 - roundings(1)), w.te / w.ta_lo * (1 + roundings(1)), v);
}

bool land_lsi(const WindowCounts& w, float& v) {
  // Compares the sides with those of a solid square of as many cells: a 3 x 3 block has 12 sides,
  // and 0.25 * 12 / 3 = 1.
  v = static_cast<float>(0.25 * (w.faces_m / w.cs) / std::sqrt(static_cast<double>(w.cells)));
  return true;
}

bool land_shdi(const WindowCounts& w, float& v) {
  // h sums p ln p over shares up to 1, hence the sign; when it is 0 this gives -0, which
  // QuickSurfaces::row stores as 0.
  v = static_cast<float>(-w.h);
  return true;
}

bool land_sidi(const WindowCounts& w, float& v) {
  v = static_cast<float>(1 - w.sq);
  return true;
}

bool land_msidi(const WindowCounts& w, float& v) {
  v = static_cast<float>(w.sq > 0 ? -std::log(w.sq) : 0.0);
  return true;
}

bool land_pr(const WindowCounts& w, float& v) {
  v = static_cast<float>(w.nc);
  return true;
}

bool land_prd(const WindowCounts& w, float& v) {
  return settled(w.nc / (0.01L * w.ta_hi) * (1 - roundings(2)),
                 w.nc / (0.01L * w.ta_lo) * (1 + roundings(2)), v);
}

bool land_rpr(const WindowCounts& w, float& v) {
  // Without a given, nonzero class maximum there is nothing to divide by. With one, 3 classes of 4
  // give 75.
  if (!w.max_classes_given || w.max_classes == 0)
    v = kSurfaceNodata;
  else
    v = static_cast<float>(static_cast<float>(w.nc) / w.max_classes * 100.0);
  return true;
}

bool land_shei(const WindowCounts& w, float& v) {
  // ln 1 is 0, so a single class is answered before the division. Two equal classes have h =
  // -0.693 and give 0.693 / ln 2 = 1.
  v = w.nc <= 1 ? 0.0f : static_cast<float>(-w.h / std::log(static_cast<double>(w.nc)));
  return true;
}

bool land_siei(const WindowCounts& w, float& v) {
  // Rounded to 32 bits before the division, unlike msidi in land_msiei, which stays in double;
  // moving the rounding can change the last digit.
  const float sidi = static_cast<float>(1 - w.sq);
  v = w.nc <= 1 ? 0.0f : static_cast<float>(sidi / (1 - 1.0 / w.nc));
  return true;
}

bool land_msiei(const WindowCounts& w, float& v) {
  const double msidi = w.sq > 0 ? -std::log(w.sq) : 0.0;
  v = w.nc <= 1 ? 0.0f : static_cast<float>(msidi / -std::log(1.0 / w.nc));
  return true;
}

bool land_iji(const WindowCounts& w, float& v) {
  // codes * (codes - 1) / 2 is the number of code pairs. Two codes make one pair, whose logarithm
  // is 0, so the figure starts at three codes; QuickSurfaces::row computes jsum from three codes
  // on too.
  v = w.codes <= 2 ? kSurfaceNodata
                   : static_cast<float>(-w.jsum / std::log(w.codes * (w.codes - 1) * 0.5) * 100);
  return true;
}

bool land_contag(const WindowCounts& w, float& v) {
  // With one code or none QuickSurfaces::row leaves contag uncomputed, so its initial 0 must not
  // be written as a figure.
  v = w.codes <= 1 ? kSurfaceNodata : static_cast<float>(f32(w.contag * 100.0));
  return true;
}

bool land_pladj(const WindowCounts& w, float& v) {
  const std::optional<double> value = pladj(w.like, w.cells);
  v = value ? static_cast<float>(*value) : kSurfaceNodata;
  return true;
}

bool land_ai(const WindowCounts& w, float& v) {
  v = w.land_ai ? static_cast<float>(*w.land_ai) : kSurfaceNodata;
  return true;
}

bool land_cohesion(const WindowCounts& w, float& v) {
  // The two sums over patches are filled only when the patch pass runs with form set, which
  // QuickSurfaces does when this column is planned.
  const std::optional<double> value = cohesion(w.land_sides, w.land_sides_root_cells, w.cells);
  v = value ? static_cast<float>(*value) : kSurfaceNodata;
  return true;
}

bool land_mesh(const WindowCounts& w, float& v) {
  const std::optional<double> value = subdivision(w.land_cells_sq, w.cells, w.cs).mesh;
  v = value ? static_cast<float>(*value) : kSurfaceNodata;
  return true;
}

bool land_division(const WindowCounts& w, float& v) {
  const std::optional<double> value = subdivision(w.land_cells_sq, w.cells, w.cs).division;
  v = value ? static_cast<float>(*value) : kSurfaceNodata;
  return true;
}

bool land_split(const WindowCounts& w, float& v) {
  const std::optional<double> value = subdivision(w.land_cells_sq, w.cells, w.cs).split;
  v = value ? static_cast<float>(*value) : kSurfaceNodata;
  return true;
}

float optional_value(std::optional<double> v) {
  return v ? static_cast<float>(*v) : kSurfaceNodata;
}

bool class_ca(const ClassCounts& w, float& v) { return settled(w.ca_lo, w.ca_hi, v); }

bool class_ta(const ClassCounts& w, float& v) {
  v = w.ta;
  return true;
}

bool class_pland(const ClassCounts& w, float& v) {
  return settled(w.ca_lo / w.ta * 100 * (1 - roundings(2)),
                 w.ca_hi / w.ta * 100 * (1 + roundings(2)), v);
}

bool class_lpi(const ClassCounts& w, float& v) {
  // The largest patch's area as the patch pass rounds it, to 32 bits.
  const auto largest = static_cast<float>(static_cast<double>(
      static_cast<long double>(w.largest) * w.cs * w.cs * static_cast<long double>(0.0001)));
  // ta is one rounded float here, not a pair of bounds, so the value is formed directly and not
  // settled as in land_lpi.
  v = f32(largest / w.ta * 100.0);
  return true;
}

bool class_np(const ClassCounts& w, float& v) {
  v = static_cast<float>(w.np);
  return true;
}

bool class_pd(const ClassCounts& w, float& v) {
  v = f32(static_cast<float>(w.np) / w.ta * 100.0);
  return true;
}

bool class_mps(const ClassCounts& w, float& v) {
  // np is at least 1 here: class_figures answers a class without cells before it calls a figure.
  return settled(w.ca_lo / w.np * (1 - roundings(1)), w.ca_hi / w.np * (1 + roundings(1)), v);
}

bool class_te(const ClassCounts& w, float& v) {
  v = w.edge_len * w.cs;
  return true;
}

bool class_ed(const ClassCounts& w, float& v) {
  v = w.edge_len * w.cs / w.ta;
  return true;
}

bool class_pladj(const ClassCounts& w, float& v) {
  v = optional_value(pladj(w.like, w.n));
  return true;
}

bool class_ai(const ClassCounts& w, float& v) {
  v = optional_value(aggregation_index(w.like, w.n));
  return true;
}

bool class_clumpy(const ClassCounts& w, float& v) {
  v = optional_value(clumpy(w.like, w.n, w.cells));
  return true;
}

bool class_cohesion(const ClassCounts& w, float& v) {
  v = optional_value(cohesion(w.sides, w.sides_root_cells, w.cells));
  return true;
}

bool class_mesh(const ClassCounts& w, float& v) {
  // cells is the window's count over all classes, not the class's own n, so the class's patches
  // are set against the whole window's class area.
  v = optional_value(subdivision(w.cells_sq, w.cells, w.cs).mesh);
  return true;
}

bool class_division(const ClassCounts& w, float& v) {
  v = optional_value(subdivision(w.cells_sq, w.cells, w.cs).division);
  return true;
}

bool class_split(const ClassCounts& w, float& v) {
  v = optional_value(subdivision(w.cells_sq, w.cells, w.cs).split);
  return true;
}

// Indexed by ClassKind, so the order must be the enum's: MESH is entry 12 and kMESH is 12. A new
// kind needs the same place in both, before kNoKind, which class_kind uses as the length.
const char* const kClassKindNames[] = {"CA",   "TA",       "%LAND", "LPI",     "NP", "PD",
                                       "MPS",  "TE",       "ED",    "PLADJ",   "AI", "CLUMPY",
                                       "MESH", "DIVISION", "SPLIT", "COHESION"};

}  // namespace

// The quick pass's figure of a landscape column; none for a column it does
// not compute.
LandFigure land_figure(int column) {
  switch (column) {
    case kTA:
      return land_ta;
    case kLPI:
      return land_lpi;
    case kNP:
      return land_np;
    case kPD:
      return land_pd;
    case kMPS:
      return land_mps;
    case kTE:
      return land_te;
    case kED:
      return land_ed;
    case kLSI:
      return land_lsi;
    case kSHDI:
      return land_shdi;
    case kSIDI:
      return land_sidi;
    case kMSIDI:
      return land_msidi;
    case kPR:
      return land_pr;
    case kPRD:
      return land_prd;
    case kRPR:
      return land_rpr;
    case kSHEI:
      return land_shei;
    case kSIEI:
      return land_siei;
    case kMSIEI:
      return land_msiei;
    case kIJI:
      return land_iji;
    case kCONTAG:
      return land_contag;
    case kLandPLADJ:
      return land_pladj;
    case kLandAI:
      return land_ai;
    case kLandCOHESION:
      return land_cohesion;
    case kLandMESH:
      return land_mesh;
    case kLandDIVISION:
      return land_division;
    case kLandSPLIT:
      return land_split;
    default:
      // quick_column reads the null as a column the pass can not do, and a plan that holds one is
      // not usable.
      return nullptr;
  }
}

int class_kind(const char* name) {
  for (int i = 0; i < kNoKind; ++i)
    if (std::string(name) == kClassKindNames[i]) return i;
  return kNoKind;
}

ClassFigure class_figure(int kind) {
  switch (kind) {
    case kCA:
      return class_ca;
    case kClassTA:
      return class_ta;
    case kPLAND:
      return class_pland;
    case kClassLPI:
      return class_lpi;
    case kClassNP:
      return class_np;
    case kClassPD:
      return class_pd;
    case kClassMPS:
      return class_mps;
    case kClassTE:
      return class_te;
    case kClassED:
      return class_ed;
    case kPLADJ:
      return class_pladj;
    case kAI:
      return class_ai;
    case kCLUMPY:
      return class_clumpy;
    case kCOHESION:
      return class_cohesion;
    case kMESH:
      return class_mesh;
    case kDIVISION:
      return class_division;
    case kSPLIT:
      return class_split;
    default:
      return nullptr;
  }
}

}  // namespace zelmora::quick
