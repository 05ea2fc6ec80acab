// The zone plan: the zones of vector layers, zone rasters and tiles, each
// with its identifier, box, cell count and cells, and the window read of a
// zone's box.
#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/tests/gdal_fixture.h"
#include "zelmora/tests/zones_fixture.h"
#include "zelmora/support/executor.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora::test {
namespace {

using zones::Box;
using zones::Zone;

std::unique_ptr<OGRGeometry> geometry(const std::string& wkt) {
  OGRGeometry* g = nullptr;
  EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g), OGRERR_NONE);
  return std::unique_ptr<OGRGeometry>(g);
}

// Every zone's cells are those whose centres its geometry holds.
void expect_centre_rule(const std::vector<Zone>& got, const std::vector<std::string>& wkts,
                        std::int64_t rows, std::int64_t cols) {
  ASSERT_EQ(got.size(), wkts.size());
  for (std::size_t i = 0; i < wkts.size(); ++i) {
    SCOPED_TRACE(wkts[i]);
    expect_tight(got[i]);
    const auto g = geometry(wkts[i]);
    const std::vector<bool> in = zone_cells(got[i], rows, cols);
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int64_t c = 0; c < cols; ++c)
        EXPECT_EQ(in[static_cast<std::size_t>(r * cols + c)], centre_inside(*g, r, c))
            << "row " << r << ", col " << c;
  }
}

TEST(ZonePlan, FeaturesInLayerOrderWithTheirFieldOrTheirId) {
  testkit::TempDir dir;
  const std::string gpkg = dir.file("zones.gpkg");
  // Two overlapping squares, one beyond the grid, one with no geometry.
  write_layer(gpkg, {{"POLYGON((10 290,100 290,100 200,10 200,10 290))", "county one"},
                     {"POLYGON((40 260,200 260,200 130,40 130,40 260))", "B"},
                     {"POLYGON((1000 1000,1100 1000,1100 900,1000 1000))", "far"},
                     {"", "none"}});
  const auto grid = zone_grid(10, 12);
  const auto named = zones::file_zones(grid, gpkg, "name");
  ASSERT_EQ(named.size(), 4u);
  EXPECT_EQ(named[0].id, "county one");
  EXPECT_EQ(named[1].id, "B");
  // Centres 15, 45, 75 (cols 0-2) and 285, 255, 225 (rows 0-2).
  EXPECT_EQ(named[0].box, (Box{0, 0, 3, 3}));
  EXPECT_EQ(named[0].cells, 9);
  // Cols 1-6 (45 .. 195), rows 1-5 (255 .. 135).
  EXPECT_EQ(named[1].box, (Box{1, 1, 5, 6}));
  EXPECT_EQ(named[1].cells, 30);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(named[i].cells, 0) << named[i].id;
    EXPECT_EQ(named[i].box.rows, 0) << named[i].id;
  }
  EXPECT_EQ(named[3].id, "none");

  const auto by_fid = zones::file_zones(grid, gpkg, "");
  ASSERT_EQ(by_fid.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(by_fid[i].id, std::to_string(i + 1));  // GeoPackage feature IDs start at 1
    EXPECT_EQ(by_fid[i].box, named[i].box);
    EXPECT_EQ(by_fid[i].runs, named[i].runs);
  }
  // A field no feature sets names no zone.
  EXPECT_THROW(zones::file_zones(grid, gpkg, "code"), zones::ZoneError);  // "code" is never set
}

