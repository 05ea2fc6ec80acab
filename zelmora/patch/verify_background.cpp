/*
 * Checks each background patch of the grid against the cells that border it and recodes the
 * patches whose code disagrees. verify_background scans the image row by row, has find_background
 * collect the patch of each background cell it meets, and lets judge_patch decide from the
 * borders. Patches carry temporary codes until the scan ends, and a last pass turns these into the
 * final ones. The patch's cell list is shared through the scratch arrays, so it must be used
 * before the next patch is collected.
 */
#include "zelmora/patch/verify_background.h"

#include <string>
#include <string_view>

#include "zelmora/grid/landscape.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/support/format_text.h"

namespace zelmora {

namespace {

// A patch is undecided when it borders both landscape and outside cells, or neither.
enum class Verdict { interior, exterior, undecided };

// What one background patch (its cells in stackx/stacky, marked VISITED)
// touches through the sides of its cells.
Verdict judge_patch(const BackgroundCheck& check, std::int32_t n) {
  const std::vector<Cell>& image = check.grid.image;
  const int rows = check.params.rows;
  const int cols = check.params.cols;
  bool landscape = false, outside = false;
  for (std::int32_t i = 0; i < n; ++i) {
    const int x = check.scratch.stackx[static_cast<std::size_t>(i)];
    const int y = check.scratch.stacky[static_cast<std::size_t>(i)];
    // Only the four sides count; touching a cell at a corner has no effect on the verdict.
    for (int k = 0; k < 4; ++k) {
      static constexpr int dx[4] = {0, 1, 0, -1};
      static constexpr int dy[4] = {-1, 0, 1, 0};
      const int nx = x + dx[k], ny = y + dy[k];
      // On the image edge the patch lies outside the landscape, whatever else
      // it touches.
      if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) return Verdict::exterior;
      const Cell v = cell_get(image, cols, ny, nx);
      // The patch's own cells are marked VISITED and say nothing about its surroundings.
      if (v == VISITED) continue;
      if (v >= 0)
        landscape = true;
      else
        outside = true;
    }
  }
  if (landscape && !outside) return Verdict::interior;
  if (outside && !landscape) return Verdict::exterior;
  return Verdict::undecided;
}

// Relies on the first n entries of the scratch lists still describing the patch just judged.
void set_patch(const BackgroundCheck& check, std::int32_t n, Cell code) {
  for (std::int32_t i = 0; i < n; ++i)
    cell_set(check.grid.image, check.params.cols, check.scratch.stacky[static_cast<std::size_t>(i)],
             check.scratch.stackx[static_cast<std::size_t>(i)], code);
}

// Prints a warning, whose lines each begin with blanks: in full on the
// run's stream, and under --quiet on standard output as its lines alone,
// each ended, without the blank lines around it.
void warn(const BackgroundCheck& check, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), check.out);
  if (check.warnings == nullptr) return;
  // A text starting "\n\n   WARNING!" is written from index 2, so its indenting blanks stay. One
  // final newline is dropped below because fputc supplies it, which ends texts with and without
  // one alike.
  const std::size_t from = text.find_first_not_of('\n');
  if (from == std::string_view::npos) return;
  std::string_view lines = text.substr(from);
  if (lines.ends_with('\n')) lines.remove_suffix(1);
  std::fwrite(lines.data(), 1, lines.size(), check.warnings);
  std::fputc('\n', check.warnings);
  std::fflush(check.warnings);
}

}  // namespace

void verify_background(const BackgroundCheck& check) {
  std::FILE* out = check.out;
  std::fprintf(out, "\nVerifying that background patches are classified correctly ....\n");
  std::vector<Cell>& image = check.grid.image;
  const int rows = check.params.rows;
  const int cols = check.params.cols;
  Cell kind = 0;  // the one kind of background the image holds
  bool seen = false;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell k = cell_get(image, cols, r, c);
      // Cells of patches already handled hold VISITED, TO_INTERIOR or TO_EXTERIOR by now and are
      // skipped here, so a patch is judged once, from its first cell in row order.
      if (k != INTERIOR_BG && k != EXTERIOR_BG) continue;
      if (!seen) {
        // The last pass gives this code to all cells left VISITED, so the image must not hold both
        // kinds: kept patches of the second kind would take the code of the first.
        kind = k;
        seen = true;
      }
      // The start cell goes in as column, then row, the reverse of the order cell_get takes.
      const std::int32_t n = find_background(check.grid.image, check.params, check.scratch,
                                             check.max_patch_size, c, r, k);
      const Verdict verdict = judge_patch(check, n);
      // An undecided patch is only reported. It stays VISITED and gets its old code back in the
      // last pass.
      if (verdict == Verdict::undecided) {
        std::string text = format_text(
            "\n\n   WARNING!  A background patch containing the cell row %d"
            "\n   col %d (size: %d) borders the landscape boundary.  It has been"
            "\n   classified as %s background."
            "  If this classification is wrong "
            "\n   these indices may be wrong:  total edge, edge density, landscape"
            "\n   shape, contrast weighted edge density, and total edge contrast index.",
            r, c, n, k == INTERIOR_BG ? "interior" : "exterior");
        if (check.params.background < 0)
          text += format_text(
              "\n   Zelmora expects a positive value for background and you"
              "\n   entered %d which would cause these problems.\n",
              check.params.background);
        warn(check, text);
      } else if (verdict == Verdict::interior && k == EXTERIOR_BG) {
        warn(check,
             format_text("\n   WARNING! reclassifying exterior background patch to interior -"
                         "  %d cells",
                         n));
        // Writing INTERIOR_BG at once would make the scan take the patch's remaining cells for a
        // new patch.
        set_patch(check, n, TO_INTERIOR);
      } else if (verdict == Verdict::exterior && k == INTERIOR_BG) {
        warn(check,
             format_text("\n   WARNING! reclassifying interior background patch to exterior -"
                         " %d cells",
                         n));
        set_patch(check, n, TO_EXTERIOR);
      }
    }
  std::fprintf(out, "\n");
  // Runs only after the scan, since the temporary codes are what keep handled patches from being
  // collected again.
  for (Cell& v : image) {
    if (v == TO_INTERIOR)
      v = INTERIOR_BG;
    else if (v == TO_EXTERIOR)
      v = EXTERIOR_BG;
    else if (v == VISITED)
      v = kind;
  }
  clear_marks(check.grid);
}

}  // namespace zelmora
