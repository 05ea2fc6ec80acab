// The run-parameter record and its switches, filled from the command line or
// the dialogue and completed by the preparation sequence.
#pragma once

#include <cstdint>
#include <string>

namespace zelmora {

// The landscape image's format: the data_type number of the command line and
// the dialogue.
enum class ImageFormat : std::int16_t {
  svf = 1,
  ascii = 2,
  raw8 = 3,   // 8-bit binary
  raw16 = 4,  // 16-bit binary
  erdas = 5,
  idrisi = 6,
  gdal = 7,  // GeoTIFF or another raster GDAL reads
};

// The data_type number as the image format, when it names one; the number
// has already been read leniently from its text.
inline bool image_format_of(std::int16_t number, ImageFormat& format) {
  if (number < 1 || number > 7) return false;
  format = static_cast<ImageFormat>(number);
  return true;
}

inline int format_number(ImageFormat format) { return static_cast<int>(format); }

// Formats whose size the caller gives (rows and cols), having no header.
inline bool sized_by_caller(ImageFormat format) {
  return format == ImageFormat::ascii || format == ImageFormat::raw8 ||
         format == ImageFormat::raw16;
}

// How patches get their IDs: the id_image choice 1 to 3.
enum class IdMode : std::uint8_t {
  write = 1,  // numbered by the run and written as an ID image
  none = 2,   // numbered by the run, no ID image
  read = 3,   // read from an ID image
};

struct RunParams {
  std::string in_image;
  std::string out_file;
  // In a run over zones: the zone's identifier, which the reports' rows
  // carry whole as their LID and the CSV tables in their ZONE column; empty
  // otherwise.
  std::string zone;
  float cellsize = 0.0f;
  float edge_dist = 0.0f;
  ImageFormat data_type = ImageFormat::svf;
  std::int16_t rows = 0;
  std::int16_t cols = 0;
  std::int16_t background = 999;
  std::int16_t max_classes = 0;
  std::string wt_file;
  std::string id_image;
  std::string desc_file;
  float bound_wght = 0.0f;
  float prox_dist = 0.0f;

  // Switches.
  bool use_weights = false;
  bool prox_on = false;
  IdMode id_mode = IdMode::none;
  bool use_names = false;
  bool has_border = false;
  bool nn_on = true;
  bool patch_out = true;
  bool class_out = true;
  bool diag_on = true;
  bool max_classes_given = false;

  // Derived during preparation.
  std::int16_t edge_cells = 0;
  // The class stage gathers what the CSV tables' pattern figures need
  // (aggregation, cohesion, subdivision, patch form): with --csv only.
  bool pattern_on = false;
  std::string patch_file;
  std::string class_file;
  std::string land_file;
  std::string full_file;
};

}  // namespace zelmora
