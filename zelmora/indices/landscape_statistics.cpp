/*
 * Turns the run's accumulated sums into the finished figures of the landscape report and its
 * optional pattern columns. land_figures drives the work: landscape_rows scales the shared edge
 * lengths to metres, gathers the sums over the classes, and passes both to landscape_figures,
 * which does the arithmetic and lays out the rows. The edge sums must be filled beforehand, and
 * because the scaling is done in place the sequence runs once per run. A figure that is undefined
 * for the landscape is given as 0 or marked as absent. clean_grid stands apart: it hands out the
 * cell codes and loads the grid when needed.
 */
#include "zelmora/indices/landscape_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "zelmora/formats/image_io.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/interspersion.h"
#include "zelmora/reports/report_rows.h"
#include "zelmora/support/wide_sum.h"

namespace zelmora {

// The result refers to the image inside run.grid, so it is valid only while that grid lives and
// keeps its image. A const run does not make the grid behind its reference const, which is why a
// call may load it.
const std::vector<Cell>& clean_grid(const LandContext& run) {
  if (!run.grid.loaded) {
    // Its border flag serves the class loop only, which has run.
    RunParams p = run.params;
    load_grid(run.grid, p, run.out);
  }
  return run.grid.image;
}

namespace {

// The sums over the classes behind the diversity, interspersion and
// contagion figures.
struct LandscapeSums {
  double shannon = 0;  // sum of p ln p over the classes' area shares p
  double simpson = 0;  // sum of p^2
  double interspersion = 0;
  bool no_contag = true;  // one class code or none: contagion is not defined
  // A fraction, multiplied by 100 when its row is built; it stays 0 when no_contag is set.
  float contag = 0.0f;
};

// Two classes of 50 ha in a landscape of 100 ha have p = 0.5 each: shannon becomes 2 * 0.5 * ln
// 0.5 = -0.693 and simpson 0.25 + 0.25 = 0.5. The sign of shannon is turned later, in
// landscape_figures.
LandscapeSums gather_landscape_sums(const LandContext& run) {
  const double ta = run.land.land_area;
  const std::int32_t nc = run.prescan.num_classes;
  LandscapeSums sums;
  // The second bound keeps the loop inside class_area should the table be shorter than the class
  // count.
  for (std::int32_t i = 0;
       i < nc && static_cast<std::size_t>(i) < run.land_tables.class_area.size(); ++i) {
    // The share is narrowed to float before use, so p * p below is a float product added to a
    // double; widening p can change the last digits of the figures.
    const auto p = static_cast<float>(run.land_tables.class_area[static_cast<std::size_t>(i)] / ta);
    // A class without area is skipped because ln 0 is minus infinity and 0 times that is NaN,
    // which would spoil the whole sum. The square below needs no such test.
    if (p > 0) sums.shannon += p * std::log(static_cast<double>(p));
    sums.simpson += p * p;
  }
  sums.interspersion = landscape_interspersion_sum(run.land_tables.edge, run.class_edges.edge_adj);
  sums.no_contag = run.prescan.num_codes <= 1;
  // The order of the tests matters: an undefined contagion is never counted, and a value already
  // stored in the run is taken before rascont is called to work it out.
  sums.contag = sums.no_contag                   ? 0.0f
                : run.land.contagion.has_value() ? *run.land.contagion
                                                 : rascont(run);
  return sums;
}

// The landscape row's figures from the run's sums; ce holds the edge lengths
// in metres. landscape_cells is the landscape's cell count, np its patches.
std::vector<ReportRow> landscape_figures(const RunParams& par, const ClassEdges& ce,
                                         const LandAccum& land, const PrescanLists& lists,
                                         const LandTables& tables, std::int32_t np,
                                         double landscape_cells, const LandscapeSums& sums) {
  const double ta = land.land_area;
  const std::int32_t nc = lists.num_classes;
  const std::int32_t codes = lists.num_codes;
  const double h = sums.shannon, s = sums.simpson, j = sums.interspersion;
  const bool no_contag = sums.no_contag;
  const float contag = sums.contag;

  // Guards beyond the tables' own: every divisor below is above 0 for a
  // landscape with at least one class (preparation refuses any other).
  const double npd = np;
  const float npf = static_cast<float>(np);
  // These helpers give 0 rather than a division by 0 when there are no patches or no area.
  // per_patch_f divides in float and per_patch in double, so swapping them can change rounding.
  auto per_patch = [&](double v) { return np > 0 ? v / npd : 0.0; };
  auto per_patch_f = [&](float v) { return np > 0 ? v / npf : 0.0f; };
  auto over_ta = [&](double v) { return ta > 0 ? v / ta : 0.0; };
  const float lpi = static_cast<float>(over_ta(land.land_max_area) * 100);
  // Areas are in hectares, so 0.01 * ta counts hundreds of hectares: 10 patches on 250 ha give 10
  // / 2.5 = 4 per 100 ha. The core area and richness densities use the same divisor.
  const float pd = static_cast<float>(ta > 0 ? np / (0.01 * ta) : 0.0);
  const double mps = per_patch(ta);
  // Population standard deviation from the sum of squares: patches of 1 and 3 ha have squares
  // summing to 10, so (10 - 4 * 4 / 2) / 2 = 1 and the root is 1. With equal patches rounding can
  // leave a tiny negative value, and max keeps the root from becoming NaN.
  const float pssd = static_cast<float>(
      std::sqrt(std::max(0.0, per_patch(land.land_area_sq - (np > 0 ? ta * ta / npd : 0.0)))));
  const float pscv = pssd > 0 && mps > 0 ? static_cast<float>(pssd / mps * 100) : 0.0f;
  const float te = ce.edge_len;
  const float ed = static_cast<float>(over_ta(ce.edge_len));
  // land_cw has not been scaled by landscape_rows, so it is brought to metres here; teci then
  // divides metres by metres.
  const float cw_m = land.land_cw * par.cellsize;
  const float cwed = static_cast<float>(over_ta(cw_m));
  const float teci = ce.faces_all > 0 ? static_cast<float>(cw_m / ce.faces_all * 100.0) : 0.0f;
  // land_eci is a sum over patches and needs the division by np, while land_eci_aw is already
  // weighted by area and only becomes a percentage.
  const float meci = static_cast<float>(per_patch_f(land.land_eci) * 100.0);
  const float awmeci = static_cast<float>(land.land_eci_aw * 100.0);
  // Dividing by cellsize undoes the scaling to metres and gives sides again. A square of 16 cells
  // with 16 outer sides scores 0.25 * 16 / 4 = 1, and longer outlines score higher.
  const float lsi =
      static_cast<float>(0.25 * (ce.faces_all / par.cellsize) / std::sqrt(landscape_cells));
  // The fit takes one point per patch but no more than xx holds.
  const auto xy = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(np), tables.xx.size()));
  const LineFit fit = fit_line(tables.xx.data(), tables.yy.data(), xy);
  // One patch gives no line to fit, and a slope of 0 would divide by 0 below; both show the
  // dimension as NA.
  const bool no_dlfd = np == 1 || fit.b == 0;
  const double dlfd = no_dlfd ? 0.0 : 2 / fit.b;

