// Bands of rows of a GeoTIFF read through the GDAL module against the whole
// read: the same codes and the same intake findings for bands of any height,
// and the messages of a band that can not be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/bands/band_edges.h"
#include "zelmora/bands/gdal_bands.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/support/executor.h"
#include "zelmora/support/fatal.h"
#include "zelmora/tests/format_fixture.h"
#include "zelmora/tests/gdal_fixture.h"

namespace zelmora {
namespace {

using test::TifPlan;
using test::write_tif;
using testing::CapturedRun;
using testkit::TempDir;

// What a stream printed, closed with it.
struct Captured {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  ~Captured() {
    std::fclose(out);
    std::free(buf);
  }
  std::string text() {
    std::fflush(out);
    return std::string(buf, len);
  }
};

// The codes and findings of a read, as compared.
struct Read {
  std::vector<Cell> codes;
  int class_min = 0, class_max = 0, code_limit = 0, bg_kinds = 0;
  std::int64_t landscape_cells = 0, exterior = 0, interior = 0;
  bool has_border = false;
  std::string said;
  bool operator==(const Read&) const = default;
};

Read findings(std::vector<Cell> codes, const Landscape& l) {
  return Read{std::move(codes),  l.class_min,      l.class_max,      l.code_limit, l.bg_kinds,
              l.landscape_cells, l.exterior_cells, l.interior_cells, l.has_border, l.said};
}

Read whole_read(const std::string& path) {
  CapturedRun cr;
  cr.run.params.data_type = ImageFormat::gdal;
  gdal_read_size(cr.run.params, path, cr.run.out, cr.run.err, cr.run.grid.facts);
  Landscape l = read_landscape(cr.run.params, path, cr.run.out);
  std::vector<Cell> codes = l.codes;
  return findings(std::move(codes), l);
}

Read banded_read(const std::string& path, std::int64_t band_rows) {
  Captured out;
  GdalBands bands(path, 999, out.out);
  const BandSource source = bands.source(band_rows);
  std::vector<Cell> all, band;
  while (const std::int64_t got = source(band)) {
    EXPECT_LE(got, band_rows);
    all.insert(all.end(), band.begin(), band.end());
  }
  return findings(std::move(all), bands.findings());
}

// Random cells of a few classes, border classes, both background values and
// nodata, with runs so that patches cross the bands.
std::vector<double> random_cells(int rows, int cols, double nodata, unsigned seed) {
  std::mt19937 gen(seed);
  const std::vector<double> values{1, 2, 7, -2, -7, 999, -999, nodata, 300};
  std::vector<double> cells(static_cast<std::size_t>(rows) * cols);
  double v = 1;
  for (double& c : cells) {
    if (gen() % 3 == 0) v = values[gen() % values.size()];
    c = v;
  }
  return cells;
}

TEST(GdalBands, AnyBandHeightReadsAsTheWholeRaster) {
  struct Case {
    const char* what;
    GDALDataType type;
    double nodata;
    bool tiled;
    bool mask;
  };
  const Case cases[] = {
      {"8-bit, tiled, nodata", GDT_Byte, 255, true, false},
      {"16-bit, tiled, nodata", GDT_Int16, -9999, true, false},
      {"16-bit, in strips, nodata", GDT_Int16, -9999, false, false},
      {"32-bit, tiled, nodata", GDT_Int32, 5, true, false},
      {"float, tiled, nodata", GDT_Float64, -1.5, true, false},
      {"16-bit, tiled, a mask and nodata", GDT_Int16, 300, true, true},
  };
  const int rows = 37, cols = 23;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("l.tif");
    TifPlan plan = test::tif(rows, cols, random_cells(rows, cols, c.nodata, 7), c.type);
    plan.nodata = c.nodata;
    plan.tiled = c.tiled;
    if (c.mask) {
      std::mt19937 gen(3);
      for (int i = 0; i < rows * cols; ++i) plan.mask.push_back(gen() % 5 == 0 ? 0 : 255);
    }
    write_tif(path, plan);
    const Read whole = whole_read(path);
    ASSERT_EQ(whole.codes.size(), static_cast<std::size_t>(rows) * cols);
    ASSERT_GT(whole.exterior, 0);
    const std::int64_t block_rows = [&] {
      Captured out;
      return static_cast<std::int64_t>(GdalBands(path, 999, out.out).info().block_rows);
    }();
    if (c.tiled) {
      EXPECT_EQ(block_rows, 16);
    }
    for (const std::int64_t band_rows :
         {std::int64_t{1}, std::int64_t{7}, block_rows, std::int64_t{rows}}) {
      SCOPED_TRACE(band_rows);
      EXPECT_EQ(banded_read(path, band_rows), whole);
    }
  }
}

// A GeoTIFF's bands straight into the banded finder and the edge counter
// give the patches and the side counts of the whole read's codes taken as
// one band.
TEST(GdalBands, FeedTheFinderAndTheEdgeCountsAsTheWholeRead) {
  const int rows = 41, cols = 19;
  TempDir dir;
  const std::string path = dir.file("l.tif");
  TifPlan plan = test::tif(rows, cols, random_cells(rows, cols, -9999, 5), GDT_Int16);
  plan.nodata = -9999;
  plan.tiled = true;
  write_tif(path, plan);
  const Read whole = whole_read(path);
  BandSettings settings;
  settings.cols = cols;
  settings.classes = {1, 2, 7, 300};
  settings.edge_cells = 1;
  ClassTables tables;
  tables.matrix_min = 1;
  tables.matrix_size = 300;
  // A patch as compared: its ID, class, first cell and sums.
  using Key = std::vector<std::int64_t>;
  auto run = [&](const BandSource& source, BandEdgeCounts& counts) {
    BandEdgeCounter counter(cols, tables, true);
    std::vector<BandPatch> found;
    const BandSource counted = [&](std::vector<Cell>& band) {
      const std::int64_t got = source(band);
      counter.add_band(band.data(), got);
      return got;
    };
    find_band_patches(counted, settings, one_thread(),
                      [&](BandPatch&& p) { found.push_back(std::move(p)); });
    counts = counter.finish();
    number_band_patches(found, settings.classes);
    std::vector<Key> keys;
    for (const BandPatch& p : found)
      keys.push_back({p.id, p.code, p.first_row, p.first_col, p.cells, p.sides, p.edge_cells,
                      p.core_cells, p.core_areas, static_cast<std::int64_t>(p.faces.size())});
    return keys;
  };
  bool given = false;
  BandEdgeCounts want_counts;
  const std::vector<Key> want = run(
      [&](std::vector<Cell>& band) -> std::int64_t {
        if (given) return 0;
        given = true;
        band = whole.codes;
        return rows;
      },
      want_counts);
  ASSERT_GT(want.size(), 10u);
  for (const std::int64_t band_rows : {1, 7}) {
    SCOPED_TRACE(band_rows);
    Captured out;
    GdalBands bands(path, 999, out.out);
    BandEdgeCounts counts;
    EXPECT_EQ(run(bands.source(band_rows), counts), want);
    EXPECT_EQ(counts.boundary, want_counts.boundary);
    EXPECT_EQ(counts.faces, want_counts.faces);
    EXPECT_EQ(counts.pairs, want_counts.pairs);
    EXPECT_EQ(counts.weighed, want_counts.weighed);
  }
}

// Rasters beyond the grid's 32767 rows or columns, which the whole read
// refuses, read in bands, every cell as written.
TEST(GdalBands, RastersBeyondTheGridsLimitsReadInBands) {
  struct Case {
    int rows, cols;
    std::int64_t band_rows;
  };
  for (const Case& c : {Case{3, 40000, 2}, Case{40000, 2, 4096}}) {
    SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols);
    TempDir dir;
    const std::string path = dir.file("l.tif");
    std::vector<double> cells(static_cast<std::size_t>(c.rows) * c.cols);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(i * 7 % 13);
    write_tif(path, test::tif(c.rows, c.cols, cells));
    Captured out;
    GdalBands bands(path, 999, out.out);
    ASSERT_EQ(bands.rows(), c.rows);
    ASSERT_EQ(bands.cols(), c.cols);
    const BandSource source = bands.source(c.band_rows);
    std::vector<Cell> band;
    std::size_t at = 0;
    bool same = true;
    while (const std::int64_t got = source(band)) {
      ASSERT_EQ(band.size(), static_cast<std::size_t>(got) * c.cols);
      for (const Cell v : band) same = same && v == static_cast<Cell>(cells[at++]);
    }
    EXPECT_EQ(at, cells.size());
    EXPECT_TRUE(same);
    EXPECT_EQ(bands.findings().landscape_cells, static_cast<std::int64_t>(cells.size()));
    CapturedRun cr;
    cr.run.params.data_type = ImageFormat::gdal;
    EXPECT_THROW(gdal_read_size(cr.run.params, path, cr.run.out, cr.run.err, cr.run.grid.facts),
                 Fatal);
  }
}

