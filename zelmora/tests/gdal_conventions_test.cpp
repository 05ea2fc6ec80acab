// GIS conventions of GDAL rasters: a CRS's scale at the raster's centre, a
// given cell size against the geotransform, mask and alpha bands, category
// names and attribute tables, signed bytes, and what a surface records of
// itself.
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "testkit/testkit.h"
#include "zelmora/formats/file_io.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/format_fixture.h"
#include "zelmora/tests/gdal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using test::TifPlan;
using test::write_tif;
using testing::CapturedRun;
using testkit::TempDir;
using T = std::array<double, 6>;

testkit::RunResult zelmora(const TempDir& dir, const std::vector<std::string>& args) {
  return testkit::run(ZELMORA_BIN, args, dir.path());
}

// A transform of cells of side d whose 2 x 3 raster is centred on (x, y).
T centred(double x, double y, double d) { return T{x - 1.5 * d, d, 0, y + d, 0, -d}; }

// Web Mercator over the sample's corner of the US (73.08 W, 41.95 N), with
// the 40.232 m cells that 30 m Albers cells become there.
const T kMercatorUs = centred(-8135460.0, 5152000.0, 40.232);

// The ".full" file without the date and data type, which name the run.
std::string full_without_run_names(std::string full) {
  for (std::size_t at; (at = full.find("\n\nDate:  ")) != std::string::npos;)
    full.erase(at, full.find('\n', at + 2) + 1 - at);
  for (std::size_t at; (at = full.find("   Data Type: ")) != std::string::npos;)
    full.erase(at, full.find('\n', at) - at);
  return full;
}

void expect_same_reports(const TempDir& a, const TempDir& b, const std::string& base) {
  for (const char* ext : {".patch", ".class", ".land"}) {
    SCOPED_TRACE(ext);
    const std::string x = testkit::read_file(a.file(base + ext));
    EXPECT_FALSE(x.empty());
    EXPECT_TRUE(x == testkit::read_file(b.file(base + ext)));
  }
  EXPECT_EQ(full_without_run_names(testkit::read_file(a.file(base + ".full"))),
            full_without_run_names(testkit::read_file(b.file(base + ".full"))));
}

// The figure after "is " in the refusal: the areal scale it names.
double named_scale(const std::string& out) {
  const std::string lead = "areal scale at the raster's centre is ";
  const std::size_t at = out.find(lead);
  return at == std::string::npos ? 0.0 : std::strtod(out.c_str() + at + lead.size(), nullptr);
}

// With $ the cells must keep their areas at the raster's centre: equal-area
// and near-true-scale CRSs pass, a conformal CRS far from its true scale is
// refused with its figure.
TEST(GdalCrsScale, CellSizeFromTheFileNeedsTrueAreas) {
  struct Case {
    const char* what;
    const char* crs;
    T transform;
    double low, high;  // the areal scale of a refusal; 0, 0: taken
  };
  const Case cases[] = {
      {"Albers equal-area", "EPSG:5070", T{1861005, 30, 0, 2337555, 0, -30}, 0, 0},
      {"UTM inside its zone", "EPSG:32618", centred(600000, 4600000, 30), 0, 0},
      {"Web Mercator at the equator", "EPSG:3857", centred(0, 30000, 30), 0, 0},
      {"Web Mercator over the US", "EPSG:3857", kMercatorUs, 1.79, 1.83},
      {"World Mercator at 60 N", "EPSG:3395", centred(500000, 8390000, 30), 3.9, 4.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 3, {1, 2, 3, 4, 5, 6});
    plan.crs = c.crs;
    plan.transform = c.transform;
    write_tif(dir.file("l.tif"), plan);
    CapturedRun cr;
    testkit::Captured err;
    cr.run.err = err.f;
    if (c.high == 0) {
      gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts);
      EXPECT_EQ(cr.run.params.cellsize, static_cast<float>(c.transform[1]));
      EXPECT_EQ(err.text(), "");
      continue;
    }
    testing::expect_fatal(cr.run.out, [&] {
      gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts);
    });
    const std::string out = cr.out();
    const double scale = named_scale(out);
    EXPECT_GT(scale, c.low) << out;
    EXPECT_LT(scale, c.high) << out;
    // The figure as a share, and the cells' side on the ground.
    const double d = c.transform[1];
    const std::string lead = "\n  areas would come out ";
    const std::size_t at = out.find(lead);
    ASSERT_NE(at, std::string::npos) << out;
    char* end = nullptr;
    const double percent = std::strtod(out.c_str() + at + lead.size(), &end);
    EXPECT_NEAR(percent, (scale - 1) * 100, 0.06);
    const std::string cells = format_text("%% off (its %.3f m cells are about ", d);
    ASSERT_TRUE(std::string(end).starts_with(cells)) << out;
    EXPECT_NEAR(std::strtod(end + cells.size(), nullptr), d / std::sqrt(scale), 0.002);
    EXPECT_NE(out.find(" m on the ground there);"), std::string::npos);
    EXPECT_TRUE(
        out.ends_with("\n  reproject it to an equal-area CRS, or give the cell size in"
                      " metres in place of $\n"))
        << out;
  }
}