  const bool has_core = land.land_core > 0;
  const double core = land.land_core;
  const double ncore = land.land_ncore;
  const float cad =
      land.land_ncore > 0 && ta > 0 ? static_cast<float>(land.land_ncore / (0.01 * ta)) : 0.0f;
  // The figures ending in 1 spread the core area over the patches, those ending in 2 over the core
  // areas: 12 ha of core in 3 patches with 4 core areas gives mca1 = 4 and mca2 = 3.
  const float mca1 = has_core ? static_cast<float>(per_patch(core)) : 0.0f;
  const float casd1 = has_core ? static_cast<float>(std::sqrt(std::max(
                                     0.0, per_patch(land.land_core_sq - core * core / npd))))
                               : 0.0f;
  const float cacv1 = has_core && np > 0 ? static_cast<float>(casd1 / (core / npd) * 100) : 0.0f;
  const bool by_count = has_core && land.land_ncore > 0;
  const float mca2 = by_count ? static_cast<float>(core / ncore) : 0.0f;
  const float casd2 = by_count ? static_cast<float>(std::sqrt(std::max(
                                     0.0, (land.land_core_sq - core * core / ncore) / ncore)))
                               : 0.0f;
  const float cacv2 = by_count ? static_cast<float>(casd2 / (core / ncore) * 100) : 0.0f;
  const float tcai = has_core ? static_cast<float>(over_ta(core) * 100) : 0.0f;
  const float mcai = has_core ? static_cast<float>(per_patch_f(land.land_cai) * 100.0) : 0.0f;

  // A distance sum of 0 means that no patch had a neighbour, and the three neighbour rows then
  // show their text instead of a number.
  const bool no_nn = land.land_nn == 0;
  const double nn_n = land.land_nn_count;
  const bool nn_ok = !no_nn && land.land_nn_count > 0;
  const float mnn = nn_ok ? static_cast<float>(land.land_nn / nn_n) : 0.0f;
  const float nnsd = nn_ok
                         ? static_cast<float>(std::sqrt(std::max(
                               0.0, (land.land_nn_sq - land.land_nn * land.land_nn / nn_n) / nn_n)))
                         : 0.0f;
  const float nncv = nnsd > 0 ? static_cast<float>(nnsd / (land.land_nn / nn_n) * 100) : 0.0f;
  const float mpi = per_patch_f(land.land_prox);

