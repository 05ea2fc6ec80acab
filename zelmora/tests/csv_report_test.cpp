// The CSV tables of --csv against the text reports, and the report files'
// rows whole or absent when a write fails.
#include "zelmora/reports/csv_report.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/indices/pattern_figures.h"
#include "zelmora/reports/patch_report.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/support/class_names.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

using Table = std::vector<std::vector<std::string>>;

// An RFC 4180 reader: records end with CRLF, quoted fields may hold commas,
// quotes (doubled) and line ends.
Table read_csv(const std::string& text) {
  Table rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote is tested before the closing one. In "Say""hi""" the last three quotes
      // are one literal quote and then the end of the field; the other order would end the field
      // too early.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      // A lone CR or LF outside quotes fails the test but stays in the field, so the reader goes
      // on and the table can still be compared.
      if (c == '\r' || c == '\n') ADD_FAILURE() << "bare line end at " << i;
      field += c;
    }
  }
  // A record is stored only when its CRLF is met, so a file cut off in its last row would lose
  // that row unnoticed without this check.
  EXPECT_TRUE(row.empty() && field.empty() && !quoted) << "last record not ended";
  return rows;
}

// Whether the last line had its newline is lost here, and a CRLF line keeps its CR. Callers that
// care about line ends look at the raw text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at runs of white space, so column padding vanishes. This needs report fields without
// spaces or blanks, which is why a missing figure shows as ".".
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The CSV figure printed at the text field's digits gives the text field:
// "." is an empty field; a figure reads back as a double, or as a float where
// it carries a float's digits.
void expect_figure(const std::string& text, const std::string& csv, const std::string& where) {
  if (text == ".") {
    EXPECT_EQ(csv, "") << where;
    return;
  }
  ASSERT_FALSE(csv.empty()) << where << " text " << text;
  const std::size_t dot = text.find('.');
  // The digits after the point in the text set the precision: "68.12" asks for two, "480" for
  // none.
  const int digits = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  char* end = nullptr;
  const double d = std::strtod(csv.c_str(), &end);
  EXPECT_EQ(*end, '\0') << where << " csv " << csv;
  auto at = [&](double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return std::string(buf);
  };
  // The float reading is needed where the two types round apart. A CSV figure 0.45 is just above
  // that value as a double and prints 0.5 at one digit, but as a float it is just below and prints
  // 0.4.
  if (at(d) == text) return;
  EXPECT_EQ(at(static_cast<double>(std::strtof(csv.c_str(), nullptr))), text)
      << where << " csv " << csv;
}

// A run of the program on the example landscape in a directory of its own, so two samples can be
// compared file by file.
struct Sample {
  testkit::TempDir dir;
  std::map<int, std::string> names;  // of the names file
  // The arguments in the order the program takes them. The two "$" after the grid size stand where
  // the dialogue test below gives empty answers.
  std::vector<std::string> args() const {
    return {"nlcd_400x500.u8",
            "nlcd",
            "30",
            "90",
            "3",
            "400",
            "500",
            "$",
            "$",
            EXAMPLES_DIR "/nlcd_contrast.txt",
            "1",
            EXAMPLES_DIR "/nlcd_classes.txt",
            "0.5",
            "y",
            "300",
            "y",
            "y",
            "y"};
  }
  Sample() {
    // The image is given by its bare name and the program runs in the temporary directory, so it
    // needs a copy there. The reports land beside it.
    std::filesystem::copy_file(EXAMPLES_DIR "/nlcd_400x500.u8", dir.file("nlcd_400x500.u8"));
    for (const std::string& line : lines_of(testkit::read_file(EXAMPLES_DIR "/nlcd_classes.txt"))) {
      const auto w = words(line);
      // Lines without both a code and a name are left out, and a code listed twice keeps its last
      // name.
      if (w.size() >= 2) names[std::stoi(w[0])] = w[1];
    }
  }
  testkit::RunResult run(bool csv) const {
    std::vector<std::string> a = args();
    if (csv) a.insert(a.begin(), "--csv");
    return testkit::run(ZELMORA_BIN, a, dir.path());
  }
  std::string read(const std::string& name) const { return testkit::read_file(dir.file(name)); }
};

