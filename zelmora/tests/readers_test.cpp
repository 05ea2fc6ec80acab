/*
 * Runs the image reader on small files given as string literals and checks the cells, class range,
 * counts and exact messages it leaves, or that it stops with a Fatal. All tests but the one on
 * unopenable files go through read(), which writes the bytes to a temporary file, fills the run's
 * parameters, calls read_image by way of test::read_into and hands everything back in a Read. Data
 * type 2 is text, 3 is one signed byte per cell and 4 is a two-byte word per cell.
 */
#include <gtest/gtest.h>

#include "testkit/testkit.h"
#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

// Holds what one call left behind. After a Fatal the cells still come back, because read_into
// returns them from a destructor, but the grid and has_border keep their old values, so check
// those only when fatal is false.
struct Read {
  std::vector<Cell> cells;
  std::string out;
  bool fatal = false;
  RunState run;
};

// Reads bytes as an image of type data_type, rows x cols, background b.
std::unique_ptr<Read> read(const std::string& bytes, int data_type, int rows, int cols,
                           int b = 999) {
  testkit::TempDir dir;
  const std::string path = dir.file("image");
  testkit::write_file(path, bytes);
  auto r = std::make_unique<Read>();
  test::Captured out;
  r->run.out = out.f;
  r->run.params.data_type = static_cast<ImageFormat>(data_type);
  r->run.params.rows = static_cast<std::int16_t>(rows);
  r->run.params.cols = static_cast<std::int16_t>(cols);
  r->run.params.background = static_cast<std::int16_t>(b);
  // The size must be right before the call: read_into moves this vector into the landscape and
  // sets no size itself.
  r->cells.assign(static_cast<std::size_t>(rows * cols), 0);
  try {
    test::read_into(r->run, r->cells,
                    [&](Landscape& l) { read_image(r->run.params, path, r->run.out, l); });
  } catch (const Fatal& fatal) {
    // Puts the failure's text into the same capture as the reader's own output, so that a test
    // compares one string.
    testing::show_failure(r->run.out, fatal);
    r->fatal = true;
  }
  // The capture is local, so its text is copied before returning. The returned run.out still holds
  // the local stream and must not be used by a test.
  r->out = out.text();
  // The path is in the temp folder; name it neutrally for comparisons.
  for (std::size_t at; (at = r->out.find(path)) != std::string::npos;)
    r->out.replace(at, path.size(), "IMG");
  return r;
}

TEST(AsciiReader, RecodesBackgroundAndRecordsTheRange) {
  auto r = read("1 2\n-999\t999\n", 2, 2, 2);
  ASSERT_FALSE(r->fatal) << r->out;
  // With background 999, -999 turns exterior and 999 interior. Both stay out of the range and the
  // cell count, which leaves codes 1 and 2 and a code_limit of 2 + 1 = 3.
  EXPECT_EQ(r->cells, (std::vector<Cell>{1, 2, EXTERIOR_BG, INTERIOR_BG}));
  EXPECT_EQ(r->run.grid.class_min, 1);
  EXPECT_EQ(r->run.grid.class_max, 2);
  EXPECT_FALSE(r->run.params.has_border);
  EXPECT_EQ(r->run.grid.landscape_cells, 2);
  EXPECT_EQ(r->run.grid.code_limit, 3);
  EXPECT_EQ(r->run.grid.bg_kinds, 2);
  EXPECT_EQ(r->out,
            "\n\n... 1 cells of background exterior to the landscape found"
            "\n... 1 cells of background interior to the landscape found");
}

TEST(AsciiReader, LineBreaksNeedNotMatchRowsAndValuesKeepSixteenBits) {
  auto r = read("  70000 -7\n\n 3\r\n 0 +5 4", 2, 3, 2);
  ASSERT_FALSE(r->fatal) << r->out;
  // Only the low 16 bits are kept: 70000 - 65536 = 4464, and code_limit is one more. The negative
  // code -7 is what sets has_border.
  EXPECT_EQ(r->cells, (std::vector<Cell>{4464, -7, 3, 0, 5, 4}));
  EXPECT_TRUE(r->run.params.has_border);
  EXPECT_EQ(r->run.grid.bg_kinds, 0);
  EXPECT_EQ(r->run.grid.code_limit, 4465);
  EXPECT_EQ(r->out, "\n\n... landscape does not contain background");
}

TEST(AsciiReader, ZeroBackgroundTakesZeroCellsAsExterior) {
  auto r = read("0 1 0 2", 2, 2, 2, 0);
  // Zero has no negative twin, so the sign cannot tell the two kinds of background apart.
  EXPECT_EQ(r->cells, (std::vector<Cell>{EXTERIOR_BG, 1, EXTERIOR_BG, 2}));
  EXPECT_EQ(r->out, "\n\n... 2 cells of background exterior to the landscape found");
}

