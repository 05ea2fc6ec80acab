/*
 * Checks the SVF writer and reader against files built byte by byte. A file is a header of rows
 * and columns, then for each row a 0xFF flag, a 16-bit count of pairs and the pairs, each a
 * one-byte run length and a 16-bit value. The small builders at the top put such bytes together,
 * both as the expected output of write_svf and as input for svf_read. Failure cases compare the
 * printed text exactly, so a change of wording or line breaks in those messages shows up here.
 */
#include "zelmora/formats/svf.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/testkit.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/format_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using testing::bytes;
using testing::CapturedRun;
using testing::le16;

std::string svf_header(int rows, int cols) { return le16(rows) + le16(cols); }
// The run length has a single byte, so n must not exceed 255; a longer run needs several pairs
// with the same value.
std::string pair(int n, int v) { return bytes({n}) + le16(v); }
// The count written after the flag is the number of pairs, not of cells: {{255, 7}, {255, 7}, {90,
// 7}} gives 3 for a row of 600 cells.
std::string row(std::initializer_list<std::pair<int, int>> pairs) {
  std::string s = bytes({0xFF}) + le16(static_cast<int>(pairs.size()));
  for (auto [n, v] : pairs) s += pair(n, v);
  return s;
}

// One row of cells and its encoding; the landscape is one row high and as wide as the vector is
// long.
struct PairCase {
  const char* what;
  std::vector<Cell> row;
  std::string expected;  // row flag, count and pairs
};