// Random overlapping buffers around points: each zone holds the cells whose
// centres its own buffer holds, whatever the others cover.
TEST(ZonePlan, RandomBuffersFollowTheCentreRule) {
  testkit::TempDir dir;
  std::mt19937 rng(23);
  for (int round = 0; round < 4; ++round) {
    const std::int64_t rows = 20 + round * 7, cols = 25 + round * 5;
    std::uniform_real_distribution<double> x(-40.0, 30.0 * static_cast<double>(cols) + 40.0);
    std::uniform_real_distribution<double> y(300.0 - 30.0 * static_cast<double>(rows) - 40.0,
                                             340.0);
    std::uniform_real_distribution<double> radius(7.0, 200.0);
    std::vector<Feature> features;
    std::vector<std::string> wkts;
    for (int i = 0; i < 12; ++i) {
      OGRPoint p(x(rng), y(rng));
      std::unique_ptr<OGRGeometry> buffer(p.Buffer(radius(rng), 8));
      char* wkt = nullptr;
      buffer->exportToWkt(&wkt);
      wkts.emplace_back(wkt);
      CPLFree(wkt);
      features.push_back({wkts.back(), std::string(1, 'z') + std::to_string(i)});
    }
    const std::string path = dir.file("buffers" + std::to_string(round) + ".gpkg");
    write_layer(path, features);
    SCOPED_TRACE("round " + std::to_string(round));
    expect_centre_rule(zones::file_zones(zone_grid(rows, cols), path, "name"), wkts, rows, cols);
  }
}

// A layer in geographic coordinates is taken to the landscape's Albers grid:
// its zones are those of the same polygons given in Albers.
TEST(ZonePlan, LayerInAnotherCrsIsReprojected) {
  testkit::TempDir dir;
  // A grid placed in Albers where the land is (kZoneTransform moved east and
  // north), so that the geographic coordinates are real ones.
  zones::Grid grid = zone_grid(20, 20);
  grid.transform[0] = 1861005.0;
  grid.transform[3] = 2337555.0;
  const std::vector<std::string> albers = {
      "POLYGON((1861101 2337502,1861401 2337452,1861301 2337102,1861051 2337202,1861101 2337502))",
      "POLYGON((1861207 2337407,1861507 2337407,1861507 2337057,1861207 2337057,1861207 2337407))"};
  OGRSpatialReference from, to;
  from.SetFromUserInput("EPSG:5070");
  to.SetFromUserInput("EPSG:4326");
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&from, &to));
  ASSERT_TRUE(ct);
  std::vector<Feature> geographic, same;
  for (const auto& w : albers) {
    auto g = geometry(w);
    same.push_back({w, "a"});
    ASSERT_EQ(g->transform(ct.get()), OGRERR_NONE);
    OGRWktOptions opts;
    opts.precision = 17;
    geographic.push_back({g->exportToWkt(opts), "a"});
  }
  write_layer(dir.file("geo.geojson"), geographic, "EPSG:4326", "GeoJSON");
  write_layer(dir.file("albers.gpkg"), same);
  const auto got = zones::file_zones(grid, dir.file("geo.geojson"), "");
  const auto want = zones::file_zones(grid, dir.file("albers.gpkg"), "");
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(want.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_GT(want[i].cells, 20);
    EXPECT_EQ(got[i].box, want[i].box);
    EXPECT_EQ(got[i].cells, want[i].cells);
    EXPECT_EQ(got[i].runs, want[i].runs);
  }
}

// A zone raster: every value but nodata a zone, in ascending value, the
// boxes and cells as a plain scan finds them; read in tiles of 16 x 16.
TEST(ZonePlan, RasterValuesAreZonesInAscendingOrder) {
  testkit::TempDir dir;
  std::mt19937 rng(7);
  const int rows = 45, cols = 38;
  for (GDALDataType type : {GDT_Byte, GDT_Int16, GDT_Int32}) {
    SCOPED_TRACE(GDALGetDataTypeName(type));
    std::vector<double> cells(rows * cols);
    // Patches of values so that boxes are of every shape; 0 is nodata.
    std::uniform_int_distribution<int> value(0, 9);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        cells[r * cols + c] =
            (r % 9 == 0 || c % 7 == 0) ? value(rng) : cells[(r - r % 9) * cols + c - c % 7];
    if (type != GDT_Byte) cells[5] = -4;  // a negative zone first
    TifPlan plan = tif(rows, cols, cells, type);
    plan.transform = kZoneTransform;
    plan.nodata = 0;
    plan.tiled = true;
    write_tif(dir.file("z.tif"), plan);
    const auto got = zones::file_zones(zone_grid(rows, cols), dir.file("z.tif"), "");

    std::map<long, std::vector<bool>> want;
    for (int i = 0; i < rows * cols; ++i)
      if (cells[i] != 0) {
        auto& in = want[static_cast<long>(cells[i])];
        in.resize(rows * cols);
        in[i] = true;
      }
    ASSERT_EQ(got.size(), want.size());
    std::size_t k = 0;
    for (const auto& [v, in] : want) {
      EXPECT_EQ(got[k].id, std::to_string(v));
      expect_tight(got[k]);
      EXPECT_EQ(zone_cells(got[k], rows, cols), in) << "zone " << v;
      ++k;
    }
  }
}

