// Reading a raster whose stated size is far beyond what its file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "common/raw_raster.h"
#include "testkit/testkit.h"

namespace {

using testkit::peak_kib;

// A buffer of 1 GiB is reserved for a file of six bytes: only what the file
// delivers may be touched, so the process's peak memory barely moves.
TEST(RawRasterRead, ShortFileTouchesOnlyWhatItHolds) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("r"), "abcdef");
  constexpr std::size_t stated = std::size_t{1} << 30;
  const long before = peak_kib();
  std::vector<std::uint8_t> out;
  EXPECT_EQ(console::read_leading_bytes(dir.file("r"), stated, out),
            console::ReadResult::too_short);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcdef");
  EXPECT_LT(peak_kib() - before, 256 * 1024);
  EXPECT_EQ(console::read_leading_bytes(dir.file("none"), stated, out),
            console::ReadResult::cannot_open);
  EXPECT_LT(peak_kib() - before, 256 * 1024);
}

// Reads spanning several blocks arrive whole and in order; a partial last
// block is zero-filled by read_up_to.
TEST(RawRasterRead, ReadsAcrossBlocks) {
  testkit::TempDir dir;
  std::string data(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  testkit::write_file(dir.file("r"), data);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(console::read_leading_bytes(dir.file("r"), data.size() - 5, out),
            console::ReadResult::ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), data.substr(0, data.size() - 5));
  EXPECT_EQ(console::read_leading_bytes(dir.file("r"), data.size() + 1, out),
            console::ReadResult::too_short);
  EXPECT_EQ(console::read_up_to(dir.file("r"), data.size() + 1000, out),
            static_cast<std::int64_t>(data.size()));
  ASSERT_EQ(out.size(), data.size() + 1000);
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(data.size())), data);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + static_cast<long>(data.size()), out.end()),
            std::vector<std::uint8_t>(1000, 0));
}

// A folder opens for reading but every read fails: that is an error with its
// number, never a short or empty file.
TEST(RawRasterRead, FailedReadsAreToldFromShortFiles) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("r"), "abc");
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  std::vector<std::uint8_t> out;
  int error = -1;
  EXPECT_EQ(console::read_leading_bytes(dir.file("d"), 4, out, &error),
            console::ReadResult::too_short);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(console::read_leading_bytes(dir.file("r"), 4, out, &error),
            console::ReadResult::too_short);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(console::read_leading_bytes(dir.file("none"), 4, out, &error),
            console::ReadResult::cannot_open);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(console::read_up_to(dir.file("d"), 4, out, &error), -2);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(console::read_up_to(dir.file("r"), 4, out, &error), 3);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(console::read_up_to(dir.file("none"), 4, out, &error), -1);
  EXPECT_EQ(error, ENOENT);
}

TEST(OutputFile, FailuresCarryTheirErrorNumber) {
  testkit::TempDir dir;
  const char data[] = "abc";
  int error = -1;
  EXPECT_EQ(console::write_whole_file(dir.file("f"), {{data, 3}}, &error),
            console::WriteResult::ok);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(console::write_whole_file(dir.file("no/f"), {{data, 3}}, &error),
            console::WriteResult::cannot_open);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(console::write_whole_file("/dev/full", {{data, 3}}, &error),
            console::WriteResult::write_failed);
  EXPECT_EQ(error, ENOSPC);
}

}  // namespace
