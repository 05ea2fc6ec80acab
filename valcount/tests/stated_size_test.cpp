// Dimensions far beyond what the raster file holds: the run fails as a short
// file at once, touching no memory for the stated size.
#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace {

using testkit::children_peak_kib;

TEST(ValcountStatedSize, ShortFileFailsWithoutFillingTheBuffers) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "abcdef");
  // 30000 x 30000 floats: 3.6 GB of input and 900 MB of image stated.
  auto r = testkit::run(VALCOUNT_BIN, {"in.raw", "30000", "30000", "4", "out.u8"}, dir.path());
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.out.find("Error"), std::string::npos);
  EXPECT_LT(children_peak_kib(), 256 * 1024);
}

// Under a limit on the address space far below the stated size, every pixel
// type fails as short too: the file is measured before memory is asked for.
TEST(ValcountStatedSize, ShortFileUnderAMemoryLimitFailsAsShort) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "abcdef");
  for (const char* format : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(format);
    auto r = testkit::run("/bin/sh",
                          {"-c", "ulimit -v 100000; exec \"$0\" \"$@\"", VALCOUNT_BIN, "in.raw",
                           "30000", "30000", format, "out.u8"},
                          dir.path());
    EXPECT_EQ(r.status, 22) << r.err;
    EXPECT_FALSE(testkit::file_exists(dir.file("out.u8")));
  }
}

// Under a cap on the address space a short file is still a short file and a
// missing one a file that can not be opened, in every pixel type: 32-bit
// rasters (and any raster whose file was missing) once took their buffers
// before the file was looked at, and ended as a lack of memory (status 21).
TEST(ValcountStatedSize, ShortFileFailsWithoutFillingTheBuffersUnderAMemoryCap) {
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
                             "ulimit -v 400000; exec \"$0\" " + std::string(c.file) +
                                 " 20000 20000 " + format + " out.u8",
                             VALCOUNT_BIN},
                            dir.path());
      EXPECT_EQ(r.status, c.status) << c.file << ", format " << format << ": " << r.out;
    }
}

}  // namespace
