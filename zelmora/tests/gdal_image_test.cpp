/*
 * Checks reading landscapes through GDAL and writing patch IDs as GeoTIFFs, on two levels. Tests
 * of whole runs start the zelmora program in a temporary directory and compare its report files,
 * its output and its exit status, often with a raw image of the same cells as the reference. The
 * others call gdal_read_size, gdal_read and gdal_write_ids in the test's own process on a
 * CapturedRun, which collects the output. Where cells are read, gdal_read_size comes first and
 * gdal_read follows on the same params. Rasters made for a test come from write_tif, and read_tif
 * opens the ID images through GDAL alone, apart from the reader under test.
 */
#include "zelmora/formats/gdal_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/support/executor.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/format_fixture.h"
#include "zelmora/tests/gdal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using test::read_tif;
using test::TifPlan;
using test::write_tif;
using testing::CapturedRun;
using testkit::TempDir;

// Paths are joined to it with a leading slash, so it needs none at its end.
const std::string kExamples = EXAMPLES_DIR;

// Runs the program in dir, so that the bare file names in args mean the files a test has put
// there. A test reads the exit status and the output from the result and the reports from dir.
testkit::RunResult zelmora(const TempDir& dir, const std::vector<std::string>& args) {
  return testkit::run(ZELMORA_BIN, args, dir.path());
}

// The ".full" file without what names the run rather than its landscape: the
// date line and the data type.
std::string full_without_run_names(std::string full) {
  // The match starts at the two newlines before the date, so the search for the end of the date
  // line starts two characters on. The cut takes those newlines and the closing one too:
  // "a\n\nDate:  x\nb" becomes "ab". Both sides of a comparison are cut alike, so the joined lines
  // do no harm.
  for (std::size_t at; (at = full.find("\n\nDate:  ")) != std::string::npos;)
    full.erase(at, full.find('\n', at + 2) + 1 - at);
  // Here the newline stays, and so does what stands before the data type on its line, such as
  // rows, columns and cell size, which the two runs must agree on.
  for (std::size_t at; (at = full.find("   Data Type: ")) != std::string::npos;)
    full.erase(at, full.find('\n', at) - at);
  return full;
}

// The two runs' reports are the same, byte for byte.
void expect_same_reports(const TempDir& a, const TempDir& b, const std::string& base) {
  // These three reports must agree as they are; only the ".full" file needs its run names taken
  // out first.
  for (const char* ext : {".patch", ".class", ".land"}) {
    SCOPED_TRACE(ext);
    const std::string x = testkit::read_file(a.file(base + ext));
    // Two empty reports would be equal, so the comparison below counts only with this check.
    EXPECT_FALSE(x.empty());
    // Compared inside EXPECT_TRUE so that a difference does not print two whole reports.
    EXPECT_TRUE(x == testkit::read_file(b.file(base + ext)));
  }
  EXPECT_EQ(full_without_run_names(testkit::read_file(a.file(base + ".full"))),
            full_without_run_names(testkit::read_file(b.file(base + ".full"))));
}

// Decodes signed 16-bit cells stored low byte first: the bytes 0x19 0xFC give 0xFC19, which is
// -999. An odd byte at the end is dropped.
std::vector<long> raw16_cells(const std::string& bytes) {
  std::vector<long> v;
  // The casts to unsigned char keep a byte above 0x7f from being widened as a negative number,
  // which would set the high bits of the joined value.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    v.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8))));
  return v;
}