// A value outside 16 bits or a reserved mark is refused by the band that
// holds it, at its row and column counted from the raster's first row, as
// the whole read refuses it.
TEST(GdalBands, RefusesAValueAtItsCellAsTheWholeRead) {
  struct Case {
    GDALDataType type;
    double value;
    const char* shown;
  };
  for (const Case& c : {Case{GDT_Int32, 40000, "40000"}, Case{GDT_Int16, -990, "-990"},
                        Case{GDT_Float64, 2.5, "2.5"}}) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    const std::string path = dir.file("l.tif");
    std::vector<double> cells(30 * 4, 1.0);
    cells[27 * 4 + 2] = c.value;
    write_tif(path, test::tif(30, 4, cells, c.type));
    const std::string refusal = "\nERROR! Image " + path + " holds the value " + c.shown +
                                " at row 28, column 3 (counted from 1);";
    Captured out;
    GdalBands bands(path, 999, out.out);
    std::vector<Cell> band;
    bands.read(0, 7, band);
    try {
      for (std::int64_t r = 7; r < 30; r += 7)
        bands.read(r, std::min<std::int64_t>(7, 30 - r), band);
      ADD_FAILURE() << "the band was taken";
    } catch (const Fatal& f) {
      EXPECT_TRUE(f.message.starts_with(refusal)) << f.message;
    }
    CapturedRun cr;
    cr.run.params.data_type = ImageFormat::gdal;
    gdal_read_size(cr.run.params, path, cr.run.out, cr.run.err, cr.run.grid.facts);
    try {
      (void)read_landscape(cr.run.params, path, cr.run.out);
      ADD_FAILURE() << "the whole read took it";
    } catch (const Fatal& f) {
      EXPECT_TRUE(f.message.starts_with(refusal)) << f.message;
    }
  }
}