// The date line can differ between two runs that are otherwise the same, so it is dropped before
// full reports are compared.
std::string without_date(const std::string& full) {
  std::string s;
  for (const std::string& line : lines_of(full))
    if (!line.starts_with("Date:")) s += line + "\n";
  return s;
}

// The text of a table row: LID, [PID,] type, figures; the CSV row goes on
// with the pattern figures, which the text does not show.
void expect_rows_match(const Table& csv, const std::vector<std::string>& text,
                       const std::map<int, std::string>& names, bool patch,
                       std::span<const char* const> figures, std::span<const char* const> pattern,
                       const std::string& file) {
  ASSERT_EQ(csv.size(), text.size()) << file;
  const std::size_t lead = patch ? 4 : 3;
  std::vector<std::string> header = {"LID"};
  if (patch) header.push_back("PID");
  header.insert(header.end(), {"CLASS", "NAME"});
  header.insert(header.end(), figures.begin(), figures.end());
  const std::size_t text_fields = header.size();
  header.insert(header.end(), pattern.begin(), pattern.end());
  EXPECT_EQ(csv[0], header) << file;
  for (std::size_t r = 1; r < csv.size(); ++r) {
    const auto& row = csv[r];
    const auto w = words(text[r]);
    const std::string where = file + " row " + std::to_string(r);
    ASSERT_EQ(row.size(), header.size()) << where;
    ASSERT_EQ(w.size(), text_fields - 1) << where;  // one TYPE for CLASS and NAME
    EXPECT_EQ(row[0], "nlcd_400x500.u8") << where;
    EXPECT_EQ(w[0], "nlcd_400x500");
    if (patch) {
      EXPECT_EQ(row[1], w[1]) << where;
    }
    const int code = std::stoi(row[lead - 2]);
    ASSERT_TRUE(names.count(code)) << where;
    EXPECT_EQ(row[lead - 1], names.at(code)) << where;
    EXPECT_EQ(w[lead - 2], names.at(code).substr(0, 10)) << where;
    for (std::size_t c = lead; c < text_fields; ++c)
      expect_figure(w[c - 1], row[c], where + " " + header[c]);
  }
}

TEST(CsvTables, MatchTheTextReportsOnTheSampleAndAppendUnderOneHeader) {
  Sample plain, with;
  const testkit::RunResult p = plain.run(false);
  ASSERT_EQ(p.status, 0);
  const testkit::RunResult r = with.run(true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, p.out);
  for (const char* f : {"nlcd.patch", "nlcd.class", "nlcd.land", "nlcd_400x500.ID"})
    EXPECT_TRUE(with.read(f) == plain.read(f)) << f;
  EXPECT_TRUE(without_date(with.read("nlcd.full")) == without_date(plain.read("nlcd.full")));

  const Table patch = read_csv(with.read("nlcd.patch.csv"));
  const Table cls = read_csv(with.read("nlcd.class.csv"));
  const Table land = read_csv(with.read("nlcd.land.csv"));
  EXPECT_GT(patch.size(), 4000u);
  EXPECT_EQ(cls.size(), 16u);
  expect_rows_match(patch, lines_of(with.read("nlcd.patch")), with.names, true, kPatchColumns,
                    kPatchPatternColumns, "patch");
  expect_rows_match(cls, lines_of(with.read("nlcd.class")), with.names, false, kClassColumns,
                    kClassPatternColumns, "class");
  // The landscape row: LID and its figures.
  ASSERT_EQ(land.size(), 2u);
  const auto text = words(lines_of(with.read("nlcd.land"))[1]);
  ASSERT_EQ(land[0].size(), 1 + kLandColumns.size() + kLandPatternColumns.size());
  ASSERT_EQ(land[1].size(), land[0].size());
  ASSERT_EQ(text.size(), 1 + kLandColumns.size());
  for (std::size_t c = 0; c < kLandPatternColumns.size(); ++c)
    EXPECT_EQ(land[0][text.size() + c], kLandPatternColumns[c]);
  for (std::size_t c = 1; c < text.size(); ++c) {
    EXPECT_EQ(land[0][c], kLandColumns[c - 1]);
    expect_figure(text[c], land[1][c], std::string("land ") + kLandColumns[c - 1]);
  }
  // TA is 18000.00 in both reports and 18000.00000000001 as summed: its
  // 15 significant digits read 18000.
  EXPECT_EQ(land[1][1], "18000");

  // A second run appends its rows under the one header.
  const std::string first_patch = with.read("nlcd.patch.csv");
  ASSERT_EQ(with.run(true).status, 0);
  const std::string rows_only = first_patch.substr(first_patch.find("\r\n") + 2);
  EXPECT_TRUE(with.read("nlcd.patch.csv") == first_patch + rows_only);
  const Table land2 = read_csv(with.read("nlcd.land.csv"));
  ASSERT_EQ(land2.size(), 3u);
  EXPECT_EQ(land2[2], land2[1]);
  EXPECT_EQ(read_csv(with.read("nlcd.class.csv")).size(), 31u);
}

