// Bad inputs through the built program: each failure has its status, its
// last line on standard output, and one line on standard error that names
// what failed; an earlier output file and the input are left as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testkit/testkit.h"

namespace {

using testkit::ends_with;
using testkit::read_file;
using testkit::run;
using testkit::TempDir;
using testkit::write_file;

// One failing run and what must come back from it. out_tail is held only against the end of
// standard output, since the echo before it varies with args; err is held against the whole of
// standard error.
struct Case {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out_tail;  // the end of standard output
  std::string err;       // after "valcount: "
};

TEST(ValcountFailures, EachSaysWhatFailedAndLeavesTheFilesAlone) {
  // The echo's last line. A case with this alone as its tail shows that nothing, not even an error
  // line, followed the echo on standard output.
  const std::string dashes = "---------------\n";
  // What in.raw yields as 1 x 2 pixels of format 1: one class, 3, with two pixels. The output
  // failures expect it before their error, because the report is printed before the image's
  // outcome is told.
  const std::string report = "Class: 3    2\n\nNumber of classes: 1\n";
  const std::string size_rule =
      ": rows and columns must be above 0 and their product at most 2147483647";
  const Case cases[] = {
      {"two arguments",
       {"in.raw", "1"},
       1,
       "   - the 8-bit-outfile is optional\n",
       "expected 4 or 5 arguments, got 2"},
      {"output name too long",
       {"in.raw", "1", "2", "1", std::string(240, 'b')},
       24,
       "Error: Output file name longer than 239 characters\n",
       "output file name of 240 characters: longer than 239"},
      {"unknown format",
       {"in.raw", "1", "2", "7", "out"},
       50,
       "Error: Invalid format number: 7\n",
       "invalid format number 7: valid are 1 to 4"},
      {"negative columns",
       {"in.raw", "1", "-2", "1", "out"},
       21,
       "Error: Invalid raster size 1 x -2" + size_rule + "\n",
       "invalid raster size 1 x -2" + size_rule},
      {"missing input",
       {"none.raw", "1", "2", "1", "out"},
       20,
       dashes,
       "none.raw: cannot open the input file: No such file or directory"},
      {"input is a folder",
       {"dir", "1", "2", "1", "out"},
       22,
       dashes,
       "dir: cannot read the input file: Is a directory"},
      {"input shorter than its size, tally only",
       {"in.raw", "1", "2", "2"},
       22,
       dashes,
       "in.raw: shorter than 4 bytes (1 x 2 pixels of format 2)"},
      {"input named as output",
       {"in.raw", "1", "2", "1", "in.raw"},
       25,
       dashes,
       "in.raw: the output file is the input file in.raw; refused before it is overwritten"},
      {"output a link to the input",
       {"in.raw", "1", "2", "1", "link.raw"},
       25,
       dashes,
       "link.raw: the output file is the input file in.raw; refused before it is overwritten"},
      {"output in a missing folder",
       {"in.raw", "1", "2", "1", "no/out"},
       23,
       report + "Error: Unable to open output file\n",
       "no/out: cannot open the output file: No such file or directory"},
      {"output on a full disk",
       {"in.raw", "1", "2", "1", "/dev/full"},
       23,
       report + "Error: Failure while writing output file\n",
       "/dev/full: cannot write the output file: No space left on device"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Two bytes are two pixels of format 1 but only half of the 4 bytes that 1 x 2 pixels of
    // format 2 need, which makes the short input case.
    write_file(dir.file("in.raw"), "\3\3");
    write_file(dir.file("out"), "earlier");
    // A hard link is the same file under another name, so comparing names alone would let the link
    // case through.
    ASSERT_EQ(link(dir.file("in.raw").c_str(), dir.file("link.raw").c_str()), 0);
    // The folder exists, so that case must fail with the reading status 22 and not with 20, as a
    // missing input does.
    ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0755), 0);
    auto r = run(VALCOUNT_BIN, c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(ends_with(r.out, c.out_tail)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err, "valcount: " + c.err + "\n") << c.what;
    EXPECT_EQ(read_file(dir.file("out")), "earlier") << c.what;
    EXPECT_EQ(read_file(dir.file("in.raw")), "\3\3") << c.what;
  }
}

// The tally is the run's result: lost on a full standard output, the run
// fails, with or without an output image.
TEST(ValcountFailures, FullStandardOutputIsAFailure) {
  for (const char* image : {"", " out"}) {
    TempDir dir;
    write_file(dir.file("in.raw"), "\3\3");
    // The shell takes VALCOUNT_BIN as $0, and exec puts the program in the shell's place, so
    // r.status is the program's own.
    auto r =
        run("/bin/sh",
            {"-c", std::string("exec \"$0\" in.raw 1 2 1") + image + " > /dev/full", VALCOUNT_BIN},
            dir.path());
    EXPECT_EQ(r.status, 26) << image;
    EXPECT_EQ(r.err, "valcount: cannot write standard output: No space left on device\n");
  }
}

TEST(ValcountFailures, HelpPrintsTheUsage) {
  auto r = run(VALCOUNT_BIN, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // rfind from position 0 can match only at the very start, so this checks how the output begins
  // and not the rest.
  EXPECT_EQ(r.out.rfind("\nUsage:  valcount infile numRows numCols format {8-bit-outfile}\n", 0),
            0u);
}

}  // namespace
