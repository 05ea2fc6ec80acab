// The deal of zones into parts and the text of --part.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zelmora/zones/part_deal.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora::zones {
namespace {

TEST(PartDeal, LargestFirstToTheLightestPart) {
  struct Case {
    std::vector<std::int64_t> cells;
    int parts;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      // 9 to part 1, 7 to 2, 5 to 3, then 4 to 3, the lightest.
      {{4, 9, 5, 7}, 3, {3, 1, 3, 2}},
      // Ties in size go in zone order, ties in load to the lowest part.
      {{2, 2, 2, 2, 2}, 2, {1, 2, 1, 2, 1}},
      {{0, 0, 3}, 2, {2, 2, 1}},
      {{5}, 4, {1}},
      {{}, 3, {}},
      {{8, 1, 1, 1, 1, 1, 1, 1, 1}, 2, {1, 2, 2, 2, 2, 2, 2, 2, 2}},
      {{3, 1, 4}, 1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cells) + " in " + std::to_string(c.parts));
    EXPECT_EQ(deal_parts(c.cells, c.parts), c.want);
  }
}

// On random zones: every zone in exactly one part, the parts' zones in zone
// order, no part heavier than the lightest by more than the largest zone.
TEST(PartDeal, RandomZonesAreBalancedAndDealtOnce) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::int64_t> cells(1 + rng() % 300);
    for (auto& c : cells) c = static_cast<std::int64_t>(rng() % (round % 2 ? 1000000 : 40));
    const int parts = 1 + static_cast<int>(rng() % 9);
    std::vector<int> seen(cells.size(), 0);
    std::vector<std::int64_t> load;
    for (int p = 1; p <= parts; ++p) {
      const auto mine = zones_of_part(cells, Part{p, parts});
      EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
      std::int64_t sum = 0;
      for (std::size_t z : mine) {
        ++seen[z];
        sum += cells[z];
      }
      load.push_back(sum);
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    const auto [lo, hi] = std::minmax_element(load.begin(), load.end());
    EXPECT_LE(*hi - *lo, *std::max_element(cells.begin(), cells.end()));
  }
}

TEST(PartDeal, PartTexts) {
  EXPECT_EQ(parse_part("1/1"), (Part{1, 1}));
  EXPECT_EQ(parse_part("3/4"), (Part{3, 4}));
  EXPECT_EQ(parse_part("12/100"), (Part{12, 100}));
  const std::string form = ": give the part as I/N, for example 1/4";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"0/4", "--part 0/4: the part must be from 1 to 4"},
      {"5/4", "--part 5/4: the part must be from 1 to 4"},
      {"1/0", "--part 1/0: the number of parts must be at least 1"},
      {"-1/4", "--part -1/4" + form},
      {"+1/4", "--part +1/4" + form},
      {"1/4x", "--part 1/4x" + form},
      {"14", "--part 14" + form},
      {"", "--part " + form},
      {"1/", "--part 1/" + form},
      {"99999999999/4", "--part 99999999999/4" + form},
  };
  for (const auto& [text, message] : refused) {
    try {
      parse_part(text);
      ADD_FAILURE() << text << " taken";
    } catch (const ZoneError& e) {
      EXPECT_EQ(e.what, message);
    }
  }
}

}  // namespace
}  // namespace zelmora::zones