TEST(CsvTables, TheDialogueWritesThemToo) {
  // Both samples get the same settings, one as arguments and one as typed answers, and their files
  // must be equal byte for byte.
  Sample cli, dialogue;
  ASSERT_EQ(cli.run(true).status, 0);
  std::string answers;
  for (const char* a : {"nlcd_400x500.u8", "nlcd", "30", "90", "3", "400 500", "", "",
                        EXAMPLES_DIR "/nlcd_contrast.txt", "1", EXAMPLES_DIR "/nlcd_classes.txt",
                        "0.5", "y", "300", "y", "y", "y"})
    answers += std::string(a) + "\n";
  // With --csv as the sole argument the program asks for the rest and reads one answer a line.
  // Rows and columns are one answer here, "400 500", but two arguments on the command line.
  const testkit::RunResult r = testkit::run(ZELMORA_BIN, {"--csv"}, dialogue.dir.path(), answers);
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"nlcd.patch.csv", "nlcd.class.csv", "nlcd.land.csv", "nlcd.patch"})
    EXPECT_TRUE(dialogue.read(f) == cli.read(f)) << f;
}

TEST(CsvTables, FieldsAreQuotedWhereTheyNeedIt) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {{"Open_Water", "Open_Water"},
               {"Forest,_mixed", "\"Forest,_mixed\""},
               {"Say\"hi\"", "\"Say\"\"hi\"\"\""},
               {"", ""}};
  for (const auto& c : cases) {
    std::string out;
    csv_text(out, c.text);
    EXPECT_EQ(out, c.field);
  }
  // The header keeps a field for every name, an empty one too (it once
  // lost the commas before and after an empty first name).
  static constexpr const char* lead[] = {"", "LID"};
  static constexpr const char* figures[] = {"", "A,B", ""};
  EXPECT_EQ(csv_header(lead, figures), ",LID,,\"A,B\",\r\n");
  EXPECT_EQ(csv_header({}, figures), ",\"A,B\",\r\n");
  // Through the program: a landscape whose name holds a comma and a class
  // name with a quote (the names file splits at commas, so no comma there).
  testkit::TempDir dir;
  const testkit::TextGrid g = testkit::parse_grid("1 1 2\n1 2 2\n3 3 2");
  testkit::write_file(dir.file("a,b.u8"), testkit::raw8(g));
  testkit::write_file(dir.file("names.txt"), "1 Say\"hi\"\n2 Plain\n");
  const testkit::RunResult r =
      testkit::run(ZELMORA_BIN,
                   {"--csv", "a,b.u8", "o", "10", "10", "3", "3", "3", "$", "$", "$", "2",
                    "names.txt", "0", "y", "$", "y", "y", "y"},
                   dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const Table cls = read_csv(testkit::read_file(dir.file("o.class.csv")));
  ASSERT_EQ(cls.size(), 4u);
  EXPECT_EQ(cls[1][0], "a,b.u8");
  EXPECT_EQ(cls[1][2], "Say\"hi\"");
  EXPECT_EQ(cls[2][2], "Plain");
  EXPECT_EQ(cls[3][1], "3");
  EXPECT_EQ(cls[3][2], "");  // no name in the file
  EXPECT_NE(testkit::read_file(dir.file("o.class.csv")).find("\r\n\"a,b.u8\",1,\"Say\"\"hi\"\"\","),
            std::string::npos);
}

