#include "zelmora/params/prepare.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "common/allocate.h"
#include "common/replace_file.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/indices/pattern_figures.h"
#include "zelmora/params/arguments.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/verify_background.h"
#include "zelmora/reports/class_report.h"
#include "zelmora/reports/csv_report.h"
#include "zelmora/reports/land_report.h"
#include "zelmora/reports/patch_report.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
#include "zelmora/support/class_names.h"
#include "zelmora/support/weights.h"
#include "zelmora/window/surface_tiff.h"
#include "zelmora/window/window_surfaces.h"

namespace zelmora {
namespace {

// Names also come from the dialogue, so they are checked here once more.
void check_names(RunState& run) {
  const RunParams& p = run.params;
  check_name_length(p.in_image, kMaxNameLength, "image file");
  check_name_length(p.out_file, kMaxBasenameLength, "output base");
  check_name_length(p.wt_file, kMaxNameLength, "weight file");
  check_name_length(p.id_image, kMaxNameLength, "ID image");
  check_name_length(p.desc_file, kMaxNameLength, "descriptor file");
  check_name_length(run.options.id_image, kMaxNameLength, "ID image");
}

// Sizes the grids would be allocated with must make a grid.
void check_size(RunState& run) {
  const RunParams& p = run.params;
  if (p.rows > 0 && p.cols > 0) return;
  fail("\nERROR! Invalid image size: %d rows, %d cols\n", p.rows, p.cols);
}

// Every area and density divides by the cell size, which is settled here
// whatever its source (argument, dialogue, IDRISI documentation, GDAL
// geotransform), and whose figures must be 32-bit floats.
void check_cellsize(RunState& run) {
  const RunParams& p = run.params;
  if (!(p.cellsize > 0.0f && std::isfinite(p.cellsize))) {
    fail("\nERROR! Invalid cell size: %f\n", static_cast<double>(p.cellsize));
  }
  if (cellsize_fits_float(p.cellsize, p.rows, p.cols)) return;
  fail(
      "\nERROR! Invalid cell size: %g m; the areas, lengths or densities of %d x %d "
      "cells of this size overflow or underflow a 32-bit float\n",
      static_cast<double>(p.cellsize), p.rows, p.cols);
}

// A distance beyond the float range would stand as "inf" in the run block
// of the report; no landscape has a use for it.
void check_distances(RunState& run) {
  const RunParams& p = run.params;
  const char* what = nullptr;
  float value = 0.0f;
  if (!std::isfinite(p.edge_dist)) {
    what = "edge distance";
    value = p.edge_dist;
  } else if (p.prox_on && !std::isfinite(p.prox_dist)) {
    what = "proximity distance";
    value = p.prox_dist;
  }
  if (!what) return;
  fail("\nERROR! Invalid %s: %f\n", what, static_cast<double>(value));
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, static_cast<std::size_t>(n));
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  va_end(ap);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

}  // namespace

bool cellsize_fits_float(float cellsize, int rows, int cols) {
  const double side = cellsize;
  const double cells = static_cast<double>(rows) * cols;
  const double cell_ha = side * side * 0.0001;
  const double most = std::numeric_limits<float>::max();
  // A density per 100 ha of one patch in one cell; the landscape's area in
  // ha; every side of every cell in metres.
  return 100.0 / cell_ha <= most && cells * cell_ha <= most && 4.0 * cells * side <= most;
}

std::int16_t edge_cells_of(float edge_dist, float cellsize) {
  const double v = static_cast<double>(edge_dist / cellsize) + 0.5;
  // An edge distance too large for a float is deeper than any patch.
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t > 32767.0) return 32767;
  if (t < -32768.0) return -32768;
  return static_cast<std::int16_t>(t);
}

void prepare_report_file(RunState& run, const std::string& path, void (*write_header)(std::FILE*)) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* mem = open_memstream(&buf, &len);
  if (mem == nullptr) throw std::bad_alloc{};
  write_header(mem);
  const bool formed = std::fclose(mem) == 0;
  std::string header = formed && buf != nullptr ? std::string(buf, len) : std::string();
  std::free(buf);
  if (!formed) throw std::bad_alloc{};
  start_report(run.outputs, path, header);
}

std::string date_line_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return format("%s %s %02d %02d:%02d:%02d %04d\n", days[local.tm_wday % 7],
                months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
}

