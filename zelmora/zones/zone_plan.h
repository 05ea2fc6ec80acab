// The zones of a run over many landscapes: what each zone is (its
// identifier, the box of the raster it lies in, its cells) and where the
// zones come from (a vector layer, an integer raster on the same grid, or
// square tiles). A zone's landscape is its box, the cells outside the zone
// read as exterior background.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelmora {
class Executor;
}  // namespace zelmora

namespace zelmora::zones {

// A zone that can not be planned or read, with its one-line message.
struct ZoneError {
  std::string what;
};

// The raster whose grid the zones are laid on.
struct Grid {
  std::string name;  // as the user gave it, for the messages
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  bool has_transform = false;
  std::array<double, 6> transform{};
  std::string wkt;  // its coordinate system; empty when it names none
};

// Rows and columns of the raster, counted from 0.
struct Box {
  std::int64_t first_row = 0;
  std::int64_t first_col = 0;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::int64_t area() const { return rows * cols; }
  friend bool operator==(const Box&, const Box&) = default;
};

// A run of cells of a zone along one row of its box: columns first to
// end - 1 of row row, both counted from the box's top left.
struct Run {
  std::int32_t row = 0;
  std::int32_t first = 0;
  std::int32_t end = 0;
  friend bool operator==(const Run&, const Run&) = default;
};

struct Zone {
  std::string id;
  // The smallest box holding every cell of the zone; empty (no rows) for a
  // zone of no cell.
  Box box;
  std::int64_t cells = 0;
  // The zone's cells as runs along the rows of its box, row by row, left to
  // right, none touching the next; empty when every cell of the box belongs
  // (a tile). Runs rather than a flag per cell: a polygon's cells take a run
  // or two per row, so that the zones of a whole state's counties fit in
  // little memory although their boxes overlap.
  std::vector<Run> runs;

  bool whole() const { return runs.empty(); }
  // Whether the cell at (row, col) of the box belongs to the zone.
  bool holds(std::int64_t row, std::int64_t col) const;
};

// Tiles of size x size cells, row by row from the top left; the last ones
// in a row or column are smaller. A tile's identifier is ROW_COL, its tile
// row and column counted from 1.
std::vector<Zone> tile_zones(const Grid& grid, std::int64_t size);

// The zones of a file: a vector layer (its first layer), one zone per
// feature in the layer's order, identified by the field named field or, when
// field is empty, by the feature ID; or an integer raster on grid, one zone
// per value other than its nodata, in ascending value. A zone of a feature
// that covers no cell centre of the grid has no cell. The features are
// rasterized on the executor's threads (one thread when null); the zones
// are the same for every number. Throws ZoneError.
std::vector<Zone> file_zones(const Grid& grid, const std::string& path, const std::string& field,
                             const Executor* executor = nullptr);

// A zone's box of the landscape raster as codes, row-major: the cells
// outside the zone and the band's nodata cells are exterior background
// (-background); every other cell as read.
struct BoxCodes {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::vector<std::int32_t> codes;
  // Which cells are exterior because they lie outside the zone or hold
  // nodata (the ID image's nodata); empty when none is.
  std::vector<bool> exterior;
};

// Reads the zone's box from the landscape raster through a GDAL window.
// Throws ZoneError when the raster can not be read or a cell holds no
// 32-bit integer.
BoxCodes read_zone_box(const std::string& raster, const Zone& zone, int background);

}  // namespace zelmora::zones