TEST(CsvTables, FiguresCarryTheirTypesShortestDigits) {
  const struct {
    ReportRow row;
    std::string field;
  } cases[] = {
      {real_row("", "", 0.1f), "0.1"},
      {real_row("", "", 0.1), "0.1"},
      // A double at 15 significant digits, then its shortest form; a float
      // keeps all of its shortest digits.
      {real_row("", "", static_cast<double>(0.1f)), "0.100000001490116"},
      {real_row("", "", 0.7200000000000001), "0.72"},
      {real_row("", "", 10499.400000000007), "10499.4"},
      {real_row("", "", 400.22999999999826), "400.229999999998"},
      {real_row("", "", 19143.900000001617), "19143.9000000016"},
      {real_row("", "", 123456789012345678.0), "123456789012346000"},
      {real_row("", "", 0.000123456789012345678), "0.000123456789012346"},
      {real_row("", "", 2.5e-300), std::string("0.") + std::string(299, '0') + "25"},
      {real_row("", "", 16777217.0f), "16777216"},
      {real_row("", "", 0.123456789f), "0.12345679"},
      {real_row("", "", 1e20), "100000000000000000000"},
      {real_row("", "", -0.0), "0"},
      {real_row("", "", HUGE_VAL), "0"},
      {real_row("", "", 68.125f), "68.125"},
      {count_row("", "", -12), "-12"},
      {maybe_row("", "", 3.5, true, "", ""), ""},
  };
  for (const auto& c : cases) {
    std::string out;
    csv_figure(out, c.row);
    EXPECT_EQ(out, c.field);
  }
}

// A double's field is %.15g's text written out in fixed notation: the
// literal road, against the figures' own on doubles of every size, tenths
// and hundredths, and ties at the 15th digit.
TEST(CsvTables, DoublesAtFifteenDigitsAsTheLiteralRoad) {
  auto literal = [](double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::general, 15);
    std::string g(buf, r.ptr);
    const std::size_t e = g.find('e');
    if (e == std::string::npos) return g;
    // d.ddde+xx: the digits moved past the point, zeros added.
    std::string sign = g[0] == '-' ? "-" : "";
    std::string digits;
    for (std::size_t i = sign.size(); i < e; ++i)
      if (g[i] != '.') digits += g[i];
    const int exponent = std::stoi(g.substr(e + 1));
    if (exponent < 0) return sign + "0." + std::string(-exponent - 1, '0') + digits;
    if (static_cast<int>(digits.size()) <= exponent + 1)
      return sign + digits + std::string(exponent + 1 - digits.size(), '0');
    return sign + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
  };
  std::mt19937_64 rng(9);
  std::vector<double> values = {0.0,
                                1.0,
                                0.72,
                                1e-5,
                                9.99999999999999e-6,
                                1e15,
                                999999999999999.5,
                                999999999999999.4,
                                0.1,
                                123.456,
                                1e-4,
                                99999.99999999999};
  for (int i = 0; i < 400000; ++i) {
    const int exponent = static_cast<int>(rng() % 48) - 24;
    const double mantissa = std::ldexp(static_cast<double>(rng() >> 11), -53);
    values.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    values.push_back(static_cast<double>(rng() % 100000000) / 100.0);
    values.push_back(static_cast<double>(rng() % 1000) * 0.09 * (1 + 1e-16 * (rng() % 5)));
    // A decimal of 16 digits ending in 5: a tie, or next to one.
    std::string tie = "0." + std::to_string(10000000000000 + rng() % 90000000000000) + "5";
    tie[0] = static_cast<char>('1' + rng() % 9);
    values.push_back(std::stod(tie) * std::pow(10.0, static_cast<int>(rng() % 20) - 5));
  }
  for (const double v : values) {
    std::string out;
    csv_real(out, v);
    ASSERT_EQ(out, literal(v)) << std::hexfloat << v;
  }
}

