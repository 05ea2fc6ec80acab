// The two background lists: pixel values that become interior background
// (99) and exterior background (-99) in the landscape image.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gridprep {

// Split at space characters (runs count as one; tabs do not separate), each
// piece read as a lenient integer.
std::vector<std::int32_t> split_background_list(std::string_view text);

constexpr std::uint8_t kInteriorByte = 99;
constexpr std::uint8_t kExteriorByte = 157;  // -99 as a byte

enum class Background { none, interior, exterior };

class BackgroundRule {
 public:
  BackgroundRule(std::vector<std::int32_t> interior, std::vector<std::int32_t> exterior);

  // A value in both lists is interior background.
  Background kind(std::int32_t v) const;
  // 99, 157, or the low 8 bits of a value in no list.
  std::uint8_t byte(std::int32_t v) const;

 private:
  std::vector<std::int32_t> interior_;  // sorted, for one search per value
  std::vector<std::int32_t> exterior_;
};

}  // namespace gridprep
