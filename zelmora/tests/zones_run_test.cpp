// Runs over zones, tiles and lists through the program: every zone's rows
// as a run on the zone cropped and masked by hand gives them, the same
// bytes on any number of threads, the parts of a split run joined as the
// one run writes them, and the refusals of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/tests/gdal_fixture.h"
#include "zelmora/tests/zones_fixture.h"
#include "zelmora/driver/zone_run.h"

namespace zelmora {
namespace {

using test::kZoneTransform;
using testkit::file_exists;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// Lies outside the classes 1 to 5 that clustered() draws. The same value marks cells outside a
// zone in write_crop(), so in a crop they can't be told from the landscape's own nodata.
constexpr double kNoData = 255;

// A clustered landscape of classes 1 to 5 with a block of nodata cells:
// each cell takes its neighbours' class mostly, now and then a new one.
std::vector<double> clustered(int rows, int cols, unsigned seed) {
  // A fixed seed gives the same grid on each call in one build. The standard leaves the
  // distributions' algorithm to the library, so cells may differ between standard libraries; the
  // tests therefore compare runs with each other and hold no figures computed from these cells.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cls(1, 5);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<double> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Both draws are made for each cell, even when a neighbour's class then replaces v, so the
      // number of draws does not depend on which branch is taken.
      const int roll = pick(rng);
      double v = cls(rng);
      // Rolls 0 to 4 copy the cell on the left, 5 to 8 the cell above, and 9 keeps the new class.
      // In the first column or row the missing neighbour's rolls keep the new class too, so no
      // index falls outside the grid.
      if (roll < 5 && c > 0) v = cells[static_cast<std::size_t>(r * cols + c - 1)];
      if (roll >= 5 && roll < 9 && r > 0) v = cells[static_cast<std::size_t>((r - 1) * cols + c)];
      cells[static_cast<std::size_t>(r * cols + c)] = v;
    }
  // Written after the fill, so that no neighbour copies nodata. The block is rows 2 to 7 and
  // columns 40 to 47, which needs a grid of at least 8 x 48. The "nodata" polygon of kLayer covers
  // just these centres: x from 1215 to 1425 and y from 225 down to 75.
  for (int r = 2; r < 8; ++r)
    for (int c = 40; c < 48; ++c) cells[static_cast<std::size_t>(r * cols + c)] = kNoData;
  return cells;
}

test::TifPlan landscape_plan(int rows, int cols, unsigned seed) {
  test::TifPlan plan = test::tif(rows, cols, clustered(rows, cols, seed));
  plan.nodata = kNoData;
  // Zone layers and zone rasters are laid out on this same grid, so a cell's row and column mean
  // the same place in both.
  plan.transform = kZoneTransform;
  return plan;
}

// A newline at the end of the text adds no empty last line, so a report of a header and one row
// has size 2. A '\r' before the newline stays in the line; csv_rows() takes it off.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits at each comma and knows no quoting, so zone names in these tests hold no comma. An empty
// last field is dropped: "a,b," gives a and b.
std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> out;
  std::istringstream in(row);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

// Puts back the commas between the fields from index from on; an index past the last field gives
// an empty string.
std::string joined(const std::vector<std::string>& f, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < f.size(); ++i) s += (i > from ? "," : "") + f[i];
  return s;
}

// The rows of a text report after its header, without their LID: those
// that start with lid, or every row, whose LID is 13 characters.
std::vector<std::string> text_rows(const std::string& path, const std::string& lid = "") {
  std::vector<std::string> rows;
  const std::vector<std::string> all = lines(read_file(path));
  // Starts at 1 to leave out the header. A report with a header alone gives no rows, which is how
  // an empty zone is recognised.
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (!lid.empty() && !all[i].starts_with(lid)) continue;
    // Cuts the lead by the length of lid, since an ID over 12 characters makes it longer than 13:
    // "../up_and_a_long_name" and its space take 22.
    rows.push_back(all[i].substr(lid.empty() ? 13 : lid.size()));
  }
  return rows;
}