TEST(ZonePlan, TilesRowByRowTheLastOnesSmaller) {
  const auto tiles = zones::tile_zones(zone_grid(7, 10), 4);
  const std::vector<std::pair<std::string, Box>> want = {
      {"1_1", {0, 0, 4, 4}}, {"1_2", {0, 4, 4, 4}}, {"1_3", {0, 8, 4, 2}},
      {"2_1", {4, 0, 3, 4}}, {"2_2", {4, 4, 3, 4}}, {"2_3", {4, 8, 3, 2}}};
  ASSERT_EQ(tiles.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(tiles[i].id, want[i].first);
    EXPECT_EQ(tiles[i].box, want[i].second) << want[i].first;
    EXPECT_EQ(tiles[i].cells, want[i].second.area());
    EXPECT_TRUE(tiles[i].whole());
  }
  // Rows and columns past 32-bit offsets are counted in 64 bits.
  zones::Grid big = zone_grid(std::int64_t{3} << 30, 5);
  const auto wide = zones::tile_zones(big, std::int64_t{1} << 31);
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1].id, "2_1");
  EXPECT_EQ(wide[1].box, (Box{std::int64_t{1} << 31, 0, std::int64_t{1} << 30, 5}));
  EXPECT_EQ(zones::tile_zones(zone_grid(3, 3), 5).size(), 1u);
}

std::string zone_error(const std::function<void()>& plan) {
  try {
    plan();
  } catch (const zones::ZoneError& e) {
    return e.what;
  }
  return "(no error)";
}

