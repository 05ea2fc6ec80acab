/*
 * Checks reading landscapes and writing ID images in the ERDAS format, with files built byte by
 * byte in a temp folder. A read takes two steps: erdas_read_size sets rows and columns from the
 * header, then erdas_read fills a Landscape of that size. The refusal tests set the size by hand
 * instead, so that it can disagree with the file. Writer tests compare the bytes written, and one
 * reads them back to close the circle. Messages are part of the contract and are compared in full.
 */
#include "zelmora/formats/erdas.h"

#include <gtest/gtest.h>

#include "testkit/testkit.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/format_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using testing::bytes;
using testing::CapturedRun;
using testing::le16;
using testing::le32;

// A 128-byte header with map fields filled with a recognisable pattern.
std::string erdas_header(int pack_type, int bands, std::int64_t cols, std::int64_t rows) {
  // The pack type lies at byte 6, the bands at 8, the columns at 16 and the rows at 20; the
  // pattern fills bytes 24 to 127. Each filler byte depends on its position, so a header copied
  // with a shift or a gap shows up in the comparison.
  std::string h =
      "HEAD74" + le16(pack_type) + le16(bands) + std::string(6, '\0') + le32(cols) + le32(rows);
  for (int i = static_cast<int>(h.size()); i < 128; ++i) h.push_back(static_cast<char>(i * 7));
  return h;
}

struct Read {
  std::vector<Cell> grid;
  std::string out;
};

// The size must be read first, because the grid is allocated from it. The text returned holds the
// messages of both steps. The cast comes before the product so that it is worked out in size_t.
Read read_erdas(const std::string& content) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.lan"), content);
  CapturedRun cr;
  cr.run.params.in_image = dir.file("land.lan");
  erdas_read_size(cr.run.params, cr.run.out, cr.run.grid.facts);
  std::vector<Cell> grid(static_cast<std::size_t>(cr.run.params.rows) * cr.run.params.cols, 0);
  test::read_into(cr.run, grid, [&](Landscape& l) {
    erdas_read(cr.run.params, dir.file("land.lan"), cr.run.out, l);
  });
  return {grid, cr.out()};
}