// The rows of a CSV table after its header without their lead: the LID, and
// the ZONE too in a run over zones (whose rows of zone are taken).
std::vector<std::string> csv_rows(const std::string& path, const std::string& zone = "") {
  std::vector<std::string> rows;
  const std::vector<std::string> all = lines(read_file(path));
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::string row = all[i];
    // Taken off before the split, or the last field would carry it into the comparison.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    const std::vector<std::string> f = fields(row);
    // Compares the whole ZONE field, so zone 2 does not pick up the rows of zone 20.
    if (!zone.empty() && (f.size() < 2 || f[1] != zone)) continue;
    // A zones run leads with two fields, LID and ZONE, and a plain run with LID alone; cutting 2
    // or 1 leaves the same columns on both sides.
    rows.push_back(joined(f, zone.empty() ? 1 : 2));
  }
  return rows;
}

// The long form's texts of a zones run by zone, and that of a run after its
// run block.
std::map<std::string, std::string> full_by_zone(const std::string& path) {
  // Walks from one zone heading to the next. The ID is the text between the mark and "   Rows: ",
  // and the heading line itself is left out because a run on a crop has no such line.
  std::map<std::string, std::string> out;
  const std::string full = read_file(path);
  const std::string mark = "\n\nZone: ";
  std::size_t at = full.find(mark);
  while (at != std::string::npos) {
    const std::size_t id_end = full.find("   Rows: ", at);
    const std::size_t line_end = full.find('\n', at + mark.size());
    // The search goes on from the end of the heading line, so the same mark is not found again. A
    // zone's text stops before the two newlines that open the next mark; the last zone's runs to
    // the end of the file.
    const std::size_t next = full.find(mark, line_end);
    out[full.substr(at + mark.size(), id_end - at - mark.size())] = full.substr(
        line_end + 1, next == std::string::npos ? std::string::npos : next - line_end - 1);
    at = next;
  }
  return out;
}

std::string full_after_run_block(const std::string& path) {
  const std::string full = read_file(path);
  const std::string end = "Class Indices\n\n";
  const std::size_t at = full.find(end);
  // A missing run block gives an empty text, which the comparison with a zone's text then reports
  // as a difference.
  return at == std::string::npos ? "" : full.substr(at + end.size());
}

// A zone as the test finds it by itself: its cells over the whole grid.
struct HandZone {
  // The ID as the program prints it: a feature's field value or a raster value as text.
  std::string id;
  std::vector<bool> in;  // rows x cols
};

// The top left cell, counted from 0, and the size in cells. All zeros stand for a zone without a
// cell on the grid.
struct Box {
  int r0 = 0, c0 = 0, rows = 0, cols = 0;
};

// Finds the smallest box by widening bounds that start inside out: the minima past the grid, the
// maxima at -1. A zone whose cells span rows 25 to 59 and columns 0 to 39 gives {25, 0, 35, 40}.
Box box_of(const std::vector<bool>& in, int rows, int cols) {
  int r0 = rows, r1 = -1, c0 = cols, c1 = -1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (in[static_cast<std::size_t>(r * cols + c)]) {
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
      }
  // r1 is still -1 when no cell was met, as for a polygon off the grid; without this the sizes
  // would come out negative.
  if (r1 < 0) return {};
  return {r0, c0, r1 - r0 + 1, c1 - c0 + 1};
}

// The zone cropped to its box and masked: the cells outside it nodata.
void write_crop(const std::string& path, const test::TifPlan& land, const HandZone& z) {
  const Box b = box_of(z.in, land.rows, land.cols);
  std::vector<double> cells;
  for (int r = b.r0; r < b.r0 + b.rows; ++r)
    for (int c = b.c0; c < b.c0 + b.cols; ++c) {
      const auto i = static_cast<std::size_t>(r * land.cols + c);
      cells.push_back(z.in[i] ? land.cells[i] : kNoData);
    }
  test::TifPlan crop = test::tif(b.rows, b.cols, cells);
  crop.nodata = kNoData;
  // Without the categories the crop's classes would lack the names that the run on the whole
  // landscape has.
  crop.categories = land.categories;
  auto t = kZoneTransform;
  // Moves the origin to the box's top left corner in map units. With 30 m cells and the top at y =
  // 300, a box starting at row 25 has its top at 300 - 25 * 30 = -450, as the row step t[5] is
  // negative. The ID image's transform is compared with this one.
  t[0] += b.c0 * t[1];
  t[3] += b.r0 * t[5];
  crop.transform = t;
  test::write_tif(path, crop);
}

