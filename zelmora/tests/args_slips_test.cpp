// The command-line slips a newcomer makes, through the program: each is
// refused with its message and status, or now does what was meant; and the
// option and argument parsers in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "testkit/testkit.h"
#include "zelmora/formats/id_image.h"
#include "zelmora/params/arguments.h"
#include "zelmora/params/options.h"
#include "zelmora/params/prepare.h"
#include "zelmora/support/class_names.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/gdal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using testkit::TempDir;

const std::string kBanner =
    "\n\n\t\t            ZELMORA 2.0\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION INDICES \n\n";

// A 2 x 3 ASCII landscape of two classes in a fresh folder.
struct Landscape {
  // A folder of its own for this object, so output left by one Landscape cannot satisfy has() in
  // another.
  TempDir dir;
  Landscape() { testkit::write_file(dir.file("land.txt"), "1 1 2\n1 2 2\n"); }
  // The program starts in the fresh folder, so relative names in args, and the reports written
  // under them, resolve where has() looks.
  testkit::RunResult run(const std::vector<std::string>& args) const {
    return testkit::run(ZELMORA_BIN, args, dir.path());
  }
  bool has(const std::string& name) const { return testkit::file_exists(dir.file(name)); }
};

// Both streams are compared exactly. Most lines on standard error are the message without its
// leading newline and with "zelmora: " in front; the empty cellsize also loses its trailing blank,
// and the data type case has its own text there.
TEST(ArgumentSlips, RefusedWithTheirMessageAndStatus) {
  // The first case fills the 18 places and adds one: seven arguments up to the 3, six "$", then y,
  // $, y, y, y make 18, and "extra" is the 19th.
  const struct {
    std::vector<std::string> args;
    const char* message;  // the message on standard output, after the banner
    const char* err;      // the line on standard error
  } cases[] = {
      {{"land.txt", "o", "30", "90", "2", "2", "3", "$", "$", "$", "$", "$", "$", "y", "$", "y",
        "y", "y", "extra"},
       "\nERROR! Too many arguments: 19 given, at most 18 are taken (the 19th is extra)\n",
       "zelmora: ERROR! Too many arguments: 19 given, at most 18 are taken (the 19th is extra)\n"},
      {{"land.txt", "o", "abc", "90", "2", "2", "3"},
       "\nERROR! Argument 3 (cellsize) is not a number: abc\n",
       "zelmora: ERROR! Argument 3 (cellsize) is not a number: abc\n"},
      {{"land.txt", "o", "", "90", "2", "2", "3"},
       "\nERROR! Argument 3 (cellsize) is not a number: \n",
       "zelmora: ERROR! Argument 3 (cellsize) is not a number:\n"},
      {{"land.txt", "o", "-30", "90", "2", "2", "3"},
       "\nERROR! Argument 3 (cellsize) is negative: -30\n",
       "zelmora: ERROR! Argument 3 (cellsize) is negative: -30\n"},
      {{"land.txt", "o", "30", "-90", "2", "2", "3"},
       "\nERROR! Argument 4 (edge_dist) is negative: -90\n",
       "zelmora: ERROR! Argument 4 (edge_dist) is negative: -90\n"},
      {{"land.txt", "o", "30", "deep", "2", "2", "3"},
       "\nERROR! Argument 4 (edge_dist) is not a number: deep\n",
       "zelmora: ERROR! Argument 4 (edge_dist) is not a number: deep\n"},
      {{"land.txt", "o", "1e-50", "90", "2", "2", "3"},
       "\nERROR! Argument 3 (cellsize) is beyond the range of a 32-bit float: 1e-50\n",
       "zelmora: ERROR! Argument 3 (cellsize) is beyond the range of a 32-bit float: 1e-50\n"},
      {{"land.txt", "o", "1e39", "90", "2", "2", "3"},
       "\nERROR! Argument 3 (cellsize) is beyond the range of a 32-bit float: 1e39\n",
       "zelmora: ERROR! Argument 3 (cellsize) is beyond the range of a 32-bit float: 1e39\n"},
      // The message stays as it always was; the error stream names the value.
      {{"land.txt", "o", "30", "90", "x", "2", "3"},
       "\n\nERROR! Unsupported data type!\n\n",
       "zelmora: ERROR! Unsupported data type: x (argument 5, data_type, takes 1 to 7)\n"},
      {{"land.txt", "o", "30", "90", "2", "2", "3", "--id-image", "ids.txt", "$", "$", "$", "2"},
       "\nERROR! --id-image ids.txt names an ID image, but id_image 2 writes none\n",
       "zelmora: ERROR! --id-image ids.txt names an ID image, but id_image 2 writes none\n"},
      {{"land.txt", "o", "30", "90", "2", "2", "3", "--id-image", "o.land"},
       "\nERROR! The ID image o.land would replace the report o.land\n",
       "zelmora: ERROR! The ID image o.land would replace the report o.land\n"},
      // An option after the arguments is an option, and its value is checked.
      {{"land.txt", "o", "30", "90", "2", "2", "3", "--threads", "x"},
       "\nERROR! Bad value for --threads: x\n",
       "zelmora: ERROR! Bad value for --threads: x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Landscape l;
    const testkit::RunResult r = l.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + c.message);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(l.has("o.full"));
  }
}