TEST(ErdasReader, FourBitPixelsLowHalfFirstRunningAcrossRows) {
  // 3 x 3 cells need 5 bytes; the second byte holds the last cell of row 1
  // and the first of row 2; the last byte's high half is ignored.
  Read r = read_erdas(erdas_header(1, 1, 3, 3) + bytes({0x21, 0x43, 0x65, 0x87, 0xF9}));
  // 0x21 gives 1 and then 2, and so on up to 0xF9, which gives 9; its upper half, 15, would be a
  // tenth cell.
  EXPECT_EQ(r.grid, testing::cells({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(r.out,
            "\nNumber of rows, cols: 3, 3\nReading 4 bit ERDAS image ...\n"
            "\n\n... landscape does not contain background");
}

// Byte 200 stays 200 and does not become -56. Among the 16-bit values, -999 turns into exterior
// background while -3 keeps its value as a border cell.
TEST(ErdasReader, EightBitPixelsAreUnsignedAndSixteenBitSigned) {
  Read r8 = read_erdas(erdas_header(0, 1, 2, 1) + bytes({200, 7}));
  EXPECT_EQ(r8.grid, testing::cells({200, 7}));
  EXPECT_EQ(r8.out,
            "\nNumber of rows, cols: 1, 2\nReading 8 bit ERDAS image ....\n"
            "\n\n... landscape does not contain background");
  Read r16 = read_erdas(erdas_header(2, 1, 3, 1) + le16(300) + le16(-999) + le16(-3));
  EXPECT_EQ(r16.grid, testing::cells({300, EXTERIOR_BG, -3}));
  EXPECT_EQ(r16.out,
            "\nNumber of rows, cols: 1, 3\nReading 16 bit ERDAS image ...\n"
            "\n\n... 1 cells of background exterior to the landscape found");
}

// 70000 - 65536 = 4464 columns and 65538 - 65536 = 2 rows. The file has no pixels, as this step
// needs the header alone.
TEST(ErdasReader, SizeIsTheLowSixteenBitsOfTheHeaderFields) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("wide.lan"), erdas_header(0, 1, 70000, 65536 + 2));
  CapturedRun cr;
  cr.run.params.in_image = dir.file("wide.lan");
  erdas_read_size(cr.run.params, cr.run.out, cr.run.grid.facts);
  EXPECT_EQ(cr.run.params.cols, 4464);
  EXPECT_EQ(cr.run.params.rows, 2);
  EXPECT_EQ(cr.out(), "\nNumber of rows, cols: 2, 4464");
}

TEST(ErdasReader, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::string content;
    std::string message;
  };
  // Each file is read for a landscape of 1 row and 2 columns. Missing pixels are noticed during
  // the read, after the "Reading" line; the other refusals come before that line is printed. In
  // the 16-bit case 3 bytes make one whole cell.
  std::vector<Case> cases = {
      {"three bands", erdas_header(0, 3, 2, 1) + bytes({1, 2}),
       "\nERROR!  This image has more than 1 band!\n  This program can only read single band "
       "images!"},
      {"pack type 4", erdas_header(4, 1, 2, 1) + bytes({1, 2}), "\nERROR! Invalid pack type: 4"},
      {"pack type 3", erdas_header(3, 1, 2, 1) + bytes({1, 2}), "\nERROR! Invalid pack type: 3"},
      {"pack type -1", erdas_header(-1, 1, 2, 1) + bytes({1, 2}), "\nERROR! Invalid pack type: -1"},
      {"8-bit pixels missing", erdas_header(0, 1, 2, 1) + bytes({1}),
       "\nReading 8 bit ERDAS image ....\n\nERROR! File PATH ends after 1 of its 2 cells\n"},
      {"4-bit pixels missing", erdas_header(1, 1, 2, 1),
       "\nReading 4 bit ERDAS image ...\n\nERROR! File PATH ends after 0 of its 2 cells\n"},
      {"16-bit pixel cut in half", erdas_header(2, 1, 2, 1) + le16(1) + bytes({1}),
       "\nReading 16 bit ERDAS image ...\n\nERROR! File PATH ends after 1 of its 2 cells\n"},
      {"a pixel more than the header gives", erdas_header(0, 1, 2, 1) + bytes({1, 2, 3}),
       "\nERROR! ERDAS file PATH: its header's 1 rows x 2 columns of 8-bit pixels take 2 bytes, "
       "but "
       "3 follow the header\n"},
      {"header cut short", erdas_header(0, 1, 2, 1).substr(0, 100),
       "\nERROR! File PATH is too short to hold an ERDAS header\n"},
      {"ID image of another size", erdas_header(0, 1, 3, 1) + bytes({1, 2, 3}),
       "\nERROR! Image PATH has 1 rows and 3 columns, but the landscape has\n  1 rows and 2 "
       "columns\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    const std::string path = dir.file("bad.lan");
    testkit::write_file(path, c.content);
    CapturedRun cr;
    cr.size(1, 2);
    std::vector<Cell> grid(2, 0);
    testing::expect_fatal(cr.run.out, [&] {
      test::read_into(cr.run, grid,
                      [&](Landscape& l) { erdas_read(cr.run.params, path, cr.run.out, l); });
    });
    EXPECT_EQ(grid.size(), 2u);
    std::string expected = c.message;
    // The path changes with the temp folder, so the table writes PATH for it; a message holds it
    // at most once.
    if (auto at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
    EXPECT_EQ(cr.out(), expected);
  }
  CapturedRun cr;
  std::vector<Cell> grid;
  testing::expect_fatal(cr.run.out, [&] {
    test::read_into(cr.run, grid, [&](Landscape& l) {
      erdas_read(cr.run.params, "/nonexistent/x.lan", cr.run.out, l);
    });
  });
  EXPECT_EQ(cr.out(), "\n\tERROR!! Can not open file: /nonexistent/x.lan");
}

// The ID image carries the landscape's header with only the pack type
// changed, at the narrowest width that holds the largest ID, and reads back.
TEST(ErdasWriter, IdImageKeepsTheHeaderAndReadsBack) {
  struct Case {
    int largest_id;
    int pack_type;
    std::size_t pixel_bytes;  // for a 3 x 5 image
    const char* message;
  };
  // 15 and 255 are the largest IDs that fit 4 and 8 bits, so 16 and 300 need the next width. For
  // 15 cells that makes 8 bytes with two cells to a byte, then 15, then 30.
  const std::vector<Case> cases = {
      {12, 1, 8, "\nWriting ID image -- 4 bit ERDAS file ...\n"},
      {15, 1, 8, "\nWriting ID image -- 4 bit ERDAS file ...\n"},
      {16, 0, 15, "\nWriting ID image -- 8 bit ERDAS file ....\n"},
      {255, 0, 15, "\nWriting ID image -- 8 bit ERDAS file ....\n"},
      {300, 2, 30, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.largest_id);
    testkit::TempDir dir;
    const std::string landscape = erdas_header(2, 1, 5, 3) + std::string(30, '\1');
    testkit::write_file(dir.file("land.lan"), landscape);
    CapturedRun cr;
    cr.run.params.in_image = dir.file("land.lan");
    cr.run.params.data_type = ImageFormat::erdas;
    erdas_read_size(cr.run.params, cr.run.out, cr.run.grid.facts);
    cr.run.grid.image.assign(15, 0);
    test::read_into(cr.run, cr.run.grid.image, [&](Landscape& l) {
      erdas_read(cr.run.params, cr.run.params.in_image, cr.run.out, l);
    });
    cr.run.grid.id_map = testing::as_ids(testing::random_codes(15, c.largest_id + 1, c.largest_id));
    // Makes sure the largest ID really occurs. It is the fifteenth cell, so in a 4-bit image it
    // fills the low half of the last byte.
    cr.run.grid.id_map[14] = c.largest_id;
    const std::string before = cr.out();
    write_id_image(id_image_target(cr.run), cr.run.options.id_image, cr.run.grid.id_map,
                   c.largest_id);
    EXPECT_EQ(cr.out().substr(before.size()),
              "\nOutput ID file is: " + dir.file("land.ID") + "\n" + c.message);

    const std::string written = testkit::read_file(dir.file("land.ID"));
    ASSERT_EQ(written.size(), 128 + c.pixel_bytes);
    std::string expected_header = landscape.substr(0, 128);
    // The pack type takes two bytes, low byte first; the rest of the header must match the
    // landscape's.
    expected_header[6] = static_cast<char>(c.pack_type);
    expected_header[7] = 0;
    EXPECT_EQ(written.substr(0, 128), expected_header);

    CapturedRun back;
    back.size(3, 5);
    // Lies above the largest ID, 300, so that no ID is read back as interior background.
    back.run.params.background = 9999;
    std::vector<Cell> grid(15, -1);
    test::read_into(back.run, grid, [&](Landscape& l) {
      erdas_read(back.run.params, dir.file("land.ID"), back.run.out, l);
    });
    EXPECT_EQ(testing::as_ids(grid), cr.run.grid.id_map);
  }
}

// Two cells share a byte, the first in the low half: 1 and 2 give 0x21, and 3 alone gives 0x03.
TEST(ErdasWriter, OddCellCountLeavesTheLastHighHalfZero) {
  testkit::TempDir dir;
  CapturedRun cr;
  cr.size(1, 3);
  erdas_write(id_image_target(cr.run), dir.file("x.ID"), testing::ids({1, 2, 3}), 1);
  EXPECT_EQ(testkit::read_file(dir.file("x.ID")).substr(128), bytes({0x21, 0x03}));
}

// /dev/full opens normally but refuses data with a "no space" error, so the failure shows only
// once bytes are written out. The second path lies in a folder that does not exist and fails at
// opening, which has a message of its own.
TEST(ErdasWriter, FailingWritesAreErrors) {
  CapturedRun cr;
  cr.size(1, 3);
  testing::expect_fatal(cr.run.out, [&] {
    erdas_write(id_image_target(cr.run), "/dev/full", testing::ids({1, 2, 3}), 2);
  });
  EXPECT_EQ(cr.out(), "\nERROR! Writing file /dev/full failed part-way; the file is incomplete\n");
  CapturedRun cr2;
  cr2.size(1, 3);
  testing::expect_fatal(cr2.run.out, [&] {
    erdas_write(id_image_target(cr2.run), "/nonexistent/x.ID", testing::ids({1, 2, 3}), 2);
  });
  EXPECT_EQ(cr2.out(), "\n\tERROR!! Can not open file: /nonexistent/x.ID");
}

}  // namespace
}  // namespace zelmora