// The nine arguments that follow the image and the output name. Some tests change one by its
// place, counted from either end of the whole argument list, so adding or moving an entry shifts
// those places too.
const std::vector<std::string> kParams = {"30", "60", "7", "$", "$", "999", "$", "$", "1"};

// Options come first, then the image, the output name and kParams. The options are taken by value,
// so a caller's list stays as it was and can serve several runs.
std::vector<std::string> args(std::vector<std::string> options, const std::string& image,
                              const std::string& out) {
  options.push_back(image);
  options.push_back(out);
  options.insert(options.end(), kParams.begin(), kParams.end());
  return options;
}

// Relative names in the arguments are resolved in cwd, which lets several runs use the same output
// name in folders of their own.
testkit::RunResult zelmora(const std::vector<std::string>& a, const std::string& cwd) {
  return testkit::run(ZELMORA_BIN, a, cwd);
}

std::string padded_lid(const std::string& id) {
  // Right-aligned in 12 characters plus a space: "north" gets 7 spaces before it. A longer ID
  // stays whole; the size test keeps the unsigned subtraction from wrapping. The closing space
  // stops one ID from matching a longer one that begins with it.
  return std::string(id.size() < 12 ? 12 - id.size() : 0, ' ') + id + " ";
}

// Each zone of the run on land.tif, compared with the run on its crop.
void expect_zones_as_crops(const TempDir& dir, const test::TifPlan& land,
                           const std::vector<HandZone>& zones) {
  // Expects a finished run in dir with basename "out" and --csv. A failed ASSERT in here leaves
  // this function but not the test that called it.
  const std::map<std::string, std::string> full = full_by_zone(dir.file("out.full"));
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const HandZone& z = zones[i];
    SCOPED_TRACE("zone " + z.id);
    const Box b = box_of(z.in, land.rows, land.cols);
    // Decided from the cells by hand, not from the program's messages: true once the zone holds
    // one cell that is not nodata. A zone off the grid and one over nodata alone both stay false.
    bool landscape = false;
    for (std::size_t k = 0; k < z.in.size(); ++k)
      landscape = landscape || (z.in[k] && land.cells[k] != kNoData);
    // Numbered and not named by ID, because IDs such as "a/b" or "../up_and_a_long_name" would
    // lead to other folders.
    const std::string sub = dir.file("crop" + std::to_string(i));
    std::filesystem::create_directory(sub);
    // An empty zone must leave no trace in the reports. There is also nothing to compare it with,
    // as its box may be 0 x 0.
    if (!landscape) {
      EXPECT_TRUE(text_rows(dir.file("out.land"), padded_lid(z.id)).empty());
      EXPECT_FALSE(full.count(z.id));
      continue;
    }
    write_crop(sub + "/c.tif", land, z);
    const testkit::RunResult r = zelmora(args({"--csv"}, "c.tif", "o"), sub);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* report : {".patch", ".class", ".land"}) {
      SCOPED_TRACE(report);
      const std::vector<std::string> mine = text_rows(sub + "/o" + report);
      // Two empty lists would compare equal, so the crop's run must have given rows first.
      ASSERT_FALSE(mine.empty());
      EXPECT_EQ(text_rows(dir.file(std::string("out") + report), padded_lid(z.id)), mine);
      EXPECT_EQ(csv_rows(dir.file(std::string("out") + report + ".csv"), z.id),
                csv_rows(sub + "/o" + report + ".csv"));
    }
    // Must stop here if the zone is missing, since at() below would throw.
    ASSERT_TRUE(full.count(z.id));
    EXPECT_EQ(full.at(z.id), full_after_run_block(sub + "/o.full"));
    // Shows that the text compared above really holds a report and not two equal scraps.
    EXPECT_NE(full.at(z.id).find("LANDSCAPE INDICES"), std::string::npos);
    // Its ID image: the crop's, cell for cell, on the same grid.
    const test::TifRead ids = test::read_tif(dir.file("out.ID/" + zone_file_name(z.id) + ".tif"));
    const test::TifRead crop_ids = test::read_tif(sub + "/c.ID.tif");
    EXPECT_EQ(ids.rows, b.rows);
    EXPECT_EQ(ids.cells, crop_ids.cells);
    EXPECT_EQ(ids.transform, crop_ids.transform);
    EXPECT_EQ(ids.has_nodata, crop_ids.has_nodata);
  }
}

