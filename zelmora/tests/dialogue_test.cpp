/*
 * Checks the question-and-answer session that fills RunParams, first by calling ask_parameters in
 * process and then by running the built program on piped answers. A session starts from plain(),
 * one answer per question in the order of Q; with() swaps some of them, and answer() joins them
 * into lines, feeds them through an in-memory stream and returns the parameters, the captured text
 * and whether a Fatal was thrown. The tests then compare the parameters and look for runs of
 * prompts built from the string constants, so a prompt repeated after a bad answer shows up in the
 * text.
 */
#include "zelmora/params/dialogue.h"

#include <gtest/gtest.h>

#include <functional>

#include "testkit/testkit.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/format_fixture.h"

namespace zelmora {
namespace {

using testing::CapturedRun;

// The prompts as the user sees them.
const std::string IMAGE = "\n\nEnter name of landscape image: ";
const std::string BASENAME =
    "\n\nEnter base name for output files.  The extensions"
    "\n   .patch, .class, .land, .full will be added to the"
    "\n   basename to create the output files.\nEnter base name: ";
const std::string CELLSIZE = "\n\nEnter size of grid cells in meters {must be square}: ";
const std::string EDGE =
    "\n\nEnter distance from edge in meters to use in core\n   area determination: ";
const std::string TYPE =
    "\n\nEnter type of input image file:\n   1 - SVF file            2 - ascii file"
    "\n   3 - 8 bit binary file   4 - 16 bit binary file"
    "\n   5 - ERDAS file          6 - IDRISI image"
    "\n   7 - GeoTIFF or other GDAL raster (cell size 0: from the file)\n\nEnter choice {1-7}: ";
const std::string SIZE = "\n\nEnter number of rows, columns in image: ";
// Printed between the size and background questions without waiting for an answer, so it has no
// entry in Q. Several tests use it as the mark that the dialogue has moved past the type or size
// question.
const std::string BACKGROUND_NOTE =
    "\n\n   Zelmora expects a positive value for background cells"
    "\n   inside the landscape, and the negative of this value for"
    "\n   cells outside the landscape and in the landscape border."
    "\n   If your landscape does not follow this convention, zelmora"
    "\n   will attempt to correct it for you.";
const std::string BACKGROUND =
    "\n\nEnter the value for interior (positive) background cells (even"
    "\nif you only have exterior background) {NONE}: ";
const std::string PATCH_TYPES =
    "\n\nEnter the maximum possible number of patch types in the\n   landscape {for relative "
    "patch richness} {NONE}: ";
const std::string WEIGHTS =
    "\n\nEnter name of file containing weights for each\n   combination of patch type {NONE}: ";
const std::string ID_OPTION =
    "\n\nEnter option for patch ID image: \n   1.  create and output ID image [output file is "
    "in_image.ID]\n   2.  do not output ID image\n   3.  input ID image"
    "\nEnter option [1,2,3] {default is 2}: ";
// Asked after option 3 of the ID menu. A plain session takes the default option, so this prompt
// has no entry in Q either, and a test that needs it packs the name into the kId answer.
const std::string ID_NAME = "\n\nEnter name of image containing unique ID's for\n   each patch: ";
const std::string NAMES =
    "\n\nEnter name of ascii file containing character\n   descriptors for each patch type "
    "{NONE}: ";
const std::string BOUND =
    "\n\nWhat proportion (equivalent to contrast weight) of the\n   landscape boundary and "
    "background class edges should be\n   considered edge? This affects all edge indices."
    "\n   0.  None; do not count any boundary/background as edge\n       (weight = 0.0)"
    "\n   1.  All; count all boundary/background as maximum edge \n       contrast (weight = 1.0)"
    "\n   2.  Other; specify a fraction between 0 and 1"
    "\n\nEnter choice (0,1,or other) [default is 0]: ";
// Leading newlines differ from prompt to prompt, one here and two for the proximity radius. The
// comparisons are exact, so that spacing is part of what is checked.
const std::string DIAGS = "\nUse diagonals in patch finding [y/n] {YES}: ";
const std::string PROX = "\n\nEnter search radius for proximity index (meters) {NONE}: ";
const std::string NN = "\nCalculate nearest neighbor distance [y/n] {YES}: ";
const std::string PATCH_OUT = "\nOutput patch level statistics [y/n] {YES}: ";
const std::string CLASS_OUT = "\nOutput class level statistics [y/n] {YES}: ";

// The answers of a plain session, question by question.
enum Q {
  // Each value is the index of its answer in plain(), so the order here, the order there and the
  // order of the prompts have to change together.
  kImage,
  kBase,
  kCell,
  kEdge,
  kType,
  kSize,
  kBg,
  kMax,
  kWt,
  kId,
  kNames,
  kBound,
  kDiag,
  kProx,
  kNn,
  kPatch,
  kClass
};
// Type 3 makes the dialogue ask for the size, hence "10 20" in sixth place. The empty answers
// after it take the defaults.
std::vector<std::string> plain() {
  return {"land.u8", "out", "30", "90", "3", "10 20", "", "", "", "", "", "", "", "", "", "", ""};
}

// What one dialogue left behind. After a fatal end, params holds whatever was set before the input
// ran out.
struct Session {
  RunParams params;
  std::string out;
  bool fatal = false;
};

// The stream reads straight from the bytes of input, which therefore must stay alive until fclose.
// The cast is needed because fmemopen takes a non-const pointer; mode "r" does not write through
// it.
Session answer(const std::string& input) {
  CapturedRun cr;
  cr.run.in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  Session s;
  try {
    ask_parameters(parameter_input(cr.run));
  } catch (const Fatal& fatal) {
    // Writes the failure into the captured output before that output is copied into the session,
    // so tests can look for the message in s.out.
    testing::show_failure(cr.run.out, fatal);
    s.fatal = true;
  }
  std::fclose(cr.run.in);
  // Reached after a normal end and after a caught Fatal alike, so a test has to check fatal before
  // it trusts the parameters.
  s.params = cr.run.params;
  s.out = cr.out();
  return s;
}

// Answers joined into lines; replace[i] stands for question i.
Session answer(const std::vector<std::string>& lines) {
  // An entry may hold newlines of its own and then supplies several answers: "2\n0.25" for one
  // question is a first try and a retry. Later entries still line up, provided the dialogue
  // consumes exactly that many lines.
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  return answer(input);
}

// Questions not named keep their plain answer. The changes are made by index, so this suits
// sessions that ask the same questions as the plain one; when a question drops out, the tests edit
// the lines themselves.
Session with(std::initializer_list<std::pair<Q, std::string>> changes) {
  auto lines = plain();
  for (const auto& [q, text] : changes) lines[q] = text;
  return answer(lines);
}

TEST(Dialogue, PlainSessionShowsEveryPromptInOrder) {
  Session s = answer(plain());
  ASSERT_FALSE(s.fatal) << s.out;
  // Compares the entire output, so extra text between prompts fails too. The answers do not appear
  // because input from a stream is not echoed.
  EXPECT_EQ(s.out, IMAGE + BASENAME + CELLSIZE + EDGE + TYPE + SIZE + BACKGROUND_NOTE + BACKGROUND +
                       PATCH_TYPES + WEIGHTS + ID_OPTION + NAMES + BOUND + DIAGS + PROX + NN +
                       PATCH_OUT + CLASS_OUT);
  const RunParams& p = s.params;
  EXPECT_EQ(p.in_image, "land.u8");
  EXPECT_EQ(p.out_file, "out");
  EXPECT_EQ(p.cellsize, 30.0f);
  EXPECT_EQ(p.edge_dist, 90.0f);
  EXPECT_EQ(p.data_type, ImageFormat::raw8);
  EXPECT_EQ(p.rows, 10);
  EXPECT_EQ(p.cols, 20);
  EXPECT_EQ(p.background, 999);
  EXPECT_FALSE(p.max_classes_given);
  EXPECT_FALSE(p.use_weights);
  EXPECT_EQ(p.id_mode, IdMode::none);
  EXPECT_FALSE(p.use_names);
  EXPECT_EQ(p.bound_wght, 0.0f);
  EXPECT_TRUE(p.diag_on);
  EXPECT_FALSE(p.prox_on);
  EXPECT_TRUE(p.nn_on);
  EXPECT_TRUE(p.patch_out);
  EXPECT_TRUE(p.class_out);
}

TEST(Dialogue, ImageTypeIsAskedAgainUntilValid) {
  auto lines = plain();
  // Four rejected answers, then a valid one. The empty line and "six" both read as 0, which is why
  // the expected text reports 0, 8, 0 and 0.
  lines[kType] = "0\n8\n\nsix\n6";
  lines.erase(lines.begin() + kSize);  // type 6 asks no size
  Session s = answer(lines);
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.data_type, ImageFormat::idrisi);
  const std::string again = TYPE + "\nInvalid file type: 0!" + TYPE + "\nInvalid file type: 8!" +
                            TYPE + "\nInvalid file type: 0!" + TYPE + "\nInvalid file type: 0!" +
                            TYPE + BACKGROUND_NOTE;
  EXPECT_NE(s.out.find(EDGE + again), std::string::npos) << s.out;
}

TEST(Dialogue, SizeTakesTwoNumbersApartByBlanksOrCommas) {
  struct Case {
    const char* answer;
    int rows, cols;
  };
  // A run of blanks, tabs and commas counts as one separator, leading blanks are skipped, and text
  // after the second number is ignored.
  for (const Case c : {Case{"100,200", 100, 200}, Case{"100 200", 100, 200},
                       Case{" 100 , 200 x", 100, 200}, Case{"100\t,,  200", 100, 200}}) {
    SCOPED_TRACE(c.answer);
    Session s = with({{kSize, c.answer}});
    ASSERT_FALSE(s.fatal) << s.out;
    EXPECT_EQ(s.params.rows, c.rows);
    EXPECT_EQ(s.params.cols, c.cols);
  }
  // Fewer than two numbers: asked again.
  Session s = with({{kSize, "100\n\n100x200\n5,6"}});
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.rows, 5);
  EXPECT_EQ(s.params.cols, 6);
  const std::string again = SIZE + "\nERROR! Enter two numbers: the rows, then the columns!";
  EXPECT_NE(s.out.find(again + again + again + SIZE + BACKGROUND_NOTE), std::string::npos) << s.out;
}

