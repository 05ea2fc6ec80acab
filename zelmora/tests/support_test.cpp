/*
 * Tests the readers of the two side files of a run, edge weights and class names, and the field
 * parsers that pick numbers off the start of a word. WeightRun and NamesRun each build just as
 * much of a RunState as their reader needs, with output captured in memory. A weight test first
 * makes the image codes, then reads a file made from text, then looks at the tables. The two
 * readers treat a last line without a newline differently, which the tests pin down.
 */
#include <gtest/gtest.h>

#include "testkit/testkit.h"
#include "zelmora/support/class_names.h"
#include "zelmora/support/field_lines.h"
#include "zelmora/support/weights.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/patch_stage_fixture.h"

namespace zelmora {
namespace {

using test::Captured;

// A run record whose loaded image holds the given codes (one row).
struct WeightRun {
  // Declared before run, so the captured stream outlives the run record that points to it.
  Captured out;
  testkit::TempDir dir;
  RunState run;
  explicit WeightRun(std::vector<int> codes) {
    run.out = out.f;
    // The range starts inverted so that the first class code replaces both ends.
    run.grid.class_min = 9999;
    run.grid.class_max = -9999;
    for (const int v : codes) {
      run.grid.image.push_back(static_cast<Cell>(v));
      // Border cells and background marks are negative and stay out of the range, though they are
      // in the image. Codes 1, 2 and -3 give a range of 1 to 2.
      if (v >= 0) {
        run.grid.class_min = std::min(run.grid.class_min, v);
        run.grid.class_max = std::max(run.grid.class_max, v);
      }
    }
  }
  // Reads text as the weight file; true when the run goes on.
  bool read(const std::string& text) {
    const std::string path = dir.file("w.txt");
    testkit::write_file(path, text);
    try {
      read_weight(run.out, path, run.grid, run.tables);
    } catch (const Fatal& f) {
      testing::show_failure(run.out, f);
      // A refused weight file must also carry this status, so each test that expects false checks
      // it too.
      EXPECT_EQ(f.status, -1);
      return false;
    }
    return true;
  }
  // Looks a weight up by class code, going through the slots of the matrix. A code without a slot
  // gives 0, the same as a pair the file never named, so a test that must tell them apart asks
  // slot_of directly.
  float contrast(int a, int b) const {
    const ClassTables& t = run.tables;
    const int i = t.slot_of(a), j = t.slot_of(b);
    return i < 0 || j < 0 ? 0.0f : matrix_get(t.contrast, t.side(), i, j);
  }
};

TEST(ReadWeight, OnePairSetsBothEntriesAndNothingElse) {
  WeightRun w({1, 2, 2});
  ASSERT_TRUE(w.read("1 2 0.5\n"));
  EXPECT_EQ(w.run.tables.matrix_min, 1);
  EXPECT_EQ(w.run.tables.matrix_max, 2);
  // The size is the span of codes in the file, 2 - 1 + 1.
  EXPECT_EQ(w.run.tables.matrix_size, 2);
  EXPECT_EQ(w.contrast(1, 2), 0.5f);
  EXPECT_EQ(w.contrast(2, 1), 0.5f);
  EXPECT_EQ(w.contrast(1, 1), 0.0f);
  EXPECT_EQ(w.contrast(2, 2), 0.0f);
  EXPECT_EQ(w.out.text(), "\n\n... reading weight file: " + w.dir.file("w.txt") + " ...\n");
}

TEST(ReadWeight, SeparatorsLaterLinesAndIncompleteLines) {
  WeightRun w({3, 4, 5, 6, 7});
  // Commas, blanks and tabs separate fields in any mixture, and a carriage return before the
  // newline does no harm. The pair 3-7 is given twice, the second time as 7 3, and the later
  // weight replaces the earlier one in both directions.
  ASSERT_TRUE(w.read("3,7,0.25\n3, 4 ,, 0.5\n\n5\n4 6\n 7 ,\t3   0.75\r\n6 5 0.1\n3 9 0.9"));
  // The last line has no newline: code 9 never widens the range.
  EXPECT_EQ(w.run.tables.matrix_min, 3);
  EXPECT_EQ(w.run.tables.matrix_max, 7);
  EXPECT_EQ(w.contrast(3, 7), 0.75f);
  EXPECT_EQ(w.contrast(7, 3), 0.75f);
  EXPECT_EQ(w.contrast(4, 3), 0.5f);
  EXPECT_EQ(w.contrast(5, 6), 0.1f);
  // "4 6" lacks its weight and is skipped: it adds nothing, not even range.
  EXPECT_EQ(w.contrast(4, 6), 0.0f);
}

TEST(ReadWeight, MatricesHoldOnlyTheCodesOfTheImage) {
  // Codes 1 and 32767 span the whole positive range; the image holds 1, 9
  // and the border class 40: three numbers, not 32767 x 32767 weights.
  WeightRun w({1, 9, -40, 1});
  ASSERT_TRUE(w.read("1 32767 0.5\n1 9 0.25\n9 40 0.75\n40 32767 1\n"));
  const ClassTables& t = w.run.tables;
  EXPECT_EQ(t.matrix_min, 1);
  // matrix_size still spans the file's codes, 32767 - 1 + 1, while side() counts the image's
  // distinct classes, and so the matrix has 3 x 3 entries.
  EXPECT_EQ(t.matrix_size, 32767);
  EXPECT_EQ(t.side(), 3);
  EXPECT_EQ(t.contrast.size(), 9u);
  EXPECT_EQ(t.slot_of(1), 0);
  EXPECT_EQ(t.slot_of(9), 1);
  // The border cell -40 takes a slot under its positive code, and slots follow ascending code
  // order.
  EXPECT_EQ(t.slot_of(40), 2);
  EXPECT_EQ(t.slot_of(32767), -1);
  EXPECT_EQ(w.contrast(9, 1), 0.25f);
  EXPECT_EQ(w.contrast(40, 9), 0.75f);
  EXPECT_EQ(w.contrast(1, 40), 0.0f);
}

TEST(ReadWeight, StartValuesOfTheRange) {
  // All codes above 999 still leave matrix_min at 999.
  WeightRun w({1000, 1001});
  ASSERT_TRUE(w.read("1000 1001 1\n"));
  EXPECT_EQ(w.run.tables.matrix_min, 999);
  // 1001 - 999 + 1 = 3, though the file names only two codes.
  EXPECT_EQ(w.run.tables.matrix_size, 3);
  EXPECT_EQ(w.contrast(1001, 1000), 1.0f);
}

TEST(ReadWeight, RangeNotCoveringTheLandscapeEndsTheRun) {
  WeightRun w({1, 3});
  // The file spans 2 to 5 and the image 1 to 3, so the lowest class is left uncovered even though
  // 3 is inside.
  EXPECT_FALSE(w.read("2 5 0.5\n3 4 0.1\n"));
  EXPECT_EQ(w.out.text(), "\n\n... reading weight file: " + w.dir.file("w.txt") +
                              " ...\n\nERROR! The weight file does not contain the min"
                              "\nand/or max class value in the landscape!!");
}

TEST(ReadWeight, EmptyFileEndsTheRun) {
  WeightRun w({1});
  EXPECT_FALSE(w.read("1 2 0.5"));  // no complete line
}

TEST(ReadWeight, BorderClassOutsideTheRangeEndsTheRun) {
  WeightRun w({1, 2, -3});
  EXPECT_FALSE(w.read("1 2 0.5\n"));
  EXPECT_NE(w.out.text().find("landscape border\nclass 3"), std::string::npos);
  // Border class 2 lies within 1 to 2. The background marks are no border classes and must not
  // fail this check.
  WeightRun inside({1, 2, -2, INTERIOR_BG, EXTERIOR_BG});
  EXPECT_TRUE(inside.read("1 2 0.5\n"));
}

TEST(ReadWeight, MissingFile) {
  WeightRun w({1});
  testing::expect_fatal(
      w.run.out, [&] { read_weight(w.run.out, w.dir.file("none.txt"), w.run.grid, w.run.tables); });
  // No "reading" line comes first here, unlike with the class names file.
  EXPECT_EQ(w.out.text(), "\nERROR opening file: " + w.dir.file("none.txt") + "\n");
}

TEST(FieldLines, NumbersAtTheStartOfAField) {
  EXPECT_EQ(leading_code("12abc"), 12);
  EXPECT_EQ(leading_code("-7"), -7);
  // 65537 - 65536 = 1.
  EXPECT_EQ(leading_code("65537"), 1);  // kept in 16 bits
  EXPECT_FALSE(leading_code("x1"));
  EXPECT_FALSE(leading_code("-"));
  EXPECT_EQ(leading_weight("0.5x"), 0.5f);
  EXPECT_EQ(leading_weight(".25"), 0.25f);
  EXPECT_EQ(leading_weight("1e-1"), 0.1f);
  // An exponent without digits is left unread, so the number ends before the e.
  EXPECT_EQ(leading_weight("2e"), 2.0f);
  EXPECT_FALSE(leading_weight("nan"));
  EXPECT_FALSE(leading_weight("inf"));
  EXPECT_FALSE(leading_weight("1e99"));  // not a 32-bit float
  EXPECT_FALSE(leading_weight("."));
}

// Classes 1, 2, 3 present; names read from a file.
struct NamesRun {
  Captured out;
  testkit::TempDir dir;
  RunState run;
  NamesRun() {
    run.out = out.f;
    run.params.use_names = true;
    run.prescan.patchtype = {1, 2, 3};
    // The name table runs parallel to patchtype: code 1 is at position 0. It is sized here, before
    // the reader is called.
    run.tables.name.resize(3);
  }
};

TEST(ClassNames, NamesCutToTenAndNullWhereMissing) {
  NamesRun n;
  const std::string path = n.dir.file("names.txt");
  testkit::write_file(path,
                      "1 Forest extra words\n2,  Developed_Medium\n9 Ignored\n3\n1 Woods\n3 Late");
  // Code 9 is not in patchtype, so its line is dropped.
  read_class_names(n.run.out, path, n.run.prescan.patchtype, n.run.tables);
  EXPECT_EQ(n.out.text(), "\n ... reading classnames file: " + path + " ... \n\n");
  EXPECT_EQ(class_name(n.run.tables, n.run.params.use_names, 0, 10), "Woods");  // a later line wins
  // The stored name stays whole and is cut only on the way out, as the next check with width 30
  // shows.
  EXPECT_EQ(class_name(n.run.tables, n.run.params.use_names, 1, 10), "Developed_");
  EXPECT_EQ(class_name(n.run.tables, n.run.params.use_names, 1, 30), "Developed_Medium");
  // "3" alone names nothing; the last line counts without its newline.
  EXPECT_EQ(class_name(n.run.tables, n.run.params.use_names, 2, 10), "Late");
  n.run.params.use_names = false;
  EXPECT_EQ(class_name(n.run.tables, n.run.params.use_names, 0, 10), "NULL");
}

TEST(ClassNames, SetClassNameReplacesTheOldName) {
  NamesRun n;
  set_class_name(n.run.tables, 2, "Water body");
  set_class_name(n.run.tables, 2, "Lake");
  // The shorter name must leave no tail of the longer one.
  EXPECT_EQ(class_name(n.run.tables, n.run.params.use_names, 2, 10), "Lake");
}

TEST(ClassNames, MissingFile) {
  NamesRun n;
  testing::expect_fatal(n.run.out, [&] {
    read_class_names(n.run.out, n.dir.file("no.txt"), n.run.prescan.patchtype, n.run.tables);
  });
  // The "reading" line is written before the file is opened, so it precedes the error.
  EXPECT_EQ(n.out.text(), "\n ... reading classnames file: " + n.dir.file("no.txt") +
                              " ... \n\n\nERROR! Can not open file: " + n.dir.file("no.txt") +
                              "\n\n  exiting .....");
}

}  // namespace
}  // namespace zelmora
