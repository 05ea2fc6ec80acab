/*
 * Drives the two built programs as child processes and calls the mapping library directly. In the
 * process tests, files and a parameter stream go into a temporary folder, the program runs there,
 * and its exit status, output text and landscape bytes are compared with expected values. Small
 * grids are worked out by hand; random rasters are checked against literal_class, a plain rewrite
 * of the pixel decision that also keeps its own counts. The build must supply both binary paths as
 * macros, and the terminal and resource-limit tests need a POSIX system with /bin/sh and
 * /dev/full.
 */
#include "standmap/standmap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace standmap {
namespace {

using testkit::TempDir;

// One program under test. raw encodes a grid at the width of that program's identifiers; the
// expected landscape is encoded with raw16 for both programs, because classes are 16-bit either
// way.
struct Program {
  const char* name;
  const char* path;
  std::string (*raw)(const testkit::TextGrid&);
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Program.
// Failure messages then show the program's name instead of the bytes of the struct.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
const Program standmap16{"standmap16", STANDMAP16_BIN, testkit::raw16};
const Program standmap32{"standmap32", STANDMAP32_BIN, testkit::raw32};

// The three file names are fixed to those StandRun writes and reads back; the argument supplies
// the last five fields: rows, columns, maximum and the two backgrounds.
std::string stream(const std::string& rows_cols_max_bg) {
  return "base.raw land.raw stands.txt " + rows_cols_max_bg + "\n";
}

// Numbers are passed as text because the whole output is compared character by character, so a
// change of wording or spacing in the program must be repeated here.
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

// The expected output ends right after FINISHED, with no newline, since the comparison is exact.
std::string counts(long total, long exceeding, long no_stand, long zero) {
  return "---------------\nTotal number of pixels in image: " + std::to_string(total) +
         "\nNumber of pixels exceeding stand ID range: " + std::to_string(exceeding) +
         "\nNumber of pixels with no stand in data file: " + std::to_string(no_stand) +
         "\nNumber of pixels with stand ID value of 0: " + std::to_string(zero) + "\nFINISHED";
}

// A run in a fresh folder with base.raw, stands.txt and the stream given.
struct StandRun {
  // The folder is a member so that landscape() can still read land.raw after the constructor has
  // returned.
  TempDir dir;
  testkit::RunResult result;
  StandRun(const Program& prog, const std::string& base, const std::string& stands,
           const std::string& params) {
    // Both inputs must be on disk before the run starts, which is why result is assigned in the
    // body and not in an initializer list.
    testkit::write_file(dir.file("base.raw"), base);
    testkit::write_file(dir.file("stands.txt"), stands);
    result = testkit::run(prog.path, {}, dir.path(), params);
  }
  std::string landscape() const { return testkit::read_file(dir.file("land.raw")); }
};

// Carries no state of its own; a TEST_P on it runs once for each program, and GetParam() tells
// which one.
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
  // Of the nine pixels, 10 exceeds the maximum of 9, stands 3 and 5 have no class, and two pixels
  // are 0, giving 1, 2 and 2. The other four are mapped and appear in the total only.
  EXPECT_EQ(r.result.out, echo("3", "3", "9", "-5", "-9") + counts(9, 1, 2, 2));
  // An exceeding identifier and one without a class both become the internal background -5, so
  // only the counts tell them apart; identifier 0 becomes the external background -9.
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("11 99 -5\n-5 -5 -9\n44 -9 11")));
}

// With maximum 5 and no pairs, 1 and 2 have no stand, 0 is the external background and 7 exceeds
// the range. The range is therefore set by the maximum in the stream, not by the stands named.
TEST_P(BothWidths, EmptyStandFileLeavesEveryStandWithoutClass) {
  StandRun r(GetParam(), GetParam().raw(testkit::parse_grid("1 0 2 7")), "",
             stream("1 4 5 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("1", "4", "5", "99", "-99") + counts(4, 1, 2, 1));
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("99 -99 99 99")));
}