std::string run_block(const RunState& run, const std::string& date_line) {
  return run_block(run, date_line, run.params.rows, run.params.cols, {});
}

std::string run_block(const RunState& run, const std::string& date_line, std::int64_t rows,
                      std::int64_t cols, const std::string& zones_line) {
  const RunParams& p = run.params;
  std::string s;
  s += format("\n\nDate:  %s", date_line.c_str());
  s += format("Image Name: %s", p.in_image.c_str());
  if (!zones_line.empty()) s += "\n" + zones_line;
  s += format("\nBasename For Output Files: %s", p.out_file.c_str());
  s += format("\nRows: %lld   Cols: %lld   Cellsize: %.1f", static_cast<long long>(rows),
              static_cast<long long>(cols), static_cast<double>(p.cellsize));
  s += format("   Data Type: %d", format_number(p.data_type));
  if (p.data_type == ImageFormat::gdal)
    s += format(" (GDAL %s)", run.grid.facts.gdal_driver.c_str());
  s += format("\nEdge Dist: %.1f   ", static_cast<double>(p.edge_dist));
  if (p.max_classes_given)
    s += format("Max Patch Types Possible: %d   ", p.max_classes);
  else
    s += "Max Patch Type Possible: NA   ";
  s += format("   Background: %d", p.background);
  if (p.use_weights) s += format("\nWeight File: %s", p.wt_file.c_str());
  switch (p.id_mode) {
    case IdMode::write:
      s += "\nID Image Will Be Created";
      break;
    case IdMode::none:
      s += "\nNo ID Image Will Be Output";
      break;
    case IdMode::read:
      s += format("\nID Image: %s", p.id_image.c_str());
      break;
  }
  if (p.use_names && p.desc_file.empty() && p.data_type == ImageFormat::gdal)
    s += "\nClass Names From The Image";
  else if (p.use_names)
    s += format("\nDescriptor File: %s", p.desc_file.c_str());
  s += p.has_border ? "\nImage Includes a Landscape Border"
                    : "\nImage Does Not Include a Landscape Border";
  s += format("\nProportion of Boundary/Background to Count as Edge: %.2f",
              static_cast<double>(p.bound_wght));
  s += p.diag_on ? "\nDiagonals Used" : "\nDiagonals Not Used";
  if (p.prox_on)
    s += format(";   Proximity Dist (m): %.1f", static_cast<double>(p.prox_dist));
  else
    s += ";   Proximity Indices Not Calculated";
  s += p.nn_on ? "\nNearest Neighbor Calcs" : "\nNo Nearest Neighbor Calcs";
  s += p.patch_out ? "\nWrite Patch Indices;   " : "\nDo not Write Patch Indices;   ";
  s += p.class_out ? "Write Class Indices" : "Do Not Write Class Indices";
  s += "\n\n";
  return s;
}

void write_run_block(RunState& run) {
  append_report(run.outputs, run.params.full_file, run_block(run, date_line_now()),
                "\nERROR opening file: %s\n");
}