// Every refused zone source is one line that names the file and what is
// wrong with it.
TEST(ZonePlan, BadSourcesAreRefusedInOneLine) {
  testkit::TempDir dir;
  const auto grid = zone_grid(10, 12, "land.tif");
  write_layer(dir.file("z.gpkg"), {{"POLYGON((10 290,100 290,100 200,10 290))", "a"}});
  write_layer(dir.file("empty.gpkg"), {});
  write_layer(dir.file("unset.gpkg"), {{"POLYGON((10 290,100 290,100 200,10 290))", std::nullopt}});
  testkit::write_file(dir.file("junk.gpkg"), "no layer here\n");
  TifPlan wrong_size = tif(10, 11, std::vector<double>(110, 1.0));
  wrong_size.transform = kZoneTransform;
  write_tif(dir.file("size.tif"), wrong_size);
  TifPlan moved = tif(10, 12, std::vector<double>(120, 1.0));
  moved.transform = std::array<double, 6>{15.0, 30.0, 0.0, 300.0, 0.0, -30.0};
  write_tif(dir.file("moved.tif"), moved);
  TifPlan floats = tif(10, 12, std::vector<double>(120, 1.5), GDT_Float32);
  floats.transform = kZoneTransform;
  write_tif(dir.file("floats.tif"), floats);
  TifPlan all_nodata = tif(10, 12, std::vector<double>(120, 3.0));
  all_nodata.transform = kZoneTransform;
  all_nodata.nodata = 3.0;
  write_tif(dir.file("nodata.tif"), all_nodata);
  zones::Grid bare = grid;
  bare.has_transform = false;

  struct Case {
    std::string file, field;
    zones::Grid grid;
    std::string starts;  // the message's first words
    std::vector<std::string> holds;
  };
  const std::vector<Case> cases = {
      {"missing.gpkg",
       "",
       grid,
       "Can not open the zone file " + dir.file("missing.gpkg") + ": No such file or directory",
       {}},
      {"junk.gpkg",
       "",
       grid,
       "Can not open the zone file " + dir.file("junk.gpkg") +
           ": it is no vector layer or raster GDAL reads",
       {}},
      {"z.gpkg",
       "county",
       grid,
       "The zone file " + dir.file("z.gpkg") + " has no field county; its fields are name, code",
       {}},
      {"size.tif",
       "NAME",
       grid,
       "The zone file " + dir.file("size.tif") + " has no field NAME; it has no fields",
       {}},
      {"empty.gpkg", "", grid, "The zone file " + dir.file("empty.gpkg") + " has no features", {}},
      {"nodata.tif", "", grid, "The zone file " + dir.file("nodata.tif") + " has no features", {}},
      {"unset.gpkg",
       "name",
       grid,
       "Feature 1 of the zone file " + dir.file("unset.gpkg") + " has no value in field name",
       {}},
      {"size.tif",
       "",
       grid,
       "The zone raster " + dir.file("size.tif") + " (10 rows, 11 columns",
       {"is not on the grid of land.tif (10 rows, 12 columns, origin 0, 300, cells of 30 by -30)"}},
      {"moved.tif",
       "",
       grid,
       "The zone raster " + dir.file("moved.tif") +
           " (10 rows, 12 columns, origin 15, 300, cells of 30 by -30) is not on the grid of "
           "land.tif",
       {}},
      {"floats.tif",
       "",
       grid,
       "The zone raster " + dir.file("floats.tif") + " holds cells of Float32, not integers",
       {}},
      {"z.gpkg", "", bare, "Image land.tif has no geotransform to lay the zones of", {}},
  };
  for (const Case& c : cases) {
    const std::string what =
        zone_error([&] { zones::file_zones(c.grid, dir.file(c.file), c.field); });
    SCOPED_TRACE(c.file + " " + c.field + ": " + what);
    EXPECT_EQ(what.rfind(c.starts, 0), 0u);
    for (const auto& h : c.holds) EXPECT_NE(what.find(h), std::string::npos) << h;
    EXPECT_EQ(what.find('\n'), std::string::npos);
  }
  EXPECT_EQ(zone_error([&] { zones::tile_zones(grid, 0); }),
            "--tiles takes a tile size of at least 1 cell");
}

