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
#include <optional>
#include <utility>

#include "zelmora/formats/image_io.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/land_columns.h"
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
  const std::vector<const char*> names = land_column_names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (same_name(name, names[i])) return static_cast<int>(i);
  if (same_name(name, "DLFD")) return 16;
  return -1;
}

int class_column_of(const std::vector<const char*>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (same_name(name, names[i])) return static_cast<int>(i);
  if (same_name(name, "DFLD")) return class_column_of(names, "DLFD");
  return -1;
}

// What a figure needs that the run's parameters may lack: the text that
// names it, or null when the run can compute the figure. The same names
// head the landscape and the class columns.
const char* missing_for(const std::string& name, const RunParams& p) {
  static const char* const contrast[] = {"CWED", "TECI", "MECI", "AWMECI"};
  for (const char* c : contrast)
    if (same_name(name, c) && !p.use_weights) return "contrast weights (wt_file)";
  if (same_name(name, "MPI") && !p.prox_on) return "proximity distance (prox_dist)";
  if (same_name(name, "RPR") && (!p.max_classes_given || p.max_classes == 0)) return "max_classes";
  static const char* const neighbours[] = {"MNN", "NNSD", "NNCV", "ENN_MD"};
  for (const char* c : neighbours)
    if (same_name(name, c) && !p.nn_on) return "nearest neighbor calculations (nndist)";
  return nullptr;
}

// The class figures that a window without the class has as 0.
bool zero_without_class(const char* name) {
  static const char* const zero[] = {"CA",   "%LAND",  "LPI", "NP",  "PD",  "TE",  "ED",
                                     "CWED", "C%LAND", "TCA", "NCA", "CAD", "MESH"};
  for (const char* z : zero)
    if (std::string(name) == z) return true;
  return false;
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
  s.values.assign(plan.surfaces(),
                  std::vector<float>(static_cast<std::size_t>(s.rows) * s.cols, kSurfaceNodata));
  return s;
}

// Whether the plan holds a nearest-neighbour or proximity figure.
bool wants_neighbours(const SurfacePlan& plan) {
  for (int c : plan.columns)
    if (c == land_column("MNN") || c == land_column("NNSD") || c == land_column("NNCV") ||
        c == land_column("MPI") || c == land_column("ENN_MD"))
      return true;
  const std::vector<const char*> names = class_column_names();
  for (int c : plan.class_columns) {
    const std::string name = names[static_cast<std::size_t>(c)];
    if (name == "MNN" || name == "NNSD" || name == "NNCV" || name == "MPI" || name == "ENN_MD")
      return true;
  }
  return false;
}

// The values of the window that covers the whole raster, when a sampled
// class cell has one: every such window is the same landscape, measured
// once.
struct WholeRaster {
  bool found = false;
  std::vector<float> values;  // per surface
};

WholeRaster whole_raster(const WindowSource& source, const SurfacePlan& plan, std::FILE* sink) {
  WholeRaster whole;
  for (int row = 0; row < source.rows && !whole.found; row += plan.step)
    for (int col = 0; col < source.cols && !whole.found; col += plan.step) {
      if (cell_get(*source.codes, source.cols, row, col) < 0) continue;
      if (!covers_raster(plan.shape, source.rows, source.cols, row, col)) continue;
      WindowLandscape engine = plan_engine(source, plan, sink);
      Surfaces one;
      one.rows = one.cols = 1;
      one.values.assign(plan.surfaces(), std::vector<float>(1, kSurfaceNodata));
      store_window(engine, plan, row, col, one, 0);
      whole.values.resize(one.values.size());
      for (std::size_t k = 0; k < one.values.size(); ++k) whole.values[k] = one.values[k][0];
      whole.found = true;
    }
  return whole;
}

// One surface row by the run's stages.
void literal_row(WindowLandscape& engine, const WindowSource& source, const SurfacePlan& plan,
                 Surfaces& s, int i, const WholeRaster* whole) {
  const int row = i * plan.step;
  for (int j = 0; j < s.cols; ++j) {
    const int col = j * plan.step;
    if (cell_get(*source.codes, source.cols, row, col) < 0) continue;
    const std::size_t at = static_cast<std::size_t>(i) * s.cols + j;
    if (whole && whole->found && covers_raster(plan.shape, source.rows, source.cols, row, col)) {
      for (std::size_t k = 0; k < s.values.size(); ++k) s.values[k][at] = whole->values[k];
      continue;
    }
    store_window(engine, plan, row, col, s, at);
  }
}

}  // namespace

