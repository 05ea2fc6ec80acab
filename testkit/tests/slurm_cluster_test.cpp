// scripts/slurm/zones.sbatch: what it submits, and on a real Slurm cluster
// of one node its array of parts and the merge after it, which runs only
// once every part has ended well.
#include "testkit/slurm_cluster.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace testkit {
namespace {

std::string lines(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += i + "\n";
  return s;
}

// The job IDs in zones.sbatch's last line: "parts: job A (array of N), merge: job M".
std::pair<std::string, std::string> submitted(const std::string& out) {
  const std::size_t a = out.find("parts: job "), m = out.find("merge: job ");
  if (a == std::string::npos || m == std::string::npos) return {};
  const std::size_t a0 = a + 11, m0 = m + 11;
  return {out.substr(a0, out.find(' ', a0) - a0), out.substr(m0, out.find('\n', m0) - m0)};
}

TEST(SlurmCluster, ZonesScriptRunsThePartsThenTheMerge) {
  SlurmCluster cluster;
  if (!cluster.ready()) GTEST_SKIP() << "no Slurm cluster: " << cluster.why();
  const std::string jobs = cluster.folder() + "/jobs";

  // A stand-in for zelmora that writes down its arguments; the merge also
  // writes which parts had ended when it began.
  const std::string stub = jobs + "/zelmora";
  write_file(stub,
             "#!/bin/sh\n"
             "cd " +
                 jobs +
                 "\n"
                 "if [ \"$1\" = --merge ]; then ls part.* > merge.saw; printf '%s\\n' \"$@\" > "
                 "merge.args\n"
                 "else printf '%s\\n' \"$@\" > tmp.$SLURM_ARRAY_TASK_ID;"
                 " mv tmp.$SLURM_ARRAY_TASK_ID part.$SLURM_ARRAY_TASK_ID; fi\n");
  chmod(stub.c_str(), 0755);

  const std::vector<std::string> args = {"--csv",    "--threads", "2", "--zones", "counties.gpkg",
                                         "land.tif", "nlcd",      "$", "90",      "7"};
  std::vector<std::string> call = {"ZELMORA=" + stub, "bash", SCRIPTS_DIR "/slurm/zones.sbatch",
                                   "4"};
  call.insert(call.end(), args.begin(), args.end());
  const RunResult r = cluster.command("env", call, jobs);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto [array, merge] = submitted(r.out);
  ASSERT_FALSE(array.empty()) << r.out;
  ASSERT_FALSE(merge.empty()) << r.out;
  ASSERT_TRUE(cluster.wait_until_done({array, merge}, 45));

  EXPECT_EQ(cluster.job_field(array, "JobState"), std::vector<std::string>(4, "COMPLETED"));
  EXPECT_EQ(cluster.job_field(merge, "JobState"), std::vector<std::string>{"COMPLETED"});
  for (int t = 0; t < 4; ++t) {
    std::vector<std::string> part = {"--part", std::to_string(t + 1) + "/4"};
    part.insert(part.end(), args.begin(), args.end());
    EXPECT_EQ(read_file(jobs + "/part." + std::to_string(t)), lines(part)) << "task " << t;
  }
  EXPECT_EQ(read_file(jobs + "/merge.args"), "--merge\nnlcd\n");
  EXPECT_EQ(read_file(jobs + "/merge.saw"), "part.0\npart.1\npart.2\npart.3\n");

  // A part that fails holds the merge back for good.
  std::string failure;
  const std::string bad = cluster.submit(
      {"--array=0-3", "--output=/dev/null", "--wrap", "test $SLURM_ARRAY_TASK_ID != 2"}, &failure,
      jobs);
  ASSERT_FALSE(bad.empty()) << failure;
  const std::string after = cluster.submit(
      {"--dependency=afterok:" + bad, "--output=/dev/null", "--wrap", "touch merged"}, &failure,
      jobs);
  ASSERT_FALSE(after.empty()) << failure;
  ASSERT_TRUE(cluster.wait_until_done({bad, after}, 45));
  const auto states = cluster.job_field(bad, "JobState");
  EXPECT_EQ(std::count(states.begin(), states.end(), "FAILED"), 1) << lines(states);
  EXPECT_EQ(std::count(states.begin(), states.end(), "COMPLETED"), 3) << lines(states);
  EXPECT_EQ(cluster.job_field(after, "Reason"),
            std::vector<std::string>{"DependencyNeverSatisfied"});
  EXPECT_FALSE(file_exists(jobs + "/merged"));
}

}  // namespace
}  // namespace testkit