// The sample GeoTIFF, as a GIS exports it, gives the reports of its raw
// twin; its ID GeoTIFF holds the raw run's IDs on the landscape's grid and
// reads back as the input ID image.
TEST(GdalRun, SampleGeotiffMatchesItsRawTwin) {
  // The two images bear the same name in directories of their own, so a file name printed in a
  // report cannot make the reports differ.
  TempDir tif, raw;
  testkit::write_file(tif.file("land"), testkit::read_file(kExamples + "/nlcd_400x500.tif"));
  testkit::write_file(raw.file("land"), testkit::read_file(kExamples + "/nlcd_400x500.u8"));
  const std::string weights = kExamples + "/nlcd_contrast.txt";
  const std::string names = kExamples + "/nlcd_classes.txt";
  // The two roads share one argument list and differ only in the values passed in. "$" holds the
  // place of an argument that is not given, so later ones keep their positions.
  auto args = [&](const char* cellsize, const char* type, const char* rows, const char* cols,
                  const char* out, const char* id) {
    return std::vector<std::string>{"land",  out, cellsize, "90",  type, rows,  cols, "$", "$",
                                    weights, id,  names,    "0.5", "y",  "300", "y",  "y", "y"};
  };
  // The raw road names its type and size; the GeoTIFF's come from the file.
  const auto rr = zelmora(raw, args("30", "3", "400", "500", "out", "1"));
  // Ends the test here, since a failed run leaves no reports worth comparing. The output is cut to
  // keep the failure message short.
  ASSERT_EQ(rr.status, 0) << rr.out.substr(0, 3000);
  const auto rt = zelmora(tif, args("$", "7", "$", "$", "out", "1"));
  ASSERT_EQ(rt.status, 0) << rt.out.substr(0, 3000);
  // The GeoTIFF run was given no size and no cell size, so these figures can only have come from
  // the file.
  EXPECT_NE(rt.out.find("\nNumber of rows, cols: 400, 500\nCellsize from the image: 30.000"),
            std::string::npos);
  expect_same_reports(tif, raw, "out");
  // expect_same_reports cuts the data type out, so it is checked here by itself.
  EXPECT_NE(testkit::read_file(tif.file("out.full")).find("   Data Type: 7 (GDAL GTiff)\n"),
            std::string::npos);

  // The GeoTIFF run adds ".ID.tif" to the landscape's name, the raw run only ".ID".
  const test::TifRead ids = read_tif(tif.file("land.ID.tif"));
  const test::TifRead land = read_tif(kExamples + "/nlcd_400x500.tif");
  EXPECT_EQ(ids.type, GDT_Int32);
  EXPECT_EQ(ids.compression, "DEFLATE");
  // Compared exactly, without a tolerance: the ID image must lie on the landscape's very grid.
  EXPECT_EQ(ids.transform, land.transform);
  EXPECT_EQ(ids.wkt, land.wkt);
  EXPECT_TRUE(ids.has_nodata);  // the sample declares nodata 255, held by no cell
  // The raw ID image has 16 bits a cell, so this comparison holds only while the sample's patch
  // IDs fit in them.
  EXPECT_TRUE(ids.cells == raw16_cells(testkit::read_file(raw.file("land.ID"))));

  // In place of "1", which asks for an ID image, the argument now names one to read. The patch
  // report can only match if each patch gets back the ID it had.
  const auto back = zelmora(tif, args("$", "7", "$", "$", "back", "land.ID.tif"));
  ASSERT_EQ(back.status, 0) << back.out.substr(0, 3000);
  EXPECT_TRUE(testkit::read_file(tif.file("back.patch")) ==
              testkit::read_file(tif.file("out.patch")));
}

// A landscape clipped by nodata along an irregular boundary, with border
// cells inside it, against its raw twin that holds -B where it had nodata.
// Its tiles do not divide the grid.
TEST(GdalRun, NodataClippedBoundaryMatchesTheRawTwinWithExteriorBackground) {
  // With tiles of 16 x 16 cells, 40 rows leave a last row of tiles half filled, and 50 columns
  // leave a last column of tiles with 2 columns in use.
  const int rows = 40, cols = 50;
  const double nodata = -9999;
  TifPlan plan = test::tif(rows, cols, {}, GDT_Int16);
  plan.nodata = nodata;
  plan.tiled = true;
  testkit::TextGrid twin{rows, cols, {}};
  // State of a small linear congruential generator. The fixed start and the defined wrap-around of
  // unsigned arithmetic give the same landscape on each run and platform.
  std::uint32_t x = 11;
  int code = 1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      x = x * 1664525u + 1013904223u;
      // The top four bits are below 5 in 5 of 16 cases, so a code lasts about three cells on
      // average and the cells form patches instead of noise. The codes run from 1 to 4.
      if ((x >> 28) < 5) code = 1 + static_cast<int>((x >> 8) % 4);
      // Distance from the grid's centre, scaled so that an ellipse nearly filling the grid has a
      // reach of 1. The sine then stretches or shrinks it by up to 15 percent from column to
      // column, which makes the boundary irregular.
      const double dy = (r - 19.5) / 19.0, dx = (c - 24.5) / 24.0;
      const double reach = std::sqrt(dx * dx + dy * dy) * (1.0 + 0.15 * std::sin(5.0 * c / 7.0));
      int v = code;
      // Beyond a reach of 1 a cell is nodata. In the rim from 0.85 to 1 about a quarter of the
      // cells (top five bits below 8 of 32) turn negative, which marks them as landscape border.
      if (reach > 1.0)
        v = static_cast<int>(nodata);
      else if (reach > 0.85 && (x >> 27) < 8)
        v = -code;  // landscape border cells
      plan.cells.push_back(v);
      // The same cell in both images: -9999 in the GeoTIFF, declared as nodata, and -999 in the
      // raw file, which has no way to declare one.
      twin.cells.push_back(v == nodata ? -999 : v);
    }
  }
  TempDir tif, raw;
  write_tif(tif.file("land"), plan);
  testkit::write_file(raw.file("land"), testkit::raw16(twin));
  // Cell size, rows and columns are given for both roads here, so the runs differ only in the data
  // type and in how the exterior is marked.
  auto args = [&](const char* type, const char* out, const char* id) {
    return std::vector<std::string>{"land", out, "30", "60",  type, "40",  "50", "$", "$",
                                    "$",    id,  "$",  "0.3", "y",  "100", "y",  "y", "y"};
  };
  const auto rr = zelmora(raw, args("4", "out", "1"));
  ASSERT_EQ(rr.status, 0) << rr.out.substr(0, 3000);
  const auto rt = zelmora(tif, args("7", "out", "1"));
  ASSERT_EQ(rt.status, 0) << rt.out.substr(0, 3000);
  // Shows that the rim did produce border cells; without them the comparison below would not cover
  // that case.
  EXPECT_NE(testkit::read_file(tif.file("out.full")).find("Image Includes a Landscape Border"),
            std::string::npos);
  expect_same_reports(tif, raw, "out");

  // Nodata where the landscape had it, the raw run's IDs elsewhere.
  const test::TifRead ids = read_tif(tif.file("land.ID.tif"));
  ASSERT_TRUE(ids.has_nodata);
  const std::vector<long> raw_ids = raw16_cells(testkit::read_file(raw.file("land.ID")));
  // Must hold before the loop, which indexes both images by the same cell number.
  ASSERT_EQ(ids.cells.size(), raw_ids.size());
  for (std::size_t i = 0; i < raw_ids.size(); ++i)
    ASSERT_EQ(ids.cells[i], plan.cells[i] == nodata ? static_cast<long>(ids.nodata) : raw_ids[i])
        << "cell " << i;

  // Reading the ID image back also shows that its nodata cells are taken as exterior and not as a
  // patch.
  const auto back = zelmora(tif, args("7", "back", "land.ID.tif"));
  ASSERT_EQ(back.status, 0) << back.out.substr(0, 3000);
  EXPECT_TRUE(testkit::read_file(tif.file("back.patch")) ==
              testkit::read_file(tif.file("out.patch")));
}

