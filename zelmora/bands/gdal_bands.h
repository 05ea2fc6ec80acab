// Bands of rows of a GDAL raster of any size, read through the GDAL module
// under the cell intake rule of a whole read: the two background values
// recoded, the band's nodata cells (and those its mask leaves out) taken as
// exterior background, any other value an integer from -32767 to 32767 that
// is no reserved mark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zelmora/bands/band_finder.h"
#include "zelmora/formats/gdal_api.h"
#include "zelmora/formats/intake.h"
#include "zelmora/grid/landscape.h"

namespace zelmora {

class GdalBands {
 public:
  // Opens the single-band raster at path (band 2 may be band 1's alpha
  // band) for a run of background value background; the intake's counts
  // are said on out when the last row is read. The run ends when the raster
  // can not be opened or is no raster of one band of real values.
  GdalBands(const std::string& path, int background, std::FILE* out);
  ~GdalBands();
  GdalBands(const GdalBands&) = delete;
  GdalBands& operator=(const GdalBands&) = delete;

  std::int64_t rows() const { return info_.rows; }
  std::int32_t cols() const { return static_cast<std::int32_t>(info_.cols); }
  const gdal::RasterInfo& info() const { return info_; }

  // Rows [first, first + count) as codes after the cell intake, count x
  // cols of them, into band (resized). The bands are read in order, each
  // from the row after the last one read. A band that can not be read ends
  // the run naming its rows and GDAL's reason; a refused value ends it
  // naming the value, its row and its column.
  void read(std::int64_t first, std::int64_t count, std::vector<Cell>& band);

  // A source of bands of band_rows rows (the last may be shorter) from the
  // row after the last one read; at the end of the raster it closes the
  // intake (finish) and gives 0.
  BandSource source(std::int64_t band_rows);

  // Closes the intake after the last row: the findings are set and the
  // background counts said, as a whole read says them. A landscape that
  // held a reserved code is refused here, as a whole read refuses it.
  void finish();
  // What the intake found so far (the findings of a Landscape; its codes
  // stay empty).
  const Landscape& findings() const { return findings_; }

 private:
  std::string path_;
  int background_;
  const gdal::Api& api_;
  gdal::Raster* raster_ = nullptr;
  gdal::RasterInfo info_;
  Landscape findings_;
  std::unique_ptr<CellIntake> intake_;
  std::int64_t next_ = 0;  // the first row not yet read
  bool finished_ = false;
};

}  // namespace zelmora
