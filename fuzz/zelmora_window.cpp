// The index surfaces: a small fuzzed landscape measured window by window
// by the threaded pass (the quick pass and its fallback to the stages) and
// by the stages alone, which must agree to the bit; then the first surface
// written as a GeoTIFF and read back, and now and then written where it can
// not be. Byte 0: cell size and bound_wght; byte 1: radius, shape and
// connectivity; byte 2: step, threads, weights, edge depth; byte 3: which
// indices; bytes 4 and 5: rows and columns (1 to 14); the rest the cells.
#include <gdal.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "fuzz/zelmora_load.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/prepare.h"
#include "zelmora/support/executor.h"
#include "zelmora/window/surface_tiff.h"
#include "zelmora/window/window_fast.h"
#include "zelmora/window/window_surfaces.h"

namespace {

// Classes 0 to 4 at gaps of 7 (so that the windows renumber them), their
// border cells, and both backgrounds.
constexpr int kCodes[] = {0, 7, 14, 21, 28, 0, 7, 14, 999, -999, -7, -14, -28, 21, 28, 999};

const std::string& weight_file() {
  static const std::string path = [] {
    std::string text;
    for (int a = 0; a <= 28; a += 7)
      for (int b = a + 7; b <= 28; b += 7)
        text += std::to_string(a) + "," + std::to_string(b) + ",0." +
                std::to_string((a + 3 * b) % 10) + "\n";
    const std::string p = fuzz::scratch("window.weights");
    fuzz::write_file(p, text);
    return p;
  }();
  return path;
}

bool same_bits(const zelmora::Surfaces& a, const zelmora::Surfaces& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.values.size() != b.values.size()) return false;
  for (std::size_t k = 0; k < a.values.size(); ++k)
    if (a.values[k].size() != b.values[k].size() ||
        std::memcmp(a.values[k].data(), b.values[k].data(), a.values[k].size() * sizeof(float)))
      return false;
  return true;
}

// The surface written to path, read back by GDAL; false when it differs.
bool reads_back(const std::string& path, const zelmora::Surfaces& s, std::size_t k) {
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) return false;
  bool same = GDALGetRasterXSize(ds) == s.cols && GDALGetRasterYSize(ds) == s.rows &&
              GDALGetRasterCount(ds) == 1;
  if (same) {
    std::vector<float> back(s.values[k].size());
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    same = GDALRasterIO(band, GF_Read, 0, 0, s.cols, s.rows, back.data(), s.cols, s.rows,
                        GDT_Float32, 0, 0) == CE_None &&
           std::memcmp(back.data(), s.values[k].data(), back.size() * sizeof(float)) == 0;
    int has = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &has);
    same = same && has && nodata == zelmora::kSurfaceNodata;
  }
  GDALClose(ds);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  static const float cellsizes[] = {30.0f, 10.0f, 7.5f, 25.0f, 100.0f, 0.3f, 1.0f, 3.0f};
  static const float bound_weights[] = {0.0f, 0.5f, 1.0f, 0.25f, 0.3f, 0.0f, 0.5f, 1.0f};
  const float cellsize = cellsizes[data[0] & 7];
  const float bound_wght = bound_weights[(data[0] >> 3) & 7];
  const int radius_cells = data[1] % 8;
  const bool circle = data[1] & 8;
  const bool diag_on = !(data[1] & 16);
  const int step = 1 + (data[2] & 3);
  const int threads = 1 + ((data[2] >> 2) & 3);
  const bool weights = data[2] & 16;
  const int rows = 1 + data[4] % 14, cols = 1 + data[5] % 14;

  std::string cells(static_cast<std::size_t>(rows * cols) * 2, '\0');
  for (std::size_t i = 0; i < cells.size() / 2; ++i) {
    const auto v = static_cast<std::uint16_t>(kCodes[data[6 + i % (size - 6)] % 16]);
    cells[2 * i] = static_cast<char>(v & 0xff);
    cells[2 * i + 1] = static_cast<char>(v >> 8);
  }
  const std::string image = fuzz::scratch("window.raw");
  fuzz::write_file(image, cells);

  fuzz::QuietRun q;
  zelmora::RunParams& p = q.run.params;
  p.in_image = image;
  p.out_file = fuzz::scratch("window");
  p.cellsize = cellsize;
  p.edge_dist = cellsize * static_cast<float>(data[2] >> 6);
  p.data_type = zelmora::ImageFormat::raw16;
  p.rows = static_cast<std::int16_t>(rows);
  p.cols = static_cast<std::int16_t>(cols);
  p.background = 999;
  p.use_weights = weights;
  if (weights) p.wt_file = weight_file();
  p.id_mode = zelmora::IdMode::none;
  p.bound_wght = bound_wght;
  p.diag_on = diag_on;
  p.nn_on = true;
  p.patch_out = false;
  p.class_out = false;

  zelmora::SurfacePlan plan;
  // Mostly the indices of the quick pass; now and then any of them, which
  // leaves every window to the stages.
  const std::uint8_t pick = data[3];
  for (int c = 0, n = 0; c < static_cast<int>(zelmora::kLandColumns.size()); ++c)
    if ((pick & 128) || zelmora::quick_column(c))
      if ((pick >> (n++ % 7)) & 1) plan.columns.push_back(c);
  if (plan.columns.empty()) plan.columns.push_back(0);
  plan.shape =
      zelmora::window_cells(cellsize * (static_cast<float>(radius_cells) + 0.5f), cellsize, circle);
  plan.step = step;

  std::vector<zelmora::Cell> codes;
  try {
    zelmora::prepare_run(q.run);
    // As the surfaces are measured: on the raster as read.
    codes = zelmora::read_landscape(q.run.params, p.in_image, q.run.out).codes;
  } catch (const zelmora::Fatal&) {
    return 0;
  }
  const zelmora::WindowSource source{&q.run.params, &q.run.tables, &codes, rows, cols};

  const zelmora::Surfaces literal = zelmora::compute_surfaces_literal(source, plan);
  const zelmora::Surfaces s =
      zelmora::compute_surfaces(source, plan, zelmora::Executor(threads), nullptr, fuzz::sink());
  if (!same_bits(s, literal)) __builtin_trap();

  zelmora::register_tiff_driver();
  const std::string tif = fuzz::scratch("window.surface.tif");
  zelmora::GeoReference geo;
  geo.valid = data[3] & 1;
  geo.transform = {500000.0, cellsize, 0.0, 4000000.0, 0.0, -cellsize};
  if (!zelmora::write_surface_tiff(tif, s.rows, s.cols, s.values[0],
                                   zelmora::surface_georeference(geo, step), threads) ||
      !reads_back(tif, s, 0))
    __builtin_trap();
  std::remove(tif.c_str());
  // A surface that can not be created is said to have failed, and leaves
  // nothing behind.
  if (data[3] & 2) {
    const std::string lost = fuzz::scratch("no-such-folder/window.tif");
    if (zelmora::write_surface_tiff(lost, s.rows, s.cols, s.values[0], geo, threads) ||
        std::filesystem::exists(lost))
      __builtin_trap();
  }
  std::remove((p.out_file + ".land").c_str());
  std::remove((p.out_file + ".full").c_str());
  return 0;
}
