// A zones run split across a real Slurm cluster of one node: the job array
// of scripts/slurm/zones.sbatch runs four parts of the tiles, its merge joins
// them once all have ended well, and the reports are those of one run over
// every tile, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "testkit/slurm_cluster.h"
#include "testkit/testkit.h"
#include "zelmora/tests/gdal_fixture.h"

namespace zelmora::test {
namespace {

using testkit::read_file;

// A clustered landscape of 45 x 70 cells of classes 1 to 4 whose top left
// 16 x 16 tile is nodata (an empty zone), as a GeoTIFF.
TifPlan clustered_land() {
  const int rows = 45, cols = 70;
  std::mt19937 rng(23);
  std::vector<double> cells(static_cast<std::size_t>(rows) * cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      double& v = cells[static_cast<std::size_t>(r) * cols + c];
      // Mostly the class of the cell above or to the left: patches of many
      // sizes and shapes.
      const unsigned draw = rng() % 10;
      if (draw < 4 && r > 0)
        v = cells[static_cast<std::size_t>(r - 1) * cols + c];
      else if (draw < 8 && c > 0)
        v = cells[static_cast<std::size_t>(r) * cols + c - 1];
      else
        v = 1 + rng() % 4;
      if (r < 16 && c < 16) v = 255;
    }
  TifPlan plan = tif(rows, cols, cells);
  plan.nodata = 255;
  return plan;
}

// Every report and table of basename "out" in folder, in a fixed order; the
// dates of the run blocks left out (a merge keeps the block of its first
// part's run, which began at another time than the run over every tile).
std::string reports(const std::string& folder) {
  std::string all;
  for (const char* suffix :
       {".patch", ".class", ".land", ".full", ".patch.csv", ".class.csv", ".land.csv"}) {
    const std::string path = folder + "/out" + suffix;
    all += std::string("== ") + suffix + "\n";
    if (!testkit::file_exists(path)) continue;
    std::string text = read_file(path);
    for (std::size_t at = text.find("\nDate:  "); at != std::string::npos;
         at = text.find("\nDate:  ", at + 1)) {
      const std::size_t end = text.find('\n', at + 1);
      text.replace(at + 1, end - at - 1, "Date:  (the run's)");
    }
    all += text;
  }
  return all;
}

// The job IDs in zones.sbatch's last line: "parts: job A (array of N), merge: job M".
std::pair<std::string, std::string> submitted(const std::string& out) {
  const std::size_t a = out.find("parts: job "), m = out.find("merge: job ");
  if (a == std::string::npos || m == std::string::npos) return {};
  const std::size_t a0 = a + 11, m0 = m + 11;
  return {out.substr(a0, out.find(' ', a0) - a0), out.substr(m0, out.find('\n', m0) - m0)};
}

TEST(ZonesOnSlurm, FourPartsAndTheirMergeWriteWhatOneRunWrites) {
  const testkit::RunResult known =
      testkit::run(ZELMORA_BIN, {"--tiles", "16", "--part", "1/4", "--version"});
  if (known.status != 0) GTEST_SKIP() << "this zelmora has no --tiles or --part: " << known.err;
  testkit::SlurmCluster cluster;
  if (!cluster.ready()) GTEST_SKIP() << "no Slurm cluster: " << cluster.why();

  const std::string whole = cluster.folder() + "/whole", split = cluster.folder() + "/split";
  ASSERT_EQ(::mkdir(whole.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(split.c_str(), 0755), 0);
  const TifPlan land = clustered_land();
  write_tif(whole + "/land.tif", land);
  write_tif(split + "/land.tif", land);
  // Tiles of 16 cells: 3 rows of 5, the last ones smaller; the first empty.
  // Proximity and a boundary weight too: figures that sum over patches.
  const std::vector<std::string> args = {"--csv", "--tiles", "16", "land.tif", "out", "$",
                                         "90",    "7",       "$",  "$",        "$",   "6",
                                         "$",     "$",       "$",  "0.5",      "y",   "300"};

  const testkit::RunResult one = testkit::run(ZELMORA_BIN, args, whole);
  ASSERT_EQ(one.status, 0) << one.out << one.err;

  std::vector<std::string> call = {"ZELMORA=" ZELMORA_BIN, "bash",
                                   SCRIPTS_DIR "/slurm/zones.sbatch", "4"};
  call.insert(call.end(), args.begin(), args.end());
  const testkit::RunResult r = cluster.command("env", call, split);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto [array, merge] = submitted(r.out);
  ASSERT_FALSE(array.empty()) << r.out;
  ASSERT_FALSE(merge.empty()) << r.out;
  ASSERT_TRUE(cluster.wait_until_done({array, merge}, 120));
  EXPECT_EQ(cluster.job_field(array, "JobState"), std::vector<std::string>(4, "COMPLETED"));
  ASSERT_EQ(cluster.job_field(merge, "JobState"), std::vector<std::string>{"COMPLETED"})
      << read_file(split + "/zelmora-merge-" + merge + ".out");

  for (int part = 1; part <= 4; ++part)
    EXPECT_TRUE(testkit::file_exists(split + "/out.part-" + std::to_string(part) + "-of-4"));
  EXPECT_EQ(reports(split), reports(whole));
  // The rows are there, the last tile's too, and the empty tile has none.
  const std::string rows = read_file(split + "/out.land");
  EXPECT_NE(rows.find("\n         3_5 "), std::string::npos) << rows;
  EXPECT_EQ(rows.find("\n         1_1 "), std::string::npos) << rows;
}

}  // namespace
}  // namespace zelmora::test
