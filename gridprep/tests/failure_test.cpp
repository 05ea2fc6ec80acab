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

// One command line that must fail, and what it must report. out_tail is matched as an ending
// because the echo and, for output failures, the report are printed before it; err is matched
// whole.
struct Case {
  const char* what;
  // Relative names resolve in the case's own folder, which is the working directory of the run.
  std::vector<std::string> args;
  int status;
  std::string out_tail;  // the end of standard output
  std::string err;       // after "gridprep: "
};

TEST(GridprepFailures, EachSaysWhatFailedAndLeavesTheFilesAlone) {
  // The tail where the output would overwrite the input: the echo is the last thing on standard
  // output, and the reason goes to standard error alone.
  const std::string dashes = "---------------\n";
  // The case without rows expects this text on both streams. 2147483647 is the largest signed
  // 32-bit value.
  const std::string size_rule =
      ": rows and columns must be above 0 and their product at most 2147483647";
  // in.raw holds two bytes, which suits 1 x 2 pixels of format 1; with format 2 the same file
  // needs 4 bytes and is too short.
  const Case cases[] = {
      {"three arguments",
       {"in.raw", "1", "1"},
       1,
       "     value, use empty quotes.\n",
       "expected 8 arguments, got 3"},
      {"input name too long",
       {std::string(240, 'a'), "1", "1", "2", "", "", "out", "2"},
       24,
       "Error: Input file name longer than 239 characters\n",
       "input file name of 240 characters: longer than 239"},
      {"unknown format",
       {"in.raw", "7", "1", "2", "", "", "out", "2"},
       50,
       "Error: Invalid input format number: 7\n",
       "invalid input format number 7: valid are 1 to 4"},
      {"output mode 3",
       {"in.raw", "1", "1", "2", "", "", "out", "3"},
       51,
       "Error: Invalid output mode: 3\n",
       "invalid output mode 3: valid are 1 (class list) and 2 (8-bit image)"},
      {"no rows",
       {"in.raw", "1", "0", "2", "", "", "out", "2"},
       21,
       "Error: Invalid raster size 0 x 2" + size_rule + "\n",
       "invalid raster size 0 x 2" + size_rule},
      {"missing input",
       {"none.raw", "1", "1", "2", "", "", "out", "2"},
       20,
       "Error: Unable to open input image file\n",
       "none.raw: cannot open the input image file: No such file or directory"},
      {"input is a folder",
       {"dir", "1", "1", "2", "", "", "out", "2"},
       22,
       "Error: Failure while reading input image file\n",
       "dir: cannot read the input image file: Is a directory"},
      {"input shorter than its size",
       {"in.raw", "2", "1", "2", "", "", "out", "2"},
       22,
       "Error: Failure while reading input image file\n",
       "in.raw: shorter than 4 bytes (1 x 2 pixels of 16-bit integer)"},
      {"input named as output",
       {"in.raw", "1", "1", "2", "", "", "in.raw", "2"},
       25,
       dashes,
       "in.raw: the output file is the input file in.raw; refused before it is overwritten"},
      {"input spelt another way as output",
       {"in.raw", "1", "1", "2", "", "", "./in.raw", "1"},
       25,
       dashes,
       "./in.raw: the output file is the input file in.raw; refused before it is overwritten"},
      {"output a link to the input",
       {"in.raw", "1", "1", "2", "", "", "link.raw", "2"},
       25,
       dashes,
       "link.raw: the output file is the input file in.raw; refused before it is overwritten"},
      {"output in a missing folder",
       {"in.raw", "1", "1", "2", "", "", "no/out", "2"},
       23,
       "Error: Unable to open output file\n",
       "no/out: cannot open the output file: No such file or directory"},
      {"output on a full disk",
       {"in.raw", "1", "1", "2", "", "", "/dev/full", "1"},
       23,
       "Error: Failure while writing output file\n",
       "/dev/full: cannot write the output file: No space left on device"},
  };
  for (const Case& c : cases) {
    // A fresh folder per case, so that damage done by one run cannot carry over to the next.
    TempDir dir;
    write_file(dir.file("in.raw"), "\3\3");
    write_file(dir.file("out"), "earlier");
    // A hard link is a second name for the same file, so comparing names would miss it. It is
    // asserted because without the link its case would test something else.
    ASSERT_EQ(link(dir.file("in.raw").c_str(), dir.file("link.raw").c_str()), 0);
    // A folder can be opened for reading but not read, hence status 22 and not 20.
    ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0755), 0);
    auto r = run(GRIDPREP_BIN, c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(ends_with(r.out, c.out_tail)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err, "gridprep: " + c.err + "\n") << c.what;
    EXPECT_EQ(read_file(dir.file("out")), "earlier") << c.what;
    // A write through link.raw or ./in.raw would show up here, since they are the same file.
    EXPECT_EQ(read_file(dir.file("in.raw")), "\3\3") << c.what;
  }
}

// The report is the run's result: lost on a full standard output, the run
// fails, although the output file is written.
TEST(GridprepFailures, FullStandardOutputIsAFailure) {
  TempDir dir;
  write_file(dir.file("in.raw"), "\3\3");
  // The shell is there for the redirection. The argument after the script becomes $0, and exec
  // replaces the shell, so the status is the program's own.
  auto r = run("/bin/sh", {"-c", "exec \"$0\" in.raw 1 1 2 '' '' out 2 > /dev/full", GRIDPREP_BIN},
               dir.path());
  EXPECT_EQ(r.status, 26);
  EXPECT_EQ(r.err, "gridprep: cannot write standard output: No space left on device\n");
  // 3 is in no list and keeps its byte, so the image equals the input.
  EXPECT_EQ(read_file(dir.file("out")), "\3\3");
}

}  // namespace