// A zero dimension is a valid size: 0 x 5 needs no identifiers, so an empty basedata file is long
// enough and the run still finishes with all counts at 0.
TEST_P(BothWidths, ZeroRowsWriteAnEmptyLandscape) {
  StandRun r(GetParam(), "", "", stream("0 5 3 1 2"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("0", "5", "3", "1", "2") + counts(0, 0, 0, 0));
  EXPECT_EQ(r.landscape(), "");
}

// Covers -1 and the lowest 32-bit value. Both must count as exceeding, not as having no stand, and
// must be caught before they can serve as a table index.
TEST(Standmap32, NegativeIdentifiersExceedTheRange) {
  StandRun r(standmap32, testkit::raw32(testkit::parse_grid("-1 1 -2147483648")), "1 3",
             stream("1 3 100 8 9"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("1", "3", "100", "8", "9") + counts(3, 2, 0, 0));
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("8 3 8")));
}

// The bytes of 65535 would read as -1 in a signed 16-bit type. With maximum 65535 the pixel is in
// range and gets its class 7; with 65534 it exceeds by one and gets the internal background 8.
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

// Every failure prints one line on standard error, naming the file or value;
// standard output holds no more than the echo block (printed once the stream
// is read), and an earlier landscape file is left as it was.
TEST_P(BothWidths, FailuresSayWhatFailedAndLeaveTheLandscapeAlone) {
  const std::string p = GetParam().name;
  // Encoding a single cell gives the bytes per identifier, 2 or 4. The message for a short
  // basedata file needs it: 2 x 3 identifiers are 12 or 24 bytes.
  const auto width = std::to_string(GetParam().raw(testkit::parse_grid("0")).size());
  // One failing run. echoed is false where the stream itself cannot be read, since the echo is
  // printed only after all eight fields are in. err is the message without the program name in
  // front and the newline behind, which the loop adds.
  struct Case {
    const char* what;
    std::string stands;
    std::string params;
    int status;
    bool echoed;
    std::string err;
  } cases[] = {
      {"stream ends early", "", "base.raw land.raw stands.txt 2 2 5 99", 1, false,
       "parameter stream: field 8 (external background value) missing or not a number"},
      {"word where a number belongs", "", "base.raw land.raw stands.txt 2 x 5 99 -99", 1, false,
       "parameter stream: field 5 (columns) missing or not a number"},
      {"maximum below 0", "", stream("2 2 -1 99 -99"), 2, true,
       "invalid size 2 x 2 or maximum stand ID -1: the maximum must lie in 0 .. 2147483647, rows "
       "and columns must not be below 0 and their product at most 2147483647"},
      {"pixel count overflows", "", stream("65536 65536 5 99 -99"), 2, true,
       "invalid size 65536 x 65536 or maximum stand ID 5: the maximum must lie in 0 .. "
       "2147483647, rows and columns must not be below 0 and their product at most 2147483647"},
      {"missing stand file", "", "base.raw land.raw none.txt 2 2 5 99 -99", 11, true,
       "none.txt: cannot open the stand data file: No such file or directory"},
      {"stand file is a folder", "", "base.raw land.raw dir 2 2 5 99 -99", 14, true,
       "dir: cannot read the stand data file: Is a directory"},
      {"identifier above the maximum", "1 1\n6 2\n", stream("2 2 5 99 -99"), 12, true,
       "stands.txt: pair 2: stand ID 6 outside 0 .. 5"},
      {"negative identifier", "1 1\n-3 2\n", stream("2 2 5 99 -99"), 12, true,
       "stands.txt: pair 2: stand ID -3 outside 0 .. 5"},
      {"word for a class", "1 1\n2 x\n", stream("2 2 5 99 -99"), 13, true,
       "stands.txt: pair 2 is not two numbers (stand ID and class)"},
      {"sign without digits", "1 1 - 2\n", stream("2 2 5 99 -99"), 13, true,
       "stands.txt: pair 2 is not two numbers (stand ID and class)"},
      {"missing basedata file", "", "none.raw land.raw stands.txt 2 2 5 99 -99", 20, true,
       "none.raw: cannot open the basedata file: No such file or directory"},
      {"basedata is a folder", "", "dir land.raw stands.txt 2 2 5 99 -99", 22, true,
       "dir: cannot read the basedata file: Is a directory"},
      {"basedata shorter than its size", "", stream("2 3 5 99 -99"), 23, true,
       "base.raw: shorter than " + std::to_string(6 * std::stoi(width)) + " bytes (2 x 3 " +
           "identifiers of " + width + " bytes)"},
      {"landscape is the basedata", "", "base.raw ./base.raw stands.txt 2 2 5 99 -99", 41, true,
       "./base.raw: the landscape file is the input file base.raw; refused before it is "
       "overwritten"},
      {"landscape is a link to the basedata", "", "base.raw link.raw stands.txt 2 2 5 99 -99", 41,
       true,
       "link.raw: the landscape file is the input file base.raw; refused before it is "
       "overwritten"},
      {"landscape is the stand file", "", "base.raw stands.txt stands.txt 2 2 5 99 -99", 41, true,
       "stands.txt: the landscape file is the input file stands.txt; refused before it is "
       "overwritten"},
      {"landscape on a full disk", "", "base.raw /dev/full stands.txt 2 2 5 99 -99", 40, true,
       "/dev/full: cannot write the landscape file: No space left on device"},
      {"landscape in a missing folder", "", "base.raw no/land.raw stands.txt 2 2 5 99 -99", 40,
       true, "no/land.raw: cannot create the landscape file: No such file or directory"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so files changed by one run cannot influence the next.
    TempDir dir;
    // Four identifiers: enough for the 2 x 2 cases, two too few for the 2 x 3 case.
    const std::string base = GetParam().raw(testkit::parse_grid("1 2\n0 3"));
    testkit::write_file(dir.file("base.raw"), base);
    testkit::write_file(dir.file("stands.txt"), c.stands);
    // Known content that shows whether a failed run created, truncated or wrote the landscape
    // file.
    testkit::write_file(dir.file("land.raw"), "earlier");
    // A hard link gives the same file a second, unrelated name, so comparing paths is not enough
    // to recognise it; the program has to compare the files themselves.
    ASSERT_EQ(link(dir.file("base.raw").c_str(), dir.file("link.raw").c_str()), 0);
    // Opening a folder for reading can succeed and only the read then fails, which is how the
    // cases naming dir reach the statuses for unread files rather than unopened ones.
    ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0755), 0);
    auto r = testkit::run(GetParam().path, {}, dir.path(), c.params + "\n");
    EXPECT_EQ(r.status, c.status) << c.what;
    // Exact equality also proves that nothing else, such as the hint for terminals, was written to
    // standard error.
    EXPECT_EQ(r.err, p + ": " + c.err + "\n") << c.what;
    if (c.echoed) {
      // rfind with start position 0 is a test for a prefix: it can match only at the very
      // beginning.
      EXPECT_EQ(r.out.rfind("---------------\nBasedata file:  ", 0), 0u) << c.what;
      EXPECT_EQ(r.out.find("FINISHED"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(r.out, "") << c.what;
    }
    // Checked for all cases, along with both inputs below, because some cases name an input as the
    // landscape and would destroy it if the refusal came after the file was opened for writing.
    EXPECT_EQ(testkit::read_file(dir.file("land.raw")), "earlier") << c.what;
    EXPECT_EQ(testkit::read_file(dir.file("base.raw")), base) << c.what;
    EXPECT_EQ(testkit::read_file(dir.file("stands.txt")), c.stands) << c.what;
  }
}

// The counts on a full standard output are lost: the run fails although the
// landscape is written.
TEST_P(BothWidths, FailedStandardOutputIsAFailure) {
  TempDir dir;
  testkit::write_file(dir.file("base.raw"), GetParam().raw(testkit::parse_grid("1 2")));
  testkit::write_file(dir.file("stands.txt"), "1 4\n2 5\n");
  // Writes to /dev/full fail with "no space left". The shell sets up the redirection, and exec
  // replaces it with the program, whose path arrives as $0, so the status and standard error seen
  // here are the program's own.
  auto r = testkit::run("/bin/sh", {"-c", "exec \"$0\" > /dev/full", GetParam().path}, dir.path(),
                        stream("1 2 5 99 -99"));
  EXPECT_EQ(r.status, 50);
  // Only the start of the message is compared, leaving the system's reason after it open.
  EXPECT_EQ(r.err.rfind(std::string(GetParam().name) + ": cannot write standard output", 0), 0u)
      << r.err;
  EXPECT_EQ(testkit::read_file(dir.file("land.raw")), testkit::raw16(testkit::parse_grid("4 5")));
}

// Runs the program with a terminal as standard input, typing the stream and
// an end of file; returns what it wrote on standard error.
std::string stderr_with_terminal_input(const std::string& program, const std::string& cwd,
                                       const std::string& typed) {
  // A pseudo-terminal makes standard input a terminal for the child. O_NOCTTY keeps it from
  // becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The other side cannot be opened until access is granted and unlocked. On failure the text
  // returned differs from the expected message, so the calling test fails and shows the reason.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    const int slave = open(ptsname(master), O_RDWR);
    const int null = open("/dev/null", O_WRONLY);
    // The child leaves through _exit so that it does not flush output buffers or run exit handlers
    // copied from the test process.
    if (slave < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(slave, 0);
    dup2(null, 1);
    dup2(err_pipe[1], 2);
    close(master);
    close(err_pipe[0]);
    // The cast ends the variable argument list with a true null pointer, which a bare null
    // constant need not be.
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must give up its copy of the write end; otherwise the read loop below would not see
  // an end of file and would hang after the child has gone.
  close(err_pipe[1]);
  // Character 4 is Ctrl-D, which a terminal turns into an end of file only at the start of a line,
  // hence the newline before it.
  const std::string keys = typed + "\n\x04";
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    return "not typed";
  std::string err;
  char buf[4096];
  // Reads until the child closes its end. Draining the pipe before waiting means the child cannot
  // block on a full pipe while the parent waits for it.
  for (ssize_t got; (got = read(err_pipe[0], buf, sizeof buf)) > 0;)
    err.append(buf, static_cast<std::size_t>(got));
  close(err_pipe[0]);
  waitpid(pid, nullptr, 0);
  // Closed only after the child has ended, since closing this side earlier would hang up the
  // terminal the child is reading from.
  close(master);
  return err;
}

TEST_P(BothWidths, TellsAPersonAtATerminalWhatItReads) {
  TempDir dir;
  testkit::write_file(dir.file("base.raw"), GetParam().raw(testkit::parse_grid("1 2")));
  testkit::write_file(dir.file("stands.txt"), "1 4\n2 5\n");
  EXPECT_EQ(stderr_with_terminal_input(GetParam().path, dir.path(), stream("1 2 5 99 -99")),
            std::string(GetParam().name) +
                ": reading from standard input: basedataFile landscapeFile standDataFile rows "
                "cols maxStandID internalBackground externalBackground\n");
  // Shows that the hint does not disturb the run: the typed fields were read and the stands
  // mapped. The helper has already waited for the child, so the file is complete.
  EXPECT_EQ(testkit::read_file(dir.file("land.raw")), testkit::raw16(testkit::parse_grid("4 5")));
}

// Usage goes to standard output with status 0. It names the same eight fields as the terminal
// hint, so a change to that list affects both tests.
TEST_P(BothWidths, HelpPrintsTheUsage) {
  auto r = testkit::run(GetParam().path, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string("\nUsage:  ") + GetParam().name +
                       " < parameterStream\n\n"
                       "   - the parameter stream on standard input, white-space separated:\n"
                       "      basedataFile landscapeFile standDataFile rows cols maxStandID "
                       "internalBackground externalBackground\n"
                       "   - the stand data file holds pairs of stand ID and class\n");
}

// The 2 at the end has no class, so the run succeeds with that stand unnamed and its pixel gets
// the internal background 99. A word in place of the class is a failure instead, with status 13.
TEST_P(BothWidths, LoneTrailingIdentifierIsAnIncompletePair) {
  StandRun r(GetParam(), GetParam().raw(testkit::parse_grid("1 2")), "1 4\n2",
             stream("1 2 5 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.landscape(), testkit::raw16(testkit::parse_grid("4 99")));
}

// The stand table follows the stand data file, not the maximum: a stream
// naming a maximum of 2,000,000,000 (once a table of 4 GB, failing under a
// limit on the address space with status 10) or a data file naming such a
// stand runs in a few megabytes, and a short basedata file fails as short.
// standmap16's table stops at 65535, the largest identifier it can read.
TEST_P(BothWidths, StandTableFollowsTheDataFileNotTheMaximum) {
  const bool wide = std::string(GetParam().name) == "standmap32";
  // The middle pixel of the last case: a stand the file names for standmap32, but for standmap16
  // the largest value a pixel can hold, which the file does not name. The expected rows are
  // therefore 3 4 1 and 3 1 1.
  const std::string far = wide ? "1999999999" : "65535";
  struct Case {
    const char* what;
    std::string base, stands, params;
    int status;
    std::string landscape;  // when the run succeeds
  } cases[] = {
      {"empty basedata", "", "", stream("1 1 2000000000 1 2"), 23, ""},
      {"one pixel of stand 0", GetParam().raw(testkit::parse_grid("0")), "",
       stream("1 1 2000000000 1 2"), 0, testkit::raw16(testkit::parse_grid("2"))},
      {"stands far apart", GetParam().raw(testkit::parse_grid("5 " + far + " 6")),
       "5 3\n1999999999 4\n2000000000 8\n", stream("1 3 2000000000 1 2"), 0,
       testkit::raw16(testkit::parse_grid(wide ? "3 4 1" : "3 1 1"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testkit::write_file(dir.file("base.raw"), c.base);
    testkit::write_file(dir.file("stands.txt"), c.stands);
    const auto start = std::chrono::steady_clock::now();
    // ulimit -v counts in units of 1024 bytes, so the program gets about 100 MB of address space.
    // A table of 16-bit classes for 2,000,000,000 stands would need 4 GB and could not be
    // allocated.
    auto r = testkit::run("/bin/sh", {"-c", "ulimit -v 100000; exec \"$0\"", GetParam().path},
                          dir.path(), c.params);
    // The time limit catches an implementation that stays small but still walks the whole
    // identifier range.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(testkit::read_file(dir.file("land.raw")), c.landscape);
    }
  }
}

// The lookup of a sparse table against the direct one, on random stands.
TEST(StandLookup, SparseAgreesWithDirect) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    // Maxima run from 2^21 to 2^30, each used in two rounds.
    const std::int64_t max = std::int64_t{1} << (21 + round % 10);
    std::vector<StandPair> pairs;
    std::vector<std::int64_t> named;
    for (int i = 0; i < 40; ++i) {
      // About a third of the identifiers fall in 0 .. 49, which makes repeated and neighbouring
      // stands likely; the rest spread over the whole range up to the maximum.
      const std::int64_t id = rng() % 3 == 0 ? static_cast<std::int64_t>(rng() % 50)
                                             : static_cast<std::int64_t>(rng()) % (max + 1);
      pairs.push_back({id, static_cast<std::int16_t>(static_cast<int>(rng() % 400) - 200)});
      named.push_back(id);
    }
    const StandLookup lookup(pairs, max);
    // A table with an entry for each identifier up to the maximum would have at least 2^21 + 1
    // entries, so this proves that the memory does not follow the maximum.
    ASSERT_LT(lookup.direct().size(), std::size_t{1} << 21);
    for (std::int64_t id : named) {
      // Scans all pairs in file order and keeps the last match, because a later pair for the same
      // stand replaces an earlier one.
      std::int16_t last = -1;
      for (const StandPair& p : pairs)
        if (p.id == id) last = p.cls;
      EXPECT_EQ(lookup.class_of(static_cast<std::uint64_t>(id)), last) << id;
      // An unnamed identifier just above a named one must not pick up the class of the next larger
      // stand. If id is the maximum itself, the query lies above the range and must give -1 too.
      if (std::find(named.begin(), named.end(), id + 1) == named.end()) {
        EXPECT_EQ(lookup.class_of(static_cast<std::uint64_t>(id) + 1), -1) << id + 1;
      }
    }
  }
}

// The decision of each pixel written out literally, one test after another.
template <typename Id>
std::int16_t literal_class(std::int64_t v, const StandTable& table, std::int16_t in_bg,
                           std::int16_t ex_bg, Counts& c) {
  // The table has an entry for 0 as well, so its last index is one less than its size.
  const auto max = static_cast<std::int64_t>(table.size()) - 1;
  // v arrives widened to 64 bits, so negative identifiers keep their sign. This test must come
  // first: it keeps the table index below within bounds.
  bool exceeds = v > max || (std::is_signed_v<Id> && v < 0);
  if (exceeds) {
    ++c.exceeding;
    return in_bg;
  }
  // Tested before the table is consulted, so a class stored for stand 0 has no effect.
  if (v == 0) {
    ++c.zero_id;
    return ex_bg;
  }
  // A class of -1 given in the data file cannot be told from a stand that was not named; both
  // count as no stand.
  if (table[static_cast<std::size_t>(v)] == -1) {
    ++c.no_stand;
    return in_bg;
  }
  return table[static_cast<std::size_t>(v)];
}

// Maps one random raster with map_pixels and compares each pixel and the three counts with
// literal_class. The table holds classes from -100 to 99, with about a third of the stands left at
// -1.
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
    // A quarter of the identifiers are drawn over the full range of the type, negatives included
    // for the signed one. The rest lie in 0 .. 54, so 51 to 54 test values just above the maximum
    // of 50.
    Id v = rng() % 4 == 0 ? static_cast<Id>(rng()) : static_cast<Id>(rng() % (max + 5));
    std::memcpy(&bytes[i * sizeof(Id)], &v, sizeof v);
    ids[i] = v;
  }
  std::vector<std::int16_t> out(n);
  // The backgrounds 77 and -77 can also occur as classes, so equal pixels alone would not prove
  // the right branch was taken; the counts compared at the end do.
  Counts fast = map_pixels<Id>(bytes.data(), n, table, 77, -77, out.data());
  Counts slow;
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_EQ(out[i], literal_class<Id>(ids[i], table, 77, -77, slow)) << i;
  EXPECT_EQ(fast.exceeding, slow.exceeding);
  EXPECT_EQ(fast.no_stand, slow.no_stand);
  EXPECT_EQ(fast.zero_id, slow.zero_id);
}

TEST(MapPixels, AgreesWithTheLiteralDecisionOnRandomRasters) {
  // Fixed seeds make a failure repeatable. A failed assertion leaves only the current call, so the
  // remaining seeds and widths still run.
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
  // 1,100,000 pixels, which make 2,200,000 or 4,400,000 bytes of basedata depending on the width.
  const long rows = 1100, cols = 1000, max = 300;
  const std::size_t n = rows * cols;
  std::string stands;
  StandTable table(max + 1, -1);
  // Identifiers above the maximum use up random draws but are not written to the file, as a single
  // one would end the run with status 12.
  for (long id = 0; id <= max + 20; ++id) {
    if (rng() % 4 == 0) continue;
    // Classes run from -2 to 47, so some stands are named with the class -1 and must still count
    // as having no stand.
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
  std::string expected;
  Counts c;
  for (std::size_t i = 0; i < n; ++i) {
    Id v;
    std::memcpy(&v, &base[i * sizeof(Id)], sizeof v);
    // Each call also adds to c, so once the loop ends it holds the counts the program is expected
    // to report.
    const std::int16_t cls = literal_class<Id>(v, table, 99, -99, c);
    expected.append(reinterpret_cast<const char*>(&cls), sizeof cls);
  }
  // These numbers repeat rows, cols, max and the backgrounds above as text; change them together.
  StandRun r(prog, base, stands, stream("1100 1000 300 99 -99"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, echo("1100", "1000", "300", "99", "-99") +
                              counts(static_cast<long>(n), c.exceeding, c.no_stand, c.zero_id));
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2.2 million bytes
  // each.
  EXPECT_TRUE(r.landscape() == expected);
}

// The template argument has to match the width the program reads; the compiler does not check that
// the two agree.
TEST(Standmap16, AgreesWithTheLiteralDecisionOverManyBlocks) {
  program_agrees_with_literal<std::uint16_t>(standmap16);
}
TEST(Standmap32, AgreesWithTheLiteralDecisionOverManyBlocks) {
  program_agrees_with_literal<std::int32_t>(standmap32);
}

TEST(StandPairs, ClassKeepsTheLow16Bits) {
  StandTable table(3, -1);
  // 65537 is 65536 + 1, so its low 16 bits are 1; -32769 is one below the 16-bit minimum and wraps
  // to 32767. The text also mixes tabs, newlines and outer blanks as separators, and entry 0 stays
  // at -1 because no pair names it.
  read_stand_pairs(" 1\t65537\n2 -32769 ", table);
  EXPECT_EQ(table, (StandTable{-1, 1, 32767}));
}

}  // namespace
}  // namespace standmap
