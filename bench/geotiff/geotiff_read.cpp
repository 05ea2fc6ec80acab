// geotiff RAW16 ROWS COLS OUT.tif
//
// Writes the 16-bit raw landscape RAW16 as a DEFLATE GeoTIFF OUT.tif (striped,
// as GIS exports come), then times, best of three: GDAL's own decoding of
// OUT.tif (every strip into 16-bit cells), zelmora's raw reader on RAW16 and
// zelmora's GDAL reader on OUT.tif. Prints "decode_s raw_s gdal_s file_bytes".
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/gdal_image.h"

namespace {

// Keeps the fastest run, which is the one least disturbed by other load or a cold file cache. work
// runs three times, so it must be repeatable.
double best_of_three(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

bool write_geotiff(const std::string& raw, int rows, int cols, const std::string& tif) {
  std::vector<std::int16_t> cells(static_cast<std::size_t>(rows) * cols);
  std::ifstream in(raw, std::ios::binary);
  in.read(reinterpret_cast<char*>(cells.data()),
          static_cast<std::streamsize>(cells.size() * sizeof(std::int16_t)));
  // A file that is missing or shorter than rows x cols cells leaves the stream failed, so this one
  // test covers both.
  if (!in) return false;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  // GDAL finds the end of the option list by the null entry. No tiling is asked for, so the GTiff
  // driver lays the file out in strips.
  const char* options[] = {"COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", nullptr};
  GDALDatasetUniquePtr ds(
      driver->Create(tif.c_str(), cols, rows, 1, GDT_Int16, const_cast<char**>(options)));
  if (!ds) return false;
  // A north-up grid of 30-unit cells with its lower left corner at 0, 0: for 100 rows the top edge
  // is at y = 3000 and the negative step leads down to 0.
  double gt[6] = {0.0, 30.0, 0.0, 30.0 * rows, 0.0, -30.0};
  ds->SetGeoTransform(gt);
  OGRSpatialReference srs;
  srs.importFromEPSG(5070);
  ds->SetSpatialRef(&srs);
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetNoDataValue(-9999);
  // ds closes as the function returns, which writes out any blocks still cached before main opens
  // the file again.
  return band->RasterIO(GF_Write, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Int16, 0, 0,
                        nullptr) == CE_None;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: geotiff RAW16 ROWS COLS OUT.tif\n");
    return 2;
  }
  const std::string raw = argv[1];
  const int rows = std::atoi(argv[2]);
  const int cols = std::atoi(argv[3]);
  const std::string tif = argv[4];
  // Drivers must be registered before write_geotiff looks one up by name or a file is opened.
  GDALAllRegister();
  if (!write_geotiff(raw, rows, cols, tif)) {
    std::fprintf(stderr, "geotiff: can not write %s\n", tif.c_str());
    return 1;
  }

  std::vector<std::int16_t> strip;
  const double decode = best_of_three([&] {
    // Opening the dataset anew in each run keeps blocks cached by the previous run from being
    // served in place of decoding.
    GDALDatasetUniquePtr ds(GDALDataset::Open(tif.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    GDALRasterBand* band = ds->GetRasterBand(1);
    int bx = 0, by = 0;
    band->GetBlockSize(&bx, &by);
    strip.resize(static_cast<std::size_t>(by) * cols);
    long long sum = 0;
    for (int r0 = 0; r0 < rows; r0 += by) {
      // The last strip may be short: 100 rows in strips of 8 end with 4 rows at r0 = 96.
      const int h = std::min(by, rows - r0);
      if (band->RasterIO(GF_Read, 0, r0, cols, h, strip.data(), cols, h, GDT_Int16, 0, 0,
                         nullptr) != CE_None)
        std::abort();
      sum += strip[0];
    }
    // Testing sum keeps the decoded cells in use, so the reads have a visible result.
    if (sum == 42) std::puts("");
  });

  zelmora::RunState run;
  run.out = std::fopen("/dev/null", "w");
  run.params.rows = static_cast<std::int16_t>(rows);
  run.params.cols = static_cast<std::int16_t>(cols);
  run.params.cellsize = 30.0f;
  zelmora::Landscape grid;
  // Sized once before the clock starts; both zelmora readers then fill this same grid.
  grid.codes.resize(static_cast<std::size_t>(rows) * cols);
  const double raw_s = best_of_three([&] { zelmora::read_raw(run.params, raw, 2, run.out, grid); });
  // The size pass is timed together with the read, so gdal_s covers both calls.
  const double gdal_s = best_of_three([&] {
    zelmora::gdal_read_size(run.params, tif, run.out, run.err, run.grid.facts);
    zelmora::gdal_read(run.params, tif, run.out, grid);
  });
  std::fclose(run.out);
  std::printf("%.3f %.3f %.3f %llu\n", decode, raw_s, gdal_s,
              static_cast<unsigned long long>(std::filesystem::file_size(tif)));
  return 0;
}
