#include "fieldvals/fieldvals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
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

// The lists as a line reader with room for 799 characters gives them: each
// piece read, cut at its first NUL, a space put before it, every field's
// value kept the first time it is seen.
std::string literal_lists(const std::string& path, const std::vector<std::string>& args) {
  std::vector<Field> fields = parse_fields(args);
  std::vector<std::vector<std::string>> seen_order(fields.size());
  std::vector<std::unordered_set<std::string>> seen(fields.size());
  std::FILE* table = std::fopen(path.c_str(), "r");
  char buffer[1 + piece_length + 1];
  buffer[0] = ' ';
  while (std::fgets(buffer + 1, piece_length + 1, table)) {
    const std::string_view line(buffer, 1 + std::strlen(buffer + 1));
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string value(field_value(line, fields[k].start(), fields[k].width()));
      if (seen[k].insert(value).second) seen_order[k].push_back(value);
    }
  }
  std::fclose(table);
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    out += "{ " + fields[k].name() + " ";
    for (const std::string& v : seen_order[k]) out += v + " ";
    out += "}  ";
  }
  return out;
}

// Random tables: short and long lines (over one and several pieces, some of
// exactly 799 characters), NUL bytes, carriage returns, a last line with or
// without its newline, and sizes across the reader's blocks.
TEST(Fieldvals, ListsMatchTheLineReaderOnRandomTables) {
  std::mt19937 rng(17);
  testkit::TempDir dir;
  // As the command line gives them: the table file, then the fields.
  const std::vector<std::string> args{"t", "a",  "1", "2",   "b",  "0", "3", "c",   "4", "1", "d",
                                      "2", "20", "e", "790", "15", "f", "1", "900", "g", "5", "0"};
  for (int round = 0; round < 12; ++round) {
    std::string table;
    const std::size_t lines = round < 8 ? 1 + rng() % 3000 : 150000;
    // Some tables without NUL bytes or empty lines, whose values an empty
    // piece would add to.
    const bool clean = round % 4 == 3;
    for (std::size_t i = 0; i < lines; ++i) {
      const unsigned kind = rng() % 50;
      const std::size_t length = kind == 0   ? 700 + rng() % 2000
                                 : kind == 1 ? 798 + rng() % 3
                                 : kind == 2 ? 1597 + rng() % 3
                                             : rng() % 30 + (clean ? 1 : 0);
      for (std::size_t k = 0; k < length; ++k) {
        const unsigned c = clean ? 2 : rng() % 200;
        table += c == 0   ? '\0'
                 : c == 1 ? '\r'
                          : static_cast<char>('A' + rng() % (round % 3 ? 4 : 26));
      }
      if (i + 1 < lines || rng() % 2) table += '\n';
    }
    testkit::write_file(dir.file("t"), table);
    const std::string want = literal_lists(dir.file("t"), args);
    // One reader, and the table read in parts on threads (parts as small as
    // 100 bytes: many part starts fall inside long lines and pieces).
    for (const auto& [threads, part_bytes] : {std::pair{1u, 0}, {4u, 100}, {7u, 4096}}) {
      std::vector<Field> fields = parse_fields(args);
      const int fd = ::open(dir.file("t").c_str(), O_RDONLY);
      int error = 0;
      ASSERT_TRUE(tally(fd, fields, &error, threads, static_cast<std::uint64_t>(part_bytes)));
      ::close(fd);
      EXPECT_EQ(format_lists(fields), want) << round << " threads " << threads;
    }
  }
}

}  // namespace
}  // namespace fieldvals
