/*
 * Turns the per-patch values of one class into the figures of its report row, and adds them to the
 * running sums of the landscape on the way. class_figures is the entry: it gathers the class sums,
 * folds them into the LandAccum and, when rows are wanted, derives the printed figures from them.
 * The LandAccum and LandTables are carried from class to class, so a class must pass through once,
 * and the calls must not overlap.
 */
#include "zelmora/indices/class_statistics.h"

#include <cmath>
#include <new>

#include "common/allocate.h"
#include "zelmora/indices/interspersion.h"
#include "zelmora/indices/pattern_figures.h"
#include "zelmora/reports/report_rows.h"

namespace zelmora {

namespace {

// The square root of a variance, 0 when rounding leaves it at or below 0.
double deviation(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

}  // namespace

// The squared cell size gives square metres, and 0.0001 turns them into hectares: 10000 cells of
// 30 m give 10000 * 30 * 30 * 0.0001 = 900 ha. The count goes through float, so counts above 2^24
// may be rounded.
float landscape_area_ha(std::int64_t landscape_cells, float cellsize) {
  const float cs = cellsize;
  return static_cast<float>(static_cast<float>(landscape_cells) * cs * cs * 0.0001);
}

// These stand in the same order as the rows built in class_rows, so that entry i of both is the
// same figure; change the two together.
const std::array<const char*, kClassFigures> kClassColumns = {
    "CA",     "TA",     "%LAND", "LPI",  "NP",     "PD",   "MPS",   "PSSD",  "PSCV", "TE",
    "ED",     "CWED",   "TECI",  "MECI", "AWMECI", "LSI",  "MSI",   "AWMSI", "DLFD", "MPFD",
    "AWMPFD", "C%LAND", "TCA",   "NCA",  "CAD",    "MCA1", "CASD1", "CACV1", "MCA2", "CASD2",
    "CACV2",  "TCAI",   "MCAI",  "MNN",  "NNSD",   "NNCV", "MPI",   "IJI"};

// Least-squares line y = a + b * x, with a and b returned as magnitudes because of the fabs calls.
// The points (0, 3) and (1, 5) give sx 1, sy 8, sxy 5 and sxx 1, so the denominator is 1, a is 8 -
// 5 = 3 and b is 10 - 8 = 2. Fewer than two points define no line, and the fit comes back as
// constructed.
LineFit fit_line(const double* x, const double* y, std::int32_t n) {
  LineFit fit;
  if (n <= 1) return fit;
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxy += x[i] * y[i];
    sxx += x[i] * x[i];
  }
  constexpr double kTolerance = 9e-8;
  const double denominator = std::fabs(n * sxx - sx * sx);
  // Magnitudes within the tolerance of each other give 0, as does a
  // denominator of exactly 0 (the line would be vertical).
  auto ratio = [&](double numerator) {
    if (std::fabs(numerator - denominator) < kTolerance || denominator == 0.0) return 0.0;
    return numerator / denominator;
  };
  fit.a = ratio(std::fabs(sy * sxx - sx * sxy));
  fit.b = ratio(std::fabs(n * sxy - sx * sy));
  return fit;
}

namespace {

// The class's sums over its patches, in patch order, and the inputs of its
// double-log fractal.
struct ClassSums {
  // Lies below any real area, so that the first patch replaces it.
  float largest = -9999.0f;
  double area_sq = 0;
  // The float sums are rounded after every patch, so another patch order or a wider type can
  // change the last digits of the figures.
  float shape_sum = 0, shape_aw = 0, fractal_sum = 0, fractal_aw = 0;
  double core_sum = 0, core_sq = 0;
  float core_ratio = 0;
  std::int32_t core_count = 0;
  double nn_sum = 0, nn_sq = 0;
  float prox_sum = 0;
  float contrast_ratio = 0, contrast_ratio_aw = 0, contrast_edge = 0;
  std::vector<double> log_perimeter, log_area;
  float interspersion = 0.0f;  // the class's interspersion sum
};

// Walks the class's n patches once: their sums, and beside them the
// landscape's area-weighted sums and the double-log points of the landscape,
// which take the patches in the same order. ca is the class area, ta the
// landscape's.
ClassSums gather_class_sums(const RunParams& par, const PatchValues& a, LandTables& t,
                            LandAccum& land, std::int32_t n, double ca, float ta) {
  // Expects n entries in the patch arrays, and areas and perimeters above 0, since both are
  // divisors or go into a logarithm below.
  ClassSums s;
  const auto count = static_cast<std::size_t>(n);
  if (!console::allocated([&] { s.log_perimeter.resize(count); })) {
    fail("\nERROR! class_statistics: Can not allocate space for x!");
  }
  if (!console::allocated([&] { s.log_area.resize(count); })) {
    fail("\nERROR! class_statistics: Can not allocate space for y!");
  }
  // The landscape's points of earlier classes stay in front and this class's n points go behind
  // them: with 40 points stored and 25 patches, both tables need 65 elements.
  if (t.xx.size() < static_cast<std::size_t>(land.xy_count + n)) {
    t.xx.resize(static_cast<std::size_t>(land.xy_count + n));
    t.yy.resize(static_cast<std::size_t>(land.xy_count + n));
  }
  for (std::int32_t p = 0; p < n; ++p) {
    const auto i = static_cast<std::size_t>(p);
    const double area = a.area[i];
    const float shape = a.shape[i];
    const float fractal = a.fractal[i];
    if (area > s.largest) s.largest = static_cast<float>(area);
    s.area_sq += area * area;
    s.shape_sum += shape;
    // Each patch weighs by its share of the class area. Areas of 30 and 10 ha with shapes 1.2 and
    // 2.0 give 1.2 * 30 / 40 + 2.0 * 10 / 40 = 1.4, where the plain mean is 1.6.
    s.shape_aw = static_cast<float>(s.shape_aw + shape * area / ca);
    s.fractal_sum += fractal;
    s.fractal_aw = static_cast<float>(s.fractal_aw + fractal * area / ca);
    s.core_sum += a.core_area[i];
    s.core_sq += a.core_area[i] * a.core_area[i];
    // The core share of each patch is summed here, so that the mean core area index gives small
    // and large patches the same weight; the total index divides the summed areas instead.
    s.core_ratio = static_cast<float>(s.core_ratio + a.core_area[i] / area);
    s.core_count += a.core_area_patches[i];
    if (par.nn_on) {
      const double d = a.near_neigh_dist[i];
      s.nn_sum += d;
      s.nn_sq += d * d;
      // A patch with distance 0 is left out of the landscape's count, while the class mean in
      // class_rows still divides by all n patches.
      if (d > 0) land.land_nn_count += 1;
    }
    if (par.prox_on) s.prox_sum += a.prox[i];
    if (par.use_weights) {
      // The contrast-weighted part of the patch's own perimeter: 60 out of 240 gives 0.25, shown
      // as 25 percent once class_rows has multiplied by 100.
      const float ratio = a.edge_contrast[i] / a.perimeter[i];
      s.contrast_ratio += ratio;
      s.contrast_ratio_aw = static_cast<float>(s.contrast_ratio_aw + ratio * area / ca);
      s.contrast_edge += a.edge_contrast[i];
    }
    // The same weighting against the landscape area ta. These sums run on over the classes, so
    // they are complete only after the last one.
    land.land_shape_aw = static_cast<float>(land.land_shape_aw + shape * area / ta);
    land.land_fractal_aw = static_cast<float>(land.land_fractal_aw + fractal * area / ta);
    s.log_perimeter[i] = std::log(static_cast<double>(a.perimeter[i]));
    s.log_area[i] = std::log(area);
    // xy_count is the next free element over all classes, whereas i starts again at 0 for each
    // class.
    t.xx[static_cast<std::size_t>(land.xy_count)] = s.log_perimeter[i];
    t.yy[static_cast<std::size_t>(land.xy_count)] = s.log_area[i];
    land.xy_count += 1;
    if (par.use_weights)
      land.land_eci_aw =
          static_cast<float>(land.land_eci_aw + area / ta * a.edge_contrast[i] / a.perimeter[i]);
  }
  return s;
}

// The interspersion sum of class k from its row of the edge matrix; 0 when
// the class has no row.
float class_interspersion(const ClassContext& c, const ClassEdges& edges, int k) {
  const int msize = c.tables.side();
  const int slot = c.tables.slot_of(k);
  if (slot < 0 || c.edge.empty()) return 0.0f;
  // A view of the class's row without a copy: slot 2 in a matrix of side 5 starts at element 10
  // and spans 5 entries.
  const std::span<const std::int32_t> row(
      c.edge.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(msize),
      static_cast<std::size_t>(msize));
  return class_interspersion_sum(row, edges.edge_adj);
}

// The class's pattern sums over its n patches, each patch added to the
// landscape's sums too.
PatternSums gather_pattern_sums(const RunParams& par, const PatchValues& a, LandAccum& land,
                                std::int32_t n) {
  PatternSums s;
  s.areas.reserve(static_cast<std::size_t>(n));
  for (std::int32_t p = 0; p < n; ++p) {
    const auto i = static_cast<std::size_t>(p);
    const double near = par.nn_on ? a.near_neigh_dist[i] : 0.0;
    // Class and landscape take the same patch through the same add_patch call, so the two sums
    // cannot drift apart in how they are formed.
    for (PatternSums* t : {&s, &land.pattern})
      add_patch(*t, a.patch_cells[i], a.patch_sides[i], a.gyrate[i], a.contig[i], a.area[i], near,
                par.cellsize);
  }
  // Each cell has four sides, and s.sides is taken off their total: 2 cells with 6 sides leave 4 *
  // 2 - 6 = 2. Both lists grow by one entry per call, so equal positions in them belong to the
  // same class.
  land.class_like_sides.push_back(4 * s.cells - s.sides);
  land.class_cells.push_back(s.cells);
  return s;
}

// Adds the class's sums to the landscape's.
void fold_into_landscape(const ClassSums& s, double ca, LandAccum& land) {
  // Takes only sums that gather_class_sums did not already add to land. The area-weighted sums,
  // the neighbour count and the double-log points went in patch by patch, and adding them here
  // would count them twice.
  land.land_area += ca;
  land.land_area_sq += s.area_sq;
  land.land_shape += s.shape_sum;
  land.land_fractal += s.fractal_sum;
  land.land_prox += s.prox_sum;
  land.land_core += s.core_sum;
  land.land_ncore += s.core_count;
  land.land_cai += s.core_ratio;
  land.land_core_sq += s.core_sq;
  land.land_eci += s.contrast_ratio;
  land.land_ec += s.contrast_edge;
  land.land_nn += s.nn_sum;
  land.land_nn_sq += s.nn_sq;
  if (s.largest > land.land_max_area) land.land_max_area = s.largest;
}

// The class row's figures from its sums. contrast_edge is the patches'
// contrast-weighted edge with the border cells' added.
std::array<ReportRow, kClassFigures> class_rows(const ClassContext& c, const ClassEdges& ce,
                                                const ClassSums& s, std::int32_t n, double ca,
                                                float ta, float contrast_edge) {
  const RunParams& par = c.params;
  const std::int32_t num_codes = c.num_codes;
  // Guards for divisions the tables leave open: N >= 1 for every class
  // processed, faces_all > 0 whenever the class has a cell.
  const double nd = n;
  // The means and variances below go through this, so that a class without patches gives 0 instead
  // of a division by zero.
  auto per_patch = [&](double v) { return n > 0 ? v / nd : 0.0; };
  const float largest = s.largest;
  const double area_sq = s.area_sq;
  const float shape_sum = s.shape_sum, shape_aw = s.shape_aw;
  const float fractal_sum = s.fractal_sum, fractal_aw = s.fractal_aw;
  const double core_sum = s.core_sum, core_sq = s.core_sq;
  const float core_ratio = s.core_ratio;
  const std::int32_t core_count = s.core_count;
  const double nn_sum = s.nn_sum, nn_sq = s.nn_sq;
  const float prox_sum = s.prox_sum;
  const float contrast_ratio = s.contrast_ratio, contrast_ratio_aw = s.contrast_ratio_aw;
  const float mps = static_cast<float>(per_patch(ca));
  // The variance is (sum of squares - ca * ca / n) / n, dividing by n and not n - 1. Areas 2 and 4
  // give (20 - 36 / 2) / 2 = 1, so the deviation is 1 and, with a mean of 3, the CV is 33.3
  // percent. It relies on ca being the sum of the patch areas.
  const float pssd =
      static_cast<float>(deviation(per_patch(area_sq - (n > 0 ? ca * ca / nd : 0.0))));
  const float pscv = pssd > 0 ? static_cast<float>(pssd / per_patch(ca) * 100) : 0.0f;
  const float te = ce.edge_len * par.cellsize;
  const float ed = ce.edge_len * par.cellsize / ta;
  // contrast_edge gets no cellsize factor here or in teci, so it must arrive as a length already,
  // unlike edge_len and faces_all, which are multiplied by the cell size.
  const float cwed = contrast_edge / ta;
  const float faces_m = ce.faces_all * par.cellsize;
  const float teci = faces_m > 0 ? static_cast<float>(contrast_edge / faces_m * 100) : 0.0f;
  const float nf = static_cast<float>(n);
  const float meci = n > 0 ? static_cast<float>(contrast_ratio / nf * 100.0) : 0.0f;
  const float awmeci = static_cast<float>(contrast_ratio_aw * 100.0);
  // Scaled so that a square has index 1: 10 x 10 cells with 40 boundary sides and no inner edges
  // give 0.25 * 40 / sqrt(100) = 1.
  const float lsi = static_cast<float>(0.25 * (c.boundary_edges + ce.edge_inner) /
                                       std::sqrt(static_cast<double>(c.landscape_cells)));
  const LineFit fit = fit_line(s.log_perimeter.data(), s.log_area.data(), n);
  // One patch gives no line and a zero slope would be a divisor, so both show as not available.
  // Otherwise a slope of 1.6 gives 2 / 1.6 = 1.25.
  const bool no_dlfd = n == 1 || fit.b == 0;
  const double dlfd = no_dlfd ? 0.0 : 2 / fit.b;

  // Without core area the core figures are printed as 0, not as NA.
  const bool has_core = core_sum > 0;
  const float cpland = has_core ? static_cast<float>(core_sum / ta * 100) : 0.0f;
  const float cad =
      core_count > 0 ? static_cast<float>(static_cast<float>(core_count) / ta * 100.0) : 0.0f;
  // The figures ending in 1 divide by patches, those ending in 2 by core areas. A core_sum of 12
  // ha in 3 patches with 4 core areas gives mca1 = 4 and mca2 = 3.
  const float mca1 = has_core ? static_cast<float>(per_patch(core_sum)) : 0.0f;
  const float casd1 =
      has_core ? static_cast<float>(deviation(per_patch(core_sq - core_sum * core_sum / nd)))
               : 0.0f;
  const float cacv1 =
      has_core && mca1 != 0 ? static_cast<float>(casd1 / per_patch(core_sum) * 100) : 0.0f;
  // Core area implies a core count; the count of one patch is kept in 16
  // bits, so guard the division all the same.
  const double cc = core_count;
  const bool by_count = has_core && core_count > 0;
  const float mca2 = by_count ? static_cast<float>(core_sum / cc) : 0.0f;
  // core_sq holds squares of whole-patch core areas, also where a patch has several core areas;
  // only the divisor changes from patches to core areas.
  const float casd2 =
      by_count ? static_cast<float>(deviation((core_sq - core_sum * core_sum / cc) / cc)) : 0.0f;
  const float cacv2 = by_count ? static_cast<float>(casd2 / (core_sum / cc) * 100) : 0.0f;
  const float tcai = has_core && ca > 0 ? static_cast<float>(core_sum / ca * 100) : 0.0f;
  const float mcai = core_ratio > 0 && n > 0 ? static_cast<float>(core_ratio / nf * 100.0) : 0.0f;

  // Covers both a run with the neighbour search off, where nothing was summed, and a class in
  // which no patch has a distance above 0.
  const bool no_nn = nn_sum == 0;
  const double mnn = per_patch(nn_sum);
  const float nnsd =
      no_nn ? 0.0f : static_cast<float>(deviation(per_patch(nn_sq - nn_sum * nn_sum / nd)));
  // nnsd is above 0 only when nn_sum is not 0, so mnn is a valid divisor here.
  const float nncv = nnsd > 0 ? static_cast<float>(nnsd / mnn * 100) : 0.0f;
  const float mpi = n > 0 ? prox_sum / nf : 0.0f;
  // With two codes the divisor below would be log(1) = 0. With four it is log(3), about 1.0986, so
  // an interspersion sum of -1.0986 gives 100 percent.
  const bool no_iji = num_codes <= 2;
  const float iji =
      no_iji ? 0.0f : static_cast<float>(-s.interspersion / std::log(num_codes - 1.0) * 100);
  const bool nw = !par.use_weights;

  // Each row carries a report format and a narrower table format. The leading line breaks
  // alternate, which sets the report text in pairs, so inserting a single row shifts the pairing
  // of those after it.
  return {{
      real_row("   Class Area (ha):      %12.3f", "%11.2f ", ca),
      real_row("\nTotal Area (ha):       %12.3f", "%11.2f ", ta),
      real_row("   Percent of Landscape (%%):%9.3f", "%6.2f ", f32(ca / ta * 100)),
      real_row("\nLargest Patch Index (%%):  %9.3f", "%6.2f ", f32(largest / ta * 100.0)),
      count_row("   Number Patches:          %9d", "%5d ", n),
      real_row("\nPatch Density (#/100 ha): %9.3f", "%8.2f ",
               f32(static_cast<float>(n) / ta * 100.0)),
      real_row("   Mean Patch Size (ha): %12.3f", "%11.2f ", mps),
      real_row("\nPatch Size SD (ha):    %12.3f", "%8.2f ", pssd),
      real_row("   Patch Size CV (%%):       %9.3f", "%8.2f ", pscv),
      real_row("\nTotal Edge (m):      %14.3f", "%12.1f ", te),
      real_row("   Edge Den (m/ha):      %12.3f", "%9.2f ", ed),
      maybe_row("\nCon-Wght Edge Den (m/ha): %9.3f", "%9.2f ", cwed, nw,
                "\nCon-Wght Edge Den (m/ha):        NA", "        . "),
      maybe_row("   Total Edge Contrast (%%): %9.3f", "%6.2f ", teci, nw,
                "   Total Edge Contrast (%%):        NA", "     . "),
      maybe_row("\nMean Edge Contrast (%%):   %9.3f", "%6.2f ", meci, nw,
                "\nMean Edge Contrast (%%):          NA", "     . "),
      maybe_row("   Area-Wt Mean Edge Con(%%):%9.3f", "%6.2f ", awmeci, nw,
                "   Area-Wt Mean Edge Con(%%):       NA", "     . "),
      real_row("\nLandscape Shape Index:    %9.3f", "%5.2f ", lsi),
      real_row("   Mean Shape Index:        %9.3f", "%5.2f ", n > 0 ? shape_sum / nf : 0.0f),
      real_row("\nArea-Weighted Mean Shape: %9.3f", "%5.2f ", shape_aw),
      maybe_row("   Double Log Fractal:      %9.3f", "%5.2f ", f32(dlfd), no_dlfd,
                "   Double Log Fractal Index:       NA", "    . "),
      real_row("\nMean Patch Fractal:       %9.3f", "%5.2f ", n > 0 ? fractal_sum / nf : 0.0f),
      real_row("   Area-Weighted Mean Fractal:%7.3f", "%5.2f ", fractal_aw),
      real_row("\nCore %% of Landscape (%%):  %9.3f", "%7.2f ", cpland),
      real_row("   Total Core Area (ha): %12.3f", "%11.2f ", core_sum),
      count_row("\nNumber Core Areas:        %9d", "%5d ", core_count),
      real_row("   Core Area Den (#/100 ha):%9.3f", "%8.2f ", cad),
      real_row("\nMean Core Area 1 (ha): %12.3f", "%11.2f ", mca1),
      real_row("   Core Area SD 1 (ha):  %12.3f", "%11.2f ", casd1),
      real_row("\nCore Area CV 1 (%%):       %9.3f", "%8.2f ", cacv1),
      real_row("   Mean Core Area 2 (ha):%12.3f", "%11.2f ", mca2),
      real_row("\nCore Area SD 2 (ha):   %12.3f", "%11.2f ", casd2),
      real_row("   Core Area CV 2 (%%):      %9.3f", "%8.2f ", cacv2),
      real_row("\nTotal Core Area Index (%%): %8.3f", "%6.2f ", tcai),
      real_row("   Mean Core Area Index (%%):%9.3f", "%6.2f ", mcai),
      maybe_row("\nMean NearNeigh Dist (m):%11.3f", "%11.2f ", mnn, no_nn,
                "\nMean NearNeigh Dist(m):        NONE", "          . "),
      maybe_row("   Nearest Neighbor SD (m):%10.3f", "%9.2f ", nnsd, no_nn,
                "   Near Neighor SD (m):            NA", "        . "),
      maybe_row("\nNearest Neighbor CV (%%):  %9.3f", "%8.2f ", nncv, no_nn,
                "\nNearest Neighbor CV (%%):         NA", "       . "),
      maybe_row("   Mean Prox Index:   %15.3f", "%9.2f ", mpi, !par.prox_on,
                "   Mean Prox Index:                NA", "        . "),
      maybe_row("\nIntersper/Juxtapos (%%):    %8.3f", "%7.2f ", iji, no_iji,
                "\nIntersper/Juxtapos (%%):          NA", "      . "),
  }};
}

// Appends the class row to ".full" and ".class" (and ".class.csv"). Each file
// takes its text in one piece: a class row is whole or absent.
}  // namespace

// Updates land and tables even when rows_wanted is false, so that a class whose row is not printed
// still counts in the landscape's figures.
ClassFigures class_figures(const ClassContext& c, const ClassValues& cls, LandAccum& land,
                           LandTables& tables, int k, int j, bool rows_wanted) {
  const PatchValues& a = cls.values;
  const std::int32_t n = cls.npatch;
  const double ca = cls.edges.class_area_sum;
  const float ta = landscape_area_ha(c.landscape_cells, c.params.cellsize);
  ClassSums sums = gather_class_sums(c.params, a, tables, land, n, ca, ta);
  sums.interspersion = class_interspersion(c, cls.edges, k);
  // A position outside the table is passed over without an error, and the class still enters the
  // sums.
  if (j >= 0 && static_cast<std::size_t>(j) < tables.class_area.size())
    tables.class_area[static_cast<std::size_t>(j)] = static_cast<float>(ca);
  fold_into_landscape(sums, ca, land);
  const RunParams& par = c.params;
  ClassFigures f;
  f.code = k;
  f.position = j;
  // Stands before the early return because the landscape's pattern sums and class_pattern need
  // this class whether or not its row is wanted.
  if (par.pattern_on) {
    f.pattern = class_pattern_rows(gather_pattern_sums(par, a, land, n), c.landscape_cells,
                                   par.cellsize, par.nn_on);
    f.with_pattern = true;
    land.class_pattern.push_back(f.pattern);
  }
  if (!rows_wanted) return f;
  // The border part joins the class row only: fold_into_landscape has already taken the patches'
  // contrast edge without it.
  const float contrast_edge = sums.contrast_edge + cls.edges.border_contrast;
  f.rows = class_rows(c, cls.edges, sums, n, ca, ta, contrast_edge);
  f.with_rows = true;
  return f;
}

// The pattern figures follow the class figures. with_rows is not tested, so call this on figures
// made with rows_wanted true.
std::vector<ReportRow> ClassFigures::table_row() const {
  std::vector<ReportRow> all(rows.begin(), rows.end());
  if (with_pattern) all.insert(all.end(), pattern.begin(), pattern.end());
  return all;
}

}  // namespace zelmora
