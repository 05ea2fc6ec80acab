// The deal of a run's zones into parts (--part I/N), one part per machine or
// per task of a job array: every machine that deals the same zones deals
// them the same way, whatever its threads or its order of work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelmora::zones {

// Part number of parts, both counted from 1.
struct Part {
  int number = 1;
  int parts = 1;
  friend bool operator==(const Part&, const Part&) = default;
};

// The text of --part: I/N with 1 <= I <= N. Throws ZoneError with the
// one-line message otherwise.
Part parse_part(std::string_view text);

// For each zone (by its cell count, in zone order), the part it falls to,
// counted from 1. Largest zone first, each to the part with the fewest cells
// so far; equal zones in zone order, equal parts the lowest number first.
std::vector<int> deal_parts(const std::vector<std::int64_t>& cells, int parts);

// The zones of part number (in zone order), as deal_parts deals them.
std::vector<std::size_t> zones_of_part(const std::vector<std::int64_t>& cells, Part part);

}  // namespace zelmora::zones
