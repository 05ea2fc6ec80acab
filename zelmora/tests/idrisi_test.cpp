/*
 * Checks how IDRISI images, a ".doc" of labelled text lines beside an ".img" of cells, are sized,
 * read, named and written. Most tests write small files into a temporary folder, point a
 * CapturedRun at their common path without extension, and compare grids, written files and the
 * exact printout. Reading takes two steps: idrisi_read_size puts rows, columns and cell size into
 * the run's params, and idrisi_read fills a grid of that size. The last test runs the whole
 * program and looks at its reports.
 */
#include "zelmora/formats/idrisi.h"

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

// A documentation file with the given type lines and a 30 m extent.
std::string doc(const std::string& data_type, const std::string& file_type, int rows, int cols,
                const std::string& extra = "") {
  // The extent grows with the grid, so cells stay square at 30 a side: 2 rows and 3 columns give
  // max. X 90 and max. Y 60. extra goes last and must bring its own line ends.
  return "file title  : test\r\ndata type   : " + data_type + "\r\nfile type   : " + file_type +
         "\r\ncolumns     : " + std::to_string(cols) + "\r\nrows        : " + std::to_string(rows) +
         "\r\nmin. X      : 0\r\nmax. X      : " + std::to_string(30 * cols) +
         "\r\nmin. Y      : 0\r\nmax. Y      : " + std::to_string(30 * rows) + "\r\n" + extra;
}

TEST(IdrisiSize, CellSizeFromTheExtentAndTheSquareCellCheck) {
  struct Case {
    const char* max_y;
    bool square;
  };
  // 3000 / 100 columns and 1500 / 50 rows both give 30, whereas 1501 / 50 gives 30.02, which is
  // already refused.
  for (const Case c : {Case{"1500", true}, Case{"1501", false}}) {
    SCOPED_TRACE(c.max_y);
    testkit::TempDir dir;
    testkit::write_file(dir.file("land.doc"),
                        std::string("columns     : 100\nrows        : 50\nmin. X      : 0\n") +
                            "max. X      : 3000\nmin. Y      : 0\nmax. Y      : " + c.max_y + "\n");
    CapturedRun cr;
    cr.run.params.in_image = dir.file("land");
    // Differs from the extent's 30, so the check below also shows that a cell size set earlier is
    // overwritten.
    cr.run.params.cellsize = 10.0f;
    if (c.square) {
      idrisi_read_size(cr.run.params);
      EXPECT_EQ(cr.run.params.rows, 50);
      EXPECT_EQ(cr.run.params.cols, 100);
      EXPECT_EQ(cr.run.params.cellsize, 30.0f);
      EXPECT_EQ(cr.out(), "");
    } else {
      testing::expect_fatal(cr.run.out, [&] { idrisi_read_size(cr.run.params); });
      EXPECT_EQ(cr.out(), "\nERROR  cells are not square\n");
    }
  }
}

