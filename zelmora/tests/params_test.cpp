/*
 * Checks how zelmora turns its command line into run parameters and how it prints and refuses
 * them. Some tests call the library directly: parse() builds an argv, catches a Fatal and returns
 * the parameters with the captured text. Others run the built program through zelmora() and
 * compare exit status, standard output and files left behind. The expected texts are written out
 * in full, so a change of wording or spacing in the program has to be made here too. Tests share
 * only constant text and helpers; each builds its own run state or temporary directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/params/arguments.h"
#include "zelmora/params/parameters.h"
#include "zelmora/params/prepare.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using testkit::TempDir;

// Printed by the program before anything else on standard output. The CommandLine tests put it in
// front of their expected text, while the parse() tests do not, since parse_arguments adds no
// banner.
const std::string kBanner =
    "\n\n\t\t            ZELMORA 2.0\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION INDICES \n\n";

// Compared character for character, both with the output of the program and with what
// parse_arguments reports when a required size is absent.
const std::string kUsage =
    "\n\nUSAGE: "
    "\n   zelmora in_image out_file cellsize edge_dist data_type [rows]"
    "\n   [cols] [background] [max_classes] [wt_file] [id_image] [desc_file]"
    "\n   [bound_wght] [diags] [prox_dist] [nndist] [patch_stats] [class_stats]"
    "\n\nin_image:    name of input image file {char}"
    "\nout_file:    basename for output files {char}"
    "\ncellsize:    size of cells in meters in in_image {float}"
    "\nedge_dist:   distance from edge in meters for core area {float}"
    "\ndata_type:   type of input image file {int}:"
    "\n             1 - SVF             2 - ascii  3 - 8 bit binary"
    "\n             4 - 16 bit binary   5 - ERDAS  6 - IDRISI"
    "\nrows:        optional; #rows in image; required if data_type 2,3,4 {int}"
    "\ncols:        optional; #cols in image; required if data_type 2,3,4 {int}"
    "\nbackground:  optional; value of background cells (positive) {int} {NONE]"
    "\nmax_classes: optional; max possible classes in landscape {int} [NONE]"
    "\nwt_file:     optional; name of file containing weights for each"
    "\n             combination of patch type {char} [NONE]"
    "\nid_image:    optional; method for assigning patch IDs:"
    "\n             1 - create and output ID image"
    "\n             2 - do not output an ID image [default]"
    "\n               - name of ID image; data_type must be same as in_image"
    "\ndesc_file:   optional; name of file containing character descriptors"
    "\n             for each patch type {char} [NONE]"
    "\nbound_wght:  optional; proportion of landscape boundary and background"
    "\n             class edges to be considered edge {float} [0.0]"
    "\ndiags:       optional; use diagonals in patch finding {y/n} [YES]"
    "\nprox_dist:   optional; search radius in meters for proximity {float} [NONE]"
    "\nnndist:      optional; calculate nearest neighbor {y/n} [YES] "
    "\npatch_stats: optional; print patch level stats {y/n} [YES]"
    "\nclass_stats: optional; print class level stats {y/n} [YES]"
    "\n\nNOTE:  use a $ in place of skipped optional parameters"
    "\n\n";

// Runs the built binary as a separate process, so a test sees the real exit status and both output
// streams. Tests that need input files or could create output pass a temporary directory as cwd
// and use relative names such as l.txt.
testkit::RunResult zelmora(const std::vector<std::string>& args, const std::string& cwd = "") {
  return testkit::run(ZELMORA_BIN, args, cwd);
}

// Text after the number is ignored and text without a leading number gives 0, so "$" reads as 0.
// An exponent counts only with digits behind it, so "1e" is 1. Unlike strtof, "inf" and
// hexadecimal are not recognised: "0x10" stops after the first 0.
TEST(Conversions, DecimalTakesTheLongestLeadingNumber) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"30", 30.0f},         {"  2.5m", 2.5f}, {"-0.1", -0.1f}, {"1e2", 100.0f}, {"1e", 1.0f},
      {".5", 0.5f},          {"5.", 5.0f},     {"$", 0.0f},     {"abc", 0.0f},   {"", 0.0f},
      {"+7.25e-1x", 0.725f}, {"inf", 0.0f},    {"0x10", 0.0f},  {"-", 0.0f},     {"1.5.3", 1.5f},
  };
  // Exact equality is meant: the parsed value must be the same float as the literal, not merely
  // close to it.
  for (const auto& c : cases) EXPECT_EQ(decimal_value(c.text), c.value) << c.text;
}

// The result is the low 16 bits read as a signed number: 70000 - 65536 = 4464, and 32768 becomes
// -32768. A fraction is cut off, not rounded, because reading stops at the point.
TEST(Conversions, IntegerKeepsSixteenBits) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"400", 400},
      {" -99", -99},
      {"+5x", 5},
      {"$", 0},
      {"n", 0},
      {"70000", 4464},
      {"32768", -32768},
      {"3.9", 3},
      {"", 0},
      // Very long numbers wrap as their low 16 bits: 10^20 mod 65536 = 0.
      {"100000000000000000000", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(integer_value(c.text), c.value) << c.text;
}

// The arguments of a run on a tiny image; tail replaces the optional ones.
std::vector<std::string> args_with(const std::string& image, const std::vector<std::string>& tail) {
  // These seven fill positions 1 to 7, with data type 2 and a 2 x 2 size, so tail[0] is position
  // 8, the background, and a full tail of eleven ends at position 18, class_stats.
  std::vector<std::string> a = {image, "out", "30", "60", "2", "2", "2"};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

// Outcome of one parse() call. After a fatal error, params holds whatever had been set up to that
// point, so most failure tests look only at fatal and out.
struct Parsed {
  RunParams params;
  std::string out;
  bool fatal = false;
};

// Runs parse_arguments in this process on a fresh RunState whose output goes to a capture file. A
// Fatal becomes a flag plus its printed text, so one test can go through several failing command
// lines.
Parsed parse(const std::vector<std::string>& args) {
  test::Captured cap;
  RunState run;
  run.out = cap.f;
  // The program name takes slot 0, as in a real argv, which makes argv[k] the argument at position
  // k.
  std::vector<std::string> store = {"zelmora"};
  store.insert(store.end(), args.begin(), args.end());
  // The pointers refer into the strings of store, so store must be complete before this loop and
  // stay unchanged until parsing is over.
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  Parsed p;
  try {
    parse_arguments(parameter_input(run), static_cast<int>(argv.size()), argv.data());
  } catch (const Fatal& fatal) {
    // Writes the failure to the capture file, so this has to happen before cap.text() is read
    // below.
    testing::show_failure(run.out, fatal);
    p.fatal = true;
  }
  p.params = run.params;
  p.out = cap.text();
  return p;
}

// A "$" leaves an optional parameter at its default; the background then becomes 999. Nothing may
// be printed on success.
TEST(ParseArguments, DefaultsAndPlaceholders) {
  const Parsed p = parse(args_with("img", {"$", "$", "$", "$", "$", "$", "y", "$", "y", "y", "y"}));
  ASSERT_FALSE(p.fatal) << p.out;
  EXPECT_EQ(p.params.in_image, "img");
  EXPECT_EQ(p.params.out_file, "out");
  EXPECT_EQ(p.params.cellsize, 30.0f);
  EXPECT_EQ(p.params.edge_dist, 60.0f);
  EXPECT_EQ(p.params.rows, 2);
  EXPECT_EQ(p.params.cols, 2);
  EXPECT_EQ(p.params.background, 999);
  EXPECT_FALSE(p.params.max_classes_given);
  EXPECT_FALSE(p.params.use_weights);
  EXPECT_EQ(p.params.id_mode, IdMode::none);
  EXPECT_FALSE(p.params.use_names);
  EXPECT_EQ(p.params.bound_wght, 0.0f);
  EXPECT_TRUE(p.params.diag_on);
  EXPECT_FALSE(p.params.prox_on);
  EXPECT_TRUE(p.params.nn_on);
  EXPECT_TRUE(p.params.patch_out);
  EXPECT_TRUE(p.params.class_out);
  EXPECT_EQ(p.out, "");
}

TEST(ParseArguments, GivenValuesAndSwitches) {
  TempDir dir;
  // The ID image is a full path that ends in "3", so it is taken as a file name and gives
  // IdMode::read. All three files are empty because parsing only needs them to exist; their
  // contents are not checked here.
  const std::string wt = dir.file("w.txt"), desc = dir.file("d.txt"), ids = dir.file("3");
  testkit::write_file(wt, "");
  testkit::write_file(desc, "");
  testkit::write_file(ids, "");
  // Switches go by their first letter in either case, so "nope", "N", "no" and "n" all turn theirs
  // off.
  const Parsed p =
      parse(args_with("img", {"99", "12", wt, ids, desc, "0.25", "nope", "150", "N", "no", "n"}));
  ASSERT_FALSE(p.fatal) << p.out;
  EXPECT_EQ(p.params.background, 99);
  EXPECT_TRUE(p.params.max_classes_given);
  EXPECT_EQ(p.params.max_classes, 12);
  EXPECT_TRUE(p.params.use_weights);
  EXPECT_EQ(p.params.wt_file, wt);
  EXPECT_EQ(p.params.id_mode, IdMode::read);
  EXPECT_EQ(p.params.id_image, ids);
  EXPECT_TRUE(p.params.use_names);
  EXPECT_EQ(p.params.bound_wght, 0.25f);
  EXPECT_FALSE(p.params.diag_on);
  EXPECT_TRUE(p.params.prox_on);
  EXPECT_EQ(p.params.prox_dist, 150.0f);
  EXPECT_FALSE(p.params.nn_on);
  EXPECT_FALSE(p.params.patch_out);
  EXPECT_FALSE(p.params.class_out);
}

// Only "1", "2" and "$" are special for the ID image. For the switches, just a leading n or N
// means no; "0", "x" and an empty argument all leave diagonals on.
TEST(ParseArguments, IdImageCodesAndFirstCharacterSwitches) {
  EXPECT_EQ(parse(args_with("i", {"$", "$", "$", "1"})).params.id_mode, IdMode::write);
  EXPECT_EQ(parse(args_with("i", {"$", "$", "$", "2"})).params.id_mode, IdMode::none);
  EXPECT_EQ(parse(args_with("i", {"$", "$", "$", "$"})).params.id_mode, IdMode::none);
  // "3" is no option code: it names a file, which must exist.
  const Parsed three = parse(args_with("i", {"$", "$", "$", "3"}));
  EXPECT_TRUE(three.fatal);
  EXPECT_EQ(three.out, "\nERROR! Can not open file: 3\n");
  for (const char* no : {"no", "N", "nope"})
    EXPECT_FALSE(parse(args_with("i", {"$", "$", "$", "$", "$", "0", no})).params.diag_on) << no;
  for (const char* yes : {"yes", "0", "x", ""})
    EXPECT_TRUE(parse(args_with("i", {"$", "$", "$", "$", "$", "0", yes})).params.diag_on) << yes;
  // "$" as background gives 999; as bound_wght it reads 0.0.
  const Parsed dollars = parse(args_with("i", {"$", "$", "$", "$", "$", "$"}));
  EXPECT_EQ(dollars.params.background, 999);
  EXPECT_EQ(dollars.params.bound_wght, 0.0f);
  EXPECT_FALSE(dollars.fatal);
}

// Seven fixed arguments and eleven in the tail make 18, the full count. One more gives 19 and is
// refused, not ignored.
TEST(ParseArguments, ClassStatsIsTheLastArgumentAndMoreAreRefused) {
  std::vector<std::string> tail = {"$", "$", "$", "$", "$", "0", "y", "$", "y", "y", "n"};
  EXPECT_FALSE(parse(args_with("i", tail)).params.class_out);
  tail.push_back("extra");
  const Parsed more = parse(args_with("i", tail));
  EXPECT_TRUE(more.fatal);
  EXPECT_EQ(more.out,
            "\nERROR! Too many arguments: 19 given, at most 18 are taken (the 19th is extra)\n");
}

// Both ends, 0 and 1, are allowed. The message prints the value that was read with six decimals,
// so "1.5" shows as 1.500000.
TEST(ParseArguments, BoundaryWeightRange) {
  for (const char* ok : {"0", "1", "0.5", "$"}) {
    const Parsed p = parse(args_with("i", {"$", "$", "$", "$", "$", ok}));
    EXPECT_FALSE(p.fatal) << ok << p.out;
  }
  const Parsed high = parse(args_with("i", {"$", "$", "$", "$", "$", "1.5"}));
  EXPECT_TRUE(high.fatal);
  EXPECT_EQ(high.out, "\nERROR! Invalid contrast weight: 1.500000\n");
  const Parsed low = parse(args_with("i", {"$", "$", "$", "$", "$", "-0.1"}));
  EXPECT_TRUE(low.fatal);
  EXPECT_EQ(low.out, "\nERROR! Invalid contrast weight: -0.100000\n");
}

// Every case has several bad arguments, and the exact comparison shows that only the first is
// reported. Each following call replaces the earliest bad one with "$", which brings up the next:
// weight file, ID image, class names, then the weight of 7.
TEST(ParseArguments, ChecksRunInPositionOrder) {
  // A missing weight file (position 10) is reported before a bad ID image
  // (11), a missing class-names file (12) and a bad boundary weight (13).
  Parsed p = parse(args_with("i", {"$", "$", "nowt", "noid", "nodesc", "7"}));
  EXPECT_TRUE(p.fatal);
  EXPECT_EQ(p.out, "\nERROR! Can not open file: nowt\n");
  p = parse(args_with("i", {"$", "$", "$", "noid", "nodesc", "7"}));
  EXPECT_EQ(p.out, "\nERROR! Can not open file: noid\n");
  p = parse(args_with("i", {"$", "$", "$", "$", "nodesc", "7"}));
  EXPECT_EQ(p.out, "\nERROR! Can not open file: nodesc\n");
  p = parse(args_with("i", {"$", "$", "$", "$", "$", "7"}));
  EXPECT_EQ(p.out, "\nERROR! Invalid contrast weight: 7.000000\n");
  // The data type (5) comes before everything later, size included.
  p = parse({"i", "o", "30", "60", "0"});
  EXPECT_EQ(p.out, "\n\nERROR! Unsupported data type!\n\n");
  // Type 8 is refused although the size is not numeric and the weight file is absent, so neither
  // of those is reported.
  p = parse({"i", "o", "30", "60", "8", "x", "y", "$", "$", "nowt"});
  EXPECT_EQ(p.out, "\n\nERROR! Unsupported data type!\n\n");
}

// Types 1 and 5 get their size from the image, so it may be left out or be junk. Type 3 needs both
// rows and cols; with rows alone, the usage text is the error.
TEST(ParseArguments, SizeIsReadOnlyForHeaderlessTypes) {
  const Parsed svf = parse({"i", "o", "30", "60", "1"});
  EXPECT_FALSE(svf.fatal);
  const Parsed other = parse({"i", "o", "30", "60", "5", "junk", "junk"});
  EXPECT_FALSE(other.fatal);
  EXPECT_EQ(other.params.rows, 0);
  const Parsed raw = parse({"i", "o", "30", "60", "3", "400"});
  EXPECT_TRUE(raw.fatal);
  EXPECT_EQ(raw.out, kUsage);
}

TEST(ParseArguments, OverlongNamesAreRefused) {
  // The limits are 255 characters for the image name and 249 for the output basename. Each is
  // tried at its limit and one above it.
  const std::string long_image(256, 'a');
  Parsed p = parse({long_image, "o", "30", "60", "2", "2", "2"});
  EXPECT_TRUE(p.fatal);
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the error.
  EXPECT_EQ(p.out.rfind("\nERROR", 0), 0u);
  EXPECT_FALSE(
      parse({std::string(255, 'a'), std::string(249, 'b'), "30", "60", "2", "2", "2"}).fatal);
  p = parse({"i", std::string(250, 'b'), "30", "60", "2", "2", "2"});
  EXPECT_TRUE(p.fatal);
  EXPECT_EQ(p.out.rfind("\nERROR", 0), 0u);
}

// Too few arguments put the usage on standard output and a short notice on standard error, with
// status 255.
TEST(CommandLine, UsageTextForOneToFourArguments) {
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::string> args(static_cast<std::size_t>(n), "x");
    const auto r = zelmora(args);
    EXPECT_EQ(r.status, 255) << n;
    EXPECT_EQ(r.out, kBanner + kUsage) << test::shown(r.out);
    EXPECT_EQ(r.err,
              "zelmora: too few arguments; the usage is on standard output (zelmora --help)\n");
  }
  // Five arguments are enough for a type with a header, but type 3 also needs rows and cols, so
  // this ends in the usage as well.
  const auto r = zelmora({"land.u8", "out", "30", "60", "3"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + kUsage);
}

// The type is checked before the size is missed: otherwise these five arguments would give the
// usage text.
TEST(CommandLine, UnsupportedTypeEvenWithoutSize) {
  for (const char* type : {"0", "8"}) {
    const auto r = zelmora({"land.u8", "out", "30", "60", type});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + "\n\nERROR! Unsupported data type!\n\n");
  }
}

// Position 15 asks for a proximity radius of 100 and position 16 turns nearest neighbour off. The
// image is valid, so the refusal comes from this combination alone.
TEST(CommandLine, ProximityWithoutNearestNeighbourEndsBeforeProcessing) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 1\n1 1\n");
  const auto r =
      zelmora(args_with("l.txt", {"$", "$", "$", "$", "$", "0", "y", "100", "n"}), dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner +
                       "\n\nERROR!! The proximity indices require all"
                       "\nthe nearest neighbor calculations.  You must"
                       "\nselect to calculate nearest neighbor indices if"
                       "\nyou want to calculate proximity indices!"
                       "\nExiting ....\n");
}

TEST(CommandLine, ZeroOrNegativeSizeIsRefusedBeforeAllocating) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 1\n1 1\n");
  // By the 16-bit rule of integer_value, 40000 becomes 40000 - 65536 = -25536, which puts it with
  // the negative sizes.
  for (auto size : {std::pair{"0", "2"}, std::pair{"2", "-3"}, std::pair{"40000", "2"}}) {
    const auto r = zelmora({"l.txt", "out", "30", "60", "2", size.first, size.second}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\nERROR! Invalid image size"), std::string::npos) << r.out;
    // A missing out.full shows that the run stopped before it began its report.
    EXPECT_FALSE(testkit::file_exists(dir.file("out.full")));
  }
}

// 1e39 is above the largest float, about 3.4e38. Index 3 of the list is position 4, the edge
// distance, and the eight extra arguments end at position 15, the proximity distance.
TEST(CommandLine, DistancesBeyondTheFloatRangeAreRefused) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 1\n1 1\n");
  const std::vector<std::string> base = {"l.txt", "out", "30", "60", "2", "2", "2"};
  auto edge = base;
  edge[3] = "1e39";
  auto prox = base;
  for (const char* a : {"$", "$", "$", "$", "$", "0", "y", "1e39"}) prox.push_back(a);
  for (const auto& args : {edge, prox}) {
    const auto r = zelmora(args, dir.path());
    EXPECT_EQ(r.status, 255);
    // Matches only the shared start of the message, as the two distances are tested in one loop.
    EXPECT_NE(r.out.find("\nERROR! Invalid "), std::string::npos) << r.out;
    EXPECT_FALSE(testkit::file_exists(dir.file("out.full")));
  }
}

TEST(CommandLine, HeaderTypesTakeTheSizeFromTheImage) {
  // An SVF image of 2 x 3 cells given with five arguments only.
  TempDir dir;
  // The length must be given: the data contains zero bytes, and a string built from the bare
  // literal would stop at the first. The three pieces have 4 + 6 + 9 = 19 bytes, so changing the
  // data means changing this count.
  const std::string svf(
      "\x02\x00\x03\x00"
      "\xff\x01\x00\x03\x01\x00"
      "\xff\x02\x00\x01\x01\x00\x02\x02\x00",
      19);
  testkit::write_file(dir.file("l.svf"), svf);
  const auto r = zelmora({"l.svf", "out", "30", "60", "1"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nClass     1:         4 cells,        1 patches"), std::string::npos)
      << r.out;
  EXPECT_NE(testkit::read_file(dir.file("out.full")).find("\nRows: 2   Cols: 3   Cellsize: 30.0"),
            std::string::npos);
}

// run_block takes the date line as an argument, newline included, which makes the whole block
// predictable. The first part covers mostly default settings, with "NA" for a class limit that was
// not given.
TEST(RunBlock, ExactText) {
  RunState run;
  RunParams& p = run.params;
  p.in_image = "land.u8";
  p.out_file = "base";
  p.rows = 400;
  p.cols = 500;
  p.cellsize = 30.0f;
  p.data_type = ImageFormat::raw8;
  p.edge_dist = 90.0f;
  p.background = 99;
  EXPECT_EQ(run_block(run, "Mon Dec 07 09:05:07 2026\n"),
            "\n\nDate:  Mon Dec 07 09:05:07 2026\n"
            "Image Name: land.u8"
            "\nBasename For Output Files: base"
            "\nRows: 400   Cols: 500   Cellsize: 30.0   Data Type: 3"
            "\nEdge Dist: 90.0   Max Patch Type Possible: NA      Background: 99"
            "\nNo ID Image Will Be Output"
            "\nImage Does Not Include a Landscape Border"
            "\nProportion of Boundary/Background to Count as Edge: 0.00"
            "\nDiagonals Used;   Proximity Indices Not Calculated"
            "\nNearest Neighbor Calcs"
            "\nWrite Patch Indices;   Write Class Indices\n\n");

  // Reuses the same run and flips nearly every option, so each line shows its other wording.
  // Optional lines for weights and descriptors now appear, and 0.333 is printed with two decimals
  // as 0.33.
  p.max_classes_given = true;
  p.max_classes = 20;
  p.use_weights = true;
  p.wt_file = "w.txt";
  p.id_mode = IdMode::read;
  p.id_image = "ids.u8";
  p.use_names = true;
  p.desc_file = "names.txt";
  p.has_border = true;
  p.bound_wght = 0.333f;
  p.diag_on = false;
  p.prox_on = true;
  p.prox_dist = 250.0f;
  p.nn_on = true;
  p.patch_out = false;
  p.class_out = false;
  EXPECT_EQ(run_block(run, "Tue Jan 01 00:00:00 2030\n"),
            "\n\nDate:  Tue Jan 01 00:00:00 2030\n"
            "Image Name: land.u8"
            "\nBasename For Output Files: base"
            "\nRows: 400   Cols: 500   Cellsize: 30.0   Data Type: 3"
            "\nEdge Dist: 90.0   Max Patch Types Possible: 20      Background: 99"
            "\nWeight File: w.txt"
            "\nID Image: ids.u8"
            "\nDescriptor File: names.txt"
            "\nImage Includes a Landscape Border"
            "\nProportion of Boundary/Background to Count as Edge: 0.33"
            "\nDiagonals Not Used;   Proximity Dist (m): 250.0"
            "\nNearest Neighbor Calcs"
            "\nDo not Write Patch Indices;   Do Not Write Class Indices\n\n");
  // The third ID mode and the nearest neighbour line turned off are the wordings still left, so
  // only those two lines are searched for.
  p.id_mode = IdMode::write;
  p.nn_on = false;
  const std::string b = run_block(run, "x\n");
  EXPECT_NE(b.find("\nID Image Will Be Created\n"), std::string::npos);
  EXPECT_NE(b.find("\nNo Nearest Neighbor Calcs\n"), std::string::npos);
}

// The shape is "Mon Dec 07 09:05:07 2026" plus a newline, 25 characters. The day has a leading
// zero, unlike ctime, which pads with a space; hence index 8 must be a digit.
TEST(RunBlock, DateLineShape) {
  const std::string d = date_line_now();
  // Stops the test on a wrong length, since the lines below index up to 24.
  ASSERT_EQ(d.size(), 25u) << d;
  const std::string days = "SunMonTueWedThuFriSat";
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  EXPECT_NE(days.find(d.substr(0, 3)), std::string::npos);
  EXPECT_NE(months.find(d.substr(4, 3)), std::string::npos);
  for (int i : {8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22, 23}) EXPECT_TRUE(isdigit(d[i])) << d;
  EXPECT_EQ(d[3], ' ');
  EXPECT_EQ(d[13], ':');
  EXPECT_EQ(d[16], ':');
  EXPECT_EQ(d[24], '\n');
}

// Report files collect rows over several runs, so the header may be written only once. The second
// call must leave both the header and the added row untouched.
TEST(ReportFiles, HeaderOnlyWhenTheFileIsNew) {
  TempDir dir;
  RunState run;
  const std::string path = dir.file("r.class");
  auto header = [](std::FILE* f) { std::fputs("HEADER\n", f); };
  prepare_report_file(run, path, header);
  EXPECT_EQ(testkit::read_file(path), "HEADER\n");
  {
    std::FILE* f = std::fopen(path.c_str(), "a");
    std::fputs("row 1\n", f);
    std::fclose(f);
  }
  prepare_report_file(run, path, header);
  EXPECT_EQ(testkit::read_file(path), "HEADER\nrow 1\n");

  test::Captured cap;
  run.out = cap.f;
  // A directory that does not exist makes opening fail; the error must be fatal and name the full
  // path.
  testing::expect_fatal(run.out,
                        [&] { prepare_report_file(run, dir.file("no/such/dir.land"), header); });
  EXPECT_EQ(cap.text(), "\nERROR opening file: " + dir.file("no/such/dir.land") + "\n");
}

TEST(ParameterTable, EveryParameterIsInTheUsageInOrderAndAskedByTheDialogue) {
  // A parameter added to the table shows in the synopsis and the
  // descriptions in its place, and the dialogue has a question for it
  // (cols is asked with rows).
  const std::string usage = parameter_usage();
  // Each search starts where the previous name was found, so a parameter listed out of order is
  // not found and fails the test.
  std::size_t synopsis = 0, description = 0;
  for (int k = kInImage; k <= kMaxArguments; ++k) {
    const Parameter& p = parameter(k);
    // Builds the name as the synopsis shows it, for example " [rows]" for an optional parameter
    // and " cellsize" for a required one.
    std::string shown = " ";
    shown += p.optional ? "[" : "";
    shown += p.name;
    shown += p.optional ? "]" : "";
    const std::size_t in_synopsis = usage.find(shown, synopsis);
    EXPECT_NE(in_synopsis, std::string::npos) << p.name;
    synopsis = in_synopsis;
    // A description starts a line with the name and a colon, such as "\nrows:", which keeps it
    // apart from the synopsis entry.
    std::string label = "\n";
    label += p.name;
    label += ":";
    const std::size_t described = usage.find(label, description);
    EXPECT_NE(described, std::string::npos) << p.name;
    description = described;
    // Holds in both directions: cols must have no prompt, and every other parameter must have one.
    EXPECT_EQ(p.prompt == nullptr, k == kCols) << p.name;
    EXPECT_GT(p.answer_chars, 0u) << p.name;
  }
}

}  // namespace
}  // namespace zelmora