// The words that mean "none" are matched by case and differ per question. A word that is not
// recognised is read as a number and gives 0, so "None" for patch types is a given maximum of 0,
// and "none" for proximity switches the index on with radius 0.
TEST(Dialogue, NoneAnswersDifferByQuestion) {
  struct Case {
    const char* what;
    Q question;
    const char* answer;
    std::function<void(const RunParams&)> check;
  };
  // Numbers are read from the front of the answer: "2.5e1m" is 25 with the m dropped, and "1e" is
  // 1 because the exponent has no digits. "thirty" gives a cell size of 0 and is accepted without
  // a second prompt.
  const std::vector<Case> cases = {
      {"background empty", kBg, "", [](const RunParams& p) { EXPECT_EQ(p.background, 999); }},
      {"background NONE", kBg, "NONE", [](const RunParams& p) { EXPECT_EQ(p.background, 999); }},
      {"background no", kBg, "no", [](const RunParams& p) { EXPECT_EQ(p.background, 999); }},
      {"background 255", kBg, "255", [](const RunParams& p) { EXPECT_EQ(p.background, 255); }},
      {"background -5", kBg, "-5", [](const RunParams& p) { EXPECT_EQ(p.background, -5); }},
      {"patch types none", kMax, "none",
       [](const RunParams& p) { EXPECT_FALSE(p.max_classes_given); }},
      {"patch types NONE", kMax, "NONE",
       [](const RunParams& p) { EXPECT_FALSE(p.max_classes_given); }},
      {"patch types None is a number", kMax, "None",
       [](const RunParams& p) {
         EXPECT_TRUE(p.max_classes_given);
         EXPECT_EQ(p.max_classes, 0);
       }},
      {"patch types 12", kMax, "12",
       [](const RunParams& p) {
         EXPECT_TRUE(p.max_classes_given);
         EXPECT_EQ(p.max_classes, 12);
       }},
      {"proximity NONE", kProx, "NONE", [](const RunParams& p) { EXPECT_FALSE(p.prox_on); }},
      {"proximity none is a radius of 0", kProx, "none",
       [](const RunParams& p) {
         EXPECT_TRUE(p.prox_on);
         EXPECT_EQ(p.prox_dist, 0.0f);
       }},
      {"proximity 150.5", kProx, "150.5",
       [](const RunParams& p) {
         EXPECT_TRUE(p.prox_on);
         EXPECT_EQ(p.prox_dist, 150.5f);
       }},
      {"weights none", kWt, "none", [](const RunParams& p) { EXPECT_FALSE(p.use_weights); }},
      {"names NONE", kNames, "NONE", [](const RunParams& p) { EXPECT_FALSE(p.use_names); }},
      {"cell size 2.5e1m", kCell, "2.5e1m",
       [](const RunParams& p) { EXPECT_EQ(p.cellsize, 25.0f); }},
      {"cell size text", kCell, "thirty", [](const RunParams& p) { EXPECT_EQ(p.cellsize, 0.0f); }},
      {"edge 1e", kEdge, "1e", [](const RunParams& p) { EXPECT_EQ(p.edge_dist, 1.0f); }},
  };
  for (const auto& c : cases) {
    // The checks are lambdas in a table, so the trace names the case that failed.
    SCOPED_TRACE(c.what);
    Session s = with({{c.question, c.answer}});
    ASSERT_FALSE(s.fatal) << s.out;
    c.check(s.params);
  }
}