std::vector<const char*> class_column_names() {
  std::vector<const char*> names(kClassColumns.begin(), kClassColumns.end());
  names.insert(names.end(), kClassPatternColumns.begin(), kClassPatternColumns.end());
  return names;
}

std::vector<const char*> land_column_names() {
  std::vector<const char*> names(kLandColumns.begin(), kLandColumns.end());
  names.insert(names.end(), kLandPatternColumns.begin(), kLandPatternColumns.end());
  return names;
}

bool wants_pattern(const SurfacePlan& plan) {
  for (int c : plan.columns)
    if (c >= static_cast<int>(kLandFigures)) return true;
  for (int c : plan.class_columns)
    if (c >= static_cast<int>(kClassFigures)) return true;
  return false;
}

float surface_value(const ReportRow& row) {
  if (row.absent) return kSurfaceNodata;
  const float v = row.is_count ? static_cast<float>(row.count) : static_cast<float>(row.value);
  // As in the reports, a figure that is not a finite number stands as 0.
  if (!std::isfinite(v)) return 0.0f;
  return v == 0.0f ? 0.0f : v;
}

bool covers_raster(const WindowShapeCells& shape, int rows, int cols, int row, int col) {
  const int r = shape.radius;
  // The farthest raster row from the centre is the narrowest of the window.
  const int d = std::max(row, rows - 1 - row);
  if (d > r) return false;
  return shape.half[static_cast<std::size_t>(r + d)] >= std::max(col, cols - 1 - col);
}

void store_window(WindowLandscape& engine, const SurfacePlan& plan, int row, int col, Surfaces& s,
                  std::size_t at) {
  const std::vector<ReportRow> rows = engine.figures(plan.shape, row, col);
  std::size_t k = 0;
  // An engine made for another plan may lack the pattern rows: nodata.
  for (; k < plan.columns.size(); ++k) {
    const auto c = static_cast<std::size_t>(plan.columns[k]);
    s.values[k][at] = c < rows.size() ? surface_value(rows[c]) : kSurfaceNodata;
  }
  const std::vector<const char*> names = class_column_names();
  for (std::size_t c = 0; c < plan.class_codes.size() && !plan.class_columns.empty(); ++c) {
    const std::vector<ReportRow>& figures = engine.class_figures(c);
    for (const int column : plan.class_columns) {
      const auto i = static_cast<std::size_t>(column);
      if (i < figures.size())
        s.values[k][at] = surface_value(figures[i]);
      else
        s.values[k][at] = zero_without_class(names[i]) ? 0.0f : kSurfaceNodata;
      ++k;
    }
  }
}

WindowLandscape plan_engine(const WindowSource& source, const SurfacePlan& plan, std::FILE* out) {
  return WindowLandscape(source, out, wants_neighbours(plan),
                         plan.class_columns.empty() ? std::vector<int>{} : plan.class_codes,
                         wants_pattern(plan));
}