// Next to the largest double, 15 digits would name a number beyond it
// (1.79769313486232e308): those doubles keep digits that read back as them.
TEST(CsvTables, DoublesWhoseFifteenDigitsOverflowReadBackAsThemselves) {
  const double below = std::nextafter(1.7976931348623151e308, 0.0);
  for (const double v : {below, 1.7976931348623151e308, std::numeric_limits<double>::max()}) {
    std::string out;
    csv_real(out, v);
    char* end = nullptr;
    const double back = std::strtod(out.c_str(), &end);
    EXPECT_EQ(end, out.c_str() + out.size()) << out;
    char fifteen[40];
    std::snprintf(fifteen, sizeof fifteen, "%.15g", v);
    EXPECT_EQ(back, v == below ? std::strtod(fifteen, nullptr) : v) << std::hexfloat << v;
  }
}

// The edge contrast of a patch is a float product: 327.00003 / 480 * 100 is
// 68.125 exactly in 32 bits, which rounds to even at two digits.
TEST(CsvTables, PatchEdgeContrastIsAFloatProduct) {
  RunState run;
  RunParams& p = run.params;
  p.in_image = "land.txt";
  p.cellsize = 30.0f;
  p.use_weights = true;
  run.options.csv = true;
  run.grid.landscape_cells = 100;
  run.class_edges.class_area_sum = 0.9;
  PatchValues& a = run.values;
  a.patchid = {1};
  a.area = {0.9};
  a.perimeter = {480.0f};
  a.shape = {1.0f};
  a.fractal = {1.0f};
  a.core_area = {0.0};
  a.core_area_patches = {0};
  a.core_area_index = {0.0f};
  a.near_neigh_dist = {0.0};
  a.edge_contrast = {327.00003f};
  a.prox = {0.0f};
  ASSERT_EQ(a.edge_contrast[0] / a.perimeter[0] * 100, 68.125f);
  const PatchReportText t =
      patch_report_text(test::report_target(run), test::class_patches_of(run, 3, 0, 1));
  EXPECT_NE(t.patch.find("     68.12 "), std::string::npos) << t.patch;
  EXPECT_NE(t.full.find("   Edge Contrast (%):          68.125"), std::string::npos) << t.full;
  EXPECT_NE(t.csv.find(",480,68.125,"), std::string::npos) << t.csv;
}

// A small landscape of many patches, for the report-file failures.
struct Small {
  testkit::TempDir dir;
  // Without a directory the landscape goes into the sample's own one. base is set from dir, so dir
  // must stay declared before it.
  explicit Small(const std::string& where = "") : base(where.empty() ? dir.path() : where) {
    std::string grid;
    // Blocks of 2 by 2 cells alternate like a chessboard. Half of them are class 1; the others
    // take codes 2 to 4 along the diagonals, so row 0, column 2 gets 2 % 3 + 2 = 4. This yields
    // many small patches and so many rows.
    for (int r = 0; r < 20; ++r) {
      for (int c = 0; c < 20; ++c)
        grid += std::to_string((r / 2 + c / 2) % 2 != 0 ? (r + c) % 3 + 2 : 1) + " ";
      grid += "\n";
    }
    testkit::write_file(base + "/l.u8", testkit::raw8(testkit::parse_grid(grid)));
  }
  testkit::RunResult run() const {
    return testkit::run(ZELMORA_BIN,
                        {"--csv", "l.u8", "o", "10", "10", "3", "20", "20", "$", "$", "$", "2", "$",
                         "0", "y", "$", "y", "y", "y"},
                        base);
  }
  std::string base;
};

TEST(ReportFiles, AFullDeviceEndsTheRunWithItsName) {
  for (const char* name :
       {"o.full", "o.patch", "o.class", "o.land", "o.patch.csv", "o.class.csv", "o.land.csv"}) {
    Small s;
    // Writes to /dev/full fail for lack of space, so linking one report at a time to it tests the
    // error path of that file alone.
    std::filesystem::create_symlink("/dev/full", s.dir.file(name));
    const testkit::RunResult r = s.run();
    EXPECT_EQ(r.status, 255) << name;
    EXPECT_TRUE(r.out.ends_with(std::string("\nERROR! Can not write file: ") + name + "\n"))
        << name << r.out;
  }
}

