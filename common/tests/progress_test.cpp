// The progress line over zones and the bar that draws it only where it is
// asked to.
#include "common/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testkit/testkit.h"

namespace console {
namespace {

TEST(Progress, LineShowsPiecesCellsShareAndTimeLeft) {
  struct Case {
    std::int64_t done, pieces, cells_done, cells;
    double elapsed;
    std::string want;
  };
  const std::vector<Case> cases = {
      {0, 40, 0, 1000, 0.0, "[........................] 0/40 zones, 0/1000 cells, 0%, --:-- left"},
      {10, 40, 250, 1000, 30.0,
       "[######..................] 10/40 zones, 250/1000 cells, 25%, 1:30 left"},
      // By cells, not by zones: one large zone done is most of the work.
      {1, 40, 900, 1000, 9.0,
       "[#####################...] 1/40 zones, 900/1000 cells, 90%, 0:01 left"},
      {40, 40, 1000, 1000, 12.0,
       "[########################] 40/40 zones, 1000/1000 cells, 100%, 0:00 left"},
      {3, 1024, 12345678, 268435456, 3600.0,
       "[#.......................] 3/1024 zones, 12.3M/268.4M cells, 4%, 20:44:36 left"},
      {1, 1000, 1, 4000000000000, 5.0,
       "[........................] 1/1000 zones, 1/4.0T cells, 0%, >99h left"},
      // Zones of no cell: the share goes by zones.
      {1, 4, 0, 0, 2.0, "[######..................] 1/4 zones, 0/0 cells, 25%, 0:06 left"},
      {0, 0, 0, 0, 0.0, "[########################] 0/0 zones, 0/0 cells, 100%, 0:00 left"},
      // More done than there is, or a clock that went back, shows no nonsense.
      {9, 4, 50, 10, -1.0, "[########################] 4/4 zones, 10/10 cells, 100%, 0:00 left"},
      {1, 4, 5, 10, -1.0, "[############............] 1/4 zones, 5/10 cells, 50%, --:-- left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_line(c.done, c.pieces, c.cells_done, c.cells, c.elapsed), c.want);
  EXPECT_EQ(progress_line(1, 2, 5, 10, 1.0, "files"),
            "[############............] 1/2 files, 5/10 cells, 50%, 0:01 left");
}

// The bar draws its first and last state on one line, taken back with \r,
// and ends it with a newline; a bar not drawn writes nothing. The stage's
// workers tell it through the plain callback from their threads.
TEST(Progress, BarDrawsOnlyWhereAskedAndEndsItsLine) {
  for (bool draw : {true, false}) {
    testkit::Captured out;
    {
      ProgressBar bar(8, 80, out.f, draw);
      const Progress tell = bar.progress();
      tell(0, 0);
      std::vector<std::thread> workers;
      for (int w = 1; w <= 7; ++w) workers.emplace_back([&tell, w] { tell(w, 10 * w); });
      for (auto& t : workers) t.join();
      tell(8, 80);
    }
    const std::string text = out.text();
    if (!draw) {
      EXPECT_EQ(text, "");
      continue;
    }
    const std::string first =
        "\r[........................] 0/8 zones, 0/80 cells, 0%, --:-- left\x1b[K";
    const std::string last =
        "\r[########################] 8/8 zones, 80/80 cells, 100%, 0:00 left\x1b[K\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
  }
  // A bar told nothing leaves no line behind.
  testkit::Captured none;
  { ProgressBar bar(3, 30, none.f, true); }
  EXPECT_EQ(none.text(), "");
  Progress nobody;
  nobody(1, 1);  // no function: nothing happens
}

}  // namespace
}  // namespace console