// Cell sizes whose figures leave the float range, from the argument, the
// IDRISI documentation or the GeoTIFF's geotransform, are refused where the
// cell size is settled, before any report.
TEST(ArgumentSlips, CellSizesBeyondTheFloatRangeFromEverySource) {
  // The cell size follows from the extent: 4e-30 over 4 columns and 2e-30 over 2 rows both give
  // 1e-30, the size the message names.
  const std::string idrisi_doc =
      "data type   : byte\nfile type   : binary\ncolumns     : 4\nrows        : 2\n"
      "min. X      : 0\nmax. X      : 4e-30\nmin. Y      : 0\nmax. Y      : 2e-30\n";
  // The last two cases pass "$" for the cell size, so it has to come from the file: data type 6
  // reads land.doc and land.img, 7 reads land.tif. The IDRISI grid is 2 x 4, the others 2 x 3, as
  // their messages show.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"given, too small",
       {"land.txt", "o", "1e-30", "0", "2", "2", "3"},
       "\nERROR! Invalid cell size: 1e-30 m; the areas, lengths or densities of 2 x 3 cells of "
       "this "
       "size overflow or underflow a 32-bit float\n"},
      {"given, too large",
       {"land.txt", "o", "3e38", "0", "2", "2", "3"},
       "\nERROR! Invalid cell size: 3e+38 m; the areas, lengths or densities of 2 x 3 cells of "
       "this "
       "size overflow or underflow a 32-bit float\n"},
      {"IDRISI documentation",
       {"land", "o", "$", "0", "6"},
       "\nERROR! Invalid cell size: 1e-30 m; the areas, lengths or densities of 2 x 4 cells of "
       "this "
       "size overflow or underflow a 32-bit float\n"},
      {"GeoTIFF geotransform",
       {"land.tif", "o", "$", "0", "7"},
       "\nERROR! Invalid cell size: 1e-30 m; the areas, lengths or densities of 2 x 3 cells of "
       "this "
       "size overflow or underflow a 32-bit float\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Landscape l;
    testkit::write_file(l.dir.file("land.doc"), idrisi_doc);
    // Eight bytes, one per cell, for the 2 rows of 4 columns in the documentation. A cell of 0
    // would not work here: the string is built from a C literal and would end at the first zero
    // byte.
    testkit::write_file(l.dir.file("land.img"), std::string("\1\1\2\2\1\2\2\2"));
    test::TifPlan plan = test::tif(2, 3, {1, 1, 2, 1, 2, 2});
    // GDAL's order: origin x, cell width, row rotation, origin y, column rotation, cell height.
    // The height is negative because rows run from north to south.
    plan.transform = std::array<double, 6>{0.0, 1e-30, 0.0, 0.0, 0.0, -1e-30};
    test::write_tif(l.dir.file("land.tif"), plan);
    const testkit::RunResult r = l.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(testkit::ends_with(r.out, c.message)) << r.out;
    EXPECT_EQ(r.err, std::string("zelmora: ") + (c.message + 1));
    EXPECT_FALSE(l.has("o.full"));
  }
  // Just inside the range the run goes on; lenient numbers still read.
  const Landscape l;
  // "30m" reads as 30, the unit ignored, and ".5" as 0.5. The two powers of ten sit well inside
  // the limits that the CellSizeRange test checks directly.
  for (const char* cellsize : {"1e-10", "1e15", "30m", ".5"})
    EXPECT_EQ(l.run({"land.txt", "o", cellsize, "$", "2", "2", "3"}).status, 0) << cellsize;
}

