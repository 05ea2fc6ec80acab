#include "standmap/standmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace standmap {
namespace {

using testkit::TempDir;

struct Program {
  const char* name;
  const char* path;
  std::string (*raw)(const testkit::TextGrid&);
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
const Program standmap16{"standmap16", STANDMAP16_BIN, testkit::raw16};
const Program standmap32{"standmap32", STANDMAP32_BIN, testkit::raw32};

std::string stream(const std::string& rows_cols_max_bg) {
  return "base.raw land.raw stands.txt " + rows_cols_max_bg + "\n";
}

std::string echo(const char* rows, const char* cols, const char* max, const char* in_bg,
                 const char* ex_bg) {
  return std::string("---------------\n") +
         "Basedata file:  base.raw\n"
         "Landscape file: land.raw\n"
         "Number of rows: " +
         rows + "\nNumber of cols: " + cols + "\nMaximum expected stand ID: " + max +
         "\nPixel value for internal background: " + in_bg +
         "\nPixel value for external background: " + ex_bg + "\n";
}

std::string counts(long total, long exceeding, long no_stand, long zero) {
  return "---------------\nTotal number of pixels in image: " + std::to_string(total) +
         "\nNumber of pixels exceeding stand ID range: " + std::to_string(exceeding) +
         "\nNumber of pixels with no stand in data file: " + std::to_string(no_stand) +
         "\nNumber of pixels with stand ID value of 0: " + std::to_string(zero) + "\nFINISHED";
}

// A run in a fresh folder with base.raw, stands.txt and the stream given.
struct StandRun {
  TempDir dir;
  testkit::RunResult result;
  StandRun(const Program& prog, const std::string& base, const std::string& stands,
           const std::string& params) {
    testkit::write_file(dir.file("base.raw"), base);
    testkit::write_file(dir.file("stands.txt"), stands);
    result = testkit::run(prog.path, {}, dir.path(), params);
  }
  std::string landscape() const { return testkit::read_file(dir.file("land.raw")); }
};

class BothWidths : public ::testing::TestWithParam<Program> {};
INSTANTIATE_TEST_SUITE_P(Standmap, BothWidths, ::testing::Values(standmap16, standmap32),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BothWidths, MapsEachPixelInTheDecisionOrder) {
  // Stand 9 is the maximum and is looked up; stand 3 has class -1 and so counts
  // as having no stand; stand 5 is not named; 10 exceeds the maximum; the pair
  // for 4 is replaced by a later one; the pair for 0 is never used.
  const std::string stands = "1 11\n4 40\n3 -1\n9 99 4 44\n0 7\n";
  auto grid = testkit::parse_grid("1 9 3\n5 10 0\n4 0 1");
  StandRun r(GetParam(), GetParam().raw(grid), stands, stream("3 3 9 -5 -9"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("3", "3", "9", "-5", "-9") + counts(9, 1, 2, 2));
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("11 99 -5\n-5 -5 -9\n44 -9 11")));
}

TEST_P(BothWidths, ShortBasedataLeavesMissingPixelsAtIdentifierZero) {
  StandRun r(GetParam(), GetParam().raw(testkit::parse_grid("1 2")), "1 5\n2 6\n",
             stream("2 2 5 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("2", "2", "5", "99", "-99") + counts(4, 0, 0, 2));
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("5 6 -99 -99")));
}

TEST_P(BothWidths, EmptyStandFileLeavesEveryStandWithoutClass) {
  StandRun r(GetParam(), GetParam().raw(testkit::parse_grid("1 0 2 7")), "",
             stream("1 4 5 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("1", "4", "5", "99", "-99") + counts(4, 1, 2, 1));
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("99 -99 99 99")));
}

TEST_P(BothWidths, ZeroRowsWriteAnEmptyLandscape) {
  StandRun r(GetParam(), "", "", stream("0 5 3 1 2"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("0", "5", "3", "1", "2") + counts(0, 0, 0, 0));
  EXPECT_EQ(r.landscape(), "");
}

TEST(Standmap32, NegativeIdentifiersExceedTheRange) {
  StandRun r(standmap32, testkit::raw32(testkit::parse_grid("-1 1 -2147483648")), "1 3",
             stream("1 3 100 8 9"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("1", "3", "100", "8", "9") + counts(3, 2, 0, 0));
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("8 3 8")));
}

TEST(Standmap16, ReadsIdentifiersAsUnsigned) {
  const std::string base = testkit::raw16(testkit::parse_grid("65535 1"));
  {
    StandRun r(standmap16, base, "65535 7\n1 2", stream("1 2 65535 8 9"));
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out, echo("1", "2", "65535", "8", "9") + counts(2, 0, 0, 0));
    EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("7 2")));
  }
  {
    StandRun r(standmap16, base, "1 2", stream("1 2 65534 8 9"));
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out, echo("1", "2", "65534", "8", "9") + counts(2, 1, 0, 0));
    EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("8 2")));
  }
}

