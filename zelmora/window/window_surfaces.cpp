#include "zelmora/window/window_surfaces.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "zelmora/grid/image_copy.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
#include "zelmora/window/surface_tiff.h"
#include "zelmora/window/window_fast.h"

namespace zelmora {
namespace {

bool same_name(const std::string& a, const char* b) {
  const std::string bs(b);
  if (a.size() != bs.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != bs[i]) return false;
  return true;
}

// The column of a name, -1 for none. The fractal column is headed "DFLD"
// in the report but is the DLFD of the class report: both names are taken.
int column_of(const std::string& name) {
  for (std::size_t i = 0; i < kLandColumns.size(); ++i)
    if (same_name(name, kLandColumns[i])) return static_cast<int>(i);
  if (same_name(name, "DLFD")) return 16;
  return -1;
}

// The stages' messages of a worker's window runs. Each window run starts
// at its beginning again, so that it holds the last window's messages only:
// should a stage fail, its message is what the run shows.
struct WindowMessages {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  bool kept = f != nullptr;  // false: the messages go nowhere
  WindowMessages() {
    if (!f) f = std::fopen("/dev/null", "w");
  }
  WindowMessages(const WindowMessages&) = delete;
  WindowMessages& operator=(const WindowMessages&) = delete;
  ~WindowMessages() {
    if (f) std::fclose(f);
    std::free(buf);
  }
  std::string last() {
    if (!f || !kept) return {};
    const long at = std::ftell(f);
    std::fflush(f);
    return at > 0 ? std::string(buf, std::min(len, static_cast<std::size_t>(at))) : std::string();
  }
};

// A bar of 40 marks on a terminal, redrawn when the percentage changes.
class ProgressBar {
 public:
  ProgressBar(std::FILE* f, std::int64_t total) : f_(f), total_(std::max<std::int64_t>(total, 1)) {}
  void show(std::int64_t done) {
    if (!f_) return;
    const int pct = static_cast<int>(done * 100 / total_);
    if (pct == shown_) return;
    shown_ = pct;
    char bar[41];
    const int marks = pct * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < marks ? '#' : ' ';
    bar[40] = '\0';
    std::fprintf(f_, "\rzelmora: index surfaces [%s] %3d%%", bar, pct);
    if (pct == 100) std::fprintf(f_, "\n");
    std::fflush(f_);
  }