SurfacePlan plan_surfaces(RunState& run, std::FILE* notes) {
  SurfacePlan plan;
  const RunOptions& o = run.options;
  const RunParams& p = run.params;
  const bool classes = !o.window_classes.empty();
  const std::vector<const char*> class_names = class_column_names();
  const std::vector<const char*> land_names = land_column_names();
  // Figures "all" leaves out, with what they need.
  std::vector<std::pair<std::string, const char*>> left_out;
  auto leave_out = [&](const std::string& name, const char* need) {
    for (const auto& l : left_out)
      if (l.first == name) return;
    left_out.emplace_back(name, need);
  };
  auto add = [](std::vector<int>& to, int c) {
    if (std::find(to.begin(), to.end(), c) == to.end()) to.push_back(c);
  };
  for (const std::string& name : o.indices) {
    if (same_name(name, "ALL")) {
      for (std::size_t i = 0; i < land_names.size(); ++i) {
        const char* need = missing_for(land_names[i], p);
        if (need)
          leave_out(land_names[i], need);
        else
          add(plan.columns, static_cast<int>(i));
      }
      if (classes)
        for (std::size_t i = 0; i < class_names.size(); ++i) {
          const char* need = missing_for(class_names[i], p);
          if (need)
            leave_out(class_names[i], need);
          else
            add(plan.class_columns, static_cast<int>(i));
        }
      continue;
    }
    const int c = column_of(name);
    const int cc = classes ? class_column_of(class_names, name) : -1;
    if (c < 0 && cc < 0) {
      fail(classes ? "\nERROR! Unknown landscape or class index in --indices: %s\n"
                   : "\nERROR! Unknown landscape index in --indices: %s\n",
           name.c_str());
    }
    if (const char* need = missing_for(name, p)) {
      std::string upper = name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      fail("\nERROR! --indices %s can not be computed: this run has no %s\n", upper.c_str(), need);
    }
    // With --window-class a name of the class row maps the classes; the
    // landscape surface of a name both rows have would be a second, slower
    // surface nobody asked for by that name.
    if (cc >= 0)
      add(plan.class_columns, cc);
    else
      add(plan.columns, c);
  }
  // Classes without a figure to map have no surfaces.
  if (!plan.class_columns.empty())
    for (const int code : o.window_classes) add(plan.class_codes, code);
  if (notes && classes && plan.class_columns.empty())
    std::fprintf(notes,
                 "zelmora: warning: --window-class maps nothing: --indices names no figure of the "
                 "class row (CA, %%LAND, PLADJ, ...)\n");
  if (notes && !left_out.empty()) {
    // One note: the figures grouped by what they need, in the order met.
    std::string line = "zelmora: --indices all leaves out what this run can not compute:";
    // e.g. " CWED, TECI, MECI, AWMECI: no contrast weights (wt_file); RPR: no max_classes"
    std::vector<bool> told(left_out.size(), false);
    for (std::size_t i = 0; i < left_out.size(); ++i) {
      if (told[i]) continue;
      line += i == 0 ? " " : "; ";
      bool first = true;
      for (std::size_t j = i; j < left_out.size(); ++j)
        if (!told[j] && std::string(left_out[j].second) == left_out[i].second) {
          line += (first ? "" : ", ") + left_out[j].first;
          first = false;
          told[j] = true;
        }
      line += std::string(": no ") + left_out[i].second;
    }
    std::fprintf(notes, "%s\n", line.c_str());
  }
  // Beyond the raster's diagonal every window is the whole raster: the
  // radius is cut down to the diagonal, which changes no window.
  int limit = 32767;
  if (p.rows > 0 && p.cols > 0) {
    const double diagonal = std::hypot(static_cast<double>(p.rows), static_cast<double>(p.cols));
    limit = static_cast<int>(std::ceil(diagonal));
  }
  plan.shape =
      window_cells(o.window_radius, p.cellsize, o.window_shape == WindowShape::circle, limit);
  plan.clamped = plan.shape.radius == limit && p.rows > 0 && p.cols > 0 &&
                 std::floor(o.window_radius / static_cast<double>(p.cellsize)) > limit;
  plan.step = std::max(o.step, 1);
  return plan;
}

std::string surface_index(const SurfacePlan& plan, std::size_t k) {
  if (k < plan.columns.size())
    return land_column_names()[static_cast<std::size_t>(plan.columns[k])];
  const std::size_t c = k - plan.columns.size();
  return class_column_names()[static_cast<std::size_t>(
      plan.class_columns[c % plan.class_columns.size()])];
}

std::string surface_class(const SurfacePlan& plan, std::size_t k) {
  if (k < plan.columns.size()) return {};
  const std::size_t c = k - plan.columns.size();
  return std::to_string(plan.class_codes[c / plan.class_columns.size()]);
}

std::string surface_path(const std::string& out_file, const SurfacePlan& plan, std::size_t k) {
  const std::string code = surface_class(plan, k);
  return out_file + "." + (code.empty() ? "" : code + ".") + surface_index(plan, k) + ".tif";
}

std::vector<std::string> surface_paths(const RunState& run, const SurfacePlan& plan) {
  std::vector<std::string> paths(plan.surfaces());
  for (std::size_t k = 0; k < paths.size(); ++k)
    paths[k] = surface_path(run.params.out_file, plan, k);
  return paths;
}

Surfaces compute_surfaces_literal(const WindowSource& source, const SurfacePlan& plan) {
  Surfaces s = empty_surfaces(source, plan);
  WindowMessages sink;
  WindowLandscape engine = plan_engine(source, plan, sink.f);
  for (int i = 0; i < s.rows; ++i) literal_row(engine, source, plan, s, i, nullptr);
  return s;
}