// A GeoTIFF cut short: the header opens, the first rows read, and the band
// whose blocks are gone ends the run naming its rows and GDAL's reason, on
// one line.
TEST(GdalBands, ABandThatCanNotBeReadNamesItsRowsAndTheReason) {
  TempDir dir;
  const std::string path = dir.file("l.tif");
  const int rows = 64, cols = 64;
  std::vector<double> cells(static_cast<std::size_t>(rows) * cols);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(i % 250);
  TifPlan plan = test::tif(rows, cols, cells, GDT_Int16);
  plan.tiled = true;
  write_tif(path, plan);
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size / 2);
  Captured out;
  std::unique_ptr<GdalBands> bands;
  try {
    bands = std::make_unique<GdalBands>(path, 999, out.out);
  } catch (const Fatal& f) {
    GTEST_SKIP() << "this GDAL does not open a cut GeoTIFF: " << f.message;
  }
  std::vector<Cell> band;
  std::int64_t r = 0;
  try {
    for (; r < rows; r += 8) bands->read(r, 8, band);
    ADD_FAILURE() << "every band was read";
  } catch (const Fatal& f) {
    const std::string head = "\nERROR reading rows " + std::to_string(r + 1) + " to " +
                             std::to_string(r + 8) + " of image " + path + ": ";
    EXPECT_TRUE(f.message.starts_with(head)) << f.message;
    ASSERT_GT(f.message.size(), head.size() + 1) << "no reason";
    EXPECT_EQ(f.message.find('\n', 1), f.message.size() - 1) << f.message;
    EXPECT_GT(r, 0) << "the first band's blocks are in the file's first half";
  }
}

// A GeoTIFF of 5 x 4 cells whose tiles are declared 16400 x 44560 cells is
// refused before GDAL takes a tile's memory, as the whole read refuses it.
TEST(GdalBands, BlocksFarBeyondTheRasterAreRefused) {
  const std::string bytes = test::oversized_tiles_tiff();
  TempDir dir;
  const std::string path = dir.file("tiles.tif");
  testkit::write_file(path, bytes);
  Captured out;
  GdalBands bands(path, 999, out.out);
  std::vector<Cell> band;
  try {
    bands.read(0, 3, band);
    ADD_FAILURE() << "the band was read";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "\nERROR reading rows 1 to 3 of image " + path +
                             ": stored in blocks of 16400 x 44560 cells (columns x rows), far"
                             " larger than its 5 x 4 cells\n");
  }
}

}  // namespace
}  // namespace zelmora
