// Zone layers and the grids they are laid on, for the zone plan's tests, and
// the plain per-cell rule a zone's cells must follow.
#pragma once

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelmora/tests/gdal_fixture.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora::test {

// Cells of 30 m, the top left corner at (0, 300) in Albers.
inline constexpr std::array<double, 6> kZoneTransform{0.0, 30.0, 0.0, 300.0, 0.0, -30.0};

inline std::string crs_wkt(const std::string& crs) {
  OGRSpatialReference srs;
  srs.SetFromUserInput(crs.c_str());
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  std::string s = wkt != nullptr ? wkt : "";
  CPLFree(wkt);
  return s;
}

inline zones::Grid zone_grid(std::int64_t rows, std::int64_t cols,
                             const std::string& name = "land.tif") {
  zones::Grid g;
  g.name = name;
  g.rows = rows;
  g.cols = cols;
  g.has_transform = true;
  g.transform = kZoneTransform;
  g.wkt = crs_wkt("EPSG:5070");
  return g;
}

struct Feature {
  std::string wkt;                  // the geometry, in the layer's CRS; "" for none
  std::optional<std::string> name;  // the "name" field; nullopt leaves it unset
};

// A vector file of one layer with the field "name" and a field "code".
inline void write_layer(const std::string& path, const std::vector<Feature>& features,
                        const std::string& crs = "EPSG:5070", const char* driver = "GPKG") {
  GDALAllRegister();
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver);
  ASSERT_NE(d, nullptr);
  GDALDatasetUniquePtr ds(d->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_TRUE(ds);
  OGRSpatialReference srs;
  srs.SetFromUserInput(crs.c_str());
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayer* layer = ds->CreateLayer("zones", &srs, wkbUnknown, nullptr);
  ASSERT_NE(layer, nullptr);
  OGRFieldDefn name("name", OFTString);
  layer->CreateField(&name);
  OGRFieldDefn code("code", OFTInteger);
  layer->CreateField(&code);
  for (const Feature& f : features) {
    OGRFeature feature(layer->GetLayerDefn());
    if (f.name) feature.SetField("name", f.name->c_str());
    if (!f.wkt.empty()) {
      OGRGeometry* g = nullptr;
      ASSERT_EQ(OGRGeometryFactory::createFromWkt(f.wkt.c_str(), nullptr, &g), OGRERR_NONE)
          << f.wkt;
      feature.SetGeometryDirectly(g);
    }
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
}

// Whether the centre of the grid's cell (row, col) lies inside geometry
// (in the grid's CRS): the rule a vector zone's cells follow.
inline bool centre_inside(const OGRGeometry& geometry, std::int64_t row, std::int64_t col) {
  const auto& t = kZoneTransform;
  OGRPoint centre(t[0] + (static_cast<double>(col) + 0.5) * t[1],
                  t[3] + (static_cast<double>(row) + 0.5) * t[5]);
  return geometry.Contains(&centre);
}

// The zone's cells as a full grid of rows x cols flags.
inline std::vector<bool> zone_cells(const zones::Zone& z, std::int64_t rows, std::int64_t cols) {
  std::vector<bool> in(static_cast<std::size_t>(rows * cols), false);
  for (std::int64_t r = 0; r < z.box.rows; ++r)
    for (std::int64_t c = 0; c < z.box.cols; ++c)
      if (z.holds(r, c))
        in[static_cast<std::size_t>((z.box.first_row + r) * cols + z.box.first_col + c)] = true;
  return in;
}

// The box, count and runs are consistent: every edge row and column of the
// box holds a cell of the zone, the count is the runs' cells, and the runs
// come row by row, left to right, none touching the next.
inline void expect_tight(const zones::Zone& z) {
  SCOPED_TRACE("zone " + z.id);
  if (z.cells == 0) {
    EXPECT_EQ(z.box.rows, 0);
    return;
  }
  std::int64_t n = 0;
  bool top = false, bottom = false, left = false, right = false;
  for (std::int64_t r = 0; r < z.box.rows; ++r)
    for (std::int64_t c = 0; c < z.box.cols; ++c)
      if (z.holds(r, c)) {
        ++n;
        top |= r == 0;
        bottom |= r == z.box.rows - 1;
        left |= c == 0;
        right |= c == z.box.cols - 1;
      }
  EXPECT_EQ(n, z.cells);
  EXPECT_TRUE(top && bottom && left && right);
  std::int64_t in_runs = z.whole() ? z.box.area() : 0;
  for (std::size_t i = 0; i < z.runs.size(); ++i) {
    const zones::Run& r = z.runs[i];
    in_runs += r.end - r.first;
    EXPECT_TRUE(r.first < r.end && r.first >= 0 && r.end <= z.box.cols && r.row < z.box.rows);
    if (i > 0) {
      const zones::Run& p = z.runs[i - 1];
      EXPECT_TRUE(r.row > p.row || (r.row == p.row && r.first > p.end)) << "run " << i;
    }
  }
  EXPECT_EQ(in_runs, z.cells);
}

}  // namespace zelmora::test