// Features of a vector layer, overlapping, one with a hole, one off the
// grid and one over nodata only; on a grid of 60 x 70 cells of 30 m whose
// top left corner is at (0, 300).
struct LayerZone {
  // Becomes the zone's ID through --zone-field name.
  std::string name;
  std::string wkt;
};
// The order counts: the messages for the empty zones give their places, 4 of 5 and 5 of 5, and the
// test of bad input takes the first two entries by index.
const std::vector<LayerZone> kLayer = {
    {"north", "POLYGON ((100 290, 1500 290, 1500 -400, 100 -400, 100 290))"},
    {"a/b", "POLYGON ((900 0, 2000 0, 2000 -1400, 900 -1400, 900 0))"},
    {"../up_and_a_long_name",
     "POLYGON ((50 -300, 1200 -300, 1200 -1450, 50 -1450, 50 -300),"
     " (300 -600, 800 -600, 800 -1100, 300 -1100, 300 -600))"},
    {"off the grid", "POLYGON ((5000 5000, 6000 5000, 6000 6000, 5000 6000, 5000 5000))"},
    {"nodata", "POLYGON ((1210 230, 1430 230, 1430 70, 1210 70, 1210 230))"},
};

TEST(ZonesRun, EveryZoneAsItsCropMaskedByHand) {
  TempDir dir;
  const test::TifPlan land = landscape_plan(60, 70, 7);
  test::write_tif(dir.file("land.tif"), land);
  std::vector<test::Feature> features;
  std::vector<HandZone> hand;
  for (const LayerZone& z : kLayer) {
    features.push_back({z.wkt, z.name});
    OGRGeometry* g = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(z.wkt.c_str(), nullptr, &g), OGRERR_NONE);
    HandZone h{z.name, std::vector<bool>(60 * 70, false)};
    // A cell belongs to a zone when its centre lies inside the polygon. Zones may overlap, so one
    // cell can be set in several masks.
    for (int r = 0; r < 60; ++r)
      for (int c = 0; c < 70; ++c)
        h.in[static_cast<std::size_t>(r * 70 + c)] = test::centre_inside(*g, r, c);
    // createFromWkt() hands over ownership of the geometry, so it is freed once the mask is made.
    OGRGeometryFactory::destroyGeometry(g);
    hand.push_back(std::move(h));
  }
  test::write_layer(dir.file("zones.gpkg"), features);
  const testkit::RunResult r =
      zelmora(args({"--csv", "--zones", "zones.gpkg", "--zone-field", "name"}, "land.tif", "out"),
              dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\nZone off the grid (4 of 5): no cell of the image; skipped"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nZone nodata (5 of 5): no landscape cell; skipped"), std::string::npos);
  EXPECT_NE(r.out.find("\n\nZones: 3 run, 2 empty, 0 failed\n"), std::string::npos);
  // The LID whole; the CSV tables' lead LID, ZONE.
  EXPECT_NE(read_file(dir.file("out.land")).find("\n../up_and_a_long_name "), std::string::npos);
  EXPECT_EQ(lines(read_file(dir.file("out.land.csv")))[0].substr(0, 12), "LID,ZONE,TA,");
  expect_zones_as_crops(dir, land, hand);
  // The ID images in their folder and nowhere else.
  std::set<std::string> written;
  // Three files for five features: the two empty zones write no ID image. The names show the
  // escaped slashes and leading dot, which keep them in this folder.
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out.ID")))
    written.insert(e.path().filename().string());
  EXPECT_EQ(written,
            (std::set<std::string>{"north.tif", "a%2Fb.tif", "%2E.%2Fup_and_a_long_name.tif"}));
}