TEST(IdrisiSize, RefusesDocumentationWithoutSizeOrExtent) {
  struct Case {
    const char* what;
    std::string content;
    std::string message;
  };
  const std::string full =
      "columns : 4\nrows : 2\nmin. X : 0\nmax. X : 4\nmin. Y : 0\nmax. Y : 2\n";
  auto without = [&](const std::string& key) {
    std::string s = full;
    // Cuts from the key through its line end; the + 1 takes the newline too, so no blank line
    // stays behind. The key must occur in the text, since erase throws for a start of npos.
    auto at = s.find(key);
    return s.erase(at, s.find('\n', at) + 1 - at);
  };
  // A key with nothing after its colon counts as missing. The columns values 0 and 40000 lie on
  // either side of 1 to 32767. The inverted extent gives -4 / 4 and -2 / 2, both -1, so the cells
  // pass as square and it is the sign that is refused.
  const std::vector<Case> cases = {
      {"no max. Y", without("max. Y"),
       "\nERROR! Documentation file PATH.doc has no \"max. Y\" line\n"},
      {"no min. X", without("min. X"),
       "\nERROR! Documentation file PATH.doc has no \"min. X\" line\n"},
      {"no columns", without("columns"),
       "\nERROR! Documentation file PATH.doc has no \"columns\" line\n"},
      {"empty rows value", without("rows") + "rows :\n",
       "\nERROR! Documentation file PATH.doc has no \"rows\" line\n"},
      {"zero columns", "columns : 0\n" + without("columns"),
       "\nERROR! Documentation file PATH.doc gives columns 0; 1 to 32767 are possible\n"},
      {"columns beyond a grid", "columns : 40000\n" + without("columns"),
       "\nERROR! Documentation file PATH.doc gives columns 40000; 1 to 32767 are possible\n"},
      {"inverted extent",
       "columns : 4\nrows : 2\nmin. X : 0\nmax. X : -4\nmin. Y : 0\nmax. Y : -2\n",
       "\nERROR! Documentation file PATH.doc gives the cell size -1; it must be positive\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    testkit::write_file(dir.file("land.doc"), c.content);
    CapturedRun cr;
    cr.run.params.in_image = dir.file("land");
    testing::expect_fatal(cr.run.out, [&] { idrisi_read_size(cr.run.params); });
    std::string expected = c.message;
    expected.replace(expected.find("PATH"), 4, dir.file("land"));
    EXPECT_EQ(cr.out(), expected);
  }
  CapturedRun cr;
  cr.run.params.in_image = "/nonexistent/land";
  testing::expect_fatal(cr.run.out, [&] { idrisi_read_size(cr.run.params); });
  EXPECT_EQ(cr.out(), "\nERROR reading file: /nonexistent/land.doc\n");
}

// One readable image with the cells it must give, row by row. expected must hold rows x cols
// values, since the grid read into takes its size from it.
struct ImageCase {
  const char* what;
  std::string doc;
  std::string img;
  int rows, cols;
  std::vector<Cell> expected;
};

TEST(IdrisiReader, AsciiBinaryAndPackedInBytesAndIntegers) {
  // ASCII bytes wrap, 300 - 256 = 44, while an integer keeps 300. Binary bytes are unsigned, so
  // 200 does not turn into -56. A packed record is a 16-bit count and then one value, a byte or 16
  // bits wide by the data type: 4 times 1 fills the first row of three and one cell of the next,
  // and a count of 0 gives no cell. The last run asks for 9 cells with 3 left and is cut at the
  // image's end without an error.
  const std::vector<ImageCase> cases = {
      {"ascii integer keeps 300", doc("integer", "ascii", 1, 3), "300\n-5 999", 1, 3,
       testing::cells({300, -5, INTERIOR_BG})},
      {"ascii byte keeps the low 8 bits", doc("byte", "ascii", 1, 3), "300 255\r\n7\r\n", 1, 3,
       testing::cells({44, 255, 7})},
      {"binary byte is unsigned", doc("byte", "binary", 2, 2), bytes({200, 0, 1, 255}), 2, 2,
       testing::cells({200, 0, 1, 255})},
      {"binary integer is signed little-endian", doc("integer", "binary", 1, 3),
       le16(1) + le16(-999) + le16(32767), 1, 3, testing::cells({1, EXTERIOR_BG, 32767})},
      {"packed byte runs", doc("byte", "packed", 1, 5), le16(3) + bytes({7}) + le16(2) + bytes({9}),
       1, 5, testing::cells({7, 7, 7, 9, 9})},
      {"packed runs cross rows and skip count 0", doc("byte", "packed binary", 2, 3),
       le16(4) + bytes({1}) + le16(0) + bytes({5}) + le16(2) + bytes({200}), 2, 3,
       testing::cells({1, 1, 1, 1, 200, 200})},
      {"packed integer runs, the last one longer than the image", doc("integer", "packed", 2, 2),
       le16(1) + le16(-7) + le16(9) + le16(300), 2, 2, testing::cells({-7, 300, 300, 300})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    testkit::write_file(dir.file("land.doc"), c.doc);
    testkit::write_file(dir.file("land.img"), c.img);
    CapturedRun cr;
    cr.run.params.in_image = dir.file("land");
    idrisi_read_size(cr.run.params);
    EXPECT_EQ(cr.run.params.rows, c.rows);
    EXPECT_EQ(cr.run.params.cols, c.cols);
    std::vector<Cell> grid(c.expected.size(), 0);
    test::read_into(cr.run, grid, [&](Landscape& l) {
      idrisi_read(cr.run.params, dir.file("land"), cr.run.out, l);
    });
    EXPECT_EQ(grid, c.expected);
  }
}

TEST(IdrisiReader, RefusesBadTypesMissingLinesAndShortImages) {
  struct Case {
    const char* what;
    std::string doc;
    std::string img;
    std::string message;
  };
  const std::string no_type =
      "columns : 2\nrows : 1\nmin. X : 0\nmax. X : 2\nmin. Y : 0\nmax. Y : 1\n";
  // The run is 1 x 2, so a sound image holds 2 cells. The cut packed image has a second count
  // without its value, which leaves 1 cell. A whole record after the grid is full is an error,
  // unlike a last run that merely reaches past the end. The ID image of 2 x 1 has the right number
  // of cells and still fails on its shape.
  const std::vector<Case> cases = {
      {"data type real", doc("real", "binary", 1, 2), bytes({1, 2}),
       "\nERROR bad input data type real\n"},
      {"file type vector", doc("byte", "vector", 1, 2), bytes({1, 2}),
       "\nERROR bad input data type vector\n"},
      {"no data type line", no_type + "file type : binary\n", bytes({1, 2}),
       "\nERROR! Documentation file PATH.doc has no \"data type\" line\n"},
      {"no file type line", no_type + "data type : byte\n", bytes({1, 2}),
       "\nERROR! Documentation file PATH.doc has no \"file type\" line\n"},
      {"no extent", "data type : byte\nfile type : binary\ncolumns : 2\nrows : 1\n", bytes({1, 2}),
       "\nERROR! Documentation file PATH.doc has no \"min. X\" line\n"},
      {"binary image cut short", doc("integer", "binary", 1, 2), le16(1),
       "\nERROR! File PATH.img ends after 1 of its 2 cells\n"},
      {"packed run record cut short", doc("byte", "packed", 1, 2), le16(1) + bytes({4}) + le16(1),
       "\nERROR! File PATH.img ends after 1 of its 2 cells\n"},
      {"ascii text that is no number", doc("byte", "ascii", 1, 2), "1 x",
       "\nERROR! File PATH.img holds text that is no number at cell 2\n"},
      {"ascii image cut short", doc("byte", "ascii", 1, 2), "1\n",
       "\nERROR! File PATH.img ends after 1 of its 2 cells\n"},
      {"binary image of a cell more", doc("byte", "binary", 1, 2), bytes({1, 2, 3}),
       "\nERROR! Image file PATH.img holds more cells than the rows x columns of its documentation"
       " file\n"},
      {"packed image of a record more", doc("byte", "packed", 1, 2),
       le16(2) + bytes({4}) + le16(1) + bytes({5}),
       "\nERROR! Image file PATH.img holds more cells than the rows x columns of its documentation"
       " file\n"},
      {"ascii image of a number more", doc("byte", "ascii", 1, 2), "1 2\n3\n",
       "\nERROR! Image file PATH.img holds more cells than the rows x columns of its documentation"
       " file\n"},
      {"ID image of another size", doc("byte", "binary", 2, 1), bytes({1, 2}),
       "\nERROR! Image PATH.img has 2 rows and 1 columns, but the landscape has"
       "\n  1 rows and 2 columns\n"},
      {"no image file", doc("byte", "binary", 1, 2), "", "\nERROR reading file: PATH.img\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    testkit::write_file(dir.file("land.doc"), c.doc);
    // An empty img stands for a missing file: none is written, and the reader must report the path
    // it could not read.
    if (!c.img.empty()) testkit::write_file(dir.file("land.img"), c.img);
    CapturedRun cr;
    // The size is set by hand, without idrisi_read_size, so that idrisi_read itself meets the
    // missing extent and the differing shape.
    cr.size(1, 2);
    std::vector<Cell> grid(2, 0);
    testing::expect_fatal(cr.run.out, [&] {
      test::read_into(cr.run, grid, [&](Landscape& l) {
        idrisi_read(cr.run.params, dir.file("land"), cr.run.out, l);
      });
    });
    EXPECT_EQ(grid.size(), 2u);
    std::string expected = c.message;
    // The two messages about bad types hold no path, and replace at npos would throw.
    if (auto at = expected.find("PATH"); at != std::string::npos)
      expected.replace(at, 4, dir.file("land"));
    EXPECT_EQ(cr.out(), expected);
  }
}

TEST(IdrisiNames, BlanksAreTrimmedAndJoinedByUnderscores) {
  struct Case {
    const char* text;
    const char* name;
  };
  // Blanks and tabs at the ends go; inside, each blank becomes one underscore, so three blanks
  // give three. Text with nothing left after trimming becomes no_name, so a report column is not
  // left empty.
  for (const Case c :
       {Case{"  Mixed   forest  ", "Mixed___forest"}, Case{"", "no_name"}, Case{"   ", "no_name"},
        Case{" Water", "Water"}, Case{"\tdeep water\t", "deep_water"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(idrisi_category_name(c.text), c.name);
  }
}

// The ID image goes to its own ".doc" and ".img" beside the landscape's, and
// the documentation keeps the landscape's texts and extent.
TEST(IdrisiWriter, IdImageBesideTheLandscapeReadsBack) {
  testkit::TempDir dir;
  // The optional lines are filled in so that their way into the ID documentation can be followed:
  // the reference system comes out shortened, and 1.5 comes out with six decimals.
  const std::string land_doc =
      doc("byte", "binary", 2, 3,
          "ref. system : a reference system named at length\r\nref. units  : m\r\n"
          "unit dist.  : 1.5\r\npos'n error : unknown\r\nresolution  : 30\r\n");
  const std::string land_img = bytes({1, 1, 2, 3, 3, 3});
  testkit::write_file(dir.file("land.doc"), land_doc);
  testkit::write_file(dir.file("land.img"), land_img);
  CapturedRun cr;
  cr.run.params.in_image = dir.file("land");
  cr.run.params.data_type = ImageFormat::idrisi;
  idrisi_read_size(cr.run.params);
  cr.run.grid.image.assign(6, 0);
  test::read_into(cr.run, cr.run.grid.image, [&](Landscape& l) {
    idrisi_read(cr.run.params, dir.file("land"), cr.run.out, l);
  });
  // 300 does not fit a byte, so these IDs come back right only if the file holds 16-bit integers.
  cr.run.grid.id_map = testing::ids({1, 1, 2, 300, 300, 300});
  const std::string before = cr.out();
  write_id_image(id_image_target(cr.run), cr.run.options.id_image, cr.run.grid.id_map, 300);

  EXPECT_EQ(cr.out().substr(before.size()),
            "\nOutput ID file is: " + dir.file("land.ID") +
                "\n\nWriting ID image -- IDRISI binary integer file " + dir.file("land.ID.img") +
                "....\n");
  EXPECT_EQ(testkit::read_file(dir.file("land.doc")), land_doc);
  EXPECT_EQ(testkit::read_file(dir.file("land.img")), land_img);
  // Title, types and value lines describe the IDs, while the reference and extent lines follow the
  // landscape. max. value is the 300 handed to write_id_image, and the extent is 3 x 30 = 90 by 2
  // x 30 = 60.
  EXPECT_EQ(testkit::read_file(dir.file("land.ID.doc")),
            "file title  : Patch id\r\n"
            "data type   : integer\r\n"
            "file type   : binary\r\n"
            "columns     : 3\r\n"
            "rows        : 2\r\n"
            "ref. system : a reference system\r\n"
            "ref. units  : m\r\n"
            "unit dist.  : 1.500000\r\n"
            "min. X      : 0.000000\r\n"
            "max. X      : 90.000000\r\n"
            "min. Y      : 0.000000\r\n"
            "max. Y      : 60.000000\r\n"
            "pos'n error : unknown\r\n"
            "resolution  : 30\r\n"
            "min. value  : 0\r\n"
            "max. value  : 300\r\n"
            "value units : unspecified\r\n"
            "value error : unknown\r\n"
            "flag value  : none\r\n"
            "flag def'n  : none\r\n"
            "legend cats : 0\r\n");
  EXPECT_EQ(testkit::read_file(dir.file("land.ID.img")),
            le16(1) + le16(1) + le16(2) + le16(300) + le16(300) + le16(300));

  // A fresh run, so the files alone must give the IDs back. Its size has to be set first because
  // idrisi_read checks it against the documentation.
  CapturedRun back;
  back.size(2, 3);
  std::vector<Cell> grid(6, 0);
  test::read_into(back.run, grid, [&](Landscape& l) {
    idrisi_read(back.run.params, dir.file("land.ID"), back.run.out, l);
  });
  EXPECT_EQ(testing::as_ids(grid), cr.run.grid.id_map);
}

TEST(IdrisiWriter, ByteDataAndFailures) {
  testkit::TempDir dir;
  CapturedRun cr;
  cr.size(1, 2);
  // The false selects bytes, which keep the low 8 bits of an ID: 258 - 256 = 2.
  idrisi_write(id_image_target(cr.run), dir.file("x.ID"), testing::ids({1, 258}), false, 258);
  EXPECT_EQ(testkit::read_file(dir.file("x.ID.img")), bytes({1, 2}));
  EXPECT_EQ(cr.out(),
            "\nWriting ID image -- IDRISI binary byte file " + dir.file("x.ID.img") + " ....\n");
  // Missing lines of the landscape's documentation are written empty and 0.
  const std::string written = testkit::read_file(dir.file("x.ID.doc"));
  EXPECT_NE(written.find("\r\nref. system :\r\nref. units  :\r\nunit dist.  : 0.000000\r\n"),
            std::string::npos);

  CapturedRun empty;
  testing::expect_fatal(empty.run.out,
                        [&] { idrisi_write(id_image_target(empty.run), "", {}, true, 0); });
  EXPECT_EQ(empty.out(), "\nERROR  Bad image name string\n");

  // The folder does not exist. The error names the .doc, so the documentation is created before
  // the image, and a failure there ends the write before the "Writing" line is printed.
  CapturedRun full;
  full.size(1, 2);
  testing::expect_fatal(full.run.out, [&] {
    idrisi_write(id_image_target(full.run), "/nonexistent/x.ID", testing::ids({1, 2}), true, 2);
  });
  EXPECT_EQ(full.out(), "\nERROR creating file: /nonexistent/x.ID.doc\n");
}

}  // namespace
}  // namespace zelmora

namespace zelmora {
namespace {

// Category names reach the reports; the documentation's extent sets the cell size.
TEST(IdrisiProgram, CategoryNamesAndCellSizeFromTheDocumentation) {
  testkit::TempDir dir;
  testkit::write_file(
      dir.file("land.doc"),
      "file title  : land\r\ndata type   : byte\r\nfile type   : ascii\r\n"
      "columns     : 4\r\nrows        : 3\r\nmin. X      : 0\r\nmax. X      : 120\r\n"
      "min. Y      : 0\r\nmax. Y      : 90\r\ncategory 1  :   open   water  \r\n"
      "category 2  :\r\ncategory 9  : not in the image\r\n");
  testkit::write_file(dir.file("land.img"), "1 1 2 2\n1 3 3 2\n3 3 3 2\n");
  // None of the arguments is 30, so the Cellsize checked at the end comes from the extent: 120 / 4
  // columns = 90 / 3 rows = 30.
  testkit::RunResult r = testkit::run(ZELMORA_BIN, {"land", "r", "5", "10", "6"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string patches = testkit::read_file(dir.file("r.patch"));
  // Areas are in hectares, with cells of 900 square metres: 3 cells of class 1 give 0.27, 4 of
  // class 2 give 0.36 and 5 of class 3 give 0.45. The name is cut to ten characters, so
  // open___water loses its last two. no_name marks a category line without a name, NULL a class
  // without a line.
  EXPECT_NE(patches.find("        land      1 open___wat       0.27"), std::string::npos)
      << patches;
  EXPECT_NE(patches.find("        land      2    no_name       0.36"), std::string::npos);
  EXPECT_NE(patches.find("        land      3       NULL       0.45"), std::string::npos);
  EXPECT_NE(testkit::read_file(dir.file("r.full")).find("Cellsize: 30.0"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
