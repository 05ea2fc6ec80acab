/*
 * Fills one patch's form values, in two steps when diagonals are on: contiguity then waits for the
 * patch's side count, which finish_patch_form combines with the corner pairs measure_patch_form
 * returned.
 */
#include "zelmora/patch/patch_form.h"

#include <span>

namespace zelmora {

std::int64_t measure_patch_form(PatchValues& a, const ClassScratch& lists, std::size_t pi,
                                std::int32_t n, const PatchFormGrid& g, PatchFormScratch& scratch) {
  const auto count = static_cast<std::size_t>(n);
  const std::span<const std::int16_t> xs(lists.stackx.data(), count);
  const std::span<const std::int16_t> ys(lists.stacky.data(), count);
  a.patch_cells[pi] = n;
  const auto cs = static_cast<double>(g.cellsize);
  if (!g.diag_on) {
    const PatchForm f = patch_form(xs, ys, cs, scratch);
    a.gyrate[pi] = f.gyrate;
    a.contig[pi] = f.contig;
    a.circle[pi] = f.circle;
    return -1;
  }
  std::int64_t corners = 0;
  const PatchForm f =
      patch_gyrate_circle(xs, ys, cs, {g.codes, g.rows, g.cols, g.k}, corners, scratch);
  a.gyrate[pi] = f.gyrate;
  a.circle[pi] = f.circle;
  return corners;
}

void finish_patch_form(PatchValues& a, std::size_t pi, std::int32_t n, std::int32_t sides,
                       std::int64_t corner_pairs) {
  // Two cells sharing a side show 6 sides, so (8 - 6) / 2 = 1 pair; n is widened first so that 4 *
  // n cannot overflow 32 bits.
  const std::int64_t side_pairs = (4 * std::int64_t{n} - sides) / 2;
  a.contig[pi] = contiguity_of_pairs(n, side_pairs, corner_pairs);
}

}  // namespace zelmora