TEST(ZonesRun, ZoneRasterValuesAsCrops) {
  TempDir dir;
  // Its classes named by the raster's categories.
  test::TifPlan land = landscape_plan(60, 70, 11);
  // The place in the list is the class value: 1 is "Open water", 2 "Forest" and 4 "Shrub land",
  // while 3 has an empty name and 5 lies past the end. The class report shows the space as an
  // underscore.
  land.categories = {"", "Open water", "Forest", "", "Shrub land"};
  test::write_tif(dir.file("land.tif"), land);
  // Zones 3, 9 and 20 in bands and a diagonal; 0 is the zone raster's nodata.
  std::vector<double> zone(60 * 70, 0);
  // Later lines win: cell (30, 30) is first 3, then 20. Cells from row 25 on with c >= 40 and off
  // the diagonal, such as (26, 50), stay 0 and belong to no zone.
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 70; ++c) {
      double& v = zone[static_cast<std::size_t>(r * 70 + c)];
      if (r < 25) v = 9;
      if (r >= 25 && c < 40) v = 3;
      if (r >= 30 && std::abs(r - c) < 6) v = 20;
    }
  test::TifPlan zr = test::tif(60, 70, zone, GDT_Int16);
  zr.nodata = 0;
  zr.transform = kZoneTransform;
  test::write_tif(dir.file("zones.tif"), zr);
  std::vector<HandZone> hand;
  // Without a zone field the ID is the raster value as text, so 9 is looked up as "9".
  for (const int v : {3, 9, 20}) {
    HandZone h{std::to_string(v), std::vector<bool>(60 * 70)};
    for (std::size_t i = 0; i < zone.size(); ++i) h.in[i] = zone[i] == v;
    hand.push_back(std::move(h));
  }
  const testkit::RunResult r =
      zelmora(args({"--csv", "--zones", "zones.tif"}, "land.tif", "out"), dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Three zones and none empty: the nodata value 0 does not count as a zone.
  EXPECT_NE(r.out.find("\n\nZones: 3 run, 0 empty, 0 failed\n"), std::string::npos) << r.out;
  EXPECT_NE(read_file(dir.file("out.class")).find(" Open_water "), std::string::npos);
  expect_zones_as_crops(dir, land, hand);
}

// Every report's bytes but the run block's date.
std::map<std::string, std::string> reports_of(const std::string& folder) {
  // The text is rebuilt line by line without the date, as two runs may start at different times.
  // It reads the CSV tables too, so the runs compared need --csv. ID images are not part of the
  // comparison.
  std::map<std::string, std::string> out;
  for (const char* name : {"out.patch", "out.class", "out.land", "out.patch.csv", "out.class.csv",
                           "out.land.csv", "out.full"}) {
    std::string text = read_file(folder + "/" + name);
    std::string kept;
    for (const std::string& line : lines(text))
      if (!line.starts_with("Date:  ")) kept += line + "\n";
    out[name] = kept;
  }
  return out;
}

