/*
 * Splits a run's zones among parts by greedy balancing on cell counts. The text of the option
 * becomes a checked Part, and zones_of_part then works out the whole deal and keeps one part's
 * share. Nothing is shared between calls, so separate processes agree only if given identical
 * counts in identical order.
 */
#include "zelmora/zones/part_deal.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <queue>
#include <string>

#include "zelmora/zones/zone_plan.h"

namespace zelmora::zones {

Part parse_part(std::string_view text) {
  const std::string shown(text);
  auto refuse = [&](const std::string& why) -> Part {
    throw ZoneError{"--part " + shown + ": " + why};
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return refuse("give the part as I/N, for example 1/4");
  // The whole text must be consumed, so "1/2/3" fails on its second slash, as does a number too
  // large for int.
  auto whole = [](std::string_view t, int& v) {
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc{} && end == t.data() + t.size();
  };
  Part p;
  if (!whole(text.substr(0, slash), p.number) || !whole(text.substr(slash + 1), p.parts))
    return refuse("give the part as I/N, for example 1/4");
  // Tested before the range, so that 1/0 is not told "from 1 to 0".
  if (p.parts < 1) return refuse("the number of parts must be at least 1");
  if (p.number < 1 || p.number > p.parts)
    return refuse("the part must be from 1 to " + std::to_string(p.parts));
  return p;
}

// Cells {5, 9, 5, 4} in 2 parts are dealt as zones 1, 0, 2, 3, giving {2, 1, 2, 1} with loads 13
// and 10.
std::vector<int> deal_parts(const std::vector<std::int64_t>& cells, int parts) {
  std::vector<int> part_of(cells.size(), 1);
  if (parts <= 1) return part_of;
  std::vector<std::size_t> order(cells.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return cells[a] > cells[b]; });
  // The lightest part on top; of equal ones, the lowest number.
  using Load = std::pair<std::int64_t, int>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> lightest;
  for (int p = 1; p <= parts; ++p) lightest.push({0, p});
  for (std::size_t z : order) {
    auto [load, p] = lightest.top();
    lightest.pop();
    part_of[z] = p;
    // A negative count adds nothing, so a load never shrinks.
    lightest.push({load + std::max<std::int64_t>(cells[z], 0), p});
  }
  return part_of;
}

std::vector<std::size_t> zones_of_part(const std::vector<std::int64_t>& cells, Part part) {
  const std::vector<int> part_of = deal_parts(cells, part.parts);
  std::vector<std::size_t> mine;
  for (std::size_t z = 0; z < part_of.size(); ++z)
    if (part_of[z] == part.number) mine.push_back(z);
  return mine;
}

}  // namespace zelmora::zones
