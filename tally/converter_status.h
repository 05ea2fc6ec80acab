// The exit statuses of the two raw-raster converters over the tally,
// gridprep and valcount: one list, so that a step that fails alike in both
// ends with the same status. Every failure also says what failed on standard
// error.
#pragma once

namespace tally {

enum class ConverterStatus {
  usage = 1,
  cannot_open_input = 20,
  no_memory = 21,  // also dimensions that cannot size a raster
  short_input = 22,
  output_failed = 23,
  name_too_long = 24,
  input_is_output = 25,
  stdout_failed = 26,
  bad_format = 50,
  bad_mode = 51,  // gridprep's output mode; valcount has none
};

}  // namespace tally
