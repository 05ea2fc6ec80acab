/*
 * Parses a background argument into numbers and maps a pixel value to its landscape byte. The
 * constructor sorts both lists, kind() searches them, and byte() turns that answer into the stored
 * byte.
 */
#include "gridprep/background.h"

#include <algorithm>

#include "common/lenient.h"

namespace gridprep {

std::vector<std::int32_t> split_background_list(std::string_view text) {
  std::vector<std::int32_t> values;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    values.push_back(console::lenient_int32(text.substr(i, end - i)));
    // end is a space or the end of the text, and the next pass handles either.
    i = end;
  }
  return values;
}

BackgroundRule::BackgroundRule(std::vector<std::int32_t> interior,
                               std::vector<std::int32_t> exterior)
    : interior_(std::move(interior)), exterior_(std::move(exterior)) {
  // binary_search in kind() needs ascending order, while the lists arrive as typed.
  std::sort(interior_.begin(), interior_.end());
  std::sort(exterior_.begin(), exterior_.end());
}

Background BackgroundRule::kind(std::int32_t v) const {
  if (std::binary_search(interior_.begin(), interior_.end(), v)) return Background::interior;
  if (std::binary_search(exterior_.begin(), exterior_.end(), v)) return Background::exterior;
  return Background::none;
}

std::uint8_t BackgroundRule::byte(std::int32_t v) const {
  switch (kind(v)) {
    case Background::interior:
      return kInteriorByte;
    case Background::exterior:
      return kExteriorByte;
    case Background::none:
      break;
  }
  // Keeps the value modulo 256: 300 gives 44, -2 gives 254.
  return static_cast<std::uint8_t>(v);
}

}  // namespace gridprep