// Failures print nothing beyond the echo block (printed once the stream is
// read) and write no landscape.
TEST_P(BothWidths, FailuresEndSilentlyWithTheirStatus) {
  struct Case {
    const char* what;
    std::string stands;
    std::string params;
    int status;
    bool echoed;
  } cases[] = {
      {"stream ends early", "", "base.raw land.raw stands.txt 2 2 5 99", 1, false},
      {"word where a number belongs", "", "base.raw land.raw stands.txt 2 x 5 99 -99", 1, false},
      {"maximum below 0", "", stream("2 2 -1 99 -99"), 2, true},
      {"negative rows", "", stream("-2 -2 5 99 -99"), 2, true},
      {"pixel count overflows", "", stream("65536 65536 5 99 -99"), 2, true},
      {"rows beyond 32 bits", "", stream("4294967297 1 5 99 -99"), 2, true},
      {"missing stand file", "", "base.raw land.raw none.txt 2 2 5 99 -99", 11, true},
      {"identifier above the maximum", "1 1\n6 2\n", stream("2 2 5 99 -99"), 12, true},
      {"negative identifier", "1 1\n-3 2\n", stream("2 2 5 99 -99"), 12, true},
      {"word for a class", "1 1\n2 x\n", stream("2 2 5 99 -99"), 13, true},
      {"word for an identifier", "1 1 stand 2\n", stream("2 2 5 99 -99"), 13, true},
      {"sign without digits", "1 1 - 2\n", stream("2 2 5 99 -99"), 13, true},
      {"missing basedata file", "", "none.raw land.raw stands.txt 2 2 5 99 -99", 20, true},
      {"landscape on a full disk", "", "base.raw /dev/full stands.txt 2 2 5 99 -99", 40, true},
      {"landscape in a missing folder", "", "base.raw no/land.raw stands.txt 2 2 5 99 -99", 40,
       true},
  };
  for (const auto& c : cases) {
    StandRun r(GetParam(), GetParam().raw(testkit::parse_grid("1 2\n0 3")), c.stands, c.params);
    EXPECT_EQ(r.result.status, c.status) << c.what;
    if (c.echoed) {
      EXPECT_EQ(r.result.out.rfind("---------------\nBasedata file:  ", 0), 0u) << c.what;
      EXPECT_EQ(r.result.out.find("FINISHED"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(r.result.out, "") << c.what;
    }
    EXPECT_FALSE(testkit::file_exists(r.dir.file("land.raw"))) << c.what;
  }
}

TEST_P(BothWidths, LoneTrailingIdentifierIsAnIncompletePair) {
  StandRun r(GetParam(), GetParam().raw(testkit::parse_grid("1 2")), "1 4\n2",
             stream("1 2 5 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("4 99")));
}

// Memory failures, provoked by a limit on the process's address space. The
// rasters are held whole only when the basedata file is also the landscape
// file; otherwise they pass in small blocks.
TEST_P(BothWidths, MemoryFailuresHaveTheirStatus) {
  struct Case {
    const char* what;
    const char* params;
    int status;
  } cases[] = {
      {"stand table", "base.raw land.raw stands.txt 1 1 2000000000 1 2", 10},
      {"input buffer", "base.raw base.raw stands.txt 40000 40000 5 1 2", 21},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testkit::write_file(dir.file("base.raw"), "");
    testkit::write_file(dir.file("stands.txt"), "");
    auto r = testkit::run("/bin/sh", {"-c", "ulimit -v 400000; exec \"$0\"", GetParam().path},
                          dir.path(), std::string(c.params) + "\n");
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}

TEST(Standmap16, OutputBufferFailureHasItsStatus) {
  // 100 million pixels: the 200 MB input fits under the limit, input and
  // output together do not.
  TempDir dir;
  testkit::write_file(dir.file("base.raw"), "");
  testkit::write_file(dir.file("stands.txt"), "");
  auto r = testkit::run("/bin/sh", {"-c", "ulimit -v 350000; exec \"$0\"", STANDMAP16_BIN},
                        dir.path(), "base.raw base.raw stands.txt 10000 10000 5 1 2\n");
  EXPECT_EQ(r.status, 30);
}

TEST_P(BothWidths, LandscapeMayReplaceTheBasedataFile) {
  TempDir dir;
  testkit::write_file(dir.file("base.raw"), GetParam().raw(testkit::parse_grid("1 2 0 7")));
  testkit::write_file(dir.file("stands.txt"), "1 10 2 20");
  auto r =
      testkit::run(GetParam().path, {}, dir.path(), "base.raw ./base.raw stands.txt 2 2 5 99 -99");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::read_file(dir.file("base.raw")),
            testkit::raw16(testkit::parse_grid("10 20 -99 99")));
}

// The decision of each pixel written out literally, one test after another.
template <typename Id>
std::int16_t literal_class(std::int64_t v, const StandTable& table, std::int16_t in_bg,
                           std::int16_t ex_bg, Counts& c) {
  const auto max = static_cast<std::int64_t>(table.size()) - 1;
  bool exceeds = v > max || (std::is_signed_v<Id> && v < 0);
  if (exceeds) {
    ++c.exceeding;
    return in_bg;
  }
  if (v == 0) {
    ++c.zero_id;
    return ex_bg;
  }
  if (table[static_cast<std::size_t>(v)] == -1) {
    ++c.no_stand;
    return in_bg;
  }
  return table[static_cast<std::size_t>(v)];
}

template <typename Id>
void compare_with_literal(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t max = 50;
  StandTable table(max + 1, -1);
  for (std::size_t i = 0; i <= max; ++i)
    if (rng() % 3) table[i] = static_cast<std::int16_t>(static_cast<int>(rng() % 200) - 100);
  const std::size_t n = 5000;
  std::vector<std::uint8_t> bytes(n * sizeof(Id));
  std::vector<std::int64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) {
    Id v = rng() % 4 == 0 ? static_cast<Id>(rng()) : static_cast<Id>(rng() % (max + 5));
    std::memcpy(&bytes[i * sizeof(Id)], &v, sizeof v);
    ids[i] = v;
  }
  std::vector<std::int16_t> out(n);
  Counts fast = map_pixels<Id>(bytes.data(), n, table, 77, -77, out.data());
  Counts slow;
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_EQ(out[i], literal_class<Id>(ids[i], table, 77, -77, slow)) << i;
  EXPECT_EQ(fast.exceeding, slow.exceeding);
  EXPECT_EQ(fast.no_stand, slow.no_stand);
  EXPECT_EQ(fast.zero_id, slow.zero_id);
}

TEST(MapPixels, AgreesWithTheLiteralDecisionOnRandomRasters) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    compare_with_literal<std::uint16_t>(seed);
    compare_with_literal<std::int32_t>(seed);
  }
}

// The program over a random raster of more than one block whose file ends
// part-way through an identifier, against the literal decision.
template <typename Id>
void program_agrees_with_literal(const Program& prog) {
  std::mt19937 rng(7);
  const long rows = 1100, cols = 1000, max = 300;
  const std::size_t n = rows * cols;
  std::string stands;
  StandTable table(max + 1, -1);
  for (long id = 0; id <= max + 20; ++id) {
    if (rng() % 4 == 0) continue;
    const int cls = static_cast<int>(rng() % 50) - 2;
    if (id <= max) {
      stands += std::to_string(id) + " " + std::to_string(cls) + "\n";
      table[id] = static_cast<std::int16_t>(cls);
    }
  }
  std::string base(n * sizeof(Id), '\0');
  for (std::size_t i = 0; i < n; ++i) {
    Id v = rng() % 50 == 0 ? static_cast<Id>(rng()) : static_cast<Id>(rng() % (max + 10));
    std::memcpy(&base[i * sizeof(Id)], &v, sizeof v);
  }
  base.resize(base.size() - 9 * 1000 - 1);  // the file ends inside an identifier
  std::string padded = base;
  padded.resize(n * sizeof(Id), '\0');
  std::string expected;
  Counts c;
  for (std::size_t i = 0; i < n; ++i) {
    Id v;
    std::memcpy(&v, &padded[i * sizeof(Id)], sizeof v);
    const std::int16_t cls = literal_class<Id>(v, table, 99, -99, c);
    expected.append(reinterpret_cast<const char*>(&cls), sizeof cls);
  }
  StandRun r(prog, base, stands, stream("1100 1000 300 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("1100", "1000", "300", "99", "-99") +
                              counts(static_cast<long>(n), c.exceeding, c.no_stand, c.zero_id));
  EXPECT_TRUE(r.landscape() == expected);
}

TEST(Standmap16, AgreesWithTheLiteralDecisionOverManyBlocks) {
  program_agrees_with_literal<std::uint16_t>(standmap16);
}
TEST(Standmap32, AgreesWithTheLiteralDecisionOverManyBlocks) {
  program_agrees_with_literal<std::int32_t>(standmap32);
}

TEST(StandPairs, ClassKeepsTheLow16Bits) {
  StandTable table(3, -1);
  read_stand_pairs(" 1\t65537\n2 -32769 ", table);
  EXPECT_EQ(table, (StandTable{-1, 1, 32767}));
}

}  // namespace
}  // namespace standmap
