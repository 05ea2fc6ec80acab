// zelmora --merge BASENAME through the program: the parts' texts joined into
// the reports as one run over every zone writes them (a new report with its
// header, an existing one appended to, a replaced one with --overwrite), and
// a merge that fails leaves every report as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/zones/part_files.h"

namespace zelmora::zones {
namespace {

using testkit::file_exists;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

const std::string kBanner =
    "\n\n\t\t            ZELMORA 2.0\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION INDICES \n\n";

// A run of four zones in two parts (zones 0 and 3 in part 1, 1 and 2 in
// part 2), whose zone 2 wrote nothing (an empty zone). Each part's lead of
// ".full" names its part: the merge takes part 1's.
PartContents part_of(int number, const std::vector<std::size_t>& zones) {
  PartContents c;
  c.fingerprint = "fp";
  c.part = Part{number, 2};
  c.zone_count = 4;
  c.reports = {{".land", "LAND HEADER\n", ""},
               {".land.csv", "LID,ZONE\n", ""},
               {".full", "", "run block " + std::to_string(number) + "\n"}};
  for (const std::size_t z : zones) {
    // (GCC 12 warns wrongly of "z" + std::to_string(z).)
    const std::string id = std::string("z").append(std::to_string(z));
    PartZone pz{z, id, {id + " row\n", "b," + id + "\n", id + " long form\n"}};
    if (z == 2) pz.texts = {"", "", ""};
    c.zones.push_back(pz);
  }
  return c;
}

void write_parts(const TempDir& dir) {
  write_part(dir.file("b.part-1-of-2"), part_of(1, {0, 3}));
  write_part(dir.file("b.part-2-of-2"), part_of(2, {1, 2}));
}

testkit::RunResult merge(const TempDir& dir, std::vector<std::string> options = {}) {
  options.insert(options.end(), {"--merge", "b"});
  return testkit::run(ZELMORA_BIN, options, dir.path());
}

std::string listing(const TempDir& dir) { return testkit::run("/bin/ls", {"-A", dir.path()}).out; }

TEST(MergeRun, NewReportsTakeHeaderLeadAndZonesInOrder) {
  TempDir dir;
  write_parts(dir);
  const testkit::RunResult r = merge(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "\nMerged the parts of b: 4 zones\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("b.land")), "LAND HEADER\nz0 row\nz1 row\nz3 row\n");
  EXPECT_EQ(read_file(dir.file("b.land.csv")), "LID,ZONE\nb,z0\nb,z1\nb,z3\n");
  EXPECT_EQ(read_file(dir.file("b.full")),
            "run block 1\nz0 long form\nz1 long form\nz3 long form\n");
  // The parts stay; nothing else is left beside the reports.
  EXPECT_EQ(listing(dir), "b.full\nb.land\nb.land.csv\nb.part-1-of-2\nb.part-2-of-2\n");
}

// Existing reports keep their rows and header and take the merge's after
// them, as one run's appending does; with --overwrite they are replaced, and
// a report of the basename the parts do not write goes.
TEST(MergeRun, ExistingReportsAreAppendedToOrReplaced) {
  TempDir dir;
  write_parts(dir);
  write_file(dir.file("b.land"), "LAND HEADER\nold row\n");
  write_file(dir.file("b.full"), "old block\n");
  const testkit::RunResult r = merge(dir, {"--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zelmora: appending to b.land (1 row)\nzelmora: appending to b.full\n");
  EXPECT_EQ(read_file(dir.file("b.land")), "LAND HEADER\nold row\nz0 row\nz1 row\nz3 row\n");
  EXPECT_EQ(read_file(dir.file("b.full")),
            "old block\nrun block 1\nz0 long form\nz1 long form\nz3 long form\n");
  EXPECT_EQ(read_file(dir.file("b.land.csv")), "LID,ZONE\nb,z0\nb,z1\nb,z3\n");

  write_file(dir.file("b.class"), "another run's class rows\n");
  const testkit::RunResult replaced = merge(dir, {"--overwrite"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(read_file(dir.file("b.land")), "LAND HEADER\nz0 row\nz1 row\nz3 row\n");
  EXPECT_EQ(read_file(dir.file("b.full")),
            "run block 1\nz0 long form\nz1 long form\nz3 long form\n");
  EXPECT_FALSE(file_exists(dir.file("b.class")));
}

// A merge holds one zone's texts at a time, not the run's: eight zones of
// 16 MiB each merge in far less memory than their 128 MiB. (Not under
// AddressSanitizer, whose shadow memory takes no cap on the address space.)
TEST(MergeRun, MemoryIsOneZonesTexts) {
  TempDir dir;
  const std::string rows(std::size_t{16} << 20, 'x');
  for (int n = 1; n <= 2; ++n) {
    PartContents c = part_of(n, {});
    c.zone_count = 8;
    for (std::size_t z = static_cast<std::size_t>(n) - 1; z < 8; z += 2)
      c.zones.push_back(PartZone{z, "z", {rows, "", ""}});
    write_part(dir.file("b.part-" + std::to_string(n) + "-of-2"), c);
  }
  // In an address space of 64 MiB: half the texts' size.
  const testkit::RunResult r = testkit::run(
      "/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\" --merge b", ZELMORA_BIN}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("b.land").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(std::string("LAND HEADER\n").size() + 8 * rows.size()));
}

// A merge that fails says why on both streams, ends with status 255 and
// leaves the folder as it was.
TEST(MergeRun, AFailedMergeLeavesTheReportsAsTheyWere) {
  struct Case {
    const char* what;
    void (*change)(const TempDir&);
    std::string message;  // after "ERROR! "
    std::string reason;   // after the line on standard error
  };
  const std::vector<Case> cases = {
      {"a part missing", [](const TempDir& d) { ::unlink(d.file("b.part-2-of-2").c_str()); },
       "Missing part file: b.part-2-of-2", ""},
      {"a part of another run",
       [](const TempDir& d) {
         PartContents c = part_of(2, {1, 2});
         c.fingerprint = "other";
         write_part(d.file("b.part-2-of-2"), c);
       },
       "b.part-2-of-2 is a part of another run than b.part-1-of-2", ""},
      // The first report takes its rows before the last fails to open.
      {"a report that can not be opened",
       [](const TempDir& d) { ::mkdir(d.file("b.full").c_str(), 0755); },
       "ERROR opening file: b.full", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_parts(dir);
    write_file(dir.file("b.land"), "LAND HEADER\nold row\n");
    c.change(dir);
    const std::string before = listing(dir);
    const testkit::RunResult r = merge(dir);
    EXPECT_EQ(r.status, 255);
    const std::string line = c.message.starts_with("ERROR") ? c.message : "ERROR! " + c.message;
    EXPECT_EQ(r.out, kBanner + "\n" + line + "\n");
    // After the notes on the reports it had opened.
    EXPECT_TRUE(testkit::ends_with(
        r.err, "zelmora: " + line + (c.reason.empty() ? "" : ": " + c.reason) + "\n"))
        << r.err;
    EXPECT_EQ(read_file(dir.file("b.land")), "LAND HEADER\nold row\n");
    EXPECT_EQ(listing(dir), before);
  }
}

}  // namespace
}  // namespace zelmora::zones
