// The leading options: parsed into one record before the positional
// arguments, refused with a line naming them, and --help through the program.
#include "zelmora/params/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/support/fatal.h"

namespace zelmora {
namespace {

// Checks command-line handling at two levels. The first tests call parse_options directly through
// parse(), which hands back options, index and error text together in Parsed; the later ones start
// the zelmora binary and compare its exit status, standard output and standard error. The last
// test looks at the Fatal object, whose text and status explain what the program runs show.
// ZELMORA_THREADS is shared by the whole process, so tests that depend on it set or clear it
// themselves.
struct Parsed {
  RunOptions options;
  // Index into argv of the first positional argument, counting the program name at 0; -1 when the
  // options were refused.
  int first = 0;
  std::string err;
};

// Takes args by value because the argv pointers need writable strings that outlive the
// parse_options call. The results are copied into Parsed, but argv itself is gone on return, so a
// test can check only the index, not the argument it points to.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zelmora");
  std::vector<char*> argv;
  // Collect the pointers only after the insert above: inserting at the front moves the strings,
  // which would leave earlier pointers stale.
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  p.first = parse_options(p.options, static_cast<int>(argv.size()), argv.data(), p.err);
  return p;
}

TEST(LeadingOptions, OptionsAnywhereComeFirst) {
  // The default checked further down, available_threads(), holds only when the variable is absent.
  unsetenv("ZELMORA_THREADS");
  const Parsed p = parse({"--csv", "--threads", "3", "land.u8", "--csv"});
  // The trailing --csv counts as an option although it follows land.u8: the program name and four
  // option words take 0 to 4, leaving the landscape at 5. Stopping at the first positional would
  // give 4.
  EXPECT_EQ(p.first, 5);
  EXPECT_TRUE(p.options.csv);
  EXPECT_EQ(p.options.threads, 3);

  const Parsed plain = parse({"land.u8", "out"});
  EXPECT_EQ(plain.first, 1);
  EXPECT_FALSE(plain.options.csv);
  EXPECT_EQ(plain.options.threads, available_threads());

  const Parsed ended = parse({"--", "--odd-name.u8"});
  // The "--" at index 1 is consumed, so a landscape name that starts with dashes is the positional
  // at 2.
  EXPECT_EQ(ended.first, 2);

  const Parsed window = parse({"--window", "315", "--window-shape", "circle", "--step", "2",
                               "--indices", "SHDI,ED,,PD", "land.tif"});
  EXPECT_EQ(window.first, 9);
  EXPECT_TRUE(window.options.window_on);
  EXPECT_DOUBLE_EQ(window.options.window_radius, 315.0);
  EXPECT_EQ(window.options.window_shape, WindowShape::circle);
  EXPECT_EQ(window.options.step, 2);
  // The empty item between the two commas is dropped. A list with nothing but empty items is
  // refused, as the "," case in the next test shows.
  EXPECT_EQ(window.options.indices, (std::vector<std::string>{"SHDI", "ED", "PD"}));
  EXPECT_TRUE(window.options.window_classes.empty());

  // --window-class repeats; the classes keep the order given.
  const Parsed classes = parse({"--window-class", "41", "--window", "315", "--window-class", "0",
                                "--indices", "CA,PLADJ", "land.tif"});
  EXPECT_EQ(classes.first, 9);
  // 0 is a valid class here, while -3 and 4.5 are refused below.
  EXPECT_EQ(classes.options.window_classes, (std::vector<int>{41, 0}));
}

TEST(LeadingOptions, BadOptionsAreRefusedByName) {
  unsetenv("ZELMORA_THREADS");
  // Covers three kinds of refusal: a missing or malformed value, where "(none)" stands for a
  // missing one; an option given without its partner, such as --window without --indices; and
  // --merge combined with a positional or an option it does not take.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--bogus"}, "Unknown option: --bogus (zelmora --help lists the options)"},
      {{"--threads"}, "Bad value for --threads: (none)"},
      {{"--threads", "0"}, "Bad value for --threads: 0"},
      {{"--threads", "4x"}, "Bad value for --threads: 4x"},
      {{"--window", "-5", "--indices", "SHDI"}, "Bad value for --window: -5"},
      {{"--window-shape", "hexagon"}, "Bad value for --window-shape: hexagon"},
      {{"--step", "0"}, "Bad value for --step: 0"},
      {{"--indices", ","}, "Bad value for --indices: ,"},
      {{"--window", "90", "land.u8"}, "--window needs --indices LIST"},
      {{"--indices", "SHDI", "land.u8"}, "--indices needs --window R"},
      {{"--window-class", "-3"}, "Bad value for --window-class: -3"},
      {{"--window-class", "4.5"}, "Bad value for --window-class: 4.5"},
      {{"--window-class"}, "Bad value for --window-class: (none)"},
      {{"--window-class", "41", "--indices", "CA", "land.u8"}, "--window-class needs --window R"},
      {{"--merge"}, "Bad value for --merge: (none)"},
      {{"--merge", "nlcd", "land.u8"}, "--merge BASENAME takes no other arguments: land.u8"},
      {{"--merge", "nlcd", "--csv"},
       "--merge takes only --overwrite, --quiet and --threads: the parts' runs chose the rest"},
      {{"--tiles", "64", "--part", "1/2", "--merge", "nlcd"},
       "--merge takes only --overwrite, --quiet and --threads: the parts' runs chose the rest"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    // EXPECT rather than ASSERT, so one failing case does not hide the rest; the expected message
    // serves as the label.
    EXPECT_EQ(p.first, -1) << c.err;
    EXPECT_EQ(p.err, c.err);
  }
  setenv("ZELMORA_THREADS", "many", 1);
  EXPECT_EQ(parse({"land.u8"}).err, "Bad value for ZELMORA_THREADS: many");
  setenv("ZELMORA_THREADS", "2", 1);
  EXPECT_EQ(parse({"land.u8"}).options.threads, 2);
  // The option wins over the environment: 5 is used although the variable says 2.
  EXPECT_EQ(parse({"--threads", "5", "land.u8"}).options.threads, 5);
  // Keeps the setting from leaking into later tests in this process.
  unsetenv("ZELMORA_THREADS");
}

TEST(LeadingOptions, HelpPrintsUsageAndOptionsWithStatusZero) {
  const testkit::RunResult help = testkit::run(ZELMORA_BIN, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("USAGE:"), std::string::npos);
  EXPECT_NE(help.out.find("--threads N"), std::string::npos);

  // The usage for too few arguments stays as it was: no options section.
  const testkit::RunResult usage = testkit::run(ZELMORA_BIN, {"a", "b"});
  EXPECT_EQ(usage.status, 255);
  EXPECT_EQ(usage.out.find("OPTIONS"), std::string::npos);

  const testkit::RunResult bad = testkit::run(ZELMORA_BIN, {"--bogus", "a", "b"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_NE(bad.out.find("\nERROR! Unknown option: --bogus"), std::string::npos);
}

}  // namespace
}  // namespace zelmora

namespace zelmora {
namespace {

TEST(FailureLine, EveryFailedRunSaysWhatFailedOnStandardError) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.txt"), "1 1 2\n1 2 2\n");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"none.u8", "o", "30", "90", "3", "2", "3"}, "zelmora: ERROR! Can not open file: none.u8\n"},
      {{"land.txt", "o", "30", "90", "9"},
       "zelmora: ERROR! Unsupported data type: 9 (argument 5, data_type, takes 1 to 7)\n"},
      {{"--threads", "x", "land.txt"}, "zelmora: ERROR! Bad value for --threads: x\n"},
      {{"land.txt", "o", "30", "90", "2", "2", "3", "$", "$", "none.wt"},
       "zelmora: ERROR! Can not open file: none.wt\n"},
  };
  for (const auto& c : cases) {
    // Running inside the temporary folder lets the cases use bare file names, so the messages can
    // be compared whole without the folder's changing path.
    const testkit::RunResult r = testkit::run(ZELMORA_BIN, c.args, dir.path());
    EXPECT_EQ(r.status, 255) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // A run that works writes nothing there, and its messages are unchanged.
  const testkit::RunResult ok =
      testkit::run(ZELMORA_BIN, {"land.txt", "o", "30", "90", "2", "2", "3"}, dir.path());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
  EXPECT_NE(ok.out.find("\nclass: 2"), std::string::npos);
}

// A quiet run's standard output: the background check's warnings, each line
// of a warning ended, and a failure's message; nothing else.
TEST(FailureLine, AQuietRunShowsItsWarningsAndItsError) {
  testkit::TempDir dir;
  // Four rows of four. The two -999 cells start at row 1, column 1, counted from 0, and touch the
  // -5 rim, which gives the position and size 2 in the expected warning.
  testkit::write_file(dir.file("w.asc"), "-5 -5 -5 -5\n-5 -999 -999 -5\n-5 1 1 -5\n-5 -5 -5 -5\n");
  // Four rows of five: a ring of 2s encloses a single -999 cell, the "1 cells" that the warning
  // reports as turned interior.
  testkit::write_file(dir.file("r.asc"),
                      "-999 -999 -999 -999 -999\n-999 2 2 2 -999\n"
                      "-999 2 -999 2 -999\n-999 2 2 2 -999\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
  } cases[] = {
      {{"--quiet", "w.asc", "o", "10", "20", "2", "4", "4", "999"},
       0,
       "   WARNING!  A background patch containing the cell row 1\n"
       "   col 1 (size: 2) borders the landscape boundary.  It has been\n"
       "   classified as exterior background.  If this classification is wrong \n"
       "   these indices may be wrong:  total edge, edge density, landscape\n"
       "   shape, contrast weighted edge density, and total edge contrast index.\n"},
      {{"--quiet", "r.asc", "o", "10", "20", "2", "4", "5", "999"},
       0,
       "   WARNING! reclassifying exterior background patch to interior -  1 cells\n"},
      {{"--quiet", "none.asc", "o", "10", "20", "2", "4", "5", "999"},
       255,
       "\nERROR reading file: none.asc\n"},
  };
  for (const auto& c : cases) {
    const testkit::RunResult r = testkit::run(ZELMORA_BIN, c.args, dir.path());
    // args[0] is --quiet in each case, so args[1], the input file, is what tells the cases apart.
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST(FailureLine, IsTheMessageJoined) {
  const Fatal fatal{
      "\n\nERROR! The weight file does not contain the landscape border"
      "\nclass 3 of the image!!"};
  // The newline inside the message becomes one space and the leading ones go, so the text fits on
  // one line of standard error.
  EXPECT_EQ(fatal.what,
            "ERROR! The weight file does not contain the landscape border class 3 of the image!!");
  // This is -1; a process exit status keeps only the low eight bits, hence the 255 seen in the
  // program runs above.
  EXPECT_EQ(fatal.status, 255 - 256);
  try {
    fail("\n\tERROR!! Can not open file: %s  \r\n", "land.lan");
  } catch (const Fatal& f) {
    // message keeps the formatted text with its surrounding whitespace, while what is trimmed at
    // both ends, including the tab and the carriage return.
    EXPECT_EQ(f.message, "\n\tERROR!! Can not open file: land.lan  \r\n");
    EXPECT_EQ(f.what, "ERROR!! Can not open file: land.lan");
  }
}

}  // namespace
}  // namespace zelmora