 private:
  std::FILE* f_;
  std::int64_t total_;
  int shown_ = -1;
};

Surfaces empty_surfaces(const WindowSource& source, const SurfacePlan& plan) {
  Surfaces s;
  s.rows = (source.rows + plan.step - 1) / plan.step;
  s.cols = (source.cols + plan.step - 1) / plan.step;
  s.values.assign(plan.columns.size(),
                  std::vector<float>(static_cast<std::size_t>(s.rows) * s.cols, kSurfaceNodata));
  return s;
}

// Whether the plan holds a nearest-neighbour or proximity figure.
bool wants_neighbours(const SurfacePlan& plan) {
  for (int c : plan.columns)
    if (c >= 30 && c <= 33) return true;  // MNN, NNSD, NNCV, MPI
  return false;
}

// One surface row by the run's stages.
void literal_row(WindowLandscape& engine, const WindowSource& source, const SurfacePlan& plan,
                 Surfaces& s, int i) {
  const int row = i * plan.step;
  for (int j = 0; j < s.cols; ++j) {
    const int col = j * plan.step;
    if (cell_get(*source.codes, source.cols, row, col) < 0) continue;
    const std::vector<ReportRow> rows = engine.figures(plan.shape, row, col);
    const std::size_t at = static_cast<std::size_t>(i) * s.cols + j;
    for (std::size_t k = 0; k < plan.columns.size(); ++k)
      s.values[k][at] = surface_value(rows[static_cast<std::size_t>(plan.columns[k])]);
  }
}

}  // namespace

float surface_value(const ReportRow& row) {
  if (row.absent) return kSurfaceNodata;
  const float v = row.is_count ? static_cast<float>(row.count) : static_cast<float>(row.value);
  // As in the reports, a figure that is not a finite number stands as 0.
  if (!std::isfinite(v)) return 0.0f;
  return v == 0.0f ? 0.0f : v;
}

SurfacePlan plan_surfaces(RunState& run) {
  SurfacePlan plan;
  const RunOptions& o = run.options;
  for (const std::string& name : o.indices) {
    if (same_name(name, "ALL")) {
      for (std::size_t i = 0; i < kLandColumns.size(); ++i)
        if (std::find(plan.columns.begin(), plan.columns.end(), i) == plan.columns.end())
          plan.columns.push_back(static_cast<int>(i));
      continue;
    }
    const int c = column_of(name);
    if (c < 0) {
      std::fprintf(run.out, "\nERROR! Unknown landscape index in --indices: %s\n", name.c_str());
      throw Fatal{};
    }
    if (std::find(plan.columns.begin(), plan.columns.end(), c) == plan.columns.end())
      plan.columns.push_back(c);
  }
  plan.shape =
      window_cells(o.window_radius, run.params.cellsize, o.window_shape == WindowShape::circle);
  plan.step = std::max(o.step, 1);
  return plan;
}

std::vector<std::string> surface_paths(const RunState& run, const SurfacePlan& plan) {
  std::vector<std::string> paths;
  for (const int c : plan.columns)
    paths.push_back(run.params.out_file + "." + kLandColumns[static_cast<std::size_t>(c)] + ".tif");
  return paths;
}

Surfaces compute_surfaces_literal(const WindowSource& source, const SurfacePlan& plan) {
  Surfaces s = empty_surfaces(source, plan);
  WindowMessages sink;
  WindowLandscape engine(source, sink.f, wants_neighbours(plan));
  for (int i = 0; i < s.rows; ++i) literal_row(engine, source, plan, s, i);
  return s;
}

Surfaces compute_surfaces(const WindowSource& source, const SurfacePlan& plan, int threads,
                          std::FILE* progress, std::FILE* messages) {
  Surfaces s = empty_surfaces(source, plan);
  const int n = std::clamp(threads, 1, std::max(s.rows, 1));
  std::atomic<int> next{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  ProgressBar bar(progress, s.rows);
  const QuickSurfaces quick(source, plan);

  std::string message;
  auto work = [&](bool shows) {
    WindowMessages sink;
    try {
      WindowLandscape engine(source, sink.f, wants_neighbours(plan));
      for (int i = next++; i < s.rows && !failed; i = next++) {
        if (quick.usable())
          quick.row(i, engine, s);
        else
          literal_row(engine, source, plan, s, i);
        const std::int64_t d = ++done;
        if (shows) bar.show(d);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(error_lock);
      if (!error) {
        error = std::current_exception();
        message = sink.last();
      }
      failed = true;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < n; ++t) pool.emplace_back(work, false);
  work(true);
  for (std::thread& t : pool) t.join();
  if (error) {
    if (progress) std::fprintf(progress, "\n");
    if (messages) std::fputs(message.c_str(), messages);
    std::rethrow_exception(error);
  }
  bar.show(s.rows);
  return s;
}

void write_surfaces(RunState& run, const SurfacePlan& plan) {
  RunParams& p = run.params;
  // The surfaces are measured on the raster as read: the whole run's
  // background verification does not hold for a window's landscape.
  run.grid.image.assign(cell_index(p.cols, p.rows, 0), 0);
  run.grid.loaded = false;
  restore_image(run);
  const std::vector<Cell> codes = std::move(run.grid.image);
  run.grid.image = {};
  run.grid.marks = {};
  run.grid.loaded = false;

  WindowSource source;
  source.params = &run.params;
  source.tables = &run.tables;
  source.codes = &codes;
  source.rows = p.rows;
  source.cols = p.cols;

  std::fprintf(run.out, "\n\nIndex surfaces: window of %d cells each way (%s), step %d\n",
               plan.shape.radius, plan.shape.circle ? "circle" : "square", plan.step);
  std::fflush(run.out);
  std::FILE* progress = isatty(fileno(stderr)) ? stderr : nullptr;
  const int threads = run.options.threads > 0 ? run.options.threads : available_threads();
  const Surfaces s = compute_surfaces(source, plan, threads, progress, run.out);

  const GeoReference geo = surface_georeference(run.formats.geo, plan.step);
  // The files are compressed side by side, each on one thread, or each on
  // every thread when there are few of them. Each is written under its
  // temporary name, renamed when the run ends: a run that fails here or is
  // killed leaves the surfaces of an earlier run as they were.
  const std::vector<std::string> paths = surface_paths(run, plan);
  const std::size_t files = paths.size();
  std::vector<std::string> writing(files);
  for (std::size_t k = 0; k < files; ++k) writing[k] = output_name(run, paths[k]);
  std::vector<gdal::RasterTags> tags(files);
  for (std::size_t k = 0; k < files; ++k)
    tags[k] = surface_tags(kLandColumns[static_cast<std::size_t>(plan.columns[k])],
                           run.options.window_radius, plan.shape.radius, plan.shape.circle,
                           plan.step);
  std::vector<std::uint8_t> written(files, 0);
  const int writers = std::clamp(threads, 1, static_cast<int>(files));
  const int per_file = std::max(1, threads / writers);
  std::atomic<std::size_t> next{0};
  auto write = [&]() {
    for (std::size_t k = next++; k < files; k = next++)
      written[k] =
          write_surface_tiff(writing[k], s.rows, s.cols, s.values[k], geo, per_file, tags[k]) ? 1 : 0;
  };
  register_tiff_driver(run);
  std::vector<std::thread> pool;
  for (int t = 1; t < writers; ++t) pool.emplace_back(write);
  write();
  for (std::thread& t : pool) t.join();
  for (std::size_t k = 0; k < files; ++k) {
    if (!written[k]) {
      std::fprintf(run.out, "\nERROR! Can not write file: %s\n", paths[k].c_str());
      throw Fatal{};
    }
  }
  for (std::size_t k = 0; k < files; ++k) {
    if (run.outputs != nullptr) run.outputs->file_done(paths[k]);
    std::fprintf(run.out, "\n... surface written: %s", paths[k].c_str());
  }
  std::fprintf(run.out, "\n");
}

}  // namespace zelmora
