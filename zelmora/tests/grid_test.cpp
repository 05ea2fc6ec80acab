#include <gtest/gtest.h>

#include "testkit/testkit.h"
#include "zelmora/grid/image_copy.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

TEST(GridAccess, RowMajorCellsAndMatrixEntries) {
  std::vector<Cell> g = {10, 11, 12, 20, 21, 22};
  EXPECT_EQ(cell_get(g, 3, 0, 0), 10);  // first row, first column: element 0
  EXPECT_EQ(cell_get(g, 3, 1, 0), 20);  // row 1, column 0: element cols
  cell_set(g, 3, 1, 2, -7);
  EXPECT_EQ(g[5], -7);

  std::vector<float> contrast = {0.5f, 0.1f, 0.2f, 0.3f};
  EXPECT_EQ(matrix_get(contrast, 2, 0, 0), 0.5f);  // (matrix_min, matrix_min)
  EXPECT_EQ(matrix_get(contrast, 2, 1, 0), 0.2f);
  std::vector<std::int32_t> edge(9, 0);
  matrix_set(edge, 3, 2, 1, 42);
  EXPECT_EQ(edge[7], 42);
  // The largest grid: the index must not overflow.
  EXPECT_EQ(cell_index(32767, 32766, 32766), 32766u * 32767u + 32766u);
}

TEST(ImageCopy, FirstCallLoadsThenRestoresTheLoadedCodes) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 2 999\n-999 -7 3\n");
  for (bool first_is_save : {false, true}) {
    test::Captured out;
    RunState run;
    run.out = out.f;
    run.params.data_type = ImageFormat::ascii;
    run.params.rows = 2;
    run.params.cols = 3;
    run.params.in_image = dir.file("l.txt");
    if (first_is_save)
      save_image(run);
    else
      restore_image(run);
    const std::vector<Cell> loaded = {1, 2, INTERIOR_BG, EXTERIOR_BG, -7, 3};
    EXPECT_EQ(run.grid.image, loaded);
    EXPECT_EQ(run.grid.image_copy, loaded);
    EXPECT_TRUE(run.params.has_border);
    EXPECT_EQ(out.text(),
              "\n\n... 1 cells of background exterior to the landscape found"
              "\n... 1 cells of background interior to the landscape found");

    // A stage marks cells; the next one gets the loaded codes back.
    run.grid.image[0] = VISITED;
    run.grid.image[4] = EDGE_MARK;
    restore_image(run);
    EXPECT_EQ(run.grid.image, loaded);
    // save_image keeps the corrected grid for later restores.
    run.grid.image[2] = EXTERIOR_BG;
    save_image(run);
    run.grid.image[2] = 0;
    restore_image(run);
    EXPECT_EQ(run.grid.image[2], EXTERIOR_BG);
  }
}

}  // namespace
}  // namespace zelmora
