#include "fieldvals/fieldvals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace fieldvals {
namespace {

// fieldvals run on a table file holding `table` (args after the file name).
testkit::RunResult run_on(const std::string& table, const std::vector<std::string>& fields) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("table.txt"), table);
  std::vector<std::string> args{"table.txt"};
  args.insert(args.end(), fields.begin(), fields.end());
  return testkit::run(FIELDVALS_BIN, args, dir.path());
}

TEST(Fieldvals, ListsDistinctValuesInFirstSeenOrder) {
  struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> fields;
    std::string out;
  } cases[] = {
      {"one field", "DF 1\nWH 2\nDF 3\n", {"S", "1", "2"}, "{ S DF WH }  "},
      {"two fields on one line",
       "DF 1\nWH 2\nDF 1\n",
       {"S", "1", "2", "N", "4", "1"},
       "{ S DF WH }  { N 1 2 }  "},
      {"values are raw, newline included", "A \nA\n", {"V", "1", "2"}, "{ V A  A\n }  "},
      {"last line without newline", "AB\nAB", {"V", "1", "2"}, "{ V AB }  "},
      {"empty table", "", {"S", "1", "2", "T", "3", "1"}, "{ S }  { T }  "},
      {"width 0 gives the empty value once", "DF\nWH\n", {"E", "1", "0"}, "{ E  }  "},
      {"comparison is case-sensitive", "df\nDF\n", {"S", "1", "2"}, "{ S df DF }  "},
      {"column 0 is a space", "DF\n", {"S", "0", "2"}, "{ S  D }  "},
      {"lenient numbers", "xDFy\n", {"S", " +2abc", "2x"}, "{ S DF }  "},
  };
  for (const auto& c : cases) {
    auto r = run_on(c.table, c.fields);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(Fieldvals, IgnoresArgumentsThatDoNotCompleteATriple) {
  auto r = run_on("DF\nWH\n", {"S", "1", "2", "T", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{ S DF WH }  ");
}

// Failures print nothing on standard output and one line on standard error.
TEST(Fieldvals, FailuresSayWhatFailedOnStandardError) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("t"), "DF\n");
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{},
       1,
       "expected a table file and at least one field (name, start column, width), got 0 "
       "arguments"},
      {{"t", "S", "1"},
       1,
       "expected a table file and at least one field (name, start column, width), got 3 "
       "arguments"},
      {{"missing.txt", "S", "1", "2"},
       3,
       "missing.txt: cannot open the table file: No such file or directory"},
      {{"folder", "S", "1", "2"}, 5, "folder: cannot read the table file: Is a directory"},
      {{"t", "S", "1", "-1"}, 4, "field S: start column 1 or width -1 below 0"},
      {{"t", "S", "-3", "2"}, 4, "field S: start column -3 or width 2 below 0"},
  };
  for (const auto& c : cases) {
    auto r = testkit::run(FIELDVALS_BIN, c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fieldvals: " + c.err + "\n");
  }
}

TEST(Fieldvals, ListsLostOnAFullStandardOutputAreAFailure) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("t"), "DF\n");
  auto r =
      testkit::run("/bin/sh", {"-c", "exec \"$0\" t S 1 2 > /dev/full", FIELDVALS_BIN}, dir.path());
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, "fieldvals: cannot write standard output: No space left on device\n");
}

TEST(Fieldvals, HelpPrintsTheUsage) {
  auto r = testkit::run(FIELDVALS_BIN, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nUsage:  fieldvals tableFile fieldName startColumn width {fieldName startColumn "
            "width ...}\n\n   - prints the distinct values of each field, columns counted from "
            "1\n");
}

// A field past the end of a shorter line holds what that line has there,
// never text of an earlier, longer line.
TEST(Fieldvals, ShorterLineHoldsOnlyItsOwnText) {
  auto r = run_on("ABCDEF\nAB\nABC\nABCD", {"F", "4", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{ F DEF  \n D }  ");
}

TEST(Fieldvals, LongLinesAreTakenInPiecesOf799) {
  // A line of 800 characters and its newline: the first piece holds columns
  // 1 to 799, the second (its columns 1 and 2) the last character and the
  // newline.
  std::string line(798, '.');
  line += "XY\n";
  auto r = run_on(line, {"A", "798", "3", "B", "1", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{ A .X  }  { B . Y }  ");
}

TEST(Fieldvals, SupportsWideFieldsFarColumnsAndManyFields) {
  std::string wide(150, 'w');
  std::vector<std::string> args{"W", "1", "150", "Far", "900", "5"};
  std::string expected = "{ W " + wide + " }  { Far  }  ";
  for (int k = 0; k < 120; ++k) {
    std::string name = std::to_string(k);
    name.insert(name.begin(), 'f');
    args.insert(args.end(), {name, "1", "1"});
    expected.append("{ ").append(name).append(" w }  ");
  }
  auto r = run_on(wide + "\n", args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

TEST(FieldValue, ClipsAtTheEndOfThePiece) {
  struct Case {
    std::int64_t start, width;
    const char* value;
  } cases[] = {{1, 2, "AB"}, {2, 5, "BC\n"}, {4, 1, "\n"}, {5, 1, ""},
               {9, 3, ""},   {0, 1, " "},    {3, 0, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(field_value(" ABC\n", c.start, c.width), c.value) << c.start << " " << c.width;
}

}  // namespace
}  // namespace fieldvals
