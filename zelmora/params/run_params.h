// The run-parameter record and its switches, filled from the command line or
// the dialogue and completed by the preparation sequence.
#pragma once

#include <cstdint>
#include <string>

namespace zelmora {

struct RunParams {
  std::string in_image;
  std::string out_file;
  float cellsize = 0.0f;
  float edge_dist = 0.0f;
  std::int16_t data_type = 0;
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
  std::uint8_t id_mode = 2;
  bool use_names = false;
  bool has_border = false;
  bool nn_on = true;
  bool patch_out = true;
  bool class_out = true;
  bool diag_on = true;
  bool max_classes_given = false;

  // Derived during preparation.
  std::int16_t edge_cells = 0;
  std::string patch_file;
  std::string class_file;
  std::string land_file;
  std::string full_file;
};

}  // namespace zelmora
