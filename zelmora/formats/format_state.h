// What the image readers keep of a file's header for the ID image writers:
// the header or documentation of the file read last.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zelmora {

inline constexpr std::size_t ERDAS_HEADER_BYTES = 128;

// The texts, unit distance and extent of an IDRISI documentation file;
// empty texts and 0.0 where the file has no line for them.
struct IdrisiDoc {
  std::string ref_system;
  std::string ref_units;
  std::string posn_error;
  std::string resolution;
  float unit_dist = 0.0f;
  float min_x = 0.0f;
  float max_x = 0.0f;
  float min_y = 0.0f;
  float max_y = 0.0f;
};

struct FormatState {
  std::array<std::uint8_t, ERDAS_HEADER_BYTES> erdas_header{};
  bool erdas_header_saved = false;
  IdrisiDoc idrisi_doc;
};

}  // namespace zelmora