// The refusal through the program: status 255 before any report, the
// message on standard output and its summary on standard error. The cell
// size given runs.
TEST(GdalCrsScale, WebMercatorRefusedByTheProgram) {
  TempDir dir;
  TifPlan plan = test::tif(2, 3, {1, 1, 2, 2, 1, 1});
  plan.crs = "EPSG:3857";
  plan.transform = kMercatorUs;
  write_tif(dir.file("m.tif"), plan);
  const auto refused = zelmora(dir, {"m.tif", "out", "$", "0", "7"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.out.find("\nERROR! Image m.tif lies in a coordinate system whose areal scale"
                             " at the raster's centre is 1.8"),
            std::string::npos)
      << refused.out;
  EXPECT_TRUE(refused.err.starts_with(
      "zelmora: ERROR! Image m.tif lies in a coordinate system whose areal scale"))
      << refused.err;
  EXPECT_FALSE(testkit::file_exists(dir.file("out.land")));
  const auto given = zelmora(dir, {"m.tif", "out", "30", "0", "7"});
  EXPECT_EQ(given.status, 0) << given.out;
  EXPECT_EQ(given.err, "");
}

// A cell size given is used as given; where the geotransform tells another
// in metres, standard error names both.
TEST(GdalCellSize, AGivenSizeOtherThanTheGeotransformsIsWarnedAbout) {
  struct Case {
    const char* what;
    const char* crs;
    T transform;
    float given;
    const char* file_size;  // in the warning; nullptr: none
  };
  const T albers{1861005, 30, 0, 2337555, 0, -30};
  const Case cases[] = {
      {"the geotransform's", "EPSG:5070", albers, 30.0f, nullptr},
      {"another", "EPSG:5070", albers, 90.0f, "30"},
      {"a tenth of a metre off", "EPSG:5070", albers, 30.1f, "30"},
      {"US feet given in metres", "EPSG:2227", centred(6000000, 2000000, 100), 30.48f, nullptr},
      {"US feet given in feet", "EPSG:2227", centred(6000000, 2000000, 100), 100.0f, "30.48006096"},
      {"degrees", "EPSG:4326", T{-73.2, 0.00027, 0, 42.0, 0, -0.00027}, 30.0f, nullptr},
      {"no CRS", "", albers, 90.0f, nullptr},
      {"rotated", "EPSG:5070", T{0, 30, 0.5, 0, 0.5, -30}, 90.0f, nullptr},
      {"Web Mercator, the ground's size", "EPSG:3857", kMercatorUs, 30.0f, nullptr},
      {"Web Mercator, the map's size", "EPSG:3857", kMercatorUs, 40.232f, nullptr},
      {"Web Mercator, neither", "EPSG:3857", kMercatorUs, 35.0f, "40.232"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 3, {1, 2, 3, 4, 5, 6});
    plan.crs = c.crs;
    plan.transform = c.transform;
    write_tif(dir.file("l.tif"), plan);
    CapturedRun cr;
    testkit::Captured err;
    cr.run.err = err.f;
    cr.run.params.cellsize = c.given;
    gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts);
    EXPECT_EQ(cr.run.params.cellsize, c.given);
    EXPECT_EQ(cr.out(), "\nNumber of rows, cols: 2, 3");
    if (c.file_size == nullptr) {
      EXPECT_EQ(err.text(), "");
      continue;
    }
    const std::string given = format_text("%.6g", static_cast<double>(c.given));
    EXPECT_EQ(err.text(), "zelmora: warning: the cell size given, " + given +
                              ", differs from the " + c.file_size + " m of image " +
                              dir.file("l.tif") + "'s geotransform; the run uses " + given + "\n");
  }
}