  // For two equal shares, h = -0.693 and s = 0.5 give shdi 0.693, sidi 0.5 and msidi 0.693.
  const double shdi = -h;
  const float sidi = static_cast<float>(1 - s);
  const double msidi = s > 0 ? -std::log(s) : 0.0;
  const double prd = ta > 0 ? nc / (0.01 * ta) : 0.0;
  // max_classes 0 would divide by 0: it counts as not given.
  const bool no_rpr = !par.max_classes_given || par.max_classes == 0;
  // The count is cast to float first, as an integer division would drop the fraction: 5 classes of
  // 8 possible give 62.5.
  const float rpr =
      no_rpr ? 0.0f : static_cast<float>(static_cast<float>(nc) / par.max_classes * 100.0);
  // Each evenness divides a diversity by its greatest value for nc classes, ln nc or 1 - 1 / nc.
  // Both are 0 for one class, so evenness is set to 0 there. Two equal shares reach 1 in all
  // three.
  const bool one = nc <= 1;
  const float shei = one ? 0.0f : static_cast<float>(-h / std::log(static_cast<double>(nc)));
  const float siei = one ? 0.0f : static_cast<float>(sidi / (1 - 1.0 / nc));
  const float msiei = one ? 0.0f : static_cast<float>(msidi / -std::log(1.0 / nc));
  // The divisor is the logarithm of the number of code pairs. Two codes make one pair and ln 1 =
  // 0, so at least three are needed. This counts codes, not classes.
  const bool no_iji = codes <= 2;
  const float iji =
      no_iji ? 0.0f : static_cast<float>(-j / std::log(codes * (codes - 1) * 0.5) * 100);
  const bool nw = !par.use_weights;