TEST(ZonesRun, SameBytesOnAnyThreadsAndAsItsPartsMerged) {
  TempDir dir;
  test::write_tif(dir.file("land.tif"), landscape_plan(60, 70, 3));
  std::vector<test::Feature> features;
  for (const LayerZone& z : kLayer) features.push_back({z.wkt, z.name});
  // A zone of most of the grid: run alone on every thread.
  features.push_back({"POLYGON ((0 300, 2100 300, 2100 -1500, 0 -1500, 0 300))", "all"});
  test::write_layer(dir.file("zones.gpkg"), features);
  struct Case {
    std::vector<std::string> zones;
  };
  // Tiles of 16 cells cut the 60 x 70 grid into 4 rows of 5, the last ones smaller. The polygons
  // overlap and two of them are empty, so both kinds of run are split and merged.
  for (const Case& c : {Case{{"--tiles", "16"}}, Case{{"--zones", "../zones.gpkg"}}}) {
    SCOPED_TRACE(c.zones[0]);
    std::map<std::string, std::string> first;
    std::string first_out;
    // One thread comes first, because its reports and output are the reference for the other
    // thread counts and for the merged parts.
    for (const char* threads : {"1", "4", "3"}) {
      // substr(2, 5) takes "tiles" or "zones" from the option, giving folders such as t4tiles, so
      // the two cases do not write into each other's.
      const std::string sub = dir.file(std::string("t") + threads + c.zones[0].substr(2, 5));
      std::filesystem::create_directory(sub);
      std::vector<std::string> o = c.zones;
      o.insert(o.end(), {"--csv", "--threads", threads});
      const testkit::RunResult r = zelmora(args(o, "../land.tif", "out"), sub);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      if (first.empty()) {
        first = reports_of(sub);
        first_out = r.out;
        continue;
      }
      EXPECT_EQ(reports_of(sub), first) << threads;
      // Standard output must match as well, so the messages about zones can't depend on which
      // thread ends first.
      EXPECT_EQ(r.out, first_out);
    }
    // Three parts on as many machines, merged.
    const std::string parts = dir.file("parts" + c.zones[0].substr(2, 5));
    std::filesystem::create_directory(parts);
    // Part 2 runs before part 1 on purpose: the merge has to order the rows by zone and not by
    // when a part was written.
    for (const char* part : {"2/3", "1/3", "3/3"}) {
      std::vector<std::string> o = c.zones;
      o.insert(o.end(), {"--csv", "--part", part});
      const testkit::RunResult r = zelmora(args(o, "../land.tif", "out"), parts);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // A part run writes its part file (and ID images) and no report.
    EXPECT_FALSE(file_exists(parts + "/out.land"));
    EXPECT_FALSE(file_exists(parts + "/out.full"));
    const testkit::RunResult m = zelmora({"--merge", "out"}, parts);
    ASSERT_EQ(m.status, 0) << m.out << m.err;
    EXPECT_EQ(reports_of(parts), first);
  }
}

// Tiles large enough that the last of them, once fewer are left than
// threads, run on threads of their own beside those that find no tile left:
// the same bytes as on one thread, and as a part run's merged.
TEST(ZonesRun, LastTilesOnIdleThreadsGiveTheSameBytes) {
  TempDir dir;
  test::write_tif(dir.file("land.tif"), landscape_plan(512, 768, 11));
  std::map<std::string, std::string> first;
  // 512 x 768 cells in tiles of 256 make 2 x 3 = 6 tiles. 8 and 12 threads outnumber the tiles
  // from the start, while 5 do so once the first tiles are done.
  for (const char* threads : {"1", "8", "12", "5"}) {
    SCOPED_TRACE(threads);
    const std::string sub = dir.file(std::string("t") + threads);
    std::filesystem::create_directory(sub);
    const testkit::RunResult r =
        zelmora(args({"--tiles", "256", "--csv", "--threads", threads}, "../land.tif", "out"), sub);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("\n\nZones: 6 run, 0 empty, 0 failed\n"), std::string::npos) << r.out;
    if (first.empty())
      first = reports_of(sub);
    else
      EXPECT_EQ(reports_of(sub), first);
  }
  const std::string parts = dir.file("parts");
  std::filesystem::create_directory(parts);
  for (const char* part : {"1/2", "2/2"})
    ASSERT_EQ(zelmora(args({"--tiles", "256", "--csv", "--threads", "12", "--part", part},
                           "../land.tif", "out"),
                      parts)
                  .status,
              0);
  ASSERT_EQ(zelmora({"--merge", "out"}, parts).status, 0);
  EXPECT_EQ(reports_of(parts), first);
}

TEST(ZonesRun, PartsOfAnotherRunAreNotJoined) {
  TempDir dir;
  test::write_tif(dir.file("land.tif"), landscape_plan(60, 70, 5));
  ASSERT_EQ(zelmora(args({"--tiles", "20", "--part", "1/2"}, "land.tif", "out"), dir.path()).status,
            0);
  // Another edge distance: another run.
  std::vector<std::string> other = args({"--tiles", "20", "--part", "2/2"}, "land.tif", "out");
  // With nine parameters at the end, size() - 9 is "30" and size() - 8 is the "60" replaced here.
  other[other.size() - 8] = "90";
  ASSERT_EQ(zelmora(other, dir.path()).status, 0);
  const testkit::RunResult m = zelmora({"--merge", "out"}, dir.path());
  EXPECT_NE(m.status, 0);
  // Part runs write no report, so one found here could only come from the merge.
  EXPECT_FALSE(file_exists(dir.file("out.land")));
}