TEST(ArgumentSlips, OptionsAnywhereUpToALoneDoubleDash) {
  // The runs share this folder, so each has its own report name, o, p or q; a reused name would
  // let has() find an earlier run's file.
  const Landscape l;
  // --csv after the arguments writes the CSV tables.
  testkit::RunResult r = l.run({"land.txt", "o", "30", "90", "2", "2", "3", "--csv"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(l.has("o.land.csv"));
  // Between the arguments as well; the positional ones keep their order.
  r = l.run(
      {"land.txt", "--csv", "p", "30", "--threads", "2", "90", "2", "2", "3", "$", "$", "$", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(l.has("p.land.csv"));
  // The closing 1 is id_image, the 11th argument once --csv and --threads 2 are taken out of the
  // count.
  EXPECT_TRUE(l.has("land.ID"));
  // After a lone "--" everything is positional: a file named --x.txt.
  testkit::write_file(l.dir.file("--x.txt"), "1 2\n");
  r = l.run({"--", "--x.txt", "q", "30", "90", "2", "1", "2", "$", "$", "$", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(testkit::read_file(l.dir.file("q.full")).find("Image Name: --x.txt"),
            std::string::npos);
  EXPECT_TRUE(l.has("--x.ID"));
}

TEST(ArgumentSlips, HelpAndVersionAnswerWhateverTheEnvironmentHolds) {
  setenv("ZELMORA_THREADS", "garbage", 1);
  for (const char* help : {"--help", "-h"}) {
    const testkit::RunResult r = testkit::run(ZELMORA_BIN, {"land.txt", help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_TRUE(r.out.starts_with(kBanner + "\n\nUSAGE: ")) << help;
    EXPECT_NE(r.out.find("--version"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const testkit::RunResult v = testkit::run(ZELMORA_BIN, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("zelmora 2.0 (suite ") + console::kSuiteVersion + ")\n");
  // A run still refuses the value.
  const testkit::RunResult run = testkit::run(ZELMORA_BIN, {"land.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "zelmora: ERROR! Bad value for ZELMORA_THREADS: garbage\n");
  // The variable would otherwise stay set for later tests in this process, and the runs they start
  // would be refused. The checks above are EXPECT, not ASSERT, so a failed one still lets the test
  // reach this line.
  unsetenv("ZELMORA_THREADS");
}

TEST(ArgumentSlips, QuietHidesTheBannerAndProgressNotWarningsOrErrors) {
  const Landscape l;
  testkit::RunResult r = l.run({"--quiet", "land.txt", "o", "30", "90", "2", "2", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(l.has("o.land"));
  // Background verification's warnings stay; its notes go.
  testkit::write_file(l.dir.file("bg.txt"), "1 1 1 1\n1 9 9 1\n1 9 1 1\n9 9 1 1\n");
  // The background class 9 marks five cells joined by their sides: two in row 2, one in row 3 and
  // two in row 4. Row 4 is the edge of the grid, so the patch is exterior, hence the 5 in the
  // warning.
  r = l.run({"bg.txt", "b", "30", "0", "2", "4", "4", "9", "--quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "   WARNING! reclassifying interior background patch to exterior - 5 cells\n");
  // An error found after the arguments is shown whole.
  r = l.run({"--quiet", "none.txt", "o", "30", "90", "2", "2", "3"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "\nERROR reading file: none.txt\n");
  EXPECT_EQ(r.err, "zelmora: ERROR reading file: none.txt\n");
  // So is the usage, and the dialogue still asks its questions.
  r = l.run({"--quiet", "land.txt"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.starts_with("\n\nUSAGE: ")) << r.out;
  // No arguments remain beside --quiet, so the program asks, and reads its answers from this text:
  // d is the report name, "2 3" gives rows and columns on one line, and empty lines take the
  // defaults.
  r = testkit::run(ZELMORA_BIN, {"--quiet"}, l.dir.path(),
                   "land.txt\nd\n30\n90\n2\n2 3\n\n\n\n\n\n\n\n\n\n\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("\n\nEnter name of landscape image: ")) << r.out;
  EXPECT_TRUE(testkit::ends_with(r.out, "{YES}: ")) << r.out;
  EXPECT_TRUE(l.has("d.land"));
}

TEST(ArgumentSlips, IdImageNamedAfterTheFileNameOrByOption) {
  const Landscape l;
  const std::string folder = l.dir.file("my.data");
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(l.dir.file("res"));
  testkit::write_file(folder + "/land.2016.txt", "1 1 2\n1 2 2\n");
  testkit::write_file(l.dir.file("sub.txt"), "1 1 2\n1 2 2\n");
  // A dotted folder keeps its name; the file name is cut at its first dot.
  testkit::RunResult r =
      l.run({"my.data/land.2016.txt", "o", "30", "90", "2", "2", "3", "$", "$", "$", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nOutput ID file is: my.data/land.ID\n"), std::string::npos) << r.out;
  // The cells of class 1 touch, as do those of class 2, so there are two patches, numbered 1 and
  // 2, and the ID image repeats the landscape. A blank follows each number.
  EXPECT_EQ(testkit::read_file(folder + "/land.ID"), "1 1 2 \n1 2 2 \n");
  // ./land.txt is no longer a hidden .ID.
  r = l.run({"./sub.txt", "o", "30", "90", "2", "2", "3", "$", "$", "$", "1"});
  EXPECT_TRUE(l.has("sub.ID"));
  // The first dot of ./sub.txt belongs to the folder; a cut there would leave an empty name and
  // give .ID.
  EXPECT_FALSE(l.has(".ID"));
  // --id-image names it and asks for it when id_image is not given.
  r = l.run({"land.txt", "o", "30", "90", "2", "2", "3", "--id-image", "res/mine.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nOutput ID file is: res/mine.txt\n"), std::string::npos);
  EXPECT_EQ(testkit::read_file(l.dir.file("res/mine.txt")), "1 1 2 \n1 2 2 \n");
  // A GDAL virtual file's ID image goes beside the reports.
  test::write_tif(l.dir.file("land.tif"), test::tif(2, 3, {1, 1, 2, 1, 2, 2}));
  // GDAL's /vsisubfile/ takes offset_size,file. Offset 0 and the full size give the same GeoTIFF
  // under a virtual path, which has no real folder to put an ID image in.
  const std::string vsi = "/vsisubfile/0_" +
                          std::to_string(testkit::read_file(l.dir.file("land.tif")).size()) + "," +
                          l.dir.file("land.tif");
  r = l.run({vsi, "res/v", "$", "90", "7", "$", "$", "$", "$", "$", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nOutput ID file is: res/land.ID.tif\n"), std::string::npos) << r.out;
  EXPECT_TRUE(l.has("res/land.ID.tif"));
}

TEST(ArgumentSlips, ClassNamesWithBlanksAndALastLineWithoutNewline) {
  const Landscape l;
  testkit::write_file(l.dir.file("names.txt"), "1 \"Open Water, deep\" ignored\r\n2 Forest");
  const testkit::RunResult r =
      l.run({"--csv", "land.txt", "o", "30", "90", "2", "2", "3", "$", "$", "$", "$", "names.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The text reports keep their widths: names cut to 10 characters.
  const std::string cls = testkit::read_file(l.dir.file("o.class"));
  EXPECT_NE(cls.find("Open Water"), std::string::npos) << cls;
  // "Open Water" is exactly 10 characters, so the comma is the first one cut; finding it would
  // mean that the width was exceeded.
  EXPECT_EQ(cls.find("Open Water,"), std::string::npos) << cls;
  EXPECT_NE(cls.find("Forest"), std::string::npos) << cls;
  EXPECT_EQ(cls.find("NULL"), std::string::npos) << cls;
  // The CSV table gets the whole name, quoted where it holds a comma.
  const std::string csv = testkit::read_file(l.dir.file("o.class.csv"));
  EXPECT_NE(csv.find(",1,\"Open Water, deep\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",2,Forest,"), std::string::npos) << csv;
}

// In-process: the parsers.

struct Options {
  RunOptions options;
  std::vector<std::string> argv;  // as parse_options leaves it
  // Index in argv of the first positional argument. The program name keeps place 0, so a good
  // parse gives at least 1.
  int first = 0;
  std::string err;
};

// args is taken by value because argv points into its strings and the parser takes them as
// writable. The program name goes in first: inserting it after the pointers were taken could move
// the strings and leave argv dangling.
Options options_of(std::vector<std::string> args) {
  args.insert(args.begin(), "zelmora");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Options o;
  o.first = parse_options(o.options, static_cast<int>(argv.size()), argv.data(), o.err);
  for (char* a : argv) o.argv.emplace_back(a);
  return o;
}

TEST(OptionParser, MovesTheOptionsBeforeThePositionalArguments) {
  unsetenv("ZELMORA_THREADS");
  // The value after --threads or --id-image goes with its option. The first "--" is dropped and
  // ends option parsing, so --x and -h after it, or a second "--", stay positional.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> positional;
  } cases[] = {
      {{"a", "--csv", "b", "--threads", "2", "c"}, {"a", "b", "c"}},
      {{"a", "b", "--id-image", "x.ID", "--quiet"}, {"a", "b"}},
      {{"--csv", "--", "--x", "-h", "b"}, {"--x", "-h", "b"}},
      {{"a", "--", "--"}, {"a", "--"}},
      {{"-5", "a"}, {"-5", "a"}},  // one dash is no option, but -h is
      {{}, {}},
  };
  for (const auto& c : cases) {
    const Options o = options_of(c.args);
    // ASSERT, because first is used as an offset into argv below; a negative value would start
    // before the vector.
    ASSERT_GE(o.first, 1) << o.err;
    EXPECT_EQ(std::vector<std::string>(o.argv.begin() + o.first, o.argv.end()), c.positional);
  }
  const Options o = options_of({"a", "--id-image", "x.ID", "b", "--quiet", "-h", "--version"});
  EXPECT_EQ(o.options.id_image, "x.ID");
  EXPECT_TRUE(o.options.quiet);
  EXPECT_TRUE(o.options.help);
  EXPECT_TRUE(o.options.version);
  // A missing value shows as (none), an empty one as nothing after the colon, so the two mistakes
  // can be told apart.
  EXPECT_EQ(options_of({"a", "--id-image"}).err, "Bad value for --id-image: (none)");
  EXPECT_EQ(options_of({"a", "--id-image", ""}).err, "Bad value for --id-image: ");
}

struct Parsed {
  RunParams params;
  std::string out;
  bool fatal = false;
};

// Runs parse_arguments without the program: output goes to a captured stream and Fatal becomes a
// flag with its message in out, so refused arguments can be checked like any other result.
Parsed parse(std::vector<std::string> args, const std::string& id_image_option = "") {
  test::Captured cap;
  RunState run;
  run.out = cap.f;
  run.options.id_image = id_image_option;
  args.insert(args.begin(), "zelmora");
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  Parsed p;
  try {
    parse_arguments(parameter_input(run), static_cast<int>(argv.size()), argv.data());
  } catch (const Fatal& fatal) {
    testing::show_failure(run.out, fatal);
    p.fatal = true;
  }
  // Reached after a caught Fatal too, when the parameters are as they stood where parsing stopped;
  // check fatal before relying on them.
  p.params = run.params;
  p.out = cap.text();
  return p;
}

TEST(ArgumentParser, CellSizeAndEdgeDepthTexts) {
  // "$" leaves the cell size at 0. Text after the number is ignored (" 2.5m" is 2.5), text before
  // it is refused ("$x"). The range rule differs by argument: 1e39 passes as edge_dist, while a
  // cellsize of 1e-40, which a 32-bit float holds only as a subnormal, is refused.
  const struct {
    const char* cellsize;
    const char* edge;
    bool ok;
    float cell_value;
  } cases[] = {
      {"30", "90", true, 30.0f}, {"$", "$", true, 0.0f},     {" 2.5m", "0", true, 2.5f},
      {"-0", "-0", true, 0.0f},  {"0", "1e39", true, 0.0f},  {"abc", "90", false, 0},
      {"30", "x", false, 0},     {"-1", "90", false, 0},     {"30", "-0.5", false, 0},
      {"1e-40", "90", false, 0}, {"-1e-50", "90", false, 0}, {"inf", "90", false, 0},
      {"$x", "90", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cellsize) + " " + c.edge);
    const Parsed p = parse({"i", "o", c.cellsize, c.edge, "2", "2", "2"});
    EXPECT_EQ(!p.fatal, c.ok) << p.out;
    if (c.ok) {
      EXPECT_EQ(p.params.cellsize, c.cell_value);
      // -0 == 0 holds, so EXPECT_EQ cannot tell a negative zero, but signbit can: "-0" has to come
      // out as plain 0.
      EXPECT_FALSE(std::signbit(p.params.cellsize));
      EXPECT_FALSE(std::signbit(p.params.edge_dist));
    }
  }
}

// id_image is the 11th argument. Left out or given as "$", it follows the option and becomes
// write; an explicit 2 is kept. The whole program refuses that last pair, as the first test shows.
TEST(ArgumentParser, IdImageOptionAsksForAnIdImageWhereNoneIsGiven) {
  EXPECT_EQ(parse({"i", "o", "30", "60", "2", "2", "2"}, "x.ID").params.id_mode, IdMode::write);
  EXPECT_EQ(parse({"i", "o", "30", "60", "2", "2", "2", "$", "$", "$", "$"}, "x.ID").params.id_mode,
            IdMode::write);
  EXPECT_EQ(parse({"i", "o", "30", "60", "2", "2", "2", "$", "$", "$", "2"}, "x.ID").params.id_mode,
            IdMode::none);
  EXPECT_EQ(parse({"i", "o", "30", "60", "2", "2", "2", "$", "$", "$", "$"}).params.id_mode,
            IdMode::none);
}

TEST(IdImageOutput, ByOptionByFileNameOrBesideTheReports) {
  // nlcd.2016.tif is cut at its first dot and gets .ID.tif for GDAL, while ASCII gets plain .ID.
  // /vsizip/maps.zip/ has no file name after its slash, so the archive gives maps, placed in r,
  // the folder of the report r/o. A name from the option is used as it stands.
  const struct {
    const char* in_image;
    const char* out_file;
    ImageFormat format;
    const char* option;
    const char* name;
  } cases[] = {
      {"nlcd.tif", "o", ImageFormat::gdal, "", "nlcd.ID.tif"},
      {"my.data/nlcd.tif", "o", ImageFormat::gdal, "", "my.data/nlcd.ID.tif"},
      {"./../x.tif", "o", ImageFormat::gdal, "", "./../x.ID.tif"},
      {"nlcd.2016.tif", "o", ImageFormat::gdal, "", "nlcd.ID.tif"},
      {"land.old.asc", "o", ImageFormat::ascii, "", "land.ID"},
      {"/vsizip/maps.zip/nlcd.tif", "res.v1/o", ImageFormat::gdal, "", "res.v1/nlcd.ID.tif"},
      {"/vsizip/maps.zip/nlcd.tif", "o", ImageFormat::gdal, "", "nlcd.ID.tif"},
      {"/vsizip/maps.zip/", "r/o", ImageFormat::gdal, "", "r/maps.ID.tif"},
      {"/vsizip/maps.zip/nlcd.tif", "r/o", ImageFormat::gdal, "ids.tif", "ids.tif"},
      {"land.u8", "o", ImageFormat::raw8, "a/b.ids", "a/b.ids"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_image);
    RunState run;
    run.params.in_image = c.in_image;
    run.params.out_file = c.out_file;
    run.params.data_type = c.format;
    run.options.id_image = c.option;
    EXPECT_EQ(id_image_output(run.params, run.options.id_image), c.name);
  }
}

TEST(CellSizeRange, AreasLengthsAndDensitiesStayFloats) {
  // The grid counts as well as the cell size: 1e17 fails at 32767 x 32767 while 1e18 passes at 400
  // x 500, and 5e18 fails there though 1e19 passes on 16 cells. At the small end a single cell
  // passes at 1e-16 and fails at 5e-17.
  const struct {
    float cellsize;
    int rows, cols;
    bool fits;
  } cases[] = {
      {30.0f, 400, 500, true},      {1e-16f, 1, 1, true},        {5e-17f, 1, 1, false},
      {1e-30f, 400, 500, false},    {1e15f, 32767, 32767, true}, {1e18f, 400, 500, true},
      {5e18f, 400, 500, false},     {3e38f, 1, 1, false},        {1e19f, 4, 4, true},
      {1e17f, 32767, 32767, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cellsize_fits_float(c.cellsize, c.rows, c.cols), c.fits)
        << c.cellsize << " " << c.rows << " x " << c.cols;
}

TEST(ClassNameLine, QuotedNamesHoldBlanksAndCommas) {
  // Blanks, tabs, commas and carriage returns separate fields, so "11 ," leaves no name and gives
  // no value, while an empty quoted name still counts as one. Without a closing quote the name
  // runs to the end of the line, less its trailing blanks and return.
  const struct {
    const char* line;
    bool named;
    const char* code;
    const char* name;
  } cases[] = {
      {"11 Open_Water", true, "11", "Open_Water"},
      {"11 Open Water", true, "11", "Open"},  // unquoted: the first field, as ever
      {"11,\"Open Water\" extra", true, "11", "Open Water"},
      {" 11\t\"Open, Water\"\r", true, "11", "Open, Water"},
      {"11 \"Open Water  \r", true, "11", "Open Water"},  // no closing quote
      {"11 \"\"", true, "11", ""},
      {"11", false, "", ""},
      {"11 ,\r", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto l = class_name_line(c.line);
    ASSERT_EQ(l.has_value(), c.named);
    // A line without a name gives no value, so there is no code or name to compare.
    if (!l) continue;
    EXPECT_EQ(l->code, c.code);
    EXPECT_EQ(l->name, c.name);
  }
}

}  // namespace
}  // namespace zelmora
