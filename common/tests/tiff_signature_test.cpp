// TIFF signatures: what the readers of raw rasters warn about.
#include "common/tiff_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testkit/testkit.h"

namespace {

TEST(TiffSignature, ClassicAndBigTiffInBothByteOrders) {
  struct Case {
    const char* what;
    std::string head;
    bool tiff;
  } cases[] = {
      {"little-endian TIFF", std::string("II*\0rest", 8), true},
      {"big-endian TIFF", std::string("MM\0*", 4), true},
      {"little-endian BigTIFF", std::string("II+\0\x08\0", 6), true},
      {"big-endian BigTIFF", std::string("MM\0+", 4), true},
      {"byte order mixed", std::string("IM*\0", 4), false},
      {"wrong magic", std::string("II\x2b\x01", 4), false},
      {"cut short", std::string("II*", 3), false},
      {"empty", "", false},
      {"raw cells", std::string("\x0b\x0b\x15\x15", 4), false},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_file(dir.file("f"), c.head);
    EXPECT_EQ(console::has_tiff_signature(dir.file("f")), c.tiff);
  }
  EXPECT_FALSE(console::has_tiff_signature(dir.file("missing")));
  EXPECT_FALSE(console::has_tiff_signature(dir.path()));
}

// A pipe is never opened a second time: its bytes belong to the reader.
TEST(TiffSignature, PipeIsNotLookedInto) {
  testkit::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(console::has_tiff_signature(fifo));  // would block if it opened the pipe
}

}  // namespace