namespace {

// Refusals that need no file: the proximity indices without the nearest
// neighbours, an ID image that would replace the landscape.
void check_choices(RunState& run) {
  const RunParams& p = run.params;
  if (p.prox_on && !p.nn_on) {
    fail(
        "\n\nERROR!! The proximity indices require all"
        "\nthe nearest neighbor calculations.  You must"
        "\nselect to calculate nearest neighbor indices if"
        "\nyou want to calculate proximity indices!"
        "\nExiting ....\n");
  }
  check_id_image_target(run.params, run.options.id_image);
}

// The landscape's size and cell checks, its buffers, the ID image to read,
// and the landscape itself; refuses one without a landscape cell.
void load_landscape(RunState& run) {
  RunParams& p = run.params;
  std::fprintf(run.out, "\nProcessing image: %s", p.in_image.c_str());
  // The header's facts serve its checks; those of the landscape come with
  // it when it is read.
  (void)read_image_size(p, run.out, run.err);
  check_size(run);
  check_cellsize(run);
  check_distances(run);
  p.edge_cells = edge_cells_of(p.edge_dist, p.cellsize);

  const std::size_t n = cell_index(p.cols, p.rows, 0);
  if (!console::allocated([&] { run.grid.image.assign(n, 0); })) {
    fail("\nERROR! Can not allocate space for input\n  image!");
  }
  if (p.id_mode != IdMode::none && !console::allocated([&] { run.grid.id_map.assign(n, 0); })) {
    fail("\nERROR! Can not allocate space - id map");
  }
  if (p.id_mode == IdMode::read) read_id_image(p, run.out, run.grid.id_map);

  std::fprintf(run.out, "\nInterior Background Value: %d", p.background);
  std::fprintf(run.out, "\nExterior Background Value: %d", -p.background);

  load_grid(run.grid, p, run.out);
  // Without a landscape cell there is nothing to measure, and the landscape
  // indices would divide by zero.
  if (run.grid.landscape_cells == 0) {
    fail("\nERROR! Image %s holds no landscape cells (only background or border cells)!\n",
         p.in_image.c_str());
  }
}

// The weights, the patch count and the arrays sized by it, the class names,
// and the background check of a landscape with one kind of background.
void prepare_tables(RunState& run) {
  const RunParams& p = run.params;
  if (p.use_weights) read_weight(run.out, p.wt_file, run.grid, run.tables);
  count_patches(prescan_context(run));
  check_id_capacity(p, run.prescan.total_patches);
  alloc_patch_arrays(prescan_context(run));
  if (p.use_names) {
    if (p.data_type == ImageFormat::idrisi)
      idrisi_read_names(p.in_image, run.prescan.patchtype, run.prescan.num_classes, run.tables);
    else
      read_class_names(run.out, p.desc_file, run.prescan.patchtype, run.tables);
  } else if (p.data_type == ImageFormat::gdal) {
    // Without a names file, a raster's own category names name its classes.
    if (gdal_read_names(p.in_image, run.prescan.patchtype, run.prescan.num_classes, run.tables,
                        run.grid.facts.gdal_code_names))
      run.params.use_names = true;
  }
  if (run.grid.bg_kinds == 1) {
    clear_marks(run.grid);
    verify_background(background_check(run));
  }
}

// Every file a run on the basename may write, and the ID image of the
// landscape.
std::vector<std::string> basename_files(const RunState& run) {
  const RunParams& p = run.params;
  std::vector<std::string> files;
  for (const std::string* report : {&p.patch_file, &p.class_file, &p.land_file}) {
    files.push_back(*report);
    files.push_back(csv_path(*report));
  }
  files.push_back(p.full_file);
  for (const char* column : kLandColumns) files.push_back(p.out_file + "." + column + ".tif");
  for (const IdImageFile& file : id_image_files(p, run.options.id_image))
    files.push_back(file.name);
  return files;
}

// The files a run writes whole, opened under their temporary names before
// the class loop (the ID image, the index surfaces), so that one that can
// not be written ends the run before the work; and, for a replacing run,
// the reports and tables of the basename that it does not write, which go
// when it ends (they would hold another run's rows). Surfaces it does not
// write stay: each is whole in itself.
void open_written_files(RunState& run) {
  const RunParams& p = run.params;
  RunOutputs& outputs = *run.outputs;
  auto open = [&](const std::string& name, const char* message) {
    int error = 0;
    if (outputs.open_file(name, &error)) return;
    fail_for(format_text(message, name.c_str()), error);
  };
  if (p.id_mode == IdMode::write)
    for (const IdImageFile& file : id_image_files(run.params, run.options.id_image))
      open(file.name, file.open_message);
  std::vector<std::string> surfaces;
  if (run.options.window_on) {
    surfaces = surface_paths(run, plan_surfaces(run));
    // GDAL writes them: a run without it ends here, not after the work.
    register_tiff_driver();
  }
  for (const std::string& path : surfaces) open(path, "\nERROR! Can not write file: %s\n");
  remove_unwritten_reports(run);
}

}  // namespace

void remove_unwritten_reports(RunState& run) {
  const RunParams& p = run.params;
  RunOutputs& outputs = *run.outputs;
  if (!outputs.overwrite()) return;
  if (!p.patch_out) outputs.remove_when_done(p.patch_file);
  if (!p.class_out) outputs.remove_when_done(p.class_file);
  for (const std::string* table : {&p.patch_file, &p.class_file, &p.land_file}) {
    const bool written = run.options.csv && (table != &p.patch_file || p.patch_out) &&
                         (table != &p.class_file || p.class_out);
    if (!written) outputs.remove_when_done(csv_path(*table));
  }
}