TEST(ZonesRun, ARasterBeyondTheGridsLimitsRunsItsZonesThatFit) {
  TempDir dir;
  // 3 rows of 40,000 columns: more than a landscape may hold, but each tile of
  // 5,000 columns fits; a tile of 35,000 columns does not.
  std::vector<double> cells(3 * 40000);
  // Classes 1, 2 and 3 in runs of seven cells: indices 0 to 6 are 1, 7 to 13 are 2, 14 to 20 are
  // 3, then 1 again.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = 1 + static_cast<int>((i / 7) % 3);
  test::TifPlan wide = test::tif(3, 40000, cells);
  wide.transform = kZoneTransform;
  test::write_tif(dir.file("wide.tif"), wide);
  // Gives tile 1_1 of 35,000 columns, over the limit of 32,767, and tile 1_2 of the 5,000 left.
  const testkit::RunResult r = zelmora(args({"--tiles", "35000"}, "wide.tif", "out"), dir.path());
  // One failed zone makes the whole run end with 255, yet the other zone's rows are still written,
  // as checked below.
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_NE(r.out.find("\nZone 1_1 (1 of 2) failed: its box of 3 rows and 35000 columns is larger "
                       "than a landscape may be (32767 rows and columns)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n\nZones: 1 run, 0 empty, 1 failed\n"), std::string::npos);
  EXPECT_EQ(r.err, "zelmora: 1 zone failed; its message is on standard output\n");
  const std::vector<std::string> land = lines(read_file(dir.file("out.land")));
  ASSERT_EQ(land.size(), 2u);
  // The single row after the header is the second tile's, its ID padded to 12 characters and a
  // space.
  EXPECT_EQ(land[1].substr(0, 13), "         1_2 ");
}