Surfaces compute_surfaces(const WindowSource& source, const SurfacePlan& plan,
                          const Executor& executor, std::FILE* progress, std::FILE* messages) {
  Surfaces s = empty_surfaces(source, plan);
  const int n = executor.lanes(std::max(s.rows, 1));
  std::atomic<int> next{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  ProgressBar bar(progress, s.rows);
  const QuickSurfaces quick(source, plan, executor, n);
  WholeRaster whole;
  {
    WindowMessages sink;
    whole = whole_raster(source, plan, sink.f);
  }

  std::string message;
  auto work = [&](bool shows) {
    WindowMessages sink;
    try {
      std::optional<WindowLandscape> made;
      try {
        made.emplace(source, sink.f, wants_neighbours(plan),
                     plan.class_columns.empty() ? std::vector<int>{} : plan.class_codes,
                     wants_pattern(plan));
      } catch (const std::bad_alloc&) {
        // A helper without memory for its working record leaves the rows
        // to the others; this thread's worker can not.
        if (!shows) return;
        throw;
      }
      WindowLandscape& engine = *made;
      for (int i = next++; i < s.rows && !failed; i = next++) {
        if (quick.usable())
          quick.row(i, engine, s, whole.found ? &whole.values : nullptr);
        else
          literal_row(engine, source, plan, s, i, &whole);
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
  // n workers taking rows in turn; the first shows the progress.
  executor.for_blocks(static_cast<std::size_t>(n), n, [&](std::size_t b) { work(b == 0); });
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
  // The surfaces are measured on the raster as its reader gives it: the
  // whole run's background verification does not hold for a window's
  // landscape. The run's codes are taken back to the read's, in place, and
  // what the read said is said again, as a second read would.
  run.grid.marks = {};
  restore_read_codes(run.grid);
  run.grid.loaded = false;
  std::fputs(run.grid.read_said.c_str(), run.out);
  std::fputs(run.grid.read_warned.c_str(), stderr);
  const std::vector<Cell>& codes = run.grid.image;

  WindowSource source;
  source.params = &run.params;
  source.tables = &run.tables;
  source.codes = &codes;
  source.rows = p.rows;
  source.cols = p.cols;

  if (plan.clamped && run.err)
    std::fprintf(run.err,
                 "zelmora: --window %g reaches past the raster's diagonal: every window is the "
                 "whole raster (%d cells each way)\n",
                 run.options.window_radius, plan.shape.radius);
  for (const int code : plan.class_codes)
    if (!plan.class_columns.empty() &&
        std::find(codes.begin(), codes.end(), static_cast<Cell>(code)) == codes.end() && run.err)
      std::fprintf(run.err,
                   "zelmora: warning: --window-class %d: the raster holds no cell of class %d\n",
                   code, code);
  std::fprintf(run.out, "\n\nIndex surfaces: window of %d cells each way (%s), step %d\n",
               plan.shape.radius, plan.shape.circle ? "circle" : "square", plan.step);
  std::fflush(run.out);
  std::FILE* progress = isatty(fileno(stderr)) ? stderr : nullptr;
  const Executor& executor = run_executor(run);
  const int threads = executor.threads();
  const Surfaces s = compute_surfaces(source, plan, executor, progress, run.out);

  const GeoReference geo = surface_georeference(run.grid.facts.geo, plan.step);
  // The files are compressed side by side, each on one thread, or each on
  // every thread when there are few of them. Each is written under its
  // temporary name, renamed when the run ends: a run that fails here or is
  // killed leaves the surfaces of an earlier run as they were.
  const std::vector<std::string> paths = surface_paths(run, plan);
  const std::size_t files = paths.size();
  std::vector<std::string> writing(files);
  for (std::size_t k = 0; k < files; ++k) writing[k] = output_name(run.outputs, paths[k]);
  std::vector<gdal::RasterTags> tags(files);
  for (std::size_t k = 0; k < files; ++k)
    tags[k] = surface_tags(surface_index(plan, k), run.options.window_radius, plan.shape.radius,
                           plan.shape.circle, plan.step, surface_class(plan, k));
  std::vector<std::uint8_t> written(files, 0);
  const int writers = std::clamp(threads, 1, static_cast<int>(files));
  const int per_file = std::max(1, threads / writers);
  std::atomic<std::size_t> next{0};
  auto write = [&]() {
    for (std::size_t k = next++; k < files; k = next++)
      written[k] =
          write_surface_tiff(writing[k], s.rows, s.cols, s.values[k], geo, per_file, tags[k]) ? 1
                                                                                              : 0;
  };
  register_tiff_driver();
  executor.for_blocks(static_cast<std::size_t>(writers), writers, [&](std::size_t) { write(); });
  for (std::size_t k = 0; k < files; ++k) {
    if (!written[k]) {
      fail("\nERROR! Can not write file: %s\n", paths[k].c_str());
    }
  }
  for (std::size_t k = 0; k < files; ++k) {
    if (run.outputs != nullptr) run.outputs->file_done(paths[k]);
    std::fprintf(run.out, "\n... surface written: %s", paths[k].c_str());
  }
  std::fprintf(run.out, "\n");
  run.grid.image = {};
}

}  // namespace zelmora