namespace testkit {
namespace {

// What zones.sbatch submits, with a stand-in sbatch that writes down its
// arguments: the array of parts and the merge of the right basename after
// it, whatever the zelmora options before the arguments.
TEST(ZonesScript, SubmitsTheArrayAndTheMergeOfTheBasename) {
  TempDir dir;
  write_file(dir.file("sbatch"),
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" >> " +
                 dir.file("calls") +
                 "\n"
                 "echo '---' >> " +
                 dir.file("calls") +
                 "\n"
                 "echo 41\n");
  chmod(dir.file("sbatch").c_str(), 0755);
  const std::string path = "PATH=" + dir.path() + ":/usr/bin:/bin";
  const std::string script = SCRIPTS_DIR "/slurm/zones.sbatch";
  struct Case {
    std::vector<std::string> args;  // after PARTS
    std::string basename;
    std::string merge_options = "";  // before --merge
  };
  const std::vector<Case> cases = {
      {{"land.tif", "nlcd", "$", "90", "7"}, "nlcd"},
      {{"--csv", "--threads", "4", "--zones", "z.gpkg", "--zone-field", "NAME", "land.tif",
        "by county", "30", "90", "7"},
       "by county"},
      {{"--threads=4", "--csv", "land.tif", "out"}, "out"},
      {{"--", "--odd.tif", "base"}, "base"},
      // Options among the arguments, as zelmora takes them; those of the
      // reports go to the merge as well.
      {{"land.tif", "--quiet", "--tiles", "64", "b", "--overwrite", "30"},
       "b",
       "--quiet --overwrite "},
      {{"-h", "--version", "land.tif", "c"}, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.basename);
    std::remove(dir.file("calls").c_str());
    std::vector<std::string> call = {path, "ZELMORA=/opt/zelmora", "bash", script, "3"};
    call.insert(call.end(), c.args.begin(), c.args.end());
    const RunResult r = run("/usr/bin/env", call, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "parts: job 41 (array of 3), merge: job 41\n");
    std::vector<std::string> array = {"--parsable", "--array=0-2", script, "3"};
    array.insert(array.end(), c.args.begin(), c.args.end());
    std::string quoted = c.basename == "by county" ? "by\\ county" : c.basename;
    const std::vector<std::string> merge = {
        "--parsable",
        "--job-name=zelmora-merge",
        "--output=zelmora-merge-%j.out",
        "--dependency=afterok:41",
        "--wrap",
        "/opt/zelmora " + c.merge_options + "--merge " + quoted + " "};
    EXPECT_EQ(read_file(dir.file("calls")), lines(array) + "---\n" + lines(merge) + "---\n");
  }
  // No parts, or no basename: the usage, status 2, nothing submitted.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{},
                                              {"0", "land.tif", "out"},
                                              {"x", "land.tif", "out"},
                                              {"04", "land.tif", "out"},
                                              {"2", "land.tif"},
                                              {"2", "--threads", "4", "land.tif"}}) {
    std::remove(dir.file("calls").c_str());
    std::vector<std::string> call = {path, "bash", script};
    call.insert(call.end(), bad.begin(), bad.end());
    const RunResult r = run("/usr/bin/env", call, dir.path());
    EXPECT_EQ(r.status, 2) << lines(bad);
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << lines(bad);
    EXPECT_FALSE(file_exists(dir.file("calls"))) << lines(bad);
  }
  // The part of each task and the merge are the script's own.
  for (const char* own : {"--part", "--merge"}) {
    std::remove(dir.file("calls").c_str());
    const RunResult r =
        run("/usr/bin/env", {path, "bash", script, "2", own, "x", "land.tif", "out"}, dir.path());
    EXPECT_EQ(r.status, 2) << own;
    EXPECT_NE(r.err.find(std::string(own) + " is the script's to give"), std::string::npos)
        << r.err;
    EXPECT_FALSE(file_exists(dir.file("calls"))) << own;
  }
}

}  // namespace
}  // namespace testkit