TEST(GdalCellSize, TheProgramWarnsAndRunsWithTheSizeGiven) {
  TempDir dir;
  write_tif(dir.file("l.tif"), test::tif(2, 3, {1, 1, 2, 2, 1, 1}));
  const auto r = zelmora(dir, {"l.tif", "out", "90", "0", "7"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err,
            "zelmora: warning: the cell size given, 90, differs from the 30 m of image l.tif's"
            " geotransform; the run uses 90\n");
  EXPECT_NE(testkit::read_file(dir.file("out.full")).find("Cellsize: 90.0"), std::string::npos);
}

// The cells a mask band or an alpha band leaves out are nodata, whatever
// they hold; nodata values stay nodata beside them.
TEST(GdalMask, MaskedCellsAreExteriorBackground) {
  const double nan = std::nan("");
  constexpr Cell X = EXTERIOR_BG;
  struct Case {
    const char* what;
    GDALDataType type;
    std::vector<double> cells;
    std::optional<double> nodata;
    std::vector<int> mask;
    std::vector<int> alpha;
    std::vector<Cell> expected;
  };
  const Case cases[] = {
      {"a mask over bytes",
       GDT_Byte,
       {1, 2, 3, 4, 5, 6},
       std::nullopt,
       {255, 0, 255, 0, 255, 255},
       {},
       {1, X, 3, X, 5, 6}},
      {"a mask beside nodata",
       GDT_Byte,
       {1, 255, 3, 4, 5, 6},
       255.0,
       {255, 255, 0, 255, 255, 255},
       {},
       {1, X, X, 4, 5, 6}},
      {"masked cells holding no class code",
       GDT_Float32,
       {1, 2.5, nan, 40000, -990, 1},
       std::nullopt,
       {255, 0, 0, 0, 0, 255},
       {},
       {1, X, X, X, X, 1}},
      {"16-bit cells under a mask",
       GDT_Int16,
       {300, -3, 7, 7, 999, 7},
       std::nullopt,
       {0, 255, 255, 1, 255, 0},
       {},
       {X, -3, 7, 7, INTERIOR_BG, X}},
      {"an alpha band, partly transparent cells kept",
       GDT_UInt16,
       {1, 2, 3, 4, 5, 6},
       std::nullopt,
       {},
       {255, 0, 128, 0, 1, 255},
       {1, X, 3, X, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 3, c.cells, c.type);
    plan.nodata = c.nodata;
    plan.mask = c.mask;
    plan.alpha = c.alpha;
    write_tif(dir.file("l.tif"), plan);
    CapturedRun cr;
    cr.run.params.cellsize = 30.0f;
    ASSERT_NO_THROW(
        gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts))
        << cr.out();
    std::vector<Cell> grid(6, 0);
    ASSERT_NO_THROW(test::read_into(cr.run, grid, [&](Landscape& l) {
      gdal_read(cr.run.params, dir.file("l.tif"), cr.run.out, l);
    })) << cr.out();
    EXPECT_EQ(grid, c.expected);
    // The ID image marks the same cells nodata.
    std::vector<bool> nodata;
    for (Cell v : c.expected) nodata.push_back(v == X);
    EXPECT_EQ(cr.run.grid.facts.gdal_nodata, nodata);
  }
}

// A landscape clipped by a mask band, or by an alpha band, gives the
// reports and the ID image of the same landscape clipped by nodata.
TEST(GdalMask, AMaskedLandscapeRunsAsItsNodataTwin) {
  const int rows = 30, cols = 41;
  TifPlan twin = test::tif(rows, cols, {});
  twin.nodata = 255.0;
  twin.tiled = true;
  std::vector<int> valid;
  std::vector<double> cells;
  std::uint32_t x = 7;
  int code = 1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      x = x * 1664525u + 1013904223u;
      if ((x >> 28) < 5) code = 1 + static_cast<int>((x >> 8) % 5);
      const double dy = (r - 14.5) / 14.0, dx = (c - 20.0) / 20.0;
      const bool in = dx * dx + dy * dy <= 1.0;
      valid.push_back(in ? 255 : 0);
      cells.push_back(code);
      twin.cells.push_back(in ? code : 255);
    }
  }
  TempDir base;
  write_tif(base.file("land.tif"), twin);
  const std::vector<std::string> args = {"land.tif", "out", "$", "60", "7",   "$", "$",  "$",
                                         "$",        "$",   "1", "$",  "0.5", "y", "90", "y"};
  const auto rb = zelmora(base, args);
  ASSERT_EQ(rb.status, 0) << rb.out.substr(0, 2000);
  const test::TifRead base_ids = test::read_tif(base.file("land.ID.tif"));
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha band" : "mask band");
    TifPlan plan = test::tif(rows, cols, cells);
    plan.tiled = true;
    (alpha ? plan.alpha : plan.mask) = valid;
    TempDir dir;
    write_tif(dir.file("land.tif"), plan);
    const auto r = zelmora(dir, args);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    expect_same_reports(dir, base, "out");
    const test::TifRead ids = test::read_tif(dir.file("land.ID.tif"));
    EXPECT_TRUE(ids.has_nodata);
    EXPECT_EQ(ids.cells, base_ids.cells);
  }
}