// A zone's box as codes: the cells of the zone as read, those outside it and
// the nodata cells -B and marked exterior.
TEST(ZoneBox, OutsideAndNodataCellsAreExteriorBackground) {
  testkit::TempDir dir;
  std::mt19937 rng(11);
  const int rows = 40, cols = 35;
  std::vector<double> cells(rows * cols);
  std::uniform_int_distribution<int> code(1, 6);
  for (double& v : cells) v = code(rng);  // 6 is nodata
  TifPlan plan = tif(rows, cols, cells, GDT_Int16);
  plan.transform = kZoneTransform;
  plan.nodata = 6;
  plan.tiled = true;
  write_tif(dir.file("land.tif"), plan);
  const std::string wkt = "POLYGON((100 250,700 180,500 -700,40 -400,100 250))";
  write_layer(dir.file("z.gpkg"), {{wkt, "a"}});
  const auto zs = zones::file_zones(zone_grid(rows, cols), dir.file("z.gpkg"), "");
  ASSERT_EQ(zs.size(), 1u);
  const Zone& z = zs[0];
  const int b = 7;
  const auto box = zones::read_zone_box(dir.file("land.tif"), z, b);
  ASSERT_EQ(box.rows, z.box.rows);
  ASSERT_EQ(box.cols, z.box.cols);
  ASSERT_EQ(box.exterior.size(), static_cast<std::size_t>(z.box.area()));
  const auto g = geometry(wkt);
  for (std::int64_t r = 0; r < box.rows; ++r)
    for (std::int64_t c = 0; c < box.cols; ++c) {
      const std::int64_t R = z.box.first_row + r, C = z.box.first_col + c;
      const double v = cells[static_cast<std::size_t>(R * cols + C)];
      const bool exterior = !centre_inside(*g, R, C) || v == 6;
      const std::size_t at = static_cast<std::size_t>(r * box.cols + c);
      EXPECT_EQ(box.exterior[at], exterior) << r << "," << c;
      EXPECT_EQ(box.codes[at], exterior ? -b : static_cast<int>(v)) << r << "," << c;
    }

  // A tile of the same raster: its whole box as read.
  const auto tile = zones::tile_zones(zone_grid(rows, cols), 16)[4];  // 2_2
  const auto t = zones::read_zone_box(dir.file("land.tif"), tile, b);
  for (std::int64_t r = 0; r < 16; ++r)
    for (std::int64_t c = 0; c < 16; ++c) {
      const double v = cells[static_cast<std::size_t>((16 + r) * cols + 16 + c)];
      EXPECT_EQ(t.codes[static_cast<std::size_t>(r * 16 + c)], v == 6 ? -b : static_cast<int>(v));
    }

  // The tiles' boxes read on several threads at once are those read one by
  // one.
  const auto tiles = zones::tile_zones(zone_grid(rows, cols), 7);
  std::vector<zones::BoxCodes> serial, parallel(tiles.size());
  for (const auto& z : tiles) serial.push_back(zones::read_zone_box(dir.file("land.tif"), z, b));
  {
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < 4; ++w)
      workers.emplace_back([&, w] {
        for (std::size_t i = w; i < tiles.size(); i += 4)
          parallel[i] = zones::read_zone_box(dir.file("land.tif"), tiles[i], b);
      });
    for (auto& t : workers) t.join();
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(parallel[i].codes, serial[i].codes) << tiles[i].id;
    EXPECT_EQ(parallel[i].exterior, serial[i].exterior) << tiles[i].id;
  }

  // A zone whose runs leave its box, or come out of order, is refused, not
  // read past the box.
  for (const std::vector<zones::Run>& runs :
       {std::vector<zones::Run>{{0, 2, 9}}, std::vector<zones::Run>{{3, 0, 1}},
        std::vector<zones::Run>{{1, 0, 2}, {0, 1, 2}},
        std::vector<zones::Run>{{0, 0, 2}, {0, 2, 3}}, std::vector<zones::Run>{{0, -1, 1}}}) {
    Zone bad;
    bad.id = "bad";
    bad.box = Box{5, 5, 3, 3};
    bad.runs = runs;
    EXPECT_EQ(zone_error([&] { zones::read_zone_box(dir.file("land.tif"), bad, b); }),
              "Can not read zone bad of image " + dir.file("land.tif") +
                  ": its cells lie outside its box");
  }

  // A cell of no integer code is named by its row and column in the raster.
  std::vector<double> f(rows * cols, 2.0);
  f[17 * cols + 20] = 2.5;
  TifPlan fp = tif(rows, cols, f, GDT_Float32);
  fp.transform = kZoneTransform;
  write_tif(dir.file("f.tif"), fp);
  EXPECT_EQ(
      zone_error([&] { zones::read_zone_box(dir.file("f.tif"), tile, b); }),
      "Image " + dir.file("f.tif") +
          " holds the value 2.5 at row 18, column 21 (counted from 1), which is no integer code");
}

}  // namespace
}  // namespace zelmora::test