// The first letter decides: "nope" is a no, while "0", "x" and an empty answer are a yes.
TEST(Dialogue, YesNoQuestionsTakeAnythingButNAsYes) {
  for (const char* yes : {"", "y", "yes", "0", "x", "Yes please"}) {
    SCOPED_TRACE(yes);
    Session s = with({{kDiag, yes}, {kNn, yes}, {kPatch, yes}, {kClass, yes}});
    // Joined with && here and || below, so one wrong flag among the four is enough to fail.
    EXPECT_TRUE(s.params.diag_on && s.params.nn_on && s.params.patch_out && s.params.class_out);
  }
  for (const char* no : {"n", "N", "no", "nope"}) {
    SCOPED_TRACE(no);
    Session s = with({{kDiag, no}, {kNn, no}, {kPatch, no}, {kClass, no}});
    EXPECT_FALSE(s.params.diag_on || s.params.nn_on || s.params.patch_out || s.params.class_out);
  }
}

TEST(Dialogue, BoundaryWeightIsTheAnswerItself) {
  // The number typed is itself the weight, so menu choices 0 and 1 are simply the weights 0.0 and
  // 1.0. A 2 is out of range like -0.1 and 1.5, and the fraction goes in at the same prompt: three
  // refusals, then 0.25.
  Session s = with({{kBound, "2\n-0.1\n1.5\n0.25"}});
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.bound_wght, 0.25f);
  const std::string again = BOUND + "\nERROR!  Weight must a value between 0 and 1!";
  EXPECT_NE(s.out.find(NAMES + again + again + again + BOUND + DIAGS), std::string::npos);
  EXPECT_EQ(with({{kBound, "1"}}).params.bound_wght, 1.0f);
}

