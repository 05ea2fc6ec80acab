// Dimensions far beyond what the raster file holds: the run fails as a short
// file at once, touching no memory for the stated size.
#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace {

using testkit::children_peak_kib;

TEST(GridprepStatedSize, ShortFileFailsWithoutFillingTheBuffers) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "abcdef");
  // 30000 x 30000 floats: 3.6 GB of input and 900 MB of image stated.
  auto r = testkit::run(GRIDPREP_BIN, {"in.raw", "4", "30000", "30000", "", "", "out.u8", "2"},
                        dir.path());
  EXPECT_EQ(r.status, 22);
  EXPECT_NE(r.out.find("Error: Failure while reading input image file\n"), std::string::npos);
  EXPECT_LT(children_peak_kib(), 256 * 1024);
}

// Under a limit on the address space far below the stated size, every pixel
// type fails as short too: the file is measured before memory is asked for.
TEST(GridprepStatedSize, ShortFileUnderAMemoryLimitFailsAsShort) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "abcdef");
  for (const char* format : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(format);
    auto r = testkit::run("/bin/sh",
                          {"-c", "ulimit -v 100000; exec \"$0\" \"$@\"", GRIDPREP_BIN, "in.raw",
                           format, "30000", "30000", "", "", "out.u8", "2"},
                          dir.path());
    EXPECT_EQ(r.status, 22) << r.err;
    EXPECT_NE(r.out.find("Error: Failure while reading input image file\n"), std::string::npos);
    EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));
  }
}

// A row count beyond 64 bits is held at the largest value and refused; it
// must not come back as a small count.
TEST(GridprepStatedSize, RowsBeyond64BitsAreRefusedNotWrapped) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "ab");
  auto r = testkit::run(
      GRIDPREP_BIN, {"in.raw", "1", "18446744073709551617", "2", "", "", "out", "2"}, dir.path());
  EXPECT_EQ(r.status, 21);
  EXPECT_NE(r.out.find("Number of rows:      9223372036854775807\n"), std::string::npos);
}

// Under a cap on the address space a short file is still a short file and a
// missing one a file that can not be opened, in every pixel type: 32-bit
// rasters (and any raster whose file was missing) once took their buffers
// before the file was looked at, and ended as a lack of memory (status 21).
TEST(GridprepStatedSize, ShortFileFailsWithoutFillingTheBuffersUnderAMemoryCap) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "abcdef");
  const struct {
    const char* file;
    int status;
  } cases[] = {{"in.raw", 22}, {"missing.raw", 20}};
  for (const auto& c : cases)
    for (const std::string format : {"1", "2", "3", "4"}) {
      auto r = testkit::run("/bin/sh",
                            {"-c",
                             "ulimit -v 400000; exec \"$0\" " + std::string(c.file) + " " + format +
                                 " 20000 20000 \"\" \"\" out.u8 2",
                             GRIDPREP_BIN},
                            dir.path());
      EXPECT_EQ(r.status, c.status) << c.file << ", format " << format << ": " << r.out;
    }
}

}  // namespace
