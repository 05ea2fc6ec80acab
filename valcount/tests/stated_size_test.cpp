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

// Under a cap on the address space the short file is still a short file, in
// every pixel type: 32-bit rasters once took their buffers before the file's
// size was looked at, and ended as a lack of memory (status 21).
TEST(ValcountStatedSize, ShortFileFailsWithoutFillingTheBuffersUnderAMemoryCap) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("in.raw"), "abcdef");
  for (const char* format : {"1", "2", "3", "4"}) {
    auto r = testkit::run(
        "/bin/sh",
        {"-c",
         "ulimit -v 400000; exec \"$0\" in.raw 20000 20000 " + std::string(format) + " out.u8",
         VALCOUNT_BIN},
        dir.path());
    EXPECT_EQ(r.status, 22) << "format " << format << ": " << r.out;
  }
}

}  // namespace