TEST(Dialogue, FilesThatDoNotOpenAreAskedForAgain) {
  testkit::TempDir dir;
  const std::string weights = dir.file("w.txt");
  const std::string names = dir.file("n.txt");
  testkit::write_file(weights, "1 2 0.5\n");
  testkit::write_file(names, "1 water\n");
  const std::string missing = dir.file("missing");
  Session s = with({{kWt, missing + "\n" + weights}, {kNames, missing + "\n" + names}});
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_TRUE(s.params.use_weights);
  EXPECT_EQ(s.params.wt_file, weights);
  EXPECT_TRUE(s.params.use_names);
  EXPECT_EQ(s.params.desc_file, names);
  // The two messages are not alike: the one for weights has an exclamation mark after the file
  // name, the one for descriptors has none.
  EXPECT_NE(
      s.out.find(WEIGHTS + "\nERROR! Can not open file: " + missing + "!\n" + WEIGHTS + ID_OPTION),
      std::string::npos);
  EXPECT_NE(s.out.find(NAMES + "\nERROR! Can not open file: " + missing + "\n" + NAMES + BOUND),
            std::string::npos);
}

TEST(Dialogue, PatchIdOptionAndItsImage) {
  testkit::TempDir dir;
  const std::string ids = dir.file("land.ID");
  // The content is no image, yet the dialogue accepts the file, so at this point it is enough that
  // it opens.
  testkit::write_file(ids, "x");
  const std::string missing = dir.file("nothing.ID");
  // A missing ID image goes back to the option menu, not only to the name.
  Session s = with({{kId, "4\n0\n3\n" + missing + "\n3\n" + ids}});
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.id_mode, IdMode::read);
  EXPECT_EQ(s.params.id_image, ids);
  EXPECT_NE(
      s.out.find(WEIGHTS + ID_OPTION + "\nInvalid choice!!\n" + ID_OPTION + "\nInvalid choice!!\n" +
                 ID_OPTION + ID_NAME + "\nERROR! Can not open file: " + missing + "\n" + ID_OPTION +
                 ID_NAME + NAMES),
      std::string::npos)
      << s.out;
  EXPECT_EQ(with({{kId, "1"}}).params.id_mode, IdMode::write);
  EXPECT_EQ(with({{kId, ""}}).params.id_mode, IdMode::none);
  // The option is kept in 8 bits: 257 is 1.
  EXPECT_EQ(with({{kId, "257"}}).params.id_mode, IdMode::write);
}