TEST(ReportFiles, ReadErrorsOfTheWeightAndNamesFilesEndTheRun) {
  for (const bool weights : {true, false}) {
    Small s;
    // On Linux a directory can be opened for reading but not read. It therefore gives the read
    // error and not the one for a file that cannot be opened.
    std::filesystem::create_directory(s.dir.file("folder"));
    const testkit::RunResult r =
        testkit::run(ZELMORA_BIN,
                     {"l.u8", "o", "10", "10", "3", "20", "20", "$", "$", weights ? "folder" : "$",
                      "2", weights ? "$" : "folder", "0", "y", "$", "y", "y", "y"},
                     s.base);
    EXPECT_EQ(r.status, 255) << weights;
    EXPECT_TRUE(r.out.ends_with("\nERROR! Can not read file: folder\n")) << r.out;
    // The run must stop at the bad file, before a landscape report exists.
    EXPECT_FALSE(testkit::file_exists(s.dir.file("o.land")));
  }
}

// A tmpfs of a few pages, mounted for the test where mounting is allowed.
struct TinyDisk {
  testkit::TempDir dir;
  bool mounted = false;
  explicit TinyDisk(const char* size) {
    const std::string opts = std::string("size=") + size;
    // Mounting needs rights that a test run often lacks. A refusal leaves mounted false, and the
    // tests then skip themselves.
    mounted = ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~TinyDisk() {
    // The destructor's body runs before dir is destroyed, so the mount is gone by the time the
    // temporary directory is cleared away.
    if (mounted) ::umount(dir.path().c_str());
  }
};

// Every line of a report ends with its newline, and all table rows after the
// header have one length (the rows are fixed-width).
void expect_whole_rows(const std::string& path, bool fixed_width, const char* end) {
  // A missing or empty file passes, since a report may be absent as long as it holds no partial
  // row.
  if (!testkit::file_exists(path)) return;
  const std::string text = testkit::read_file(path);
  if (text.empty()) return;
  EXPECT_TRUE(text.ends_with(end)) << path << " ends in a cut row";
  if (!fixed_width) return;
  const auto lines = lines_of(text);
  for (std::size_t i = 2; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].size(), lines[1].size()) << path << " line " << i;
}

TEST(ReportFiles, OnATinyFullDiskRowsAreWholeOrAbsent) {
  // The sizes leave room for the landscape and part of the reports, so the
  // disk fills in the middle of one of them.
  for (const char* size : {"8k", "16k", "24k", "40k", "64k"}) {
    TinyDisk disk(size);
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    const Small s(disk.dir.path());
    // The second run starts on a disk that is already full, and its appends must not damage the
    // rows left by the first.
    for (int run = 0; run < 2; ++run) {
      const testkit::RunResult r = s.run();
      EXPECT_EQ(r.status, 255) << size << " run " << run;
      // Which write fails first depends on the size of the disk, so the message is not tied to a
      // file name.
      EXPECT_NE(r.out.find("\nERROR! "), std::string::npos) << r.out;
      for (const char* f : {"o.patch", "o.class", "o.land"})
        expect_whole_rows(disk.dir.file(f), true, "\n");
      for (const char* f : {"o.patch.csv", "o.class.csv", "o.land.csv"})
        expect_whole_rows(disk.dir.file(f), false, "\r\n");
    }
  }
}

// An append that runs out of room part-way is taken back whole: the file
// ends at its last whole row, and the run fails naming it.
TEST(ReportFiles, AnAppendCutShortIsTakenBack) {
  TinyDisk disk("8k");
  if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  testkit::write_file(disk.dir.file("filler"), std::string(4096, 'x'));
  const std::string path = disk.dir.file("o.patch");
  const std::string row = std::string(99, 'r') + "\n";
  test::Captured out;
  append_report(path, row);
  testing::expect_fatal(out.f, [&] { append_report(path, std::string(5000, 's') + "\n"); });
  EXPECT_EQ(testkit::read_file(path), row);
  EXPECT_EQ(out.text(), "\nERROR! Can not write file: " + path + "\n");
}

}  // namespace
}  // namespace zelmora
