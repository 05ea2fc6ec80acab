#include "zelmora/patch/patch_form.h"

#include <span>

#include "zelmora/indices/pattern_formulas.h"

namespace zelmora {

void measure_patch_form(PatchArrays& a, std::size_t pi, std::int32_t n, float cellsize) {
  const auto count = static_cast<std::size_t>(n);
  const std::span<const std::int16_t> xs(a.stackx.data(), count);
  const std::span<const std::int16_t> ys(a.stacky.data(), count);
  a.patch_cells[pi] = n;
  a.gyrate[pi] = radius_of_gyration(xs, ys, static_cast<double>(cellsize));
  a.contig[pi] = contiguity(xs, ys);
  a.circle[pi] = related_circumscribing_circle(xs, ys, n);
}

}  // namespace zelmora