TEST(WriteSvf, SplitsRunsIntoPairsOfAtMost255) {
  std::vector<PairCase> cases = {
      {"600 equal cells", std::vector<Cell>(600, 7), row({{255, 7}, {255, 7}, {90, 7}})},
      {"255 fours then a five",
       [] {
         std::vector<Cell> r(255, 4);
         r.push_back(5);
         return r;
       }(),
       row({{255, 4}, {1, 5}})},
      {"1 1 2 2 2 3", testing::cells({1, 1, 2, 2, 2, 3}), row({{2, 1}, {3, 2}, {1, 3}})},
      {"negative and large IDs", testing::cells({-5, -5, 32767}), row({{2, -5}, {1, 32767}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    CapturedRun cr;
    cr.size(1, static_cast<int>(c.row.size()));
    write_svf(id_image_target(cr.run), dir.file("x.ID"), testing::as_ids(c.row));
    // Comparing the whole file also catches stray bytes after the last pair.
    EXPECT_EQ(testkit::read_file(dir.file("x.ID")),
              svf_header(1, static_cast<int>(c.row.size())) + c.expected);
    EXPECT_EQ(cr.out(), "");
  }
}

TEST(SvfReader, ReadsBackWhatTheWriterWrote) {
  // Rows of 700 columns make runs longer than 255 that end at row ends.
  const int rows = 9, cols = 700;
  auto ids = testing::random_codes(rows * cols, 40, 3);
  // 700 equal cells do not fit in one pair: the row takes runs of 255, 255 and 190.
  for (int c = 0; c < cols; ++c) ids[c] = 12;  // a whole row in one value
  testkit::TempDir dir;
  CapturedRun writer;
  writer.size(rows, cols);
  write_svf(id_image_target(writer.run), dir.file("land.ID"), testing::as_ids(ids));

  // A separate run has no size from the writer, so the 9 and 700 printed below must come from the
  // file's header.
  CapturedRun reader;
  reader.run.params.in_image = dir.file("land.ID");
  svf_read_size(reader.run.params, reader.run.out);
  EXPECT_EQ(reader.out(), "\nNumber of rows, cols: 9, 700");
  std::vector<Cell> grid(rows * cols, 0);
  test::read_into(reader.run, grid, [&](Landscape& l) {
    svf_read(reader.run.params, dir.file("land.ID"), reader.run.out, l);
  });
  EXPECT_EQ(grid, ids);
  EXPECT_EQ(reader.run.grid.class_min, 0);
  EXPECT_EQ(reader.run.grid.class_max, 39);
}

TEST(SvfReader, RunsGoThroughTheIntakeRuleCountingEveryCell) {
  testkit::TempDir dir;
  // Row 1 holds 10 + 2 cells and row 2 holds 4 + 8, so both fill the 12 columns, and grid[12] is
  // the first cell of row 2.
  testkit::write_file(dir.file("a.svf"),
                      svf_header(2, 12) + row({{10, 999}, {2, 3}}) + row({{4, -999}, {8, -4}}));
  CapturedRun cr;
  cr.size(2, 12);
  std::vector<Cell> grid(24, 0);
  test::read_into(cr.run, grid,
                  [&](Landscape& l) { svf_read(cr.run.params, dir.file("a.svf"), cr.run.out, l); });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(grid[i], INTERIOR_BG);
  EXPECT_EQ(grid[10], 3);
  EXPECT_EQ(grid[12], EXTERIOR_BG);
  EXPECT_EQ(grid[23], -4);
  // Only the two cells of class 3 count as landscape; background and the border cells of -4 do
  // not.
  EXPECT_EQ(cr.run.grid.landscape_cells, 2);
  EXPECT_TRUE(cr.run.params.has_border);
  // The limit is one above the largest class magnitude, 4, which occurs here only as the negative
  // border code.
  EXPECT_EQ(cr.run.grid.code_limit, 5);
  EXPECT_EQ(cr.out(),
            "\n\n... 4 cells of background exterior to the landscape found"
            "\n... 10 cells of background interior to the landscape found");
}

struct BadFile {
  const char* what;
  int rows, cols;  // the landscape's size
  std::string content;
  std::string message;  // printed text, with PATH for the file's name
};

// Each case breaks one rule of the format. The totals in the messages follow from the runs: {2, 1}
// and {5, 2} make 7 cells against 3 columns, and a full row of 3 plus a single pair of 1 gives 4
// of 6 cells.
TEST(SvfReader, RefusesBrokenFilesWithoutWritingPastTheGrid) {
  std::vector<BadFile> cases = {
      {"first row flag 0", 1, 2, svf_header(1, 2) + bytes({0x00}) + le16(1) + pair(2, 1),
       "\nROWFLAG not -1:  0\nFile [PATH] probably not an SVF file\n"},
      {"row flag 0x80 shown signed", 1, 2, svf_header(1, 2) + bytes({0x80}),
       "\nROWFLAG not -1:  -128\nFile [PATH] probably not an SVF file\n"},
      {"runs beyond the columns", 2, 3, svf_header(2, 3) + row({{2, 1}, {5, 2}}) + row({{3, 1}}),
       "\nERROR! Row 1 of SVF file PATH: its runs add up to 7 cells,"
       "\n  not to the 3 columns of the image\n"},
      {"runs short of the columns", 2, 3, svf_header(2, 3) + row({{3, 1}}) + row({{1, 1}}),
       "\nERROR! Row 2 of SVF file PATH: its runs add up to 1 cells,"
       "\n  not to the 3 columns of the image\n"},
      {"file ends inside a row", 2, 3,
       svf_header(2, 3) + row({{3, 1}}) + bytes({0xFF}) + le16(2) + pair(1, 1),
       "\nERROR! File PATH ends after 4 of its 6 cells\n"},
      {"file ends before a row", 2, 3, svf_header(2, 3) + row({{3, 1}}),
       "\nERROR! File PATH ends after 3 of its 6 cells\n"},
      {"a row more than the header gives", 1, 3, svf_header(1, 3) + row({{3, 1}}) + row({{3, 1}}),
       "\nERROR! SVF file PATH goes on after the last of the 1 rows its header gives; the header's"
       " size is wrong\n"},
      {"another size than the landscape", 2, 3, svf_header(3, 3) + row({{3, 1}}),
       "\nERROR! Image PATH has 3 rows and 3 columns, but the landscape has"
       "\n  2 rows and 3 columns\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    const std::string path = dir.file("bad.svf");
    testkit::write_file(path, c.content);
    CapturedRun cr;
    cr.size(c.rows, c.cols);
    // The grid takes the landscape's size, not the header's, which differs in the last case.
    std::vector<Cell> grid(static_cast<std::size_t>(cr.run.params.rows) * cr.run.params.cols, 0);
    const auto before = grid.size();
    testing::expect_fatal(cr.run.out, [&] {
      test::read_into(cr.run, grid,
                      [&](Landscape& l) { svf_read(cr.run.params, path, cr.run.out, l); });
    });
    EXPECT_EQ(grid.size(), before);
    std::string expected = c.message;
    // Only the first PATH is replaced, so a message must contain it exactly once; without it, find
    // gives npos and replace throws.
    expected.replace(expected.find("PATH"), 4, path);
    EXPECT_EQ(cr.out(), expected);
  }
}

TEST(SvfReader, MissingFiles) {
  CapturedRun cr;
  cr.run.params.in_image = "/nonexistent/land.svf";
  testing::expect_fatal(cr.run.out, [&] { svf_read_size(cr.run.params, cr.run.out); });
  EXPECT_EQ(cr.out(), "\nERROR opening image file: /nonexistent/land.svf\n");
  // A fresh capture keeps the first message out of the second comparison; the two entry points
  // word a missing file differently.
  CapturedRun cr2;
  std::vector<Cell> grid;
  testing::expect_fatal(cr2.run.out, [&] {
    test::read_into(cr2.run, grid, [&](Landscape& l) {
      svf_read(cr2.run.params, "/nonexistent/land.svf", cr2.run.out, l);
    });
  });
  EXPECT_EQ(cr2.out(), "\nERROR reading file: /nonexistent/land.svf\n");
}

TEST(WriteSvf, FailingWritesAreErrors) {
  // On Linux /dev/full opens normally but refuses every write for lack of space. These 1200 IDs
  // encode to just 40 bytes, which can sit in a buffer, so the error may first appear on flushing
  // or closing.
  CapturedRun cr;
  cr.size(4, 300);
  std::vector<PatchId> ids(1200, 1);
  testing::expect_fatal(cr.run.out, [&] { write_svf(id_image_target(cr.run), "/dev/full", ids); });
  EXPECT_EQ(cr.out(), "\nERROR! Writing file /dev/full failed part-way; the file is incomplete\n");
  CapturedRun cr2;
  cr2.size(1, 1);
  // Here the directory is missing, so opening already fails, and the message differs from that of
  // a write broken off part-way.
  testing::expect_fatal(cr2.run.out,
                        [&] { write_svf(id_image_target(cr2.run), "/nonexistent/x.ID", {1}); });
  EXPECT_EQ(cr2.out(), "\nERROR! Can not open file: /nonexistent/x.ID\n");
}

}  // namespace
}  // namespace zelmora
