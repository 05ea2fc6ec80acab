/*
 * Cuts a raster grid into square tiles, or has the GDAL module derive zones from a file and read
 * one zone's box of codes. Tiles are computed here from the grid's size alone and never load the
 * module. The other two paths fetch the module's call table, pass it empty results and facts to
 * fill, and on failure turn those facts into the one-line message of a ZoneError. A caller plans
 * the zones first, then hands them one at a time to the box reader.
 */
#include "zelmora/zones/zone_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "zelmora/support/executor.h"
#include "zelmora/zones/zones_api.h"

namespace zelmora::zones {
namespace {

// GDAL's reasons may run over several lines; a zone's message is one.
std::string one_line(std::string text) {
  // Each break becomes one space, so the length stays the same and a "\r\n" pair leaves two
  // spaces.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Ten significant digits without trailing zeros: 30.0 gives "30" and 0.1 gives "0.1". Values that
// differ only beyond the tenth digit read alike.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Takes the transform in GDAL's order: 0 and 3 are the origin, 1 and 5 the cell size, 2 and 4 the
// rotation terms. With 10 rows, 20 columns and {500, 30, 0, 900, 0, -30} it gives "10 rows, 20
// columns, origin 500, 900, cells of 30 by -30"; the sign of a north-up raster's cell height is
// kept.
std::string grid_shown(const Grid& g) {
  std::string s = std::to_string(g.rows) + " rows, " + std::to_string(g.cols) + " columns";
  if (!g.has_transform) return s + ", no geotransform";
  const auto& t = g.transform;
  s += ", origin " + number(t[0]) + ", " + number(t[3]) + ", cells of " + number(t[1]) + " by " +
       number(t[5]);
  if (t[2] != 0.0 || t[4] != 0.0) s += " rotated by " + number(t[2]) + ", " + number(t[4]);
  return s;
}

// Why a source can not be opened: the system's reason when it is a file
// that can not be read (GDAL then says nothing), else GDAL's.
std::string open_reason(const std::string& path, const std::string& gdal_reason) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  // This exact text stands for GDAL having said nothing, so the wording must match what arrives
  // here; any other reason is passed on as it is.
  if (gdal_reason != "no reason given") return gdal_reason;
  return S_ISDIR(st.st_mode) ? "it is a folder of no vector layer GDAL reads"
                             : "it is no vector layer or raster GDAL reads";
}

// The load is tried once per process and its outcome kept, so after a failed load every later call
// throws the same message.
const Api& api_or_throw() {
  std::string why;
  const Api* api = zones_api(why);
  if (api == nullptr) throw ZoneError{one_line("Can not load the GDAL module: " + why)};
  return *api;
}

[[noreturn]] void plan_failed(const Grid& grid, const std::string& path, const std::string& field,
                              const FailureFacts& f) {
  std::string what;
  switch (f.failure) {
    case Failure::cannot_open:
      what = "Can not open the zone file " + path + ": " + open_reason(path, f.reason);
      break;
    case Failure::no_features:
      what = "The zone file " + path + " has no features";
      break;
    case Failure::unknown_field: {
      what = "The zone file " + path + " has no field " + field;
      if (f.fields.empty()) {
        what += "; it has no fields";
      } else {
        what += "; its fields are ";
        for (std::size_t i = 0; i < f.fields.size(); ++i)
          what += (i == 0 ? "" : ", ") + f.fields[i];
      }
      break;
    }
    case Failure::no_georef:
      what = "Image " + grid.name + " has no geotransform to lay the zones of " + path + " on";
      break;
    case Failure::reprojection:
      what = "The zones of " + path + (f.feature.empty() ? "" : " (feature " + f.feature + ")") +
             " can not be taken to the coordinate system of " + grid.name + ": " + f.reason;
      break;
    case Failure::bad_geometry:
      what = "Feature " + f.feature + " of the zone file " + path +
             " can not be rasterized: " + f.reason;
      break;
    case Failure::no_value:
      what =
          "Feature " + f.feature + " of the zone file " + path + " has no value in field " + field;
      break;
    case Failure::off_grid:
      what = "The zone raster " + path + " (" + grid_shown(f.zone_grid) +
             ") is not on the grid of " + grid.name + " (" + grid_shown(grid) + ")";
      break;
    case Failure::not_integer:
      what = "The zone raster " + path + " holds cells of " + f.reason + ", not integers";
      break;
    case Failure::read_failed:
      what = "Can not read the zone raster " + path + ": " + f.reason;
      break;
    case Failure::box_too_large:
      what = "Feature " + f.feature + " of the zone file " + path +
             " covers more rows or columns than GDAL can read at once";
      break;
    case Failure::not_a_code:
    case Failure::none:
      what = "The zone file " + path + " can not be read: " + f.reason;
      break;
  }
  throw ZoneError{one_line(what)};
}

}  // namespace

bool Zone::holds(std::int64_t row, std::int64_t col) const {
  // No runs means the box alone decides. A zone of no cell has a box of no rows, so this is false
  // for it everywhere.
  if (runs.empty()) return row >= 0 && row < box.rows && col >= 0 && col < box.cols;
  // The last run that starts at or before (row, col).
  auto after =
      std::upper_bound(runs.begin(), runs.end(), std::pair{row, col},
                       [](const std::pair<std::int64_t, std::int64_t>& at, const Run& r) {
                         return at.first < r.row || (at.first == r.row && at.second < r.first);
                       });
  // Every run starts after the cell, so there is no earlier run to step back to.
  if (after == runs.begin()) return false;
  const Run& r = *std::prev(after);
  // The search already ensures col >= r.first when the rows agree, so only the end is tested. With
  // runs 3 to 5 and 8 to 10 (ends excluded) in row 2, column 4 is held, while column 6 finds the
  // first run and fails on its end.
  return r.row == row && col < r.end;
}

std::vector<Zone> tile_zones(const Grid& grid, std::int64_t size) {
  // A size of 0 would never advance the loops below.
  if (size < 1) throw ZoneError{"--tiles takes a tile size of at least 1 cell"};
  std::vector<Zone> tiles;
  for (std::int64_t r0 = 0, tr = 1; r0 < grid.rows; r0 += size, ++tr)
    for (std::int64_t c0 = 0, tc = 1; c0 < grid.cols; c0 += size, ++tc) {
      Zone z;
      z.id = std::to_string(tr) + "_" + std::to_string(tc);
      // The last tiles are clipped to the grid: 10 rows by 25 columns at size 10 give 1_1 and 1_2
      // of 10 columns and 1_3 of 5, with 50 cells. Runs stay empty, which marks the whole box as
      // the zone's.
      z.box = Box{r0, c0, std::min(size, grid.rows - r0), std::min(size, grid.cols - c0)};
      z.cells = z.box.area();
      tiles.push_back(std::move(z));
    }
  return tiles;
}

std::vector<Zone> file_zones(const Grid& grid, const std::string& path, const std::string& field,
                             const Executor* executor) {
  const Api& api = api_or_throw();
  const Executor& on = executor != nullptr ? *executor : one_thread();
  gdal::Lanes lanes;
  lanes.threads = on.threads();
  // Lets the module run its blocks on the caller's executor without knowing that type; the
  // executor is borrowed, not owned.
  lanes.run = [&on](std::size_t blocks, int n, const std::function<void(std::size_t)>& fn) {
    on.for_blocks(blocks, n, fn);
  };
  std::vector<Zone> zones;
  FailureFacts facts;
  if (!api.plan_file(grid, path, field, lanes, zones, facts)) plan_failed(grid, path, field, facts);
  return zones;
}

BoxCodes read_zone_box(const std::string& raster, const Zone& zone, int background) {
  const Api& api = api_or_throw();
  BoxCodes codes;
  FailureFacts f;
  if (api.read_box(raster, zone, background, codes, f)) return codes;
  std::string what;
  switch (f.failure) {
    case Failure::cannot_open:
      what = "Can not open image " + raster + ": " + f.reason;
      break;
    case Failure::not_a_code:
      // The facts count from 0 and the message from 1, so row 0, column 4 is shown as row 1,
      // column 5.
      what = "Image " + raster + " holds the value " + f.value + " at row " +
             std::to_string(f.row + 1) + ", column " + std::to_string(f.col + 1) +
             " (counted from 1), which is no integer code";
      break;
    case Failure::box_too_large:
      what = "Zone " + zone.id + " lies beyond the rows or columns of image " + raster +
             " that GDAL can read";
      break;
    default:
      what = "Can not read zone " + zone.id + " of image " + raster + ": " + f.reason;
      break;
  }
  throw ZoneError{one_line(what)};
}

}  // namespace zelmora::zones