TEST(Dialogue, IdrisiIdImageIsNamedWithoutExtension) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.ID.doc"), "x");
  testkit::write_file(dir.file("land.ID.img"), "x");
  // This image has its .doc but no .img, so the message must name the .img file. The name stored
  // in the parameters stays without an extension.
  testkit::write_file(dir.file("half.ID.doc"), "x");
  auto lines = plain();
  lines[kType] = "6";
  // Set before the size entry is erased, because the erase shifts later answers down by one and
  // kId would then point at the wrong line.
  lines[kId] = "3\n" + dir.file("half.ID") + "\n3\n" + dir.file("land.ID");
  lines.erase(lines.begin() + kSize);
  Session s = answer(lines);
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.id_image, dir.file("land.ID"));
  EXPECT_NE(s.out.find("\nERROR! Can not open file: " + dir.file("half.ID.img") + "\n"),
            std::string::npos);
}

TEST(Dialogue, AnswersLongerThanTheirFieldAreAskedAgain) {
  // One character over the limit of 255 is refused and exactly 255 is accepted. The overlong line
  // is consumed whole, since the next prompt gets the next line and not the leftover characters.
  const std::string long_name(256, 'a');
  Session s = with({{kImage, long_name + "\n" + std::string(255, 'b')},
                    {kBase, std::string(250, 'c') + "\nbase"},
                    {kCell, std::string(100, '1') + "\n30"}});
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.in_image, std::string(255, 'b'));
  EXPECT_EQ(s.params.out_file, "base");
  EXPECT_EQ(s.params.cellsize, 30.0f);
  EXPECT_NE(s.out.find(IMAGE + "\nERROR! Answer longer than 255 characters!" + IMAGE + BASENAME +
                       "\nERROR! Answer longer than 249 characters!" + BASENAME + CELLSIZE +
                       "\nERROR! Answer longer than 99 characters!" + CELLSIZE + EDGE),
            std::string::npos);
}