TEST(RawReader, SignedBytesAndLittleEndianWords) {
  auto r = read(std::string("\x9d\x63\x85\x01", 4), 3, 2, 2, 99);
  ASSERT_FALSE(r->fatal) << r->out;
  // As signed bytes, 0x9d is 157 - 256 = -99, 0x63 is 99 and 0x85 is 133 - 256 = -123. The border
  // cell is not counted as landscape, yet its magnitude sets code_limit to 123 + 1.
  EXPECT_EQ(r->cells, (std::vector<Cell>{EXTERIOR_BG, INTERIOR_BG, -123, 1}));
  EXPECT_TRUE(r->run.params.has_border);
  EXPECT_EQ(r->run.grid.code_limit, 124);
  EXPECT_EQ(r->run.grid.landscape_cells, 1);

  // The low byte comes first: 19 fc is 0xfc19, or -999, and e7 03 is 999. The length is passed
  // because a plain literal would end at its first zero byte.
  auto w = read(std::string("\x01\x00\xff\xff\x19\xfc\xe7\x03", 8), 4, 1, 4);
  ASSERT_FALSE(w->fatal) << w->out;
  EXPECT_EQ(w->cells, (std::vector<Cell>{1, -1, EXTERIOR_BG, INTERIOR_BG}));
}

TEST(Readers, ShortFilesAndTextThatIsNoNumberAreFatal) {
  const struct {
    std::string bytes;
    int type;
    std::string message;
  } cases[] = {
      {"1 2 3", 2, "\nERROR! Image file IMG ends after 3 of 4 cells!\n"},
      {"", 2, "\nERROR! Image file IMG ends after 0 of 4 cells!\n"},
      {"1 2 x 3", 2, "\nERROR! Image file IMG: cell 3 is not a number!\n"},
      {"1 2 - 3", 2, "\nERROR! Image file IMG: cell 3 is not a number!\n"},
      {"\x01\x02\x03", 3, "\nERROR! Image file IMG ends after 3 of 4 cells!\n"},
      {std::string("\x01\x00\x02\x00\x03\x00\x04", 7), 4,
       "\nERROR! Image file IMG ends after 3 of 4 cells!\n"},
  };
  // Cells are numbered from 1 in the messages. Seven bytes of two-byte words make three whole
  // cells, and the odd byte counts for nothing.
  for (const auto& c : cases) {
    auto r = read(c.bytes, c.type, 2, 2);
    EXPECT_TRUE(r->fatal) << c.bytes;
    EXPECT_EQ(r->out, c.message) << test::shown(r->out);
  }
}

TEST(Readers, ExtraValuesAreIgnored) {
  auto r = read("1 2 3 4 5 6", 2, 2, 2);
  EXPECT_FALSE(r->fatal);
  EXPECT_EQ(r->cells, (std::vector<Cell>{1, 2, 3, 4}));
}

TEST(Readers, UnopenableFiles) {
  for (int type : {2, 3, 4}) {
    test::Captured out;
    RunState run;
    run.out = out.f;
    run.params.data_type = static_cast<ImageFormat>(type);
    run.params.rows = run.params.cols = 1;
    std::vector<Cell> cells(1);
    testing::expect_fatal(run.out, [&] {
      test::read_into(run, cells,
                      [&](Landscape& l) { read_image(run.params, "/no/such/file", run.out, l); });
    });
    // The text reader words this failure differently from the two raw readers.
    EXPECT_EQ(out.text(), type == 2 ? "\nERROR reading file: /no/such/file\n"
                                    : "\nERROR! Can not open file: /no/such/file\n");
  }
}

TEST(Readers, ReservedMarksAreRefusedUnlessBackground) {
  auto r = read("1 -777 2 3", 2, 2, 2);
  EXPECT_TRUE(r->fatal);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(r->out.rfind("\nERROR", 0), 0u);
  // -995 is no mark: a code of its own.
  auto other = read("1 -995 2 3", 2, 2, 2);
  EXPECT_FALSE(other->fatal);
  EXPECT_EQ(other->cells[1], -995);
  // A mark's value is allowed as B or -B.
  auto bg = read("1 -888 888 3", 2, 2, 2, 888);
  EXPECT_FALSE(bg->fatal);
  EXPECT_EQ(bg->cells, (std::vector<Cell>{1, EXTERIOR_BG, INTERIOR_BG, 3}));
}

}  // namespace
}  // namespace zelmora
