#include "zelmora/patch/patch_form.h"

#include <span>

#include "zelmora/indices/pattern_formulas.h"

namespace zelmora {

void measure_patch_form(PatchArrays& a, std::size_t pi, std::int32_t n, float cellsize,
                        PatchFormScratch& scratch) {
  const auto count = static_cast<std::size_t>(n);
  const std::span<const std::int16_t> xs(a.stackx.data(), count);
  const std::span<const std::int16_t> ys(a.stacky.data(), count);
  a.patch_cells[pi] = n;
  const PatchForm f = patch_form(xs, ys, static_cast<double>(cellsize), scratch);
  a.gyrate[pi] = f.gyrate;
  a.contig[pi] = f.contig;
  a.circle[pi] = f.circle;
}

}  // namespace zelmora