TEST(Dialogue, EndOfInputEndsTheRunInsteadOfLooping) {
  const std::string message = "\nERROR! Standard input ended before all parameters were given\n";
  // The inputs stop at the first question, after a type has been accepted, at the repeated size
  // question, and at the repeated weights question. A retry loop that ignored end of input would
  // never return in the last two.
  for (const char* input : {"", "land\nout\n30\n90\n0\n7\n", "land\nout\n30\n90\n3\n10\n",
                            "land\nout\n30\n90\n3\n1 1\n\n\n/nonexistent/w\n"}) {
    SCOPED_TRACE(input);
    Session s = answer(std::string(input));
    EXPECT_TRUE(s.fatal);
    EXPECT_TRUE(s.out.ends_with(message)) << s.out;
  }
  // A last answer without its newline still counts.
  std::string input;
  for (const auto& l : plain()) input += l + "\n";
  // The last plain answer is empty, so the final character is just its newline. Overwriting it
  // leaves an unterminated "n" for the class question, which must switch class output off.
  input.back() = 'n';
  Session s = answer(input);
  EXPECT_FALSE(s.fatal);
  EXPECT_FALSE(s.params.class_out);
}

TEST(Dialogue, CarriageReturnsBeforeTheNewlineAreNotPartOfTheAnswer) {
  auto lines = plain();
  for (auto& l : lines) l += "\r";
  // Assigned after the loop, so it carries a single carriage return. If that were kept, "NONE"
  // would no longer match and would read as radius 0, turning proximity on.
  lines[kProx] = "NONE\r";
  Session s = answer(lines);
  ASSERT_FALSE(s.fatal) << s.out;
  EXPECT_EQ(s.params.in_image, "land.u8");
  EXPECT_FALSE(s.params.prox_on);
  EXPECT_EQ(s.params.id_mode, IdMode::none);
}

}  // namespace
}  // namespace zelmora

namespace zelmora {
namespace {

// The dialogue of the real program, answered on its standard input.
TEST(DialogueProgram, AnsweredOnStandardInputTheRunGoesAhead) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("land.asc"), "1 1 2 2\n1 3 3 2\n99 99 3 -99\n");
  // The 9 is an invalid type and is followed by 2 for ascii. From there: 3 rows and 4 columns,
  // background 99, at most 10 patch types, no weights, ID option 1, no names, edge weight 0.5, no
  // diagonals, no proximity, then yes, yes and no.
  const std::string answers =
      "land.asc\nrun\n30\n90\n9\n2\n3, 4\n99\n10\nnone\n1\nNONE\n0.5\nn\nNONE\ny\ny\nn\n";
  testkit::RunResult r = testkit::run(ZELMORA_BIN, {}, dir.path(), answers);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(TYPE + "\nInvalid file type: 9!" + TYPE + SIZE + BACKGROUND_NOTE),
            std::string::npos);
  EXPECT_NE(r.out.find(CLASS_OUT + "\nProcessing image: land.asc"), std::string::npos);
  const std::string full = testkit::read_file(dir.file("run.full"));
  for (const char* line :
       {"\nRows: 3   Cols: 4   Cellsize: 30.0   Data Type: 2", "Max Patch Types Possible: 10",
        "   Background: 99", "\nID Image Will Be Created",
        "\nProportion of Boundary/Background to Count as Edge: 0.50", "\nDiagonals Not Used",
        ";   Proximity Indices Not Calculated", "\nWrite Patch Indices;   Do Not Write Class"}) {
    EXPECT_NE(full.find(line), std::string::npos) << line << "\n" << full;
  }
  // The last answer was "n", so no class file may appear.
  EXPECT_FALSE(testkit::file_exists(dir.file("run.class")));
  // Each class forms one patch joined by cell sides, so leaving diagonals out splits nothing and
  // the IDs happen to equal the class values. Cells of 99 and -99 both become 0.
  EXPECT_EQ(testkit::read_file(dir.file("land.ID")), "1 1 2 2 \n1 3 3 2 \n0 0 3 0 \n");
}

TEST(DialogueProgram, EndOfInputEndsTheRunWithMinusOne) {
  testkit::TempDir dir;
  testkit::RunResult r = testkit::run(ZELMORA_BIN, {}, dir.path(), "land.asc\nrun\n30\n90\n0\n");
  // An exit code of -1 reaches the parent as its low 8 bits, 255.
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.ends_with(TYPE + "\nInvalid file type: 0!" + TYPE +
                              "\nERROR! Standard input ended before all parameters were given\n"))
      << r.out;
}

}  // namespace
}  // namespace zelmora