// The same file is refused with "$" as the cell size and accepted with 30. The refusal must come
// before a report is started, hence the check that out.land does not exist.
TEST(GdalRun, GeographicCrsNeedsTheCellSizeGiven) {
  TempDir dir;
  TifPlan geo = test::tif(2, 3, {1, 1, 2, 2, 1, 1});
  geo.crs = "EPSG:4326";
  geo.transform = std::array<double, 6>{-73.2, 0.00027, 0, 42.0, 0, -0.00027};
  write_tif(dir.file("geo.tif"), geo);
  const auto refused = zelmora(dir, {"geo.tif", "out", "$", "0", "7"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_TRUE(refused.out.ends_with(
      "\nERROR! Image geo.tif lies in a geographic coordinate system (degrees);"
      "\n  give the cell size in metres on the command line in place of $\n"))
      << refused.out;
  EXPECT_FALSE(testkit::file_exists(dir.file("out.land")));
  const auto given = zelmora(dir, {"geo.tif", "out", "30", "0", "7"});
  EXPECT_EQ(given.status, 0) << given.out;
  EXPECT_NE(testkit::read_file(dir.file("out.full")).find("Rows: 2   Cols: 3   Cellsize: 30.0"),
            std::string::npos);
}

// The cell size comes from the geotransform only where it is one: square,
// unrotated cells in metres.
TEST(GdalReader, CellSizeFromTheGeotransform) {
  using T = std::array<double, 6>;
  struct Case {
    const char* what;
    std::string crs;
    std::optional<T> transform;
    const char* refusal;  // nullptr: the cell size is 30
  };
  // The six numbers are GDAL's geotransform: left edge, cell width, row rotation, top edge, column
  // rotation and cell height, negative where rows run downwards. A height of -25 is therefore
  // reported as 25, and cells of 30 by -30 count as square.
  const Case cases[] = {
      {"projected metres", "EPSG:5070", T{0, 30, 0, 0, 0, -30}, nullptr},
      {"rotated", "EPSG:5070", T{0, 30, 0.5, 0, 0.5, -30}, "has rotated cells"},
      {"not square", "EPSG:5070", T{0, 30, 0, 0, 0, -25},
       "has cells of 30 by 25 map units, which are not square"},
      {"no CRS", "", T{0, 30, 0, 0, 0, -30}, "names no coordinate system"},
      {"no geotransform", "EPSG:5070", std::nullopt, "has no geotransform"},
      {"US feet", "EPSG:2227", T{0, 30, 0, 0, 0, -30}, "not the metre"},
      {"geographic", "EPSG:4326", T{0, 30, 0, 0, 0, -30},
       "lies in a geographic coordinate system (degrees)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 3, {1, 2, 3, 4, 5, 6});
    plan.crs = c.crs;
    plan.transform = c.transform;
    write_tif(dir.file("l.tif"), plan);
    CapturedRun cr;
    // params.cellsize is left as CapturedRun sets it up, which makes gdal_read_size look to the
    // file for the value.
    if (c.refusal == nullptr) {
      gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts);
      EXPECT_EQ(cr.run.params.cellsize, 30.0f);
      EXPECT_EQ(cr.out(), "\nNumber of rows, cols: 2, 3\nCellsize from the image: 30.000");
      continue;
    }
    // The refusal leaves gdal_read_size before it returns, so the call is wrapped; the message
    // stays in cr and is examined afterwards.
    testing::expect_fatal(cr.run.out, [&] {
      gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts);
    });
    EXPECT_NE(cr.out().find(c.refusal), std::string::npos) << cr.out();
    EXPECT_TRUE(cr.out().ends_with(
        ";\n  give the cell size in metres on the command line in place of $\n"));
    // A cell size given is used as given.
    CapturedRun given;
    // 25 is not the cell width of 30 in the file, so a value taken from the geotransform would
    // show. A fresh run is used because the first one has ended in a fatal error.
    given.run.params.cellsize = 25.0f;
    gdal_read_size(given.run.params, dir.file("l.tif"), given.run.out, given.run.err,
                   given.run.grid.facts);
    EXPECT_EQ(given.run.params.cellsize, 25.0f);
  }
}

// Every cell is the band's nodata or a grid code; anything else is refused
// with its value and place.
TEST(GdalReader, CellValuesAndTheirRefusals) {
  const double nan = std::nan("");
  // One small raster and what must come of it: either the cells as the grid holds them, or the
  // text that follows the file name in the error. A null refusal selects the first.
  struct Case {
    const char* what;
    GDALDataType type;
    std::vector<double> cells;  // 2 x 3
    std::optional<double> nodata;
    std::vector<Cell> expected;  // empty: refused
    const char* refusal;
  };
  // The refusals count rows and columns from 1: 2.5 is the sixth cell, index 5 in rows of three,
  // so row 2, column 3. The value is named as the file holds it, which is why 4000000000 must not
  // pass through a signed 32-bit integer, where it would turn negative. 32767 is accepted as a
  // code while 40000 and -32768 are not.
  const Case cases[] = {
      {"bytes with nodata 255",
       GDT_Byte,
       {1, 255, 200, 0, 7, 7},
       255.0,
       {1, EXTERIOR_BG, 200, 0, 7, 7},
       nullptr},
      {"unsigned 16 bits",
       GDT_UInt16,
       {300, 0, 32767, 1, 1, 1},
       0.0,
       {300, EXTERIOR_BG, 32767, 1, 1, 1},
       nullptr},
      {"integral floats, NaN nodata",
       GDT_Float32,
       {1, -3, nan, 999, 2, 2},
       nan,
       {1, -3, EXTERIOR_BG, INTERIOR_BG, 2, 2},
       nullptr},
      {"-B itself is exterior too",
       GDT_Int32,
       {-999, 5, 5, 5, 5, 5},
       std::nullopt,
       {EXTERIOR_BG, 5, 5, 5, 5, 5},
       nullptr},
      {"non-integral float",
       GDT_Float64,
       {1, 1, 1, 1, 1, 2.5},
       std::nullopt,
       {},
       "holds the value 2.5 at row 2, column 3 (counted from 1)"},
      {"NaN without nodata",
       GDT_Float32,
       {1, nan, 1, 1, 1, 1},
       std::nullopt,
       {},
       "holds the value NaN at row 1, column 2"},
      {"beyond 16 bits",
       GDT_Int32,
       {1, 40000, 1, 1, 1, 1},
       std::nullopt,
       {},
       "holds the value 40000 at row 1, column 2"},
      {"-32768",
       GDT_Int16,
       {1, 1, 1, -32768, 1, 1},
       std::nullopt,
       {},
       "holds the value -32768 at row 2, column 1"},
      {"reserved mark",
       GDT_Int16,
       {1, 1, 1, 1, -990, 1},
       std::nullopt,
       {},
       "holds the value -990 at row 2, column 2"},
      {"32-bit unsigned",
       GDT_UInt32,
       {4000000000.0, 1, 1, 1, 1, 1},
       std::nullopt,
       {},
       "holds the value 4000000000 at row 1, column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 3, c.cells, c.type);
    plan.nodata = c.nodata;
    write_tif(dir.file("l.tif"), plan);
    CapturedRun cr;
    // With the cell size given, the geotransform has no part in the outcome.
    cr.run.params.cellsize = 30.0f;
    // Even the rasters with a bad cell get through this step, since it reads the size and not the
    // values. The refusal must come from gdal_read.
    ASSERT_NO_THROW(
        gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts))
        << cr.out();
    std::vector<Cell> grid(6, 0);
    if (c.refusal == nullptr) {
      // read_into lends grid to the reader as a Landscape, so the cells can be compared after the
      // call.
      EXPECT_NO_THROW(test::read_into(cr.run, grid, [&](Landscape& l) {
        gdal_read(cr.run.params, dir.file("l.tif"), cr.run.out, l);
      })) << cr.out();
      EXPECT_EQ(grid, c.expected);
      continue;
    }
    testing::expect_fatal(cr.run.out, [&] {
      test::read_into(cr.run, grid, [&](Landscape& l) {
        gdal_read(cr.run.params, dir.file("l.tif"), cr.run.out, l);
      });
    });
    // The path is part of the expected text, so the message must name the image as well as the
    // value.
    EXPECT_NE(cr.out().find("\nERROR! Image " + dir.file("l.tif") + " " + c.refusal),
              std::string::npos)
        << cr.out();
  }
}

// These refusals belong to gdal_read_size, before a grid is allocated or a cell read.
TEST(GdalReader, RefusesWhatIsNoSingleBandRaster) {
  TempDir dir;
  TifPlan two = test::tif(2, 2, {1, 2, 3, 4});
  // write_tif puts the same cells into both bands, and neither is an alpha band, so the number of
  // bands is the only thing wrong.
  two.bands = 2;
  write_tif(dir.file("two.tif"), two);
  testkit::write_file(dir.file("text.tif"), "no raster here\n");
  struct Case {
    std::string file;
    std::string message;
  };
  // For files that do not open, the expected text stops at the indent of the second line, because
  // the reason that follows is worded by GDAL.
  const Case cases[] = {
      {"two.tif", "\nERROR! Image " + dir.file("two.tif") +
                      " has 2 bands; zelmora reads single-band rasters only"},
      {"text.tif", "\nERROR opening image file: " + dir.file("text.tif") + "\n  "},
      {"missing.tif", "\nERROR opening image file: " + dir.file("missing.tif") + "\n  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CapturedRun cr;
    testing::expect_fatal(cr.run.out, [&] {
      gdal_read_size(cr.run.params, dir.file(c.file), cr.run.out, cr.run.err, cr.run.grid.facts);
    });
    // rfind from position 0 can only match at the very start, so nothing may be printed before the
    // error.
    EXPECT_EQ(cr.out().rfind(c.message, 0), 0u) << cr.out();
  }
}

// A GeoTIFF cut short is a failure with GDAL's reason, before any report.
TEST(GdalRun, AShortGeotiffIsAReadError) {
  TempDir dir;
  std::vector<double> cells(64 * 64);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(i % 7);
  write_tif(dir.file("whole.tif"), test::tif(64, 64, cells));
  const std::string whole = testkit::read_file(dir.file("whole.tif"));
  // Half of the file still opens, as the message expected below is that of a failed read and not
  // that of a failed opening.
  testkit::write_file(dir.file("short.tif"), whole.substr(0, whole.size() / 2));
  const auto r = zelmora(dir, {"short.tif", "out", "$", "0", "7"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nERROR reading file: short.tif\n  "), std::string::npos) << r.out;
  // The first report must not have been created when the read fails.
  EXPECT_FALSE(testkit::file_exists(dir.file("out.land")));
}

// A GeoTIFF of 5 x 4 cells whose tiles are declared 16400 x 44560 cells (a
// fuzzer's find, 203 bytes) is refused before GDAL takes the tile's memory:
// it once cost 1.8 GB and a second before the read failed.
TEST(GdalRun, BlocksFarBeyondTheRasterAreRefused) {
  const std::string bytes = test::oversized_tiles_tiff();
  TempDir dir;
  testkit::write_file(dir.file("tiles.tif"), bytes);
  // The cell size is given so that the lack of one cannot be what stops the run.
  const auto r = zelmora(dir, {"tiles.tif", "out", "30", "0", "7"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nERROR reading file: tiles.tif\n  stored in blocks of 16400 x 44560 cells "
                       "(columns x rows), far larger than its 5 x 4 cells\n"),
            std::string::npos)
      << r.out;
  // One tile has 16400 x 44560 = 730,784,000 cells, so at one byte a cell it would already go far
  // past this bound of 256 MiB. The text of the refusal alone would not show that it came before
  // the allocation.
  EXPECT_LT(testkit::children_peak_kib(), 256 * 1024);
  EXPECT_FALSE(testkit::file_exists(dir.file("out.land")));
}

// A GeoTIFF held in memory, as a fuzzer hands it over, reads like a file.
TEST(GdalReader, ReadsFromGdalVirtualPaths) {
  // Paths under /vsimem/ name files in GDAL's memory, shared by the whole process, so no temporary
  // directory cleans them up.
  const std::string path = "/vsimem/zelmora-test-land.tif";
  write_tif(path, test::tif(2, 3, {4, 4, 5, 5, 6, 6}));
  CapturedRun cr;
  gdal_read_size(cr.run.params, path, cr.run.out, cr.run.err, cr.run.grid.facts);
  std::vector<Cell> grid(6, 0);
  test::read_into(cr.run, grid,
                  [&](Landscape& l) { gdal_read(cr.run.params, path, cr.run.out, l); });
  // Removed once the reading is done, since the file would otherwise stay in memory for later
  // tests.
  VSIUnlink(path.c_str());
  EXPECT_EQ(grid, testing::cells({4, 4, 5, 5, 6, 6}));
  // Reading also records the lowest and highest class in the grid, here 4 and 6.
  EXPECT_EQ(cr.run.grid.class_min, 4);
  EXPECT_EQ(cr.run.grid.class_max, 6);
}

// More than 32,766 patches from a GeoTIFF: the IDs go on, unique, and the
// ID GeoTIFF holds each patch's ID at its cell.
TEST(GdalRun, IdsStayUniqueOverMoreThan32766Patches) {
  const int n = 182;  // a checkerboard without diagonals: 33124 patches
  TifPlan plan = test::tif(n, n, {});
  // A nodata value that no cell holds: the landscape declares one, yet has no exterior.
  plan.nodata = 255.0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) plan.cells.push_back((r + c) % 2 ? 2 : 1);
  TempDir dir;
  write_tif(dir.file("l.tif"), plan);
  auto args = [&](const char* out, const char* id) {
    return std::vector<std::string>{"l.tif", out, "$", "0", "7", "$", "$", "$", "$",
                                    "$",     id,  "$", "0", "n", "$", "n", "y", "y"};
  };
  const auto r = zelmora(dir, args("out", "1"));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
  const std::string patch = testkit::read_file(dir.file("out.patch"));
  std::vector<long> pids;
  // Starts after the heading line and goes from line to line, taking the ID from the six
  // characters at offset 13. The step relies on the newline that ends the last line.
  for (std::size_t at = patch.find('\n') + 1; at < patch.size(); at = patch.find('\n', at) + 1)
    pids.push_back(std::stol(patch.substr(at + 13, 6)));
  ASSERT_EQ(pids.size(), static_cast<std::size_t>(n * n));
  // The report lists the patches in the order of their IDs, 1 to 33124, so a wrapped or repeated
  // number shows at the first line that has it.
  for (std::size_t i = 0; i < pids.size(); ++i) ASSERT_EQ(pids[i], static_cast<long>(i + 1));

  const test::TifRead ids = read_tif(dir.file("l.ID.tif"));
  ASSERT_EQ(ids.cells.size(), static_cast<std::size_t>(n * n));
  // The next ID to expect for each cell code; entry 0 is unused. Each class has half of the 33124
  // patches, so class 1 takes 1 to 16562 and class 2 starts at 16563.
  long next[3] = {0, 1, n * n / 2 + 1};
  // Each cell is a patch of its own, and within a class the IDs rise in row-major order, so one
  // count per class predicts the whole image.
  for (int i = 0; i < n * n; ++i)
    ASSERT_EQ(ids.cells[i], next[static_cast<int>(plan.cells[i])]++) << "cell " << i;

  // Takes the IDs beyond 16 bits through the reader as well.
  const auto back = zelmora(dir, args("back", "l.ID.tif"));
  ASSERT_EQ(back.status, 0) << back.out.substr(0, 2000);
  EXPECT_TRUE(testkit::read_file(dir.file("back.patch")) == patch);
}

// The ID GeoTIFF as GDAL writes it on one thread, tile by tile: the file
// that the writer's tiles, compressed on any number of threads, must give
// byte for byte.
std::string one_thread_id_geotiff(const std::string& path, int rows, int cols,
                                  const std::vector<PatchId>& ids, const std::vector<bool>& mask,
                                  const GeoReference& geo) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  // Must stay in step with the options of the writer under test: the files are compared byte for
  // byte, and each of these changes the bytes.
  const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=IF_SAFER", nullptr};
  GDALDatasetUniquePtr ds(
      driver->Create(path.c_str(), cols, rows, 1, GDT_Int32, const_cast<char**>(options)));
  std::array<double, 6> gt = geo.transform;
  ds->SetGeoTransform(gt.data());
  ds->SetProjection(geo.wkt.c_str());
  GDALRasterBand* band = ds->GetRasterBand(1);
  // An empty mask means a landscape without nodata; the ID image then declares none.
  const bool nodata = !mask.empty();
  if (nodata) band->SetNoDataValue(-1);
  int bx = 0;
  int by = 0;
  band->GetBlockSize(&bx, &by);
  std::vector<std::int32_t> tile(static_cast<std::size_t>(bx) * static_cast<std::size_t>(by));
  // Tiles are written row by row from left to right, which settles where each one lands in the
  // file.
  for (int yb = 0; yb * by < rows; ++yb) {
    for (int xb = 0; xb * bx < cols; ++xb) {
      // A tile is written whole, even where it reaches past the raster, so the cells outside need
      // a fixed value. They take -1 or 0 here, and the writer must choose the same, since they are
      // compressed along with the rest.
      std::fill(tile.begin(), tile.end(), nodata ? -1 : 0);
      for (int y = 0; y < by && yb * by + y < rows; ++y) {
        for (int x = 0; x < bx && xb * bx + x < cols; ++x) {
          const std::size_t at = static_cast<std::size_t>(yb * by + y) * cols + xb * bx + x;
          tile[static_cast<std::size_t>(y) * bx + x] = nodata && mask[at] ? -1 : ids[at];
        }
      }
      EXPECT_EQ(band->WriteBlock(xb, yb, tile.data()), CE_None);
    }
  }
  // Closes the dataset, which completes the file. Read before that, its contents could still lack
  // what GDAL holds back.
  ds.reset();
  return testkit::read_file(path);
}

// The ID GeoTIFF's bytes are those of GDAL's one-threaded tile writing for
// every number of threads: tiles cut at the right and bottom edges, nodata
// cells or none, tiles of one value, and more rows of tiles than the writer
// fills at a time.
TEST(GdalWriter, IdGeotiffIsTheSameForEveryThreadCount) {
  // In tiles of 256 x 256 this makes three rows of three tiles, the last row filled to 188 rows
  // and the last column to 18 columns.
  const int rows = 700;
  const int cols = 530;
  // A fixed seed, so that a failure can be repeated with the same IDs and holes.
  std::mt19937 rng(20261221);
  std::vector<PatchId> ids(static_cast<std::size_t>(rows) * cols);
  // Runs of one ID as patches give, some beyond 16 bits.
  for (std::size_t i = 0; i < ids.size(); ++i)
    ids[i] = i > 0 && rng() % 8 != 0 ? ids[i - 1] : static_cast<PatchId>(rng() % 3000000);
  // Holes lie in one of five stretches of 97 cells, about two cells in three there. As 97 does not
  // divide the 530 columns, they shift from row to row.
  std::vector<bool> holes(ids.size(), false);
  for (std::size_t i = 0; i < ids.size(); ++i) holes[i] = (i / 97) % 5 == 0 && rng() % 3 != 0;
  // A tile of background only, and one wholly nodata.
  for (int r = 0; r < 256; ++r) {
    // This is the second tile of the first row. It has one single value only in the round without
    // nodata, as holes may fall into it in the other.
    for (int c = 256; c < 512; ++c) ids[static_cast<std::size_t>(r) * cols + c] = 0;
    // The first tile of the second row, wholly masked, so the writer meets a tile in which no ID
    // is left.
    for (int c = 0; c < 256; ++c) holes[static_cast<std::size_t>(r + 256) * cols + c] = true;
  }
  GeoReference geo;
  geo.valid = true;
  geo.transform = {1861005.0, 30.0, 0.0, 2337555.0, 0.0, -30.0};
  OGRSpatialReference srs;
  srs.importFromEPSG(5070);
  // exportToWkt allocates the text, which CPLFree must release once geo.wkt has its copy.
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  geo.wkt = wkt;
  CPLFree(wkt);
  for (const bool with_nodata : {false, true}) {
    SCOPED_TRACE(with_nodata ? "nodata" : "no nodata");
    TempDir dir;
    const std::vector<bool> mask = with_nodata ? holes : std::vector<bool>{};
    const std::string expected =
        one_thread_id_geotiff(dir.file("literal.tif"), rows, cols, ids, mask, geo);
    for (const int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(threads);
      CapturedRun cr;
      cr.size(rows, cols);
      cr.run.options.threads = threads;
      // The run only points to the executor, so it has to live until gdal_write_ids returns.
      const Executor executor(threads);
      cr.run.executor = &executor;
      cr.run.grid.facts.geo = geo;
      cr.run.grid.facts.gdal_nodata = mask;
      const std::string path = dir.file("l" + std::to_string(threads) + ".ID.tif");
      gdal_write_ids(id_image_target(cr.run), path, ids);
      EXPECT_TRUE(testkit::read_file(path) == expected);
    }
    // Equal bytes give equal cells, so reading one of the four files back is enough. This shows
    // that the reference itself is right, which the comparison of bytes cannot.
    const test::TifRead back = read_tif(dir.file("l3.ID.tif"));
    ASSERT_EQ(back.cells.size(), ids.size());
    EXPECT_EQ(back.has_nodata, with_nodata);
    for (std::size_t i = 0; i < ids.size(); ++i)
      ASSERT_EQ(back.cells[i], with_nodata && holes[i] ? -1 : ids[i]) << "cell " << i;
  }
}

// A full disk ends the run whether the tiles are compressed on one thread or
// several, and leaves no ID image behind.
TEST(GdalWriter, AFullDiskEndsTheRunAtAnyThreadCount) {
  const int rows = 600;
  const int cols = 600;
  std::vector<PatchId> ids(static_cast<std::size_t>(rows) * cols);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<PatchId>(i % 1000);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TempDir dir;
    const std::string path = dir.file("l.ID.tif");
    // /dev/full can be opened but fails each write with "no space left", so the link stands for a
    // disk that fills up.
    std::filesystem::create_symlink("/dev/full", path);
    CapturedRun cr;
    cr.size(rows, cols);
    cr.run.options.threads = threads;
    const Executor executor(threads);
    cr.run.executor = &executor;
    testing::expect_fatal(cr.run.out, [&] { gdal_write_ids(id_image_target(cr.run), path, ids); });
    EXPECT_TRUE(cr.out().starts_with("\nERROR! Can not write file: " + path + "\n  ")) << cr.out();
    // symlink_status looks at the link itself, not at the device behind it, so the entry in the
    // directory must be gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  }
}

// The name is cut at the first dot after the directory, so "land.cover.tif" gives "land.ID.tif",
// and a name without a dot keeps its whole length.
TEST(GdalRun, IdImageNameAndTarget) {
  EXPECT_EQ(gdal_id_image_name("land.tif"), "land.ID.tif");
  EXPECT_EQ(gdal_id_image_name("data/land.cover.tif"), "data/land.ID.tif");
  EXPECT_EQ(gdal_id_image_name("land"), "land.ID.tif");
  // A landscape that is itself named like its ID image is not replaced.
  TempDir dir;
  // For "l.ID.tif" the cut leaves "l", and the ID image would be "l.ID.tif" again. The run must
  // stop and leave the file's bytes as they were.
  write_tif(dir.file("l.ID.tif"), test::tif(1, 2, {1, 2}));
  const std::string before = testkit::read_file(dir.file("l.ID.tif"));
  const auto r = zelmora(dir, {"l.ID.tif", "out", "$", "0", "7", "$", "$", "$", "$", "$", "1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("would replace the landscape file"), std::string::npos) << r.out;
  EXPECT_TRUE(testkit::read_file(dir.file("l.ID.tif")) == before);
}

// The dialogue offers the seventh type; a cell size of 0 is the file's.
TEST(GdalRun, DialogueTakesAGeotiff) {
  TempDir dir;
  write_tif(dir.file("l.tif"), test::tif(2, 3, {1, 1, 2, 2, 1, 1}));
  // The answers come from standard input, one a line in the order of the questions, and an empty
  // line leaves a question at its default. The first 0 is the cell size, which the ".full" file
  // must then show as the 30.0 of the GeoTIFF.
  const auto r =
      testkit::run(ZELMORA_BIN, {}, dir.path(), "l.tif\nrun\n0\n0\n7\n\n\n\n1\n\n\ny\n\ny\ny\ny\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n   7 - GeoTIFF or other GDAL raster (cell size 0: from the file)"
                       "\n\nEnter choice {1-7}: "),
            std::string::npos);
  EXPECT_NE(testkit::read_file(dir.file("run.full"))
                .find("Rows: 2   Cols: 3   Cellsize: 30.0   Data Type: 7 (GDAL GTiff)\n"),
            std::string::npos);
  // The four cells of class 1 touch and form patch 1. The two cells of class 2, at the end of the
  // first row and the start of the second, do not touch and become patches 2 and 3.
  EXPECT_EQ(read_tif(dir.file("l.ID.tif")).cells, (std::vector<long>{1, 1, 2, 3, 1, 1}));
}

// The usage text of a wrong argument count stays as it was; --help also tells
// of data_type 7.
TEST(GdalRun, HelpTellsOfTheSeventhType) {
  TempDir dir;
  const auto help = zelmora(dir, {"--help"});
  // Two arguments are too few, which brings up the usage text with status 255.
  const auto usage = zelmora(dir, {"a", "b"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(usage.status, 255);
  EXPECT_EQ(usage.out.find("data_type 7"), std::string::npos);
  // The help must be the usage text with more after it. This ends the test if it is not, because
  // the next line cuts the help at the length of the usage text.
  ASSERT_TRUE(help.out.starts_with(usage.out));
  EXPECT_TRUE(help.out.substr(usage.out.size()).starts_with("data_type 7 - GeoTIFF"));
}

}  // namespace
}  // namespace zelmora