// A band of two values and its alpha is one band; two bands of values stay
// refused.
TEST(GdalMask, OnlyAnAlphaBandMakesASecondBandWelcome) {
  TempDir dir;
  TifPlan two = test::tif(2, 2, {1, 2, 3, 4});
  two.bands = 2;
  write_tif(dir.file("two.tif"), two);
  const auto r = zelmora(dir, {"two.tif", "out", "$", "0", "7"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("has 2 bands; zelmora reads single-band rasters only"), std::string::npos);
}

// Without a names file the raster's category names, or the name column of
// its attribute table, name the classes, as IDRISI's categories do.
TEST(GdalNames, TheRastersOwnNamesNameTheClasses) {
  struct Case {
    const char* what;
    std::vector<std::string> categories;
    std::vector<std::pair<int, std::string>> rat;
    bool rat_values;
    std::vector<std::string> names;  // of classes 1 to 4 as the reports show them
  };
  const Case cases[] = {
      {"category names",
       {"", "  Open Water ", "Deciduous Forest", "", "Crops\nand\tHay"},
       {},
       true,
       {"Open_Water", "Deciduous_Forest", "", "Crops_and_Hay"}},
      {"an attribute table with a value column",
       {},
       {{4, "Crops"}, {1, "Water"}, {2, "Forest"}, {9, "Unused"}},
       true,
       {"Water", "Forest", "", "Crops"}},
      {"an attribute table of a row per value",
       {},
       {{0, "Zero"}, {0, "One"}, {0, "Two"}, {0, "Three"}, {0, "Four"}},
       false,
       {"One", "Two", "Three", "Four"}},
      {"category names first, the table for the codes they leave",
       {"", "Listed"},
       {{1, "Tabled"}, {3, "Three"}},
       true,
       {"Listed", "", "Three", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 4, {1, 2, 3, 4, 4, 3, 2, 1});
    plan.categories = c.categories;
    plan.rat = c.rat;
    plan.rat_values = c.rat_values;
    write_tif(dir.file("l.tif"), plan);
    const auto r = zelmora(dir, {"--csv", "l.tif", "out", "$", "0", "7"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string table = testkit::read_file(dir.file("out.class"));
    const std::string csv = testkit::read_file(dir.file("out.class.csv"));
    for (int k = 1; k <= 4; ++k) {
      const std::string& name = c.names[static_cast<std::size_t>(k - 1)];
      SCOPED_TRACE(k);
      const std::string shown = name.empty() ? "NULL" : name.substr(0, 10);
      EXPECT_NE(table.find(std::string(10 - shown.size(), ' ') + shown + " "), std::string::npos)
          << table;
      EXPECT_NE(csv.find("\r\nl.tif," + std::to_string(k) + "," + name + ","), std::string::npos)
          << csv;
    }
    EXPECT_NE(testkit::read_file(dir.file("out.full")).find("\nClass Names From The Image\n"),
              std::string::npos);
  }
}

// Names of no class of the landscape change nothing; a names file wins over
// the raster's own.
TEST(GdalNames, NamesOfNoClassAndANamesFileLeaveTheRastersNamesOut) {
  const std::vector<double> cells = {1, 2, 2, 1, 1, 2};
  TempDir plain, other, file;
  write_tif(plain.file("l.tif"), test::tif(2, 3, cells));
  TifPlan named = test::tif(2, 3, cells);
  named.categories = {"Nothing"};  // code 0 only
  write_tif(other.file("l.tif"), named);
  named.categories = {"", "Raster_One", "Raster_Two"};
  write_tif(file.file("l.tif"), named);
  testkit::write_file(file.file("names.txt"), "1 File_One\n2 File_Two\n");
  const std::vector<std::string> args = {"l.tif", "out", "$", "0", "7"};
  ASSERT_EQ(zelmora(plain, args).status, 0);
  ASSERT_EQ(zelmora(other, args).status, 0);
  expect_same_reports(plain, other, "out");
  const auto r =
      zelmora(file, {"l.tif", "out", "$", "0", "7", "$", "$", "$", "$", "$", "$", "names.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string table = testkit::read_file(file.file("out.class"));
  EXPECT_NE(table.find("File_One"), std::string::npos);
  EXPECT_EQ(table.find("Raster"), std::string::npos);
  EXPECT_NE(testkit::read_file(file.file("out.full")).find("\nDescriptor File: names.txt\n"),
            std::string::npos);
}

// Signed byte bands read as signed, their nodata -99 included.
TEST(GdalSignedByte, CellsAndNodataReadAsSigned) {
  constexpr Cell X = EXTERIOR_BG;
  struct Case {
    const char* what;
    std::vector<double> cells;
    std::optional<double> nodata;
    int background;
    std::vector<Cell> expected;
  };
  const Case cases[] = {
      {"nodata -99", {1, -99, -5, 100, 127, -128}, -99.0, 999, {1, X, -5, 100, 127, -128}},
      {"background 99 as gridprep writes it",
       {99, -99, 3, 3, -3, 3},
       std::nullopt,
       99,
       {INTERIOR_BG, X, 3, 3, -3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TifPlan plan = test::tif(2, 3, c.cells);
    plan.signed_byte = true;
    plan.nodata = c.nodata;
    plan.tiled = true;
    write_tif(dir.file("l.tif"), plan);
    CapturedRun cr;
    cr.run.params.cellsize = 30.0f;
    cr.run.params.background = c.background;
    ASSERT_NO_THROW(
        gdal_read_size(cr.run.params, dir.file("l.tif"), cr.run.out, cr.run.err, cr.run.grid.facts))
        << cr.out();
    std::vector<Cell> grid(6, 0);
    ASSERT_NO_THROW(test::read_into(cr.run, grid, [&](Landscape& l) {
      gdal_read(cr.run.params, dir.file("l.tif"), cr.run.out, l);
    })) << cr.out();
    EXPECT_EQ(grid, c.expected);
  }
}

// A signed byte GeoTIFF of an 8-bit landscape runs as its raw twin, which
// zelmora has always read as signed.
TEST(GdalSignedByte, RunsAsTheRawEightBitTwin) {
  const int rows = 20, cols = 23;
  TifPlan plan = test::tif(rows, cols, {});
  plan.signed_byte = true;
  plan.nodata = -99.0;
  testkit::TextGrid twin{rows, cols, {}};
  std::uint32_t x = 3;
  for (int i = 0; i < rows * cols; ++i) {
    x = x * 1664525u + 1013904223u;
    const int v = (x >> 28) < 2 ? -99 : (x >> 28) < 3 ? -2 : 1 + static_cast<int>((x >> 8) % 3);
    plan.cells.push_back(v);
    twin.cells.push_back(v);
  }
  TempDir tif, raw;
  write_tif(tif.file("land"), plan);
  testkit::write_file(raw.file("land"), testkit::raw8(twin));
  auto args = [](const char* type) {
    return std::vector<std::string>{"land", "out", "30", "30",  type, "20", "23", "99", "$",
                                    "$",    "2",   "$",  "0.5", "y",  "60", "y",  "y",  "y"};
  };
  const auto rr = zelmora(raw, args("3"));
  ASSERT_EQ(rr.status, 0) << rr.out.substr(0, 2000);
  const auto rt = zelmora(tif, args("7"));
  ASSERT_EQ(rt.status, 0) << rt.out.substr(0, 2000);
  expect_same_reports(tif, raw, "out");
}

// A surface says what it is: its index, window, step, and the program and
// version that wrote it, inside the file (no .aux.xml beside it).
TEST(SurfaceTags, ASurfaceRecordsWhatItIs) {
  TempDir dir;
  std::vector<double> cells;
  for (int i = 0; i < 12 * 14; ++i) cells.push_back(1 + (i / 5 + i / 14) % 3);
  write_tif(dir.file("l.tif"), test::tif(12, 14, cells));
  const auto r = zelmora(dir, {"--window", "95", "--window-shape", "circle", "--step", "2",
                               "--indices", "SHDI,PD", "l.tif", "out", "$", "0", "7"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* index : {"SHDI", "PD"}) {
    SCOPED_TRACE(index);
    const std::string path = dir.file(std::string("out.") + index + ".tif");
    EXPECT_FALSE(testkit::file_exists(path + ".aux.xml"));
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    const std::string version = console::kSuiteVersion;
    const std::pair<const char*, std::string> items[] = {
        {"INDEX", index},
        {"WINDOW_RADIUS", "95"},
        {"WINDOW_RADIUS_CELLS", "3"},
        {"WINDOW_SHAPE", "circle"},
        {"STEP", "2"},
        {"PROGRAM", "zelmora"},
        {"VERSION", version},
        {"TIFFTAG_SOFTWARE", "zelmora " + version},
    };
    for (const auto& [name, value] : items) {
      const char* got = ds->GetMetadataItem(name);
      EXPECT_EQ(got != nullptr ? std::string(got) : "(none)", value) << name;
    }
    EXPECT_EQ(std::string(ds->GetRasterBand(1)->GetDescription()), index);
  }
}

}  // namespace
}  // namespace zelmora