namespace zelmora::test {
namespace {

// Each zone's box of the sample land cover, read through the zone plan, is
// what GDAL's own tools give for that zone cropped (gdal_translate -srcwin)
// and masked (gdalwarp -cutline) by hand: the cells outside the zone and the
// nodata cells are nodata there, exterior here; the others the same codes.
TEST(ZoneBox, SameAsTheZoneCroppedAndMaskedByHand) {
  testkit::TempDir dir;
  const std::string land = EXAMPLES_DIR "/nlcd_400x500.tif";
  GDALAllRegister();
  GDALDatasetUniquePtr ds(GDALDataset::Open(land.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  zones::Grid grid;
  grid.name = land;
  grid.rows = ds->GetRasterYSize();
  grid.cols = ds->GetRasterXSize();
  grid.has_transform = ds->GetGeoTransform(grid.transform.data()) == CE_None;
  char* wkt = nullptr;
  ds->GetSpatialRef()->exportToWkt(&wkt);
  grid.wkt = wkt;
  CPLFree(wkt);
  const auto& t = grid.transform;

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(t[0], t[0] + 500 * t[1]), y(t[3] + 400 * t[5], t[3]);
  std::uniform_real_distribution<double> radius(100.0, 2500.0);
  std::vector<Feature> features;
  for (int i = 0; i < 6; ++i) {
    OGRPoint p(x(rng), y(rng));
    std::unique_ptr<OGRGeometry> buffer(p.Buffer(radius(rng), 8));
    features.push_back({buffer->exportToWkt(), std::to_string(i)});
  }
  const std::string srs = grid.wkt;
  write_layer(dir.file("zones.gpkg"), features, srs);
  const auto zs = zones::file_zones(grid, dir.file("zones.gpkg"), "name");
  ASSERT_EQ(zs.size(), features.size());

  for (std::size_t i = 0; i < zs.size(); ++i) {
    const zones::Zone& z = zs[i];
    SCOPED_TRACE("zone " + z.id);
    ASSERT_GT(z.cells, 0);
    const std::string one = dir.file("one" + z.id + ".gpkg");
    write_layer(one, {features[i]}, srs);
    const std::string crop = dir.file("crop" + z.id + ".tif"),
                      masked = dir.file("masked" + z.id + ".tif");
    std::vector<std::string> tr = {"-srcwin", std::to_string(z.box.first_col),
                                   std::to_string(z.box.first_row), std::to_string(z.box.cols),
                                   std::to_string(z.box.rows)};
    std::vector<std::string> wa = {"-cutline", one, "-dstnodata", "255"};
    auto argv = [](std::vector<std::string>& v) {
      std::vector<char*> a;
      for (auto& s : v) a.push_back(s.data());
      a.push_back(nullptr);
      return a;
    };
    auto tra = argv(tr);
    GDALTranslateOptions* to = GDALTranslateOptionsNew(tra.data(), nullptr);
    GDALDatasetH cropped =
        GDALTranslate(crop.c_str(), GDALDataset::ToHandle(ds.get()), to, nullptr);
    GDALTranslateOptionsFree(to);
    ASSERT_NE(cropped, nullptr);
    auto waa = argv(wa);
    GDALWarpAppOptions* wo = GDALWarpAppOptionsNew(waa.data(), nullptr);
    GDALDatasetH warped = GDALWarp(masked.c_str(), nullptr, 1, &cropped, wo, nullptr);
    GDALWarpAppOptionsFree(wo);
    ASSERT_NE(warped, nullptr);
    GDALClose(warped);
    GDALClose(cropped);

    const TifRead hand = read_tif(masked);
    ASSERT_EQ(hand.rows, z.box.rows);
    ASSERT_EQ(hand.cols, z.box.cols);
    const auto box = zones::read_zone_box(land, z, 999);
    for (std::size_t k = 0; k < hand.cells.size(); ++k) {
      const bool exterior = hand.cells[k] == 255;
      ASSERT_EQ(box.exterior.empty() ? false : static_cast<bool>(box.exterior[k]), exterior) << k;
      EXPECT_EQ(box.codes[k], exterior ? -999 : hand.cells[k]) << k;
    }
  }
}

}  // namespace
}  // namespace zelmora::test

namespace zelmora::test {
namespace {

// The same features in each of the vector formats users bring give the same
// zones; the feature IDs are those each format gives (a Shapefile
// and a GeoJSON file without ids from 0, a GeoPackage from 1).
TEST(ZonePlan, EveryVectorFormatGivesTheSameZones) {
  testkit::TempDir dir;
  const std::vector<Feature> features = {
      {"POLYGON((10 290,100 290,100 200,10 200,10 290))", "a"},
      {"POLYGON((40 260,200 260,200 130,40 130,40 260))", "b"},
      {"MULTIPOLYGON(((200 100,300 100,300 10,200 100)),((20 20,80 20,80 80,20 20)))", "c"}};
  const auto grid = zone_grid(10, 12);
  write_layer(dir.file("z.gpkg"), features);
  const auto want = zones::file_zones(grid, dir.file("z.gpkg"), "name");
  ASSERT_EQ(want.size(), 3u);
  struct Format {
    const char* driver;
    const char* file;
    int first_fid;
  };
  for (const Format& f : {Format{"ESRI Shapefile", "z.shp", 0}, Format{"GeoJSON", "z.geojson", 0},
                          Format{"GPKG", "z.gpkg", 1}}) {
    SCOPED_TRACE(f.driver);
    if (std::string(f.driver) != "GPKG")
      write_layer(dir.file(f.file), features, "EPSG:5070", f.driver);
    const auto named = zones::file_zones(grid, dir.file(f.file), "name");
    const auto by_fid = zones::file_zones(grid, dir.file(f.file), "");
    ASSERT_EQ(named.size(), 3u);
    ASSERT_EQ(by_fid.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(named[i].id, *features[i].name);
      EXPECT_EQ(by_fid[i].id, std::to_string(f.first_fid + static_cast<int>(i)));
      EXPECT_EQ(named[i].box, want[i].box);
      EXPECT_EQ(named[i].runs, want[i].runs);
      EXPECT_EQ(by_fid[i].runs, want[i].runs);
    }
  }
}

}  // namespace
}  // namespace zelmora::test

namespace zelmora::test {
namespace {

// Rasterized on any number of threads, a layer's features give the same
// zones, cell for cell, as on one: overlapping buffers, features beyond the
// grid and without geometry, and one over the whole grid that is too large
// to be burnt beside the others on many threads. The first feature that can
// not be taken, in the layer's order, is the one named.
TEST(ZonePlan, FeaturesBurntOnManyThreadsGiveTheZonesOfOne) {
  testkit::TempDir dir;
  const std::int64_t rows = 1500, cols = 1400;
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> x(-3000.0, cols * 30.0 + 3000.0);
  std::uniform_real_distribution<double> y(300.0 - rows * 30.0 - 3000.0, 3300.0);
  std::uniform_real_distribution<double> radius(20.0, 6000.0);
  std::vector<Feature> features;
  for (int i = 0; i < 300; ++i) {
    OGRPoint centre(x(rng), y(rng));
    std::unique_ptr<OGRGeometry> buffer(centre.Buffer(radius(rng), 8));
    char* wkt = nullptr;
    buffer->exportToWkt(&wkt);
    std::string name = "b";
    name += std::to_string(i);
    features.push_back({wkt, name});
    CPLFree(wkt);
    if (i == 100) features.push_back({"", "none"});
    if (i == 200)
      features.push_back({"POLYGON((-100 400,42100 400,42100 -45100,-100 -45100,-100 400))", "all"});
  }
  write_layer(dir.file("z.gpkg"), features);
  const auto grid = zone_grid(rows, cols);
  const auto one = zones::file_zones(grid, dir.file("z.gpkg"), "name");
  ASSERT_EQ(one.size(), features.size());
  EXPECT_EQ(one[202].cells, rows * cols);
  for (const int threads : {2, 7, 80}) {
    SCOPED_TRACE(threads);
    const Executor executor(threads);
    const auto many = zones::file_zones(grid, dir.file("z.gpkg"), "name", &executor);
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(many[i].id, one[i].id);
      EXPECT_EQ(many[i].box, one[i].box) << one[i].id;
      EXPECT_EQ(many[i].cells, one[i].cells) << one[i].id;
      EXPECT_EQ(many[i].runs, one[i].runs) << one[i].id;
    }
  }
  // A feature of no value after many that are burnt: it is named, on any
  // number of threads.
  features.insert(features.begin() + 250, Feature{features[3].wkt, std::nullopt});
  write_layer(dir.file("unset.gpkg"), features);
  const std::string want =
      "Feature 251 of the zone file " + dir.file("unset.gpkg") + " has no value in field name";
  for (const int threads : {1, 7}) {
    const Executor executor(threads);
    EXPECT_EQ(zone_error([&] { zones::file_zones(grid, dir.file("unset.gpkg"), "name", &executor); }),
              want);
  }
}

}  // namespace
}  // namespace zelmora::test