  // The rows stand in the report's column order and are told apart by position, so a row added or
  // moved here must be matched in the column list.
  return {
      real_row("\nTotal Area (ha):                  %13.3f", "%11.2f ", ta),
      real_row("\nLargest Patch Index(%%):              %10.3f", "%6.2f ", lpi),
      count_row("\nNumber of patches:                   %10d", "%5d ", np),
      real_row("\nPatch Density (#/100 ha):            %10.3f", "%8.2f ", pd),
      real_row("\nMean Patch Size (ha):             %13.3f", "%11.2f ", mps),
      real_row("\nPatch Size Standard Dev (ha):      %12.3f", "%11.2f ", pssd),
      real_row("\nPatch Size Coeff of Variation (%%):   %10.3f", "%10.2f ", pscv),
      real_row("\nTotal Edge (m):                 %15.3f", "%12.1f ", te),
      real_row("\nEdge Density (m/ha):               %12.3f", "%9.2f ", ed),
      maybe_row("\nContrast-Weight Edge Density (m/ha): %10.3f", "%9.2f ", cwed, nw,
                "\nContrast-Weight Edge Density (m/ha):         NA", "        . "),
      maybe_row("\nTotal Edge Contrast Index (%%):       %10.3f", "%6.2f ", teci, nw,
                "\nTotal Edge Contrast Index (%%):               NA", "     . "),
      maybe_row("\nMean Edge Contrast Index (%%):        %10.3f", "%6.2f ", meci, nw,
                "\nMean Edge Contrast Index (%%):                NA", "     . "),
      maybe_row("\nArea-Weighted Mean Edge Contrast (%%):  %8.3f", "%6.2f ", awmeci, nw,
                "\nArea-Weighted Mean Edge Contrast (%%):        NA", "     . "),
      real_row("\nLandscape Shape Index:               %10.3f", "%6.2f ", lsi),
      real_row("\nMean Shape Index:                    %10.3f", "%6.2f ",
               per_patch_f(land.land_shape)),
      real_row("\nArea-Weighted Mean Shape Index:      %10.3f", "%6.2f ", land.land_shape_aw),
      maybe_row("\nDouble Log Fractal Dimension:        %10.3f", "%5.2f ", dlfd, no_dlfd,
                "\nDouble Log Fractal Dimension:                NA", "     . "),
      real_row("\nMean Patch Fractal Dimension:        %10.3f", "%5.2f ",
               per_patch_f(land.land_fractal)),
      real_row("\nArea-Weighted Mean Fractal Dimension:%10.3f", "%5.2f ", land.land_fractal_aw),
      real_row("\nTotal Core Area (ha):             %13.3f", "%11.2f ", core),
      count_row("\nNumber of Core Areas:                %10d", "%5d ", land.land_ncore),
      real_row("\nCore Area Density (#/100 ha):      %12.3f", "%8.2f ", cad),
      real_row("\nMean Core Area 1 (ha):            %13.3f", "%11.2f ", mca1),
      real_row("\nCore Area Standard Dev 1 (ha):    %13.3f", "%11.2f ", casd1),
      real_row("\nCore Area Coeff of Variation 1 (%%):  %10.3f", "%8.2f ", cacv1),
      real_row("\nMean Core Area 2 (ha):            %13.3f", "%11.2f ", mca2),
      real_row("\nCore Area Standard Dev 2 (ha):    %13.3f", "%11.2f ", casd2),
      real_row("\nCore Area Coeff of Variation 2 (%%):  %10.3f", "%8.2f ", cacv2),
      real_row("\nTotal Core Area Index (%%):           %10.3f", "%6.2f ", tcai),
      real_row("\nMean Core Area Index (%%):            %10.3f", "%6.2f ", mcai),
      maybe_row("\nMean Nearest Neighbor (m):        %13.3f", "%11.1f ", mnn, no_nn,
                "\nMean Nearest Neighbor (m):                 NONE", "          . "),
      maybe_row("\nNearest Neighbor Standard Dev (m): %12.3f", "%9.2f ", nnsd, no_nn,
                "\nNearest Neighbor Standard Dev (m):           NA", "        . "),
      maybe_row("\nNearest Neigh Coeff of Variation (%%):%10.3f", "%8.2f ", nncv, no_nn,
                "\nNearest Neigh Coeff of Variation (%%):        NA", "       . "),
      maybe_row("\nMean Proximity Index:             %13.3f", "%12.2f ", mpi, !par.prox_on,
                "\nMean Proximity Index:                        NA", "           . "),
      real_row("\nShannon's Diversity Index:           %10.3f", "%6.2f ", shdi),
      real_row("\nSimpson's Diversity Index:           %10.3f", "%6.2f ", sidi),
      real_row("\nModified Simpson's Diversity Index:  %10.3f", "%6.2f ", msidi),
      count_row("\nPatch Richness:                      %10d", "%4d ", nc),
      real_row("\nPatch Richness Density (#/100 ha):   %10.3f", "%8.2f ", prd),
      maybe_row("\nRelative Patch Richness (%%):         %10.3f", "%6.2f ", rpr, no_rpr,
                "\nRelative Patch Richness (%%):                 NA", "     . "),
      real_row("\nShannon's Evenness Index:            %10.3f", "%6.2f ", shei),
      real_row("\nSimpson's Evenness Index:            %10.3f", "%6.2f ", siei),
      real_row("\nModified Simpson's Evenness Index:   %10.3f", "%6.2f ", msiei),
      maybe_row("\nInterspersion/Juxtaposition Index (%%):%9.3f", "%7.2f ", iji, no_iji,
                "\nInterspersion/Juxtaposition Index:           NA", "      . "),
      maybe_row("\nContagion (%%):                       %10.3f", "%7.2f ", f32(contag * 100.0),
                no_contag, "\nContagion (%%):                               NA", "      . "),
  };
}

}  // namespace

std::vector<ReportRow> landscape_rows(const LandContext& run) {
  ClassEdges& ce = run.class_edges;
  // The lengths are overwritten through the reference in run: with cellsize 30, 100 sides become
  // 3000 m, and a second call would make them 90000. landscape_figures relies on both being in
  // metres.
  ce.edge_len = ce.edge_len * run.params.cellsize;
  ce.faces_all = ce.faces_all * run.params.cellsize;
  const LandscapeSums sums = gather_landscape_sums(run);
  return landscape_figures(run.params, ce, run.land, run.prescan, run.land_tables, run.patches_done,
                           static_cast<double>(run.grid.landscape_cells), sums);
}

// Works from the patch sums and cell counts alone, so it does not depend on whether the edge
// lengths have been scaled yet.
std::array<ReportRow, kLandPatternFigures> landscape_pattern_rows(const LandContext& run) {
  const LandAccum& land = run.land;
  return land_pattern_rows(land.pattern, land.class_like_sides, land.class_cells,
                           run.grid.landscape_cells, run.params.cellsize, run.params.nn_on);
}

LandFigures land_figures(const LandContext& run) {
  LandFigures f;
  f.rows = landscape_rows(run);
  // Without pattern_on the pattern array keeps its default rows, so readers must test with_pattern
  // before using it.
  if (run.params.pattern_on) {
    f.pattern = landscape_pattern_rows(run);
    f.with_pattern = true;
  }
  return f;
}

}  // namespace zelmora