void name_reports(RunParams& p) {
  p.patch_file = p.out_file + ".patch";
  p.class_file = p.out_file + ".class";
  p.land_file = p.out_file + ".land";
  p.full_file = p.out_file + ".full";
}

void start_reports(RunState& run, bool zones) {
  RunParams& p = run.params;
  // One run at a time on a basename: a second waits here for the first,
  // then clears what a killed run left of its files.
  if (run.outputs != nullptr && !run.outputs->capturing()) {
    run.outputs->lock_basename(p.full_file, p.out_file);
    const std::vector<std::string> files = basename_files(run);
    finish_cut_appends(files);
    console::remove_stale_temporaries(files);
  }
  if (p.patch_out) prepare_report_file(run, p.patch_file, write_patch_header);
  if (p.class_out) prepare_report_file(run, p.class_file, write_class_header);
  prepare_report_file(run, p.land_file, write_land_header);
  if (run.options.csv) {
    // A run over zones names each row's zone after its LID.
    static constexpr const char* patch_lead[] = {"LID", "PID", "CLASS", "NAME"};
    static constexpr const char* class_lead[] = {"LID", "CLASS", "NAME"};
    static constexpr const char* land_lead[] = {"LID"};
    static constexpr const char* zone_patch_lead[] = {"LID", "ZONE", "PID", "CLASS", "NAME"};
    static constexpr const char* zone_class_lead[] = {"LID", "ZONE", "CLASS", "NAME"};
    static constexpr const char* zone_land_lead[] = {"LID", "ZONE"};
    // The text report's columns, then the pattern figures.
    auto figures = [](std::span<const char* const> text, std::span<const char* const> pattern) {
      std::vector<const char*> all(text.begin(), text.end());
      all.insert(all.end(), pattern.begin(), pattern.end());
      return all;
    };
    if (p.patch_out)
      prepare_csv_file(run.outputs, csv_path(p.patch_file),
                       csv_header(zones ? std::span<const char* const>(zone_patch_lead)
                                        : std::span<const char* const>(patch_lead),
                                  figures(kPatchColumns, kPatchPatternColumns)));
    if (p.class_out)
      prepare_csv_file(run.outputs, csv_path(p.class_file),
                       csv_header(zones ? std::span<const char* const>(zone_class_lead)
                                        : std::span<const char* const>(class_lead),
                                  figures(kClassColumns, kClassPatternColumns)));
    prepare_csv_file(run.outputs, csv_path(p.land_file),
                     csv_header(zones ? std::span<const char* const>(zone_land_lead)
                                      : std::span<const char* const>(land_lead),
                                figures(kLandColumns, kLandPatternColumns)));
  }
  if (run.outputs != nullptr) start_report(run.outputs, p.full_file, {}, false);
}

namespace {

// The report files named, started with their headers, and the run block.
void prepare_reports(RunState& run) {
  name_reports(run.params);
  start_reports(run, false);
  if (run.outputs != nullptr) open_written_files(run);
  write_run_block(run);
}

}  // namespace

void prepare_zone_run(RunState& run, Landscape&& land) {
  RunParams& p = run.params;
  check_choices(run);
  p.pattern_on = run.options.csv;
  check_size(run);
  check_cellsize(run);
  check_distances(run);
  p.edge_cells = edge_cells_of(p.edge_dist, p.cellsize);
  const std::size_t n = cell_index(p.cols, p.rows, 0);
  if (p.id_mode != IdMode::none && !console::allocated([&] { run.grid.id_map.assign(n, 0); }))
    fail("\nERROR! Can not allocate space - id map");
  p.has_border = land.has_border;
  take_landscape(run.grid, std::move(land));
  prepare_tables(run);
  name_reports(p);
  if (run.outputs != nullptr) open_written_files(run);
}

void prepare_run(RunState& run) {
  check_names(run);
  // An IDRISI landscape names its classes in its documentation file.
  if (run.params.data_type == ImageFormat::idrisi) run.params.use_names = true;
  check_choices(run);
  run.params.pattern_on = run.options.csv;
  load_landscape(run);
  prepare_tables(run);
  prepare_reports(run);
}

}  // namespace zelmora