TEST(ZonesRun, BatchListAsSeparateRuns) {
  TempDir dir;
  test::write_tif(dir.file("a.tif"), landscape_plan(60, 70, 1));
  test::write_tif(dir.file("b.tif"), landscape_plan(30, 50, 2));
  // The empty line must not count as a landscape and the '\r' must not become part of a name. The
  // names are resolved from the folder of the run, not that of the list, which lies one folder
  // higher.
  write_file(dir.file("list.txt"), "../a.tif\n\n../b.tif\r\n");
  std::filesystem::create_directory(dir.file("one"));
  std::filesystem::create_directory(dir.file("two"));
  const testkit::RunResult r =
      zelmora(args({"--csv", "--batch", "../list.txt"}, "$", "out"), dir.file("one"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nLandscapes: 2 run, 0 failed\n"), std::string::npos);
  // Both runs use the basename "out" in one folder and in the list's order. The reports match the
  // batch's if the second run adds its rows to those of the first.
  for (const char* image : {"../a.tif", "../b.tif"})
    ASSERT_EQ(zelmora(args({"--csv"}, image, "out"), dir.file("two")).status, 0);
  EXPECT_EQ(reports_of(dir.file("one")), reports_of(dir.file("two")));
  // A landscape that fails is left out; the rest are kept.
  write_file(dir.file("list2.txt"), "nosuch.tif\nb.tif\n");
  const testkit::RunResult f = zelmora(args({"--batch", "list2.txt"}, "$", "out2"), dir.path());
  EXPECT_EQ(f.status, 255);
  EXPECT_NE(f.out.find("\nLandscape nosuch.tif (1 of 2) failed: ERROR opening image file: "
                       "nosuch.tif"),
            std::string::npos)
      << f.out;
  // The header and the one row of b.tif.
  EXPECT_EQ(lines(read_file(dir.file("out2.land"))).size(), 2u);
}

TEST(ZonesRun, ZoneFileNamesStayInTheirFolder) {
  struct Case {
    std::string id, name;
  };
  // Letters, digits, underscores and dots stay, except a dot at the start; other bytes become %
  // and two capital hex digits, so é in UTF-8 gives %C3%A9. The empty ID gives a bare "%", which
  // can't clash with an ID of "%", written as %25.
  for (const Case& c : {Case{"12", "12"}, Case{"a/b", "a%2Fb"}, Case{"..", "%2E."},
                        Case{".hidden", "%2Ehidden"}, Case{"", "%"}, Case{"x y%", "x%20y%25"},
                        Case{"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"}, Case{"1_2.5", "1_2.5"}}) {
    EXPECT_EQ(zone_file_name(c.id), c.name) << c.id;
  }
  // Escaped in full, 300 slashes would take 900 characters; the name is held to 200.
  const std::string name = zone_file_name(std::string(300, '/'));
  EXPECT_EQ(name.size(), 200u);
  EXPECT_EQ(name.find('/'), std::string::npos);
  // Both IDs are longer than the limit and share their first 300 characters, so simply cutting
  // them would give two zones the same file name.
  EXPECT_NE(zone_file_name(std::string(300, 'a')), zone_file_name(std::string(301, 'a')));
}

TEST(ZonesRun, BadInputEndsWithOneLineAndNoReport) {
  TempDir dir;
  test::write_tif(dir.file("land.tif"), landscape_plan(60, 70, 9));
  test::write_layer(dir.file("zones.gpkg"), {{kLayer[0].wkt, kLayer[0].name}});
  test::write_layer(dir.file("empty.gpkg"), {});
  write_file(dir.file("junk.gpkg"), "not a layer\n");
  // Two different polygons with the same name, so the clash is in the ID and not in the shape.
  test::write_layer(dir.file("twice.gpkg"), {{kLayer[0].wkt, "x"}, {kLayer[1].wkt, "x"}});
  // One column wider than the landscape's 70, with the same transform, so the size alone sets the
  // two grids apart.
  test::TifPlan off = test::tif(60, 71, std::vector<double>(60 * 71, 1), GDT_Int16);
  off.transform = kZoneTransform;
  test::write_tif(dir.file("off.tif"), off);
  write_file(dir.file("land.asc"), "1 2\n3 4\n");
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  // Each message is matched as the start of a line, so an entry may stop before details such as
  // the library's own reason after "junk.gpkg: ".
  const std::vector<Case> cases = {
      {{"--zones", "nosuch.gpkg"},
       "ERROR! Can not open the zone file nosuch.gpkg: No such file or directory"},
      {{"--zones", "junk.gpkg"}, "ERROR! Can not open the zone file junk.gpkg: "},
      {{"--zones", "zones.gpkg", "--zone-field", "nope"},
       "ERROR! The zone file zones.gpkg has no field nope; its fields are name, code"},
      {{"--zones", "off.tif"}, "ERROR! The zone raster off.tif (60 rows, 71 columns, "},
      {{"--zones", "empty.gpkg"}, "ERROR! The zone file empty.gpkg has no features"},
      {{"--tiles", "10", "--part", "5/4"}, "ERROR! --part 5/4: the part must be from 1 to 4"},
      {{"--tiles", "10", "--part", "0/4"}, "ERROR! --part 0/4: the part must be from 1 to 4"},
      {{"--zone-field", "name"}, "ERROR! --zone-field needs --zones FILE"},
      {{"--part", "1/2"}, "ERROR! --part needs --zones FILE or --tiles N"},
      {{"--tiles", "0"}, "ERROR! Bad value for --tiles: 0"},
      {{"--zones", "zones.gpkg", "--tiles", "5"},
       "ERROR! --zones and --tiles can not be given together"},
      {{"--batch", "nosuch.txt"}, "ERROR! Can not open the landscape list nosuch.txt"},
      {{"--zones", "twice.gpkg", "--zone-field", "name"},
       "ERROR! Zones 1 and 2 of twice.gpkg are both identified x: their ID images would take one "
       "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const testkit::RunResult r = zelmora(args(c.options, "land.tif", "out"), dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\n" + c.message), std::string::npos) << r.out;
    // The message appears on both streams: on a line of its own in standard output, and after
    // "zelmora: " as the one line of standard error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("zelmora: " + c.message)) << r.err;
    // The cases share one folder, so a report left by an earlier case would show up here too.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("out")) << e.path();
  }
  // Tiles of an image GDAL does not read.
  std::vector<std::string> ascii = args({"--tiles", "1"}, "land.asc", "out");
  // Two options, the image and the output name fill places 0 to 3, so kParams starts at 4 and its
  // third entry, the data type 7, is at 6. The two "$" after it become the grid's size.
  ascii[6] = "2";  // data_type 2, of 2 x 2 cells
  ascii[7] = "2";
  ascii[8] = "2";
  const testkit::RunResult r = zelmora(ascii, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nERROR! --tiles takes an image that GDAL reads (data_type 7)\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(file_exists(dir.file("out.land")));
}

}  // namespace
}  // namespace zelmora
